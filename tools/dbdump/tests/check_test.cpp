// The integrity check of telvarodb-dump --check on files made by the engine.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dbaccess/DbSession.h"
#include "dbdump/Check.h"
#include "tsql/Runtime.h"

namespace {

namespace fs = std::filesystem;

class tools_DbCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("dbcheck_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "db");
    fs::create_directories(dir / "Dati" / "Temp");
  }
  void TearDown() override { fs::remove_all(dir); }

  // A database written by the engine: text columns with the runtime's
  // collation and an index over one, a few hundred rows over several pages.
  std::string MakeDatabase(const fs::path& file) {
    db::OpenRequest req;
    req.kind = db::BackendKind::Embedded;
    req.file = file.string();
    req.options = {{"Create", "1"}};
    db::DbSession s(req);
    EXPECT_TRUE(s.Open()) << s.LastError().Text();
    EXPECT_TRUE(s.Execute("CREATE TABLE Voci (v_ID int PRIMARY KEY, v_Codice varchar(20), v_Testo varchar(200))"));
    EXPECT_TRUE(s.Execute("CREATE INDEX IX_Codice ON Voci (v_Codice)"));
    EXPECT_TRUE(s.Execute(
        "DECLARE @i int SET @i = 1 WHILE @i <= 400 BEGIN "
        "INSERT INTO Voci VALUES (@i, 'C' + CAST(@i AS varchar(10)), REPLICATE('x', 150)) SET @i = @i + 1 END"));
    return file.string();
  }

  fs::path dir;
};

TEST_F(tools_DbCheck, AWholeFilePassesAndEachKindOfDamageFails) {
  const std::string good = MakeDatabase(dir / "db" / "Ornavia.db");
  EXPECT_EQ(dbcheck::CheckFile(good).outcome, dbcheck::Outcome::Ok) << dbcheck::CheckFile(good).detail;

  struct Case {
    const char* name;
    std::string bytes;  // the file's content, or empty to damage a copy of `good`
  } cases[] = {
      {"empty.db", ""},
      {"text.mdb", "not a database at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    auto r = dbcheck::CheckFile(file.string());
    EXPECT_EQ(r.outcome, dbcheck::Outcome::Failed);
    EXPECT_FALSE(r.detail.empty());
  }

  // Index pages overwritten in the middle of the file: the header still
  // reads, the check finds the damage.
  const fs::path damaged = dir / "damaged.db";
  fs::copy_file(good, damaged);
  {
    std::fstream f(damaged, std::ios::binary | std::ios::in | std::ios::out);
    const auto size = static_cast<long>(fs::file_size(damaged));
    f.seekp(size / 2);
    std::string junk(4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto r = dbcheck::CheckFile(damaged.string());
  EXPECT_EQ(r.outcome, dbcheck::Outcome::Failed);
  EXPECT_FALSE(r.detail.empty());
  EXPECT_EQ(r.detail.find('\n'), std::string::npos);

  // A genuine Jet file is told apart, not failed.
  const fs::path jet = dir / "Dati" / "old.mdb";
  std::string header(64, '\0');
  header.replace(0, 4, std::string("\x00\x01\x00\x00", 4));
  header.replace(4, 15, "Standard Jet DB");
  std::ofstream(jet, std::ios::binary) << header;
  EXPECT_EQ(dbcheck::CheckFile(jet.string()).outcome, dbcheck::Outcome::JetFile);
}

// A process killed in the middle of its writes leaves the write-ahead log
// or a hot rollback journal behind; the file still passes, with what was
// committed (the hot journal rolled back, as the next opener would).
TEST_F(tools_DbCheck, AFileLeftByAKilledWriterPasses) {
  struct Case {
    const char* journalMode;
    const char* leftBehind;
    bool rolledBack;
  } cases[] = {
      {"WAL", "-wal", false},
      // A tiny page cache spills the uncommitted pages into the file.
      {"DELETE", "-journal", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journalMode);
    const std::string file = MakeDatabase(dir / "db" / (std::string(c.journalMode) + ".db"));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      sqlite3* h = nullptr;
      sqlite3_open(file.c_str(), &h);
      tsql::runtime::Register(h);
      const std::string sql = std::string("PRAGMA journal_mode=") + c.journalMode +
                              "; PRAGMA cache_size=2; UPDATE Voci SET v_Testo = 'y' WHERE v_ID < 100; BEGIN; "
                              "UPDATE Voci SET v_Codice = 'Z' || v_ID, v_Testo = 'z'; DELETE FROM Voci WHERE v_ID > 10;";
      sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
      ::_exit(0);  // no commit, no close
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(fs::exists(file + c.leftBehind));
    auto r = dbcheck::CheckFile(file);
    EXPECT_EQ(r.outcome, dbcheck::Outcome::Ok) << r.detail;
    EXPECT_EQ(r.rolledBack, c.rolledBack);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(tsql::runtime::Register(h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT count(*), sum(v_Testo = 'y') FROM Voci", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 400);
    EXPECT_EQ(sqlite3_column_int(st, 1), 99);
    sqlite3_finalize(st);
    sqlite3_close(h);
  }
}

TEST_F(tools_DbCheck, AnInstallationIsItsFoldersOrWhatItsSettingsName) {
  MakeDatabase(dir / "db" / "Ornavia.db");
  MakeDatabase(dir / "Dati" / "Temp" / "TelvaroDB.mdb");
  std::ofstream(dir / "Dati" / "readme.txt") << "not a database";
  std::ofstream(dir / "telvarodb.ini") << "[SOFTWARE\\QN Varozuz\\Ornavia98]\n"
                                       << "PathDati=" << (dir / "Dati").string() << "\n"
                                       << "[TelvaroDB]\nEmbeddedFolder=" << (dir / "db").string() << "\n";
  const std::vector<std::string> both = {(dir / "Dati" / "Temp" / "TelvaroDB.mdb").string(),
                                         (dir / "db" / "Ornavia.db").string()};
  for (const std::string& path : {dir.string(), (dir / "telvarodb.ini").string()}) {
    SCOPED_TRACE(path);
    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(dbcheck::InstallationFiles(path, files, error)) << error;
    EXPECT_EQ(files, both);
  }
  std::vector<std::string> files;
  std::string error;
  EXPECT_FALSE(dbcheck::InstallationFiles((dir / "missing").string(), files, error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
