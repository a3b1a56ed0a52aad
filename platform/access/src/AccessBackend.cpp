// The Access-file backend of DbSession: "Provider=Microsoft.Jet.OLEDB.4.0;Data
// Source=<path>" opens the file at <path> (the connection string's value is
// parsed, never spliced into SQL).
#include <memory>

#include "access/AccessDatabase.h"
#include "dbaccess/Backend.h"

namespace db {

namespace {

class AccessBackend : public Backend {
 public:
  explicit AccessBackend(std::unique_ptr<accessfile::AccessDatabase> database) : db_(std::move(database)) {}

  bool Execute(std::string_view sql, DbError& error) override { return db_->Execute(sql, error); }
  std::unique_ptr<DbRecordset> Query(std::string_view sql, DbError& error) override {
    return db_->Query(sql, error);
  }
  bool WriteRow(const RowWrite& row, int mode, int64_t& newId, DbError& error) override {
    return db_->WriteRow(row, mode, newId, error);
  }
  // Statements on a local file are not bounded; waiting on a lock is (5 s).
  void SetCommandTimeout(int) override {}

 private:
  std::unique_ptr<accessfile::AccessDatabase> db_;
};

}  // namespace

std::unique_ptr<Backend> OpenAccessBackend(const OpenRequest& request, DbError& error) {
  if (request.file.empty()) {
    error = DbError{accessfile::jeterr::kFileNotFound, "the connection string names no Data Source", "", 0};
    return nullptr;
  }
  auto database = accessfile::AccessDatabase::Open(request.file, error);
  if (!database) return nullptr;
  return std::make_unique<AccessBackend>(std::move(database));
}

}  // namespace db
