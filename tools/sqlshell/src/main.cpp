// telvarodb-sql DBFILE [SCRIPT]: see kUsage.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "dbaccess/DbSession.h"
#include "sqlshell/Shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = sqlshell::ParseArgs(args, error);
  if (!options) {
    std::cerr << "telvarodb-sql: " << error << "\n" << sqlshell::kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << sqlshell::kUsage;
    return 0;
  }
  // Tested before a session exists, so without --create a missing file ends the run with status 2
  // and no attempt to open it.
  if (!options->create && !std::filesystem::exists(options->dbFile)) {
    std::cerr << "telvarodb-sql: no database file " << sqlshell::MessageText(options->dbFile)
              << " (--create makes a new one)\n";
    return 2;
  }

  // Declared out here because script may point to it until RunScript returns.
  std::ifstream file;
  std::istream* script = &std::cin;
  if (!options->scriptFile.empty() && options->scriptFile != "-") {
    // Opened before the database, so an unreadable script ends the run before --create can take
    // effect. Binary mode leaves line ends as they are; SplitBatches handles the CR.
    file.open(options->scriptFile, std::ios::binary);
    if (!file) {
      std::cerr << "telvarodb-sql: cannot read script " << sqlshell::MessageText(options->scriptFile) << "\n";
      return 2;
    }
    script = &file;
  }

  db::OpenRequest request;
  request.kind = db::BackendKind::Embedded;
  request.file = options->dbFile;
  if (options->create) request.options["Create"] = "1";
  db::DbSession session(request);
  session.SetSuppressErrors(true);
  if (!session.Open()) {
    const db::DbError& e = session.LastError();
    std::cerr << "telvarodb-sql: cannot open " << sqlshell::MessageText(options->dbFile) << ": error " << e.number
              << ": " << sqlshell::MessageText(e.description) << "\n";
    return 2;
  }
  int failed = sqlshell::RunScript(session, *script, std::cout, std::cerr);
  // The count is folded to 0 or 1: 2 already means that something could not be opened, and POSIX
  // keeps only the low 8 bits of a status, so 256 failures would read as success.
  return failed == 0 ? 0 : 1;
}
