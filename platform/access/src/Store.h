// The native form's conventions on the SQLite side (FORMAT.md): declared type
// names, how values are bound and read back, copying a Jet table in.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "JetFile.h"
#include "access/AccessDatabase.h"
#include "dbaccess/DbError.h"
#include "dbaccess/DbRecordset.h"
#include "dbaccess/Value.h"

namespace accessfile::detail {

// "VARCHAR(50) COLLATE NOCASE", "DATETIME", ...; `primaryKey` for the table's one AutoNumber.
std::string ColumnDeclaration(const ColumnInfo& column, bool primaryKey);
// The Jet type a declared type name stands for.
ColumnInfo ColumnFromDeclared(std::string name, std::string_view declared);

// How a result column is read, from its declared type (none for expressions).
struct ReadKind {
  enum { Plain, Date, Bit, Decimal } kind = Plain;
  int scale = 0;
};
ReadKind ReadKindOf(const char* declared);
db::Value ReadValue(sqlite3_stmt* stmt, int index, const ReadKind& kind);

// Binds a value for a column of the given Jet type (Unknown: by the value's own type).
void BindValue(sqlite3_stmt* stmt, int index, const db::Value& value, JetType type, int scale);

// A path as SQLite must see it to take it as a plain file name: this SQLite reads
// names starting with "file:" as URIs, so such a relative name gets "./" in front.
std::string PlainFileName(const std::string& path);

db::DbError SqliteError(sqlite3* db, long number, std::string_view what);

// Runs a statement without results; false with `error` set.
bool Exec(sqlite3* db, const std::string& sql, db::DbError& error);

// Creates `schema`.`target` from the Jet table's columns and copies every row.
bool CopyJetTable(JetFile& jet, const std::string& table, sqlite3* db, const std::string& schema,
                  const std::string& target, db::DbError& error, long* rows = nullptr);

// Runs a prepared SELECT to the end into a row set.
std::unique_ptr<db::DbRecordset> Collect(sqlite3_stmt* stmt, sqlite3* db, db::DbError& error);

}  // namespace accessfile::detail
