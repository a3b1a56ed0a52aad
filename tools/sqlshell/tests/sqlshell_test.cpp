// The shell's parts: batch splitting, row printing, running a script on a real
// backend (the SQLite ODBC driver, which needs no engine) and the command line.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sqlshell/Shell.h"

namespace sqlshell {
namespace {

TEST(sqlshell_Split, BatchesEndAtLinesHoldingOnlyGo) {
  struct Case {
    const char* script;
    std::vector<std::pair<std::string, int>> want;  // text, first line
  } cases[] = {
      {"SELECT 1\nGO\nSELECT 2\n", {{"SELECT 1", 1}, {"SELECT 2", 3}}},
      {"a\nb\n  go  \r\nc", {{"a\r\nb", 1}, {"c", 4}}},
      {"x\r\nGo\r\n\tgO\t\r\ny\r\n", {{"x", 1}, {"y", 4}}},
      {"GOTO done\nSELECT 'GO'\nSELECT 1 GO\nGO", {{"GOTO done\r\nSELECT 'GO'\r\nSELECT 1 GO", 1}}},
      {"\n\nGO\n   \nGO\n", {}},
      {"", {}},
      {"\n \nSELECT 1\n\nGO", {{"SELECT 1\r\n", 3}}},
      {"\xEF\xBB\xBFSELECT 1\nGO\nSELECT 2", {{"SELECT 1", 1}, {"SELECT 2", 3}}},
      {"\xEF\xBB\xBFGO\nSELECT 1", {{"SELECT 1", 2}}},
  };
  for (const auto& c : cases) {
    auto got = SplitBatches(std::string_view(c.script));
    // Stops here on a wrong count, since the loop below indexes want by the positions of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.script;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.want[i].first) << c.script;
      EXPECT_EQ(got[i].firstLine, c.want[i].second) << c.script;
    }
  }
}

// The second row's text holds a tab, a line feed and a backslash; unescaped, they would add a cell
// and a line. The doubled backslashes in the expected text stand for single ones in the output, so
// the backslash before the d comes out as two.
TEST(sqlshell_Print, HeaderThenTabSeparatedRowsWithNull) {
  db::DbRecordset rs({"id", "name", "born", "ok", "amount"},
                     {{db::Value::Integer(1), db::Value::Text("Rossi"),
                       db::Value::Date(db::DateTime{2024, 2, 29, 13, 5, 9, 0}), db::Value::Bit(true),
                       db::Value::Decimal("12.50")},
                      {db::Value::Integer(2), db::Value::Text("a\tb\nc\\d"), db::Value::Null(),
                       db::Value::Bit(false), db::Value::Null()}});
  std::ostringstream out;
  PrintRecordset(rs, out);
  EXPECT_EQ(out.str(),
            "id\tname\tborn\tok\tamount\n"
            "1\tRossi\t2024-02-29 13:05:09.000\t1\t12.50\n"
            "2\ta\\tb\\nc\\\\d\tNULL\t0\tNULL\n");
}

// The script name "-" comes back as given; main is what turns it into standard input. The help
// case succeeds with no database file, while the empty command line fails.
TEST(sqlshell_Args, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string db, script;
    bool create, help;
  } cases[] = {
      {{"studio.db"}, true, "studio.db", "", false, false},
      {{"--create", "studio.db", "fix.sql"}, true, "studio.db", "fix.sql", true, false},
      {{"studio.db", "-"}, true, "studio.db", "-", false, false},
      {{"--help"}, true, "", "", false, true},
      {{}, false, "", "", false, false},
      {{"a", "b", "c"}, false, "", "", false, false},
      {{"--frobnicate", "a"}, false, "", "", false, false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto o = ParseArgs(c.args, error);
    // The first argument is streamed only when there is one, as one of the cases has an empty
    // list.
    ASSERT_EQ(o.has_value(), c.ok) << (c.args.empty() ? "" : c.args[0]) << ": " << error;
    if (!o) {
      EXPECT_FALSE(error.empty());
      // A refused command line has no options to compare, only an error that must not be empty.
      continue;
    }
    EXPECT_EQ(o->dbFile, c.db);
    EXPECT_EQ(o->scriptFile, c.script);
    EXPECT_EQ(o->create, c.create);
    EXPECT_EQ(o->help, c.help);
  }
}

// A backend that answers each batch with result sets named after it, or fails
// on batches that say FAIL; `keepsAll` says whether it serves QueryAll itself.
class ScriptedBackend : public db::Backend {
 public:
  explicit ScriptedBackend(bool keepsAll) : keepsAll_(keepsAll) {}
  bool Execute(std::string_view, db::DbError&) override { return true; }
  // Answers only the last of the sets, or an empty recordset when the batch has none; nullptr is
  // kept for failure.
  std::unique_ptr<db::DbRecordset> Query(std::string_view sql, db::DbError& e) override {
    std::vector<db::DbRecordset> sets;
    if (!Sets(sql, sets, e)) return nullptr;
    return std::make_unique<db::DbRecordset>(sets.empty() ? db::DbRecordset() : sets.back());
  }
  bool QueryAll(std::string_view sql, std::vector<db::DbRecordset>& sets, db::DbError& e) override {
    // Hands over to the base class, which keeps just the last set, as the second case of the test
    // below expects.
    if (!keepsAll_) return Backend::QueryAll(sql, sets, e);
    return Sets(sql, sets, e);
  }
  bool WriteRow(const db::RowWrite&, int, int64_t&, db::DbError&) override { return false; }
  void SetCommandTimeout(int) override {}

 private:
  // Both query methods end here, so they agree on what a batch yields. FAIL is looked for before
  // SELECT, so a batch holding both words fails.
  bool Sets(std::string_view sql, std::vector<db::DbRecordset>& sets, db::DbError& e) {
    // The sets are replaced, not appended to what the caller passed in.
    sets.clear();
    if (sql.find("FAIL") != std::string_view::npos) {
      e = db::DbError{156, "Incorrect syntax near 'FAIL' (statement 1, line 1)", "", 0};
      return false;
    }
    // Success without sets, as for an UPDATE; RunScript then prints nothing for the batch.
    if (sql.find("SELECT") == std::string_view::npos) return true;
    sets.emplace_back(std::vector<std::string>{"a"}, std::vector<std::vector<db::Value>>{{db::Value::Integer(1)}});
    sets.emplace_back(std::vector<std::string>{"b"}, std::vector<std::vector<db::Value>>{{db::Value::Null()}});
    return true;
  }
  bool keepsAll_;
};

// Four batches run: two sets, none, a failure, two sets. The last one shows that a failure does
// not stop the script, and the blank lines in the wanted text show that the separator carries over
// from batch to batch.
TEST(sqlshell_Run, EveryResultSetOfABatchIsPrinted) {
  struct Case {
    bool keepsAll;
    const char* want;
  } cases[] = {
      {true, "a\n1\n\nb\nNULL\n\na\n1\n\nb\nNULL\n"},
      {false, "b\nNULL\n\nb\nNULL\n"},  // a backend that keeps only the last one
  };
  for (const auto& c : cases) {
    db::DbSession session;
    // The session takes ownership of the backend, and RunScript reaches it through RawBackend, so
    // no Open call is needed.
    session.AttachBackend(std::make_unique<ScriptedBackend>(c.keepsAll));
    std::istringstream script("SELECT two sets\nGO\nUPDATE x\nGO\n\nFAIL here\nGO\nSELECT again\n");  // FAIL: line 6
    std::ostringstream out, err;
    EXPECT_EQ(RunScript(session, script, out, err), 1);
    EXPECT_EQ(out.str(), c.want);
    EXPECT_EQ(err.str(), "error 156 in batch 3 (script line 6): Incorrect syntax near 'FAIL' (statement 1, line 1)\n");
  }
}

// Gives each test an empty directory of its own. The process id in the name keeps test processes
// running at the same time apart, and TearDown clears the directory for the next test in the same
// process.
class sqlshell_RunFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("sqlshell_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// The output starts straight with the header of the fourth SELECT-free-or-failed batch's
// successor: CREATE and INSERT print neither a header nor a blank line. The count of 2 proves that
// the INSERT after the failed batch ran.
TEST_F(sqlshell_RunFile, PrintsResultSetsAndReportsFailedBatchesWithTheirLine) {
  db::OpenRequest r;
  r.kind = db::BackendKind::Odbc;
  r.options["ConnectionString"] = "Driver=SQLite3;Database=" + (dir_ / "shell.db").string();
  db::DbSession session(r);
  ASSERT_TRUE(session.Open()) << session.LastError().Text();

  std::istringstream script(
      "CREATE TABLE t (id int, name varchar(20))\n"   // line 1
      "GO\n"
      "INSERT INTO t VALUES (1, 'àè')\n"              // line 3
      "go\n"
      "SELECT * FROM missing_table\n"                 // line 5: fails
      "GO\n"
      "INSERT INTO t VALUES (2, NULL)\n"              // still runs
      "GO\n"
      "SELECT id, name FROM t ORDER BY id\n"
      "GO\n"
      "SELECT COUNT(*) AS n FROM t\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunScript(session, script, out, err), 1);
  EXPECT_EQ(out.str(), "id\tname\n1\tàè\n2\tNULL\n\nn\n2\n");
  EXPECT_NE(err.str().find("batch 3 (script line 5)"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("missing_table"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("error 0 "), std::string::npos) << err.str();  // a number is given
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The program itself on the embedded engine: create, run a script, print,
// every result set of a batch, report a failed batch and exit 1.
TEST_F(sqlshell_RunFile, ProgramRunsAScriptOnANewEmbeddedDatabase) {
  const std::string exe = std::string(TELVARO_BINARY_DIR) + "/tools/sqlshell/telvarodb-sql";
  const auto db = dir_ / "new.db", script = dir_ / "s.sql", out = dir_ / "out.txt", err = dir_ / "err.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program reads it.
  std::ofstream(script) << "CREATE TABLE t (id int)\r\nGO\r\n"
                           "SELECT COUNT(*) AS n FROM t\r\nSELECT 5 AS m\r\nGO\r\n"
                           "\r\nSELECT * FROM missing_table\r\ngo\r\n";
  // Output and errors go to separate files, so each can be checked alone.
  int rc = std::system((exe + " --create " + db.string() + " " + script.string() + " > " + out.string() +
                        " 2> " + err.string()).c_str());
  // Has to come before the expectations, which would fail without the engine.
  if (ReadAll(err).find("not built yet") != std::string::npos) GTEST_SKIP() << "embedded engine not built yet";
  // system() answers a wait status, not the exit code, so WIFEXITED must hold before WEXITSTATUS
  // means anything.
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc << ReadAll(err);
  EXPECT_EQ(ReadAll(out), "n\n0\n\nm\n5\n");  // both result sets of batch 2
  EXPECT_NE(ReadAll(err).find("in batch 3 (script line 7)"), std::string::npos) << ReadAll(err);
  EXPECT_NE(ReadAll(err).find("error 208"), std::string::npos) << ReadAll(err);
  EXPECT_NE(ReadAll(err).find("missing_table"), std::string::npos) << ReadAll(err);
  EXPECT_TRUE(std::filesystem::exists(db));
}

// Whatever a message repeats of the script stays on one short line: a huge
// name is cut, a line break inside [...] cannot forge a second error line.
TEST_F(sqlshell_RunFile, ProgramErrorsAreOneShortLineEach) {
  const std::string exe = std::string(TELVARO_BINARY_DIR) + "/tools/sqlshell/telvarodb-sql";
  const auto db = dir_ / "msg.db", script = dir_ / "m.sql", err = dir_ / "err.txt";
  std::ofstream(script) << "SELECT * FROM " << std::string(10 * 1024 * 1024, 'x') << "\nGO\n"
                        << "SELECT * FROM [a\r\nerror 999 in batch 9 (script line 9): forged]\n";
  int rc = std::system((exe + " --create " + db.string() + " " + script.string() + " > /dev/null 2> " +
                        err.string()).c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
  std::istringstream lines(ReadAll(err));
  std::vector<std::string> got;
  // Read back line by line, so an unescaped break in a message would show as a third entry.
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 2u) << ReadAll(err).substr(0, 2000);
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
  EXPECT_EQ(got[0].rfind("error 208 in batch 1 (script line 1): Invalid object name 'xxxx", 0), 0u) << got[0];
  // MessageText's default limit of 1000 bytes plus the 38 of the prefix stays below this bound.
  EXPECT_LT(got[0].size(), 1100u);
  EXPECT_EQ(got[1].rfind("error 208 in batch 2 (script line 3): ", 0), 0u) << got[1];
  // The CR and LF of the name arrive as the visible text \x0d\x0a, in the same line as the rest of
  // the message.
  EXPECT_NE(got[1].find("a\\x0d\\x0aerror 999"), std::string::npos) << got[1];
}

TEST_F(sqlshell_RunFile, ProgramAnswersHelpAndRefusesAMissingFile) {
  const std::string exe = std::string(TELVARO_BINARY_DIR) + "/tools/sqlshell/telvarodb-sql";
  // Stops here when the program is absent, so the status checks below do not judge the command
  // shell's own failure.
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
  const std::string out = (dir_ / "out.txt").string();
  // A wait status of 0 already means a normal exit with code 0, so no macros are needed here.
  EXPECT_EQ(std::system((exe + " --help > " + out + " 2>&1").c_str()), 0);
  std::ifstream f(out);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(text.find("usage: telvarodb-sql"), std::string::npos) << text;

  // Without --create, main refuses the path before it opens a session; the last check makes sure
  // that no file was left behind.
  int rc = std::system((exe + " " + (dir_ / "nothere.db").string() + " > " + out + " 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << rc;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nothere.db"));
}

}  // namespace
}  // namespace sqlshell
