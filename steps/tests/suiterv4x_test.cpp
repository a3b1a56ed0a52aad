// Suite Ornavia 3.5 to 4.1: check types at fixed IDs, typologies,
// surrogation texts, the single stamp duty, valuation coefficients, practice
// names, the anti-money-laundering script, fee settings and deed-kind fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "StepTest.h"
#include "steps/Registry.h"
#include "steps/Steps.h"
#include "system/ErrorPattern.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// The five rows go in as separate batches in the order 4, 5, 7, 10, 11, and a refused one ends the
// step. Rows written before the failure stay, so the second case keeps 4 and 5 while 7 still holds
// its old description.
TEST(AggiornaDB_RV_40, WritesTheFiveTypologiesAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    const char* seven;  // the stored typology 7
    bool answer;
    Lines expected;
  } cases[] = {
      {"all five", "Ricevute", true,
       {"4|Visure", "5|Documenti identificativi", "7|Ricevute", "10|Planimetrie", "11|Mappe"}},
      // ID 7 taken by another description: its batch fails, 10 and 11 wait.
      {"stops at 7", "Vecchie ricevute", false, {"4|Visure", "5|Documenti identificativi", "7|Vecchie ricevute"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    // Typology 7 is stored before the step in both cases. With 'Ricevute' the step finds its own
    // description and goes on; with 'Vecchie ricevute' it must neither overwrite the row nor go
    // past it.
    p.Exec(std::string("INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (7, '") + c.seven + "')");
    // The second pass meets the rows of the first. Both the answer and the table must come out the
    // same, so rows already there with the right description count as done, and a conflict at 7 is
    // reported again.
    for (int run = 1; run <= 2; ++run) {
      EXPECT_EQ(AggiornaDB_RV_40(p.ctx), c.answer);
      EXPECT_EQ(p.Rows("SELECT typ_ID, typ_Description FROM gdoTypologies ORDER BY typ_ID"), c.expected);
    }
  }
}

// The scripted session records the SQL instead of running it, so the whole text is compared. The
// apostrophe of "dell'art." has to arrive doubled, or the literal would end there and the
// statement would break. Comparing the full list also shows that nothing else is sent.
TEST(AggiornaDB_RV_40_SP1, SendsBothDescriptionsQuoted) {
  LogCapture log;
  Scripted s;
  EXPECT_TRUE(AggiornaDB_RV_40_SP1(s.ctx));
  EXPECT_EQ(s.Sql(), (Lines{"UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = 'Surrogazione ai sensi dell''art. 120 "
                            "quater del d.lgs. 385/1993' WHERE tbd_ID = 291",
                            "UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = 'Surrogazione in quota mutuo "
                            "frazionato ai sensi dell''art. 120 quater del D.lgs. 385/1993' WHERE tbd_ID = 292"}));
}

// ---- Check types at fixed IDs (3.5 and 4.0) ----

// A practice database whose statement failures show in the log, with the
// data folder and the console a step may need, and a dump for "a rerun
// changes nothing".
struct Catalogo : PracticeDb {
  // The context built in the constructor keeps the addresses of this member and of the console, so
  // both have to live as long as the context does.
  SuitePaths paths;
  // Both streams stand above the console because members are initialised in the order of
  // declaration and the console is built from them. Tests read this one to see what a step told
  // the user.
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};

  // The data folder is only named here, not created, so a test that needs files in it makes the
  // folder itself. The session can be absent when no database is available; the check on it lets
  // construction finish, and the test then leaves through its skip test.
  Catalogo() {
    paths.PathDati = dir / "Dati";
    ctx.paths = &paths;
    ctx.console = &console;
    if (s) ReportErrorsToLog();
  }
  // ID, message, group, activation and law; texts the release leaves open
  // show as their "[demo]" mark.
  Lines Errori() {
    // The mark is six characters long, hence the 6 in LEFT: '[demo] errTipoErrori 1' shows as
    // '[demo]'. Only the message is shortened, so a law supplied by the same list still shows its
    // full text. A null message takes the ELSE branch and reads as NULL. The order by ID makes the
    // result comparable line by line.
    return (*this)("SELECT err_ID, CASE WHEN LEFT(err_Messaggio, 6) = '[demo]' THEN '[demo]' ELSE err_Messaggio END, "
                   "err_Gruppo, err_Attivato, err_Legge FROM errTipoErrori ORDER BY err_ID");
  }
  // The call to at(0) throws when the table has no counter row, so a test has to set up the
  // counter of errTipoErrori before it asks for this value.
  std::string Contatore() { return (*this)("SELECT Contatore FROM Contatori WHERE Tabella = 'errTipoErrori'").at(0); }
};

// A std::string rather than a character array, because the expected lines are joined to it with +,
// which two plain literals do not allow.
const std::string kLegge42 = "Art.42 Principi di Deontologia dei Notai";

// The fixed IDs 114 to 120 lie outside the installation's own range, so the step has to move the
// counter to reach them and bring it back afterwards. The test checks that, then the drafts and
// the tax codes, and finally compares full dumps around a second run.
TEST(AggiornaDB_RV_35, AddsCheckTypes114To120AtTheirIDsThenDraftsAndTaxCodesOnce) {
  struct Case {
    const char* name;
    const char* bozze3;  // the drafts of type 3, of another category
    Lines bozze;
  } cases[] = {
      {"no type has the inheritance drafts", "Compravendite", {"1|Successioni", "2|Successioni", "3|Compravendite"}},
      {"a type has them already", "Successioni", {"1|NULL", "2|Varie", "3|Successioni"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LogCapture log;
    Catalogo c;
    SKIP_IF(c.skip);
    // The installation's IDs run from 1000; the counter stands far above.
    // 116 is there already: it is kept and the chain goes on.
    c.s->ServerInfo().Set(false, 1000, 1999);
    // The value 5000 is above both the fixed IDs and the range 1000 to 1999. A step that merely
    // drew the next key would write 5001, so finding the rows at 114 to 120 proves that the
    // counter was set for them.
    c.Counters({"errTipoErrori"}, 5000);
    // The one row inside the installation's range. After the step the counter must read 1005, the
    // highest ID there, and not 120 or the 5000 it started from, or later rows would get keys
    // outside the range or in the wrong place.
    c.Run("INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (1005, 'di questa installazione')");
    c.Run("INSERT INTO errTipoErrori (err_ID, err_Messaggio, err_Gruppo) VALUES (116, 'vecchio', 'X')");
    // This setting names category 7 as the one whose practice types receive the drafts. Types 1
    // and 2 below belong to it and type 3, of category 4, does not.
    c.Run("INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'CATEGORIA_CIS', '7')");
    c.Run("INSERT INTO prTipiPratica (tpr_ID, tpr_IDCategoriaAtto, tpr_Bozze) VALUES (1, 7, NULL)");
    c.Run("INSERT INTO prTipiPratica (tpr_ID, tpr_IDCategoriaAtto, tpr_Bozze) VALUES (2, 7, 'Varie')");
    c.Run(std::string("INSERT INTO prTipiPratica (tpr_ID, tpr_IDCategoriaAtto, tpr_Bozze) VALUES (3, 4, '") + k.bozze3 +
          "')");
    // The code is present with a description of its own. The step looks for the code alone, so
    // this text must survive while the other five codes are added.
    c.Run("INSERT INTO TabCodTributi VALUES ('671T', 'GIA PRESENTE')");

    // One run has to return true even though 116 exists. Seven IDs less the one kept leave six new
    // rows, which is the 6 expected from the count further down; row 116 keeps its group X and its
    // null activation.
    EXPECT_TRUE(AggiornaDB_RV_35(c.ctx));
    EXPECT_EQ(c.Errori(), (Lines{"114|Provincia di residenza non corretta|#|1|NULL",
                                 "115|Provincia del domicilio non corretta|#|1|NULL", "116|vecchio|X|NULL|NULL",
                                 "117|Presenza di immobili da trascrivere|A|1|NULL", "118|[demo]|S|1|NULL",
                                 "119|Menzione dell'avvenuta lettura della scrittura privata mancante|#|1|" + kLegge42,
                                 "120|Menzione della lettura della scrittura privata imprecisa. Manca il riferimento "
                                 "alle parti|#|1|" + kLegge42,
                                 "1005|di questa installazione|NULL|NULL|NULL"}));
    // The texts, categories and sanctions the release pack supplies.
    EXPECT_EQ(c("SELECT COUNT(*) FROM errTipoErrori WHERE err_ID BETWEEN 114 AND 120 AND LEFT(err_Controllo, 6) = "
                "'[demo]' AND LEFT(CAST(err_Dettaglio AS varchar(255)), 6) = '[demo]' AND err_IDCategoria = 0 AND "
                "err_IDSanzione = 0"),
              Lines{"6"});
    // Back in the installation's range, at its highest ID there.
    EXPECT_EQ(c.Contatore(), "1005");
    EXPECT_EQ(c("SELECT tpr_ID, tpr_Bozze FROM prTipiPratica ORDER BY tpr_ID"), k.bozze);
    EXPECT_EQ(c("SELECT * FROM TabCodTributi ORDER BY tct_CodiceTributo"),
              (Lines{"671T|GIA PRESENTE", "672T|SANZIONE PECUNIARIA IMPOSTE SULLE SUCCESSIONI E DONAZIONI",
                     "673T|SANZIONE PECUNIARIA INVIM",
                     "674T|SANZIONE PECUNIARIA IMPOSTA E TASSE IPOTECARIE E CATASTALI",
                     "675T|SANZIONE PECUNIARIA IMPOSTA DI BOLLO",
                     "687T|SANZIONE PECUNIARIA IMPOSTE SOSTITUTIVE DELLE IMPOSTE INDIRETTE"}));
    EXPECT_EQ(log.Errors(), 0);

    // The dump covers more than the queries above, so a second run that moved a counter or touched
    // an unrelated row would show too. The range is set again so that both runs start from 1000 to
    // 1999.
    const std::string after = c.Dump();
    c.s->ServerInfo().Set(false, 1000, 1999);
    EXPECT_TRUE(AggiornaDB_RV_35(c.ctx));
    EXPECT_EQ(c.Dump(), after);
  }
}

// Three stages follow one another: check types, drafts, tax codes. The scripted session refuses
// one statement or hands out a wrong key, and the recorded SQL shows how far the step went. A
// refused statement is recorded as well, so it counts as sent.
TEST(AggiornaDB_RV_35, AFailedStageSkipsTheRemainingStagesAndAnswersFalse) {
  // These stand in the order the step sends them, which is not the numeric one: 675, 671, 674,
  // 687, 672, 673. Both the count of sent codes and the comparison of the last statements depend
  // on that order.
  const Lines tributi = {
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '675T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('675T','SANZIONE PECUNIARIA IMPOSTA DI BOLLO')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '671T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('671T','SANZIONE PECUNIARIA IMPOSTA DI REGISTRO')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '674T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('674T','SANZIONE PECUNIARIA IMPOSTA E TASSE IPOTECARIE E "
      "CATASTALI')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '687T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('687T','SANZIONE PECUNIARIA IMPOSTE SOSTITUTIVE DELLE IMPOSTE "
      "INDIRETTE')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '672T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('672T','SANZIONE PECUNIARIA IMPOSTE SULLE SUCCESSIONI E "
      "DONAZIONI')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '673T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('673T','SANZIONE PECUNIARIA INVIM')",
  };
  // The guard and the update travel as one statement. The subquery takes the category from the
  // settings, so the step itself needs no value from the database to build this text.
  const std::string bozze =
      "IF NOT EXISTS (SELECT * FROM prTipiPratica WHERE tpr_Bozze = 'Successioni') UPDATE prTipiPratica SET tpr_Bozze "
      "= 'Successioni' WHERE tpr_IDCategoriaAtto IN (SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = "
      "'CATEGORIA_CIS')";
  struct Case {
    const char* name;
    int64_t nextId;       // the key the writer hands out for 117
    const char* failing;  // the statement refused
    bool answer;
    bool after117;        // 118 to 120 still looked up
    size_t tributi;       // tax-code batches sent
  } cases[] = {
      {"117 added under its ID", 117, nullptr, true, true, 6},
      {"117 given another ID", 2001, nullptr, false, false, 0},
      {"counter of 117 refused", 117, "SET Contatore=116 ", false, false, 0},
      {"drafts refused", 117, "tpr_Bozze", false, true, 0},
      {"second tax code refused", 117, "'671T'", false, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Scripted s;
    s.state->nextId = c.nextId;
    // A rule with true and no rows makes any statement containing the text fail. It is added ahead
    // of the lookup answers below. The counter text in the cases ends in a space so that it
    // matches the value 116 and nothing longer.
    if (c.failing) s.state->rules.push_back({c.failing, true, std::nullopt});
    // The lookup of 117 matches this rule and the general one after it, and the test needs the
    // empty answer, so the specific rule comes first. The other IDs are all reported as present,
    // which leaves 117 as the single row to write.
    s.state->rules.push_back({"WHERE err_ID=117", false, Rows({"err_ID"}, {})});
    s.state->rules.push_back({"WHERE err_ID=", false, Rows({"err_ID"}, {{db::Value::Integer(1)}})});
    EXPECT_EQ(AggiornaDB_RV_35(s.ctx), c.answer);
    const Lines sql = s.Sql();
    // Compares whole statements, not fragments, so a change in spacing or quoting counts as not
    // sent.
    auto sent = [&](const std::string& text) { return std::find(sql.begin(), sql.end(), text) != sql.end(); };
    EXPECT_EQ(sent("SELECT * FROM errTipoErrori WHERE err_ID=118"), c.after117);
    EXPECT_EQ(sent(bozze), c.after117);
    // Counts the codes sent from the start of the list up to the first gap. A code sent after a
    // skipped one would not be counted, so the number also checks the order of stopping: a refusal
    // at the second code gives 2.
    size_t n = 0;
    while (n < tributi.size() && sent(tributi[n])) ++n;
    EXPECT_EQ(n, c.tributi);
    // On success the last seven statements are the drafts followed by the six tax codes. This
    // fixes the order of the stages, not only their presence. The size is asserted first because
    // stepping back seven places from the end of a shorter list would be undefined.
    if (c.answer) {
      ASSERT_GE(sql.size(), 7u);
      EXPECT_EQ(Lines(sql.end() - 7, sql.end() - 6), Lines{bozze});
      EXPECT_EQ(Lines(sql.end() - 6, sql.end()), tributi);
    }
    // The one check type missing is written in full, the counter one below it just before.
    if (c.failing && std::string(c.failing).find("Contatore") != std::string::npos) continue;
    // The counter is put at 117 - 1 = 116, so that the next key drawn is 117. The update has to
    // come before the row is written, or the row would land on whatever key the counter gave.
    EXPECT_TRUE(sent("UPDATE Contatori SET Contatore=116 WHERE Tabella='errTipoErrori'"));
    ASSERT_EQ(s.state->writes.size(), 1u);
    const db::RowWrite& w = s.state->writes[0];
    EXPECT_EQ(w.table, "errTipoErrori");
    // The row is written with key 0, not 117: the writer takes the key from the counter. That is
    // why the step must compare the key it gets with the one it wanted, as the case with 2001
    // shows.
    EXPECT_EQ(w.keyValue, db::Value::Integer(0));
    // The order of the fields is part of the expectation. The text ending in 4 belongs to the
    // fourth entry of the list, since 117 is the fourth of the IDs from 114 to 120.
    Lines fields;
    for (const auto& [name, value] : w.fields) fields.push_back(name + "=" + value.ToText("NULL"));
    EXPECT_EQ(fields, (Lines{"err_IDSanzione=0", "err_IDCategoria=0", "err_Gruppo=A", "err_Attivato=1",
                             "err_Messaggio=Presenza di immobili da trascrivere",
                             "err_Controllo=[demo] errTipoErrori 4", "err_Dettaglio=[demo] errTipoErrori 4"}));
  }
}

// The lists a step needs, missing or not what the release states: the step
// writes nothing, answers false and records itself as not built.
TEST(CheckTypeSteps, WithoutAUsableListWriteNothingAndAnswerFalse) {
  // SP4 is not among the cases because it is registered as needing no list. Each of the others is
  // run once with the list absent and once with one that cannot be used.
  struct Case {
    const char* list;
    bool (*step)(StepContext&);
  } cases[] = {
      {"AggiornaDB_RV_35.errTipoErrori", AggiornaDB_RV_35},
      {"AggiornaDB_RV_40_SP2.errTipoErrori", AggiornaDB_RV_40_SP2},
      {"AggiornaDB_RV_40_SP3.paAliquoteImposte", AggiornaDB_RV_40_SP3},
      {"AggiornaDB_RV_40_SP5.errTipoErrori", AggiornaDB_RV_40_SP5},
      {"AggiornaDB_RV_40_SP6.errTipoErrori", AggiornaDB_RV_40_SP6},
  };
  for (const auto& c : cases) {
    for (bool present : {false, true}) {
      SCOPED_TRACE(std::string(c.list) + (present ? " invalid" : " missing"));
      TempDir folders;
      // Both folders exist in either round, so the first round tests an absent list and not an
      // absent folder.
      std::filesystem::create_directories(folders / "program");
      std::filesystem::create_directories(folders / "office");
      if (present) {
        // The program's list, and an office list that gives its columns but
        // none of its rows.
        const std::string file = std::string(c.list) + ".csv";
        // The program folder gets the complete list, yet the step must still refuse to run. A
        // faulty office list is therefore not replaced by the good one behind it.
        std::filesystem::copy_file(ProgramReleaseDir() + "/" + file, folders / ("program/" + file));
        std::ifstream in(ProgramReleaseDir() + "/" + file);
        std::ofstream out(folders / ("office/" + file));
        // Skips the comment lines that start with '#', copies the first other line, which holds
        // the column names, and stops. The result is a readable list with no rows. The output
        // stream closes at the end of the enclosing block, so the text is on disk before the pack
        // is built.
        for (std::string line; std::getline(in, line);) {
          if (line.rfind('#', 0) == 0) continue;
          out << line << "\n";
          break;
        }
      }
      release::Pack pack(folders / "office", folders / "program", false);
      LogCapture log;
      Catalogo db;
      SKIP_IF(db.skip);
      db.ctx.release = &pack;
      // The counters and the rows below give each step something it would change: a practice type
      // for the drafts, check types 59 and 121, and description 291. On an empty database an
      // unchanged dump would prove much less.
      db.Counters({"errTipoErrori", "paTipiVoce", "paAliquoteImposte", "trfVociProntuario"}, 0);
      db.Run("INSERT INTO prTipiPratica (tpr_ID, tpr_IDCategoriaAtto) VALUES (1, 7)");
      db.Run("INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'CATEGORIA_CIS', '7')");
      db.Run("INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (59, 'x')");
      db.Run("INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (121, 'x')");
      db.Run("INSERT INTO notaTabDescrizioneAtti (tbd_ID, tbd_Descrizione) VALUES (291, 'x')");
      const std::string before = db.Dump();
      // Takes away what earlier steps recorded, so that the single entry expected below can only
      // come from this step.
      sys::TakeNotBuilt();
      EXPECT_FALSE(c.step(db.ctx));
      EXPECT_EQ(db.Dump(), before);
      const auto missing = sys::TakeNotBuilt();
      ASSERT_EQ(missing.size(), 1u);
      // The entry has to name the list and say whether it was absent or unusable, since the two
      // need different action from whoever runs the update. The same event is also logged as
      // exactly one error.
      EXPECT_NE(missing[0].find(c.list), std::string::npos) << missing[0];
      EXPECT_NE(missing[0].find(present ? "invalid" : "missing"), std::string::npos) << missing[0];
      EXPECT_EQ(log.Errors(), 1);
    }
  }
}

// The ladder reaches each step and checks, before the rung, the very lists
// the step asks for.
TEST(CheckTypeSteps, AreRegisteredWithTheListsTheyRead) {
  // The pointer is compared as well as the name, so a step registered under its neighbour's name
  // fails. The lists are compared whole: one too many is as wrong as one too few, and SP4 must
  // have none.
  struct Case {
    const char* name;
    StepProc proc;
    Lines needs;
  } cases[] = {
      {"AggiornaDB_RV_35", AggiornaDB_RV_35, {"AggiornaDB_RV_35.errTipoErrori"}},
      {"AggiornaDB_RV_40_SP2", AggiornaDB_RV_40_SP2, {"AggiornaDB_RV_40_SP2.errTipoErrori"}},
      {"AggiornaDB_RV_40_SP3", AggiornaDB_RV_40_SP3, {"AggiornaDB_RV_40_SP3.paAliquoteImposte"}},
      {"AggiornaDB_RV_40_SP4", AggiornaDB_RV_40_SP4, {}},
      {"AggiornaDB_RV_40_SP5", AggiornaDB_RV_40_SP5, {"AggiornaDB_RV_40_SP5.errTipoErrori"}},
      {"AggiornaDB_RV_40_SP6", AggiornaDB_RV_40_SP6, {"AggiornaDB_RV_40_SP6.errTipoErrori"}},
  };
  const Registry& r = DefaultRegistry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StepFn* fn = r.Find(c.name);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(r.Procedure(c.name), c.proc);
    EXPECT_EQ(r.Needs(c.name), c.needs);
    // Verifies each list in the demo release, so that the tests that run these steps start from
    // lists that are known to pass. For SP4 the loop has nothing to do.
    for (const auto& list : c.needs) EXPECT_TRUE(DemoRelease().Verify(list).Ok()) << DemoRelease().Verify(list).Text();
  }
}

// Check type 121 is written only when absent; an existing row keeps its message and group. The two
// descriptions are rewritten in either case, whatever they held before.
TEST(AggiornaDB_RV_40_SP2, AddsCheckType121OnceAndRewritesTheSurrogationTexts) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "121 there" : "121 missing");
    LogCapture log;
    Catalogo c;
    SKIP_IF(c.skip);
    // With 121 absent the counter ends at 121 although it stood at 130, because it was moved to
    // make the key come out right. With 121 present no key is needed and it stays at 130. This
    // tells the two paths apart even on the second run.
    c.Counters({"errTipoErrori"}, 130);
    if (present) c.Run("INSERT INTO errTipoErrori (err_ID, err_Messaggio, err_Gruppo) VALUES (121, 'vecchio', 'T')");
    c.Run("INSERT INTO notaTabDescrizioneAtti (tbd_ID, tbd_Descrizione) VALUES (291, 'x')");
    c.Run("INSERT INTO notaTabDescrizioneAtti (tbd_ID, tbd_Descrizione) VALUES (292, 'x')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_40_SP2(c.ctx));
      EXPECT_EQ(c.Errori(),
                present ? Lines{"121|vecchio|T|NULL|NULL"} : Lines{"121|[demo]|#|1|[demo] errTipoErrori 1"});
      EXPECT_EQ(c.Contatore(), present ? "130" : "121");
      EXPECT_EQ(c("SELECT tbd_ID, tbd_Descrizione FROM notaTabDescrizioneAtti ORDER BY tbd_ID"),
                (Lines{"291|Surrogazione ai sensi dell'art. 120-quater, comma 3, del D.Lgs. 385/1993",
                       "292|Surrogazione in quota di mutuo frazionato ai sensi dell'art. 120-quater, comma 3, del "
                       "D.Lgs. 385/1993"}));
    }
    EXPECT_EQ(log.Errors(), 0);
  }
  // The texts go quoted, as in 4.0 SP1.
  LogCapture log;
  Scripted s;
  // The lookup reports 121 as present, so no row is written and the recorded list is just the
  // lookup and the two updates.
  s.state->rules.push_back({"WHERE err_ID=121", false, Rows({"err_ID"}, {{db::Value::Integer(121)}})});
  EXPECT_TRUE(AggiornaDB_RV_40_SP2(s.ctx));
  EXPECT_EQ(s.Sql(), (Lines{"SELECT * FROM errTipoErrori WHERE err_ID=121",
                            "UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = 'Surrogazione ai sensi dell''art. "
                            "120-quater, comma 3, del D.Lgs. 385/1993' WHERE tbd_ID = 291",
                            "UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = 'Surrogazione in quota di mutuo "
                            "frazionato ai sensi dell''art. 120-quater, comma 3, del D.Lgs. 385/1993' WHERE tbd_ID = "
                            "292"}));
}

// ---- The single stamp duty, valuation coefficients, 4.0 SP5 and SP6 ----

// The 22 rates of the single stamp duty: relief, good, deed.
Lines AliquoteBolloUnico() {
  // Pairs of good and deed. The nine here are used under both 46 and 47, which makes 18 rates, and
  // the four of relief 48 bring the total to 22. Their order is the order in which the step
  // inserts them.
  const std::pair<int, int> sistemi[] = {{17, 1}, {18, 1}, {12, 2}, {19, 6}, {21, 7},
                                         {17, 4}, {18, 4}, {17, 5}, {18, 5}};
  const std::pair<int, int> nessuno[] = {{20, 6}, {22, 7}, {12, 8}, {12, 0}};
  Lines out;
  // The relief is the outer loop, so all nine pairs of 46 come before those of 47. The first line
  // is 46|17|1, which the test below removes because that rate is already stored.
  for (int agevolazione : {46, 47})
    for (const auto& [bene, atto] : sistemi)
      out.push_back(std::to_string(agevolazione) + "|" + std::to_string(bene) + "|" + std::to_string(atto));
  for (const auto& [bene, atto] : nessuno) out.push_back("48|" + std::to_string(bene) + "|" + std::to_string(atto));
  return out;
}

// The step works through item types, fee lists, reliefs and rates, using keys found or created on
// the way. The fixture has one row of nearly every kind already there, to show which are reused,
// which are corrected and which are left as they are.
TEST(AggiornaDB_RV_40_SP3, BolloUnicoItsListsReliefsAndRatesOnce) {
  struct Case {
    const char* name;
    Lines fixture;
    Lines voci;      // tvo_ID, description, calculation, category, tax code, activity type
    Lines prontuari;  // list, item type
  } cases[] = {
      {"Bollo Unico added",
       {},
       {"5|Imposta di bollo|41|A|456T|44", "101|Bollo Unico|41|A|456T|44"},
       {"10|101", "11|101"}},
      {"Bollo Unico there, another item type has its activity",
       {"INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria, tvo_TipoCalcolo, tvo_IDTipoAttivita) VALUES "
        "(6, 'Bollo Unico', 'A', 0, 0)",
        "UPDATE paTipiVoce SET tvo_IDTipoAttivita = 99 WHERE tvo_ID = 5",
        "INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (50, 11, 6)"},
       {"5|Imposta di bollo|41|A|456T|99", "6|Bollo Unico|41|A|456T|0"},
       {"10|6", "11|6"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LogCapture log;
    Catalogo c;
    SKIP_IF(c.skip);
    // All three counters start at 100, so new rows begin at 101 and are easy to tell from the
    // fixture's low IDs.
    c.Counters({"paTipiVoce", "trfVociProntuario", "paAliquoteImposte"}, 100);
    // Practice types 1 to 3 use procedure 3, whose activity is 'Adempimento Unico', and lead to
    // fee lists 10 and 11. Type 4 uses procedure 4 and list 12, which must get nothing. Types 1
    // and 2 share list 10, which must still receive the item only once.
    for (const char* sql : {
             "INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione) VALUES (25, 'Adempimento Unico')",
             "INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione) VALUES (1, 'Registrazione')",
             "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (44, 'Adempimento "
             "Unico', 25)",
             "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (45, 'Registrazione', 1)",
             "INSERT INTO agProcTAttiv (pta_ID, pta_IDProcedura, pta_IDTipoAttiv) VALUES (1, 3, 44)",
             "INSERT INTO agProcTAttiv (pta_ID, pta_IDProcedura, pta_IDTipoAttiv) VALUES (2, 4, 45)",
             "INSERT INTO trfProntuario (ipr_ID, ipr_Descrizione) VALUES (10, 'Compravendite')",
             "INSERT INTO trfProntuario (ipr_ID, ipr_Descrizione) VALUES (11, 'Mutui')",
             "INSERT INTO trfProntuario (ipr_ID, ipr_Descrizione) VALUES (12, 'Procure')",
             "INSERT INTO prTipiPratica (tpr_ID, tpr_IDProcedura, tpr_IDProntuario) VALUES (1, 3, 10)",
             "INSERT INTO prTipiPratica (tpr_ID, tpr_IDProcedura, tpr_IDProntuario) VALUES (2, 3, 10)",
             "INSERT INTO prTipiPratica (tpr_ID, tpr_IDProcedura, tpr_IDProntuario) VALUES (3, 3, 11)",
             "INSERT INTO prTipiPratica (tpr_ID, tpr_IDProcedura, tpr_IDProntuario) VALUES (4, 4, 12)",
             // An item type of the single stamp duty with values of its own.
             "INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria, tvo_TipoCalcolo, tvo_Raggruppabile, "
             "tvo_Imponibile, tvo_InSpeseGenerali, tvo_ConNumero, tvo_ConPercentuale, tvo_Arrotondabile, tvo_CreaMov, "
             "tvo_QtyPercDefault, tvo_ImportoDefault, tvo_ImportoDefaultEuro, tvo_CODTributo, tvo_ContoPartita, "
             "tvo_ContoControPartita, tvo_IDTipoMov) VALUES (5, 'Imposta di bollo', 'A', 41, 1, 1, 1, 1, 1, 1, 1, 3, "
             "1000, 0.52, '999T', '20.01', '30.01', 7)",
             // Relief 47 exists under another name; one rate is there already.
             "INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_Unico) VALUES (47, 'Tavolare', 0)",
             "INSERT INTO paAliquoteImposte (ali_ID, ali_IDTipoAgevolazione, ali_BeneImponibile, ali_ConvImponibile, "
             "ali_TipoImposta, ali_CodiceTributo) VALUES (1, 46, 17, 1, 9, '111T')",
         })
      c.Run(sql);
    // Runs after the common rows because the second case updates item type 5, which has to exist
    // by then.
    for (const auto& sql : k.fixture) c.Run(sql);

    EXPECT_TRUE(AggiornaDB_RV_40_SP3(c.ctx));
    EXPECT_EQ(c("SELECT tvo_ID, tvo_Descrizione, tvo_TipoCalcolo, tvo_Categoria, tvo_CODTributo, tvo_IDTipoAttivita "
                "FROM paTipiVoce ORDER BY tvo_ID"),
              k.voci);
    // DISTINCT over the item types has to give one line, so a single column left uncorrected in
    // either item would add a second one. Item 5 starts with flags of 1, amounts of 1000 and 0.52
    // and two accounts; the step resets these to zero or empty and the movement type to null.
    EXPECT_EQ(c("SELECT DISTINCT tvo_Raggruppabile, tvo_Imponibile, tvo_InSpeseGenerali, tvo_ConNumero, "
                "tvo_ConPercentuale, tvo_Arrotondabile, tvo_CreaMov, tvo_QtyPercDefault, tvo_ImportoDefault, "
                "tvo_ImportoDefaultEuro, tvo_ContoPartita, tvo_ContoControPartita, tvo_IDTipoMov FROM paTipiVoce"),
              Lines{"0|0|0|0|0|0|0|0|0|0|||NULL"});
    // List 11 already holds item 6 in the second case and must not get it twice. List 12 appears
    // in neither case.
    EXPECT_EQ(c("SELECT vpr_IDProntuario, vpr_IDTipoVoce FROM trfVociProntuario ORDER BY vpr_IDProntuario"),
              k.prontuari);
    // Reliefs 46 and 48 are added at their fixed IDs. Relief 47 keeps its other name and its null
    // columns, since only its ID is looked for, and the rates under 47 are added all the same.
    EXPECT_EQ(c("SELECT agv_ID, agv_Descrizione, agv_Ambito, agv_TipoOggSogg, agv_Unico, agv_TipoConv FROM "
                "ntrTipiAgevolazione ORDER BY agv_ID"),
              (Lines{"46|Sistema ipotecario|8|255|0|-1", "47|Tavolare|NULL|NULL|0|NULL",
                     "48|Nessun sistema|8|255|0|-3"}));
    // The stated rates in order after the one there already, which is kept;
    // the columns the release pack supplies are the demo's.
    EXPECT_EQ(c("SELECT ali_ID, ali_TipoImposta, ali_CodiceTributo FROM paAliquoteImposte WHERE ali_ID = 1"),
              Lines{"1|9|111T"});
    // The stored rate 46|17|1 has tax 9 and code 111T, unlike the rate the step would add, and
    // still counts as present. Relief, good and deed alone decide, so 21 of the 22 remain to be
    // inserted. The query sorts by ID and thereby checks the order too.
    Lines nuove = AliquoteBolloUnico();
    nuove.erase(nuove.begin());
    EXPECT_EQ(c("SELECT ali_IDTipoAgevolazione, ali_BeneImponibile, ali_ConvImponibile FROM paAliquoteImposte WHERE "
                "ali_ID > 1 ORDER BY ali_ID"),
              nuove);
    EXPECT_EQ(c("SELECT DISTINCT ali_CodiceTributo, ali_TipoImposta, ali_TipoCalcolo, ali_Coefficiente, "
                "ali_IDTipoConvenzione, LEFT(ali_NegozioCodAtto, 6) FROM paAliquoteImposte WHERE ali_ID > 1"),
              Lines{"456T|0|0|0|0|[demo]"});
    EXPECT_EQ(log.Errors(), 0);

    // In the second run every row is found, so no insert is made and the step must still return
    // true with nothing changed.
    const std::string after = c.Dump();
    EXPECT_TRUE(AggiornaDB_RV_40_SP3(c.ctx));
    EXPECT_EQ(c.Dump(), after);
  }
}

// Having nothing to insert counts as success, while refused inserts give false. The scripted
// session separates these two, which would leave the same tables behind in a real database.
TEST(AggiornaDB_RV_40_SP3, AnswersWhatItsLastInsertDid) {
  struct Case {
    const char* name;
    bool allThere;
    bool refuseWrites;
    bool answer;
  } cases[] = {
      {"every row there: nothing to insert", true, false, true},
      {"inserts refused", false, true, false},
      {"inserts made", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Scripted s;
    s.state->failWrites = c.refuseWrites;
    // No fee list takes the item here: the rates are the last inserts.
    if (c.allThere)
      for (const char* table : {"agTipiAttiv", "paTipiVoce WHERE", "ntrTipiAgevolazione", "paAliquoteImposte"})
        s.state->rules.push_back(
            {table, false,
             Rows({"tav_ID", "tvo_ID", "agv_ID", "ali_ID"},
                  {{db::Value::Integer(7), db::Value::Integer(7), db::Value::Integer(7), db::Value::Integer(7)}})});
    EXPECT_EQ(AggiornaDB_RV_40_SP3(s.ctx), c.answer);
    // Refused inserts are recorded as well, so the list of writes is empty only when every lookup
    // found its row.
    EXPECT_EQ(s.state->writes.empty(), c.allThere);
  }
}

// One fixture covers three unrelated kinds of change: the coefficient rows, the settings, and the
// end date of check 61. The neighbouring rows are there to show the limits of each update.
TEST(AggiornaDB_RV_40_SP4, CoefficientsOf2006And2007SettingsAndTheDateOfCheck61) {
  LogCapture log;
  Catalogo c;
  SKIP_IF(c.skip);
  // The last column of the first eight rows is the year. Rows 1 to 3 are of 2006 and row 4 of
  // 2007. Rows 5 to 7 repeat the 2006 kinds for 2005, and row 8 has no year at all; none of these
  // four may change.
  for (const char* sql : {
           "INSERT INTO ntrCalcValoreImmobile VALUES (1, 'Abitazioni', 100, 5, 1, 'A/1,A/2,A/3,A/4', 2006)",
           "INSERT INTO ntrCalcValoreImmobile VALUES (2, 'Magazzini', 100, 5, 1, 'C/3,C/4,C/5', 2006)",
           "INSERT INTO ntrCalcValoreImmobile VALUES (3, 'Terreni', 75, 25, 2, 'T', 2006)",
           "INSERT INTO ntrCalcValoreImmobile VALUES (4, 'Fabbricati', 120, 5, 1, 'A', 2007)",
           "INSERT INTO ntrCalcValoreImmobile VALUES (5, 'Abitazioni', 100, 5, 1, 'A/1,A/2,A/3,A/4', 2005)",
           "INSERT INTO ntrCalcValoreImmobile VALUES (6, 'Magazzini', 100, 5, 1, 'C/3,C/4,C/5', 2005)",
           "INSERT INTO ntrCalcValoreImmobile VALUES (7, 'Terreni', 75, 25, 2, 't', 2005)",
           "INSERT INTO ntrCalcValoreImmobile VALUES (8, 'Abitazioni', 100, 5, 1, 'A/1,A/2,A/3,A/4', NULL)",
           "INSERT INTO ntrConfigurazioni VALUES (0, 2, 0, 'PercCassaNN', '0,33')",
           "INSERT INTO ntrConfigurazioni VALUES (0, 2, 0, 'PARC_PERC_IVA', '20')",
           "INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (61, 'Repertorio')",
           "INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (62, 'Altro')",
       })
    c.Run(sql);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_40_SP4(c.ctx));
    // Row 1 of 2006 receives the longer list, which now includes the C/3, C/4 and C/5 of row 2,
    // and row 2 goes. Row 3 has its base changed from 2 to 0, and the 2007 row goes. The second
    // pass finds rows 2 and 4 already gone and must still succeed.
    EXPECT_EQ(c("SELECT cvi_ID, cvi_BaseCalcolo, cvi_CategoriaCatastale FROM ntrCalcValoreImmobile ORDER BY cvi_ID"),
              (Lines{"1|1|A/1,A/2,A/3,A/4,A/5,A/6,A/7,A/8,A/9,A/11,C/2,C/3,C/4,C/5,C/6,C/7", "3|0|T",
                     "5|1|A/1,A/2,A/3,A/4", "6|1|C/3,C/4,C/5", "7|2|t", "8|1|A/1,A/2,A/3,A/4"}));
    // The two stored percentages are overwritten, 0,33 with 0,30 and 20 with 21, and the third
    // setting is added. Values are text with a decimal comma, so the comparison is on the exact
    // characters.
    EXPECT_EQ(c("SELECT * FROM ntrConfigurazioni ORDER BY cfg_CodConfig"),
              (Lines{"0|0|0|Legge266|70", "0|2|0|PARC_PERC_IVA|21", "0|2|0|PercCassaNN|0,30"}));
    EXPECT_EQ(c("SELECT err_ID, err_DataValiditaSup FROM errTipoErrori ORDER BY err_ID"),
              (Lines{"61|2003-09-09 00:00:00.000", "62|NULL"}));
  }
  EXPECT_EQ(log.Errors(), 0);
}

// Three parts with different conditions: 122 is added when absent, 59 is rewritten only if it
// exists, and the new rate needs relief 46 and no earlier rate of deed 9 with tax 41. Each case
// switches one of these conditions.
TEST(AggiornaDB_RV_40_SP5, CheckTypes122And59AndTheRateOfDeed9) {
  struct Case {
    const char* name;
    Lines fixture;
    Lines errori;
    Lines aliquote;  // ali_ID, deed, good, tax, relief, calculation, coefficient, agreement, act codes
    Lines categorie;  // a rewritten check type keeps its category; 122 gets the release pack's
  } cases[] = {
      {"relief there, no rate of deed 9 and tax 41",
       {"INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_Unico) VALUES (46, 'Sistema ipotecario', 0)",
        "INSERT INTO errTipoErrori (err_ID, err_Messaggio, err_Gruppo, err_IDCategoria, err_Legge) VALUES (59, "
        "'vecchio', 'P', 2, 'Art. 49')"},
       {"59|[demo]|P|NULL|Art. 30 D.P.R. 6 giugno 2001 n. 380", "122|[demo]|#|1|[demo] errTipoErrori 1"},
       {"1|9|0|1|0|NULL|NULL|NULL|6***", "2|8|0|1|0|NULL|NULL|NULL|8***",
        "101|9|12|41|46|2|155|0|6***"},
       {"59|2|[demo]", "122|0|[demo]"}},
      {"no relief, 59 missing",
       {},
       {"122|[demo]|#|1|[demo] errTipoErrori 1"},
       {"1|9|0|1|0|NULL|NULL|NULL|6***", "2|8|0|1|0|NULL|NULL|NULL|8***"},
       {"122|0|[demo]"}},
      {"a rate of deed 9 and tax 41 there",
       {"INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_Unico) VALUES (46, 'Sistema ipotecario', 0)",
        "UPDATE paAliquoteImposte SET ali_TipoImposta = 41 WHERE ali_ID = 1"},
       {"122|[demo]|#|1|[demo] errTipoErrori 1"},
       {"1|9|0|41|0|NULL|NULL|NULL|6***", "2|8|0|1|0|NULL|NULL|NULL|8***"},
       {"122|0|[demo]"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LogCapture log;
    Catalogo c;
    SKIP_IF(c.skip);
    c.Counters({"errTipoErrori", "paAliquoteImposte"}, 100);
    // This rate of deed 9 starts with act codes '1*01' and must end with '6***' in all three
    // cases, even where no rate is added. The rate of deed 8 below it shows that other deeds keep
    // their codes.
    c.Run("INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
          "ali_IDTipoAgevolazione, ali_NegozioCodAtto) VALUES (1, 9, 0, 1, 0, '1*01')");
    c.Run("INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
          "ali_IDTipoAgevolazione, ali_NegozioCodAtto) VALUES (2, 8, 0, 1, 0, '8***')");
    for (const auto& sql : k.fixture) c.Run(sql);
    // After the first run of the first case, rate 101 is itself a rate of deed 9 with tax 41,
    // which is what stops the second run from adding another.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      EXPECT_TRUE(AggiornaDB_RV_40_SP5(c.ctx));
      EXPECT_EQ(c.Errori(), k.errori);
      EXPECT_EQ(c("SELECT ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, ali_IDTipoAgevolazione, "
                  "ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_NegozioCodAtto FROM "
                  "paAliquoteImposte ORDER BY ali_ID"),
                k.aliquote);
    }
    EXPECT_EQ(c("SELECT err_ID, err_IDCategoria, LEFT(err_Controllo, 6) FROM errTipoErrori ORDER BY err_ID"),
              k.categorie);
    EXPECT_EQ(log.Errors(), 0);
  }
}

// The usufruct table is imported first and everything else depends on it. The test therefore calls
// the step once without the file, then with it, then once more to show that the result is stable.
TEST(AggiornaDB_RV_40_SP6, UsufructThenCheckTypesSettingCategoriesOnce) {
  LogCapture log;
  Catalogo c;
  SKIP_IF(c.skip);
  c.Counters({"errTipoErrori"}, 130);
  // Check type 121 has group T, activation 1 and another law; category F/2 has a short name; the
  // usufruct table holds row 3. Each shows a different treatment: rewritten in part, kept, and
  // replaced.
  for (const char* sql : {
           "INSERT INTO errTipoErrori (err_ID, err_Messaggio, err_Gruppo, err_Attivato, err_Legge) VALUES (121, "
           "'vecchio', 'T', 1, 'D.P.R. 642/1972')",
           "INSERT INTO prCategoriaOggetti VALUES ('F/2', 'F2', 'Collabenti', 1, 0)",
           "INSERT INTO prTabUsufrutto (tus_ID, tus_Datavalidita) VALUES (3, '01/01/2011')",
           "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_Classificazione) VALUES (12, 'Appuntamento', 0)",
       })
    c.Run(sql);
  const std::string before = c.Dump();
  // Without the usufruct file: false, and nothing else is done.
  EXPECT_FALSE(AggiornaDB_RV_40_SP6(c.ctx));
  // The user is told on the console. It is not logged as an error, since the count of errors at
  // the end of the test, which includes this call, is still zero.
  EXPECT_NE(c.err.str().find("Non trovo il file"), std::string::npos);
  EXPECT_EQ(c.Dump(), before);

  std::filesystem::create_directories(c.dir / "Dati/Temp");
  // The folder is Temp under the data folder that the fixture set. The line starting with #types
  // gives the column types, the next one the names, and the rows follow.
  WriteAccess(c.dir / "Dati/Temp/TelvaroDB.mdb",
              {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n7,2012-01-01 00:00:00\n"}});
  EXPECT_TRUE(AggiornaDB_RV_40_SP6(c.ctx));
  // Row 3 is gone and row 7 has come: the import replaces the contents of the table and does not
  // merge them.
  EXPECT_EQ(c("SELECT tus_ID FROM prTabUsufrutto"), Lines{"7"});
  // Here an existing 121 does get its message and law rewritten, while group T and its activation
  // stay; 4.0 SP2 leaves such a row alone. Check type 123 is new and takes the second entry of the
  // list.
  EXPECT_EQ(c.Errori(), (Lines{"121|[demo]|T|1|[demo] errTipoErrori 1", "123|[demo]|#|1|[demo] errTipoErrori 2"}));
  EXPECT_EQ(c("SELECT * FROM ntrConfigurazioni"), Lines{"0|4|17|UsaClausolaPerGraffate|True"});
  // F/1, F/3, F/4 and F/5 are added with an empty second column. F/2 keeps its 'F2', so a category
  // already there is recognised by its code and left as it is.
  EXPECT_EQ(c("SELECT * FROM prCategoriaOggetti ORDER BY cog_Categoria"),
            (Lines{"F/1||Area urbana|1|0", "F/2|F2|Collabenti|1|0", "F/3||Unità in corso di costruzione|1|0",
                   "F/4||Unità in corso di definizione|1|0", "F/5||Lastrico solare|1|0"}));
  EXPECT_EQ(log.Errors(), 0);
  const std::string after = c.Dump();
  EXPECT_TRUE(AggiornaDB_RV_40_SP6(c.ctx));
  EXPECT_EQ(c.Dump(), after);
}

TEST(AggiornaDB_RV_40_SP6, LooksUpTheAppointmentTypeLast) {
  LogCapture log;
  TempDir dir;
  std::filesystem::create_directories(dir / "Temp");
  WriteAccess(dir / "Temp/TelvaroDB.mdb",
              {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n1,2012-01-01 00:00:00\n"}});
  // The import still reads a real .mdb file, so the data folder is a real temporary one even
  // though the database is scripted.
  Scripted s;
  s.paths.PathDati = dir.Path();
  s.state->nextId = 123;  // the key check type 123 draws
  // Every counting query is answered with 1 and the appointment lookup with ID 12, so those parts
  // of the step find what they look for.
  s.state->rules.push_back({"Select count(0)", false, Rows({"Tot"}, {{db::Value::Integer(1)}})});
  s.state->rules.push_back({"SELECT tav_ID", false, Rows({"tav_ID"}, {{db::Value::Integer(12)}})});
  EXPECT_TRUE(AggiornaDB_RV_40_SP6(s.ctx));
  const Lines sql = s.Sql();
  // Asserted first because back() on an empty list is undefined. The text is then compared in
  // full, including its double space and its brackets.
  ASSERT_FALSE(sql.empty());
  EXPECT_EQ(sql.back(),
            "SELECT tav_ID FROM agTipiAttiv  WHERE  (UPPER(tav_Descrizione) )= 'APPUNTAMENTO' AND "
            "(tav_Classificazione = 0)");
  EXPECT_EQ(log.Errors(), 0);
}

// Unlike SP6, a file that is not found does not end this step: the answer is false, but the
// setting still goes from 0,30 to 0,33. The failure has to be remembered and returned after the
// later work is done.
TEST(AggiornaDB_RV_40_SP7, WithoutTheFedraFileFailsButStillSetsTheFundRate) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  p.ctx.practiceRequest.kind = db::BackendKind::Embedded;
  p.ctx.practiceRequest.file = p.dir / "practice.db";
  p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 2, 0, 'PercCassaNN', '0,30')");
  EXPECT_FALSE(AggiornaDB_RV_40_SP7(p.ctx));
  EXPECT_EQ(p.Rows("SELECT * FROM ntrConfigurazioni"), Lines{"0|2|0|PercCassaNN|0,33"});
}

// Practices 1-6 on types of category 1 "atti" or 2 "vidimazioni".
void PraticheDaNominare(Practice& p) {
  // Practice 1 is a deed not to be entered in the register, 2 a practice of category 2, and 3 a
  // deed that is to be entered and so gets no name. Practice 4 has a real name. Practice 5 has a
  // type and 6 has none and is in lower case, which lets the tests tell two corrections apart.
  for (const char* sql : {
           "INSERT INTO prCategorieAtto (caa_ID, caa_Descrizione) VALUES (1, 'atti')",
           "INSERT INTO prCategorieAtto (caa_ID, caa_Descrizione) VALUES (2, 'vidimazioni')",
           "INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione, tpr_IDCategoriaAtto) VALUES (1, 'Compravendita', 1)",
           "INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione, tpr_IDCategoriaAtto) VALUES (2, 'Vidimazione', 2)",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare) VALUES (1, 1, 0)",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare) VALUES (2, 2, 1)",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare) VALUES (3, 1, 1)",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare, pra_Nome) VALUES (4, 1, 0, 'Rossi')",
           // Names a faulty earlier release gave.
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare, pra_Nome) VALUES (5, 1, 1, 'XXXVD5')",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare, pra_Nome) VALUES (6, NULL, 1, 'xxxvd6')",
       })
    p.Exec(sql);
}

// A name is a fixed prefix followed by the practice's ID, as in XXXFR1 and XXXVD2. Only practice 1
// also gets type F. Names already there stay, even those of 5 and 6, whose correction belongs to
// SP9.
TEST(AggiornaDB_RV_40_SP8, NamesUnnamedPracticesAndLogsTheCounts) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  PraticheDaNominare(p);
  // The accessor returns a reference to state that outlives a single step: SP8 sets it and SP9
  // reads it. The test clears it before and after, so that neither an earlier test nor this one
  // decides what another sees.
  NomiPraticheAssegnati() = false;
  EXPECT_TRUE(AggiornaDB_RV_40_SP8(p.ctx));
  EXPECT_TRUE(NomiPraticheAssegnati());
  EXPECT_EQ(p.Rows("SELECT pra_ID, pra_Nome, pra_Tipo FROM prPratiche ORDER BY pra_ID"),
            (Lines{"1|XXXFR1|F", "2|XXXVD2|NULL", "3|NULL|NULL", "4|Rossi|NULL", "5|XXXVD5|NULL", "6|xxxvd6|NULL"}));
  EXPECT_EQ(log.Messages(), (Lines{"Numero fuori repertorio aggiornate = 1", "Numero vidimazioni aggiornate = 1"}));
  ASSERT_EQ(log.Lines().size(), 2u);
  // The tabs on both sides show that the procedure name fills a whole field of the log line and is
  // not just part of a message.
  EXPECT_NE(log.Lines()[0].find("\tmodMain->AggiornaDB_RV_40_SP8\t"), std::string::npos);
  NomiPraticheAssegnati() = false;
}

// If SP8 has just named the practices in this run, names of this form can be right and must stay.
// Otherwise 5 and 6 are cleared. The flag is set by hand here, so SP9 is tested without running
// SP8.
TEST(AggiornaDB_RV_40_SP9, ClearsWrongNamesOnlyWhenTheyWereNotGivenInThisRun) {
  for (bool givenNow : {false, true}) {
    SCOPED_TRACE(givenNow);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    PraticheDaNominare(p);
    NomiPraticheAssegnati() = givenNow;
    for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_40_SP9(p.ctx));
    // Practice 6 is in lower case and is cleared too, so the match ignores case. 'Rossi' stays in
    // both rounds. Practices 1 to 3 have no name in this fixture and are left out of the query.
    EXPECT_EQ(p.Rows("SELECT pra_ID, pra_Nome FROM prPratiche WHERE pra_ID >= 4 ORDER BY pra_ID"),
              (givenNow ? Lines{"4|Rossi", "5|XXXVD5", "6|xxxvd6"} : Lines{"4|Rossi", "5|NULL", "6|NULL"}));
    EXPECT_EQ(p.Rows("SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY 1"),
              (Lines{"DOWNLOAD_DISPONIBILI|15", "INTERROGAZIONI_DISPONIBILI|150"}));
    // The messages of both runs are in the log, so only the first two are compared. One practice
    // with a type and one without are counted in separate lines, 5 in the first and 6 in the
    // second.
    if (!givenNow) {
      const Lines m = log.Messages();
      ASSERT_GE(m.size(), 2u);
      EXPECT_EQ(m[0], "Numero nomi pratiche corretti = 1");
      EXPECT_EQ(m[1], "Numero nomi pratiche corretti senza id tipo atto = 1");
      EXPECT_NE(log.Lines()[0].find("\tmodMain->AggiornaDB_RV_40_SP9\t"), std::string::npos);
    } else {
      EXPECT_EQ(log.Messages(), Lines{});
    }
  }
  NomiPraticheAssegnati() = false;
}

// A row must match in four columns to get its keywords. Rows 1 and 2 do; row 3 differs in its last
// column and row 4 has no upper table, so both stay null.
TEST(AggiornaDB_RV_40_SP9b, KeywordsOfTheBoardCodesAndTheFirstFailureEnds) {
  {
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    for (const char* sql : {
             "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra65) VALUES (1, 'CAM', "
             "'ORG', 'AMM', 1)",
             "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra65) VALUES (2, 'CAM', "
             "'ORG', 'CON', 1)",
             "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra65) VALUES (3, 'CAM', "
             "'ORG', 'AMM', 0)",
             "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra65) VALUES (4, 'CAM', "
             "NULL, 'CON', 1)",
         })
      p.Exec(sql);
    EXPECT_TRUE(AggiornaDB_RV_40_SP9b(p.ctx));
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_DaEVA FROM TabFedra60 ORDER BY fed_ID"),
              (Lines{"1|amministrator/consiglier,amministraz", "2|consiglier/membr,consigli,amministraz", "3|NULL",
                     "4|NULL"}));
  }
  // The code AMM is handled before CON. Refusing the first leaves one statement sent, refusing the
  // second leaves two, and both make the step return false.
  struct Case {
    const char* failing;
    bool answer;
    size_t sent;
  } cases[] = {{"'AMM'", false, 1}, {"'CON'", false, 2}};
  for (const auto& c : cases) {
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_EQ(AggiornaDB_RV_40_SP9b(s.ctx), c.answer);
    EXPECT_EQ(s.Sql().size(), c.sent);
  }
}

// The script has to succeed before the typology is added and the directories are trimmed. The
// removal of the setting lies outside that condition and takes place in all three cases, with the
// answer still false in two of them.
TEST(AggiornaDB_RV_41, RunsTheScriptThenTheStagesAndAlwaysDropsTheDbGuids) {
  struct Case {
    const char* name;
    const char* script;  // nullptr: no file
    bool answer;
    Lines typologies;
  } cases[] = {
      {"script runs", "INSERT INTO Classificazioni (cla_COD, cla_Descrizione) VALUES ('AR', 'Indicatori')", true,
       {"12|Antiriciclaggio"}},
      {"no script", nullptr, false, {}},
      {"failing script", "INSERT INTO NoSuchTable VALUES (1)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    p.ctx.programFolder = p.dir / "Programma";
    // The file is looked for in a subfolder of the program folder named after the version. The
    // temporary stream closes at the end of its statement, so the script is complete before the
    // step opens it. The blank lines around it show that they do no harm.
    if (c.script) {
      std::filesystem::create_directories(p.dir / "Programma/Suite Ornavia 4.1");
      std::ofstream(p.dir / "Programma/Suite Ornavia 4.1/ARIndicatoriAnomalia.sql") << "\r\n" << c.script << "\r\n";
    }
    p.Exec("INSERT INTO prTipiPratica (tpr_ID, tpr_Directory) VALUES (1, 'Atti   ')");
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'Doc_dbguid', '{A-B}')");
    // Differs from the row above in both name and value and has to survive in every case, so the
    // removal does not take everything that begins alike.
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'Doc_dbguid2', '{A-B')");
    EXPECT_EQ(AggiornaDB_RV_41(p.ctx), c.answer);
    EXPECT_EQ(p.Rows("SELECT typ_ID, typ_Description FROM gdoTypologies"), c.typologies);
    EXPECT_EQ(p.Rows("SELECT cla_COD FROM Classificazioni"), c.answer ? Lines{"AR"} : Lines{});
    // The brackets make trailing blanks visible in the comparison: 'Atti   ' becomes 'Atti' only
    // when the script has run.
    EXPECT_EQ(p.Rows("SELECT '[' + tpr_Directory + ']' FROM prTipiPratica"), c.answer ? Lines{"[Atti]"} : Lines{"[Atti   ]"});
    EXPECT_EQ(p.Rows("SELECT cfg_CodConfig FROM ntrConfigurazioni"), Lines{"Doc_dbguid2"});
  }
}

// The stored fee decides which tariff is in use: 37 stands for the old one and 45 for the new. The
// two branches treat the same settings in opposite ways.
TEST(AggiornaDB_RV_41_SP2, OldTariffGetsItsSettingsOnceNewTariffItsValues) {
  for (bool nuovo : {false, true}) {
    SCOPED_TRACE(nuovo);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    p.Exec(std::string("INSERT INTO trfTabOnoGradualeEuro (toge_ID, toge_Onorario) VALUES (1, ") +
           (nuovo ? "45" : "37") + ")");
    p.Exec("INSERT INTO opNotai (not_ID, not_Cognome) VALUES (3, 'Bianchi')");
    p.Exec("INSERT INTO opNotai (not_ID, not_Cognome) VALUES (4, 'Verdi')");
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (4, 2, 0, 'ArrotondamentoOnorario', '9')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_41_SP2(p.ctx));
      // With the old tariff notary 3 gets a rounding of 2 and notary 4 keeps the 9 he had, so only
      // absent settings are added. With the new tariff the 9 becomes 1, and notary 3, who has no
      // such setting, gets none.
      EXPECT_EQ(p.Rows("SELECT * FROM ntrConfigurazioni ORDER BY cfg_CodConfig, cfg_IDRiferimento"),
                (nuovo ? Lines{"4|2|0|ArrotondamentoOnorario|1"}
                       : Lines{"3|2|0|ArrotondamentoOnorario|2", "4|2|0|ArrotondamentoOnorario|9",
                               "0|2|7|QuantoOgniTotFogliEuro|5"}));
    }
  }
}

// Each case gives a step, its rows and one query. The step runs twice against the same
// expectation, so an insert without a check for an existing row, or an update that adds to its own
// result, would show in the second pass.
TEST(Suite41, SmallStepsLeaveTheExpectedRowsAndARerunChangesNothing) {
  struct Case {
    const char* name;
    bool (*step)(StepContext&);
    Lines fixture;
    const char* query;
    Lines expected;
  } cases[] = {
      {"SP2a new tariff: proxy fee",
       AggiornaDB_RV_41_SP2a,
       {"INSERT INTO trfTabOnoGradualeEuro (toge_ID, toge_Onorario) VALUES (1, 45)",
        "INSERT INTO trfTabOnoVeicolo VALUES (1, 10, -1, 'Procura o Mandato')",
        "INSERT INTO trfTabOnoVeicolo VALUES (2, 10, 5, 'Procura o Mandato')",
        "INSERT INTO trfTabOnoVeicolo VALUES (3, 10, -1, 'Altro')"},
       "SELECT tov_ID, tov_OnorarioEuro FROM trfTabOnoVeicolo ORDER BY tov_ID",
       {"1|23", "2|10", "3|10"}},
      {"SP2a old tariff: nothing",
       AggiornaDB_RV_41_SP2a,
       {"INSERT INTO trfTabOnoGradualeEuro (toge_ID, toge_Onorario) VALUES (1, 37)",
        "INSERT INTO trfTabOnoVeicolo VALUES (1, 10, -1, 'Procura o Mandato')"},
       "SELECT tov_ID, tov_OnorarioEuro FROM trfTabOnoVeicolo",
       {"1|10"}},
      {"SP3 fee condition",
       AggiornaDB_RV_41_SP3,
       {"INSERT INTO repCalcOno VALUES (1, 24, 3, 'x')"},
       "SELECT * FROM repCalcOno ORDER BY con_ID",
       {"1|24|3|x", "101|25|3|Da selez. (Atto d'obbligo)"}},
      {"SP4 deed kinds",
       AggiornaDB_RV_41_SP4,
       {"INSERT INTO prTipiConvenzione (tcv_ID, tcv_ModoCalcoloCodStat, tcv_IDTipoNegozioCodStat) VALUES (46, 2, 1)",
        "INSERT INTO prTipiConvenzione (tcv_ID, tcv_ModoCalcoloCodStat, tcv_IDTipoNegozioCodStat) VALUES (47, 2, 1)",
        "INSERT INTO prTipiNegozioConvenzione VALUES (87, 4)", "INSERT INTO prTipiNegozioConvenzione VALUES (86, 4)",
        "INSERT INTO repCalcCodiciStat VALUES (50, 1, 3)", "INSERT INTO repCalcCodiciStat VALUES (51, 1, 3)"},
       "SELECT 'tcv', tcv_ID, tcv_ModoCalcoloCodStat, tcv_IDTipoNegozioCodStat FROM prTipiConvenzione UNION ALL "
       "SELECT 'tnc', tnc_IDTipoConvenzione, tnc_IDTipoNegozio, 0 FROM prTipiNegozioConvenzione UNION ALL "
       "SELECT 'rcs', rcs_IDConvenzioneBase, rcs_CodiceStat, rcs_IDTipoNegozio FROM repCalcCodiciStat ORDER BY 1, 2",
       {"rcs|50|84|0", "rcs|51|1|3", "tcv|46|0|5", "tcv|47|2|1", "tnc|86|4|0", "tnc|87|5|0"}},
      {"SP5 settings: written or added",
       AggiornaDB_RV_41_SP5,
       {"INSERT INTO ntrConfigurazioni VALUES (0, 2, 0, 'PercCassaNN2', '0,40')"},
       "SELECT * FROM ntrConfigurazioni ORDER BY cfg_CodConfig",
       {"0|0|0|DataValidita2|01/01/2014", "0|0|0|DirittoIscrizioneEstrattoEuro2|2", "0|2|0|PercCassaNN2|0,42",
        "0|0|0|PercCassaNNRidotto2|0,22", "0|0|0|PercConsiglioNN2|0,04", "0|0|0|ScaglioneRiduzione2|37000"}},
      {"SP7 registration dates",
       AggiornaDB_RV_41_SP7,
       {"INSERT INTO agAttivita (att_ID, att_DataEffettiva) VALUES (1, '02/03/2014')",
        "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (1, 1, NULL)",
        "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (2, 1, '01/01/2010')"},
       "SELECT est_ID, est_Data FROM adEstremi ORDER BY est_ID",
       {"1|2014-03-02 00:00:00.000", "2|2010-01-01 00:00:00.000"}},
      {"SP8 changes nothing", AggiornaDB_RV_41_SP8, {}, "SELECT COUNT(*) FROM ntrConfigurazioni", {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p({"repCalcOno"});
    SKIP_IF(p.skip);
    // There is no condition, so every counter is put at 100. The row that SP3 adds therefore has
    // ID 101.
    p.Exec("UPDATE Contatori SET Contatore = 100");
    for (const auto& sql : c.fixture) p.Exec(sql);
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(c.step(p.ctx));
      EXPECT_EQ(p.Rows(c.query), c.expected);
    }
    EXPECT_EQ(log.Errors(), 0);
  }
}

// The three tables are updated in a fixed order and the first refusal ends the step, so the number
// of statements sent equals the position of the refused one. The first table's name does not occur
// inside the second's, so each rule matches only its own statement.
TEST(AggiornaDB_RV_41_SP4, StopsAtTheFirstFailedStatement) {
  struct Case {
    const char* failing;
    size_t sent;
  } cases[] = {{"prTipiConvenzione", 1}, {"prTipiNegozioConvenzione", 2}, {"repCalcCodiciStat", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_41_SP4(s.ctx));
    EXPECT_EQ(s.Sql().size(), c.sent);
  }
}

// The step sends no SQL at all and returns true. It exists for the version it stands for, so the
// two log lines are its only visible result and are compared exactly.
TEST(AggiornaDB_RV_41_SP8, LogsItsTwoLinesOnly) {
  LogCapture log;
  Scripted s;
  EXPECT_TRUE(AggiornaDB_RV_41_SP8(s.ctx));
  EXPECT_EQ(s.Sql(), Lines{});
  EXPECT_EQ(log.Messages(), (Lines{"AggiornaDB_RV_41_SP8 - entrata", "AggiornaDB_RV_41_SP8 - uscita"}));
}

}  // namespace
}  // namespace steps
