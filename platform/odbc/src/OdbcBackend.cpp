// The data-access backend over ODBC (unixODBC driver manager; FreeTDS for SQL
// Server, any other driver through a given connection string).
#include "odbc/OdbcBackend.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace db {
namespace odbc {
namespace {

// What ADO reports for a provider failure without a number of its own.
constexpr long kOdbcFailure = -2147467259;

// Strips the "[unixODBC][FreeTDS][SQL Server]" tags that prefix driver messages.
std::string CleanMessage(std::string_view m) {
  while (!m.empty() && m.front() == '[') {
    size_t close = m.find(']');
    if (close == std::string_view::npos) break;
    m.remove_prefix(close + 1);
  }
  std::string out;
  for (char c : m) out += (c == '\r' || c == '\n') ? ' ' : c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Removes every occurrence of the secrets from a text.
void Redact(std::string& text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    if (s.size() < 2) continue;  // a one-character password would blank out the message
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
      text.replace(at, s.size(), "***");
  }
}

// Collects the diagnostic records of a handle into one error. Warnings (class
// 01) are left out when real errors are present: SQL Server sends "changed
// database context" notes beside the error that matters.
DbError Diagnose(SQLSMALLINT type, SQLHANDLE handle, const std::vector<std::string>& secrets) {
  struct Rec {
    std::string state;
    long native;
    std::string text;
  };
  std::vector<Rec> recs;
  for (SQLSMALLINT i = 1; i <= 20; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> msg(4096);
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, msg.data(),
                                 static_cast<SQLSMALLINT>(msg.size()), &len);
    if (!SQL_SUCCEEDED(rc)) break;
    Rec rec{reinterpret_cast<char*>(state), static_cast<long>(native),
            CleanMessage(reinterpret_cast<char*>(msg.data()))};
    // FreeTDS repeats a record at times; once is enough.
    bool seen = false;
    for (auto& r : recs) seen |= r.state == rec.state && r.native == rec.native && r.text == rec.text;
    if (!seen) recs.push_back(std::move(rec));
  }
  bool anyError = false;
  for (auto& r : recs) anyError |= r.state.rfind("01", 0) != 0;
  DbError e;
  for (auto& r : recs) {
    if (anyError && r.state.rfind("01", 0) == 0) continue;
    if (e.sqlstate.empty()) {
      e.sqlstate = r.state;
      e.native = r.native;
    }
    if (!e.description.empty()) e.description += "; ";
    e.description += "[" + r.state + "] (" + std::to_string(r.native) + ") " + r.text;
  }
  if (e.description.empty()) e.description = "the ODBC driver reported a failure without a message";
  Redact(e.description, secrets);
  bool timeout = e.sqlstate == "HYT00" || e.sqlstate == "HYT01";
  e.number = timeout ? err::kTimeout : (e.native != 0 ? e.native : kOdbcFailure);
  return e;
}

std::string QuoteIdentifier(std::string_view name) {
  // "dbo.Tabella" names a schema and a table: each part is bracketed on its own.
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    std::string_view part = name.substr(start, dot - start);
    if (!out.empty()) out += '.';
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']') {
      out += part;
    } else {
      out += '[';
      for (char c : part) {
        out += c;
        if (c == ']') out += ']';
      }
      out += ']';
    }
    start = dot + 1;
    if (dot == name.size()) break;
  }
  return out;
}

// Cancels the running statement when the command time-out passes. Drivers that
// honour SQL_ATTR_QUERY_TIMEOUT stop on their own; this covers those that
// ignore it (the SQLite driver among them).
class CancelWatch {
 public:
  CancelWatch(SQLHSTMT stmt, int seconds) {
    if (seconds <= 0) return;
    thread_ = std::thread([this, stmt, seconds] {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
        fired_ = true;
        SQLCancel(stmt);
      }
    });
  }
  ~CancelWatch() { Stop(); }
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool Fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// The length of a UTF-8 text in UTF-16 units: what SQL Server counts in an
// nvarchar, so the declared parameter size matches the column's.
SQLULEN Utf16Length(std::string_view utf8) {
  SQLULEN n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;  // a lead byte starts a code point
    if ((c & 0xF8) == 0xF0) ++n;  // beyond the BMP: a surrogate pair
  }
  return n;
}

// Storage for one bound parameter; it must outlive the execution.
struct BoundParam {
  std::string text;
  int64_t integer = 0;
  double real = 0;
  unsigned char bit = 0;
  SQL_TIMESTAMP_STRUCT stamp{};
  SQLLEN indicator = 0;
};

Value ReadColumn(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT sqlType, bool& ok) {
  SQLLEN ind = 0;
  ok = true;
  switch (sqlType) {
    case SQL_BIT: {
      unsigned char v = 0;
      ok = SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_BIT, &v, sizeof v, &ind));
      return ind == SQL_NULL_DATA ? Value::Null() : Value::Bit(v != 0);
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
      SQLBIGINT v = 0;
      ok = SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_SBIGINT, &v, sizeof v, &ind));
      return ind == SQL_NULL_DATA ? Value::Null() : Value::Integer(v);
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      double v = 0;
      ok = SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_DOUBLE, &v, sizeof v, &ind));
      return ind == SQL_NULL_DATA ? Value::Null() : Value::Float(v);
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case -155: {  // SQL Server's datetimeoffset
      SQL_TIMESTAMP_STRUCT t{};
      ok = SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &ind));
      if (ind == SQL_NULL_DATA) return Value::Null();
      DateTime d{t.year, t.month, t.day, t.hour, t.minute, t.second,
                 static_cast<int>(t.fraction / 1000000)};
      return Value::Date(d);
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
      std::string hex = "0x";
      unsigned char buf[4096];
      for (;;) {
        SQLRETURN rc = SQLGetData(stmt, col, SQL_C_BINARY, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) {
          ok = false;
          break;
        }
        if (ind == SQL_NULL_DATA) return Value::Null();
        size_t got = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof buf)) ? sizeof buf
                                                                                    : static_cast<size_t>(ind);
        static const char* kHex = "0123456789ABCDEF";
        for (size_t i = 0; i < got; ++i) {
          hex += kHex[buf[i] >> 4];
          hex += kHex[buf[i] & 15];
        }
        if (rc == SQL_SUCCESS) break;
      }
      return Value::Text(hex);
    }
    default: {
      // Texts, decimals (exact, as the server writes them) and anything else as
      // UTF-8 text, read in pieces so no length limit applies.
      std::string text;
      char buf[4096];
      bool isNull = false;
      for (;;) {
        SQLRETURN rc = SQLGetData(stmt, col, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) {
          ok = false;
          break;
        }
        if (ind == SQL_NULL_DATA) {
          isNull = true;
          break;
        }
        size_t got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf))
                         ? std::strlen(buf)
                         : static_cast<size_t>(ind);
        text.append(buf, got);
        if (rc == SQL_SUCCESS) break;
      }
      if (isNull) return Value::Null();
      if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) {
        // Drivers write ".5" for 0.5; keep the exact digits but a readable form.
        if (text.rfind(".", 0) == 0) text.insert(0, "0");
        else if (text.rfind("-.", 0) == 0) text.insert(1, "0");
        return Value::Decimal(text);
      }
      return Value::Text(text);
    }
  }
}

class OdbcBackend : public Backend {
 public:
  ~OdbcBackend() override {
    if (dbc_) {
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  bool Connect(const OpenRequest& r, const std::string& cs, DbError& error) {
    target_ = DescribeTarget(cs);
    if (!r.password.empty()) secrets_.push_back(r.password);
    if (std::string pwd = ConnectionStringValue(cs, "PWD"); !pwd.empty()) secrets_.push_back(pwd);
    if (std::string pwd = ConnectionStringValue(cs, "Password"); !pwd.empty()) secrets_.push_back(pwd);

    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      error = DbError{err::kOpenFailed, "cannot open " + target_ + ": the ODBC driver manager is not available", "", 0};
      return false;
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      error = DbError{err::kOpenFailed, "cannot open " + target_ + ": no ODBC connection handle", "", 0};
      return false;
    }
    if (r.loginTimeoutSeconds > 0) {
      auto t = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(r.loginTimeoutSeconds));
      SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, t, 0);
      SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, t, 0);
    }
    SQLRETURN rc = SQL_ERROR;
    if (!ConnectWithin(cs, r.loginTimeoutSeconds, rc)) {
      error = DbError{err::kOpenFailed,
                      "cannot open " + target_ + ": [HYT00] (0) no answer from the server within the login "
                      "time-out of " + std::to_string(r.loginTimeoutSeconds) + " s",
                      "HYT00", 0};
      return false;
    }
    if (!SQL_SUCCEEDED(rc)) {
      DbError d = Diagnose(SQL_HANDLE_DBC, dbc_, secrets_);
      std::string hint;
      if (d.sqlstate == "IM002" || d.sqlstate == "01000")
        hint = " (is the driver registered with unixODBC? see odbcinst -q -d)";
      error = DbError{err::kOpenFailed, "cannot open " + target_ + ": " + d.description + hint,
                      d.sqlstate, d.native};
      return false;
    }
    connected_ = true;
    return true;
  }

  // Connects on a helper thread and waits at most the login time-out (plus a
  // little for the driver's own timer). Not every driver bounds every phase of
  // its login (FreeTDS waits without limit for a silent server while it
  // negotiates the protocol version), so the bound is kept here. A login that
  // does not end in time is abandoned: its thread keeps the handles and frees
  // them whenever the driver gives up. False when abandoned.
  bool ConnectWithin(const std::string& cs, int seconds, SQLRETURN& rc) {
    struct Attempt {
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false, abandoned = false;
      SQLRETURN rc = SQL_ERROR;
      SQLHENV env;
      SQLHDBC dbc;
      std::string cs;
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->env = env_;
    attempt->dbc = dbc_;
    attempt->cs = cs;
    std::thread([attempt] {
      SQLCHAR out[1024];
      SQLSMALLINT outLen = 0;
      SQLRETURN rc = SQLDriverConnect(attempt->dbc, nullptr, (SQLCHAR*)attempt->cs.c_str(),
                                      static_cast<SQLSMALLINT>(attempt->cs.size()), out, sizeof out, &outLen,
                                      SQL_DRIVER_NOPROMPT);
      // The completed string the driver hands back may hold the password.
      std::memset(out, 0, sizeof out);
      std::fill(attempt->cs.begin(), attempt->cs.end(), '\0');
      std::lock_guard lock(attempt->mutex);
      attempt->rc = rc;
      attempt->done = true;
      if (attempt->abandoned) {
        if (SQL_SUCCEEDED(rc)) SQLDisconnect(attempt->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, attempt->dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, attempt->env);
      }
      attempt->cv.notify_all();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    auto ready = [&] { return attempt->done; };
    if (seconds > 0) {
      if (!attempt->cv.wait_for(lock, std::chrono::seconds(seconds) + std::chrono::milliseconds(1500), ready)) {
        attempt->abandoned = true;
        env_ = SQL_NULL_HENV;  // the helper thread owns them now
        dbc_ = SQL_NULL_HDBC;
        return false;
      }
    } else {
      attempt->cv.wait(lock, ready);
    }
    rc = attempt->rc;
    return true;
  }

  bool Execute(std::string_view sql, DbError& error) override {
    return Run(sql, {}, nullptr, error);
  }

  std::unique_ptr<DbRecordset> Query(std::string_view sql, DbError& error) override {
    auto rs = std::make_unique<DbRecordset>();
    if (!Run(sql, {}, rs.get(), error)) return nullptr;
    return rs;
  }

  bool QueryAll(std::string_view sql, std::vector<DbRecordset>& sets, DbError& error) override {
    sets.clear();
    return Run(sql, {}, nullptr, error, &sets);
  }

  bool WriteRow(const RowWrite& row, int mode, int64_t& newId, DbError& error) override {
    if (row.table.empty()) {
      error = DbError{kOdbcFailure, "row writer: no table given", "", 0};
      return false;
    }
    std::string table = QuoteIdentifier(row.table);
    std::vector<Value> params;
    std::string sql;
    if (mode == 0) {
      bool drawKey = !row.keyColumn.empty() && !row.keyValue.IsNull() && row.keyValue.AsLong() == 0;
      std::string cols, marks;
      auto add = [&](const std::string& col, const std::string& mark) {
        if (!cols.empty()) {
          cols += ", ";
          marks += ", ";
        }
        cols += QuoteIdentifier(col);
        marks += mark;
      };
      if (drawKey) {
        // The key comes from the database's own NewID procedure, in the same
        // batch so the row and its counter move together.
        sql = "DECLARE @id int\r\nEXEC @id = NewID ?\r\n";
        params.push_back(Value::Text(row.table));
        add(row.keyColumn, "@id");
      } else if (!row.keyColumn.empty()) {
        add(row.keyColumn, "?");
        params.push_back(row.keyValue);
      }
      for (const auto& [name, value] : row.fields) {
        add(name, "?");
        params.push_back(value);
      }
      sql += "INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")";
      if (drawKey) sql += "\r\nSELECT @id AS NewID";
      DbRecordset rs;
      if (!Run(sql, params, drawKey ? &rs : nullptr, error)) return false;
      if (drawKey) {
        if (rs.RecordCount() < 1 || rs.FieldCount() < 1 || rs.Rows()[0][0].IsNull()) {
          error = DbError{kOdbcFailure, "row writer: NewID gave no key for table " + row.table, "", 0};
          return false;
        }
        newId = rs.Rows()[0][0].AsLong();
      } else {
        newId = row.keyValue.IsNull() ? 0 : row.keyValue.AsLong();
      }
      return true;
    }
    if (mode == 1) {
      if (row.keyColumn.empty()) {
        error = DbError{kOdbcFailure, "row writer: update of " + row.table + " without a key column", "", 0};
        return false;
      }
      if (row.fields.empty()) return true;
      std::string sets;
      for (const auto& [name, value] : row.fields) {
        if (!sets.empty()) sets += ", ";
        sets += QuoteIdentifier(name) + " = ?";
        params.push_back(value);
      }
      params.push_back(row.keyValue);
      sql = "UPDATE " + table + " SET " + sets + " WHERE " + QuoteIdentifier(row.keyColumn) + " = ?";
      int64_t changed = -1;
      if (!Run(sql, params, nullptr, error, nullptr, &changed)) return false;
      // ADO's writer updates the row its keyed row set found: with none found
      // there is no current record, which is error 3021, not a silent success.
      if (changed == 0) {
        error = DbError{err::kNoCurrentRecord,
                        "No row of " + row.table + " has " + row.keyColumn + " = " + row.keyValue.ToText("NULL"),
                        "", 0};
        return false;
      }
      newId = row.keyValue.IsNull() ? 0 : row.keyValue.AsLong();
      return true;
    }
    error = DbError{kOdbcFailure, "row writer: unknown mode " + std::to_string(mode), "", 0};
    return false;
  }

  void SetCommandTimeout(int seconds) override { timeout_ = seconds < 0 ? 0 : seconds; }
  bool IsRemote() const override { return remote_; }
  void SetRemote(bool v) { remote_ = v; }

 private:
  bool Bind(SQLHSTMT stmt, const std::vector<Value>& params, std::vector<BoundParam>& store, DbError& error) {
    store.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const Value& v = params[i];
      BoundParam& p = store[i];
      auto n = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN rc;
      switch (v.Type()) {
        case ValueType::Null:
          p.indicator = SQL_NULL_DATA;
          rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &p.indicator);
          break;
        case ValueType::Integer:
          p.integer = v.AsLong();
          rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &p.integer, 0, nullptr);
          break;
        case ValueType::Float:
          p.real = v.AsDouble();
          rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &p.real, 0, nullptr);
          break;
        case ValueType::Bit:
          p.bit = v.AsBool() ? 1 : 0;
          rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &p.bit, 0, nullptr);
          break;
        case ValueType::Date: {
          DateTime d = v.AsDate();
          p.stamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(d.year), static_cast<SQLUSMALLINT>(d.month),
                                         static_cast<SQLUSMALLINT>(d.day), static_cast<SQLUSMALLINT>(d.hour),
                                         static_cast<SQLUSMALLINT>(d.minute), static_cast<SQLUSMALLINT>(d.second),
                                         static_cast<SQLUINTEGER>(d.millisecond) * 1000000u};
          rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                                &p.stamp, 0, nullptr);
          break;
        }
        case ValueType::Decimal:
        case ValueType::Text:
        default: {
          // UTF-8 in, nvarchar on the server: the driver converts, so no
          // character is lost to the server's code page.
          p.text = v.AsString();
          p.indicator = static_cast<SQLLEN>(p.text.size());
          bool decimal = v.Type() == ValueType::Decimal;
          SQLULEN size = decimal ? p.text.size() : Utf16Length(p.text);
          if (size == 0) size = 1;
          SQLSMALLINT type = decimal ? SQL_VARCHAR : (size > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR);
          rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, type, size, 0, p.text.data(),
                                static_cast<SQLLEN>(p.text.size() + 1), &p.indicator);
          break;
        }
      }
      if (!SQL_SUCCEEDED(rc)) {
        error = Diagnose(SQL_HANDLE_STMT, stmt, secrets_);
        return false;
      }
    }
    return true;
  }

  // Fetches the current result's rows into `rs`. False on a fetch error.
  bool Fetch(SQLHSTMT stmt, SQLSMALLINT columns, DbRecordset& rs, DbError& error) {
    std::vector<std::string> names;
    std::vector<SQLSMALLINT> types;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLCHAR name[512] = {};
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeCol(stmt, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
      names.emplace_back(reinterpret_cast<char*>(name));
      types.push_back(type);
    }
    rs = DbRecordset();
    rs.SetColumns(names);
    for (;;) {
      SQLRETURN rc = SQLFetch(stmt);
      if (rc == SQL_NO_DATA) return true;
      if (!SQL_SUCCEEDED(rc)) {
        error = Diagnose(SQL_HANDLE_STMT, stmt, secrets_);
        return false;
      }
      std::vector<Value> row;
      row.reserve(columns);
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        bool ok = true;
        row.push_back(ReadColumn(stmt, c, types[c - 1], ok));
        if (!ok) {
          error = Diagnose(SQL_HANDLE_STMT, stmt, secrets_);
          return false;
        }
      }
      rs.AddRow(std::move(row));
    }
  }

  // Sends one batch and walks every result it produces, so an error raised by
  // a later statement is seen. The last result set goes to `last` when given,
  // every result set to `all`; `changed` receives the row count of the last
  // result that reports one (-1 when none does: a trigger's counts come before
  // its statement's own).
  bool Run(std::string_view sql, const std::vector<Value>& params, DbRecordset* last, DbError& error,
           std::vector<DbRecordset>* all = nullptr, int64_t* changed = nullptr) {
    if (changed) *changed = -1;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
      error = Diagnose(SQL_HANDLE_DBC, dbc_, secrets_);
      return false;
    }
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_)), 0);
    std::vector<BoundParam> store;
    bool ok = Bind(stmt, params, store, error);
    DbError first;
    if (ok) {
      CancelWatch watch(stmt, timeout_);
      std::string text(sql);
      SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)text.data(), static_cast<SQLINTEGER>(text.size()));
      DbError previous;
      for (int guard = 0; guard < 1000000; ++guard) {
        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
          DbError e = Diagnose(SQL_HANDLE_STMT, stmt, secrets_);
          // A driver that cannot go past its error repeats it: stop there.
          if (!first.IsSet()) first = e;
          else if (e.description == previous.description) break;
          previous = e;
          if (rc == SQL_INVALID_HANDLE || e.sqlstate == "HY010" || watch.Fired()) break;
        } else if (SQL_SUCCEEDED(rc)) {
          SQLSMALLINT columns = 0;
          SQLNumResultCols(stmt, &columns);
          if (changed && columns == 0) {
            SQLLEN count = -1;
            if (SQL_SUCCEEDED(SQLRowCount(stmt, &count)) && count >= 0) *changed = count;
          }
          if (columns > 0) {
            DbRecordset rs;
            DbError fetchError;
            if (!Fetch(stmt, columns, rs, fetchError)) {
              if (!first.IsSet()) first = fetchError;
              if (watch.Fired()) break;
            } else if (all) {
              all->push_back(std::move(rs));
            } else if (last) {
              *last = std::move(rs);
            }
          }
        } else if (rc == SQL_NO_DATA && changed) {
          *changed = 0;  // a searched UPDATE or DELETE that met no row
        }
        // SQL_NO_DATA from SQLExecDirect only means "no rows affected": the
        // batch may go on, so ask for more in every case.
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA) break;
      }
      watch.Stop();
      if (watch.Fired()) {
        first = DbError{err::kTimeout, "[HYT00] (0) Query timeout expired after " +
                                           std::to_string(timeout_) + " s", "HYT00", 0};
      }
      ok = !first.IsSet();
      if (!ok) error = first;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool remote_ = false;
  int timeout_ = 30;
  std::string target_;
  std::vector<std::string> secrets_;
};

bool ValidDateFormat(const std::string& f) {
  for (const char* ok : {"dmy", "mdy", "ymd", "ydm", "myd", "dym"})
    if (f == ok) return true;
  return false;
}

}  // namespace
}  // namespace odbc

std::unique_ptr<Backend> OpenOdbcBackend(const OpenRequest& request, DbError& error) {
  std::string cs;
  if (!odbc::BuildConnectionString(request, cs, error)) return nullptr;
  std::string dateFormat;
  if (auto it = request.options.find("DateFormat"); it != request.options.end()) {
    dateFormat = it->second;
    for (char& c : dateFormat) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!odbc::ValidDateFormat(dateFormat)) {
      error = DbError{err::kOpenFailed, "option DateFormat must be one of dmy, mdy, ymd, ydm, myd, dym", "", 0};
      return nullptr;
    }
  }
  auto backend = std::make_unique<odbc::OdbcBackend>();
  if (!backend->Connect(request, cs, error)) return nullptr;
  std::string server = request.options.count("ConnectionString")
                           ? odbc::ConnectionStringValue(cs, "Server")
                           : request.serverName;
  backend->SetRemote(!odbc::IsLocalServer(server));
  backend->SetCommandTimeout(request.commandTimeoutSeconds);
  if (!dateFormat.empty()) {
    // Fixed words only (checked above), so the text carries no outside value.
    DbError e;
    if (!backend->Execute("SET DATEFORMAT " + dateFormat, e)) {
      error = DbError{err::kOpenFailed, "SET DATEFORMAT failed: " + e.description, e.sqlstate, e.native};
      return nullptr;
    }
  }
  return backend;
}

}  // namespace db
