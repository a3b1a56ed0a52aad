// telvarodb-dump: the canonical dump of a database file (an embedded
// database or a native Access file), or the differences between two.
//
//   telvarodb-dump DBFILE            prints the dump; exit 0
//   telvarodb-dump DBFILE1 DBFILE2   prints the differing lines ("-" only in
//                                    the first, "+" only in the second);
//                                    exit 0 when equal, 1 when they differ
// Exit 2 on a usage error or a file that cannot be read.
#include <iostream>
#include <string>

#include "demo/Dump.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: telvarodb-dump DBFILE [DBFILE2]\n";
    return 2;
  }
  std::string error;
  if (argc == 2) {
    if (!demo::DumpDatabase(argv[1], std::cout, error)) {
      std::cerr << "telvarodb-dump: " << error << "\n";
      return 2;
    }
    return 0;
  }
  try {
    auto diff = demo::DumpDifferences(demo::CanonicalDump(argv[1]), demo::CanonicalDump(argv[2]), 1000);
    for (auto& line : diff) std::cout << line << "\n";
    return diff.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "telvarodb-dump: " << e.what() << "\n";
    return 2;
  }
}
