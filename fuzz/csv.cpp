// The CSV reader of the seed and release lists on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "demo/Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  demo::CsvTable table;
  std::string error;
  demo::ParseCsv(std::string(reinterpret_cast<const char*>(data), size), table, error);
  return 0;
}
