// The embedded backend through DbSession, and what SQL cannot show: opening
// files, typed row sets, the row writer, time-outs, two databases, sessions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#include "dbaccess/DbSession.h"
#include "tsql/Engine.h"

namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("tsql_engine_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

db::OpenRequest Request(const TempDir& dir, const std::string& name, bool create) {
  db::OpenRequest r;
  r.kind = db::BackendKind::Embedded;
  r.serverName = dir.str();
  r.databaseName = name;
  if (create) r.options["Create"] = "1";
  return r;
}

TEST(tsql_backend, OpeningFiles) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool create;
    bool opens;
    const char* text;
  };
  std::vector<Case> cases = {
      {"missing file", [] {}, false, false, "Cannot open database"},
      {"missing file created", [] {}, true, true, ""},
      {"text file", [&] { std::ofstream(dir / "Pratica.db") << "this is not a database, just text\n"; }, false, false,
       "not a SQLite database"},
  };
  for (auto& c : cases) {
    fs::remove(dir / "Pratica.db");
    c.prepare();
    db::DbSession s(Request(dir, "Pratica", c.create));
    std::string reported;
    s.SetErrorReporter([&](const db::DbError& e) { reported = e.Text(); });
    EXPECT_EQ(s.Open(), c.opens) << c.what;
    if (!c.opens) EXPECT_NE(reported.find(c.text), std::string::npos) << c.what << ": " << reported;
  }
}

TEST(tsql_backend, TypedRowSetAndErrorsThroughTheSession) {
  TempDir dir;
  db::DbSession s(Request(dir, "Pratica", true));
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.Execute("CREATE TABLE T (i int, b bit, f float, m money, d datetime, t varchar(10), n int)\r\n"
                        "INSERT INTO T VALUES (7, 1, 2.5, 3, '31/12/2024', 'abc', NULL)"));
  auto rs = s.OpenRecordset("SELECT * FROM T", 3, 1, 2);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Field("I").Type(), db::ValueType::Integer);
  EXPECT_EQ(rs->Field("b").Type(), db::ValueType::Bit);
  EXPECT_EQ(rs->Field("f").Type(), db::ValueType::Float);
  EXPECT_EQ(rs->Field("m").Type(), db::ValueType::Float);
  EXPECT_EQ(rs->Field("d").Type(), db::ValueType::Date);
  EXPECT_EQ(rs->Field("d").AsDate(), (db::DateTime{2024, 12, 31}));
  EXPECT_EQ(rs->Field("t").AsString(), "abc");
  EXPECT_TRUE(rs->Field("n").IsNull());
  EXPECT_THROW(rs->Field("n").AsLong(), db::DbException);

  // A statement that cannot run gives no row set; SuppressErrors keeps the reporter quiet.
  int reports = 0;
  s.SetErrorReporter([&](const db::DbError&) { ++reports; });
  EXPECT_EQ(s.OpenRecordset("SELECT * FROM Manca"), nullptr);
  EXPECT_EQ(s.LastError().number, 208);
  EXPECT_EQ(reports, 1);
  s.SetSuppressErrors(true);
  EXPECT_FALSE(s.Execute("SELECT * FROM qnsreInfoDB"));
  EXPECT_EQ(reports, 1);
  // The session stays usable after errors.
  EXPECT_TRUE(s.Execute("UPDATE T SET i = 8"));
}

// QueryAll hands back one row set per SELECT that sends rows, in order; a
// SELECT assigning variables sends none; a failure still reports its error.
TEST(tsql_backend, QueryAllReturnsEveryResultSetInOrder) {
  TempDir dir;
  db::DbSession s(Request(dir, "Pratica", true));
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.Execute("CREATE TABLE T (i int, t varchar(10))\r\nINSERT INTO T VALUES (1, 'a')\r\n"
                        "INSERT INTO T VALUES (2, 'b')"));
  struct Case {
    const char* batch;
    bool ok;
    int errorNumber;
    // One string per set: its columns, then each row's values, joined by ",".
    std::vector<std::string> sets;
  };
  const Case cases[] = {
      {"SELECT i FROM T ORDER BY i SELECT t, i FROM T WHERE i = 2", true, 0, {"i|1|2", "t,i|b,2"}},
      {"DECLARE @n int SELECT @n = COUNT(*) FROM T SELECT @n AS n", true, 0, {"n|2"}},
      {"SELECT i FROM T WHERE i = 9 UPDATE T SET t = 'c' WHERE i = 9 SELECT t FROM T WHERE i = 1", true, 0,
       {"i", "t|a"}},
      {"SELECT i FROM T WHERE i = 1 SELECT x FROM Manca", false, 208, {"i|1"}},
      {"SELECT i FROM T WHERE i = 1 SELECT 1 / 0 AS x", false, 8134, {"i|1"}},
      {"UPDATE T SET t = 'a' WHERE i = 1", true, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<db::DbRecordset> sets;
    db::DbError err;
    bool ok = s.RawBackend()->QueryAll(c.batch, sets, err);
    EXPECT_EQ(ok, c.ok) << c.batch << ": " << err.Text();
    EXPECT_EQ(err.number, c.errorNumber) << c.batch;
    std::vector<std::string> got;
    for (const auto& rs : sets) {
      std::string text;
      for (size_t k = 0; k < rs.FieldCount(); ++k) text += (k ? "," : "") + rs.FieldName(k);
      for (const auto& row : rs.Rows()) {
        text += "|";
        for (size_t k = 0; k < row.size(); ++k) text += (k ? "," : "") + row[k].AsString();
      }
      got.push_back(text);
    }
    EXPECT_EQ(got, c.sets) << c.batch;
  }
}

TEST(tsql_backend, RowWriterDrawsKeysFromNewID) {
  TempDir dir;
  db::DbSession s(Request(dir, "Pratica", true));
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.Execute("CREATE TABLE Contatori (Tabella varchar(50), Contatore int)\r\n"
                        "INSERT INTO Contatori VALUES ('prcPraticheCamerali', 41)\r\n"
                        "CREATE TABLE prcPraticheCamerali (prc_ID int PRIMARY KEY, prc_PraticaCamerale varchar(20), "
                        "prc_Stato int, prc_Data datetime, prc_Flag bit)"));
  auto w = s.NewRowWriter();
  int64_t id = -1;
  bool ok = false;
  w->Reset();
  w->Table("prcPraticheCamerali");
  w->KeyColumn("prc_ID", 0);
  w->AddField("prc_PraticaCamerale", false, db::Value::Text("RI-1"));
  w->AddIdField("prc_Stato", 0);
  w->AddField("prc_Data", false, db::Value::Text("05/06/2024"));
  w->AddField("prc_Flag", false, db::Value::Bit(true));
  w->Execute(0, id, ok);
  EXPECT_TRUE(ok) << s.LastError().Text();
  EXPECT_EQ(id, 42);

  w->Reset();
  w->Table("prcPraticheCamerali");
  w->KeyColumn("prc_ID", 42);
  w->AddField("prc_PraticaCamerale", false, db::Value::Text("RI-2"));
  w->Execute(1, id, ok);
  EXPECT_TRUE(ok) << s.LastError().Text();

  auto rs = s.OpenRecordset("SELECT prc_PraticaCamerale, prc_Stato, prc_Data, prc_Flag FROM prcPraticheCamerali");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Field("prc_PraticaCamerale").AsString(), "RI-2");
  EXPECT_EQ(rs->Field("prc_Stato").AsLong(), 0);
  EXPECT_EQ(rs->Field("prc_Data").AsDate(), (db::DateTime{2024, 6, 5}));
  EXPECT_TRUE(rs->Field("prc_Flag").AsBool());

  // Errors: a text too long, an unknown column, a table without a counter, a missing row.
  struct Case {
    const char* table;
    const char* column;
    db::Value value;
    int mode;
    int64_t key;
    long number;
  };
  std::vector<Case> cases = {
      {"prcPraticheCamerali", "prc_PraticaCamerale", db::Value::Text(std::string(21, 'x')), 0, 0, 8152},
      {"prcPraticheCamerali", "prc_Manca", db::Value::Integer(1), 0, 0, 207},
      {"Manca", "x", db::Value::Integer(1), 0, 0, 208},
      {"prcPraticheCamerali", "prc_Stato", db::Value::Integer(1), 1, 999, 3021},
  };
  for (auto& c : cases) {
    w->Reset();
    w->Table(c.table);
    w->KeyColumn("prc_ID", c.key);
    w->AddField(c.column, false, c.value);
    w->Execute(c.mode, id, ok);
    EXPECT_FALSE(ok) << c.column;
    EXPECT_EQ(s.LastError().number, c.number) << s.LastError().Text();
  }
  s.SetSuppressErrors(true);
  ASSERT_TRUE(s.Execute("DELETE FROM Contatori"));
  w->Reset();
  w->Table("prcPraticheCamerali");
  w->KeyColumn("prc_ID", 0);
  w->AddField("prc_Stato", false, db::Value::Integer(1));
  w->Execute(0, id, ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(s.LastError().description.find("prcPraticheCamerali"), std::string::npos);
  // The failed draw left nothing behind.
  rs = s.OpenRecordset("SELECT COUNT(*) AS n FROM prcPraticheCamerali");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Field("n").AsLong(), 1);
}

// The row writer binds a value as it stands when it already is what the
// column's coercion would make of it, and coerces it otherwise. A row whose
// other field needs the coercion takes the coerced statement whole, so each
// value below is written both ways: stored type and value must agree, and so
// must a refusal.
TEST(tsql_backend, RowWriterStoresWhatTheCoercionWould) {
  TempDir dir;
  db::DbSession s(Request(dir, "Pratica", true));
  ASSERT_TRUE(s.Open());
  s.SetSuppressErrors(true);
  ASSERT_TRUE(s.Execute(
      "CREATE TABLE W (id int NOT NULL PRIMARY KEY, forcer int NULL, i int, bi bigint, si smallint, ti tinyint, "
      "b bit, f float, r real, de decimal(12,2), m money, v5 varchar(5), v varchar, nm nvarchar(max), c3 char(3), "
      "dt datetime, d date, sd smalldatetime, g uniqueidentifier)"));
  const db::DateTime when{2024, 2, 29, 13, 5, 9, 120};
  struct Case {
    const char* column;
    db::Value value;
  };
  const std::vector<Case> cases = {
      {"i", db::Value::Integer(5)},
      {"i", db::Value::Integer(-2147483648LL)},
      {"i", db::Value::Integer(3000000000LL)},
      {"i", db::Value::Bit(true)},
      {"i", db::Value::Float(2.7)},
      {"i", db::Value::Text("12")},
      {"i", db::Value::Null()},
      {"bi", db::Value::Integer(1LL << 40)},
      {"si", db::Value::Integer(-5)},
      {"si", db::Value::Integer(40000)},
      {"ti", db::Value::Integer(255)},
      {"ti", db::Value::Integer(-1)},
      {"b", db::Value::Integer(1)},
      {"b", db::Value::Integer(7)},
      {"b", db::Value::Bit(false)},
      {"f", db::Value::Integer(3)},
      {"f", db::Value::Integer(9007199254740993LL)},
      {"f", db::Value::Float(2.5)},
      {"f", db::Value::Float(1e300)},
      {"r", db::Value::Float(0.1)},
      {"de", db::Value::Float(1.005)},
      {"de", db::Value::Integer(4)},
      {"de", db::Value::Decimal("12.345")},
      {"m", db::Value::Float(2)},
      {"v5", db::Value::Text("abc")},
      {"v5", db::Value::Text("abcde")},
      {"v5", db::Value::Text("abcdef")},
      {"v5", db::Value::Text("abc   ")},
      {"v5", db::Value::Text("àèìòù")},
      {"v5", db::Value::Decimal("1.50")},
      {"v5", db::Value::Integer(42)},
      {"v5", db::Value::Date(when)},
      {"v", db::Value::Text("x")},
      {"v", db::Value::Text("xy")},
      {"nm", db::Value::Text(std::string(5000, 'z'))},
      {"c3", db::Value::Text("ab")},
      {"dt", db::Value::Date(when)},
      {"dt", db::Value::Date(db::DateTime{1700, 1, 1})},
      {"dt", db::Value::Text("31/12/2024")},
      {"dt", db::Value::Null()},
      {"d", db::Value::Date(when)},
      {"sd", db::Value::Date(db::DateTime{2024, 1, 1, 10, 0, 29, 999})},
      {"g", db::Value::Text("{0e984725-c51c-4bf4-9960-e1c80e27aba0}")},
  };
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "Pratica.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto stored = [&](const char* column, int64_t id) {
    std::string sql = std::string("SELECT typeof(") + column + ") || ' ' || quote(" + column + ") FROM W WHERE id = ?";
    sqlite3_stmt* st = nullptr;
    std::string out = "<no row>";
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::string(sqlite3_errmsg(raw));
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  };
  int64_t id = 0;
  for (const Case& c : cases) {
    auto write = [&](bool forced, int64_t key) {
      auto w = s.NewRowWriter();
      w->Reset();
      w->Table("W");
      w->KeyColumn("id", key);
      if (forced) w->AddField("forcer", false, db::Value::Text("5"));
      w->AddField(c.column, false, c.value);
      int64_t got = 0;
      bool ok = false;
      w->Execute(0, got, ok);
      return ok ? 0L : s.LastError().number;
    };
    const int64_t plain = ++id, forced = ++id;
    const std::string what = std::string(c.column) + " <- " + c.value.ToText("NULL").substr(0, 40);
    const long plainError = write(false, plain), forcedError = write(true, forced);
    EXPECT_EQ(plainError, forcedError) << what;
    EXPECT_EQ(stored(c.column, plain), stored(c.column, forced)) << what;
  }
  sqlite3_close(raw);
}

TEST(tsql_backend, CommandTimeoutEndsALongBatch) {
  TempDir dir;
  db::DbSession s(Request(dir, "Pratica", true));
  ASSERT_TRUE(s.Open());
  s.Connection().SetCommandTimeout(1);
  s.SetSuppressErrors(true);
  EXPECT_FALSE(s.Execute("DECLARE @i int SET @i = 0 WHILE 1 = 1 SET @i = @i + 1"));
  EXPECT_EQ(s.LastError().number, db::err::kTimeout);
  EXPECT_EQ(s.LastError().description.substr(0, 21), "Query timeout expired");
  EXPECT_TRUE(s.Execute("SELECT 1"));
}

TEST(tsql_backend, OpenUserTransactionIsRolledBackAtClose) {
  TempDir dir;
  {
    db::DbSession s(Request(dir, "Pratica", true));
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Execute("CREATE TABLE T (a int)"));
    ASSERT_TRUE(s.Execute("INSERT INTO T VALUES (1)\r\nBEGIN TRAN\r\nINSERT INTO T VALUES (2)"));
    ASSERT_TRUE(s.Execute("INSERT INTO T VALUES (3)"));
    auto rs = s.OpenRecordset("SELECT COUNT(*) AS n, @@TRANCOUNT AS t FROM T");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->Field("n").AsLong(), 3);
    EXPECT_EQ(rs->Field("t").AsLong(), 1);
  }
  db::DbSession s(Request(dir, "Pratica", false));
  ASSERT_TRUE(s.Open());
  auto rs = s.OpenRecordset("SELECT SUM(a) AS n FROM T");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Field("n").AsLong(), 1);
}

TEST(tsql_backend, TempTablesLiveAsLongAsTheSession) {
  TempDir dir;
  db::DbSession a(Request(dir, "Pratica", true));
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(a.Execute("CREATE TABLE #PerTelvaroDB (my_ID int)"));
  ASSERT_TRUE(a.Execute("INSERT INTO #PerTelvaroDB VALUES (4)"));
  db::DbSession b(Request(dir, "Pratica", false));
  ASSERT_TRUE(b.Open());
  b.SetSuppressErrors(true);
  EXPECT_FALSE(b.Execute("SELECT * FROM #PerTelvaroDB"));
  EXPECT_TRUE(a.Execute("DROP TABLE #PerTelvaroDB"));
  a.SetSuppressErrors(true);
  EXPECT_FALSE(a.Connection().Execute("DROP TABLE #PerTelvaroDB"));
}

// The document-management steps join the practice database by name.
TEST(tsql_backend, UpdateJoinsAnotherDatabaseByName) {
  TempDir dir;
  {
    db::DbSession p(Request(dir, "V98Pratiche", true));
    ASSERT_TRUE(p.Open());
    ASSERT_TRUE(p.Execute("CREATE TABLE prPratiche (pra_ID int PRIMARY KEY, qnsreGUID varchar(40))\r\n"
                          "INSERT INTO prPratiche VALUES (5, '{G5}'), (6, '{G6}')"));
  }
  db::DbSession d(Request(dir, "V98GestDoc", true));
  ASSERT_TRUE(d.Open());
  ASSERT_TRUE(d.Execute("CREATE TABLE SicurDocumenti (sid_ID int PRIMARY KEY, sid_NomeFile varchar(100), "
                        "sid_IDGruppo int, sid_InstanceGUID varchar(40))\r\n"
                        "INSERT INTO SicurDocumenti VALUES (1, 'a.doc', 5, NULL), (2, '\\b.doc', 6, NULL), "
                        "(3, 'c.doc', 0, '{g6}'), (4, 'd.doc', NULL, '{G9}')"));
  std::string db = "V98Pratiche";
  ASSERT_TRUE(d.Execute("Update SicurDocumenti Set sid_InstanceGUID = " + db + ".dbo.prPratiche.qnsreGUID FROM SicurDocumenti INNER JOIN " +
                        db + ".dbo.prPratiche ON SicurDocumenti.sid_IDGruppo = " + db +
                        ".dbo.prPratiche.pra_ID WHERE LEFT(sid_nomefile, 1) <> '\\'"))
      << d.LastError().Text();
  ASSERT_TRUE(d.Execute("Update SicurDocumenti Set SicurDocumenti.sid_IDGruppo = [" + db + "].dbo.prPratiche.pra_ID FROM SicurDocumenti INNER JOIN [" +
                        db + "].dbo.prPratiche ON SicurDocumenti.sid_InstanceGUID = [" + db +
                        "].dbo.prPratiche.qnsreguid WHERE (SicurDocumenti.sid_IDGruppo = 0) OR (SicurDocumenti.sid_IDGruppo IS NULL)"))
      << d.LastError().Text();
  auto rs = d.OpenRecordset("SELECT sid_ID, sid_IDGruppo, sid_InstanceGUID FROM SicurDocumenti ORDER BY sid_ID");
  ASSERT_TRUE(rs);
  std::vector<std::string> got;
  for (; !rs->Eof(); rs->MoveNext())
    got.push_back(rs->Field("sid_ID").ToText() + "|" + rs->Field("sid_IDGruppo").ToText("NULL") + "|" +
                  rs->Field("sid_InstanceGUID").ToText("NULL"));
  EXPECT_EQ(got, (std::vector<std::string>{"1|5|{G5}", "2|6|NULL", "3|6|{g6}", "4|NULL|{G9}"}));
}

TEST(tsql_engine, PrintAndMessages) {
  TempDir dir;
  tsql::EngineOptions o;
  o.file = dir / "x.db";
  o.create = true;
  db::DbError err;
  auto e = tsql::Engine::Open(o, err);
  ASSERT_TRUE(e) << err.Text();
  ASSERT_TRUE(e->Execute("DECLARE @n int SET @n = 3 PRINT 'n = ' + CAST(@n AS varchar(5)) RAISERROR('nota %s', 10, 1, 'x')", err))
      << err.Text();
  EXPECT_EQ(e->TakeMessages(), (std::vector<std::string>{"n = 3", "nota x"}));
  EXPECT_FALSE(e->Execute("RAISERROR('grave %d', 16, 1, 5)", err));
  EXPECT_EQ(err.number, 50000);
  EXPECT_EQ(err.description.substr(0, 7), "grave 5");
}

// Every prefix of real batches: a clear error or success, never a crash,
// and the session stays usable.
TEST(tsql_engine, TruncatedBatchesFailCleanly) {
  TempDir dir;
  tsql::EngineOptions o;
  o.file = dir / "x.db";
  o.create = true;
  db::DbError err;
  auto e = tsql::Engine::Open(o, err);
  ASSERT_TRUE(e) << err.Text();
  ASSERT_TRUE(e->Execute("CREATE TABLE Contatori (Tabella varchar(50), Contatore int)\r\n"
                         "INSERT INTO Contatori VALUES ('T', 0)\r\n"
                         "CREATE TABLE T (id int PRIMARY KEY, a varchar(10), d datetime)", err))
      << err.Text();
  const std::string batches[] = {
      "IF NOT EXISTS( SELECT * FROM T WHERE a='x' ) BEGIN DECLARE @id int EXEC @id = NewID 'T' "
      "INSERT INTO T ([id],[a],[d]) VALUES (@id,N'x''y','01/02/2024') END",
      "DECLARE @i int DECLARE c CURSOR LOCAL FOR SELECT id FROM T ORDER BY id OPEN c FETCH NEXT FROM c INTO @i "
      "WHILE @@FETCH_STATUS = 0 BEGIN UPDATE t SET a = LEFT(a + CAST(@i AS varchar(5)), 10) FROM T t WHERE t.id = @i "
      "FETCH NEXT FROM c INTO @i END CLOSE c DEALLOCATE c",
  };
  int failures = 0, successes = 0;
  for (const std::string& b : batches) {
    for (size_t n = 0; n <= b.size(); ++n) {
      bool ok = e->Execute(b.substr(0, n), err);
      if (ok) {
        ++successes;
      } else {
        ++failures;
        EXPECT_NE(err.number, 0) << b.substr(0, n);
        EXPECT_FALSE(err.description.empty()) << b.substr(0, n);
      }
      ASSERT_EQ(e->TranCount(), 0);
      ASSERT_TRUE(e->Execute("SELECT 1", err)) << "after: " << b.substr(0, n) << "\n" << err.Text();
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

// A fault that is not the engine's own error (out of memory, a library
// error) ends its batch like any error: statements before it stay as the
// failure rule says, the user's transaction stays open, a DDL statement is
// undone whole, and the session goes on with its next batch.
TEST(tsql_engine, AnyExceptionEndsTheBatchAsAFailure) {
  TempDir dir;
  tsql::EngineOptions o;
  o.file = dir / "x.db";
  o.create = true;
  db::DbError err;
  auto e = tsql::Engine::Open(o, err);
  ASSERT_TRUE(e) << err.Text();
  auto other = tsql::Engine::Open(o, err);  // sees only what was committed
  ASSERT_TRUE(other) << err.Text();
  ASSERT_TRUE(e->Execute("CREATE TABLE T (id int NOT NULL PRIMARY KEY)", err)) << err.Text();
  auto committed = [&] {
    std::unique_ptr<db::DbRecordset> rs;
    std::string ids;
    if (!other->Execute("SELECT id FROM T ORDER BY id", err, &rs) || !rs) return std::string("<error>");
    for (; !rs->Eof(); rs->MoveNext()) ids += (ids.empty() ? "" : ",") + rs->Field("id").ToText();
    return ids;
  };
  struct Case {
    const char* what;
    const char* batch;
    const char* faultAt;  // head of the statement that throws
    std::function<void()> fault;
    long number;
    const char* committedAfter;
    int tranCount;
    const char* then;  // the next batch, which must succeed
    const char* committedAtEnd;
  };
  std::vector<Case> cases = {
      {"out of memory", "INSERT INTO T VALUES (1)\r\nUPDATE T SET id = 2 WHERE id = 1\r\nINSERT INTO T VALUES (3)",
       "UPDATE", [] { throw std::bad_alloc(); }, 701, "1", 0, "INSERT INTO T VALUES (4)", "1,4"},
      {"library error in a user transaction", "BEGIN TRAN\r\nINSERT INTO T VALUES (1)\r\nUPDATE T SET id = 2",
       "UPDATE", [] { throw std::out_of_range("stoll"); }, 8630, "", 1, "ROLLBACK", ""},
      {"value error in DDL", "INSERT INTO T VALUES (1)\r\nCREATE TABLE U (x int)\r\nINSERT INTO T VALUES (2)",
       "CREATE", [] { throw db::DbException(db::DbError{db::err::kTypeMismatch, "Type mismatch", "", 0}); },
       db::err::kTypeMismatch, "1", 0, "CREATE TABLE U (x int)", "1"},
      {"unknown exception", "INSERT INTO T VALUES (1)\r\nIF 1 = 1 BEGIN UPDATE T SET id = 2 END",
       "UPDATE", [] { throw 42; }, 8630, "1", 0, "UPDATE T SET id = 5", "5"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(e->Execute("DELETE FROM T IF OBJECT_ID('U') IS NOT NULL DROP TABLE U", err)) << err.Text();
    e->SetFaultHook([&](std::string_view head) {
      if (head.substr(0, std::strlen(c.faultAt)) == c.faultAt) c.fault();
    });
    EXPECT_FALSE(e->Execute(c.batch, err)) << c.what;
    e->SetFaultHook(nullptr);
    EXPECT_EQ(err.number, c.number) << c.what << ": " << err.Text();
    EXPECT_NE(err.description.find("(statement '" + std::string(c.faultAt)), std::string::npos) << err.Text();
    EXPECT_EQ(e->TranCount(), c.tranCount) << c.what;
    EXPECT_EQ(committed(), c.committedAfter) << c.what;
    EXPECT_TRUE(e->Execute(c.then, err)) << c.what << ": " << err.Text();
    EXPECT_EQ(e->TranCount(), 0) << c.what;
    EXPECT_EQ(committed(), c.committedAtEnd) << c.what;
    // The batch after still reports its own constraint violation.
    EXPECT_FALSE(e->Execute("INSERT INTO T VALUES (9)\r\nINSERT INTO T VALUES (9)", err)) << c.what;
    EXPECT_EQ(err.number, 2627) << c.what << ": " << err.Text();
  }
}

}  // namespace
