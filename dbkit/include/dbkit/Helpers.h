// The row tests and table helpers every step and loader shares (modShared,
// MainModule and modQNDBUpdate of the suite).
//
// Each routine runs under the common error pattern with its own handler name
// ("modShared->EsisteRecord", "MainModule->AzzeraTabella", ...), except
// EsisteRecordConNull, whose errors pass straight to the caller.
//
// Table and column names are spliced into statement text, so a name that is
// not a plain identifier is refused with an error (RunError kBadIdentifier)
// instead of being run. Values are never spliced raw: texts go through
// SqlEscape, numbers are written by us.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/AccessDatabase.h"
#include "dbaccess/DbSession.h"
#include "dbaccess/Value.h"
#include "system/ErrorPattern.h"

namespace sys {
class Console;
}

namespace dbkit {

// The error number given to a refused table or column name ("Invalid
// procedure call or argument", as the suite's runtime names a bad argument).
inline constexpr long kBadIdentifier = 5;

// A plain identifier: a letter or '_' followed by letters, digits and '_'; a
// name qualified with dots ("dbo.prPratiche") is plain when every part is.
bool IsPlainIdentifier(std::string_view name);
// Raises RunError kBadIdentifier naming `what` when `name` is not plain.
void RequireIdentifier(std::string_view name, std::string_view what);

// The value a row test compares with, as the suite's Variant: a number or a
// text. The text "NULL" (upper case, exact) stands for SQL NULL.
class Valore {
 public:
  Valore(int v) : value_(db::Value::Integer(v)) {}
  Valore(long v) : value_(db::Value::Integer(v)) {}
  Valore(long long v) : value_(db::Value::Integer(v)) {}
  Valore(double v) : value_(db::Value::Float(v)) {}
  Valore(const char* v) : value_(db::Value::Text(v)) {}
  Valore(std::string v) : value_(db::Value::Text(std::move(v))) {}
  Valore(std::string_view v) : value_(db::Value::Text(std::string(v))) {}
  Valore(db::Value v) : value_(std::move(v)) {}

  const db::Value& Value() const { return value_; }
  // The value as text (numbers with a point as decimal separator). A NULL
  // value raises "Invalid use of Null", as the suite's CStr(Null) does.
  std::string Text() const;
  // A number, or a text that reads as a decimal number (blanks around it
  // allowed): IsNumeric. Only such texts are ever written unquoted.
  bool IsNumeric() const;
  // The text "NULL" exactly.
  bool IsNullWord() const;

 private:
  db::Value value_;
};

// modShared->EsisteRecord: "SELECT * FROM t WHERE col..." finds a row; `id`
// receives its `idColumn` (0 when none or on failure).
//
// Values are plain texts: the row test quotes them itself. A text holding an
// apostrophe also matches the row that an earlier release stored with its
// apostrophes doubled ("d''asta" for "d'asta"), so that a rerun finds that
// row instead of adding a clean copy beside it; a row of the plain text is
// preferred when both exist.
//
// A lookup that could not be made (the statement did not run, no row set, or
// the ID of the row found could not be read) is counted (FailedLookups) and,
// when `failed` is given, sets it: the caller must then write nothing on the
// strength of the answer.
bool EsisteRecord(db::DbSession& session, std::string_view table, std::string_view column, const Valore& value,
                  std::string_view idColumn, int64_t& id, bool numericAllowed, bool* failed = nullptr);
bool EsisteRecord2(db::DbSession& session, std::string_view table, std::string_view column1, const Valore& value1,
                   std::string_view column2, const Valore& value2, std::string_view idColumn, int64_t& id,
                   bool numericAllowed, bool* failed = nullptr);
bool EsisteRecord3(db::DbSession& session, std::string_view table, std::string_view column1, const Valore& value1,
                   std::string_view column2, const Valore& value2, std::string_view column3, const Valore& value3,
                   std::string_view idColumn, int64_t& id, bool numericAllowed, bool* failed = nullptr);
// No handler of its own: errors pass to the caller.
bool EsisteRecordConNull(db::DbSession& session, std::string_view table, std::string_view column,
                         const Valore& value);

// Lookups (row tests, and the loaders' own existence queries) that could not
// be made since the process started. The step registry compares the count
// before and after a step: a step during which a lookup failed has not done
// its work, whatever it answers.
long FailedLookups();
// Counts one such failure (for the loaders' own existence queries).
void CountFailedLookup();

// The text as an earlier release stored it: every apostrophe doubled.
std::string DoubledForm(std::string_view text);

// MainModule->EsisteTabella: the Access database's table collection holds
// the name; any error answers false.
bool EsisteTabella(accessfile::AccessDatabase& database, std::string_view table);

// MainModule->AzzeraTabella: "DELETE FROM t", then (only when it succeeded
// and `resetCounter`) the table's counter back to 0.
bool AzzeraTabella(db::DbSession& session, std::string_view table, bool resetCounter);

// MainModule->AllineaContatoriDellaTabella on the shared session: the
// table's counter moved into this installation's ID range, never below the
// table's highest ID in that range.
bool AllineaContatoriDellaTabella(db::DbSession& shared, std::string_view table, std::string_view idColumn);

// The table's counter raised to `value` and to the table's highest
// `idColumn`, never lowered: a counter below a key in use would make NewID
// hand that key out again. One statement on `session`; true when it ran. A
// table without a counter row keeps having none.
bool CounterAtLeast(db::DbSession& session, std::string_view table, std::string_view idColumn, int64_t value);
// The statement CounterAtLeast runs.
std::string CounterAtLeastStatement(std::string_view table, std::string_view idColumn, int64_t value);

// One transaction of `session`, for work that must be done whole or not at
// all (a table emptied and filled again: a refill that stops at any row
// leaves the table as it was). It begins at construction; what is neither
// committed nor rolled back by the time it is destroyed (an error passed up)
// is rolled back without a further report.
class Transaction {
 public:
  Transaction(sys::Procedure& proc, db::DbSession& session);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // BEGIN TRANSACTION succeeded: without it nothing may be emptied.
  bool Open() const { return open_; }
  // True when the commit ran; a failed commit leaves nothing committed.
  bool Commit(sys::Procedure& proc);
  void Rollback(sys::Procedure& proc);

 private:
  db::DbSession& session_;
  bool open_ = false;
};

// MainModule->CreateTableSql: "SELECT * INTO target IN 'path' FROM source" on
// the Access database (the path written as a literal, apostrophes doubled).
// Answers whether the copy was made.
bool CreateTableSql(accessfile::AccessDatabase& database, std::string_view sourceTable,
                    std::string_view targetTable, const std::string& targetPath);
// The statement CreateTableSql runs.
std::string CreateTableStatement(std::string_view sourceTable, std::string_view targetTable,
                                 const std::string& targetPath);

// MainModule->CreaIndice: a one-column index named like the column. With
// `openFile` the file at `path` is opened into `database` first and closed
// (and the argument cleared) afterwards.
bool CreaIndice(std::string_view table, std::string_view column,
                std::unique_ptr<accessfile::AccessDatabase>& database, bool openFile, const std::string& path,
                bool primary);

// MainModule->GetColFromStringa: splits at the separator (case-insensitive);
// `text` is empty afterwards.
std::vector<std::string> GetColFromStringa(std::string& text, std::string_view separator);

// modQNDBUpdate->DammiTestoSQL: the script file's text without surrounding
// blanks. A file that is not valid UTF-8 is read as Windows-1252 (the
// suite's ANSI code page). On failure a message box (title "QNDBUpdate")
// and an empty text. `console` null: the standard console.
std::string DammiTestoSQL(const std::string& path, sys::Console* console = nullptr);
// Windows-1252 bytes as UTF-8 (the five unassigned bytes map to C1 controls).
std::string Windows1252ToUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

}  // namespace dbkit
