// Bankrupt-name synonyms: the dotted forms beside their plain ones, and the
// warning about an old bankrupt database.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "refdata/FallitiSinonimi.h"
#include "suite/BankruptDataInfo.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

// Starts the counter at 100, so added forms get IDs from 101 on and sort behind the rows a test
// seeds from 1.
class Sinonimi : public testing::Test, protected PracticeDb {
 protected:
  void SetUp() override {
    if (!skip.empty()) return;
    Counters({"FallitiSinonimi"}, 100);
  }
  // Reads the forms in ID order, which shows both which ones were added and in what sequence.
  std::vector<std::string> Forme() { return Select(*s, "SELECT iti_SinSoc FROM FallitiSinonimi ORDER BY iti_ID"); }
};

TEST_F(Sinonimi, DottedFormsOnlyBesideTheirPlainOnes) {
  SKIP_IF(skip);
  struct Case {
    std::vector<std::string> before, after;
  };
  // In the last case the plain forms are seeded with RL first, yet R.L. is added last: the
  // function walks its own list of pairs and looks each one up, so the order of the stored rows
  // has no influence.
  const std::vector<Case> cases = {
      // No SPA: no "S.P.A"; S.R.L. already there; SC and SNC gain theirs, in the order of the pairs.
      {{"SC", "SRL", "S.R.L.", "SNC"}, {"SC", "SRL", "S.R.L.", "SNC", "S.N.C.", "S.C."}},
      // The dotted form of SPA has no final dot, so "S.P.A." does not stand for it.
      {{"SPA", "S.P.A."}, {"SPA", "S.P.A.", "S.P.A"}},
      {{}, {}},
      {{"RL", "SAPA", "SCRI", "SCRL", "SDF", "SAA", "SAS"},
       {"RL", "SAPA", "SCRI", "SCRL", "SDF", "SAA", "SAS", "S.A.S.", "S.A.P.A.", "S.C.R.I.", "S.C.R.L.", "S.D.F.",
        "S.A.A.", "R.L."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.size());
    LogCapture log;
    // The cases share one database, so each batch begins by emptying the table. The counter is not
    // set back, which does no harm because only the order of the IDs is compared.
    std::string batch = "DELETE FROM FallitiSinonimi\r\n";
    for (size_t i = 0; i < c.before.size(); ++i)
      batch += "INSERT INTO FallitiSinonimi VALUES (" + std::to_string(i + 1) + ", '" + c.before[i] + "')\r\n";
    ASSERT_TRUE(s->Execute(batch));
    // The result is true even when there was nothing to add, as with the empty table, so it does
    // not tell whether rows were written.
    EXPECT_TRUE(AggiornaTabellaFallitiSinonimi(ctx));
    EXPECT_EQ(Forme(), c.after);
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST_F(Sinonimi, ASecondRunAddsNothing) {
  SKIP_IF(skip);
  LogCapture log;
  ASSERT_TRUE(s->Execute("INSERT INTO FallitiSinonimi VALUES (1, 'SRL')\r\nINSERT INTO FallitiSinonimi VALUES (2, 'SPA')"));
  EXPECT_TRUE(AggiornaTabellaFallitiSinonimi(ctx));
  // The pairs have SRL before SPA, so S.R.L. takes the lower of the two new IDs.
  EXPECT_EQ(Forme(), (std::vector<std::string>{"SRL", "SPA", "S.R.L.", "S.P.A"}));
  // The session is closed around each dump, and the context is then pointed at the reopened one.
  // Comparing whole dumps also catches a change outside the synonyms table.
  s.reset();
  const std::string before = demo::CanonicalDump(dir / "p.db");
  s = OpenEmbedded(dir / "p.db", skip);
  ctx.session = s.get();
  EXPECT_TRUE(AggiornaTabellaFallitiSinonimi(ctx));
  s.reset();
  EXPECT_EQ(demo::CanonicalDump(dir / "p.db"), before);
}

// Shows the order of the statements and what becomes of a refused write under each policy. Unlike
// the heir list, this function does not throw under StopOnFirst; it returns false.
TEST(AggiornaTabellaFallitiSinonimi, StatementsAndAnErrorPassedUp) {
  struct Case {
    sys::ErrorPolicy policy;
    bool result;
    size_t writes;
  };
  // GoOn still attempts all eleven pairs and returns true although the first write was refused, so
  // true does not prove that each form was stored.
  for (const Case& c : std::vector<Case>{{sys::ErrorPolicy::GoOn, true, 11}, {sys::ErrorPolicy::StopOnFirst, false, 1}}) {
    LogCapture log;
    sys::LogService::Instance().SetErrorPolicy(c.policy);
    FakeStep fake;
    fake.ReportErrorsToLog();
    auto& [state, s, ctx] = fake;
    // Every plain form is there, no dotted one; the first write fails.
    for (const auto& p : kSinonimiSocieta)
      state->rules.push_back({"iti_SinSoc='" + std::string(p.puntato) + "'", false, Rows({"iti_ID"}, {})});
    // This broader rule also fits the lookups of the dotted forms, so it is added after theirs and
    // answers for the plain forms.
    state->rules.push_back({"iti_SinSoc=", false, Rows({"iti_ID"}, {{Value::Integer(1)}})});
    // Index 0 refuses the first write, the one for S.N.C.
    state->failWriteAt = 0;
    EXPECT_EQ(AggiornaTabellaFallitiSinonimi(ctx), c.result);
    EXPECT_EQ(state->writes.size(), c.writes);
    ASSERT_GE(state->statements.size(), 3u);
    // The plain form is looked up first, then the dotted one, and the insert follows only because
    // the first was found and the second was not.
    EXPECT_EQ(state->statements[0], "SELECT * FROM FallitiSinonimi WHERE iti_SinSoc='SNC'");
    EXPECT_EQ(state->statements[1], "SELECT * FROM FallitiSinonimi WHERE iti_SinSoc='S.N.C.'");
    EXPECT_EQ(state->statements[2], "INSERT FallitiSinonimi");
    EXPECT_EQ(state->writes[0].keyColumn, "iti_ID");
    EXPECT_EQ(state->writes[0].fields,
              (std::vector<std::pair<std::string, Value>>{{"iti_SinSoc", Value::Text("S.N.C.")}}));
    // The error appears under the name of the whole function and just once, whichever policy is in
    // force.
    EXPECT_TRUE(log.Contains("MainModule->AggiornaTabellaFallitiSinonimi\t2627 (write refused by the test)"));
    EXPECT_EQ(log.Errors(), 1);
  }
}

// A component that answers as told and records what it was asked.
struct Risposte {
  // The order of these fields matters, because the test fills the struct by position.
  bool inUse = false, version20 = false, throwsOnUse = false;
  std::vector<std::string> calls;
};

// Keeps a reference to the answers instead of owning them, so the test can read the recorded calls
// even after the component itself is gone. The answers must therefore outlive it.
class FakeBankruptDataInfo : public suite::BankruptDataInfo {
 public:
  explicit FakeBankruptDataInfo(Risposte& r) : r_(r) {}
  void AttachSession(db::DbSession&) override { r_.calls.push_back("attach"); }
  bool InUse() override {
    // The call is recorded before the error is raised, so the order of calls can be checked in the
    // failing case too.
    r_.calls.push_back("inUse");
    if (r_.throwsOnUse) sys::Raise(440, "Automation error");
    return r_.inUse;
  }
  bool IsVersion20() override {
    r_.calls.push_back("version");
    return r_.version20;
  }

 private:
  Risposte& r_;
};

// Of the six cases only the first warns: installed, in use and not version 2.0. A component that
// raises an error or is not installed leads to silence, not to a warning.
TEST(ControlloVersioneFalliti, WarnsOnlyWhenInUseAndOld) {
  struct Case {
    bool installed, inUse, version20, throwsOnUse, warns;
  };
  const std::vector<Case> cases = {
      {true, true, false, false, true},   {true, true, true, false, false}, {true, false, false, false, false},
      {true, false, true, false, false},  {true, true, false, true, false}, {false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.installed << c.inUse << c.version20 << c.throwsOnUse);
    LogCapture log;
    Risposte r{c.inUse, c.version20, c.throwsOnUse, {}};
    // The factory holds a reference to this iteration's answers, so each pass replaces it before
    // the function runs.
    if (c.installed)
      suite::BankruptDataInfo::SetFactory([&r] { return std::make_unique<FakeBankruptDataInfo>(r); });
    else
      suite::BankruptDataInfo::SetFactory(nullptr);
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    // Console output goes to a string, so the warning can be compared to the letter, including its
    // mixed line ends.
    std::ostringstream err;
    std::istringstream in;
    sys::Console console(err, false, in, false);
    ctx.console = &console;
    ControlloVersioneFalliti(ctx);
    EXPECT_EQ(err.str(), c.warns ? "Gestione Falliti: Attenzione!\r\n\r\nLa Banca dati dei Falliti non è aggiornata "
                                   "alla versione 2.0.\n"
                                 : "");
    // Neither the raised 440 nor the missing component reaches the log; the check treats both as
    // nothing to report.
    EXPECT_EQ(log.Errors(), 0);
    if (c.installed) {
      // Two calls are the minimum, since the case that raises stops at the second. The session has
      // to be attached before the component is asked whether it is in use.
      ASSERT_GE(r.calls.size(), 2u);
      EXPECT_EQ(r.calls[0], "attach");
      EXPECT_EQ(r.calls[1], "inUse");
    }
  }
  // The factory is shared by the whole process and still refers to answers that no longer exist,
  // so it is cleared before another test can call it.
  suite::BankruptDataInfo::SetFactory(nullptr);
}

// Clears the factory itself and so does not depend on the order of the tests. Create must raise an
// error here rather than return an empty pointer.
TEST(BankruptDataInfo, WithoutTheInstalledComponentCreationFails) {
  suite::BankruptDataInfo::SetFactory(nullptr);
  try {
    suite::BankruptDataInfo::Create();
    ADD_FAILURE() << "created without a component";
  } catch (const sys::RunError& e) {
    EXPECT_EQ(e.Number(), suite::kCannotCreateComponent);
  }
}

}  // namespace
}  // namespace refdata
