// The suite's data-access component: DbSession, DbRowWriter, ServerInfo.
//
// A DbSession is one connection. Statements of one session share it, so
// "#temp" tables live as long as the session. Failures answer false / nullptr;
// while SuppressErrors is false they are also handed to the error reporter
// (run control wires it to LogService.ReportError).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/Backend.h"
#include "dbaccess/DbRecordset.h"
#include "dbaccess/Value.h"

namespace db {

class DbSession;

class ServerInfo {
 public:
  bool IsRemote() const { return isRemote_; }
  long IdRangeStart() const { return idRangeStart_; }
  long IdRangeEnd() const { return idRangeEnd_; }

  void Set(bool isRemote, long start, long end) {
    isRemote_ = isRemote;
    idRangeStart_ = start;
    idRangeEnd_ = end;
  }

 private:
  bool isRemote_ = false;
  long idRangeStart_ = 1;
  long idRangeEnd_ = 2147483647;
};

// One row per use: Reset, Table, KeyColumn, AddField/AddIdField, Execute.
class DbRowWriter {
 public:
  explicit DbRowWriter(DbSession& session) : session_(&session) {}
  void Reset();
  void Table(std::string name) { row_.table = std::move(name); }
  void KeyColumn(std::string name, int64_t value);
  // `flag` is part of the suite's signature and always false here.
  void AddField(std::string name, bool flag, Value value);
  // Long ID column; a zero id is stored as 0 (the suite's columns hold 0 for
  // "none" as often as NULL, and callers that want NULL pass Value::Null()).
  void AddIdField(std::string name, int64_t id);
  // mode 0 inserts (key 0 draws a new key, returned in newId); mode 1 updates.
  void Execute(int mode, int64_t& newId, bool& ok);

  const RowWrite& Row() const { return row_; }

 private:
  DbSession* session_;
  RowWrite row_;
};

// The ADO connection's face: command time-out, and for Access files the
// connection string and Open with three empty texts and -1.
class DbConnection {
 public:
  explicit DbConnection(DbSession& session) : session_(&session) {}
  int CommandTimeout() const { return commandTimeout_; }
  void SetCommandTimeout(int seconds);
  const std::string& ConnectionString() const { return connectionString_; }
  void SetConnectionString(std::string text) { connectionString_ = std::move(text); }
  // Opens the connection string ("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>"
  // opens an Access file). The arguments are ADO's and unused.
  bool Open(std::string_view user = "", std::string_view password = "",
            std::string_view options = "", long flags = -1);
  // Runs a statement on the connection itself (errors go to the reporter).
  bool Execute(std::string_view sql);

 private:
  friend class DbSession;
  DbSession* session_;
  int commandTimeout_ = 30;
  std::string connectionString_;
};

// Receives every statement text sent through a session, before it runs:
// kind is "Execute", "OpenRecordset", "Connection.Execute" or "RowWriter".
using StatementObserver = std::function<void(std::string_view kind, std::string_view sql)>;
using ErrorReporter = std::function<void(const DbError&)>;

class DbSession {
 public:
  // `defaults` says which backend Open() uses and where the database lives;
  // ServerName/DatabaseName/UserName/Password set afterwards override it.
  explicit DbSession(OpenRequest defaults = {});
  ~DbSession();
  DbSession(const DbSession&) = delete;
  DbSession& operator=(const DbSession&) = delete;

  bool Open();
  bool IsOpen() const { return backend_ != nullptr; }
  void Close();

  bool Execute(std::string_view sql);
  std::unique_ptr<DbRecordset> OpenRecordset(std::string_view sql, int cursorType = 3,
                                             int lockType = 1, int options = 2);
  // The text made fit to stand between apostrophes: apostrophes doubled.
  static std::string SqlText(std::string_view text);

  bool SuppressErrors() const { return suppressErrors_; }
  void SetSuppressErrors(bool v) { suppressErrors_ = v; }

  const std::string& ServerName() const { return request_.serverName; }
  void SetServerName(std::string v) { request_.serverName = std::move(v); }
  const std::string& DatabaseName() const { return request_.databaseName; }
  void SetDatabaseName(std::string v) { request_.databaseName = std::move(v); }
  const std::string& UserName() const { return request_.userName; }
  void SetUserName(std::string v) { request_.userName = std::move(v); }
  const std::string& Password() const { return request_.password; }
  void SetPassword(std::string v) { request_.password = std::move(v); }

  DbConnection& Connection() { return connection_; }
  std::unique_ptr<DbRowWriter> NewRowWriter() { return std::make_unique<DbRowWriter>(*this); }
  db::ServerInfo& ServerInfo() { return serverInfo_; }

  const DbError& LastError() const { return lastError_; }
  void SetErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }
  // Returns a handle to remove the observer with RemoveObserver.
  int AddObserver(StatementObserver observer);
  void RemoveObserver(int handle);

  const OpenRequest& Request() const { return request_; }
  OpenRequest& MutableRequest() { return request_; }
  // For tests and for backends built outside OpenBackend.
  void AttachBackend(std::unique_ptr<Backend> backend);
  Backend* RawBackend() { return backend_.get(); }

 private:
  friend class DbRowWriter;
  friend class DbConnection;
  bool WriteRow(const RowWrite& row, int mode, int64_t& newId);
  bool OpenWith(const OpenRequest& request);
  void Notify(std::string_view kind, std::string_view sql);
  void Fail(DbError error);

  OpenRequest request_;
  std::unique_ptr<Backend> backend_;
  DbConnection connection_{*this};
  db::ServerInfo serverInfo_;
  bool suppressErrors_ = false;
  DbError lastError_;
  ErrorReporter reporter_;
  std::vector<std::pair<int, StatementObserver>> observers_;
  int nextObserver_ = 1;
};

// Keeps every statement text sent through a session, in order, so tests can
// assert the exact SQL. Detaches when destroyed.
class SessionRecorder {
 public:
  explicit SessionRecorder(DbSession& session);
  ~SessionRecorder();
  struct Entry {
    std::string kind;
    std::string sql;
  };
  const std::vector<Entry>& Entries() const { return entries_; }
  std::vector<std::string> Statements() const;
  void Clear() { entries_.clear(); }

 private:
  DbSession& session_;
  int handle_;
  std::vector<Entry> entries_;
};

// Parses "Provider=...;Data Source=...": the value of a key, case-insensitive
// key match, values may be quoted with " or ' (doubled quote inside).
std::string ConnectionStringValue(std::string_view connectionString, std::string_view key);

}  // namespace db
