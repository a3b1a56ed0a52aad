// The runtime as a loadable extension: loaded into a plain SQLite connection
// it answers as the runtime the engine installs itself, and the sqlite3 shell
// that loads it checks and queries a demo installation's databases.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbaccess/DbSession.h"
#include "demo/InitDemo.h"
#include "tsql/Runtime.h"

namespace {

namespace fs = std::filesystem;

// One row's first column as text, or "error: <message>".
std::string Answer(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    return std::string("error: ") + sqlite3_errmsg(db);
  std::string out;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "NULL";
  } else if (rc != SQLITE_DONE) {
    out = std::string("error: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  return out;
}

TEST(tsql_Extension, LoadedIntoPlainSqliteItAnswersAsTheEnginesRuntime) {
  sqlite3* builtIn = nullptr;
  sqlite3* loaded = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &builtIn), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(":memory:", &loaded), SQLITE_OK);
  ASSERT_EQ(tsql::runtime::Register(builtIn), SQLITE_OK);
  // Before loading, the names are unknown: the comparison below is not
  // between two connections that both lack them.
  EXPECT_NE(Answer(loaded, "SELECT 'a' = 'A' COLLATE TSQL_CI").find("no such collation sequence: TSQL_CI"),
            std::string::npos);
  ASSERT_EQ(sqlite3_enable_load_extension(loaded, 1), SQLITE_OK);
  char* error = nullptr;
  ASSERT_EQ(sqlite3_load_extension(loaded, TELVARO_SQLITE_EXTENSION, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);

  struct Case {
    const char* sql;
    bool fails;  // SQL Server refuses it: both must give the same error
  } cases[] = {
      {"SELECT 'Àrco' = 'àRCO' COLLATE TSQL_CI", false},
      {"SELECT 'b' < 'A' COLLATE TSQL_CI", false},
      {"SELECT tsql_upper('perché')", false},
      {"SELECT tsql_len('abc   ')", false},
      {"SELECT tsql_substring('Ornavia', 2, 3)", false},
      {"SELECT tsql_charindex('via', 'Ornavia')", false},
      {"SELECT tsql_replace('a-b-c', '-', '+')", false},
      {"SELECT tsql_dateadd('d', 31, '2024-01-31 00:00:00.000')", false},
      {"SELECT tsql_datediff('m', '2023-12-31', '2024-03-01')", false},
      {"SELECT tsql_round(2.345, 2)", false},
      {"SELECT tsql_isnumeric('12,5')", false},
      {"SELECT tsql_div(1, 0)", true},
      {"SELECT tsql_cast('abc', 'int')", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string expected = Answer(builtIn, c.sql);
    EXPECT_EQ(expected.rfind("error: ", 0) == 0, c.fails) << expected;
    EXPECT_EQ(Answer(loaded, c.sql), expected);
  }
  sqlite3_close(builtIn);
  sqlite3_close(loaded);
}

// Runs the sqlite3 shell on `database` with `script` on its standard input;
// its exit status, standard output and error together in `output`.
int RunShell(const fs::path& shell, const fs::path& database, const std::string& script, const fs::path& work,
             std::string& output) {
  const fs::path in = work / "script.sql", out = work / "shell.out";
  std::ofstream(in) << script;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0) ::_exit(126);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(o, 2);
    ::execl(shell.c_str(), shell.c_str(), "-batch", database.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  output = ss.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(tsql_Extension, TheSqliteShellChecksAndQueriesADemoInstallation) {
  const fs::path shell = "/usr/bin/sqlite3";
  if (!fs::exists(shell)) GTEST_SKIP() << "the sqlite3 shell is not installed (Debian package sqlite3)";
  const fs::path work = fs::temp_directory_path() / ("tsql_extension_" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  // Removed however the test ends.
  struct Remove {
    fs::path dir;
    ~Remove() { fs::remove_all(dir); }
  } remove{work};
  const fs::path inst = work / "demo";
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(demo::InitDemo(inst.string(), 0, log, error)) << error;

  // A text key of the practice database, read through the engine: the shell
  // must find it again spelled in capitals, as the collation compares.
  const fs::path practice = inst / "db" / "Ornavia.db";
  std::string key;
  {
    db::OpenRequest req;
    req.kind = db::BackendKind::Embedded;
    req.file = practice.string();
    db::DbSession s(req);
    ASSERT_TRUE(s.Open()) << s.LastError().Text();
    auto rs = s.OpenRecordset("SELECT Tabella FROM Contatori ORDER BY Tabella");
    ASSERT_TRUE(rs);
    for (; !rs->Eof() && key.empty(); rs->MoveNext()) {
      const std::string k = rs->Field(size_t{0}).AsString();
      if (std::any_of(k.begin(), k.end(), [](unsigned char ch) { return std::islower(ch); })) key = k;
    }
  }
  ASSERT_FALSE(key.empty()) << "the demo's Contatori has no key in small letters";
  std::string upper = key;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  std::string out;
  // Without the extension the shell cannot check the file: what this target
  // is for.
  RunShell(shell, practice, "PRAGMA integrity_check;\n", work, out);
  EXPECT_NE(out.find("no such collation sequence: TSQL_CI"), std::string::npos) << out;

  const std::string load = ".bail on\n.load " + std::string(TELVARO_SQLITE_EXTENSION) + "\n";
  for (const char* name : {"Ornavia.db", "V98GestDoc.db", "OrnaviaIndice.db"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RunShell(shell, inst / "db" / name, load + "PRAGMA integrity_check;\n", work, out), 0) << out;
    EXPECT_EQ(out, "ok\n");
  }
  const std::string query = "SELECT Tabella FROM Contatori WHERE Tabella = '" + upper + "';\n" +
                            "SELECT count(*) FROM Contatori WHERE tsql_upper(Tabella) = '" + upper + "';\n";
  EXPECT_EQ(RunShell(shell, practice, load + query, work, out), 0) << out;
  EXPECT_EQ(out, key + "\n1\n");
}

}  // namespace
