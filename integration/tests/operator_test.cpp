// What an administrator uses around the climb, piece by piece: the new
// options, the stop on SIGTERM, the run lock, the run history on every
// backend, the change count of a dry run, and the first run on a fresh
// machine.
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "../src/DryRun.h"
#include "../src/Options.h"
#include "../src/RunHistory.h"
#include "../src/RunLock.h"
#include "Harness.h"
#include "dbaccess/DbSession.h"
#include "system/ErrorPattern.h"

namespace runctl_test {
namespace {

using Lines = std::vector<std::string>;

TEST(runctl_Options, RunOptionsAndTheirErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{"--until", "409.2"}, nullptr},
      {{"--until=344"}, nullptr},
      {{"--until", "409.3"}, "--until 409.3: not a rung of the version ladder (50 to 926; --status lists"},
      {{"--until", "926x"}, "--until 926x: not a rung"},
      {{"--until"}, "--until needs a value"},
      {{"--lock-timeout", "30", "--dry-run", "--log-format", "json"}, nullptr},
      {{"--lock-timeout", "-1"}, "--lock-timeout needs whole seconds from 0 to 86400, not '-1'"},
      {{"--lock-timeout", "2.5"}, "--lock-timeout needs whole seconds"},
      {{"--log-format", "xml"}, "--log-format is tab or json, not 'xml'"},
      {{"--status", "--until", "500"}, "--status cannot be combined with --until"},
      {{"--history", "--dry-run"}, "--history cannot be combined with --dry-run"},
      {{"--history", "5", "--format", "json"}, nullptr},
      {{"--status", "5"}, "--status takes no further argument (5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    integration::Options o;
    std::string error;
    const bool ok = integration::ParseOptions(c.args, o, error);
    if (!c.error) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
  integration::Options o;
  std::string error;
  ASSERT_TRUE(integration::ParseOptions({"--until", "409.2", "--lock-timeout", "7", "/nogestdoc"}, o, error));
  EXPECT_EQ(o.until, 409.2);
  EXPECT_EQ(o.lockTimeoutSeconds, 7);
  EXPECT_EQ(o.argumentText, "/NOGESTDOC");
  ASSERT_TRUE(integration::ParseOptions({"--history", "5"}, o = {}, error));
  EXPECT_EQ(o.toolArgs.operands, Lines{"5"});
}

// --until stops the ladder after that rung (the double rung 344 counts
// whole) and the closing phase runs as usual.
TEST(runctl_Operator, UntilStopsAfterItsRungAndClosesAsUsual) {
  struct Case {
    double start;
    const char* until;
    Lines writes;
  } cases[] = {
      {918, "920", {"919", "920"}},
      {343, "344", {"344", "344"}},
      {926, "500", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.until);
    Harness h;
    h.FakeSteps();
    h.db.versione = std::vector<db::Value>{db::Value::Float(c.start)};
    EXPECT_EQ(h.Run({"--until", c.until}), integration::kExitComplete);
    EXPECT_EQ(h.Writes(), c.writes);
    auto m = h.Messages();
    EXPECT_EQ(std::count(m.begin(), m.end(), "Integrazione completata"), 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), std::string("climb up to rung ") + c.until + " (--until)"), 1);
  }
}

// SIGTERM during a step: the step's statement finishes, nothing more is
// sent but the rollback of the rung's writes and the history row of the
// rung, the version of the rung stays
// unwritten, the lock is free, and the next run resumes at that rung.
TEST(runctl_Operator, SigtermEndsTheRunBeforeTheNextStatementAndTheNextRunResumes) {
  Harness h;
  h.FakeSteps();
  h.registry.Set("AggiornaDB_RV_54_SP19", [&](steps::StepContext& ctx) {
    h.events.push_back("STEP AggiornaDB_RV_54_SP19");
    ::raise(SIGTERM);
    h.events.push_back("statement finished");
    ctx.session->Execute("UPDATE never SET sent = 1");
    h.events.push_back("never reached");
    return true;
  });
  h.db.versione = std::vector<db::Value>{db::Value::Integer(918)};
  EXPECT_EQ(h.Run(), integration::kExitInterrupted);
  EXPECT_EQ(h.Writes(), Lines{"919"});
  EXPECT_EQ(h.IndexOf("never reached"), std::string::npos);
  EXPECT_EQ(h.IndexOf("SQL UPDATE never SET sent = 1"), std::string::npos);
  const size_t at = h.IndexOf("statement finished");
  ASSERT_NE(at, std::string::npos);
  Lines after(h.events.begin() + static_cast<long>(at) + 1, h.events.end());
  ASSERT_EQ(after.size(), 4u) << ::testing::PrintToString(after);
  EXPECT_EQ(after[0], "SQL IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
  EXPECT_EQ(after[1].rfind("SQL UPDATE tlvRunHistory SET trh_Milliseconds = ", 0), 0u) << after[1];
  EXPECT_NE(after[1].find("trh_Result = 'interrupted'"), std::string::npos) << after[1];
  EXPECT_EQ(after[2], "LOG interrupted at rung 920");
  EXPECT_EQ(after[3], "closed");
  EXPECT_NE(h.err.str().find("telvarodb: interrupted at rung 920 (SIGTERM)"), std::string::npos) << h.err.str();
  std::string holder;
  EXPECT_FALSE(integration::RunLock::FileLockHeld((h.dir / "telvarodb.db").string(), holder));
  // The handlers are gone with the run: SIGTERM is the default again.
  struct sigaction now{};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);

  h.events.clear();
  h.FakeSteps();
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  EXPECT_EQ(h.Filter("STEP").front(), "STEP AggiornaDB_RV_54_SP19");
  EXPECT_EQ(h.Writes().front(), "920");
}

// A stop while a rung is announced, before any of its statements, is a stop
// at that rung: its history row says so and the next run makes it.
TEST(runctl_Operator, SigtermWhileARungIsAnnouncedStopsAtThatRung) {
  Harness h;
  h.FakeSteps();
  bool sent = false;
  h.onEvent = [&](const std::string& e) {
    if (!sent && e.rfind("LOG Aggiornamento a ", 0) == 0) {
      sent = true;
      ::raise(SIGTERM);
    }
  };
  h.db.versione = std::vector<db::Value>{db::Value::Integer(918)};
  EXPECT_EQ(h.Run(), integration::kExitInterrupted);
  EXPECT_TRUE(h.Writes().empty());
  EXPECT_TRUE(h.Filter("STEP").empty());
  EXPECT_NE(h.IndexOf("LOG interrupted at rung 919"), std::string::npos) << ::testing::PrintToString(h.events);
  const auto row = std::find_if(h.events.begin(), h.events.end(), [](const std::string& e) {
    return e.rfind("SQL UPDATE tlvRunHistory SET trh_Milliseconds = ", 0) == 0;
  });
  ASSERT_NE(row, h.events.end());
  EXPECT_NE(row->find("trh_Result = 'interrupted'"), std::string::npos) << *row;
  h.onEvent = nullptr;
  h.events.clear();
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  EXPECT_EQ(h.Writes().front(), "919");
}

// A second run of the same database is refused at once, naming the holder,
// or waits for it with --lock-timeout; the lock is an flock that the OS
// drops with its holder.
TEST(runctl_Operator, ARunLockedByAnotherIsRefusedOrWaits) {
  Harness h;
  h.FakeSteps();
  h.db.versione = std::vector<db::Value>{db::Value::Integer(926)};
  const std::string database = (h.dir / "telvarodb.db").string();
  auto holder = integration::RunLock::ForFile(database);
  std::string detail;
  ASSERT_EQ(holder->Acquire(0, detail), integration::RunLock::Result::Taken) << detail;
  std::string named;
  EXPECT_TRUE(integration::RunLock::FileLockHeld(database, named));

  EXPECT_EQ(h.Run(), integration::kExitLocked);
  const std::string me = "process " + std::to_string(::getpid()) + ", started ";
  EXPECT_NE(h.err.str().find("run refused: another run holds the lock of this practice database: host " +
                             integration::HostName() + ", " + me),
            std::string::npos)
      << h.err.str();
  EXPECT_EQ(h.Messages().back().rfind("run refused: another run holds the lock", 0), 0u);
  EXPECT_EQ(h.Filter("SQL"), Lines{});  // not even the pre-flight batch
  EXPECT_EQ(h.events.back(), "closed");

  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    holder->Release();
  });
  h.events.clear();
  EXPECT_EQ(h.Run({"--lock-timeout", "30"}), integration::kExitComplete);
  release.join();
  EXPECT_EQ(h.Filter("LOG waiting up to 30 seconds for the run lock, held by host " + integration::HostName()).size(),
            1u);
  EXPECT_NE(h.IndexOf("LOG fine"), std::string::npos);
  EXPECT_FALSE(integration::RunLock::FileLockHeld(database, named));
}

// A fresh machine: no settings file and no database say what to do next.
TEST(runctl_Operator, AFreshMachineIsToldWhatToDoNext) {
  Harness h;
  std::filesystem::remove(h.settingsPath);
  h.db.openFails = true;
  EXPECT_EQ(h.Run(), integration::kExitDbNotOpened);
  const std::string err = h.err.str();
  for (const std::string said : {"nothing is set up here yet: there is no settings file (" + h.settingsPath + ")",
                                 std::string("telvarodb --init-demo DIR"),
                                 std::string("telvarodb --config DIR/telvarodb.ini"),
                                 std::string("docs/settings.md"), std::string("See 'telvarodb --help'.")})
    EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;

  // With a settings file the open error stands alone.
  Harness configured;
  configured.db.openFails = true;
  EXPECT_EQ(configured.Run(), integration::kExitDbNotOpened);
  EXPECT_EQ(configured.err.str().find("nothing is set up"), std::string::npos);
}

// --log-format json: every record of a run is one JSON object with the
// fields of the tab-separated line.
TEST(runctl_Operator, AJsonLogHoldsTheSameRecords) {
  Harness h;
  h.FakeSteps();
  h.registry.Set("AggiornaDB_RV_60b", [](steps::StepContext&) -> bool { sys::Raise(5, "Invalid procedure call"); });
  h.db.versione = std::vector<db::Value>{db::Value::Integer(925)};
  EXPECT_EQ(h.Run({"--log-format", "json"}), integration::kExitNotCompleted);
  std::ifstream in(h.logPath);
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  ASSERT_GE(records.size(), 5u);
  EXPECT_EQ(records.front()["level"], "INFO");
  EXPECT_EQ(records.front()["source"], "TelvaroDB");
  EXPECT_EQ(records.front()["text"], "inizio");
  EXPECT_EQ(records.back()["text"], "fine");
  size_t errors = 0;
  for (const auto& r : records)
    if (r["level"] == "ERROR") {
      ++errors;
      EXPECT_EQ(r["handler"], "MainModule->Main");
      EXPECT_EQ(r["error"], 5);
      EXPECT_EQ(r["text"], "5 (Invalid procedure call)");
    }
  EXPECT_EQ(errors, 1u);
}

// A run history that cannot be written is one log line; the climb goes on,
// even under --stop-on-error, and no error is reported.
TEST(runctl_Operator, AFailingRunHistoryNeverStopsTheClimb) {
  struct Case {
    const char* failing;
    const char* said;
    size_t times;
  } cases[] = {
      {"CREATE TABLE tlvRunHistory", "run history not kept in this run: tlvRunHistory cannot be made: 50000", 1},
      {"INSERT INTO tlvRunHistory", "run history not written for rung ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    Harness h;
    h.FakeSteps();
    h.db.versione = std::vector<db::Value>{db::Value::Integer(924)};
    h.db.failing = {c.failing};
    EXPECT_EQ(h.Run({"--stop-on-error"}), integration::kExitComplete);
    EXPECT_EQ(h.Writes(), (Lines{"925", "926"}));
    EXPECT_EQ(h.Filter("ERROR"), Lines{});
    EXPECT_EQ(h.Filter(std::string("LOG ") + c.said).size(), c.times);
  }
}

// SQL Server has no copy to run on: --dry-run says how to get the same and
// opens nothing.
TEST(runctl_Operator, ADryRunIsRefusedOnSqlServer) {
  Harness h;
  h.WriteSettings("DatabaseKind=sqlserver\nUser=notaio\n");
  EXPECT_EQ(h.Run({"--dry-run"}), integration::kExitToolFailed);
  EXPECT_EQ(h.db.opens, 0);
  EXPECT_NE(h.err.str().find("--dry-run works on the embedded engine only"), std::string::npos) << h.err.str();
  EXPECT_NE(h.err.str().find("restore a backup of the practice and document databases"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(h.logPath));  // nothing written, not even the log
}

TEST(runctl_Operator, DumpComparisonCountsAddedChangedDeleted) {
  const std::string before =
      "table A\n  column id INT\n  column v varchar(5)\n  row 1|'x'\n  row 2|'y'\n  row 3|'z'\n"
      "table B\n  column t varchar(5)\n  row 'a|b'|1\n  row 'it''s'|2\n"
      "table Gone\n  column id INT\n  row 1\n  row 2\n"
      "table Same\n  column id INT\n  row 1\n";
  const std::string after =
      "table A\n  column id INT\n  column v varchar(5)\n  row 1|'x'\n  row 2|'Y'\n  row 4|'w'\n  row 4|'w'\n"
      "table B\n  column t varchar(5)\n  row 'a|b'|5\n  row 'it''s'|2\n  row 'a'|1\n"
      "table New\n  column id INT\n  row 7\n"
      "table Same\n  column id INT\n  row 1\n";
  using C = integration::TableChanges;
  const std::map<std::string, C> expected = {
      {"A", C{2, 1, 1}},  // 2 changed its value, 3 went, 4 came twice
      {"B", C{1, 1, 0}},  // a text key holding '|' is one key
      {"Gone", C{0, 0, 2}},
      {"New", C{1, 0, 0}},
  };
  EXPECT_EQ(integration::CompareDumps(before, after), expected);
  EXPECT_EQ(integration::FormatChanges({{"A", C{2, 1, 1}}}), "    A: 2 added, 1 changed, 1 deleted\n");
  EXPECT_TRUE(integration::CompareDumps(before, before).empty());
}

// ---- the run history and the lock on every backend ----------------------------

// One database per backend: the embedded engine, SQLite through the ODBC
// driver manager, and SQL Server when TELVARO_TEST_SQLSERVER names one.
struct Backend {
  const char* name;
  std::function<db::OpenRequest(const std::filesystem::path&)> request;
  const char* skip;
};

std::vector<Backend> Backends() {
  std::vector<Backend> out;
  out.push_back({"embedded",
                 [](const std::filesystem::path& dir) {
                   db::OpenRequest r;
                   r.kind = db::BackendKind::Embedded;
                   r.file = (dir / "history.db").string();
                   r.options["Create"] = "1";
                   return r;
                 },
                 nullptr});
  out.push_back({"ODBC (SQLite3 driver)",
                 [](const std::filesystem::path& dir) {
                   db::OpenRequest r;
                   r.kind = db::BackendKind::Odbc;
                   r.options["ConnectionString"] = "Driver=SQLite3;Database=" + (dir / "odbc.db").string();
                   return r;
                 },
                 nullptr});
  const char* cs = std::getenv("TELVARO_TEST_SQLSERVER");
  out.push_back({"SQL Server",
                 [cs](const std::filesystem::path&) {
                   db::OpenRequest r;
                   r.kind = db::BackendKind::Odbc;
                   r.options["ConnectionString"] = cs ? cs : "";
                   return r;
                 },
                 cs && *cs ? nullptr : "TELVARO_TEST_SQLSERVER is not set"});
  return out;
}

class RunHistoryOn : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    backend_ = Backends().at(GetParam());
    if (backend_.skip) GTEST_SKIP() << backend_.skip;
    dir_ = std::filesystem::temp_directory_path() / ("runctl_hist_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    session_ = std::make_unique<db::DbSession>(backend_.request(dir_));
    ASSERT_TRUE(session_->Open()) << session_->LastError().Text();
    session_->SetSuppressErrors(true);
    // A name of the test's own on a shared server.
    table_ = "tlvRunHistory_" + std::to_string(::getpid());
    session_->Execute("DROP TABLE " + table_);
  }
  void TearDown() override {
    if (session_) session_->Execute("DROP TABLE " + table_);
    session_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  Backend backend_;
  std::filesystem::path dir_;
  std::unique_ptr<db::DbSession> session_;
  std::string table_;
};

TEST_P(RunHistoryOn, RowsAreMadeFinishedAndReadBackNewestRunFirst) {
  integration::RunHistory history(*session_->RawBackend(), table_);
  std::vector<integration::HistoryRun> runs;
  std::string error;
  ASSERT_TRUE(history.LastRuns(3, runs, error)) << error;  // no table yet: no run
  EXPECT_TRUE(runs.empty());
  EXPECT_FALSE(history.Exists());
  ASSERT_TRUE(history.Ensure(error)) << error;
  ASSERT_TRUE(history.Ensure(error)) << error;  // made once
  struct Attempt {
    const char* run;
    int rung;
    double version;
    std::string_view result;
    int errors;
  } attempts[] = {
      {"20260101-100000.000-1", 97, 918, integration::history::kWritten, 0},
      {"20260101-100000.000-1", 98, 919, integration::history::kStopped, 1},
      {"20260102-090000.000-2", 98, 919, integration::history::kWritten, 2},
      {"20260102-090000.000-2", 99, 920, integration::history::kInterrupted, 0},
      {"20260103-080000.000-3", 99, 920, integration::history::kRunning, 0},
  };
  for (const auto& a : attempts) {
    integration::HistoryRow row;
    row.runId = a.run;
    row.rung = a.rung;
    row.version = a.version;
    row.step = "AggiornaDB_RV_54_SP" + std::to_string(a.rung - 80);
    row.started = "2026-01-01 10:00:00.000";
    row.programVersion = "0.1.0";
    row.host = std::string(200, 'h') + "'quoted";  // longer than its column, with an apostrophe
    ASSERT_TRUE(history.Begin(row, error)) << error;
    if (a.result != integration::history::kRunning)
      ASSERT_TRUE(history.Finish(a.run, a.rung, 1234, a.result, a.errors, error)) << error;
  }
  ASSERT_TRUE(history.LastRuns(2, runs, error)) << error;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].runId, "20260103-080000.000-3");
  EXPECT_EQ(runs[0].Outcome(),
            "ended during rung 920 without recording its result (killed, ended by an error, or still running)");
  EXPECT_EQ(runs[0].Outcome(true), "under way: climbing rung 920");
  EXPECT_EQ(runs[1].runId, "20260102-090000.000-2");
  EXPECT_EQ(runs[1].Outcome(), "interrupted at rung 920");
  ASSERT_EQ(runs[1].rows.size(), 2u);
  const auto& r = runs[1].rows[0];
  EXPECT_EQ(r.rung, 98);
  EXPECT_EQ(r.version, 919);
  EXPECT_EQ(r.step, "AggiornaDB_RV_54_SP18");
  EXPECT_EQ(r.milliseconds, 1234);
  EXPECT_EQ(r.result, "written");
  EXPECT_EQ(r.errors, 2);
  EXPECT_EQ(r.host, std::string(128, 'h'));
  ASSERT_EQ(runs[1].WrittenWithErrors().size(), 1u);
  EXPECT_EQ(runs[1].WrittenWithErrors()[0]->version, 919);

  ASSERT_TRUE(history.LastRuns(1, runs, error)) << error;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].runId, "20260103-080000.000-3");
  ASSERT_TRUE(history.LastRuns(10, runs, error)) << error;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2].Outcome(), "stopped at rung 919 (stopped)");
}

// The run lock on a server database: sp_getapplock where the server has it,
// a clear failure where it has not (SQLite through ODBC).
// (The embedded engine locks its file: ARunLockedByAnotherIsRefusedOrWaits.)
class RunLockOn : public RunHistoryOn {};

TEST_P(RunLockOn, TheRunLockOfAServerDatabase) {
  auto open = [&] {
    auto s = std::make_unique<db::DbSession>(backend_.request(dir_));
    EXPECT_TRUE(s->Open()) << s->LastError().Text();
    return s;
  };
  auto first = integration::RunLock::ForSession(open());
  std::string detail;
  const auto r = first->Acquire(0, detail);
  if (std::string(backend_.name) != "SQL Server") {
    EXPECT_EQ(r, integration::RunLock::Result::Failed);
    EXPECT_EQ(detail.rfind("sp_getapplock could not be called: ", 0), 0u) << detail;
    return;
  }
  ASSERT_EQ(r, integration::RunLock::Result::Taken) << detail;
  auto second = integration::RunLock::ForSession(open());
  EXPECT_EQ(second->Acquire(1, detail), integration::RunLock::Result::Held);
  EXPECT_FALSE(detail.empty());
  std::string holder;
  auto probe = open();
  EXPECT_TRUE(integration::RunLock::SessionLockHeld(*probe, holder));
  first.reset();  // the connection goes, and the lock with it
  EXPECT_EQ(second->Acquire(5, detail), integration::RunLock::Result::Taken) << detail;
}

std::string BackendName(const ::testing::TestParamInfo<size_t>& info) {
  static const char* const kNames[] = {"Embedded", "OdbcSqlite", "SqlServer"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(runctl, RunHistoryOn, ::testing::Values(size_t{0}, size_t{1}, size_t{2}), BackendName);
INSTANTIATE_TEST_SUITE_P(runctl, RunLockOn, ::testing::Values(size_t{1}, size_t{2}), BackendName);

}  // namespace
}  // namespace runctl_test
