// What a data-access backend implements (embedded T-SQL engine, ODBC, Access
// file). DbSession is the one face the program sees; it owns a Backend and adds
// error reporting, SuppressErrors and statement observers on top.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/DbError.h"
#include "dbaccess/DbRecordset.h"
#include "dbaccess/Value.h"

namespace db {

enum class BackendKind { Embedded, Odbc, Access };

// Everything a backend needs to open. Backend-specific settings travel in
// `options` (for example "Port", "TdsVersion", "Encrypt", "TrustServerCertificate",
// "DateFormat"), so the interface does not grow with each backend.
struct OpenRequest {
  BackendKind kind = BackendKind::Embedded;
  // Embedded: ServerName is the folder holding the database files and
  // DatabaseName a file in it ("<folder>/<DatabaseName>.db"); `file`, when set,
  // names the file directly. Odbc: server and database as SQL Server knows them.
  // Access: `file` is the Access file.
  std::string serverName;
  std::string databaseName;
  std::string userName;
  std::string password;  // never logged, never put in an error text
  std::string file;
  int loginTimeoutSeconds = 15;
  int commandTimeoutSeconds = 30;
  std::map<std::string, std::string> options;
};

// One row for DbRowWriter: the key column and the other columns in order.
struct RowWrite {
  std::string table;
  std::string keyColumn;
  Value keyValue;
  std::vector<std::pair<std::string, Value>> fields;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs one batch; false (with `error` set) when any statement of it failed.
  virtual bool Execute(std::string_view sql, DbError& error) = 0;
  // Runs a statement (or batch) and returns its last result set; nullptr (with
  // `error` set) when it cannot run.
  virtual std::unique_ptr<DbRecordset> Query(std::string_view sql, DbError& error) = 0;
  // Every result set of the batch, in order (the engine shell prints them all).
  // Backends that keep only the last one may leave this default.
  virtual bool QueryAll(std::string_view sql, std::vector<DbRecordset>& sets, DbError& error) {
    sets.clear();
    auto last = Query(sql, error);
    if (!last) return false;
    if (last->FieldCount() > 0) sets.push_back(std::move(*last));
    return true;
  }
  // mode 0: insert; a key value of 0 draws a new key from NewID and returns it
  // in newId. mode 1: update the row whose key column equals keyValue.
  virtual bool WriteRow(const RowWrite& row, int mode, int64_t& newId, DbError& error) = 0;
  // Bounds each batch; 0 means no limit.
  virtual void SetCommandTimeout(int seconds) = 0;
  // Whether the database lives on another machine (ServerInfo.IsRemote).
  virtual bool IsRemote() const { return false; }
};

// Opens a backend for the request; nullptr with `error` set on failure.
// Defined by the dbbackends library, which links every backend: the one
// explicit place where a kind is mapped to its implementation.
std::unique_ptr<Backend> OpenBackend(const OpenRequest& request, DbError& error);

}  // namespace db
