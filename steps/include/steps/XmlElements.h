// The little of an XML document the invoice-register import reads: the
// child elements of the document element, each with its attributes in the
// order the file gives them. Declarations, comments, processing
// instructions, text and deeper elements are read past; entity and
// character references in attribute values are resolved. External entities
// are never fetched.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace steps {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// False with `error` set when the text is not a well-formed document (as
// far as this reader looks: tags must nest and close, attributes must be
// quoted, a document element must exist).
bool ReadChildElements(std::string_view text, std::vector<XmlElement>& children, std::string& error);

}  // namespace steps
