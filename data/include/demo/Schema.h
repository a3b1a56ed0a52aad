// The DDL files of data/schema, read back: their batches and the tables they
// create. Used to run the DDL, to type the seed values and by the tests.
#pragma once

#include <string>
#include <vector>

namespace demo {

// The batches of a script: the text between lines holding only GO (any case,
// blanks around it allowed). Batches holding only comments and blanks are
// left out.
std::vector<std::string> SplitBatches(const std::string& script);

struct ColumnDef {
  std::string name;
  std::string type;  // as written, lower case: "int", "varchar(255)", "float"
  bool notNull = false;
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::string primaryKey;  // the one-column PRIMARY KEY, empty when none

  const ColumnDef* Column(const std::string& name) const;  // case-insensitive
};

// The CREATE TABLE statements of a script, in order. Understands exactly the
// conservative form our DDL files use: one column or constraint per line.
std::vector<TableDef> ParseCreateTables(const std::string& script);

// Reads a file whole; false with `error` when it cannot.
bool ReadTextFile(const std::string& path, std::string& text, std::string& error);

}  // namespace demo
