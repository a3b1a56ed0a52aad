// The XML reader of the invoice-register import.
#include <gtest/gtest.h>

#include "steps/XmlElements.h"

namespace steps {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The document carries a byte order mark, a declaration, a DOCTYPE, comments, text, CDATA and a
// processing instruction, and none of these may appear as a child. The nested Dettaglio is no
// direct child either, so three elements remain.
TEST(ReadChildElements, ChildrenOfTheDocumentElementWithTheirAttributesInOrder) {
  const char* text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<!DOCTYPE Fatture [ <!ENTITY x \"y\"> ]>\n"
      "<!-- registro -->\n"
      "<Fatture versione=\"2\">\n"
      "  <Fattura b='2' a=\"1\"/>\n"
      "  <Fattura nome=\"l'uf&amp;fi&lt;cio&#39;&#x20AC;\">testo<Dettaglio z=\"9\"/><![CDATA[<x>]]></Fattura>\n"
      "  <?pi ignorata?>\n"
      "  <Vuota></Vuota>\n"
      "</Fatture>\n";
  std::vector<XmlElement> children;
  std::string error;
  ASSERT_TRUE(ReadChildElements(text, children, error)) << error;
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0].name, "Fattura");
  // Attributes is a vector of pairs, so this comparison fails if b and a come back sorted instead
  // of in document order.
  EXPECT_EQ(children[0].attributes, (Attributes{{"b", "2"}, {"a", "1"}}));
  // The character reference &#x20AC; must come out as UTF-8, the three bytes E2 82 AC.
  EXPECT_EQ(children[1].attributes, (Attributes{{"nome", "l'uf&fi<cio'\xE2\x82\xAC"}}));
  EXPECT_EQ(children[2].name, "Vuota");
  EXPECT_TRUE(children[2].attributes.empty());
}

TEST(ReadChildElements, DocumentsThatAreNotWellFormedAreRefused) {
  const char* cases[] = {
      "",
      "<!-- nothing -->",
      "<a><b x=\"1\"/>",
      "<a><b></a></b>",
      "<a><b x=1/></a>",
      "<a><b x=\"1\" x=\"2\"/></a>",
      "<a><b x=\"&nbsp;\"/></a>",
      "<a><b x=\"1\"y=\"2\"/></a>",
      "<a/><b/>",
      "testo<a/>",
      "<a><b x=\"1/></a>",
      "<a><!-- </a>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The list starts with a stale entry, so a refusal passes only if the reader empties what the
    // caller handed in.
    std::vector<XmlElement> children = {{"stale", {}}};
    std::string error;
    EXPECT_FALSE(ReadChildElements(text, children, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(children.empty());
  }
}

}  // namespace
}  // namespace steps
