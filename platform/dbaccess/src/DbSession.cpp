#include "dbaccess/DbSession.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace db {

// ---- DbRowWriter -----------------------------------------------------------

void DbRowWriter::Reset() { row_ = RowWrite{}; }

void DbRowWriter::KeyColumn(std::string name, int64_t value) {
  row_.keyColumn = std::move(name);
  row_.keyValue = Value::Integer(value);
}

void DbRowWriter::AddField(std::string name, bool /*flag*/, Value value) {
  // A row has a handful of fields: room for them at once, not by doubling.
  if (row_.fields.capacity() == 0) row_.fields.reserve(8);
  row_.fields.emplace_back(std::move(name), std::move(value));
}

void DbRowWriter::AddIdField(std::string name, int64_t id) {
  if (row_.fields.capacity() == 0) row_.fields.reserve(8);
  row_.fields.emplace_back(std::move(name), Value::Integer(id));
}

void DbRowWriter::Execute(int mode, int64_t& newId, bool& ok) {
  ok = session_->WriteRow(row_, mode, newId);
}

// ---- DbConnection ----------------------------------------------------------

void DbConnection::SetCommandTimeout(int seconds) {
  commandTimeout_ = seconds;
  session_->request_.commandTimeoutSeconds = seconds;
  if (session_->backend_) session_->backend_->SetCommandTimeout(seconds);
}

bool DbConnection::Open(std::string_view, std::string_view, std::string_view, long) {
  OpenRequest req = session_->request_;
  std::string provider = ConnectionStringValue(connectionString_, "Provider");
  if (strncasecmp(provider.c_str(), "Microsoft.Jet.OLEDB", 19) == 0) {
    req.kind = BackendKind::Access;
    req.file = ConnectionStringValue(connectionString_, "Data Source");
  }
  return session_->OpenWith(req);
}

bool DbConnection::Execute(std::string_view sql) {
  session_->Notify("Connection.Execute", sql);
  if (!session_->backend_) {
    session_->Fail(DbError{err::kNotOpen, "Operation is not allowed when the object is closed", "", 0});
    return false;
  }
  DbError e;
  if (session_->backend_->Execute(sql, e)) return true;
  session_->Fail(std::move(e));
  return false;
}

// ---- DbSession -------------------------------------------------------------

DbSession::DbSession(OpenRequest defaults) : request_(std::move(defaults)) {
  connection_.commandTimeout_ = request_.commandTimeoutSeconds;
}

DbSession::~DbSession() = default;

bool DbSession::Open() { return OpenWith(request_); }

bool DbSession::OpenWith(const OpenRequest& request) {
  backend_.reset();
  OpenRequest req = request;
  req.commandTimeoutSeconds = connection_.commandTimeout_;
  DbError e;
  auto backend = OpenBackend(req, e);
  if (!backend) {
    if (!e.IsSet()) e = DbError{err::kOpenFailed, "the database could not be opened", "", 0};
    Fail(std::move(e));
    return false;
  }
  backend_ = std::move(backend);
  backend_->SetCommandTimeout(connection_.commandTimeout_);
  serverInfo_.Set(backend_->IsRemote(), serverInfo_.IdRangeStart(), serverInfo_.IdRangeEnd());
  return true;
}

void DbSession::AttachBackend(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  if (backend_) {
    backend_->SetCommandTimeout(connection_.commandTimeout_);
    serverInfo_.Set(backend_->IsRemote(), serverInfo_.IdRangeStart(), serverInfo_.IdRangeEnd());
  }
}

void DbSession::Close() { backend_.reset(); }

void DbSession::Fail(DbError error) {
  lastError_ = std::move(error);
  if (!suppressErrors_ && reporter_) reporter_(lastError_);
}

void DbSession::Notify(std::string_view kind, std::string_view sql) {
  for (auto& [h, obs] : observers_) obs(kind, sql);
}

bool DbSession::Execute(std::string_view sql) {
  Notify("Execute", sql);
  if (!backend_) {
    Fail(DbError{err::kNotOpen, "Operation is not allowed when the object is closed", "", 0});
    return false;
  }
  DbError e;
  if (backend_->Execute(sql, e)) return true;
  Fail(std::move(e));
  return false;
}

std::unique_ptr<DbRecordset> DbSession::OpenRecordset(std::string_view sql, int, int, int) {
  Notify("OpenRecordset", sql);
  if (!backend_) {
    Fail(DbError{err::kNotOpen, "Operation is not allowed when the object is closed", "", 0});
    return nullptr;
  }
  DbError e;
  auto rs = backend_->Query(sql, e);
  if (!rs) Fail(std::move(e));
  return rs;
}

bool DbSession::WriteRow(const RowWrite& row, int mode, int64_t& newId) {
  // A copy writes thousands of rows: the description only for an observer.
  if (!observers_.empty()) Notify("RowWriter", (mode == 0 ? "INSERT " : "UPDATE ") + row.table);
  if (!backend_) {
    Fail(DbError{err::kNotOpen, "Operation is not allowed when the object is closed", "", 0});
    return false;
  }
  DbError e;
  if (backend_->WriteRow(row, mode, newId, e)) return true;
  Fail(std::move(e));
  return false;
}

std::string DbSession::SqlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

int DbSession::AddObserver(StatementObserver observer) {
  int h = nextObserver_++;
  observers_.emplace_back(h, std::move(observer));
  return h;
}

void DbSession::RemoveObserver(int handle) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](auto& p) { return p.first == handle; }),
                   observers_.end());
}

// ---- SessionRecorder -------------------------------------------------------

SessionRecorder::SessionRecorder(DbSession& session) : session_(session) {
  handle_ = session_.AddObserver([this](std::string_view kind, std::string_view sql) {
    entries_.push_back({std::string(kind), std::string(sql)});
  });
}

SessionRecorder::~SessionRecorder() { session_.RemoveObserver(handle_); }

std::vector<std::string> SessionRecorder::Statements() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (auto& e : entries_) out.push_back(e.sql);
  return out;
}

// ---- connection strings ----------------------------------------------------

std::string ConnectionStringValue(std::string_view cs, std::string_view key) {
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < cs.size() && std::isspace(static_cast<unsigned char>(cs[i]))) ++i;
  };
  while (i < cs.size()) {
    skipBlanks();
    size_t eq = cs.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view k = cs.substr(i, eq - i);
    while (!k.empty() && std::isspace(static_cast<unsigned char>(k.back()))) k.remove_suffix(1);
    i = eq + 1;
    skipBlanks();
    std::string value;
    if (i < cs.size() && (cs[i] == '"' || cs[i] == '\'')) {
      char q = cs[i++];
      while (i < cs.size()) {
        if (cs[i] == q) {
          if (i + 1 < cs.size() && cs[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += cs[i++];
      }
      while (i < cs.size() && cs[i] != ';') ++i;
    } else {
      size_t semi = cs.find(';', i);
      if (semi == std::string_view::npos) semi = cs.size();
      value = std::string(cs.substr(i, semi - i));
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
      i = semi;
    }
    if (i < cs.size() && cs[i] == ';') ++i;
    if (k.size() == key.size() && strncasecmp(k.data(), key.data(), k.size()) == 0) return value;
  }
  return {};
}

}  // namespace db
