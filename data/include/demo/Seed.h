// Creating an embedded database from the DDL and seed files, through the
// data-access layer (the embedded T-SQL engine).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dbaccess/DbSession.h"
#include "dbaccess/Value.h"
#include "demo/Csv.h"
#include "demo/Schema.h"

namespace demo {

// The value a CSV field stands for in a column of the given T-SQL type:
// NULL for a NULL field; int/smallint/bigint/tinyint as Integer, bit as Bit
// (0/1), float/real/decimal/numeric/money as Float, datetime/date as Date
// ("YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"), every other type as Text.
// False with `error` when the text does not fit the type.
bool FieldValue(const CsvField& field, const std::string& sqlType, db::Value& value, std::string& error);

// Runs every batch of a script on the session; false with `error` naming the
// batch's first line when one fails.
bool RunScript(db::DbSession& session, const std::string& script, std::string& error);

// Loads seed tables into the session's database: each row is written through
// DbRowWriter with its values bound (a table whose primary key is an int
// column gets that key as its key column, as given in the file; other tables
// are written without a key column). Every file must name a table of
// `tables` and only its columns.
bool LoadSeed(db::DbSession& session, const std::vector<TableDef>& tables, const std::vector<CsvTable>& seed,
              std::string& error);

// What one embedded database is made of: DDL scripts and seed folders, in
// order (paths).
struct DatabaseRecipe {
  std::vector<std::string> scripts;
  std::vector<std::string> seedFolders;
};

// Creates the embedded database file `file` (which must not exist yet) from
// the recipe. When `version` is set, the Versione row is written with it
// instead of the seed file's value. Logs one line per step to `log`.
bool CreateEmbeddedDatabase(const std::string& file, const DatabaseRecipe& recipe, std::optional<double> version,
                            std::ostream& log, std::string& error);

// The practice database's recipe under a data root; `published` adds the
// tables and rows of a published database.
DatabaseRecipe PracticeRecipe(const std::string& dataRoot, bool published = false);
DatabaseRecipe DocumentRecipe(const std::string& dataRoot);
DatabaseRecipe IndexRecipe(const std::string& dataRoot);

}  // namespace demo
