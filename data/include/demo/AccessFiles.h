// Writing the shipped Access files in our native Access format (an SQLite
// file laid out as platform/access/FORMAT.md fixes) from the CSV files of
// data/access.
#pragma once

#include <string>
#include <vector>

#include "demo/Csv.h"

namespace demo {

// The declared SQLite type of a Jet type as the data files name it:
// TEXT(n), MEMO, BYTE, INTEGER, LONG, COUNTER, SINGLE, DOUBLE, CURRENCY,
// YESNO, DATETIME, GUID (any case). Empty for an unknown name.
std::string DeclaredType(const std::string& jetType, bool onlyCounter);

// Creates `path` (which must not exist) holding every table of `tables`, with
// its rows and indexes. Each table needs its "#types:" line.
bool WriteAccessFile(const std::string& path, const std::vector<CsvTable>& tables, std::string& error);

// One shipped Access file: where it goes (relative to the installation's
// folders), which folder of data/access holds its tables, and which of them.
struct AccessFileSpec {
  enum class Base { PathDati, PathMain, PathMainLedra };
  Base base;
  std::string relativePath;           // "Temp/TelvaroDB.mdb"
  std::string sourceFolder;           // "TelvaroDB" under data/access
  std::vector<std::string> tables;    // empty: every CSV of the folder
};

// The shipped Access files of an installation.
const std::vector<AccessFileSpec>& ShippedAccessFiles();

}  // namespace demo
