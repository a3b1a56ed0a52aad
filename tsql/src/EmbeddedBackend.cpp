// The embedded backend: db::Backend over the T-SQL engine.
#include "dbaccess/Backend.h"
#include "tsql/Engine.h"

namespace db {

namespace {

class EmbeddedBackend : public Backend {
 public:
  explicit EmbeddedBackend(std::unique_ptr<tsql::Engine> engine) : engine_(std::move(engine)) {}

  bool Execute(std::string_view sql, DbError& error) override { return engine_->Execute(sql, error); }

  std::unique_ptr<DbRecordset> Query(std::string_view sql, DbError& error) override {
    std::unique_ptr<DbRecordset> rs;
    if (!engine_->Execute(sql, error, &rs)) return nullptr;
    return rs;
  }

  bool QueryAll(std::string_view sql, std::vector<DbRecordset>& sets, DbError& error) override {
    return engine_->ExecuteAll(sql, error, sets);
  }

  bool WriteRow(const RowWrite& row, int mode, int64_t& newId, DbError& error) override {
    return engine_->WriteRow(row, mode, newId, error);
  }

  void SetCommandTimeout(int seconds) override { engine_->SetCommandTimeout(seconds); }

 private:
  std::unique_ptr<tsql::Engine> engine_;
};

std::string Option(const OpenRequest& r, const char* key) {
  auto it = r.options.find(key);
  return it == r.options.end() ? std::string() : it->second;
}

}  // namespace

// file = request.file, or <serverName>/<databaseName>.db. Options: "Create"
// ("1" creates a missing file), "DateFormat" (dmy, mdy, ymd).
std::unique_ptr<Backend> OpenEmbeddedBackend(const OpenRequest& request, DbError& error) {
  tsql::EngineOptions o;
  o.file = request.file;
  if (o.file.empty()) {
    if (request.databaseName.empty()) {
      error = DbError{err::kOpenFailed, "Cannot open database: no database name given", "", 0};
      return nullptr;
    }
    o.file = (request.serverName.empty() ? std::string(".") : request.serverName) + "/" + request.databaseName + ".db";
    o.databaseName = request.databaseName;
  }
  o.create = Option(request, "Create") == "1";
  std::string fmt = Option(request, "DateFormat");
  if (!fmt.empty()) o.dateFormat = fmt;
  o.commandTimeoutSeconds = request.commandTimeoutSeconds;
  auto engine = tsql::Engine::Open(o, error);
  if (!engine) return nullptr;
  return std::make_unique<EmbeddedBackend>(std::move(engine));
}

}  // namespace db
