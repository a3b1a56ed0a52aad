// The XML reader of the invoice register (FattureElettroniche.xml) on any
// bytes: the child elements or an error, never a crash and no deep
// recursion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "steps/XmlElements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<steps::XmlElement> children;
  std::string error;
  steps::ReadChildElements(std::string_view(reinterpret_cast<const char*>(data), size), children, error);
  return 0;
}
