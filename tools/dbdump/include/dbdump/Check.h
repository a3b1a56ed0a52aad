// The integrity check of an installation's database files: every embedded
// database and native Access file (both SQLite underneath) is opened
// read-only and must pass SQLite's PRAGMA integrity_check. A file with a hot
// journal (its writer stopped mid-transaction) is opened for writing so that
// SQLite rolls the journal back, as the next program to open it would. The collation and
// functions of the T-SQL runtime are installed first, since indexes on text
// columns use the collation.
#pragma once

#include <string>
#include <vector>

namespace dbcheck {

enum class Outcome { Ok, Failed, JetFile };

struct FileCheck {
  std::string file;
  Outcome outcome = Outcome::Failed;
  // Failed: what the check or the open said (at most a few lines, each
  // escaped so that a damaged file cannot forge output lines).
  std::string detail;
  // A hot journal was rolled back before the check.
  bool rolledBack = false;
};

// The files an argument stands for: a folder gives every *.db and *.mdb
// under it (sorted); a settings file (*.ini) gives those of the folders it
// names (embedded databases, PathDati, PathMain, LocPathMain, the accounting
// product's PathMain); any other path is the file itself. False with `error`
// when a path does not exist or a settings file cannot be read.
bool InstallationFiles(const std::string& path, std::vector<std::string>& files, std::string& error);

// Checks one file. A genuine Jet file (not converted) is not checked here.
FileCheck CheckFile(const std::string& file);

}  // namespace dbcheck
