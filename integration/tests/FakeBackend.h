// A practice database in memory, just rich enough for run control: the
// Versione and qnsreInfoDB tables, statements that fail on request, and one
// list of events (statements, log lines, step calls) in the order they happen.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbaccess/Backend.h"
#include "dbaccess/DbSession.h"

namespace runctl_test {

struct FakeDb {
  // Rows of Versione.NumeroVersioneTelvaro; nullopt: no such table.
  std::optional<std::vector<db::Value>> versione = std::vector<db::Value>{db::Value::Float(0)};
  // Rows of qnsreInfoDB.i_InManutenzione; nullopt: not published.
  std::optional<std::vector<db::Value>> infoDb;
  bool remote = false;
  bool openFails = false;
  // Execute fails for a statement holding any of these texts.
  std::vector<std::string> failing;

  std::vector<std::string>* events = nullptr;  // shared with the test
  int opens = 0;
  int openBackends = 0;  // backends alive now
  db::OpenRequest lastRequest;

  void Event(std::string e) {
    if (events) events->push_back(std::move(e));
  }
  double StoredVersion() const { return versione && !versione->empty() ? (*versione)[0].AsDouble() : -12345; }
};

class FakeBackend : public db::Backend {
 public:
  explicit FakeBackend(FakeDb& db) : db_(db) { ++db_.openBackends; }
  ~FakeBackend() override {
    --db_.openBackends;
    db_.Event("closed");
  }
  bool Execute(std::string_view sql, db::DbError& error) override;
  std::unique_ptr<db::DbRecordset> Query(std::string_view sql, db::DbError& error) override;
  bool WriteRow(const db::RowWrite&, int, int64_t&, db::DbError& error) override {
    error = db::DbError{1, "row writes are not part of this fake", "", 0};
    return false;
  }
  void SetCommandTimeout(int seconds) override { timeout_ = seconds; }
  bool IsRemote() const override { return db_.remote; }

 private:
  FakeDb& db_;
  int timeout_ = 0;
};

// The opener to put into RunEnvironment.
std::function<std::unique_ptr<db::Backend>(const db::OpenRequest&, db::DbError&)> Opener(FakeDb& db);

}  // namespace runctl_test
