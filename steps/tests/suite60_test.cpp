// Suite Ornavia 6.0: the middleware address and the act descriptions.
#include <gtest/gtest.h>

#include <algorithm>

#include "StepTest.h"
#include "steps/Registry.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// Exercises two upgrade steps and the registry that hands steps out by name. Tests built on
// Scripted read back the statements and writes a step issued and can make a chosen one fail, while
// tests built on Practice insert rows, run the step and compare what the tables then hold. The
// LogCapture is created before the step is called, since its messages and error count are read
// afterwards. The steps under test return true even when a statement or write fails, so failures
// are checked through the log.
TEST(AggiornaDB_RV_60, SendsTheBatchExactlyBetweenItsLogLines) {
  LogCapture log;
  Scripted s;
  s.installation.middlewareUrl = "https://mw.example/adg";
  EXPECT_TRUE(AggiornaDB_RV_60(s.ctx));
  EXPECT_EQ(s.Sql(), Lines{"IF EXISTS( SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ADG_URLMiddleware') \r\n"
                           " BEGIN \r\n"
                           " UPDATE ntrConfigurazioni SET cfg_Valore= 'https://mw.example/adg' WHERE cfg_CodConfig = "
                           "'ADG_URLMiddleware' \r\n"
                           " END"});
  // The usufruct refresh ran first and, without its file, said so.
  EXPECT_NE(s.err.str().find("Non trovo il file /nonexistent-telvaro-test/Temp/TelvaroDB.mdb"), std::string::npos);
  Lines m = log.Messages();
  // Stops the test before front() and back() could touch an empty list. Two is a lower bound, so
  // other messages may stand between the entry and exit lines.
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m.front(), "AggiornaDB_RV_60 - ingresso");
  EXPECT_EQ(m.back(), "AggiornaDB_RV_60 - uscita");
}

// The return value can't reveal the failure, so the test relies on the single logged error and on
// the exit line still being written last.
TEST(AggiornaDB_RV_60, AFailingBatchStillEndsTheStepWithTrue) {
  LogCapture log;
  Scripted s;
  s.installation.middlewareUrl = "https://mw.example/adg";
  // The rule matches any statement containing the given text. The true flag makes that statement
  // fail, so no result rows are supplied.
  s.state->rules.push_back({"ADG_URLMiddleware", true, std::nullopt});
  EXPECT_TRUE(AggiornaDB_RV_60(s.ctx));
  EXPECT_EQ(log.Errors(), 1);
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_60 - uscita");
}

// Each case runs the real batch and compares the whole table, so a lost row, an extra row or a
// change to the wrong row all show up.
TEST(AggiornaDB_RV_60, WritesTheAddressOnlyIntoAnExistingRowAndKeepsItIntact) {
  struct Case {
    const char* name;
    bool rowExists;
    std::string url;
  } cases[] = {
      {"no configuration row", false, "https://mw.example/adg"},
      {"no address set: the stored one stays", true, ""},
      {"plain address", true, "https://mw.example/adg"},
      {"apostrophe", true, "https://mw.example/l'ufficio"},
      {"address that tries to end the statement", true, "x' WHERE 1=0 DELETE FROM ntrConfigurazioni --"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // Built inside the loop so that every case starts from its own data. The expected list counts
    // only the rows inserted here.
    Practice p;
    SKIP_IF(p.skip);
    // A bystander row: it must come through unchanged in every case, which shows that the WHERE
    // clause holds and that the address ending in a DELETE is stored as plain text.
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'ALTRO', 'resta')");
    if (c.rowExists) p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'ADG_URLMiddleware', 'vecchio')");
    p.installation.middlewareUrl = c.url;
    EXPECT_TRUE(AggiornaDB_RV_60(p.ctx));
    Lines expected = {"0|1|0|ALTRO|resta"};
    // ADG_URLMiddleware sorts before ALTRO, so its row goes to the front of the expected list.
    // Without an existing row nothing is added, and an empty address leaves "vecchio" in place.
    if (c.rowExists)
      expected.insert(expected.begin(), "0|0|0|ADG_URLMiddleware|" + (c.url.empty() ? "vecchio" : c.url));
    EXPECT_EQ(p.Rows("SELECT * FROM ntrConfigurazioni ORDER BY cfg_CodConfig"), expected);
    EXPECT_EQ(log.Errors(), 0);
  }
}

// The act description rows as stored: species|code|description, ordered.
Lines Descriptions(Practice& p) {
  // The convention type comes out as a fourth column, which is the trailing "|0" in the expected
  // lines. Ordering by tbd_ID last keeps rows that share species and code in a stable order.
  return p.Rows("SELECT tbd_IDSpecie, tbd_Codice, tbd_Descrizione, tbd_IDTipoConvenzione FROM notaTabDescrizioneAtti "
                "ORDER BY tbd_IDSpecie, tbd_Codice, tbd_ID");
}

// Rows looked up by description are inserted when missing, whereas the six looked up by code are
// only rewritten when present. An empty table therefore ends with 36 rows and none of the six
// codes.
TEST(AggiornaDB_RV_60b, OnAnEmptyTableAddsTheDescribedRowsButNotTheCodedOnes) {
  LogCapture log;
  Practice p({"notaTabSpecie", "notaTabDescrizioneAtti"});
  SKIP_IF(p.skip);
  EXPECT_TRUE(AggiornaDB_RV_60b(p.ctx));
  EXPECT_EQ(p.Rows("SELECT tbs_TipoOfNota, tbs_IDSpecie, tbs_Descrizione FROM notaTabSpecie"),
            Lines{"I|10|Ipoteca su concessione amministrativa-riscossione"});
  Lines rows = Descriptions(p);
  EXPECT_EQ(rows.size(), 36u);
  for (const char* coded : {"709", "710", "711", "805", "806", "807"})
    EXPECT_EQ(p.Rows(std::string("SELECT tbd_ID FROM notaTabDescrizioneAtti WHERE tbd_Codice = '") + coded + "'"),
              Lines{})
        << coded;
  // Texts exactly as the release gives them, typographic apostrophes kept
  // and plain ones single.
  auto has = [&](const std::string& line) { return std::find(rows.begin(), rows.end(), line) != rows.end(); };
  EXPECT_TRUE(has("3|416|Prescrizioni e condizioni nell’autorizzazione all’alienazione (artt.55 bis e 56 d.lgs. "
                  "42/2004)|0"));
  EXPECT_TRUE(has("19|835|Decreto definitivo di accoglimento della Corte d’Appello|0"));
  EXPECT_TRUE(has("19|836|Decreto definitivo di rigetto della Corte d'Appello|0"));
  EXPECT_TRUE(has("18|738|Decreto definitivo di rigetto della Corte d'Appello|0"));
  // Code 179 appears under species 1 and again under species 9, so a code identifies a row only
  // together with its species.
  EXPECT_TRUE(has("1|179|Rimozione di vincoli (art. 31 comma 49 bis L. n. 448/1998)|0"));
  EXPECT_TRUE(has("9|179|Concessione a garanzia di prestito vitalizio (art.11 quaterdecies, comma 12, d.l. n. "
                  "203/2005)|0"));
  EXPECT_EQ(log.Errors(), 0);
  Lines m = log.Messages();
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // comma inside the braces.
  EXPECT_EQ(m, (Lines{"AggiornaDB_RV_60b - ingresso", "AggiornaDB_RV_60b - uscita"}));
}

// Covers both lookup routes on existing rows, then runs the step again on its own output. IDs must
// survive, since the rows are updated and not deleted and reinserted.
TEST(AggiornaDB_RV_60b, RewritesFoundRowsInPlaceAndASecondRunChangesNothing) {
  LogCapture log;
  Practice p({"notaTabSpecie", "notaTabDescrizioneAtti"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");  // above the rows already there
  p.Exec("INSERT INTO notaTabSpecie VALUES (4, 'T', 10, 'vecchia specie')");
  // Found by description and species. The code X becomes 623 and the convention type 7 becomes 0,
  // while ID 50 stays.
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (50, 7, 13, 'Decreto del giudice tributario', 'X')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (51, 0, 18, 'vecchio testo', '709')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (52, 0, 19, 'vecchio testo', '806')");
  // The doubled apostrophe is SQL quoting, so the stored text has a single one. The description
  // finds the row, and its code 999 is replaced by 836.
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (53, 0, 19, 'Decreto definitivo di rigetto della Corte d''Appello', "
         "'999')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (55, 0, 17, 'vecchio testo', '709')");  // another species
  EXPECT_TRUE(AggiornaDB_RV_60b(p.ctx));
  auto byId = [&](int id) {
    return p.Rows("SELECT tbd_IDTipoConvenzione, tbd_IDSpecie, tbd_Codice, tbd_Descrizione FROM notaTabDescrizioneAtti "
                  "WHERE tbd_ID = " + std::to_string(id));
  };
  EXPECT_EQ(p.Rows("SELECT * FROM notaTabSpecie"), Lines{"4|I|10|Ipoteca su concessione amministrativa-riscossione"});
  EXPECT_EQ(byId(50), Lines{"0|13|623|Decreto del giudice tributario"});
  EXPECT_EQ(byId(51), Lines{"0|18|709|Decreto definitivo del Tribunale (valido fino al 30/09/2024)"});
  EXPECT_EQ(byId(52), Lines{"0|19|806|Decreto definitivo Corte d’Appello (valido fino al 30/09/2024)"});
  EXPECT_EQ(byId(53), Lines{"0|19|836|Decreto definitivo di rigetto della Corte d'Appello"});
  EXPECT_EQ(byId(55), Lines{"0|17|709|vecchio testo"});
  // Found rows were rewritten, so 36 added rows less the two found by
  // description.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM notaTabDescrizioneAtti"), Lines{std::to_string(5 + 34)});

  const Lines first = Descriptions(p);
  // IDs are captured along with codes so that the second run can be checked for renumbering as
  // well as for changed content.
  const Lines firstIds = p.Rows("SELECT tbd_ID, tbd_Codice FROM notaTabDescrizioneAtti ORDER BY tbd_ID");
  EXPECT_TRUE(AggiornaDB_RV_60b(p.ctx));
  Lines second = Descriptions(p);
  Lines secondIds = p.Rows("SELECT tbd_ID, tbd_Codice FROM notaTabDescrizioneAtti ORDER BY tbd_ID");
  // Every row of the first run is still there, unchanged and under its ID;
  // the one row the release looks up by its old spelling (835, "d'Appello")
  // is not found again under its new one and comes back once more.
  ASSERT_EQ(secondIds.size(), firstIds.size() + 1);
  // New IDs lie above the existing ones, so the row added by the second run sorts last and
  // dropping it must give back the first list exactly.
  EXPECT_EQ(Lines(secondIds.begin(), secondIds.end() - 1), firstIds);
  // Compares only from the separator on, leaving the newly assigned ID out of the check.
  EXPECT_EQ(secondIds.back().substr(secondIds.back().find('|')), "|835");
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM notaTabSpecie"), Lines{"1"});
  EXPECT_EQ(log.Errors(), 0);
}

// The lookup uses the plain apostrophe and the write uses the typographic one. With the old
// spelling present, row 60 is updated in place and no second 835 row appears.
TEST(AggiornaDB_RV_60b, TheOldSpellingOf835IsRewrittenToTheNewOne) {
  Practice p({"notaTabSpecie", "notaTabDescrizioneAtti"});
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (60, 0, 19, 'Decreto definitivo di accoglimento della Corte "
         "d''Appello', '835')");
  EXPECT_TRUE(AggiornaDB_RV_60b(p.ctx));
  EXPECT_EQ(p.Rows("SELECT tbd_ID, tbd_Descrizione FROM notaTabDescrizioneAtti WHERE tbd_Codice = '835'"),
            Lines{"60|Decreto definitivo di accoglimento della Corte d’Appello"});
}

TEST(AggiornaDB_RV_60b, LookupsAndWritesOnTheScriptedBackend) {
  LogCapture log;
  Scripted s;
  // Species 10 and the coded row 710 exist; the 5th write fails.
  s.state->rules.push_back({"FROM notaTabSpecie WHERE tbs_IDSpecie=10", false, Rows({"tbs_ID"}, {{db::Value::Integer(4)}})});
  s.state->rules.push_back(
      {"WHERE tbd_Codice=710 AND tbd_IDSpecie=18", false, Rows({"tbd_ID"}, {{db::Value::Integer(77)}})});
  // The index counts from zero, so 4 is the fifth write, one of the added description rows.
  s.state->failWriteAt = 4;
  EXPECT_TRUE(AggiornaDB_RV_60b(s.ctx));
  Lines sql = s.Sql();
  // One species lookup, 36 by description and 6 by code make 43. The assertion also guards the
  // fixed indexes used below.
  ASSERT_EQ(sql.size(), 43u);
  EXPECT_EQ(sql[0], "SELECT * FROM notaTabSpecie WHERE tbs_IDSpecie=10");
  EXPECT_EQ(sql[1], "SELECT * FROM notaTabDescrizioneAtti WHERE tbd_Descrizione='Rimozione di vincoli (art. 31 comma "
                    "49 bis L. n. 448/1998)' AND tbd_IDSpecie=1");
  // A description with an apostrophe also finds the form an earlier release
  // stored with it doubled, the plain one first.
  EXPECT_EQ(sql[28], "SELECT * FROM notaTabDescrizioneAtti WHERE (tbd_Descrizione='Decreto definitivo di rigetto della "
                     "Corte d''Appello' OR tbd_Descrizione='Decreto definitivo di rigetto della Corte d''''Appello') "
                     "AND tbd_IDSpecie=18 ORDER BY CASE WHEN tbd_Descrizione='Decreto definitivo di rigetto della "
                     "Corte d''Appello' THEN 0 ELSE 1 END");
  // Index 0 is the species and 1 to 30 are description lookups, so the first lookup by code falls
  // at 31.
  EXPECT_EQ(sql[31], "SELECT * FROM notaTabDescrizioneAtti WHERE tbd_Codice=709 AND tbd_IDSpecie=18");
  EXPECT_EQ(sql[36], "SELECT * FROM notaTabDescrizioneAtti WHERE (tbd_Descrizione='Decreto definitivo di accoglimento "
                     "della Corte d''Appello' OR tbd_Descrizione='Decreto definitivo di accoglimento della Corte "
                     "d''''Appello') AND tbd_IDSpecie=19 ORDER BY CASE WHEN tbd_Descrizione='Decreto definitivo di "
                     "accoglimento della Corte d''Appello' THEN 0 ELSE 1 END");

  // The species row rewritten under its ID, 36 rows added, the found coded
  // row rewritten; the failed write was reported and the next row followed.
  ASSERT_EQ(s.state->writes.size(), 38u);
  EXPECT_EQ(s.state->writes[0].table, "notaTabSpecie");
  EXPECT_EQ(s.state->writeModes[0], 1);
  EXPECT_EQ(s.state->writes[0].keyValue, db::Value::Integer(4));
  // Write 0 is the species and writes 1 to 30 are added descriptions. Code 709 has no row and
  // writes nothing, so the rewrite of 710 is write 31, although its lookup is statement 32.
  const auto& coded = s.state->writes[31];
  EXPECT_EQ(s.state->writeModes[31], 1);
  EXPECT_EQ(coded.keyValue, db::Value::Integer(77));
  ASSERT_EQ(coded.fields.size(), 4u);
  EXPECT_EQ(coded.fields[0].first, "tbd_IDTipoConvenzione");
  // Field values carry the apostrophe single, unlike the quoted text in the lookup statements.
  EXPECT_EQ(coded.fields[2].second, db::Value::Text("Decreto definitivo Corte d'Appello (valido fino al 30/09/2024)"));
  EXPECT_EQ(coded.fields[3].second, db::Value::Text("710"));
  EXPECT_EQ(log.Errors(), 1);
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_60b - uscita");
}

// Each built step is registered under its own name.
TEST(Registry, BuiltStepsStandUnderTheirOwnNames) {
  // Pairs each name with the procedure itself, so a step registered under another step's name
  // fails the comparison as surely as a missing one.
  const std::vector<std::pair<const char*, StepProc>> built = {
      {"AggiornaDB_RV_50_SP1", AggiornaDB_RV_50_SP1},   {"AggiornaDB_RV_50_SP2", AggiornaDB_RV_50_SP2},
      {"AggiornaDB_RV_51_SP2", AggiornaDB_RV_51_SP2},   {"AggiornaDB_RV_51_SP2c", AggiornaDB_RV_51_SP2c},
      {"AggiornaDB_RV_52_SP1", AggiornaDB_RV_52_SP1},   {"AggiornaDB_RV_53_SP4", AggiornaDB_RV_53_SP4},
      {"AggiornaDB_RV_53_SP5", AggiornaDB_RV_53_SP5},   {"AggiornaDB_RV_53_SP7", AggiornaDB_RV_53_SP7},
      {"AggiornaDB_RV_53_SP8", AggiornaDB_RV_53_SP8},   {"AggiornaDB_RV_54", AggiornaDB_RV_54},
      {"AggiornaDB_RV_54_SP1", AggiornaDB_RV_54_SP1},   {"AggiornaDB_RV_54_SP2", AggiornaDB_RV_54_SP2},
      {"AggiornaDB_RV_54_SP7", AggiornaDB_RV_54_SP7},   {"AggiornaDB_RV_54_SP12", AggiornaDB_RV_54_SP12},
      {"AggiornaDB_RV_54_SP14a", AggiornaDB_RV_54_SP14a}, {"AggiornaDB_RV_54_SP17", AggiornaDB_RV_54_SP17},
      {"AggiornaDB_RV_54_SP18", AggiornaDB_RV_54_SP18}, {"AggiornaDB_RV_54_SP19", AggiornaDB_RV_54_SP19},
      {"AggiornaDB_RV_54_SP201", AggiornaDB_RV_54_SP201}, {"AggiornaDB_RV_60", AggiornaDB_RV_60},
      {"AggiornaDB_RV_60b", AggiornaDB_RV_60b},
  };
  const Registry& r = DefaultRegistry();
  for (const auto& [name, proc] : built) {
    const StepFn* fn = r.Find(name);
    // The pointer must be checked before it is dereferenced on the next line, and the entry found
    // must also hold something callable. Either failure ends the test, while a wrong procedure
    // lets the loop go on to the remaining names.
    ASSERT_NE(fn, nullptr) << name;
    ASSERT_TRUE(static_cast<bool>(*fn)) << name;
    EXPECT_EQ(r.Procedure(name), proc) << name;
  }
}

}  // namespace
}  // namespace steps
