// An in-memory SQLite database with the runtime registered, and a way to state
// what one SELECT expression must give: a value of a given type, NULL, or an
// error carrying a SQL Server message number.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tsql/Runtime.h"

namespace runtime_test {

struct Expect {
  enum Kind { Null, Int, Real, Text, Error } kind = Null;
  long long i = 0;
  double d = 0;
  std::string s;
  int error = 0;
};

inline Expect Make(Expect::Kind kind) {
  Expect e;
  e.kind = kind;
  return e;
}
inline Expect N() { return Make(Expect::Null); }
inline Expect I(long long v) {
  Expect e = Make(Expect::Int);
  e.i = v;
  return e;
}
inline Expect R(double v) {
  Expect e = Make(Expect::Real);
  e.d = v;
  return e;
}
inline Expect T(std::string v) {
  Expect e = Make(Expect::Text);
  e.s = std::move(v);
  return e;
}
inline Expect E(int number) {
  Expect e = Make(Expect::Error);
  e.error = number;
  return e;
}

struct Case {
  const char* expr;  // evaluated as SELECT <expr>
  Expect expect;
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.expr; }

class RuntimeDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_EQ(tsql::runtime::Register(db_), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  // Runs statements that must succeed.
  void Exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << msg;
  }

  // The error message of a statement that must fail ("" when it succeeded).
  std::string ExecError(const std::string& sql) {
    char* err = nullptr;
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    return msg;
  }

  // The rows of a query, each column as text ("NULL" for NULL), joined by '|'.
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    if (!st) return rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c) row += '|';
        const auto* t = sqlite3_column_text(st, c);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      rows.push_back(row);
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return rows;
  }

  void Check(const Case& c) {
    SCOPED_TRACE(c.expr);
    const std::string sql = std::string("SELECT ") + c.expr;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    const int rc = sqlite3_step(st);
    if (c.expect.kind == Expect::Error) {
      EXPECT_EQ(rc, SQLITE_ERROR);
      const std::string msg = sqlite3_errmsg(db_);
      EXPECT_EQ(std::atoi(msg.c_str()), c.expect.error) << msg;
      EXPECT_NE(msg.find(':'), std::string::npos) << msg;
      sqlite3_finalize(st);
      return;
    }
    ASSERT_EQ(rc, SQLITE_ROW) << sqlite3_errmsg(db_);
    const int type = sqlite3_column_type(st, 0);
    switch (c.expect.kind) {
      case Expect::Null: EXPECT_EQ(type, SQLITE_NULL); break;
      case Expect::Int:
        EXPECT_EQ(type, SQLITE_INTEGER);
        EXPECT_EQ(sqlite3_column_int64(st, 0), c.expect.i);
        break;
      case Expect::Real:
        EXPECT_EQ(type, SQLITE_FLOAT);
        EXPECT_DOUBLE_EQ(sqlite3_column_double(st, 0), c.expect.d);
        break;
      case Expect::Text: {
        EXPECT_EQ(type, SQLITE_TEXT);
        const auto* t = sqlite3_column_text(st, 0);
        EXPECT_EQ(std::string(t ? reinterpret_cast<const char*>(t) : "",
                              static_cast<size_t>(sqlite3_column_bytes(st, 0))),
                  c.expect.s);
        break;
      }
      case Expect::Error: break;
    }
    sqlite3_finalize(st);
  }

  template <size_t N>
  void CheckAll(const Case (&cases)[N]) {
    for (const auto& c : cases) Check(c);
  }

  sqlite3* db_ = nullptr;
};

}  // namespace runtime_test
