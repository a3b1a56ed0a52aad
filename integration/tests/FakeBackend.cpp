#include "FakeBackend.h"

#include <charconv>

namespace runctl_test {

namespace {
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
db::DbError NoTable(std::string_view name) {
  return db::DbError{208, "Invalid object name '" + std::string(name) + "'.", "42S02", 208};
}
}  // namespace

bool FakeBackend::Execute(std::string_view sql, db::DbError& error) {
  db_.Event("SQL " + std::string(sql));
  for (const auto& f : db_.failing) {
    if (sql.find(f) != std::string_view::npos) {
      error = db::DbError{50000, "statement failed on purpose", "", 0};
      return false;
    }
  }
  constexpr std::string_view kWrite = "UPDATE Versione SET NumeroVersioneTelvaro=";
  if (StartsWith(sql, kWrite)) {
    if (!db_.versione) {
      error = NoTable("Versione");
      return false;
    }
    std::string_view num = sql.substr(kWrite.size());
    double v = 0;
    auto res = std::from_chars(num.data(), num.data() + num.size(), v);
    if (res.ec != std::errc() || res.ptr != num.data() + num.size()) {
      error = db::DbError{102, "Incorrect syntax near '" + std::string(num) + "'.", "42000", 102};
      return false;
    }
    for (auto& row : *db_.versione) row = db::Value::Float(v);
    return true;
  }
  if (sql == "SELECT * FROM qnsreInfoDB") {
    if (db_.infoDb) return true;
    error = NoTable("qnsreInfoDB");
    return false;
  }
  return true;
}

std::unique_ptr<db::DbRecordset> FakeBackend::Query(std::string_view sql, db::DbError& error) {
  db_.Event("QUERY " + std::string(sql));
  const std::optional<std::vector<db::Value>>* table = nullptr;
  std::string column, name;
  if (sql == "SELECT NumeroVersioneTelvaro FROM Versione") {
    table = &db_.versione;
    column = "NumeroVersioneTelvaro";
    name = "Versione";
  } else if (sql == "SELECT i_InManutenzione FROM qnsreInfoDB") {
    table = &db_.infoDb;
    column = "i_InManutenzione";
    name = "qnsreInfoDB";
  } else {
    error = db::DbError{102, "the fake knows no such query", "", 0};
    return nullptr;
  }
  if (!*table) {
    error = NoTable(name);
    return nullptr;
  }
  auto rs = std::make_unique<db::DbRecordset>();
  rs->SetColumns({column});
  for (const auto& v : **table) rs->AddRow({v});
  return rs;
}

std::function<std::unique_ptr<db::Backend>(const db::OpenRequest&, db::DbError&)> Opener(FakeDb& db) {
  return [&db](const db::OpenRequest& req, db::DbError& error) -> std::unique_ptr<db::Backend> {
    ++db.opens;
    db.lastRequest = req;
    if (db.openFails) {
      error = db::DbError{3709, "Login failed for user 'sa' (password " + req.password + ")", "28000", 18456};
      return nullptr;
    }
    db.Event("opened");
    return std::make_unique<FakeBackend>(db);
  };
}

}  // namespace runctl_test
