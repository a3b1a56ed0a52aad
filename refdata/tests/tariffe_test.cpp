// Fee schedules, voice types, items and brackets: find-or-create, the act
// type's schedule, the readers, the advance copy and the 2002 tariff load.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "TestSupport.h"
#include "demo/InitDemo.h"
#include "refdata/Tariffe.h"
#include "system/Console.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
namespace fs = std::filesystem;

// An embedded practice database (DDL only: every table starts empty).
struct Practice : PracticeDb {
  // The context keeps pointers to paths and console, so they live in the same object as the
  // session. The console in turn is built on err and in, and must stay declared after them, since
  // members are initialised in order of declaration.
  steps::SuitePaths paths;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};

  Practice() {
    // Without an engine there is no session to prepare. Tests that need one call SKIP_IF on skip
    // right after construction, before they touch s.
    if (!s) return;
    // New keys start above the rows the tests write themselves.
    Counters({"trfProntuario", "paTipiVoce", "trfVociProntuario", "trfScaglioniVoce", "trfEsecAutEuro",
              "trfTabOnoGradualeEuro", "trfTabOnoVeicolo", "trfTariffario", "paSchemiAggregazione", "paAggregati",
              "paElementiAggregazione", "SchedeTipiCampo", "SchedeTemplate"},
             1000);
    // The tariff loader looks for Temp/Tariffario2002.mdb beneath PathDati, so the folder must
    // exist before a test writes the file there.
    fs::create_directories(dir / "Temp");
    paths.PathDati = dir.Path();
    ctx.paths = &paths;
    ctx.console = &console;
  }
  int Count(const std::string& table) { return std::stoi(Select(*s, "SELECT COUNT(*) FROM " + table)[0]); }
};

using Fake = FakeStep;

// ---- builders ----------------------------------------------------------------

TEST(Builders, FindOrCreateTwiceGivesOneRowAndKeepsTheFirstValues) {
  // first and second share the natural key but, where the table has other values, differ in those;
  // otherKey changes the key itself. The second call must therefore return the first ID and leave
  // the row alone, and the third must add a row.
  struct Case {
    const char* name;
    const char* table;
    std::function<int64_t(db::DbSession&)> first, second, otherKey;
    const char* check;  // the row's values after both calls
    std::vector<std::string> expected;
  };
  // What counts as the key differs by table. A schedule is known by its description, an item by
  // schedule and voice type together, a bracket by item and upper limit. The bracket's second call
  // brings the amount 99 for limit 2582.28 and the row keeps 37. An item has nothing beside its
  // key, so its third call swaps 5 and 7 to show that the two columns are not mixed up.
  const std::vector<Case> cases = {
      {"schedule", "trfProntuario",
       [](db::DbSession& s) { return InserisciProntuario(s, "Prontuario dell'asta", true); },
       [](db::DbSession& s) { return InserisciProntuario(s, "Prontuario dell'asta", false); },
       [](db::DbSession& s) { return InserisciProntuario(s, "Prontuario dell'asta 2", false); },
       "SELECT ipr_Descrizione, ipr_ISZuvud FROM trfProntuario ORDER BY ipr_ID",
       {"Prontuario dell'asta|1", "Prontuario dell'asta 2|0"}},
      {"schedule item", "trfVociProntuario", [](db::DbSession& s) { return CollegaProntuarioTVoce(s, 5, 7); },
       [](db::DbSession& s) { return CollegaProntuarioTVoce(s, 5, 7); },
       [](db::DbSession& s) { return CollegaProntuarioTVoce(s, 7, 5); },
       "SELECT vpr_IDProntuario, vpr_IDTipoVoce FROM trfVociProntuario ORDER BY vpr_ID", {"5|7", "7|5"}},
      {"bracket", "trfScaglioniVoce",
       [](db::DbSession& s) { return InserisciScaglioneVoce(s, 3, 1, 2, 4, 2582.28, 37); },
       [](db::DbSession& s) { return InserisciScaglioneVoce(s, 3, 0, 0, 0, 2582.28, 99); },
       [](db::DbSession& s) { return InserisciScaglioneVoce(s, 3, 0, 0, 0, 999999999, 1000); },
       "SELECT spr_IDVoceProntuario, spr_Numeratore, spr_Denominatore, spr_BaseCalcolo, spr_LimiteSupEuro, "
       "spr_ImportoEuro FROM trfScaglioniVoce ORDER BY spr_ID",
       {"3|1|2|4|2582.28|37", "3|0|0|0|999999999|1000"}},
      {"voice type", "paTipiVoce",
       [](db::DbSession& s) {
         return InserisciTipoVoce(s, 3, "Attività fino all'avviso", 45, false, 0, true, 0, false, true, false);
       },
       [](db::DbSession& s) {
         // Category, calculation type, amount and flags all differ from the first call, yet the
         // same row must come back: when a description is given, it alone identifies the voice
         // type. The row stays O and 45, not A and 48.
         return InserisciTipoVoce(s, 2, "Attività fino all'avviso", 48, true, 12, false, 3, true, false, true);
       },
       [](db::DbSession& s) {
         return InserisciTipoVoce(s, 3, "Attività dopo l'avviso", 45, false, 0, true, 0, false, true, false);
       },
       "SELECT tvo_Descrizione, tvo_Categoria, tvo_TipoCalcolo FROM paTipiVoce ORDER BY tvo_ID",
       {"Attività fino all'avviso|O|45", "Attività dopo l'avviso|O|45"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // A new database for each case, so the count of 1 below speaks of this case's calls only.
    Practice p;
    SKIP_IF(p.skip);
    int64_t id = c.first(*p.s);
    EXPECT_GT(id, 0);
    EXPECT_EQ(c.second(*p.s), id);
    // Counted before otherKey runs, since that call adds a second row by design.
    EXPECT_EQ(p.Count(c.table), 1);
    int64_t other = c.otherKey(*p.s);
    EXPECT_GT(other, 0);
    EXPECT_NE(other, id);
    EXPECT_EQ(Select(*p.s, c.check), c.expected);
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(Builders, LookUpsUseTheNaturalKeyAndForeignKeysAreIds) {
  Fake f;
  // Only the bracket lookup is given a row. The other two lookups find nothing and go on to an
  // insert.
  f.state->rules.push_back({"FROM trfScaglioniVoce", false, Rows({"spr_ID"}, {{Value::Integer(77)}})});
  // The fake hands out keys from 1000, one for each insert. The item takes 1000, the bracket is
  // found as 77 and draws none, so the schedule gets 1001.
  EXPECT_EQ(CollegaProntuarioTVoce(*f.s, 12, 34), 1000);
  EXPECT_EQ(InserisciScaglioneVoce(*f.s, 56, 0, 0, 0, 100000, 1000), 77);
  // The apostrophe shows two things in the statement below: the literal is escaped, and a
  // description stored with its apostrophe already doubled is accepted too. 'A''B' stands for A'B
  // and 'A''''B' for A''B; the ORDER BY puts the exact spelling first when both rows exist.
  EXPECT_EQ(InserisciProntuario(*f.s, "A'B", false), 1001);
  EXPECT_EQ(f.state->statements,
            (std::vector<std::string>{
                "SELECT * FROM trfVociProntuario WHERE vpr_IDProntuario='12' AND vpr_IDTipoVoce='34'",
                "INSERT trfVociProntuario",
                // The bracket's limit is compared as the number it is.
                "SELECT * FROM trfScaglioniVoce WHERE spr_IDVoceProntuario=56 AND spr_LimiteSupEuro=100000",
                "SELECT * FROM trfProntuario WHERE (ipr_Descrizione='A''B' OR ipr_Descrizione='A''''B') ORDER BY CASE "
                "WHEN ipr_Descrizione='A''B' THEN 0 ELSE 1 END",
                "INSERT trfProntuario",
            }));
  ASSERT_EQ(f.state->writes.size(), 2u);
  const auto& item = f.state->writes[0];
  EXPECT_EQ(item.keyColumn, "vpr_ID");
  // Key value 0 asks the writer to draw a new key; the ID returned to the caller is the drawn one.
  EXPECT_EQ(item.keyValue, Value::Integer(0));
  ASSERT_EQ(item.fields.size(), 2u);
  EXPECT_EQ(item.fields[0], (std::pair<std::string, Value>{"vpr_IDProntuario", Value::Integer(12)}));
  EXPECT_EQ(item.fields[1], (std::pair<std::string, Value>{"vpr_IDTipoVoce", Value::Integer(34)}));
  // A plain schedule does not write the ZUVUD flag at all.
  const auto& schedule = f.state->writes[1];
  ASSERT_EQ(schedule.fields.size(), 1u);
  EXPECT_EQ(schedule.fields[0].first, "ipr_Descrizione");
}

// A bracket whose limit is not a whole number is found again: as a number
// the limit compares equal whatever text the server would give it.
TEST(Builders, ABracketWithADecimalLimitIsFoundAgain) {
  Practice p;
  SKIP_IF(p.skip);
  // 5164.57 and 0.1 have no exact binary form, so a limit turned into text with fewer digits on
  // the way to the server would miss the row just written, and the second call would add a
  // duplicate.
  for (double limite : {5164.57, 999999999.0, 0.1}) {
    SCOPED_TRACE(limite);
    const int64_t first = InserisciScaglioneVoce(*p.s, 7, 0, 0, 0, limite, 10);
    EXPECT_NE(first, 0);
    // The amount changes from 10 to 20 but is not part of the key, so the first row is still the
    // answer.
    EXPECT_EQ(InserisciScaglioneVoce(*p.s, 7, 0, 0, 0, limite, 20), first);
  }
  EXPECT_EQ(p.Count("trfScaglioniVoce"), 3);
}

// A lookup that could not be made adds nothing: the row may well be there.
TEST(Builders, ALookupThatFailsAddsNothing) {
  Fake f;
  // The rule matches any statement that contains SELECT and makes it fail, which is not the same
  // as a lookup that finds no row: that one leads to an insert, this one must not.
  f.state->rules.push_back({"SELECT", true, std::nullopt});
  LogCapture log;
  EXPECT_EQ(InserisciProntuario(*f.s, "P", false), 0);
  EXPECT_EQ(CollegaProntuarioTVoce(*f.s, 1, 2), 0);
  EXPECT_EQ(InserisciScaglioneVoce(*f.s, 1, 0, 0, 0, 5, 5), 0);
  EXPECT_EQ(InserisciTipoVoce(*f.s, 3, "V", 1, false, 0, false, 0, false, false, false), 0);
  EXPECT_TRUE(f.state->writes.empty());
}

TEST(Builders, AFailedWriteAnswersZero) {

  Fake f;
  // Here the lookups work and find nothing, so all four calls reach their insert and are refused
  // there. Zero is the common answer for "no row", and the functions that take such an ID, like
  // CollegaProntuarioTipoAtto, do nothing when given 0.
  f.state->failWrites = true;
  LogCapture log;
  EXPECT_EQ(InserisciProntuario(*f.s, "P", false), 0);
  EXPECT_EQ(CollegaProntuarioTVoce(*f.s, 1, 2), 0);
  EXPECT_EQ(InserisciScaglioneVoce(*f.s, 1, 0, 0, 0, 5, 5), 0);
  EXPECT_EQ(InserisciTipoVoce(*f.s, 3, "V", 1, false, 0, false, 0, false, false, false), 0);
  EXPECT_GE(log.Errors(), 1);  // the voice-type writer's failure is reported
}

TEST(InserisciTipoVoce, WithoutDescriptionOnlyLooksByCalculationType) {
  struct Case {
    const char* name;
    long tipoCalcolo;
    bool rowOf45;
    int64_t expected;  // -1: the existing row's ID
  };
  // With an empty description only a positive calculation type is looked up, and a miss returns 0
  // without creating a row. A voice type can thus be found by its type alone but never made
  // without a description.
  const std::vector<Case> cases = {
      {"type 45 exists", 45, true, -1},
      {"type 45 missing", 45, false, 0},
      {"type 0", 0, true, 0},
      {"negative type", -3, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Practice p;
    SKIP_IF(p.skip);
    if (c.rowOf45) {
      // Type 44 is there to be passed over: a lookup that ignored the calculation type could
      // return 3 instead of 14.
      p.Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_TipoCalcolo) VALUES (3, 'Altro', 44)");
      p.Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_TipoCalcolo) VALUES (14, 'Spese di copia', 45)");
      p.Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_TipoCalcolo) VALUES (0, '', 0)");
    }
    // The count is taken after the rows above are in, so an equal count afterwards means the call
    // inserted nothing.
    int before = p.Count("paTipiVoce");
    int64_t id = InserisciTipoVoce(*p.s, 3, "", c.tipoCalcolo, false, 0, true, 0, true, true, false);
    EXPECT_EQ(id, c.expected < 0 ? 14 : c.expected);
    EXPECT_EQ(p.Count("paTipiVoce"), before);
  }
  // Nothing at all is asked for calculation type 0.
  Fake f;
  // The ID alone could not show this, because the row of type 0 above has ID 0 as well. The empty
  // statement list does.
  EXPECT_EQ(InserisciTipoVoce(*f.s, 3, "", 0, false, 0, false, 0, false, false, false), 0);
  EXPECT_TRUE(f.state->statements.empty());
}

TEST(InserisciTipoVoce, WritesTheWriterPropertiesFromTheFlags) {
  struct Case {
    const char* name;
    long categoria;
    bool conNumero, flagX, flagR, flagT, conPercentuale;
    long qty;
    double importo;
    // categoria, ConNumero, QtyPercDefault, ImportoDefaultEuro, InSpeseGenerali,
    // Arrotondabile, Imponibile, ConPercentuale, Raggruppabile
    std::string row;
  };
  // Category 3 is stored as O and 2 as A. flagT sets tvo_Imponibile, flagR tvo_Arrotondabile, and
  // flagX shows up in both tvo_InSpeseGenerali and tvo_Raggruppabile. The quantity is kept only
  // with conNumero or conPercentuale: 10 stays 10 in the second case through the percentage, 4
  // stays 4 in the third through the number, and 4 becomes 0 in the last, which has neither.
  const std::vector<Case> cases = {
      {"fee phase, taxable", 3, false, true, false, true, false, 0, 0, "O|0|0|0|1|0|1|0|1"},
      {"overhead with percentage", 3, false, false, false, true, true, 10, 0, "O|0|10|0|0|0|1|1|0"},
      {"advance with quantity", 2, true, false, false, false, false, 4, 2.58, "A|1|4|2.58|0|0|0|0|0"},
      {"quantity ignored without its flag", 2, false, false, true, false, false, 4, 0, "A|0|0|0|0|1|0|0|0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Practice p;
    SKIP_IF(p.skip);
    // The arguments do not follow the order of the struct's fields: the amount comes before flagX
    // and the quantity between flagX and flagR. Several neighbours are numbers or bools that
    // convert silently, so a swap would still compile.
    int64_t id = InserisciTipoVoce(*p.s, c.categoria, "Voce", 29, c.conNumero, c.importo, c.flagX, c.qty, c.flagR,
                                   c.flagT, c.conPercentuale);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Select(*p.s, "SELECT tvo_Categoria, tvo_ConNumero, tvo_QtyPercDefault, tvo_ImportoDefaultEuro, "
                           "tvo_InSpeseGenerali, tvo_Arrotondabile, tvo_Imponibile, tvo_ConPercentuale, "
                           "tvo_Raggruppabile FROM paTipiVoce WHERE tvo_ID = " +
                               std::to_string(id)),
              std::vector<std::string>{c.row});
  }
}

TEST(InserisciTipoVoce, RoundableFeeIsFoundByTheReaderAndAnUnknownCategoryIsRefused) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  EXPECT_EQ(getIDTipoVoceArrotondabile(*p.s), 0);
  // Each of the two decoys misses one condition of the reader. This one is roundable and taxable
  // but has category A; the next is a taxable fee that is not roundable. Only the third row meets
  // all three conditions.
  InserisciTipoVoce(*p.s, 2, "Anticipo arrotondabile", 7, false, 0, false, 0, true, true, false);
  InserisciTipoVoce(*p.s, 3, "Compenso imponibile", 8, false, 0, false, 0, false, true, false);
  int64_t id = InserisciTipoVoce(*p.s, 3, "Compensi arrotondabili", 9, false, 0, false, 0, true, true, false);
  EXPECT_EQ(getIDTipoVoceArrotondabile(*p.s), id);
  EXPECT_EQ(log.Errors(), 0);

  // Category 7 has no letter to be stored as. The call answers 0, logs one error and writes no
  // row, so the count stays at the three rows made above.
  EXPECT_EQ(InserisciTipoVoce(*p.s, 7, "Categoria ignota", 9, false, 0, false, 0, false, false, false), 0);
  EXPECT_EQ(p.Count("paTipiVoce"), 3);
  EXPECT_EQ(log.Errors(), 1);

  Fake f;
  // Two rows qualify here; the reader takes the first one the query returns, 12, and ignores the
  // rest.
  f.state->rules.push_back({"tvo_Arrotondabile", false, Rows({"tvo_ID"}, {{Value::Integer(12)}, {Value::Integer(13)}})});
  EXPECT_EQ(getIDTipoVoceArrotondabile(*f.s), 12);
  EXPECT_EQ(f.state->statements,
            std::vector<std::string>{
                "Select tvo_ID FROM paTipiVoce WHERE tvo_Arrotondabile =1 AND tvo_Imponibile =1 AND tvo_Categoria ='O'"});
}

// ---- act types ---------------------------------------------------------------

TEST(ProntuarioTipoAtto, LinkAndReadWithTheirStatements) {
  struct LinkCase {
    int64_t prontuario, tipoAtto;
    std::vector<std::string> sql;
  };
  // Both IDs must be above zero before the UPDATE is sent. A schedule that could not be found or
  // created arrives as 0, and writing it would wipe the link the act type already has.
  const std::vector<LinkCase> links = {
      {5, 7, {"UPDATE prTipiPratica set tpr_IDProntuario=5 WHERE tpr_ID = 7"}},
      {0, 7, {}},
      {5, 0, {}},
      {-2, 7, {}},
  };
  for (const auto& c : links) {
    Fake f;
    CollegaProntuarioTipoAtto(*f.s, c.prontuario, c.tipoAtto);
    EXPECT_EQ(f.state->statements, c.sql) << c.prontuario << "/" << c.tipoAtto;
  }
  struct ReadCase {
    const char* name;
    int64_t tipoAtto;
    std::optional<db::DbRecordset> rows;  // nullopt: the query fails
    int64_t expected;
  };
  // A NULL link, a missing act type and a failed query all read as 0. A caller cannot tell them
  // apart from the result and must take 0 as "no schedule known".
  const std::vector<ReadCase> reads = {
      {"schedule", 7, Rows({"tpr_IDProntuario"}, {{Value::Integer(9)}}), 9},
      {"no schedule", 7, Rows({"tpr_IDProntuario"}, {{Value::Null()}}), 0},
      {"no row", 7, Rows({"tpr_IDProntuario"}, {}), 0},
      {"failed query", 7, std::nullopt, 0},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Fake f;
    // A case without rows turns into a rule that fails the query; otherwise the rule answers with
    // the given rows.
    f.state->rules.push_back({"prTipiPratica", !c.rows.has_value(), c.rows});
    EXPECT_EQ(LeggiProntuarioTipoAtto(*f.s, c.tipoAtto), c.expected);
    EXPECT_EQ(f.state->statements, std::vector<std::string>{"SELECT tpr_IDProntuario FROM prTipiPratica WHERE tpr_ID = 7"});
  }
  Fake f;
  // Act type 0 is answered without asking the database, just as CollegaProntuarioTipoAtto sends
  // nothing for it.
  EXPECT_EQ(LeggiProntuarioTipoAtto(*f.s, 0), 0);
  EXPECT_TRUE(f.state->statements.empty());
}

TEST(ProntuarioTipoAtto, ZeroScheduleLeavesTheActTypeUntouchedOnTheEngine) {
  Practice p;
  SKIP_IF(p.skip);
  p.Run("INSERT INTO prTipiPratica (tpr_ID, tpr_IDProntuario) VALUES (7, 2)");
  p.Run("INSERT INTO prTipiPratica (tpr_ID, tpr_IDProntuario) VALUES (8, NULL)");
  // Linking to 0 is no way to unlink: act type 7 keeps schedule 2.
  CollegaProntuarioTipoAtto(*p.s, 0, 7);
  EXPECT_EQ(LeggiProntuarioTipoAtto(*p.s, 7), 2);
  EXPECT_EQ(LeggiProntuarioTipoAtto(*p.s, 8), 0);
  CollegaProntuarioTipoAtto(*p.s, 4, 8);
  // Act type 7 is read again to show that the WHERE clause kept the update to row 8.
  EXPECT_EQ(LeggiProntuarioTipoAtto(*p.s, 7), 2);
  EXPECT_EQ(LeggiProntuarioTipoAtto(*p.s, 8), 4);
}

// ---- readers -----------------------------------------------------------------

TEST(IsNuovoTariffario, TheSmallestGraduatedFeeTells) {
  struct Case {
    const char* name;
    std::vector<const char*> fees;
    bool expected;
  };
  // The smallest fee decides: 37 means the 2002 tariff, 45 a newer one. The smallest is never
  // inserted first, so a reader that took the first row without sorting would see 62 in both
  // lists. An empty table and a lone NULL fee both count as not newer.
  const std::vector<Case> cases = {
      {"empty table", {}, false},
      {"2002 tariff", {"62", "37", "103"}, false},
      {"newer tariff", {"62", "45", "103"}, true},
      {"only a NULL fee", {"NULL"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Practice p;
    SKIP_IF(p.skip);
    int id = 1;
    // The fees are text because they go into the statement as they are, which lets one case insert
    // NULL.
    for (const char* fee : c.fees)
      p.Run("INSERT INTO trfTabOnoGradualeEuro (toge_ID, toge_Onorario) VALUES (" + std::to_string(id++) + ", " +
            fee + ")");
    EXPECT_EQ(IsNuovoTariffario(p.ctx), c.expected);
  }
  LogCapture log;
  Fake f;
  // A failed query also answers false, so false does not prove that the 2002 tariff is loaded,
  // only that no newer one was seen.
  f.state->rules.push_back({"trfTabOnoGradualeEuro", true, std::nullopt});
  EXPECT_FALSE(IsNuovoTariffario(f.ctx));
  EXPECT_EQ(f.state->statements,
            std::vector<std::string>{"SELECT TOP 1 toge_Onorario AS ONO FROM trfTabOnoGradualeEuro ORDER BY toge_onorario"});
}

TEST(GetCollTVAnticipazioniTrasferimento, AFailedQueryGivesAnEmptyCollection) {
  LogCapture log;
  Fake f;
  f.state->rules.push_back({"trfVociProntuario", true, std::nullopt});
  EXPECT_TRUE(GetCollTVAnticipazioniTrasferimento(f.ctx, 3).empty());
  // One statement only: after the failure the function neither tries again nor asks for anything
  // else. The filter holds the schedule from the argument and category A, the letter stored for
  // advances.
  ASSERT_EQ(f.state->statements.size(), 1u);
  EXPECT_NE(f.state->statements[0].find("vpr_IDProntuario = 3 AND paTipiVoce.tvo_Categoria = 'A'"), std::string::npos);
}

// ---- maintenance -------------------------------------------------------------

TEST(TrasferisciAnticipazioniTraProntuari, CopiesMissingAdvanceItemsOnce) {
  Practice p;
  SKIP_IF(p.skip);
  p.Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria) VALUES (1, 'Visure', 'A')");
  p.Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria) VALUES (2, 'Bollo', 'A')");
  p.Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria) VALUES (3, 'Onorario', 'O')");
  p.Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria) VALUES (4, 'Copie', 'A')");
  // Source 10 holds 1, 2 (with a bracket) and 3; target 20 already holds 2; 4 is in another schedule.
  p.Run("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (101, 10, 1)");
  p.Run("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (102, 10, 2)");
  p.Run("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (103, 10, 3)");
  p.Run("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (201, 20, 2)");
  p.Run("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (301, 30, 4)");
  // This bracket hangs on item 102, whose voice type the target already has. Since that item is
  // not copied, its bracket must not be either, and the table still counts one row at the end.
  p.Run("INSERT INTO trfScaglioniVoce (spr_ID, spr_IDVoceProntuario, spr_LimiteSupEuro) VALUES (1, 102, 5)");
  const std::string items = "SELECT vpr_IDTipoVoce FROM trfVociProntuario WHERE vpr_IDProntuario = 20 ORDER BY 1";

  // A zero on either side stops the copy, so the target still holds only its own item.
  TrasferisciAnticipazioniTraProntuari(p.ctx, 0, 20);
  TrasferisciAnticipazioniTraProntuari(p.ctx, 10, 0);
  EXPECT_EQ(Select(*p.s, items), std::vector<std::string>{"2"});

  // Of the three items in the source only voice type 1 moves: 2 is already in the target and 3 is
  // a fee, category O. Voice type 4 is an advance, but it belongs to schedule 30.
  TrasferisciAnticipazioniTraProntuari(p.ctx, 10, 20);
  EXPECT_EQ(Select(*p.s, items), (std::vector<std::string>{"1", "2"}));
  TrasferisciAnticipazioniTraProntuari(p.ctx, 10, 20);
  // Five items were written above and one was copied. A second copy on the rerun would make it
  // seven.
  EXPECT_EQ(p.Count("trfVociProntuario"), 6);
  EXPECT_EQ(p.Count("trfScaglioniVoce"), 1);
}

TEST(AddVoceInProntuario, AddsAnItemOnlyForAnExistingCalculationType) {
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    Fake f;
    f.state->rules.push_back(
        {"FROM paTipiVoce", false, exists ? Rows({"tvo_ID"}, {{Value::Integer(9)}, {Value::Integer(11)}}) : Rows({"tvo_ID"}, {})});
    // The caller provides the writer. It comes from the fake's own session, so what it writes ends
    // up in f.state->writes.
    auto writer = f.s->NewRowWriter();
    AddVoceInProntuario(f.ctx, *writer, 4, 36);
    EXPECT_EQ(f.state->statements[0], "SELECT tvo_ID FROM paTipiVoce WHERE tvo_TipoCalcolo = 36");
    ASSERT_EQ(f.state->writes.size(), exists ? 1u : 0u);
    if (!exists) continue;
    const auto& w = f.state->writes[0];
    EXPECT_EQ(w.table, "trfVociProntuario");
    EXPECT_EQ(w.keyValue, Value::Integer(0));
    ASSERT_EQ(w.fields.size(), 9u);
    EXPECT_EQ(w.fields[0], (std::pair<std::string, Value>{"vpr_IDProntuario", Value::Integer(4)}));
    EXPECT_EQ(w.fields[1], (std::pair<std::string, Value>{"vpr_IDTipoVoce", Value::Integer(9)}));
    // Beyond the two IDs, the other seven fields are written as explicit zeros rather than left
    // out.
    for (size_t i = 2; i < w.fields.size(); ++i) EXPECT_EQ(w.fields[i].second.AsDouble(), 0) << w.fields[i].first;
  }
}

TEST(AggiungiVociDerivateOnorario, MakesOnlyTheMissingOnes) {
  Practice p;
  SKIP_IF(p.skip);
  // Type 43 exists already, under another description and in category A. The function must go by
  // the calculation type and leave this row as it is, so that only 44 is missing.
  p.Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria, tvo_TipoCalcolo) VALUES (5, 'Fondo', 'A', 43)");
  AggiungiVociDerivateOnorario(p.ctx);
  AggiungiVociDerivateOnorario(p.ctx);
  // The NULLs in row 43 show that nothing was filled in afterwards, while the new row 44 carries
  // explicit zeros and an empty text in the last column. One row per type also shows that the
  // second call added nothing.
  EXPECT_EQ(Select(*p.s, "SELECT tvo_TipoCalcolo, tvo_Descrizione, tvo_Categoria, tvo_IDTipoAttivita, tvo_Imponibile, "
                         "tvo_InSpeseGenerali, tvo_ConPercentuale, tvo_Raggruppabile, tvo_ConNumero, "
                         "tvo_ImportoDefault, tvo_QtyPercDefault, tvo_Arrotondabile, tvo_CODTributo FROM paTipiVoce "
                         "ORDER BY tvo_TipoCalcolo"),
            (std::vector<std::string>{"43|Fondo|A|NULL|0|0|0|0|0|NULL|NULL|0|NULL", "44|Contributo Consiglio Notarile|O|44|1|1|1|0|0|0|0|0|"}));
}

// ---- the 2002 tariff ---------------------------------------------------------

const char* kTariffario =
    "#types: LONG,TEXT(10),TEXT(10),LONG,DOUBLE,DOUBLE,DOUBLE\n"
    "trf_ID,trf_Articolo,trf_Comma,trf_TipoCalcolo,trf_Diritti,trf_Onorario,trf_OnorarioEuro\n"
    "1,2,1,1,0,0,0\n"
    "2,3,1,2,5000,71640,37\n";
const char* kEsecAut =
    "#types: LONG,TEXT(255),DOUBLE,DOUBLE\n"
    "esau_ID,esau_Descrizione,esau_LimiteSupEuro,esau_OnorarioEuro\n"
    "1,Fino a 5164,5164.57,25.82\n";
// The smallest fee is 37, which is why IsNuovoTariffario still answers false once the load is
// done.
const char* kGraduale =
    "#types: LONG,DOUBLE,DOUBLE\n"
    "toge_ID,toge_LimiteSupEuro,toge_Onorario\n"
    "1,2582.28,37\n"
    "2,5164.57,62\n";
const char* kVeicolo =
    "#types: LONG,TEXT(255),DOUBLE,LONG\n"
    "tov_ID,tov_Descrizione,tov_OnorarioEuro,tov_IDVoceProntuario\n"
    "1,Procura,25.82,-1\n";
// Amounts are text with a decimal comma, quoted because the comma also separates the columns. The
// load has to turn "5,16" into 5.16 before it can go into an UPDATE.
const char* kTipiVoce =
    "#types: TEXT(255),TEXT(20)\n"
    "Descrizione,Importo\n"
    "Spese dell'atto,\"5,16\"\n"
    "Bollo Unico,\"232,41\"\n";

// Adds the starting rows and the tariff file to the empty practice database. Both must be in place
// before the loader is called: Seed writes through the session, while File only writes an Access
// file to disk, so a test that hands the loader a fake session can use File alone.
struct Tariffario2002 : Practice {
  // The practice rows the load touches: settings, the calculation condition,
  // and brackets of 'Liquidazione imposte' (item 5) and of another voice type (item 6).
  void Seed() {
    Run("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, cfg_Valore) "
        "VALUES (0, 0, 0, 'QuantoOgniTotFogliEuro', '4')");
    Run("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, cfg_Valore) "
        "VALUES (0, 0, 0, 'DirittoIscrizioneEstrattoEuro', '1')");
    Run("INSERT INTO repCalcOno (con_ID, con_IDTariffario) VALUES (41, 2)");
    Run("INSERT INTO trfProntuario (ipr_ID, ipr_Descrizione) VALUES (1, 'Tariffa notarile')");
    // This voice type is not in the file's TipiVoce table, so its default amount must still be 0
    // after the load, while 7 and 8 get theirs.
    Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_ImportoDefaultEuro) VALUES (6, 'Liquidazione imposte', 0)");
    Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_ImportoDefaultEuro) VALUES (7, 'Bollo Unico', 0)");
    Run("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_ImportoDefaultEuro) VALUES (8, 'Spese dell''atto', 0)");
    Run("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (5, 1, 6)");
    Run("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (6, 1, 7)");
    // The fixed changes pick brackets by spr_Importo and by the voice type's description. Bracket
    // 1 (40000) goes to 37 and bracket 2 (10000) to 9. Bracket 3 has the same 40000 as the first
    // but hangs on 'Bollo Unico', so it must keep 20.66.
    Run("INSERT INTO trfScaglioniVoce (spr_ID, spr_IDVoceProntuario, spr_Importo, spr_ImportoEuro) VALUES (1, 5, 40000, 20.66)");
    Run("INSERT INTO trfScaglioniVoce (spr_ID, spr_IDVoceProntuario, spr_Importo, spr_ImportoEuro) VALUES (2, 5, 10000, 5.16)");
    Run("INSERT INTO trfScaglioniVoce (spr_ID, spr_IDVoceProntuario, spr_Importo, spr_ImportoEuro) VALUES (3, 6, 40000, 20.66)");
    // ID 50 is not in the file. The row goes away only if the table is emptied before it is
    // filled, and it stays if the copy is never reached.
    Run("INSERT INTO trfEsecAutEuro (esau_ID, esau_Descrizione) VALUES (50, 'vecchia')");
    // The articles and vehicle fees are rewritten by key: the rows are there already.
    Run("INSERT INTO trfTariffario (trf_ID, trf_OnorarioEuro) VALUES (1, 1)");
    // The starting fee 1 differs from the file's 0 and 37, so a row that was not rewritten shows
    // up.
    Run("INSERT INTO trfTariffario (trf_ID, trf_OnorarioEuro) VALUES (2, 1)");
    Run("INSERT INTO trfTabOnoVeicolo (tov_ID, tov_OnorarioEuro) VALUES (1, 1)");
  }
  void File(bool withTariffario) {
    std::vector<std::pair<std::string, std::string>> tables = {
        {"trfEsecAutEuro", kEsecAut}, {"trfTabOnoGradualeEuro", kGraduale}, {"trfTabOnoVeicolo", kVeicolo},
        {"TipiVoce", kTipiVoce}};
    // Leaving out trfTariffario makes the first copy of the load fail while the file itself exists
    // and opens.
    if (withTariffario) tables.push_back({"trfTariffario", kTariffario});
    WriteAccess(dir / "Temp/Tariffario2002.mdb", tables);
  }
  std::vector<std::string> Settings() {
    // Sorted by code, the 'DirittoIscrizioneEstrattoEuro' value comes first and
    // 'QuantoOgniTotFogliEuro' second: the seeded pair reads "1", "4" and becomes "0,01", "5".
    return Select(*s, "SELECT cfg_Valore FROM ntrConfigurazioni ORDER BY cfg_CodConfig");
  }
};

TEST(AggiornaTariffario2002, LoadsTheTariffAndAppliesTheFixedChanges) {
  LogCapture log;
  Tariffario2002 t;
  SKIP_IF(t.skip);
  t.Seed();
  t.File(true);
  EXPECT_TRUE(AggiornaTariffario2002(t.ctx));
  EXPECT_EQ(Select(*t.s, "SELECT trf_ID, trf_OnorarioEuro FROM trfTariffario ORDER BY 1"),
            (std::vector<std::string>{"1|0", "2|37"}));
  EXPECT_EQ(Select(*t.s, "SELECT tov_OnorarioEuro FROM trfTabOnoVeicolo"), std::vector<std::string>{"25.82"});
  EXPECT_EQ(Select(*t.s, "SELECT esau_Descrizione FROM trfEsecAutEuro"), std::vector<std::string>{"Fino a 5164"});
  EXPECT_EQ(Select(*t.s, "SELECT toge_Onorario FROM trfTabOnoGradualeEuro ORDER BY 1"),
            (std::vector<std::string>{"37", "62"}));
  EXPECT_EQ(Select(*t.s, "SELECT tvo_ID, tvo_ImportoDefaultEuro FROM paTipiVoce ORDER BY tvo_ID"),
            (std::vector<std::string>{"6|0", "7|232.41", "8|5.16"}));
  EXPECT_EQ(t.Settings(), (std::vector<std::string>{"0,01", "5"}));
  EXPECT_EQ(Select(*t.s, "SELECT con_IDTariffario FROM repCalcOno"), std::vector<std::string>{"4"});
  // The third row is the control: same old amount, other voice type, no change.
  EXPECT_EQ(Select(*t.s, "SELECT spr_ID, spr_ImportoEuro FROM trfScaglioniVoce ORDER BY spr_ID"),
            (std::vector<std::string>{"1|37", "2|9", "3|20.66"}));
  EXPECT_FALSE(IsNuovoTariffario(t.ctx));
}

TEST(AggiornaTariffario2002, AFailedFirstCopySkipsTheOthersButNotTheFixedChanges) {
  LogCapture log;
  Tariffario2002 t;
  SKIP_IF(t.skip);
  t.Seed();
  t.File(false);
  // The result reports the failed copy even though the statements after the copies still ran.
  // False therefore does not mean that the practice is unchanged.
  EXPECT_FALSE(AggiornaTariffario2002(t.ctx));
  // The old row is still there: this table was not even emptied, because the load gave up on the
  // copies at trfTariffario.
  EXPECT_EQ(Select(*t.s, "SELECT esau_Descrizione FROM trfEsecAutEuro"), std::vector<std::string>{"vecchia"});
  EXPECT_EQ(t.Count("trfTabOnoGradualeEuro"), 0);
  EXPECT_EQ(Select(*t.s, "SELECT tvo_ImportoDefaultEuro FROM paTipiVoce WHERE tvo_ID = 7"), std::vector<std::string>{"0"});
  EXPECT_EQ(t.Settings(), (std::vector<std::string>{"0,01", "5"}));
  EXPECT_EQ(Select(*t.s, "SELECT spr_ImportoEuro FROM trfScaglioniVoce ORDER BY spr_ID"),
            (std::vector<std::string>{"37", "9", "20.66"}));
}

TEST(AggiornaTariffario2002, WithoutTheFileShowsTheMessageAndTouchesNothing) {
  LogCapture log;
  Practice p;
  bool opened = false;
  // The optional second argument opens the session the load works through. The file is checked
  // before that, so a missing file never costs a connection; the flag would show if the opener had
  // been called.
  EXPECT_FALSE(AggiornaTariffario2002(p.ctx, [&](steps::StepContext&) {
    opened = true;
    return std::unique_ptr<db::DbSession>();
  }));
  EXPECT_FALSE(opened);
  EXPECT_EQ(p.err.str(), "TelvaroDB: Non trovo il file " + p.dir.Path() + "/Temp/Tariffario2002.mdb\n");
}

TEST(AggiornaTariffario2002, FixedStatementsAndNoSessionNoWork) {
  Tariffario2002 t;
  // The file must exist, or the load would stop at its message before asking for a session.
  // Without trfTariffario the copies fail at once, which leaves just the fixed statements to
  // compare.
  t.File(false);
  // The second session does not open: nothing more happens.
  EXPECT_FALSE(AggiornaTariffario2002(t.ctx, [](steps::StepContext&) { return std::unique_ptr<db::DbSession>(); }));

  LogCapture log;
  std::shared_ptr<FakeState> state;
  // The opener fills state when the load calls it, so state can only be read after this line.
  EXPECT_FALSE(AggiornaTariffario2002(t.ctx, [&](steps::StepContext&) { return FakeSession(state); }));
  const std::string sub =
      " WHERE spr_ID IN (SELECT trfScaglioniVoce.spr_ID FROM trfProntuario "
      "INNER JOIN trfVociProntuario ON trfProntuario.ipr_ID = trfVociProntuario.vpr_IDProntuario "
      "INNER JOIN trfScaglioniVoce ON trfVociProntuario.vpr_ID = trfScaglioniVoce.spr_IDVoceProntuario "
      "INNER JOIN paTipiVoce ON trfVociProntuario.vpr_IDTipoVoce = paTipiVoce.tvo_ID "
      "WHERE trfScaglioniVoce.spr_importo = ";
  // The whole list is compared, so it also proves what is not sent: no row copies and no update of
  // paTipiVoce. Order counts as well, settings first, then the calculation condition, then the two
  // bracket updates.
  EXPECT_EQ(state->statements,
            (std::vector<std::string>{
                "Update ntrConfigurazioni Set cfg_Valore = '5' Where cfg_CodConfig = 'QuantoOgniTotFogliEuro'",
                "Update ntrConfigurazioni Set cfg_Valore = '0,01' Where cfg_CodConfig = 'DirittoIscrizioneEstrattoEuro'",
                "UPDATE repCalcOno Set con_IDTariffario = 4 WHERE con_ID = 41",
                "UPDATE trfScaglioniVoce SET spr_ImportoEuro = 37" + sub +
                    "40000 AND paTipiVoce.tvo_Descrizione = 'Liquidazione imposte')",
                "UPDATE trfScaglioniVoce SET spr_ImportoEuro = 9" + sub +
                    "10000 AND paTipiVoce.tvo_Descrizione = 'Liquidazione imposte')",
            }));
}

TEST(AggiornaTariffario2002, LoadsTheShippedFileIntoTheDemoOffice) {
  LogCapture log;
  TempDir dir;
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(demo::InitDemo(dir / "office", 0, out, error)) << error;
  std::string skip;
  auto s = OpenEmbedded(dir / "office/db/Ornavia.db", skip);
  SKIP_IF(skip);
  steps::SuitePaths paths;
  paths.PathDati = dir / "office/Dati";
  // The context is put together by hand because the demo office has its own databases. No opener
  // is passed to the loader this time, so practiceRequest has to name the same database file as
  // the session s that reads the results back.
  steps::StepContext ctx;
  ctx.session = s.get();
  ctx.paths = &paths;
  ctx.practiceRequest.kind = db::BackendKind::Embedded;
  ctx.practiceRequest.file = dir / "office/db/Ornavia.db";
  EXPECT_TRUE(AggiornaTariffario2002(ctx));
  // The return value covers the load's own steps; this also catches an error that was only logged.
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(Select(*s, "SELECT trf_OnorarioEuro FROM trfTariffario ORDER BY trf_ID"),
            (std::vector<std::string>{"0", "37", "9", "25.82", "51.65"}));
  EXPECT_EQ(Select(*s, "SELECT tvo_ImportoDefaultEuro FROM paTipiVoce WHERE tvo_Descrizione = 'Bollo Unico'"),
            std::vector<std::string>{"232.41"});
  EXPECT_EQ(Select(*s, "SELECT spr_ID, spr_ImportoEuro FROM trfScaglioniVoce ORDER BY spr_ID"),
            (std::vector<std::string>{"1|37", "2|9", "3|5.16"}));
  EXPECT_FALSE(IsNuovoTariffario(ctx));
}

TEST(AggiornaTipiVoce, QuotesDescriptionsAndStopsAtTheFirstBadAmount) {
  struct Case {
    const char* name;
    const char* rows;  // CSV rows after the header
    bool failUpdate;
    bool expected;
    std::vector<std::string> sql;
  };
  // An amount is trimmed and its comma becomes a point, so " 232,41 " is sent as 232.41. Text that
  // does not read as a number, or is empty, ends the loop with false before any statement is built
  // from it, and the valid "2" of row B is not sent either. A refused update ends it too: the
  // statement for A is in the list because it was tried, the one for B is missing.
  const std::vector<Case> cases = {
      {"two amounts", "Spese dell'atto,\"5,16\"\nBollo,\" 232,41 \"\n", false, true,
       {"UPDATE paTipivoce SET tvo_ImportoDefaultEuro = 5.16 WHERE tvo_Descrizione = 'Spese dell''atto'",
        "UPDATE paTipivoce SET tvo_ImportoDefaultEuro = 232.41 WHERE tvo_Descrizione = 'Bollo'"}},
      {"an amount that is no number is never sent", "A,\"1;DROP TABLE paTipiVoce\"\nB,\"2\"\n", false, false, {}},
      {"an empty amount", "A,\n", false, false, {}},
      {"a failed update stops the loop", "A,\"1\"\nB,\"2\"\n", true, false,
       {"UPDATE paTipivoce SET tvo_ImportoDefaultEuro = 1 WHERE tvo_Descrizione = 'A'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    TempDir dir;
    WriteAccess(dir / "t.mdb", {{"TipiVoce", std::string("#types: TEXT(255),TEXT(20)\nDescrizione,Importo\n") + c.rows}});
    db::DbError e;
    auto mdb = accessfile::AccessDatabase::Open(dir / "t.mdb", e);
    ASSERT_TRUE(mdb);
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    // Without this rule the fake accepts the updates. With it the first UPDATE fails, and the list
    // shows whether a second was tried.
    if (c.failUpdate) state->rules.push_back({"UPDATE", true, std::nullopt});
    EXPECT_EQ(AggiornaTipiVoce(*mdb, *s), c.expected);
    EXPECT_EQ(state->statements, c.sql);
  }
}

}  // namespace
}  // namespace refdata
