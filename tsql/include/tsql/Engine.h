// The embedded T-SQL engine: one SQLite connection that runs T-SQL batches
// with SQL Server's meaning. Control flow (IF, WHILE, cursors, variables,
// transactions) is interpreted here; each data statement is translated to
// SQLite SQL and run with its variables bound as parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/Backend.h"
#include "dbaccess/DbError.h"
#include "dbaccess/DbRecordset.h"

namespace tsql {

struct EngineOptions {
  std::string file;          // the SQLite database file
  bool create = false;       // create the file when missing
  std::string databaseName;  // this database's own name in three-part names
  std::string dateFormat = "dmy";
  int commandTimeoutSeconds = 0;  // 0 = no limit
};

class Engine {
 public:
  // Opens the file (WAL mode, synchronous=NORMAL: a committed batch survives a
  // crash of this process; a power loss may lose the last batches committed
  // before it, never corrupting the file). nullptr with `error` set on failure.
  static std::unique_ptr<Engine> Open(const EngineOptions& options, db::DbError& error);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs one batch. True when every statement succeeded. When `result` is
  // given it receives the last result set the batch produced (nullptr when
  // none). A syntax error runs nothing; a run-time error ends the batch,
  // except constraint violations, which end only their statement.
  bool Execute(std::string_view batch, db::DbError& error, std::unique_ptr<db::DbRecordset>* result = nullptr);

  // Runs one batch and hands back every result set a SELECT sent to the
  // client, in order (variable-assigning SELECTs send none). On failure `sets`
  // holds those produced before the failing statement.
  bool ExecuteAll(std::string_view batch, db::DbError& error, std::vector<db::DbRecordset>& sets);

  // The row writer's insert (mode 0) and update by key (mode 1).
  bool WriteRow(const db::RowWrite& row, int mode, int64_t& newId, db::DbError& error);

  // Advances the Contatori row of `table` and returns the new ID.
  bool NewID(std::string_view table, int64_t& id, db::DbError& error);

  void SetCommandTimeout(int seconds);
  // "dmy", "mdy" or "ymd".
  bool SetDateFormat(std::string_view order);

  // PRINT output and informational messages, oldest first; cleared on read.
  std::vector<std::string> TakeMessages();
  int TranCount() const;

  // For tests: called before each statement of a batch runs, with the
  // statement's first words. What it throws stands for a fault inside that
  // statement (out of memory, a library error). Unset, it costs one test of
  // an empty function per statement.
  void SetFaultHook(std::function<void(std::string_view head)> hook);

  // Translation of one data statement, for tests and diagnostics: the SQLite
  // text the engine would run for the first SELECT, INSERT, UPDATE or DELETE
  // of `batch` (looking inside IF and BEGIN ... END).
  bool Translate(std::string_view batch, std::string& sql, db::DbError& error);

  struct Impl;

 private:
  explicit Engine(std::unique_ptr<Impl> impl);
  bool Run(std::string_view batch, db::DbError& error, bool collect);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tsql
