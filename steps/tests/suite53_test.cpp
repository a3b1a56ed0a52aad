// Suite Ornavia 5.3: practice states, the usufruct refresh of 2018, the taxes
// paid from the dedicated account, the fee item "Copia conforme", real
// charges and heir types.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "StepTest.h"
#include "refdata/TipiErede.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// The session is scripted and records a statement even when a rule makes it fail, so both cases
// expect the same batch text. Only the answer and the log line differ: true with "==> OK Presa in
// carico", false with the "==> ERRORE" text.
TEST(Add_prStatiPratica, SendsItsBatchAndLogsTheOutcome) {
  struct Case {
    bool fail;
    bool answer;
    const char* line;
  } cases[] = {{false, true, "==> OK Presa in carico"}, {true, false, "==> ERRORE NELL'AGGIUNTA DI Presa in carico"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    Scripted s;
    // A rule applies to statements that contain its text, and the true makes them fail. The batch
    // names prStatiPratica, so this rule refuses the one statement the function sends.
    if (c.fail) s.state->rules.push_back({"prStatiPratica", true, std::nullopt});
    EXPECT_EQ(Add_prStatiPratica(s.ctx, "contatto", "Presa in carico"), c.answer);
    // The existence test compares both columns in upper case, while the VALUES keep the caller's
    // spelling. NewID is called inside the guarded block, so a state that is already there uses up
    // no id.
    EXPECT_EQ(s.Sql(),
              Lines{"IF NOT exists (SELECT * FROM prStatiPratica WHERE UPPER(tsp_TipologiaStato) = 'CONTATTO' AND "
                    "UPPER(tsp_descrizione) = 'PRESA IN CARICO') BEGIN    DECLARE @id int EXEC @id = NewID "
                    "'prStatiPratica'    INSERT [dbo].[prStatiPratica]([tsp_ID], [tsp_Descrizione], [tsp_Azione], "
                    "[tsp_Colore], [tsp_Ordine], [tsp_DescrizioneEmail], [tsp_TempoMinimo], [tsp_TempoMedio], "
                    "[tsp_TempoMassimo], [tsp_Gruppo], [tsp_Contesto], [tsp_TipologiaStato])    VALUES (@id, N'Presa "
                    "in carico', 0, 0, 0, NULL, 1, 3, 5, NULL, 1, N'contatto') END \r\n"});
    EXPECT_EQ(log.Messages(), Lines{c.line});
    ASSERT_FALSE(log.Lines().empty());
    // Messages() gives the text alone, so the source is looked for in the raw line, between its
    // tabs. It is the name of the SP2 routine and not that of the function called here.
    EXPECT_NE(log.Lines().back().find("\tMainModule->AggiornaDB_RV_53_SP2_prStatiPratica\t"), std::string::npos);
  }
}

// With the counter at 10 the first new id is 11. "Richiesta" for "contatto" matches row 3 despite
// its capitals and is not added. "Presa in carico" exists only under "lavorazione", another
// typology, so it is added as 11, and the text with the apostrophe becomes 12.
TEST(Add_prStatiPratica, AddsAStateOnceWhateverTheCaseOfTheStoredOne) {
  LogCapture log;
  Practice p({"prStatiPratica"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 10");
  p.Exec("INSERT INTO prStatiPratica (tsp_ID, tsp_Descrizione, tsp_TipologiaStato) VALUES (3, 'RICHIESTA', 'Contatto')");
  p.Exec("INSERT INTO prStatiPratica (tsp_ID, tsp_Descrizione, tsp_TipologiaStato) VALUES (4, 'Presa in carico', "
         "'lavorazione')");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // The answer is true although nothing is inserted: a state already present counts as success,
    // so a rerun of a step built on this function does not fail.
    EXPECT_TRUE(Add_prStatiPratica(p.ctx, "contatto", "Richiesta"));
    EXPECT_TRUE(Add_prStatiPratica(p.ctx, "contatto", "Presa in carico"));
    // Plain texts: the batch quotes them, so an apostrophe stays one literal.
    EXPECT_TRUE(Add_prStatiPratica(p.ctx, "contatto", "Attesa dell'atto"));
    EXPECT_EQ(p.Rows("SELECT * FROM prStatiPratica ORDER BY tsp_ID"),
              (Lines{"3|RICHIESTA|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Contatto",
                     "4|Presa in carico|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|lavorazione",
                     "11|Presa in carico|0|0|0|NULL|1|3|5|NULL|1|contatto",
                     "12|Attesa dell'atto|0|0|0|NULL|1|3|5|NULL|1|contatto"}));

  }
}

// Holds one row for each branch of the 5.3 step, beside rows it must leave alone. The tables named
// to the base are those whose new ids come from Contatori.
struct Practice53 : Practice {
  Practice53() : Practice({"paAliquoteImposte", "cisTipiEredi", "TabFedra60"}) {
    // Exec needs a session, so without one no fixture row is written. The tests check p.skip
    // before they touch a table.
    if (!session) return;
    // Fixture rows keep ids below 500 and loaded ones start at 501. The queries on TabFedra60 rely
    // on this gap to tell the two groups apart, so a fixture id must stay under it.
    Exec("UPDATE Contatori SET Contatore = 500");
    // The last two values are the 6.5 and 6.9 flags. X1 goes from 0 to 1 by taking its 6.5 flag,
    // act fact 100 loses its 1, act fact 104 gains one, and state Z9 loses the 1 it had for 6.9.
    for (const char* row : {"1, 'CUR', 'X1', 1, 0", "2, 'ATF', '100', 1, 1", "3, 'ATF', '104', 1, 0",
                            "4, 'STA', 'Z9', 0, 1"})
      Exec(std::string("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_Codice, fed_Fedra65, fed_Fedra69) VALUES (") +
           row + ")");
    // The description differs on purpose from a stock text: if the step rewrote an existing right
    // instead of adding only the missing US (T), this wording would be lost.
    Exec("INSERT INTO Diritti VALUES ('NP (T)', 'Nuda proprieta gia presente', 2, '2', 0)");
    // Both cost tables hold one row that the step must replace. After it, each contains only the
    // SEDE_ND row, so neither S1 nor the row of nulls may survive.
    Exec("INSERT INTO cdacostianno VALUES ('S1', 'Sede 1')");
    Exec("INSERT INTO cdapricing VALUES (NULL, NULL)");
    // The split-payment mark is read from the fifth character of par_Flag: '00001000' gives 1,
    // while '00010000', with its 1 in fourth place, gives 0. A NULL flag also ends as 0, not as
    // NULL.
    Exec("INSERT INTO paParcelle (par_ID, par_Flag) VALUES (1, '00001000')");
    Exec("INSERT INTO paParcelle (par_ID, par_Flag) VALUES (2, '00010000')");
    Exec("INSERT INTO paParcelle (par_ID, par_Flag) VALUES (3, NULL)");
    // Both acts carry '661' and differ in the third column, 13 against 12. Only the one with 13
    // gets the longer description, so '661' alone must not select the row.
    Exec("INSERT INTO notaTabDescrizioneAtti VALUES (1, 0, 13, 'Ipoteca volontaria', '661')");
    Exec("INSERT INTO notaTabDescrizioneAtti VALUES (2, 0, 12, 'Altro', '661')");
  }
};

TEST(AggiornaDB_RV_53, DoesItsWorkAndLoadsTheCodesOf69Once) {
  LogCapture log;
  Practice53 p;
  SKIP_IF(p.skip);
  // The card list of 6.9 opens a session of its own on the same database.
  p.ctx.practiceRequest.kind = db::BackendKind::Embedded;
  p.ctx.practiceRequest.file = p.dir / "practice.db";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_53(p.ctx));
    // Two rates, for tax types 1 and 2, must be there after each run. A step that inserted without
    // a test would show four rows on the second.
    EXPECT_EQ(p.Rows("SELECT ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, ali_IDTipoAgevolazione, "
                     "ali_TipoCalcolo, ali_Coefficiente, ali_NegozioCodAtto FROM paAliquoteImposte ORDER BY "
                     "ali_TipoImposta"),
              (Lines{"2|4|1|23|0|0|8002", "2|4|2|23|0|0|8002"}));
    EXPECT_EQ(p.Rows("SELECT * FROM Diritti ORDER BY dir_Codice"),
              (Lines{"NP (T)|Nuda proprieta gia presente|2|2|0", "US (T)|Usufrutto per l'area|8|3|1"}));
    EXPECT_EQ(p.Rows("SELECT * FROM cdacostianno"), Lines{"SEDE_ND|Nessuna sede"});
    EXPECT_EQ(p.Rows("SELECT * FROM cdapricing"), Lines{"SEDE_ND|Nessuna sede"});
    // 6.9 takes the 6.5 flags, less the act facts 100 to 103; its states and
    // registers are current in 6.9 alone.
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_Fedra69 FROM TabFedra60 WHERE fed_ID < 500 ORDER BY fed_ID"),
              (Lines{"1|1", "2|0", "3|1", "4|0"}));
    // COUNT equal to the sum of the 6.9 flags, with a 6.5 sum of 0, shows that each loaded code is
    // marked for 6.9 only. The same counts after the second run show that none was loaded twice.
    EXPECT_EQ(p.Rows("SELECT fed_Tabella, COUNT(*), SUM(fed_Fedra65), SUM(fed_Fedra69) FROM TabFedra60 WHERE fed_ID "
                     "> 500 GROUP BY fed_Tabella ORDER BY fed_Tabella"),
              (Lines{"TEC|31|0|31", "TER|337|0|337"}));
    EXPECT_EQ(p.Rows("SELECT par_ID, par_SoggettoASplitpayment FROM paParcelle ORDER BY par_ID"),
              (Lines{"1|1", "2|0", "3|0"}));
    // The count is taken from the table in refdata, so adding an heir type there needs no change
    // here, and a second load on top of the first would double the figure.
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM cisTipiEredi"), Lines{std::to_string(std::size(refdata::kTipiErede))});
    EXPECT_EQ(p.Rows("SELECT tbd_ID, tbd_Descrizione FROM notaTabDescrizioneAtti ORDER BY tbd_ID"),
              (Lines{"1|Ipoteca volontaria per concessione a garanzia di apertura di credito", "2|Altro"}));
  }
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(log.Messages().front(), "AggiornaDB_RV_53 - ingresso");
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_53 - uscita");
}

// A register the database refuses ends the 6.9 loader, and the step answers
// with it, so that the rung is made again.
TEST(AggiornaDB_RV_53, AnswersFalseWhenThe69CodesCannotBeLoaded) {
  LogCapture log;
  Scripted s;
  // The text picks out a single register insert, so the loader gets through its earlier statements
  // and fails midway, not at its first contact with the session.
  s.state->rules.push_back({"'TER',NULL,'EW'", true, std::nullopt});
  EXPECT_FALSE(AggiornaDB_RV_53(s.ctx));
  EXPECT_FALSE(log.Contains("AggiornaDB_RV_53 - uscita"));
}

// Three kinds of work run in one step: document codes flagged for 6.5 and not for 6.0, one fee
// item, and the contact states. The second run must find each of them and add nothing.
TEST(AggiornaDB_RV_53_SP2, AddsDocumentCodesTheAdvanceItemAndTheContactStatesOnce) {
  LogCapture log;
  Practice p({"TabFedra60", "paTipiVoce", "prStatiPratica"});
  SKIP_IF(p.skip);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_53_SP2(p.ctx));
    EXPECT_EQ(p.Rows("SELECT fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra60, fed_Fedra65 FROM TabFedra60 "
                     "ORDER BY fed_ID"),
              (Lines{"DOC|NULL|C47|0|1", "DOC|NULL|R09|0|1", "DOC|NULL|D36|0|1"}));
    // The apostrophe after SOCIETA is the typographic one, not the ASCII quote. It needs no
    // doubling in SQL, but it must come through the session's text encoding unchanged.
    EXPECT_EQ(p.Rows("SELECT fed_Descrizione FROM TabFedra60 WHERE fed_Codice = 'R09'"),
              Lines{"RELAZIONE PERSEGUIMENTO BENEFICIO COMUNE SOCIETA’ BENEFIT"});
    EXPECT_EQ(p.Rows("SELECT tvo_Descrizione, tvo_Categoria FROM paTipiVoce"), Lines{"ANTICIPAZIONE AUTOMATICA|A"});
    Lines expected;
    // The expected rows are built from StatiContatto() itself, so this checks that each state is
    // stored once, in list order and under "contatto". The wording of the list is not fixed here.
    for (auto state : StatiContatto()) expected.push_back(std::string(state) + "|contatto");
    EXPECT_EQ(p.Rows("SELECT tsp_Descrizione, tsp_TipologiaStato FROM prStatiPratica ORDER BY tsp_ID"), expected);
  }
  EXPECT_EQ(log.Errors(), 0);
  const auto& lines = log.Lines();
  // The two sub-steps log the same text, so the text alone could not show that both ran. The
  // source is therefore part of the match, with the tabs around it to keep a longer name from
  // matching.
  auto has = [&](const std::string& source) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("\t" + source + "\t==> record di TabFedra60 aggiornati per la tabella ATF") != std::string::npos;
    });
  };
  EXPECT_TRUE(has("MainModule->AggiornaDB_RV_53_SP2_Fedra68"));
  EXPECT_TRUE(has("MainModule->AggiornaDB_RV_53_SP2_paTipiVoce"));
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_53_SP2 - uscita");
}

// One failure is placed among the document codes and one among the contact states. In both cases
// the last statement sent must be the refused one, which shows that the step stops there and does
// not go on to later inserts.
TEST(AggiornaDB_RV_53_SP2, TheFirstFailureEndsTheStepWithFalse) {
  struct Case {
    const char* failing;
    const char* lastSent;  // the text of the last statement sent
  } cases[] = {
      {"'R09'", "'R09'"},
      {"'PREVENTIVO PRONTO'", "'PREVENTIVO PRONTO'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_53_SP2(s.ctx));
    ASSERT_FALSE(s.Sql().empty());
    EXPECT_NE(s.Sql().back().find(c.lastSent), std::string::npos) << s.Sql().back();
    EXPECT_FALSE(log.Contains("AggiornaDB_RV_53_SP2 - uscita"));
  }
}

TEST(AggiornaDB_RV_53_SP4, RefreshesTheUsufructTableOf2018OrFailsWithoutTheFile) {
  for (bool withFile : {true, false}) {
    SCOPED_TRACE(withFile);
    LogCapture log;
    TempDir dir;
    // The Temp folder exists in both cases, so the second differs from the first only by the
    // missing file.
    std::filesystem::create_directories(dir / "Temp");
    if (withFile)
      WriteAccess(dir / "Temp/TelvaroDB.mdb",
                  {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n1,2018-01-01 00:00:00\n"}});
    Scripted s;
    s.paths.PathDati = dir.Path();
    // Tot is answered as 1, so the database reports a row of 2018 and the count stays the only
    // statement sent. The rule is present without the file too, yet no SQL is expected there: the
    // file is looked for before the database is asked anything.
    s.state->rules.push_back({"Select count(0)", false, Rows({"Tot"}, {{db::Value::Integer(1)}})});
    EXPECT_EQ(AggiornaDB_RV_53_SP4(s.ctx), withFile);
    if (withFile) {
      EXPECT_EQ(s.Sql(), Lines{"Select count(0) as Tot From prTabUsufrutto Where year(tus_Datavalidita)=2018"});
      EXPECT_EQ(log.Messages(), (Lines{"AggiornaDB_RV_53_SP4 - ingresso", "AggiornaDB_RV_53_SP4 - uscita"}));
    } else {
      EXPECT_EQ(s.Sql(), Lines{});
      EXPECT_NE(s.err.str().find("Non trovo il file"), std::string::npos);
      EXPECT_EQ(log.Messages(), Lines{"AggiornaDB_RV_53_SP4 - ingresso"});
    }
  }
}

// One practice per condition of the dedicated account: practice 1 and 7
// meet them all, each other practice misses one.
TEST(AggiornaDB_RV_53_SP4B, MarksPaidTheTaxesOfTheDedicatedAccountPaidWithASingleFulfilment) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  // The values are id, category and calculation type. Types 1, 2, 3, 41 and 39 in category 'A' are
  // taxes the step may mark. Type 14 is another calculation, and the last row has calculation 1
  // but category 'O'.
  for (const char* row : {"1, 'A', 1", "2, 'A', 2", "3, 'A', 3", "4, 'A', 41", "5, 'A', 39", "6, 'A', 14", "7, 'O', 1"})
    p.Exec(std::string("INSERT INTO paTipiVoce (tvo_ID, tvo_Categoria, tvo_TipoCalcolo) VALUES (") + row + ")");
  // The setting belongs to a reference: 1 keeps a dedicated account and 2 does not. Item 17, a tax
  // like item 10 but of reference 2, depends on this difference.
  p.Exec("INSERT INTO ntrConfigurazioni VALUES (1, 0, 0, 'ZUVUD_USACONTODEDICATO', 'true')");
  p.Exec("INSERT INTO ntrConfigurazioni VALUES (2, 0, 0, 'ZUVUD_USACONTODEDICATO', 'false')");
  p.Exec("INSERT INTO opNotai (not_ID, not_CodiceFiscale) VALUES (1, 'AAA')");
  p.Exec("INSERT INTO opNotai (not_ID, not_CodiceFiscale) VALUES (2, 'BBB')");
  p.Exec("INSERT INTO fmo_TipiMovimento (tmo_ID, tmo_CategoriaMov) VALUES (1, 1)");
  p.Exec("INSERT INTO fmo_TipiMovimento (tmo_ID, tmo_CategoriaMov) VALUES (2, 2)");
  struct Pratica {
    int notaio;
    int tipoMovimento;  // of the movement the file names
    const char* repertorio;  // of the file's repertory entry; nullptr none
    const char* documento;
    const char* data;
  };
  const Pratica pratiche[] = {
      {1, 2, "1", "F", "2018-02-01"},  // all conditions
      {1, 1, "2", "F", "2019-05-02"},  // an incoming movement
      {1, 2, "3", "F", "2018-01-31"},  // billed before the dedicated account
      {1, 2, "4", "N", "2019-05-02"},  // neither bill nor pro-forma
      {1, 2, nullptr, "F", "2019-05-02"},  // no repertory entry for the file
      {2, 2, "6", "F", "2019-05-02"},  // the file is another notary's
      {1, 2, "7", "P", "2020-01-10"},  // all conditions, a pro-forma
  };
  // One number serves as the key of the practice, its movement, its file and its bill, and the
  // item gets ten times that number. Every file names notary AAA, so practice 6, which belongs to
  // notary 2, fails on the tax code.
  for (int n = 1; n <= 7; ++n) {
    const Pratica& pr = pratiche[n - 1];
    const std::string id = std::to_string(n);
    p.Exec("INSERT INTO prPratiche (pra_ID, pra_IDNotaio) VALUES (" + id + ", " + std::to_string(pr.notaio) + ")");
    p.Exec("INSERT INTO fmo_Movimenti (fmo_ID, fmo_IDTipo) VALUES (" + id + ", " + std::to_string(pr.tipoMovimento) +
           ")");
    p.Exec("INSERT INTO xmlAUFile (xml_CFNotaio, xml_NumRepertorio, xml_Movimento) VALUES ('AAA', '" + id + "', " + id +
           ")");
    if (pr.repertorio)
      p.Exec(std::string("INSERT INTO xmlAURepFile (xrf_CFNotaio, xrf_NumRepertorio) VALUES ('AAA', '") +
             pr.repertorio + "')");
    p.Exec("INSERT INTO paParcelle (par_ID, par_IDPratica, par_TipoDocumento, par_Data) VALUES (" + id + ", " + id +
           ", '" + pr.documento + "', '" + pr.data + "')");
    // Its registration tax carries the file's movement.
    p.Exec("INSERT INTO prVoci (voc_ID, voc_IDPratica, voc_IDTipoVoce, voc_IDRiferimento, voc_IDMovimento, voc_Pagata) "
           "VALUES (" + std::to_string(10 * n) + ", " + id + ", 1, 1, " + id + ", 0)");
  }
  // The other items of practice 1: the taxes, a tax of another calculation,
  // a fee, and a tax of the reference that keeps no dedicated account.
  for (const char* row : {"11, 2, 1", "12, 3, 1", "13, 4, 1", "14, 5, 1", "15, 6, 1", "16, 7, 1", "17, 1, 2"})
    p.Exec(std::string("INSERT INTO prVoci (voc_ID, voc_IDTipoVoce, voc_IDRiferimento, voc_IDPratica, voc_Pagata) "
                       "VALUES (") + row + ", 1, 0)");
  // The date of the dedicated account is read the same under either server
  // date format: the bill of 31 January 2018 stays out under mdy too.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // The format is set after the rows are stored, so the bill dates are the same in both runs and
    // only the step's own date literal is read differently. Nothing resets voc_Pagata, so the
    // second pass looks for items marked in addition.
    p.Exec(run == 1 ? "SET DATEFORMAT dmy" : "SET DATEFORMAT mdy");
    EXPECT_TRUE(AggiornaDB_RV_53_SP4B(p.ctx));
    // Items 11 to 14 carry no movement of their own and are still paid: the movement on item 10
    // qualifies the practice. Item 15 fails on calculation 14, 16 on category 'O' and 17 on its
    // reference. The bill of 1 February 2018 counts, the one of 31 January does not.
    EXPECT_EQ(p.Rows("SELECT voc_ID FROM prVoci WHERE voc_Pagata = 1 ORDER BY voc_ID"),

              (Lines{"10", "11", "12", "13", "14", "70"}));
  }
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(log.Messages(), (Lines{"AggiornaDB_RV_53_SP4B - ingresso", "AggiornaDB_RV_53_SP4B - uscita",
                                   "AggiornaDB_RV_53_SP4B - ingresso", "AggiornaDB_RV_53_SP4B - uscita"}));
}

TEST(AggiornaDB_RV_53_SP4B, AnswersWhatItsBatchAnswers) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    LogCapture log;
    Scripted s;
    if (fail) s.state->rules.push_back({"UPDATE prVoci", true, std::nullopt});
    EXPECT_EQ(AggiornaDB_RV_53_SP4B(s.ctx), !fail);
    // The step sends the batch and nothing else, whether or not it succeeds. Its effect on rows is
    // covered by the test on a real database.
    EXPECT_EQ(s.Sql(), Lines{BatchVociPagateContoDedicato()});
    EXPECT_EQ(log.Messages().back() == "AggiornaDB_RV_53_SP4B - uscita", !fail);
  }
}

// The item is added in both cases, with id 41 from the counter at 40. Only the link in
// agTAttivCategorie depends on the declaration activity, and its absence is neither an error nor a
// false answer.
TEST(AggiornaDB_RV_53_SP5, AddsCopiaConformeOnceAndBindsItToTheDeclaration) {
  for (bool withDeclaration : {true, false}) {
    SCOPED_TRACE(withDeclaration);
    LogCapture log;
    Practice p({"paTipiVoce"});
    SKIP_IF(p.skip);
    p.Exec("UPDATE Contatori SET Contatore = 40");
    // This activity shares the "DS - " prefix with the declaration. It must get no link, so a
    // search on the prefix alone would be too wide.
    p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (7, 'DS - Decesso')");
    if (withDeclaration)
      p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (8, 'DS - Dichiarazione di successione')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_53_SP5(p.ctx));
      EXPECT_EQ(p.Rows("SELECT tvo_ID, tvo_Descrizione, tvo_Categoria, tvo_Raggruppabile, tvo_ConNumero, "
                       "tvo_ImportoDefault, tvo_ImportoDefaultEuro, tvo_CODTributo, tvo_IDTipoMov FROM paTipiVoce"),
                Lines{"41|Copia conforme|A|1|1|1200|0.62||0"});
      EXPECT_EQ(p.Rows("SELECT * FROM agTAttivCategorie"), withDeclaration ? Lines{"8|41|0|0|0|0"} : Lines{});
    }
    EXPECT_EQ(log.Errors(), 0);
  }
}

// Each case gives a step, the rows present before it and the rows expected after it. In SP8
// category 11 becomes 8 only with a telematic code other than 0 and NULL, so row 1 changes, rows 2
// and 3 stay, and row 4 stays because its category is 10.
TEST(Suite53, SmallStepsLeaveTheExpectedRowsAndARerunChangesNothing) {
  struct Case {
    const char* name;
    bool (*step)(StepContext&);
    Lines fixture;
    const char* query;
    Lines expected;
  } cases[] = {
      {"SP7 real charges",
       AggiornaDB_RV_53_SP7,
       {"INSERT INTO Diritti (dir_Abbreviato, dir_Descrizione, dir_Codice) VALUES ('PP', 'Piena proprieta''', 1)"},
       "SELECT dir_Abbreviato, dir_Descrizione, dir_Codice FROM Diritti ORDER BY dir_Codice",
       {"PP|Piena proprieta'|1", "ONERI|Oneri reali|10"}},
      {"SP8 heir types of category 11 with a telematic code",
       AggiornaDB_RV_53_SP8,
       {"INSERT INTO cisTipiEredi VALUES (1, 'a', 11, 5)", "INSERT INTO cisTipiEredi VALUES (2, 'b', 11, 0)",
        "INSERT INTO cisTipiEredi VALUES (3, 'c', 11, NULL)", "INSERT INTO cisTipiEredi VALUES (4, 'd', 10, 5)"},
       "SELECT ter_ID, ter_TipoErede FROM cisTipiEredi ORDER BY ter_ID",
       {"1|8", "2|11", "3|11", "4|10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    // The fixture goes in once, before both runs, so the second run meets what the first one left.
    // That is what makes it a rerun and not a repeat of the first.
    for (const auto& sql : c.fixture) p.Exec(sql);
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(c.step(p.ctx));
      EXPECT_EQ(p.Rows(c.query), c.expected);
    }
    EXPECT_EQ(log.Errors(), 0);
  }
}

}  // namespace
}  // namespace steps
