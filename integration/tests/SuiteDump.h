// The canonical dump of a database without the program's own run history:
// what a run changed of the suite's data.
#pragma once

#include <string>

#include "demo/Dump.h"

namespace runctl_test {

inline std::string SuiteDump(const std::string& file) {
  std::string dump = demo::CanonicalDump(file);
  const auto at = dump.find("table tlvRunHistory\n");
  if (at == std::string::npos) return dump;
  const auto next = dump.find("\ntable ", at);
  return dump.erase(at, next == std::string::npos ? std::string::npos : next + 1 - at);
}

}  // namespace runctl_test
