// Suite Ornavia 5.0: the step of the release, the judicial-sale drafts, the
// agenda of delegated sales and the act descriptions of June 2015.
#include <gtest/gtest.h>

#include <algorithm>

#include "StepTest.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// An agenda with one activity type linked to one procedure. The counters are set to 100 so that
// the IDs a step draws start at 101 and cannot meet the fixture's 1, 2 and 3.
struct Agenda : Practice {
  Agenda() : Practice({"agTipiAttiv", "agProcedure", "agProcTAttiv"}) {
    if (!session) return;
    Exec("UPDATE Contatori SET Contatore = 100");
    Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_Classificazione) VALUES (1, 'EI - Asta', 0)");
    Exec("INSERT INTO agProcedure VALUES (2, 'EI - Asta immobiliare')");
    Exec("INSERT INTO agProcTAttiv VALUES (3, 2, 1, 0, 0)");
  }
  // Gives "none" for no match and also for several, so a comparison with a real ID also proves
  // that the description is there once. SqlText is needed because some descriptions hold an
  // apostrophe.
  std::string Id(std::string_view description) {
    Lines r = Rows("SELECT tav_ID FROM agTipiAttiv WHERE tav_Descrizione = '" +
                   db::DbSession::SqlText(description) + "'");
    return r.size() == 1 ? r[0] : "none";
  }
  // The types linked to a procedure, by description, in link order.
  Lines Links(const std::string& procedure) {
    return Rows("SELECT t.tav_Descrizione FROM agProcTAttiv l JOIN agProcedure p ON p.pro_ID = l.pta_IDProcedura "
                "JOIN agTipiAttiv t ON t.tav_ID = l.pta_IDTipoAttiv WHERE p.pro_Descrizione = '" + procedure +
                "' ORDER BY l.pta_ID");
  }
  // One row in the form types|procedures|links.
  Lines Counts() {
    return Rows("SELECT (SELECT COUNT(*) FROM agTipiAttiv), (SELECT COUNT(*) FROM agProcedure), "
                "(SELECT COUNT(*) FROM agProcTAttiv)");
  }
};

// Takes the names from the first index up to, but not including, the second. The tests cut the
// list at 7 and 14: operations of delegation, expense fund, auction.
Lines Slice(size_t from, size_t to) {
  const auto& n = TipiAttivitaDelegate();
  return Lines(n.begin() + from, n.begin() + to);
}

// ---- AggiornaDB_RV_50 ----

struct Practice50 : Practice {
  Practice50()
      : Practice({"agTipiAttiv", "prTipiPratica", "prCronologiaPratiche"}) {
    if (!session) return;
    Exec("UPDATE Contatori SET Contatore = 200");
    // Practice 1 has state 3 and practice 2 has state 0. The step writes history only for a
    // practice with a state, so just the first may get a row.
    Exec("INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile) VALUES (1, 3, 9)");
    Exec("INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile) VALUES (2, 0, 9)");
    // The two flags start as the opposite of what the step must leave: EN goes from 1 to 0 and OM
    // from 0 to 1.
    Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_Codice, fed_Fedra65) VALUES (1, 'ALB', 'EN', 1)");
    Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_Codice, fed_Fedra65) VALUES (2, 'ALB', 'OM', 0)");
    // Replaces the temporary directory with a fixed text, so that the draft paths stored in the
    // settings can be compared whole.
    paths.PathMain = "C:\\Suite";
  }
  // Returns every row with this key, so a setting written twice shows up as an extra line.
  Lines Settings(const std::string& key) {
    return Rows("SELECT cfg_IDModulo, cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = '" + key + "'");
  }
  Lines PracticeTypes() {
    return Rows("SELECT tpr_Descrizione, tpr_Natura, tpr_Forma, tpr_CRE, tpr_IDCategoriaAtto, tpr_Bozze, "
                "tpr_Directory, tpr_Frontespizio, tpr_IDProcedura, tpr_IDSchemaParcella, tpr_IDProntuario "
                "FROM prTipiPratica ORDER BY tpr_ID");
  }
};

// Two rows in the column order of PracticeTypes, the fifth field being the category. The pieces of
// the second row are adjacent literals that join into one string, so a comma between them would
// make a third row.
const Lines kTipiPraticaCategoria5 = {
    "EI - Divisione Giudiziale|Divisione Giudiziale|P|C|5|Trasferimenti|EI - Divisione Giudiziale|StandardRV|0|0|0",
    "EI - Liquidazione Fallimento|Liquidazione Fallimento|P|C|5|Trasferimenti|EI - Liquidazione "
    "Fallimento|StandardRV|0|0|0"};

TEST(AggiornaDB_RV_50, BringsTheDatabaseToSuite50AndARerunAddsNothing) {
  LogCapture log;
  Practice50 p;
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO prCategorieAtto VALUES (4, 'Compravendite', NULL)");
  p.Exec("INSERT INTO prCategorieAtto VALUES (5, 'EI - Esecuzioni immobiliari', NULL)");
  // All checks stand inside the loop, so the second run must leave exactly the state of the first:
  // no doubled rows, and no flag turned back.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_50(p.ctx));
    // One history row per practice with a state, only for a practice that
    // has none: the rung run again (after a later stage failed) adds none.
    EXPECT_EQ(p.Rows("SELECT COUNT(*), MIN(prp_IDPratica), MAX(prp_IDStato) FROM prCronologiaPratiche"),
              Lines{"1|1|3"});

    EXPECT_EQ(p.Rows("SELECT fed_Codice, fed_Fedra65 FROM TabFedra60 ORDER BY fed_ID"), (Lines{"EN|0", "OM|1"}));
    EXPECT_EQ(p.Rows("SELECT typ_ID, typ_Description FROM gdoTypologies WHERE typ_ID IN (14, 15) ORDER BY typ_ID"),
              (Lines{"14|Avvisi d'asta", "15|Verbali d'asta"}));
    EXPECT_EQ(p.Rows("SELECT sta_ID, sta_Description, sta_Value FROM gdoStates ORDER BY sta_ID"),
              (Lines{"1|Bozza|1", "2|Definitivo|2"}));
    EXPECT_EQ(p.Rows("SELECT * FROM agTipiAdemp WHERE ata_ID = 33"), Lines{"33|Liquidazione imposte TR|1|1|1"});
    EXPECT_EQ(p.Rows("SELECT tav_Descrizione, tav_parentIDTipoAttiv, tav_parentNumero, tav_parentNumeroDiChe, "
                     "tav_parentVerso, tav_Categoria, tav_AvvGiorniPrima, tav_Classificazione FROM agTipiAttiv "
                     "WHERE tav_IDTipoAdempimento = 33"),
              Lines{"Liquidazione imposte TR|78|10|G|1|D|3|2"});
    EXPECT_EQ(p.Settings("CATEGORIA_PROCEDURE_ES"), Lines{"1|5"});
    EXPECT_EQ(p.PracticeTypes(), kTipiPraticaCategoria5);
    // The brackets make the underscore literal; bare, it would match any single character in LIKE.
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE 'BOZZA[_]%'"), Lines{"10"});
    EXPECT_EQ(p.Settings("BOZZA_VERBALE_DISERZIONE_RINV_TRIBUNALE"),
              Lines{"1|C:\\Suite\\Bozze\\Verbale d'asta\\Verbali Multipli\\VERBALE DISERZIONE - 3 INCANTO.qndx"});
    // This ID is drawn from the counter, so the setting is compared with the ID found in the table
    // rather than with a fixed number. The size is asserted before asta[0] is read.
    const Lines asta = p.Rows("SELECT tav_ID FROM agTipiAttiv WHERE tav_Descrizione = 'EI - Asta senza incanto'");
    ASSERT_EQ(asta.size(), 1u);
    EXPECT_EQ(p.Settings("TIPOATTIVITA_ASTA_SENZAI"), Lines{"1|" + asta[0]});
  }
  EXPECT_EQ(log.Errors(), 0);
  const Lines messages = log.Messages();
  // The log covers both runs. The first ten messages show the order of the first run's stages, and
  // the assertion keeps the range below from reaching past the end.
  ASSERT_GE(messages.size(), 12u);
  EXPECT_EQ(Lines(messages.begin(), messages.begin() + 10),
            (Lines{"AggiornaDB_RV_50 - entrata", "AggiornaDB_RV_50 - aggiorna cronologia pratiche",
                   "AggiornaDB_RV_50 - aggiorna tab fedra", "==> record di TabFedra60 aggiornati per la tabella ALB",
                   "AggiornaDB_RV_50 - gdoTypologies: 14", "AggiornaDB_RV_50 - gdoTypologies: 15",
                   "AggiornaDB_RV_50 - gdoStates: 1", "AggiornaDB_RV_50 - gdoStates: 2",
                   "AggiornaDB_RV_50 - agTipiAdemp: 33", "AggiornaDB_RV_50 - agTipiAttiv: 33"}));
  EXPECT_NE(std::find(messages.begin(), messages.end(), "AggiornaDB_RV_50 - Bozza: BOZZA_AVVISO_SENZA_I"),
            messages.end());
  EXPECT_EQ(messages.back(), "AggiornaDB_RV_50 - uscita");
}

TEST(AggiornaDB_RV_50, TheJudicialSaleCategoryComesFromItsSettingOrItsDescription) {
  // Each case gives the rows present beforehand, then the category setting and the practice types
  // expected afterwards. The value ' 7' has a leading blank: it is read as 7 for the types, yet
  // the stored setting keeps the blank, which shows that it was not rewritten.
  struct Case {
    const char* name;
    Lines fixture;
    Lines setting;
    Lines types;
  } cases[] = {
      {"the setting wins over the description",
       {"INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'CATEGORIA_PROCEDURE_ES', ' 7')",
        "INSERT INTO prCategorieAtto VALUES (5, 'EI - Esecuzioni', NULL)"},
       {"1| 7"},
       {"EI - Divisione Giudiziale|7", "EI - Liquidazione Fallimento|7"}},
      {"a setting that is no number adds no type and is left alone",
       {"INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'CATEGORIA_PROCEDURE_ES', 'nessuna')",
        "INSERT INTO prCategorieAtto VALUES (5, 'EI - Esecuzioni', NULL)"},
       {"1|nessuna"},
       {}},
      {"no setting and no category",
       {"INSERT INTO prCategorieAtto VALUES (5, 'Esecuzioni immobiliari', NULL)"},
       {},
       {}},
      {"the division type exists: nothing is looked up",
       {"INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione, tpr_IDCategoriaAtto) VALUES (1, 'EI - Divisione "
        "Giudiziale', 3)",
        "INSERT INTO prCategorieAtto VALUES (5, 'EI - Esecuzioni', NULL)"},
       {},
       {"EI - Divisione Giudiziale|3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // A new database for each case, so that a setting or type from one cannot decide the next.
    Practice50 p;
    SKIP_IF(p.skip);
    for (const auto& sql : c.fixture) p.Exec(sql);
    EXPECT_TRUE(AggiornaDB_RV_50(p.ctx));
    EXPECT_EQ(p.Settings("CATEGORIA_PROCEDURE_ES"), c.setting);
    EXPECT_EQ(p.Rows("SELECT tpr_Descrizione, tpr_IDCategoriaAtto FROM prTipiPratica ORDER BY tpr_ID"), c.types);
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_50, LooksTheCategoryUpByItsDescriptionWithTheReleaseQuery) {
  LogCapture log;
  Scripted s;
  // The scripted backend answers the category lookup with 8, a number found nowhere else in this
  // test, so an 8 in the written rows can only come from that answer.
  s.state->rules.push_back({"FROM prCategorieAtto", false, Rows({"caa_ID"}, {{db::Value::Integer(8)}})});
  EXPECT_TRUE(AggiornaDB_RV_50(s.ctx));
  const Lines sql = s.Sql();
  EXPECT_NE(std::find(sql.begin(), sql.end(),
                      "SELECT caa_ID FROM prCategorieAtto Where caa_Descrizione like 'EI%Esecuzion%'"),
            sql.end());
  // The two practice types carry the category found.
  Lines categories;
  // The new types go through the row writer and not as SQL text, so their category is read from
  // the recorded fields.
  for (const auto& w : s.state->writes)
    if (w.table == "prTipiPratica")
      for (const auto& [name, value] : w.fields)
        if (name == "tpr_IDCategoriaAtto") categories.push_back(value.ToText());
  EXPECT_EQ(categories, (Lines{"8", "8"}));
}

TEST(AggiornaDB_RV_50, ARefusedDocumentWriteEndsTheStepWithFalse) {
  for (const char* refused : {"gdoTypologies", "gdoStates"}) {
    SCOPED_TRACE(refused);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({refused, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_50(s.ctx));
    // Reported (the batch and the step's own report), and nothing after it ran.
    EXPECT_EQ(log.Errors(), 2);
    EXPECT_TRUE(log.Contains("answered false"));
    // The agTipiAdemp stage follows both document tables, so a statement naming it would mean that
    // the step went on after the refusal.
    for (const auto& sql : s.Sql()) EXPECT_EQ(sql.find("agTipiAdemp"), std::string::npos) << sql;
    EXPECT_NE(log.Messages().back(), "AggiornaDB_RV_50 - uscita");
  }
}

TEST(AggiornaDB_RV_50_SP2, BuildsTheDelegatedSalesAgendaOnce) {
  LogCapture log;
  Agenda p;
  SKIP_IF(p.skip);
  EXPECT_TRUE(AggiornaDB_RV_50_SP2(p.ctx));
  const auto& n = TipiAttivitaDelegate();
  // Parents chain through the IDs given in this run.
  auto row = [&](size_t i) {
    // The parent's ID comes first, followed by the offset from it: in the row for index 3 below,
    // "10|G" are the parent's number and its unit field.
    return p.Rows("SELECT tav_parentIDTipoAttiv, tav_parentNumero, tav_parentNumeroDiChe, tav_parentVerso, "
                  "tav_parentBase, tav_parentAnticipo, tav_Categoria, tav_Classificazione, tav_Preavviso, "
                  "tav_parentSospensione, tav_IDTipoAdempimento, tav_Durata FROM agTipiAttiv WHERE tav_ID = " +
                  p.Id(n[i]));
  };
  EXPECT_EQ(row(0), Lines{"0|0|G|0|G|0|S|1|0|0|0|"});
  // The parent is looked up by name, so this holds whichever ID it was given. Index 3 hangs on
  // index 2, which was added just before it in the same run.
  EXPECT_EQ(row(3), Lines{p.Id(n[2]) + "|10|G|1|G|1|P|2|2|1|0|"});
  EXPECT_EQ(row(6), Lines{p.Id(n[5]) + "|15|G|1|G|1|P|2|2|1|0|"});
  EXPECT_EQ(row(10), Lines{p.Id(n[7]) + "|5|G|0|G|1|D|2|2|1|0|"});
  EXPECT_EQ(row(11), Lines{p.Id(n[10]) + "|20|G|1|G|1|D|1|2|1|0|"});
  EXPECT_EQ(row(14), Lines{"0|70|G|1|G|0|S|2|0|0|0|"});
  EXPECT_EQ(row(19), Lines{p.Id(n[15]) + "|0|G|0|G|0|P|2|2|0|0|"});
  EXPECT_EQ(row(24), Lines{p.Id(n[14]) + "|1|G|0|G|0|P|0|0|0|0|"});
  // Pins the drawing of IDs: with the counter at 100, 122 is the twenty-second number drawn. A
  // skipped or doubled draw before this type would shift it.
  EXPECT_EQ(p.Id("AS08_Fare Fax dell'avviso di vendita a tutti i creditori costituiti nella procedura"), "122");
  // The two lists and the auction procedure, relinked to the AS types only.
  EXPECT_EQ(p.Links("EILista-Costituzione Fondo Spese"), Slice(7, 14));
  EXPECT_EQ(p.Links("EILista-Operazioni di Delega"), Slice(0, 7));
  EXPECT_EQ(p.Links("EI - Asta immobiliare"), Slice(14, 25));
  // The fixture's own auction type is kept but reclassified, from 0 to 4.
  EXPECT_EQ(p.Rows("SELECT tav_Classificazione FROM agTipiAttiv WHERE tav_ID = 1"), Lines{"4"});
  // 26 types are the fixture's one and 25 new ones; 3 procedures are the fixture's one and two
  // lists; 25 links are 7 + 7 + 11, the fixture's old link being gone.
  const Lines counts = {"26|3|25"};
  EXPECT_EQ(p.Counts(), counts);
  EXPECT_EQ(log.Errors(), 0);

  // A second run adds nothing, and leaves the auction procedure's links alone.
  p.Exec("DELETE FROM agProcTAttiv WHERE pta_IDTipoAttiv = " + p.Id(n[24]));
  EXPECT_TRUE(AggiornaDB_RV_50_SP2(p.ctx));
  // The link deleted above stays deleted. Had the second run relinked the procedure, the slice
  // would end at 25 and the link count would be 25 again.
  EXPECT_EQ(p.Links("EI - Asta immobiliare"), Slice(14, 24));
  EXPECT_EQ(p.Counts(), Lines{"26|3|24"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_50_SP2, TypesThatExistedGiveParentZeroAndAreNotLinked) {
  LogCapture log;
  Agenda p;
  SKIP_IF(p.skip);
  const auto& n = TipiAttivitaDelegate();
  // The third type is present under ID 50 before the step runs. The step does not take up such an
  // ID as a parent, so the fourth type gets parent 0 and not 50.
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (50, '" + std::string(n[2]) + "')");
  // Written in lower case on purpose: the step's check for an AS01 type must find it regardless of
  // case.
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (51, 'as01_vecchia asta')");
  p.Exec("INSERT INTO agProcedure VALUES (52, 'EILista-Costituzione Fondo Spese')");
  EXPECT_TRUE(AggiornaDB_RV_50_SP2(p.ctx));
  EXPECT_EQ(p.Rows("SELECT tav_parentIDTipoAttiv FROM agTipiAttiv WHERE tav_ID = " + p.Id(n[3])), Lines{"0"});
  Lines delega = Slice(0, 7);
  // The third name drops out because only types added in this run are linked, which leaves indexes
  // 0, 1, 3, 4, 5 and 6.
  delega.erase(delega.begin() + 2);
  EXPECT_EQ(p.Links("EILista-Operazioni di Delega"), delega);
  // The list that existed gets no links; with an AS01 type present no
  // auction type is added and the auction procedure keeps its links.
  EXPECT_EQ(p.Links("EILista-Costituzione Fondo Spese"), Lines{});
  // Index 14 opens the auction group, so its absence shows that the group was held back.
  EXPECT_EQ(p.Id(n[14]), "none");
  EXPECT_EQ(p.Links("EI - Asta immobiliare"), Lines{"EI - Asta"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_50_SP1, DraftSettingsAndTheAuctionWithoutBidding) {
  // Runs once with the auction type missing, so that the step must create it, and once with it
  // present as 77, so that the step must reuse it.
  for (bool typeExists : {false, true}) {
    SCOPED_TRACE(typeExists);
    LogCapture log;
    Agenda p;
    SKIP_IF(p.skip);
    // The apostrophe would end an SQL literal early if the path were not escaped. The rows below
    // expect it back single.
    p.paths.PathMain = "C:\\Programmi\\Ornavia dell'Ufficio";
    // A draft setting that already has a value of its own. It must survive both runs.
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'BOZZA_VERBALE_CON_I', 'mia')");
    if (typeExists) p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (77, 'EI - Asta senza incanto')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_50_SP1(p.ctx));
      Lines rows = p.Rows("SELECT cfg_IDModulo, cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY cfg_CodConfig");
      // Ten draft settings, the digital pact setting and the auction type. Sorted by key they take
      // indexes 0 to 9, 10 and 11, and the fixed indexes below rely on this count.
      ASSERT_EQ(rows.size(), 12u);
      EXPECT_EQ(rows[0], "1|BOZZA_AVVISO_CON_I|C:\\Programmi\\Ornavia dell'Ufficio\\Bozze\\Verbale d'asta\\Avvisi di "
                         "Vendita\\AVVISO VENDITA senza Relate.qndx");
      EXPECT_EQ(rows[4], "1|BOZZA_VERBALE_CON_I|mia");
      EXPECT_EQ(rows[10], "2|PattoDig_AcqOnorario|True");
      EXPECT_EQ(rows[11], "1|TIPOATTIVITA_ASTA_SENZAI|" + p.Id("EI - Asta senza incanto"));
      // The count is 2 in both variants: the fixture's type plus the auction without bidding,
      // whether created here or there before.
      EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM agTipiAttiv"), Lines{"2"});
    }
    if (typeExists) {
      EXPECT_EQ(p.Id("EI - Asta senza incanto"), "77");
    }
    Lines m = log.Messages();
    // These are the first run's messages. Indexes 11 and 12 are expected in both variants, so the
    // creation message appears even when the type already exists.
    EXPECT_EQ(m[0], "AggiornaDB_RV_50_SP1 - entrata");
    EXPECT_EQ(m[1], "AggiornaDB_RV_50_SP1 - Bozza: BOZZA_AVVISO_SENZA_I");
    EXPECT_EQ(m[11], "AggiornaDB_RV_50_SP1 - Creazione TipoAttivita: Asta senza incanto");
    EXPECT_EQ(m[12], "AggiornaDB_RV_50_SP1 - Assegno ID asta senza incanto a configurazione");
    EXPECT_EQ(m[13], "AggiornaDB_RV_50_SP1 - uscita");
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_50_SP1, AFailedTypeInsertLeavesTheSettingUnwritten) {
  LogCapture log;
  Scripted s;
  s.state->failWrites = true;
  EXPECT_TRUE(AggiornaDB_RV_50_SP1(s.ctx));
  // The fake backend records the refused write too, so one entry means that the insert was tried
  // once and no other row write followed.
  ASSERT_EQ(s.state->writes.size(), 1u);
  EXPECT_EQ(s.state->writes[0].table, "agTipiAttiv");
  // Without an ID for the type there is nothing to store, so no statement may name the setting.
  // The step still answers true, and the failure shows in the log as one error.
  for (const auto& sql : s.Sql()) EXPECT_EQ(sql.find("TIPOATTIVITA_ASTA_SENZAI"), std::string::npos) << sql;
  EXPECT_EQ(log.Errors(), 1);
}

// ---- AggiornaDB_RV_50_SP3 ----

// The demo pack fills the descriptions and codes the release leaves open;
// the stated ones and the count per species are the release's.
TEST(AggiornaDB_RV_50_SP3, AddsEachActDescriptionMissingFromItsSpeciesOnce) {
  LogCapture log;
  Practice p({"notaTabDescrizioneAtti"});
  SKIP_IF(p.skip);
  // The first act added therefore gets ID 101, which the rows with codes 169 and 156 below rely
  // on.
  p.Exec("UPDATE Contatori SET Contatore = 100");
  // A stated act already there under its own code, and a stated description
  // already used by another species.
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (1, 0, 1, 'Accordo di mediazione che accerta l''usucapione', "
         "'A1')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (2, 0, 13, 'Fusione', '999')");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_50_SP3(p.ctx));
    // The counts add up to 71: the two fixture rows and 69 added ones. The same totals after the
    // second run show that nothing was added twice.
    EXPECT_EQ(p.Rows("SELECT tbd_IDSpecie, COUNT(*) FROM notaTabDescrizioneAtti GROUP BY tbd_IDSpecie ORDER BY "
                     "tbd_IDSpecie"),
              (Lines{"1|23", "2|1", "3|2", "4|2", "5|17", "6|4", "8|5", "10|6", "13|6", "18|1", "19|4"}));
    // Code 168 is in the filter but not in the result: the mediation act already stands under A1,
    // and an act is recognised by species and description, not by code. Fusione under species 13
    // does not count for species 1, which gets its own in the next check.
    EXPECT_EQ(p.Rows("SELECT tbd_ID, tbd_IDTipoConvenzione, tbd_IDSpecie, tbd_Codice, tbd_Descrizione FROM "
                     "notaTabDescrizioneAtti WHERE tbd_ID <= 2 OR tbd_Codice IN ('168', '169', '156') ORDER BY tbd_ID"),
              (Lines{"1|0|1|A1|Accordo di mediazione che accerta l'usucapione", "2|0|13|999|Fusione",
                     "101|0|1|169|Cessione di diritti edificatori",
                     "102|0|1|156|Conferimento in godimento in associazione"}));
    // The named acts whose codes the release pack gives.
    // (The demo's placeholder codes are numbers from 99901, as the suite
    // compares these codes as numbers.)
    EXPECT_EQ(p.Rows("SELECT tbd_IDSpecie, tbd_Descrizione, LEFT(tbd_Codice, 3) FROM notaTabDescrizioneAtti WHERE "
                     "tbd_ID > 102 AND LEFT(tbd_Descrizione, 6) <> '[demo]' ORDER BY tbd_ID"),
              (Lines{"1|Patto di famiglia|999", "1|Preliminare di compravendita|999", "1|Fusione|999",
                     "1|Scissione|999", "1|Trasformazione|999", "5|Ordinanza di acquisto per usucapione|999",
                     "5|Provvedimento di assegnazione in godimento della casa familiare|999"}));
    // With these 60, the seven named acts above and the two with codes 169 and 156, the 69 added
    // rows are accounted for.
    EXPECT_EQ(p.Rows("SELECT COUNT(*), MIN(tbd_IDTipoConvenzione), MAX(tbd_IDTipoConvenzione) FROM "
                     "notaTabDescrizioneAtti WHERE LEFT(tbd_Descrizione, 6) = '[demo]' AND LEFT(tbd_Codice, 3) = '999' "
                     "AND LEN(tbd_Codice) = 5"),
              Lines{"60|0|0"});
  }
  EXPECT_EQ(log.Errors(), 0);
  const Lines m = log.Messages();
  // Six messages for two runs, three to a run. The first three are checked by position, the
  // placeholder notice by its beginning only.
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0], "AggiornaDB_RV_50_SP3 - entrata");
  EXPECT_EQ(m[1].rfind("AggiornaDB_RV_50_SP3: placeholder rows from ", 0), 0u) << m[1];
  EXPECT_EQ(m[2], "AggiornaDB_RV_50_SP3 - uscita");
  // The usufruct refresh ran and, without its file, said so.
  EXPECT_TRUE(log.Contains("Non trovo il file"));
}

}  // namespace
}  // namespace steps
