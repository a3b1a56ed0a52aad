// Failure is not success: a step whose lookup could not be made writes
// nothing on its strength and does not count as done, so that its rung runs
// again; a step whose loader failed answers false.
#include <gtest/gtest.h>

#include "StepTest.h"
#include "steps/Registry.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// Runs a step as the ladder does, through the registry.
bool RunAsTheLadder(const char* name, StepContext& ctx) {
  const StepFn* fn = DefaultRegistry().Find(name);
  EXPECT_NE(fn, nullptr) << name;
  return fn && *fn && (*fn)(ctx);
}

TEST(Failures, ALookupThatCannotBeMadeWritesNothingAndTheStepIsNotDone) {
  struct Case {
    const char* step;
    const char* refused;  // the lookup that cannot run
    const char* table;    // the table it must not write
    const char* insert;   // what no INSERT statement may hold (nullptr: the table)
  };
  const std::vector<Case> cases = {
      {"AggiornaDB_RV_54_SP6", "FROM prStatiPratica", "prStatiPratica", nullptr},
      {"AggiornaDB_RV_54_SP19", "FROM notaTabDescrizioneAtti", "notaTabDescrizioneAtti", nullptr},
      {"AggiornaDB_RV_54_SP201", "FROM Documenti", "Documenti", nullptr},
      {"AggiornaDB_RV_53_SP5", "FROM paTipiVoce", "paTipiVoce", nullptr},
      {"AggiornaDB_RV_60b", "FROM notaTabDescrizioneAtti", "notaTabDescrizioneAtti", nullptr},
      {"AggiornaDB_RV_50_SP2", "FROM agTipiAttiv", "agTipiAttiv", nullptr},
      {"AggiornaDB_RV_41_SP2", "cfg_CodConfig = 'ArrotondamentoOnorario'", "ntrConfigurazioni",
       "'ArrotondamentoOnorario'"},
      {"AggiornaDB_RV_54_SP2", "LIKE 'FETotale'", "ntrConfigurazioni", "'FETotale'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.refused, true, std::nullopt});
    // One notary, one reference: the settings the two steps add for each.
    s.state->rules.push_back({"FROM opNotai", false, Rows({"not_ID"}, {{db::Value::Integer(3)}})});
    s.state->rules.push_back({"FROM opRiferimenti", false, Rows({"rif_ID"}, {{db::Value::Integer(3)}})});
    EXPECT_FALSE(RunAsTheLadder(c.step, s.ctx));
    for (const auto& w : s.state->writes) EXPECT_NE(w.table, c.table);
    const std::string forbidden = c.insert ? c.insert : std::string("INSERT INTO ") + c.table;
    for (const auto& sql : s.Sql())
      EXPECT_FALSE(sql.rfind("INSERT", 0) == 0 && sql.find(forbidden) != std::string::npos) << sql;
    EXPECT_TRUE(log.Contains(std::string(c.step) + ": ")) << "the log says why the step is not done";
    // The same step with every lookup answered does count as done.
    LogCapture log2;
    Scripted t;
    t.state->rules.push_back({"FROM opNotai", false, Rows({"not_ID"}, {{db::Value::Integer(3)}})});
    t.state->rules.push_back({"FROM opRiferimenti", false, Rows({"rif_ID"}, {{db::Value::Integer(3)}})});
    EXPECT_TRUE(RunAsTheLadder(c.step, t.ctx));
  }
}

// A relief that is not there gets no rate: none under its ID, none under 0.
TEST(Failures, NoRateForAReliefThatIsNotThere) {
  for (const char* refused : {"agv_ID=46", "INSERT"}) {
    SCOPED_TRACE(refused);
    LogCapture log;
    Scripted s;
    if (std::string(refused) == "INSERT")
      s.state->failWriteAt = 1;  // the insert of relief 46 (after "Bollo Unico")
    else
      s.state->rules.push_back({refused, true, std::nullopt});
    EXPECT_FALSE(RunAsTheLadder("AggiornaDB_RV_40_SP3", s.ctx));
    size_t rates = 0;
    for (const auto& w : s.state->writes) {
      if (w.table != "paAliquoteImposte") continue;
      ++rates;
      for (const auto& [name, value] : w.fields)
        if (name == "ali_IDTipoAgevolazione") {
          EXPECT_NE(value, db::Value::Integer(46));
          EXPECT_NE(value, db::Value::Integer(0));
        }
    }
    EXPECT_GT(rates, 0u);  // the other reliefs' rates are written
  }
}

// A step that passes on a loader's answer, and a step made of two halves.
TEST(Failures, AStepAnswersFalseWhenWhatItRunsFailed) {
  LogCapture log;
  // No FEDRA file under PathDati: the reload of 6.7 stops.
  Practice p({"paTipiVoce"});
  SKIP_IF(p.skip);
  p.ctx.practiceRequest.kind = db::BackendKind::Embedded;
  p.ctx.practiceRequest.file = p.dir / "practice.db";
  EXPECT_FALSE(AggiornaDB_RV_41_SP6(p.ctx));
  // What else the step does still happened.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM paTipiVoce WHERE tvo_TipoCalcolo IN (43, 44)"), Lines{"2"});
}

}  // namespace
}  // namespace steps
