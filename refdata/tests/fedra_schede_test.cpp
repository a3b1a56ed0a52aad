// The FEDRA version list of the card field type and the seeding of the
// chamber filings from the FEDRA practice names.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "refdata/FedraSchede.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

// Rows are compared as "code|value" text in code order, so the expected lists must follow text
// order and not number order: SCHEDA_CAMPO_SELEZ_20_1 comes before SCHEDA_CAMPO_SELEZ_5_1, and the
// NSELEZ codes before the SELEZ ones.
const char* kImpostazioni = "SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY cfg_CodConfig";

using Schede = PracticeDb;

// The default description is the one the code under test looks for; another description makes a
// row it has to ignore. The closing line break lets several results be joined into one batch. The
// text is not escaped, so a description must not contain a single quote.
std::string Tipo(int id, const std::string& descrizione = "Seleziona specifiche FedraPlus") {
  return "INSERT INTO SchedeTipiCampo (sti_ID, sti_Descrizione) VALUES (" + std::to_string(id) + ", '" + descrizione +
         "')\r\n";
}
// The insert names no columns, so it relies on the table's column order: the three zeros are
// cfg_IDRiferimento, cfg_IDModulo and cfg_IDSottoModulo, as the batch text further down lists
// them.
std::string Cfg(const std::string& code, const std::string& value) {
  return "INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, '" + code + "', '" + value + "')\r\n";
}

// The answer is the matching type that has an NSELEZ setting, the later one when two have it, and
// 0 when no type matches. A matching type without a count is deleted with its SELEZ settings if
// another one is kept, while a single type stays even without a count.
TEST(GetIDSchedeTipiCampoSpecificheFedraPlus, KeepsTheTypeWithACountAndDropsTheOthers) {
  struct Case {
    const char* name;
    std::string rows;
    int32_t expected;
    std::vector<std::string> types;     // sti_ID left
    std::vector<std::string> settings;  // every setting left
  };
  // Type 20 has a count but another description. It must not be chosen, although 20 is above 5,
  // and it must not lose a row when type 2 is removed.
  const std::string others =
      Tipo(20, "Numero REA") + Cfg("SCHEDA_CAMPO_SELEZ_20_1", "X") + Cfg("SCHEDA_CAMPO_NSELEZ_20", "1");
  const std::vector<Case> cases = {
      {"one type", Tipo(2) + Cfg("SCHEDA_CAMPO_SELEZ_2_1", "67"), 2, {"2"}, {"SCHEDA_CAMPO_SELEZ_2_1|67"}},
      // The duplicate without a count loses its values, and only its own:
      // key 20's settings share the prefix "SCHEDA_CAMPO_SELEZ_2".
      {"duplicate without count",
       Tipo(2) + Tipo(5) + Cfg("SCHEDA_CAMPO_SELEZ_2_1", "67") + Cfg("SCHEDA_CAMPO_SELEZ_2_2", "66") +
           Cfg("SCHEDA_CAMPO_SELEZ_5_1", "67") + Cfg("SCHEDA_CAMPO_NSELEZ_5", "5") + others,
       5,
       {"5", "20"},
       {"SCHEDA_CAMPO_NSELEZ_20|1", "SCHEDA_CAMPO_NSELEZ_5|5", "SCHEDA_CAMPO_SELEZ_20_1|X",
        "SCHEDA_CAMPO_SELEZ_5_1|67"}},
      {"both with counts",
       Tipo(2) + Tipo(5) + Cfg("SCHEDA_CAMPO_NSELEZ_2", "5") + Cfg("SCHEDA_CAMPO_NSELEZ_5", "5"),
       5,
       {"2", "5"},
       {"SCHEDA_CAMPO_NSELEZ_2|5", "SCHEDA_CAMPO_NSELEZ_5|5"}},
      {"none", Tipo(3, "Numero REA"), 0, {"3"}, {}},
      // LIKE with '_': key 1's patterns must not take key 12's settings,
      // nor key 12's those of key 1.
      {"K = 1 without count, K = 12 with one",
       Tipo(1) + Tipo(12) + Cfg("SCHEDA_CAMPO_SELEZ_1_1", "67") + Cfg("SCHEDA_CAMPO_SELEZ_12_1", "67") +
           Cfg("SCHEDA_CAMPO_NSELEZ_12", "5"),
       12,
       {"12"},
       {"SCHEDA_CAMPO_NSELEZ_12|5", "SCHEDA_CAMPO_SELEZ_12_1|67"}},
      {"K = 12 without count, K = 1 with one",
       Tipo(1) + Tipo(12) + Cfg("SCHEDA_CAMPO_SELEZ_1_1", "67") + Cfg("SCHEDA_CAMPO_SELEZ_12_1", "67") +
           Cfg("SCHEDA_CAMPO_NSELEZ_1", "5"),
       1,
       {"1"},
       {"SCHEDA_CAMPO_NSELEZ_1|5", "SCHEDA_CAMPO_SELEZ_1_1|67"}},
      // A count setting whose key only matches with '_' as a wildcard does
      // not count for key 1.
      {"K = 1 and a look-alike count",
       Tipo(1) + Tipo(12) + Cfg("SCHEDAxCAMPOxNSELEZx1", "5") + Cfg("SCHEDA_CAMPO_NSELEZ_12", "5"),
       12,
       {"12"},
       {"SCHEDA_CAMPO_NSELEZ_12|5", "SCHEDAxCAMPOxNSELEZx1|5"}},
      // No copy has settings: the lowest stays, the field type is not lost.
      {"no copy with a count",
       Tipo(9) + Tipo(4) + Cfg("SCHEDA_CAMPO_SELEZ_4_1", "67") + Cfg("SCHEDA_CAMPO_SELEZ_9_1", "67"),
       4,
       {"4"},
       {"SCHEDA_CAMPO_SELEZ_4_1|67"}},
  };

  // The database is built anew for each case, because the call deletes rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Schede f(c.rows);
    // This has to come before f.s is dereferenced, since a fixture that could not be set up has no
    // session to query.
    SKIP_IF(f.skip);
    EXPECT_EQ(GetIDSchedeTipiCampoSpecificheFedraPlus(f.ctx), c.expected);
    EXPECT_EQ(Select(*f.s, "SELECT sti_ID FROM SchedeTipiCampo ORDER BY sti_ID"), c.types);
    EXPECT_EQ(Select(*f.s, kImpostazioni), c.settings);
    // The tab after the number is part of the check: without it "ID = 1" would also be found in a
    // line that reports 12.
    EXPECT_TRUE(log.Contains("\tMainModule->GetIDSchedeTipiCampoSpecificheFedraPlus\tFINE: trovato ID = " +
                             std::to_string(c.expected) + "\t"));
    EXPECT_EQ(log.Errors(), 0);
  }
}

// The batch writes the list of values for each matching type, and a separate update then sets the
// count. That update changes an existing row only, so a type without a count ends with its five
// values and no NSELEZ row.
TEST(AggiornaElencoSpecificheFedra, WritesTheValuesAndUpdatesTheCount) {
  struct Case {
    const char* name;
    std::string rows;
    std::vector<std::string> settings;
  };
  // The last number of the code is the position in the list and the value is the FEDRA version
  // offered there, so position 4 holds 60.
  const std::vector<std::string> five2 = {"SCHEDA_CAMPO_SELEZ_2_1|67", "SCHEDA_CAMPO_SELEZ_2_2|66",
                                          "SCHEDA_CAMPO_SELEZ_2_3|65", "SCHEDA_CAMPO_SELEZ_2_4|60",
                                          "SCHEDA_CAMPO_SELEZ_2_5|59"};
  // The extra settings go in front because NSELEZ sorts before SELEZ in the query's order.
  auto with = [](std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.begin(), more.begin(), more.end());
    return v;
  };
  const std::vector<Case> cases = {
      // An old value is overwritten, missing ones are created, the count updated.
      {"count present", Tipo(2) + Cfg("SCHEDA_CAMPO_SELEZ_2_1", "99") + Cfg("SCHEDA_CAMPO_NSELEZ_2", "3"),
       with(five2, {"SCHEDA_CAMPO_NSELEZ_2|5"})},
      // The count is never created.
      {"count missing", Tipo(2), five2},
      {"no field type", Tipo(3, "Numero REA"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Schede f(c.rows);
    SKIP_IF(f.skip);
    // True is also the answer when no type matches: the cursor loop of the batch then runs zero
    // times, which is not a failure.
    EXPECT_TRUE(AggiornaElencoSpecificheFedra(f.ctx));
    EXPECT_EQ(Select(*f.s, kImpostazioni), c.settings);
    EXPECT_TRUE(log.Contains("\tAggiornamento SCHEDA_CAMPO_SELEZ_ eseguito correttamente\t"));
    EXPECT_EQ(log.Errors(), 0);
  }
  // Two types with counts: the values go to both, the count to the later.
  LogCapture log;
  // Both types have a count, so neither is deleted as a duplicate, and the cursor visits 2 and
  // then 5.
  Schede f(Tipo(2) + Tipo(5) + Cfg("SCHEDA_CAMPO_NSELEZ_2", "3") + Cfg("SCHEDA_CAMPO_NSELEZ_5", "3"));
  SKIP_IF(f.skip);
  EXPECT_TRUE(AggiornaElencoSpecificheFedra(f.ctx));
  // Two types with five values each give 10. The brackets make the underscores literal, and the
  // NSELEZ rows stay out because their code has an N where the pattern has the S.
  EXPECT_EQ(Select(*f.s, "SELECT COUNT(*) FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE 'SCHEDA[_]CAMPO[_]SELEZ%'"),
            std::vector<std::string>{"10"});
  EXPECT_EQ(Select(*f.s,
                   "SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE "
                   "'SCHEDA_CAMPO_NSELEZ%' ORDER BY cfg_CodConfig"),
            (std::vector<std::string>{"SCHEDA_CAMPO_NSELEZ_2|3", "SCHEDA_CAMPO_NSELEZ_5|5"}));
  EXPECT_TRUE(
      log.Contains("\tAggiornaElencoSpecificheFedra\tAggiornamento SCHEDA_CAMPO_NSELEZ_ a 5, eseguito "
                   "correttamente Query: UPDATE ntrConfigurazioni SET cfg_Valore = 5 WHERE cfg_CodConfig = "
                   "'SCHEDA_CAMPO_NSELEZ_5'\t"));
}

// The list with seven entries overwrites the old value 1 at position 6 with 69, adds position 7
// with 68 and raises the count from 5 to 7.
TEST(AggiornaElencoSpecificheFedra, TheSevenValueListTwiceKeepsSixAndSeven) {
  LogCapture log;
  Schede f(Tipo(2) + Cfg("SCHEDA_CAMPO_NSELEZ_2", "5") + Cfg("SCHEDA_CAMPO_SELEZ_2_6", "1"));
  SKIP_IF(f.skip);
  AggiornaElencoSpecificheFedra69(f.ctx);
  const std::vector<std::string> expected = {
      "SCHEDA_CAMPO_NSELEZ_2|7",   "SCHEDA_CAMPO_SELEZ_2_1|67", "SCHEDA_CAMPO_SELEZ_2_2|66",
      "SCHEDA_CAMPO_SELEZ_2_3|65", "SCHEDA_CAMPO_SELEZ_2_4|60", "SCHEDA_CAMPO_SELEZ_2_5|59",
      "SCHEDA_CAMPO_SELEZ_2_6|69", "SCHEDA_CAMPO_SELEZ_2_7|68",
  };
  EXPECT_EQ(Select(*f.s, kImpostazioni), expected);
  // On the second run each code already exists, so the batch takes its UPDATE branch and writes
  // the same values; an insert without the EXISTS test would show up here as extra rows.
  const std::string before = f.Dump();
  AggiornaElencoSpecificheFedra69(f.ctx);
  EXPECT_EQ(f.Dump(), before);
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaElencoSpecificheFedra, BatchTextAndFailures) {
  // One entry of the batch: @T is the setting's code for the type the cursor stands on, updated if
  // present and inserted otherwise. For type 2 and position 1 it becomes SCHEDA_CAMPO_SELEZ_2_1.
  const std::string entry1 =
      " SET @T = 'SCHEDA_CAMPO_SELEZ_' + CAST(@ID as varchar(20)) + '_1' \r\n"
      "   IF EXISTS( SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig = @T ) \r\n"
      "       UPDATE ntrConfigurazioni SET cfg_Valore=67 WHERE cfg_CodConfig = @T \r\n"
      "   ELSE \r\n"
      "       INSERT INTO ntrConfigurazioni "
      "(cfg_IDRiferimento,cfg_IDModulo,cfg_IDSottoModulo,cfg_CodConfig,cfg_Valore) "
      "VALUES (0,0,0,@T,67) \r\n";
  const std::string entry7 =
      " SET @T = 'SCHEDA_CAMPO_SELEZ_' + CAST(@ID as varchar(20)) + '_7' \r\n"
      "   IF EXISTS( SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig = @T ) \r\n"
      "       UPDATE ntrConfigurazioni SET cfg_Valore=68 WHERE cfg_CodConfig = @T \r\n"
      "   ELSE \r\n"
      "       INSERT INTO ntrConfigurazioni "
      "(cfg_IDRiferimento,cfg_IDModulo,cfg_IDSottoModulo,cfg_CodConfig,cfg_Valore) "
      "VALUES (0,0,0,@T,68) \r\n";
  // The first FETCH comes before the loop so that @@FETCH_STATUS already tells whether there is a
  // row; with no matching type the body is skipped.
  const std::string head =
      "DECLARE @ID int \r\nDECLARE @T varchar(50) \r\nDECLARE c CURSOR FOR \r\n"
      "SELECT sti_ID FROM SchedeTipiCampo WHERE (sti_Descrizione = 'Seleziona specifiche FedraPlus') ORDER BY sti_ID "
      "\r\nOPEN c \r\nFETCH NEXT FROM c INTO @ID \r\nWHILE @@FETCH_STATUS = 0 \r\nBEGIN \r\n";
  // The FETCH at the end of the body moves on to the next type, and without it the loop would not
  // end. DEALLOCATE frees the cursor name c for a later batch.
  const std::string tail = "   FETCH NEXT FROM c INTO @ID \r\nEND \r\nCLOSE c \r\nDEALLOCATE c ";
  EXPECT_EQ(ElencoSpecificheFedraBatch({{1, 67}}), head + entry1 + tail);
  // Entries keep the order given, 7 before 1 here, and an entry with position 0 leaves only an
  // empty line in the batch.
  EXPECT_EQ(ElencoSpecificheFedraBatch({{7, 68}, {0, 0}, {1, 67}}), head + entry7 + "\r\n" + entry1 + tail);

  struct Case {
    const char* name;
    bool opens;
    std::string failing;
    std::string logLine;  // "" when no failure line
    size_t statements;    // on the own session
  };
  const std::vector<Case> cases = {
      {"no database", false, "", "\tAggiornaElencoSpecificheFedra\tData base di Suite Ornavia non accessibile\t", 0},
      {"batch fails", true, "DECLARE @ID", "\tAggiornaElencoSpecificheFedra\tErrore durante l'esecuzione della query\t",
       1},
      {"count fails", true, "cfg_Valore = 5", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // Two sessions are at work: the one in the context answers the search for the type, and the
    // one opened through apri takes the batch and the count update. Only the statements of the
    // second are counted.
    std::shared_ptr<FakeState> shared;
    auto s = FakeSession(shared);
    shared->rules.push_back({"FROM SchedeTipiCampo", false, Rows({"sti_ID"}, {{Value::Integer(2)}})});
    steps::StepContext ctx;
    ctx.session = s.get();
    std::shared_ptr<FakeState> own;
    ApriSessione apri = [&](const steps::StepContext&) -> std::unique_ptr<db::DbSession> {
      // A null session means that the database cannot be opened. FakeSession is then not called
      // and own stays null, which the count of statements below allows for.
      if (!c.opens) return nullptr;
      auto o = FakeSession(own);
      own->rules.push_back({c.failing, true, std::nullopt});
      return o;
    };
    EXPECT_FALSE(AggiornaElencoSpecificheFedra(ctx, apri));
    EXPECT_EQ(own ? own->statements.size() : 0u, c.statements);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log.Contains(c.logLine));
    }
    EXPECT_FALSE(log.Contains("eseguito correttamente Query"));
    if (c.statements == 2) {
      // The 2 at the end is the ID the context's session returned, carried over into the update on
      // the other session.
      EXPECT_EQ(own->statements[1],
                "UPDATE ntrConfigurazioni SET cfg_Valore = 5 WHERE cfg_CodConfig = 'SCHEDA_CAMPO_NSELEZ_2'");
    }
  }
}

// The practice of a name is reached through its deed and agreement: name 31 belongs to deed 21,
// deed 21 to agreement 1, and agreement 1 to practice 11.
TEST(ControllaNomiPraticheFedra, AddsEachNameOnceAcrossPractices) {
  LogCapture log;
  // The counter at 50 makes 51 the first new key. Name 35 repeats name 31 under practice 12, name
  // 34 is already filed under practice 99, and name 33 is NULL, so only 31 and 32 are added.
  Schede f(
      "INSERT INTO Contatori (Tabella, Contatore) VALUES ('prcPraticheCamerali', 50)\r\n"
      "INSERT INTO prConvenzioni (cvz_ID, cvz_IDPratica) VALUES (1, 11), (2, 12)\r\n"
      "INSERT INTO prNegozi (neg_ID, neg_IDConvenzione) VALUES (21, 1), (22, 2)\r\n"
      "INSERT INTO prNomiPraticheFedra (npf_ID, npf_IDNegozio, npf_NomePraticaFedra) VALUES "
      "(31, 21, 'S1 COSTITUZIONE'), (32, 21, 'S2 D''AMICO'), (33, 22, NULL), (34, 22, 'GIA PRESENTE'), "
      "(35, 22, 'S1 COSTITUZIONE')\r\n"
      "INSERT INTO prcPraticheCamerali (prc_ID, prc_IDPratica, prc_PraticaCamerale) VALUES (1, 99, 'GIA PRESENTE')");
  SKIP_IF(f.skip);
  ControllaNomiPraticheFedra(f.ctx);
  // A name already filed for any practice is not added again, not even for
  // another practice; a missing name adds nothing.
  const char* q =
      "SELECT prc_ID, prc_IDPratica, prc_PraticaCamerale, prc_Stato, prc_IDNegozio, prc_IDUnitaNegoziale, "
      "prc_IDPraticaTA, prc_IDNomePraticaFedra FROM prcPraticheCamerali ORDER BY prc_ID";
  // The last column links the filing to its npf_ID, 31 or 32; the state and the other references
  // start at 0, unlike the NULLs of the row that was there before.
  const std::vector<std::string> expected = {
      "1|99|GIA PRESENTE|NULL|NULL|NULL|NULL|NULL",
      "51|11|S1 COSTITUZIONE|0|0|0|0|31",
      "52|11|S2 D'AMICO|0|0|0|0|32",
  };
  EXPECT_EQ(Select(*f.s, q), expected);
  // After the first run both names are filed, so the same test on the name now stops them as well.
  ControllaNomiPraticheFedra(f.ctx);
  EXPECT_EQ(Select(*f.s, q), expected);
  EXPECT_EQ(log.Errors(), 0);
}

}  // namespace
}  // namespace refdata
