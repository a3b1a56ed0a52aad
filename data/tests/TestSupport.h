// Helpers shared by the data tests: temporary folders, the inventory of
// tables and columns read from the shared notes, and whether the embedded
// engine is available yet.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace demo::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& sub) const { return path_ + "/" + sub; }

 private:
  std::string path_;
};

// One table of the inventory: the store heading it sits under ("Practice SQL
// Server database", "MUConf.mdb (PathDati)", ...) and its named columns.
struct InventoryTable {
  std::string store;
  std::string name;
  std::vector<std::string> columns;
};

// Reads the inventory markdown; empty when the file is absent. Entries that
// are not plain tables (the system catalogue, the session temp table, the
// cross-database name) are left out; the TABELLA_<list> entry is expanded
// into its twenty tables.
std::vector<InventoryTable> ReadInventory(const std::string& path);
std::string InventoryPath();

// Empty when the embedded engine opens databases; otherwise why not (the
// tests that need it skip with this text).
std::string EngineUnavailable();

// Table name -> column names (as declared) of an SQLite file.
std::map<std::string, std::vector<std::string>> SqliteTables(const std::string& file);

// The first column of the first row of a query on an SQLite file, as text.
std::string SqliteScalar(const std::string& file, const std::string& sql);

std::string DataDir();  // the source tree's data/ folder

}  // namespace demo::test
