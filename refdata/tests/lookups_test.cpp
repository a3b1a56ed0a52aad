// Failure is not success: a loader whose "is it there?" lookup could not be
// made adds nothing on its strength (the row may well be there), while the
// same loader with the lookup answered "not there" does write the row.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "refdata/Antiriciclaggio.h"
#include "refdata/ControlliPratiche.h"
#include "refdata/FallitiSinonimi.h"
#include "refdata/FedraSchede.h"
#include "refdata/TabelleISA.h"
#include "refdata/Tariffe.h"
#include "refdata/TipiMovimento.h"
#include "refdata/VenditeGiudiziarie.h"
#include "refdata/Zuvud.h"
#include "suite/LedgerSettings.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

struct Case {
  const char* name;
  const char* refused;  // the lookup that cannot be made
  const char* table;    // the table no row may be written to then
  std::vector<Rule> rules;  // what the other queries answer
  std::function<void(FakeStep&)> run;
  const char* value = nullptr;  // when set, only writes of a field holding it count
};

std::vector<Rule> SinonimiSemplici() {
  // Every plain form is there; the dotted forms are looked up.
  return {{"iti_SinSoc='SNC'", false, Rows({"iti_ID"}, {{Value::Integer(1)}})},
          {"iti_SinSoc='SAS'", false, Rows({"iti_ID"}, {{Value::Integer(2)}})},
          {"iti_SinSoc='SPA'", false, Rows({"iti_ID"}, {{Value::Integer(3)}})}};
}

TEST(Lookups, ALookupThatCannotBeMadeAddsNothing) {
  const std::vector<Case> cases = {
      {"judicial-sale scheme", "FROM paSchemiAggregazione", "paSchemiAggregazione", {},
       [](FakeStep& f) { CreaSchemaParcellaAggiudicatarioDM227_15(f.ctx, 5, 7, 6); }},
      {"judicial-sale card fields", "FROM SchedeTipiCampo", "SchedeTipiCampo", {},
       [](FakeStep& f) { AggiornaSchedeDM227_15(f.ctx, 9); }},
      {"ZUVUD scheme", "FROM paSchemiAggregazione", "paSchemiAggregazione", {},
       [](FakeStep& f) { InserisciSchemaAggregazioneZuvud(f.ctx); }},
      {"ZUVUD scheme lines", "FROM paAggregati", "paAggregati", {},
       [](FakeStep& f) { InserisciSchemaAggregazioneZuvud(f.ctx); }},
      {"bankrupt-name synonyms (dotted form)", "iti_SinSoc='S.", "FallitiSinonimi", SinonimiSemplici(),
       [](FakeStep& f) { AggiornaTabellaFallitiSinonimi(f.ctx); }},
      {"chamber-of-commerce practice names", "FROM prcPraticheCamerali", "prcPraticheCamerali",
       {{"FROM prNegozi", false,
         Rows({"cvz_IDPratica", "neg_ID", "neg_NomePraticaFedra"},
              {{Value::Integer(4), Value::Integer(8), Value::Text("Iscrizione")}})}},
       [](FakeStep& f) { ControllaNegozi(*f.s); }},
      {"ledger accounts", "FROM fmo_CasseContiFondi", "fmo_CasseContiFondi", {},
       [](FakeStep& f) {
         int64_t cassa = -1, banca = -1;
         CreaTipiCCF(5, cassa, banca, false, *f.s);
       }},
      {"movement types", "FROM fmo_TipiMovimento", "fmo_TipiMovimento", {},
       [](FakeStep& f) {
         suite::LedgerSettings settings;
         settings.AttachSession(*f.s);
         settings.SelectSubject(5);
         CreaTipiMov(settings, 40, 41, *f.s);
       }},
      {"derived fee voice types", "FROM paTipiVoce", "paTipiVoce", {},
       [](FakeStep& f) { AggiungiVociDerivateOnorario(f.ctx); }},
      {"check type at its fixed ID", "FROM errTipoErrori", "errTipoErrori", {},
       [](FakeStep& f) { AggiornaDB_RV_34_TabISA(f.ctx); }},
      {"FEDRA practice names", "FROM prcPraticheCamerali", "prcPraticheCamerali",
       {{"npf_NomePraticaFedra", false,
         Rows({"cvz_IDPratica", "npf_ID", "npf_NomePraticaFedra"},
              {{Value::Integer(4), Value::Integer(8), Value::Text("Iscrizione")}})}},
       [](FakeStep& f) { ControllaNomiPraticheFedra(f.ctx); }},
      // The earlier wording of code 03 cannot be looked for: the new wording
      // is not added beside it.
      {"anti-money-laundering code 03", "cfg_Valore='03*Qualsiasi altro", "ntrConfigurazioni", {},
       [](FakeStep& f) { AggiornaDB_RV_30_AntiRic(f.ctx); }, "03*"},
  };
  for (const auto& c : cases) {
    for (bool refused : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (refused ? ", lookup refused" : ", lookup answered"));
      LogCapture log;
      FakeStep fake;
      if (refused) fake.state->rules.push_back({c.refused, true, std::nullopt});
      for (const auto& r : c.rules) fake.state->rules.push_back(r);
      c.run(fake);
      size_t written = 0;
      for (const auto& w : fake.state->writes) {
        bool holds = !c.value;
        for (const auto& [name, v] : w.fields)
          if (c.value && v.ToText().rfind(c.value, 0) == 0) holds = true;
        written += w.table == c.table && holds;
      }
      for (const auto& sql : fake.state->statements)
        if (sql.rfind("INSERT INTO", 0) == 0 && sql.find(c.table) != std::string::npos &&
            (!c.value || sql.find(c.value) != std::string::npos))
          ++written;
      if (refused)
        EXPECT_EQ(written, 0u);
      else
        EXPECT_GT(written, 0u);
    }
  }
}

}  // namespace
}  // namespace refdata
