// telvarodb-dump: the canonical dump of a database file (an embedded
// database or a native Access file), the differences between two, or the
// integrity check of an installation's files.
//
//   telvarodb-dump DBFILE            prints the dump; exit 0
//   telvarodb-dump DBFILE1 DBFILE2   prints the differing lines ("-" only in
//                                    the first, "+" only in the second);
//                                    exit 0 when equal, 1 when they differ
//   telvarodb-dump --check PATH...   PRAGMA integrity_check on every database
//                                    and native Access file of each PATH (a
//                                    folder, a settings file, or a file);
//                                    exit 0 when all pass, 1 when one fails
// Exit 2 on a usage error or a file that cannot be read.
#include <iostream>
#include <string>
#include <vector>

#include "dbdump/Check.h"
#include "demo/Dump.h"

namespace {

int Check(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const auto& p : paths) {
    std::string error;
    if (!dbcheck::InstallationFiles(p, files, error)) {
      std::cerr << "telvarodb-dump: " << error << "\n";
      return 2;
    }
  }
  int ok = 0, failed = 0, jet = 0;
  for (const auto& f : files) {
    dbcheck::FileCheck c = dbcheck::CheckFile(f);
    switch (c.outcome) {
      case dbcheck::Outcome::Ok:
        ++ok;
        std::cout << "ok      " << f << (c.rolledBack ? " (an unfinished transaction rolled back)" : "") << "\n";
        break;
      case dbcheck::Outcome::JetFile:
        ++jet;
        std::cout << "skipped " << f << ": " << c.detail << "\n";
        break;
      case dbcheck::Outcome::Failed:
        ++failed;
        std::cout << "FAILED  " << f << ": " << c.detail << "\n";
        break;
    }
  }
  std::cout << files.size() << " files: " << ok << " ok, " << failed << " failed";
  if (jet) std::cout << ", " << jet << " Jet files not checked";
  std::cout << "\n";
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = "usage: telvarodb-dump DBFILE [DBFILE2]\n       telvarodb-dump --check PATH...\n";
  if (argc >= 2 && std::string(argv[1]) == "--check") {
    if (argc < 3) {
      std::cerr << usage;
      return 2;
    }
    return Check(std::vector<std::string>(argv + 2, argv + argc));
  }
  if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help") {
    std::cerr << usage;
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
