// Each rung's writes and its version number in one transaction on the
// embedded engine: a run killed inside a rung leaves it not begun.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "Harness.h"
#include "dbaccess/DbSession.h"
#include "system/ErrorPattern.h"

namespace runctl_test {
namespace {

using Lines = std::vector<std::string>;

class runctl_RungTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    file = (h.dir / "pratiche.db").string();
    h.WriteSettings("EmbeddedFile=" + file + "\n");
    db::DbSession s(Request(true));
    ASSERT_TRUE(s.Open()) << s.LastError().Text();
    for (const char* sql : {"CREATE TABLE Versione (NumeroVersioneTelvaro float)", "INSERT INTO Versione VALUES (924)",
                            "CREATE TABLE Righe (r_Nome varchar(20))",
                            // what the closing phase's EseguiSempre updates
                            "CREATE TABLE ntrConfigurazioni (cfg_CodConfig varchar(100), cfg_Valore varchar(255))",
                            "CREATE TABLE paTipiVoce (tvo_Descrizione varchar(100), tvo_CodTributo varchar(10))"})
      ASSERT_TRUE(s.Execute(sql)) << sql;
    // Rung 926's step answers true without writing; rung 925's is the test's.
    h.registry.Set("AggiornaDB_RV_60b", [](steps::StepContext&) { return true; });
  }
  db::OpenRequest Request(bool create = false) const {
    db::OpenRequest req;
    req.kind = db::BackendKind::Embedded;
    req.file = file;
    if (create) req.options = {{"Create", "1"}};
    return req;
  }
  int Run() {
    integration::RunEnvironment env;
    env.defaultSettingsPath = h.settingsPath;
    env.dataRoot = (h.dir / "root").string();
    env.procedures = &h.registry;
    env.console = &h.console;
    env.out = &h.out;
    env.logSink = [this](std::string_view line) { h.events.push_back(Harness::EventOf(std::string(line))); };
    return integration::RunTelvaroDB({}, env);
  }
  // Runs telvarodb in a child process that ends on the spot (as a kill
  // would) where the step calls `die`.
  void RunAndDie() {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Run();
      ::_exit(0);  // the step did not die: the parent's check fails
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9) << "the step was expected to die";
  }
  static void Die() { ::_exit(9); }
  Lines Query(const std::string& sql) {
    db::DbSession s(Request());
    EXPECT_TRUE(s.Open());
    Lines out;
    auto rs = s.OpenRecordset(sql);
    for (; rs && !rs->Eof(); rs->MoveNext()) out.push_back(rs->Field(size_t{0}).ToText());
    return out;
  }
  // A second session on the practice database, opened as loaders open one.
  static bool WriteThroughSecondSession(steps::StepContext& ctx, const std::string& name) {
    db::DbSession second(ctx.practiceRequest);
    if (!steps::OpenSecondSession(ctx, second)) return false;
    return second.Execute("INSERT INTO Righe VALUES ('" + name + "')");
  }

  Harness h;
  std::string file;
};

TEST_F(runctl_RungTransaction, ARunKilledInsideARungLeavesItNotBegunAndTheNextRunMakesItOnce) {
  bool die = true;
  h.registry.Set("AggiornaDB_RV_60", [&](steps::StepContext& ctx) {
    ctx.session->Execute("INSERT INTO Righe VALUES ('shared')");
    WriteThroughSecondSession(ctx, "second");
    if (die) Die();
    return true;
  });
  RunAndDie();
  EXPECT_EQ(Query("SELECT NumeroVersioneTelvaro FROM Versione"), Lines{"924"});
  EXPECT_EQ(Query("SELECT r_Nome FROM Righe"), Lines{});

  die = false;
  EXPECT_EQ(Run(), integration::kExitComplete);
  EXPECT_EQ(h.Filter("ERROR"), Lines{});
  EXPECT_EQ(Query("SELECT NumeroVersioneTelvaro FROM Versione"), Lines{"926"});
  EXPECT_EQ(Query("SELECT r_Nome FROM Righe ORDER BY r_Nome"), (Lines{"second", "shared"}));
}

TEST_F(runctl_RungTransaction, ASecondSessionSharesTheRungsTransaction) {
  Lines seen;
  h.registry.Set("AggiornaDB_RV_60", [&](steps::StepContext& ctx) {
    ctx.session->Execute("INSERT INTO Righe VALUES ('shared')");
    db::DbSession second(ctx.practiceRequest);
    if (!steps::OpenSecondSession(ctx, second)) return false;
    // It sees what the rung wrote and writes without waiting for a lock.
    for (const char* sql : {"SELECT COUNT(*) FROM Righe", "SELECT @@TRANCOUNT"})
      if (auto rs = second.OpenRecordset(sql)) seen.push_back(rs->Field(size_t{0}).ToText());
    second.Execute("INSERT INTO Righe VALUES ('second')");
    return true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(), integration::kExitComplete);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));  // no lock time-out (5 s)
  EXPECT_EQ(h.Filter("ERROR"), Lines{});
  EXPECT_EQ(seen, (Lines{"1", "1"}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Righe"), Lines{"2"});
}

// What a rung wrote before committing for an outside program stays; the
// rest of the rung, its version included, does not.
TEST_F(runctl_RungTransaction, ACommitForAnOutsideProgramKeepsTheRungsFirstPart) {
  h.registry.Set("AggiornaDB_RV_60", [&](steps::StepContext& ctx) {
    ctx.session->Execute("INSERT INTO Righe VALUES ('before')");
    if (ctx.commitPractice) ctx.commitPractice();
    ctx.session->Execute("INSERT INTO Righe VALUES ('after')");
    Die();
    return true;
  });
  RunAndDie();
  EXPECT_EQ(Query("SELECT r_Nome FROM Righe"), Lines{"before"});
  EXPECT_EQ(Query("SELECT NumeroVersioneTelvaro FROM Versione"), Lines{"924"});
}

// Without a crash nothing changes: a stopping rung that answers false keeps
// what it wrote and its number unwritten; an error that ends the run (stop
// on error) leaves the rung not begun, as a crash would.
TEST_F(runctl_RungTransaction, AnsweredRungsKeepTheirWritesAnErrorThatEndsTheRunDropsThem) {
  struct Case {
    const char* name;
    bool raise;
    Lines args;
    int status;
    Lines rows;
  } cases[] = {
      {"false answer", false, {}, integration::kExitNotCompleted, {"written"}},
      {"error with stop on error", true, {"--stop-on-error"}, integration::kExitUnhandledError, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::DbSession s(Request());
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Execute("DELETE FROM Righe"));
    h.registry.Set("AggiornaDB_RV_60", [&](steps::StepContext& ctx) {
      ctx.session->Execute("INSERT INTO Righe VALUES ('written')");
      if (c.raise) sys::Procedure("MainModule->AggiornaDB_RV_60").Do([] { sys::Raise(5, "Invalid procedure call"); });
      return false;
    });
    integration::RunEnvironment env;
    env.defaultSettingsPath = h.settingsPath;
    env.dataRoot = (h.dir / "root").string();
    env.procedures = &h.registry;
    env.console = &h.console;
    env.out = &h.out;
    EXPECT_EQ(integration::RunTelvaroDB(c.args, env), c.status);
    EXPECT_EQ(Query("SELECT r_Nome FROM Righe"), c.rows);
    EXPECT_EQ(Query("SELECT NumeroVersioneTelvaro FROM Versione"), Lines{"924"});
  }
}

}  // namespace
}  // namespace runctl_test
