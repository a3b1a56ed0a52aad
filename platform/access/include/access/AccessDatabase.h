// Access files in place of DAO and the Jet engine.
//
// A file is either our native form (an SQLite database, see FORMAT.md), opened
// read-write, or a genuine Jet file written by Microsoft Access, opened read-only
// through Debian's mdbtools. Jet SQL runs on both: it is translated token by token
// into SQLite's dialect; a genuine Jet file's tables are loaded into memory when a
// statement first names them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/Backend.h"
#include "dbaccess/DbError.h"
#include "dbaccess/DbRecordset.h"
#include "dbaccess/Value.h"

namespace accessfile {

// The command that turns a genuine Jet file into the native form.
inline constexpr std::string_view kConvertCommand = "telvarodb --convert-mdb JETFILE OUTFILE";

// Jet's own error numbers, so that messages read as the suite's users know them.
namespace jeterr {
inline constexpr long kFileNotFound = 3024;       // "Could not find file"
inline constexpr long kTableExists = 3010;        // "Table already exists"
inline constexpr long kReadOnly = 3027;           // "Database or object is read-only"
inline constexpr long kNoSuchTable = 3078;        // "cannot find the input table"
inline constexpr long kUnrecognizedFormat = 3343; // "Unrecognized database format"
inline constexpr long kSyntax = 3075;             // syntax error in the statement
inline constexpr long kIndexExists = 3375;        // "Table already has an index named"
inline constexpr long kDatabaseExists = 3204;     // "Database already exists"
inline constexpr long kExecute = 3146;            // any other failure of a statement
}  // namespace jeterr

enum class FileKind {
  Missing,    // no such file
  Native,     // SQLite 3 database
  Jet3,       // Access 97
  Jet4,       // Access 2000-2003
  Ace,        // Access 2007 and later (.accdb)
  NotAccess,  // anything else, including an empty or truncated header
  Unreadable  // exists but cannot be read
};

// Looks at the file's first bytes only.
FileKind DetectFileKind(const std::string& path);
const char* FileKindName(FileKind kind);

// A column's Jet type, as a genuine Jet file declares it or as the native
// file's declared type name says (FORMAT.md).
enum class JetType {
  Boolean, Byte, Integer, Long, Currency, Single, Double, DateTime, Binary, Text,
  OleObject, Memo, Guid, Decimal, Unknown
};

struct ColumnInfo {
  std::string name;
  JetType type = JetType::Unknown;
  int size = 0;        // Text: characters; Binary: bytes
  int precision = 0;   // Decimal only
  int scale = 0;       // Decimal only
  bool autoNumber = false;
};

enum class IndexKind { Plain, Unique, Primary };

class AccessDatabase {
 public:
  // Opens an existing file: native read-write, genuine Jet read-only. A missing,
  // empty, truncated or non-Access file gives nullptr with `error` set.
  static std::unique_ptr<AccessDatabase> Open(const std::string& path, db::DbError& error);
  // Makes a new, empty native file; refuses to replace an existing one.
  static std::unique_ptr<AccessDatabase> Create(const std::string& path, db::DbError& error);

  ~AccessDatabase();
  AccessDatabase(const AccessDatabase&) = delete;
  AccessDatabase& operator=(const AccessDatabase&) = delete;

  void Close();
  bool IsOpen() const;
  const std::string& Path() const;
  FileKind Kind() const;
  bool IsReadOnly() const;  // genuine Jet files

  // User tables, in the file's order (Jet) or by name (native).
  std::vector<std::string> TableNames();
  // Case-insensitive, as DAO's TableDefs collection.
  bool TableExists(std::string_view name);
  // The table's columns in order; empty with `error` set when there is no such table.
  std::vector<ColumnInfo> Columns(std::string_view table, db::DbError& error);

  // Runs one Jet SQL statement. "SELECT * INTO t IN 'file' FROM s" is handed to
  // CopyTableInto with the path taken from the literal, never spliced into SQL.
  bool Execute(std::string_view jetSql, db::DbError& error);
  // Runs a Jet SELECT and answers every row (a static, read-only row set).
  std::unique_ptr<db::DbRecordset> Query(std::string_view jetSql, db::DbError& error);
  // The row writer: values are bound, never spliced. Mode 0 inserts; a key value
  // of integer 0 takes Max(key)+1 (Access tables have no NewID) and answers it in
  // newId. Mode 1 rewrites the row whose key equals the key value.
  bool WriteRow(const db::RowWrite& row, int mode, int64_t& newId, db::DbError& error);

  // Copies `sourceTable` of this database, columns and rows, into a new table
  // `targetTable` of the native file at `targetPath` (this database's own file when
  // the path is empty). Fails when the target file is missing, not native, or
  // already has the table. Indexes are not copied (as Jet's SELECT ... INTO).
  bool CopyTableInto(std::string_view sourceTable, std::string_view targetTable,
                     const std::string& targetPath, db::DbError& error);

  // Creates a one-column index named like the column (DAO's convention); unique and
  // primary indexes refuse duplicate values. Native files only.
  bool CreateIndex(std::string_view table, std::string_view column, IndexKind kind,
                   db::DbError& error);

  // The error every write to a genuine Jet file gives.
  db::DbError ReadOnlyError() const;

  struct Impl;

 private:
  explicit AccessDatabase(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>", the path quoted by the
// connection string's rules ("...", inner quotes doubled) whenever it holds ';',
// a quote or edge blanks, so that any folder name stays one value.
std::string JetConnectionString(std::string_view path);

// Turns the genuine Jet file `jetPath` into a native file at `outPath`: every user
// table, column types mapped as FORMAT.md says, values exact. Refuses to replace an
// existing `outPath`; builds a temporary file beside it and moves it into place at
// the end, so a failure leaves nothing behind.
bool ConvertMdb(const std::string& jetPath, const std::string& outPath, std::string& error);

// Jet's date: days since 1899-12-30, the fraction the time of day counted forward
// from midnight of that day (also for negative values). Rounded to the millisecond.
// False for values outside years 1 to 9999.
bool JetDateToDateTime(double days, db::DateTime& out);

}  // namespace accessfile
