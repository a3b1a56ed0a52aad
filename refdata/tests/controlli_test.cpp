// Practice data checks: chamber-of-commerce filing records, deed-code
// patterns of the tax rates, practice-type filters of an automation.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "refdata/ControlliPratiche.h"
#include "system/ErrorPattern.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
using Lines = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, Value>>;

using Practice = PracticeDb;

// Runs the three checks on the engine and compares the whole table, so a surplus row fails the
// test just as a missing one does.
TEST(ControllaPraticheCamerali, OneRecordPerNameWhateverItsSource) {
  // With the counter at 100 the first new prc_ID is 101, while the filed EPSILON row keeps its own
  // 7. The practice number is reached through the links: unit 21 belongs to business 11, that one
  // to prConvenzioni row 1, which gives practice 501. Land-registry row 33 takes the longer way,
  // through unit 22, business 14 and prConvenzioni row 2, to practice 502.
  Practice db(
      "INSERT INTO Contatori (Tabella, Contatore) VALUES ('prcPraticheCamerali', 100)\r\n"
      "INSERT INTO prConvenzioni (cvz_ID, cvz_IDPratica) VALUES (1, 501)\r\n"
      "INSERT INTO prConvenzioni (cvz_ID, cvz_IDPratica) VALUES (2, 502)\r\n"
      // Businesses: a name met twice, one without a name, one with an apostrophe.
      "INSERT INTO prNegozi (neg_ID, neg_IDConvenzione, neg_NomePraticaFedra) VALUES (11, 1, 'ALFA')\r\n"
      "INSERT INTO prNegozi (neg_ID, neg_IDConvenzione, neg_NomePraticaFedra) VALUES (12, 2, 'ALFA')\r\n"
      "INSERT INTO prNegozi (neg_ID, neg_IDConvenzione, neg_NomePraticaFedra) VALUES (13, 1, NULL)\r\n"
      "INSERT INTO prNegozi (neg_ID, neg_IDConvenzione, neg_NomePraticaFedra) VALUES (14, 2, 'D''ANGELO')\r\n"
      // Units: a new name, a business's name, a unit of the unnamed business.
      "INSERT INTO prUnitaNegoziali (un_ID, un_IDNegozio, un_NomePraticaFedra) VALUES (21, 11, 'GAMMA')\r\n"
      "INSERT INTO prUnitaNegoziali (un_ID, un_IDNegozio, un_NomePraticaFedra) VALUES (22, 14, 'D''ANGELO')\r\n"
      "INSERT INTO prUnitaNegoziali (un_ID, un_IDNegozio, un_NomePraticaFedra) VALUES (23, 13, 'DELTA')\r\n"
      // Land-registry practices: already filed, a unit's name, a new one, no name.
      "INSERT INTO prPraticheTA (upf_ID, upf_IDUnitaNegoziale, upf_NomePraticaFedra) VALUES (31, 21, 'EPSILON')\r\n"
      "INSERT INTO prPraticheTA (upf_ID, upf_IDUnitaNegoziale, upf_NomePraticaFedra) VALUES (32, 23, 'GAMMA')\r\n"
      "INSERT INTO prPraticheTA (upf_ID, upf_IDUnitaNegoziale, upf_NomePraticaFedra) VALUES (33, 22, 'ZETA')\r\n"
      "INSERT INTO prPraticheTA (upf_ID, upf_IDUnitaNegoziale, upf_NomePraticaFedra) VALUES (34, 22, NULL)\r\n"
      "INSERT INTO prcPraticheCamerali (prc_ID, prc_IDPratica, prc_PraticaCamerale, prc_Stato, prc_IDNegozio, "
      "prc_IDUnitaNegoziale, prc_IDPraticaTA, prc_IDNomePraticaFedra) VALUES (7, 900, 'EPSILON', 2, 0, 0, 0, 5)\r\n");
  SKIP_IF(db.skip);
  // prc_ID, practice, name, state, business, unit, land-registry, FEDRA name
  const Lines expected = {"7|900|EPSILON|2|0|0|0|5",  "101|501|ALFA|0|11|0|0|0", "102|502|D'ANGELO|0|14|0|0|0",
                          "103|501|GAMMA|0|0|21|0|0", "104|501|DELTA|0|0|23|0|0", "105|502|ZETA|0|0|0|33|0"};
  // The second pass must recognise by name what the first one wrote. If a check looked for its
  // source ID instead, business 12 would be filed beside business 11, although both are called
  // ALFA.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // The order decides which source gets the credit for a shared name. D'ANGELO belongs to
    // business 14 and to unit 22, and GAMMA to unit 21 and to land-registry row 32; since the
    // businesses go first and the land-registry practices last, the rows carry 14 and 21. Another
    // order would give other source columns and other numbers.
    ControllaNegozi(*db.s);
    ControllaUnitaNegoziali(*db.s);
    ControllaPraticheTA(*db.s);
    // EPSILON must come back exactly as seeded, with practice 900, state 2 and FEDRA name 5: a
    // name that is already filed is left alone, not refreshed from land-registry row 31, which
    // leads to practice 501.
    EXPECT_EQ(db("SELECT prc_ID, prc_IDPratica, prc_PraticaCamerale, prc_Stato, prc_IDNegozio, prc_IDUnitaNegoziale, "
                 "prc_IDPraticaTA, prc_IDNomePraticaFedra FROM prcPraticheCamerali ORDER BY prc_ID"),
              expected);
  }
}

// Checks against a scripted session what the engine test cannot show: the exact SQL, its order,
// and the fields handed to the writer.
TEST(ControllaPraticheCamerali, AsksByNameAndWritesTheSourceColumn) {
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // The lookup of GIA' contains the text of this rule and of the next, broader one, so the narrow
  // rule is put in first. It reports a filed row for GIA', and the broad one reports none for
  // NUOVA.
  state->rules.push_back({"prc_PraticaCamerale='GIA'''", false, Rows({"prc_ID"}, {{Value::Integer(3)}})});
  state->rules.push_back({"prcPraticheCamerali", false, Rows({"prc_ID"}, {})});
  // These rows stand for the join of businesses and prConvenzioni. One name is already filed and
  // one is new, so a single insert is expected.
  state->rules.push_back({"FROM prNegozi", false,
                          Rows({"cvz_IDPratica", "neg_ID", "neg_NomePraticaFedra"},
                               {{Value::Integer(501), Value::Integer(11), Value::Text("GIA'")},
                                {Value::Integer(502), Value::Integer(12), Value::Text("NUOVA")}})});
  ControllaNegozi(*s);
  // A name with an apostrophe is looked for in two spellings, GIA' and the doubled GIA'', and the
  // ORDER BY puts the exact spelling first when both are stored. NUOVA has no apostrophe and gets
  // the plain test. The insert follows directly on the lookup that found nothing.
  EXPECT_EQ(state->statements,
            (Lines{"SELECT prConvenzioni.cvz_IDPratica, prNegozi.neg_ID, prNegozi.neg_NomePraticaFedra FROM prNegozi "
                   "INNER JOIN prConvenzioni ON prNegozi.neg_IDConvenzione = prConvenzioni.cvz_ID Where (Not "
                   "(prNegozi.neg_NomePraticaFedra Is Null))",
                   "SELECT * FROM prcPraticheCamerali WHERE (prc_PraticaCamerale='GIA''' OR "
                   "prc_PraticaCamerale='GIA''''') ORDER BY CASE WHEN prc_PraticaCamerale='GIA''' THEN 0 ELSE 1 END",
                   "SELECT * FROM prcPraticheCamerali WHERE prc_PraticaCamerale='NUOVA'", "INSERT prcPraticheCamerali"}));
  // An ASSERT, because the lines below index writes[0].
  ASSERT_EQ(state->writes.size(), 1u);
  EXPECT_EQ(state->writes[0].keyColumn, "prc_ID");
  // The check hands over key 0 and does not number the row itself; in the engine test the same
  // call ends up with numbers counted on from Contatori.
  EXPECT_EQ(state->writes[0].keyValue, Value::Integer(0));
  // Of the three source columns only prc_IDNegozio is filled, with 12; the other two are written
  // as explicit zeros, as are the state and the FEDRA name. The comparison also fixes the order of
  // the fields.
  EXPECT_EQ(state->writes[0].fields,
            (Fields{{"prc_IDPratica", Value::Integer(502)},
                    {"prc_PraticaCamerale", Value::Text("NUOVA")},
                    {"prc_Stato", Value::Integer(0)},
                    {"prc_IDNegozio", Value::Integer(12)},
                    {"prc_IDUnitaNegoziale", Value::Integer(0)},
                    {"prc_IDPraticaTA", Value::Integer(0)},
                    {"prc_IDNomePraticaFedra", Value::Integer(0)}}));
}

// Covers the mapping as a pure function, without a session. The deed chooses the part before the
// suffix, and for several deeds the good chooses the suffix: good 0 gives 02, good 1 gives 01,
// good 11 gives 18.
TEST(CodiciNegozio, PatternsByDeedGoodAndCalculation) {
  // The three numbers stand in the order of the function's parameters; an empty codici means that
  // the combination has no list.
  struct Case {
    long conv, bene, calcolo;
    std::string codici;
  };
  // For deed 1 the calculation decides how long the list is: 2 and 3 give both 1* and 2*, while 1
  // and 5 give 1* alone. Deed 2 takes whole codes by good and has none for good 1. Deed 7 returns
  // the same five codes for good 0 and good 14. The last three rows step outside the deeds on both
  // sides, with 0, 10 and -1.
  const std::vector<Case> cases = {
      {1, 0, 2, "1*02,2*02"},
      {1, 1, 2, "1*01,2*01"},
      {1, 0, 3, "1*02,2*02"},
      {1, 0, 5, "1*02"},
      {1, 5, 1, "1*02"},
      {2, 0, 2, "5***"},
      {2, 2, 2, "7000"},
      {2, 3, 2, "8002"},
      {2, 4, 0, "8002"},
      {2, 1, 2, ""},
      {3, 11, 0, "1*18"},
      {4, 14, 0, "2*14"},
      {5, 7, 0, "4*19"},
      {6, 9, 0, "A*08,B*08,L*08"},
      {6, 6, 0, "A*01,B*01,L*01"},
      {7, 0, 2, "C000,E000,F00*,H000,T00*"},
      {7, 14, 0, "C000,E000,F00*,H000,T00*"},
      {8, 1, 2, "1*13,1*14,1*15"},
      {9, 2, 0, "6*19"},
      // Goods without a suffix of their own give no list: the rate keeps its
      // codes instead of a list that depends on the rows read before.
      {9, 12, 0, ""},
      {1, 3, 2, ""},
      {3, 8, 0, ""},
      {0, 0, 2, ""},
      {10, 0, 2, ""},
      {-1, 0, 2, ""},
  };
  // The inputs go into the failure message because the loop sets no trace, and several rows expect
  // the same text.
  for (const auto& c : cases)
    EXPECT_EQ(CodiciNegozio(c.conv, c.bene, c.calcolo), c.codici)
        << "deed " << c.conv << ", good " << c.bene << ", calculation " << c.calcolo;
}

// Follows the mapping through the join and the update. Rates 1 and 3 differ only in their item
// type, whose calculation is 2 for one and 5 for the other, so they end with two codes and one.
// Rate 2 shows that an old text is overwritten when there is a list, and the rates holding 'resta'
// show that an empty list does not blank the column.
TEST(CreaCodNegozio, WritesThePatternsOfEveryRateWithSome) {
  Practice db(
      "INSERT INTO paTipiVoce (tvo_ID, tvo_TipoCalcolo) VALUES (1, 2)\r\n"
      "INSERT INTO paTipiVoce (tvo_ID, tvo_TipoCalcolo) VALUES (2, 5)\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (1, 1, 0, 1, NULL)\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (2, 1, 1, 1, 'vecchio')\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (3, 1, 0, 2, NULL)\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (4, 2, 3, 2, NULL)\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (5, 7, 11, 2, NULL)\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (6, 6, 9, 2, NULL)\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (7, 0, 0, 1, 'resta')\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (8, 12, 0, 1, 'resta')\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (9, 2, 1, 1, 'resta')\r\n"
      // Good 3 has no suffix of its own.
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (11, 1, 3, 1, 'resta')\r\n"
      // No item type: outside the join.
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_NegozioCodAtto) VALUES (10, 1, 0, 99, NULL)\r\n");
  SKIP_IF(db.skip);
  const Lines expected = {"1|1*02,2*02", "2|1*01,2*01", "3|1*02", "4|8002", "5|C000,E000,F00*,H000,T00*",
                          "6|A*08,B*08,L*08", "7|resta", "8|resta", "9|resta", "10|NULL", "11|resta"};
  // The longest lists fit the column: no failed update is reported.
  LogCapture log;
  // Without a reporter a refused UPDATE might go unnoticed here, so database errors are routed to
  // the log that is counted at the end.
  db.s->SetErrorReporter(sys::ReportDataAccessError);
  // The patterns depend on deed, good and calculation, not on the text already stored, so a second
  // run must leave the same values.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    CreaCodNegozio(*db.s);
    // Rate 10 stays NULL because its item type 99 has no row in paTipiVoce and the inner join
    // drops it, although deed 1 with good 0 would otherwise have a list.
    EXPECT_EQ(db("SELECT ali_ID, ali_NegozioCodAtto FROM paAliquoteImposte ORDER BY ali_ID"), expected);
  }
  EXPECT_EQ(log.Errors(), 0);
}

// A rate whose good or calculation cannot be read keeps its codes: it does
// not take the values of the row read before it.
TEST(CreaCodNegozio, AnUnreadableFieldLeavesTheRateAlone) {
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // Rate 1 is complete and gets its codes. Rate 2 has a valid deed but Null for good and
  // calculation. Rate 3 has deed 0, which yields no list, so it sends no UPDATE.
  state->rules.push_back({"FROM paAliquoteImposte", false,
                          Rows({"ali_ID", "ali_ConvImponibile", "ali_BeneImponibile", "tvo_TipoCalcolo"},
                               {{Value::Integer(1), Value::Integer(1), Value::Integer(1), Value::Integer(2)},
                                {Value::Integer(2), Value::Integer(3), Value::Null(), Value::Null()},
                                {Value::Integer(3), Value::Integer(0), Value::Integer(0), Value::Integer(2)}})});
  CreaCodNegozio(*s);
  // The full list of statements is compared, so an UPDATE for rate 2 built from the good 1 and
  // calculation 2 of the row before would show up.
  EXPECT_EQ(state->statements,
            (Lines{"SELECT paAliquoteImposte.ali_ID, paAliquoteImposte.ali_ConvImponibile, "
                   "paAliquoteImposte.ali_BeneImponibile, paTipiVoce.tvo_TipoCalcolo FROM paAliquoteImposte INNER "
                   "JOIN paTipiVoce ON paAliquoteImposte.ali_TipoImposta = paTipiVoce.tvo_ID",
                   "UPDATE paAliquoteImposte SET ali_NegozioCodAtto = '1*01,2*01' WHERE ali_ID = 1"}));
  // The two Null fields of rate 2 lead to one report, not two.
  EXPECT_EQ(log.Errors(), 1);

  EXPECT_TRUE(log.Contains("MainModule->CreaCodNegozio\t94 (Invalid use of Null)"));
}

// Each type yields a row with filter 200 and the type's ID as its value, and a closing row has
// filter 201 and the value 'Tutte'. The closing row is written even when the table of types is
// empty.
TEST(SetIDTipoAtto, OneFilterPerPracticeTypeThenAll) {
  struct Case {
    const char* name;
    std::string types;
    Lines filters;
  };
  const std::vector<Case> cases = {
      {"two types",
       "INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione) VALUES (5, 'Compravendita')\r\n"
       "INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione) VALUES (9, 'Mutuo')\r\n",
       {"301|33|200|5", "302|33|200|9", "303|33|201|Tutte"}},
      {"no types", "", {"301|33|201|Tutte"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case starts the counter at 300 again, so the expected IDs do not
    // depend on the case before.
    Practice db("INSERT INTO Contatori (Tabella, Contatore) VALUES ('gmeCfgAutFiltro', 300)\r\n" + c.types);
    SKIP_IF(db.skip);
    auto writer = db.s->NewRowWriter();
    int64_t automatismo = 33;
    // The result is the ID of the last row written, the 'Tutte' one: 303 with two types and 301
    // with none.
    EXPECT_EQ(SetIDTipoAtto(*db.s, *writer, automatismo), 300 + static_cast<int64_t>(c.filters.size()));
    EXPECT_EQ(db("SELECT caf_ID, caf_IDAutomatismo, caf_enFiltro, caf_Valore FROM gmeCfgAutFiltro ORDER BY caf_ID"),
              c.filters);
  }
}

// A failed read is kept apart from an empty table: here not even the 'Tutte' row is written, and 0
// comes back instead of an ID.
TEST(SetIDTipoAtto, InsertsNothingWhenTheTypesCannotBeRead) {
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // The second member makes the matching statement fail, so there is no row set to supply.
  state->rules.push_back({"prTipiPratica", true, std::nullopt});
  auto writer = s->NewRowWriter();
  int64_t automatismo = 33;
  EXPECT_EQ(SetIDTipoAtto(*s, *writer, automatismo), 0);
  EXPECT_EQ(state->statements, Lines{"SELECT tpr_ID FROM prTipiPratica "});
  EXPECT_TRUE(state->writes.empty());
}

}  // namespace
}  // namespace refdata
