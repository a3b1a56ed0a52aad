// Versions 5.0 to 6.5: tariff corrections, proxy deeds, the judicial-sale
// family, the MUConf office and the surface right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "StepTest.h"
#include "access/AccessDatabase.h"
#include "steps/Registry.h"
#include "steps/Steps.h"

namespace steps {
namespace {

namespace fs = std::filesystem;
using namespace steps::test;
using Lines = std::vector<std::string>;

// No step of these versions logs an entry or exit line of its own.
void ExpectNoStepLines(const LogCapture& log, const std::string& name) {
  // rfind with start position 0 can match only at the very beginning, so it returns 0 exactly when
  // the message starts with the name and " - ". A message that mentions the step further in still
  // passes. The failing message is printed, because the loop would otherwise not say which one it
  // was.
  for (const auto& m : log.Messages()) EXPECT_NE(m.rfind(name + " - ", 0), 0u) << m;
}

// Each table gets one row that must change and two near misses that share just one of its words.
// Item 2 has the 30 without "Onorario" and item 3 has "Onorario" with 31, so a condition that
// joined the words with OR would change them and fail here. The reliefs are built the same way:
// row 1 goes from 100 to 50, rows 2 and 3 stay at 100.
TEST(AggiornaDB_50, CorrectsOnlyTheItemsAndReliefsThatMatchBothWords) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_TipoCalcolo) VALUES (1, 'Onorario art. 30', 1)");
  p.Exec("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_TipoCalcolo) VALUES (2, 'Diritti 30 giorni', 1)");
  p.Exec("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_TipoCalcolo) VALUES (3, 'Onorario art. 31', 1)");
  p.Exec("INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_PercentualeOnorario) "
         "VALUES (1, 'Piccola proprietà contadina', 100)");
  p.Exec("INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_PercentualeOnorario) "
         "VALUES (2, 'Prima casa proprietario', 100)");
  p.Exec("INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_PercentualeOnorario) "
         "VALUES (3, 'Coltivatore contadino', 100)");
  EXPECT_TRUE(AggiornaDB_50(p.ctx));
  EXPECT_EQ(p.Rows("SELECT tvo_ID, tvo_TipoCalcolo FROM paTipiVoce ORDER BY tvo_ID"), (Lines{"1|35", "2|1", "3|1"}));
  EXPECT_EQ(p.Rows("SELECT agv_ID, agv_PercentualeOnorario FROM ntrTipiAgevolazione ORDER BY agv_ID"),
            (Lines{"1|50", "2|100", "3|100"}));
  // Without the tariff file the load said so, and the corrections ran anyway.
  EXPECT_NE(p.err.str().find("Non trovo il file"), std::string::npos);
  ExpectNoStepLines(log, "AggiornaDB_50");
}

// Shared by the proxy-deed tests. Its readers leave the IDs out, so one set of expected lines
// serves both a database where the step inserts the rows and one where it finds them and rewrites
// them. Tests that care about the IDs query them separately.
struct ProxyFixture : Practice {
  ProxyFixture() : Practice({"prTipiConvenzione", "prTipiNegozio"}) {}
  // Rows returns one string per record with the columns joined by a bar, in the order of the
  // SELECT. The ORDER BY is needed because the lists are compared element by element.
  Lines Deeds() {
    return Rows("SELECT tcv_Descrizione, tcv_daEVA, tcv_ModoCalcoloOnorario, tcv_ModoCalcoloCodStat "
                "FROM prTipiConvenzione ORDER BY tcv_Descrizione");
  }
  Lines Businesses() {
    return Rows("SELECT tne_Descrizione, tne_NomeDanti, tne_NomeAventi, tne_IDTipoBase, tne_ConDanti, tne_ConAventi, "
                "tne_ARepertorio, tne_AIndice, tne_CodiceIndicazioneSommaria FROM prTipiNegozio "
                "ORDER BY tne_Descrizione");
  }
  // The links by description, so that they show which rows they join.
  Lines Links() {
    // Inner joins drop a link whose deed or business does not exist, so a dangling link would not
    // show up here. That is why the two-run test also counts the raw rows of the link table.
    // Sorting by deed alone is enough while each deed has one link.
    return Rows("SELECT c.tcv_Descrizione, n.tne_Descrizione FROM prTipiNegozioConvenzione l "
                "INNER JOIN prTipiConvenzione c ON c.tcv_ID = l.tnc_IDTipoConvenzione "
                "INNER JOIN prTipiNegozio n ON n.tne_ID = l.tnc_IDTipoNegozio ORDER BY c.tcv_Descrizione");
  }
};

const Lines kProxyDeeds = {"Revoca di procura|1|0|2", "Rinuncia di procura|1|0|2"};
// The second line has two empty fields in a row: the waiver gets no party names, while the
// revocation gets "Dichiarante" and "Procuratore". The columns follow the SELECT in Businesses, so
// a change there must be repeated here.
const Lines kProxyBusinesses = {"Revoca di procura|Dichiarante|Procuratore|12|1|1|D|D|PROCURAREVOCA",
                                "Rinuncia di procura|||12|1|1|D|D|PROCURARINUNCIA"};
const Lines kProxyLinks = {"Revoca di procura|Revoca di procura", "Rinuncia di procura|Rinuncia di procura"};

TEST(AggiornaDB_50_SP1, AddsTheProxyDeedsWithTheirLinksOnceAcrossTwoRuns) {
  LogCapture log;
  ProxyFixture p;
  SKIP_IF(p.skip);
  // The same assertions hold after both runs: the first pass has to insert, the second has to find
  // its own rows and add nothing. The trace tells which pass failed.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_50_SP1(p.ctx));
    EXPECT_EQ(p.Deeds(), kProxyDeeds);
    EXPECT_EQ(p.Businesses(), kProxyBusinesses);
    EXPECT_EQ(p.Links(), kProxyLinks);
    // Counts the link rows without joins, so a surplus link that Links would hide still fails the
    // test.
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM prTipiNegozioConvenzione"), Lines{"2"});
  }
  EXPECT_EQ(log.Errors(), 0);
  ExpectNoStepLines(log, "AggiornaDB_50_SP1");
}

// The revocation exists beforehand with wrong values, for example base type 3 where 12 is
// expected, and the waiver does not exist at all. One run therefore has to rewrite one kind and
// insert the other, and still end with the same lines as on an empty database.
TEST(AggiornaDB_50_SP1, RewritesExistingKindsInPlaceAndLinksTheFoundIDs) {
  LogCapture log;
  ProxyFixture p;
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO prTipiConvenzione VALUES (70, 'Revoca di procura', 0, 5, 5, 0)");
  p.Exec("INSERT INTO prTipiNegozio (tne_ID, tne_Descrizione, tne_IDTipoBase) VALUES (80, 'Revoca di procura', 3)");
  EXPECT_TRUE(AggiornaDB_50_SP1(p.ctx));
  EXPECT_EQ(p.Deeds(), kProxyDeeds);
  EXPECT_EQ(p.Businesses(), kProxyBusinesses);
  // The keys 70 and 80 must survive. Deleting and inserting the row again would satisfy the
  // description checks above but would break whatever refers to the old key.
  EXPECT_EQ(p.Rows("SELECT tcv_ID FROM prTipiConvenzione WHERE tcv_Descrizione = 'Revoca di procura'"), Lines{"70"});
  EXPECT_EQ(p.Rows("SELECT tne_ID FROM prTipiNegozio WHERE tne_Descrizione = 'Revoca di procura'"), Lines{"80"});
  // Checks the link by number, since a link to a second row with the same description would look
  // right in Links.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM prTipiNegozioConvenzione WHERE tnc_IDTipoConvenzione = 70 AND "
                   "tnc_IDTipoNegozio = 80"),
            Lines{"1"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_50_SP1, TouchesOnlyTheNamedFedraCodesActDescriptionAndSpecies) {
  LogCapture log;
  ProxyFixture p;
  SKIP_IF(p.skip);
  // Three Fedra rows separate the two parts of the key: rows 1 and 2 have the right table with
  // different codes and get different word lists, while row 3 has the code CON under another table
  // and must keep its 'x'.
  p.Exec("INSERT INTO tabFedra (fed_ID, fed_Tabella, fed_Codice, fed_DaEVA) VALUES (1, 'CAM', 'CON', 'x')");
  p.Exec("INSERT INTO tabFedra (fed_ID, fed_Tabella, fed_Codice, fed_DaEVA) VALUES (2, 'CAM', 'AMM', 'x')");
  p.Exec("INSERT INTO tabFedra (fed_ID, fed_Tabella, fed_Codice, fed_DaEVA) VALUES (3, 'SOC', 'CON', 'x')");
  // Row 1 is the one to be filled. Row 2 differs from it by already holding 7 as its deed type,
  // and row 3 by its act number 2 instead of 1. The result 29, 7, 0 shows that a value already set
  // is not overwritten and that other acts are left alone.
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (1, 0, 1, 'a', '100')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (2, 7, 1, 'b', '100')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (3, 0, 2, 'c', '100')");
  // Both species have number 6 and differ only in the letter, so the update has to test both
  // columns. Row 2 keeps "vecchia".
  p.Exec("INSERT INTO notaTabSpecie VALUES (1, 'T', 6, 'vecchia')");
  p.Exec("INSERT INTO notaTabSpecie VALUES (2, 'I', 6, 'vecchia')");
  EXPECT_TRUE(AggiornaDB_50_SP1(p.ctx));
  EXPECT_EQ(p.Rows("SELECT fed_ID, fed_DaEVA FROM tabFedra ORDER BY fed_ID"),
            (Lines{"1|consiglier", "2|amministrator/consiglier,amministraz/membr,consigli,amministraz", "3|x"}));
  EXPECT_EQ(p.Rows("SELECT tbd_ID, tbd_IDTipoConvenzione FROM notaTabDescrizioneAtti ORDER BY tbd_ID"),
            (Lines{"1|29", "2|7", "3|0"}));
  EXPECT_EQ(p.Rows("SELECT tbs_ID, tbs_Descrizione FROM notaTabSpecie ORDER BY tbs_ID"),
            (Lines{"1|Atto esecutivo o cautelare", "2|vecchia"}));
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_50_SP1, AKindThatCannotBeWrittenGetsNoLink) {
  LogCapture log;
  Scripted s;
  s.state->failWrites = true;
  // The scripted session answers a read of the link table with an empty result. Had the step gone
  // on to look for the link, it would have been told that none exists, which is the very case that
  // leads to an insert.
  s.state->rules.push_back({"FROM prTipiNegozioConvenzione", false, Rows({"tnc_IDTipoConvenzione"}, {})});
  // The step still returns true when its writes fail. The failure is visible only in the log,
  // which is why the error count is checked at the end.
  EXPECT_TRUE(AggiornaDB_50_SP1(s.ctx));
  // Without a written deed or business there is no ID to link, so no recorded statement may name
  // the link table, neither to read nor to write it.
  for (const auto& sql : s.Sql()) EXPECT_EQ(sql.find("prTipiNegozioConvenzione"), std::string::npos) << sql;
  EXPECT_GT(log.Errors(), 0);
}

// The setting is updated but never created: in the second case the list afterwards still holds
// just "Altro". The value is text with a decimal comma, "0,1", and must be compared in that form.
// The fee moves from 154 to 155 by its old amount, so the neighbouring 153 stays.
TEST(AggiornaDB_50_SP2, SetsTheRegistrationFeeAndMovesTheOldFee) {
  struct Case {
    const char* name;
    bool settingExists;
    Lines settings;
  } cases[] = {
      {"setting present", true, {"Altro|1", "DirittoIscrizioneEstrattoEuro|0,1"}},
      {"setting absent: not created", false, {"Altro|1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // A new practice for each case, so that the setting inserted for the first one cannot be found
    // by the second.
    Practice p;
    SKIP_IF(p.skip);
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'Altro', '1')");
    if (c.settingExists) p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'DirittoIscrizioneEstrattoEuro', '1')");
    p.Exec("INSERT INTO trfTariffario (trf_ID, trf_OnorarioEuro) VALUES (1, 154)");
    p.Exec("INSERT INTO trfTariffario (trf_ID, trf_OnorarioEuro) VALUES (2, 153)");
    EXPECT_TRUE(AggiornaDB_50_SP2(p.ctx));
    EXPECT_EQ(p.Rows("SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY cfg_CodConfig"), c.settings);
    EXPECT_EQ(p.Rows("SELECT trf_ID, trf_OnorarioEuro FROM trfTariffario ORDER BY trf_ID"), (Lines{"1|155", "2|153"}));
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_50_SP3, ConvertsTheInvoiceLinesBothWaysInOrder) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  Lines calls;
  // Builds a conversion hook that records its arguments and converts nothing. The inner lambda
  // takes the label by value, because the parameter is gone once recorder returns, and the list by
  // reference, so that both hooks append to one list and the order between them can be seen.
  auto recorder = [&](const char* which) {
    return [&calls, which](std::string_view table, std::string_view column, std::string_view filter) {
      // The views are turned into strings before joining: std::string does not accept a
      // string_view with +, and the recorded text must outlive the arguments of the call.
      calls.push_back(std::string(which) + "|" + std::string(table) + "|" + std::string(column) + "|" +
                      std::string(filter));
      return true;
    };
  };
  EXPECT_TRUE(AggiornaDB_50_SP3(p.ctx, recorder("Euro"), recorder("Lire")));
  // Both directions pass the same column name, without the Euro suffix, and it is the filter that
  // names the amount still to be filled. The first pass takes lines whose euro amount is 0, the
  // second those whose other amount is 0. All Euro calls must come before the Lire calls.
  EXPECT_EQ(calls, (Lines{"Euro|paVociDettaglio|vde_Imponibile|WHERE vde_ImponibileEuro = 0",
                          "Euro|paVociDettaglio|vde_NonImponibile|WHERE vde_NonImponibileEuro = 0",
                          "Lire|paVociDettaglio|vde_Imponibile|WHERE vde_Imponibile = 0",
                          "Lire|paVociDettaglio|vde_NonImponibile|WHERE vde_NonImponibile = 0"}));
  ExpectNoStepLines(log, "AggiornaDB_50_SP3");
}

// The search stops at the first marker, so in "XXXa XXXb" the second one stays in the text. A
// marker with nothing after it and a note without a marker both give an empty string; the caller
// cannot tell them apart.
TEST(EstremoPagamento, TakesTheTextAfterTheFirstMarker) {
  struct Case {
    const char* note;
    const char* text;
  } cases[] = {
      {"Pagato XXXBonifico 12", "Bonifico 12"},
      {"XXXa XXXb", "a XXXb"},
      {"XXX", ""},
      {"senza marcatore", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EstremoPagamento(c.note), c.text) << c.note;
}

// A stand-in for the run's payment-details collection: texts compared
// case-insensitively.
struct Known {
  Lines texts;
  // Both hooks hold a pointer to this object, so it must stay alive and in place while the step
  // runs. The local helper upper is copied into the lookup hook, since it ends with this method.
  EstremiPagamento Hooks() {
    auto upper = [](std::string s) {
      // The cast to unsigned char is required: toupper has undefined behaviour for negative
      // values, which the bytes of accented letters become where char is signed.
      for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return s;
    };
    // The first hook answers whether a text is known and the second records a new one. Texts are
    // kept as first written, so after "Bonifico" a later "bonifico" is found and not stored.
    return {[this, upper](const std::string& t) {
              for (const auto& k : texts)
                if (upper(k) == upper(t)) return true;
              return false;
            },
            [this](const std::string& t) { texts.push_back(t); }};
  }
};

TEST(AggiornaDB_56, CollectsEachRecentPaymentDetailOnceAndAddsTheRateAndRecoveryActivityOnce) {
  LogCapture log;
  Practice p({"paEstrPagamento", "paAliquoteImposte", "paTipoAttivRecup"});
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO paEstrPagamento VALUES (900, 'Assegno')");  // not consulted
  // Traced through the step: 1 gives "Bonifico"; 2 gives "bonifico", already known; 3 gives
  // "Assegno", which is new to the collection although the table has it; 4 is five months old and
  // is left out; 5 has no marker and yields nothing. Two rows are added to the existing one, hence
  // three in all.
  p.Exec("INSERT INTO paParcelle (par_ID, par_Note, par_Data) VALUES (1, 'Saldo XXXBonifico', GETDATE())");
  p.Exec("INSERT INTO paParcelle (par_ID, par_Note, par_Data) VALUES (2, 'Acconto XXXbonifico', GETDATE())");
  p.Exec("INSERT INTO paParcelle (par_ID, par_Note, par_Data) VALUES (3, 'XXXAssegno', GETDATE())");
  p.Exec("INSERT INTO paParcelle (par_ID, par_Note, par_Data) VALUES (4, 'XXXVecchia', DATEADD(m, -5, GETDATE()))");
  p.Exec("INSERT INTO paParcelle (par_ID, par_Note, par_Data) VALUES (5, 'Nessuna nota', GETDATE())");
  Known first;
  EXPECT_TRUE(AggiornaDB_56(p.ctx, first.Hooks()));
  // Sorted by key, "Bonifico" comes first, so it drew a key below the 900 of the row inserted by
  // hand.
  EXPECT_EQ(p.Rows("SELECT esp_Descrizione FROM paEstrPagamento ORDER BY esp_ID"),
            (Lines{"Bonifico", "Assegno", "Assegno"}));
  EXPECT_EQ(first.texts, (Lines{"Bonifico", "Assegno"}));
  // The second run gets an empty collection, as a new run of the program would. It would collect
  // the payment details again, so these are not compared after it; the rate and the recovery
  // activity must still be there just once.
  Known second;
  EXPECT_TRUE(AggiornaDB_56(p.ctx, second.Hooks()));
  EXPECT_EQ(p.Rows("SELECT ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, ali_TipoCalcolo, "
                   "ali_Coefficiente, ali_CodiceOggetto, ali_CodiceTributo FROM paAliquoteImposte"),
            Lines{"1|11|1|1|3||"});
  EXPECT_EQ(p.Rows("SELECT tar_Descrizione FROM paTipoAttivRecup"), Lines{"Telefonata"});
  EXPECT_EQ(log.Errors(), 0);
}

// ---- 5.5 RC1 ----

struct JudicialSale : Practice {
  JudicialSale()
      : Practice({"agTipiAttiv", "agProcedure", "agProcTAttiv", "agFiltri", "prCategorieAtto", "prTipiPratica",
                  "prTipiNegozio", "prTipiConvenzione", "repCalcOno", "SchedeTipiCampo", "esTipoCrediti"}) {}
  // Returns "?" unless exactly one row comes back. This keeps r[0] from being read on an empty
  // result, and a duplicated row does not pass for the one wanted.
  std::string Id(const std::string& sql) {
    auto r = Rows(sql);
    return r.size() == 1 ? r[0] : "?";
  }
  // SqlText escapes the apostrophe in names such as "EI - Registrazione verbale d'asta", which
  // would otherwise end the SQL literal early.
  std::string TypeId(const std::string& description) {
    return Id("SELECT tav_ID FROM agTipiAttiv WHERE tav_Descrizione = '" + db::DbSession::SqlText(description) + "'");
  }
  std::string Setting(const std::string& key) {
    return Id("SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = '" + key + "' AND cfg_IDModulo = 1");
  }
};

TEST(AggiornaDB_55_RC1, BuildsTheJudicialSaleFamilyWithChainedIDs) {
  LogCapture log;
  JudicialSale p;
  SKIP_IF(p.skip);
  // New types draw keys above the fixed type 2 that one link names.
  p.Exec("UPDATE Contatori SET Contatore = 100 WHERE Tabella = 'agTipiAttiv'");
  p.Exec("INSERT INTO notaTabTitoli VALUES (8, 'Atto giudiziario', 'X')");
  p.Exec("INSERT INTO notaTabTitoli VALUES (9, 'Altro', 'X')");
  // The act number and the tribute code are matched as a pair: 5 with 607 and 18 with 713 get deed
  // type 9. Row 3 combines halves of both, 18 with 607, and must stay at 0, which a test of each
  // column on its own would miss.
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (1, 0, 5, 'a', '607')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (2, 0, 18, 'b', '713')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (3, 0, 18, 'c', '607')");
  EXPECT_TRUE(AggiornaDB_55_RC1(p.ctx));
  EXPECT_EQ(log.Errors(), 0);
  ExpectNoStepLines(log, "AggiornaDB_55_RC1");

  EXPECT_EQ(p.Rows("SELECT tbt_ID, tbt_Forma FROM notaTabTitoli ORDER BY tbt_ID"), (Lines{"8|AG", "9|X"}));
  EXPECT_EQ(p.Rows("SELECT tbd_ID, tbd_IDTipoConvenzione FROM notaTabDescrizioneAtti ORDER BY tbd_ID"),
            (Lines{"1|9", "2|9", "3|0"}));

  // The expected names come from the step's own list and are sorted here, because the query
  // returns them by description and not in the order they were written. Comparing whole lists also
  // catches a surplus type.
  Lines names;
  for (auto n : TipiAttivitaEI()) names.emplace_back(n);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(p.Rows("SELECT tav_Descrizione FROM agTipiAttiv ORDER BY tav_Descrizione"), names);
  EXPECT_EQ(p.Rows("SELECT tav_IDTipoAdempimento, tav_Categoria, tav_AvvGiorniPrima, tav_Colore, tav_IDProprietario "
                   "FROM agTipiAttiv WHERE tav_Descrizione = 'EI - Asta'"),
            Lines{"19|S|10|8|-1"});
  // Children count from the new parents' IDs.
  struct Child {
    const char* name;
    const char* parent;
    const char* timing;  // number|direction
  } children[] = {
      {"EI - Lettera ai creditori", "EI - Asta", "20|0"},
      {"EI - Registrazione DDT", "EI - Decreto di trasferimento", "20|1"},
      {"EI - Registrazione verbale d'asta", "EI - Asta", "20|1"},
      {"EI - Ritiro fascicolo", "EI - Notifica delega", "10|1"},
      {"EI - Trascrizione del DDT", "EI - Decreto di trasferimento", "30|1"},
      {"EI - Verifica perizia", "EI - Notifica delega", "10|1"},
  };
  for (const auto& c : children) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.Rows("SELECT tav_parentIDTipoAttiv, tav_parentNumero, tav_parentVerso FROM agTipiAttiv "
                     "WHERE tav_Descrizione = '" + db::DbSession::SqlText(c.name) + "'"),
              Lines{p.TypeId(c.parent) + "|" + c.timing});
  }

  EXPECT_EQ(p.Rows("SELECT pro_Descrizione FROM agProcedure ORDER BY pro_Descrizione"),
            (Lines{"EI - Asta immobiliare", "EI - Decreto di trasferimento", "EI - Esecuzioni Immobiliari",
                   "EI - Verbale d'asta"}));
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM agProcTAttiv WHERE pta_Opzionale = 0 AND pta_IDOperatore = 0"), Lines{"12"});
  // Every link names a procedure of this step, and all but the fixed type 2
  // a type of this step.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM agProcTAttiv l INNER JOIN agProcedure pr ON pr.pro_ID = l.pta_IDProcedura "
                   "INNER JOIN agTipiAttiv t ON t.tav_ID = l.pta_IDTipoAttiv"),
            Lines{"11"});
  EXPECT_EQ(p.Rows("SELECT pr.pro_Descrizione FROM agProcTAttiv l INNER JOIN agProcedure pr ON pr.pro_ID = "
                   "l.pta_IDProcedura WHERE l.pta_IDTipoAttiv = 2"),
            Lines{"EI - Decreto di trasferimento"});

  EXPECT_EQ(p.Rows("SELECT f.fil_Descrizione, a.fia_IDTipoAttiv FROM agFiltri f INNER JOIN agFiltriAttivita a "
                   "ON a.fia_IDFiltro = f.fil_ID"),
            Lines{"Scadenze Lettere Ai Creditori|" + p.TypeId("EI - Lettera ai creditori")});

  // The joins prove that the stored procedure and category IDs point to the right rows, as a wrong
  // ID would drop the line or show another name. Two of the three practice types share one
  // category. The underscore in "EI _ Esecuzioni immobiliari" is part of the stored text.
  EXPECT_EQ(p.Rows("SELECT t.tpr_Descrizione, t.tpr_IDTipoConvenzione, pr.pro_Descrizione, c.caa_Descrizione, "
                   "c.caa_CodiceMateria, t.tpr_IDSchemaParcella, t.tpr_IDProntuario FROM prTipiPratica t "
                   "INNER JOIN agProcedure pr ON pr.pro_ID = t.tpr_IDProcedura "
                   "INNER JOIN prCategorieAtto c ON c.caa_ID = t.tpr_IDCategoriaAtto ORDER BY t.tpr_Descrizione"),
            (Lines{"EI - Decreto di trasferimento|39|EI - Decreto di trasferimento|EI - Decreti di trasferimento|DDT|0|0",
                   "EI - Esecuzione immobiliare|83|EI - Esecuzioni Immobiliari|EI _ Esecuzioni immobiliari|PE|0|0",
                   "EI - Verbale d'asta|0|EI - Verbale d'asta|EI _ Esecuzioni immobiliari|PE|0|0"}));

  EXPECT_EQ(p.Rows("SELECT * FROM ntrTipiConvenzione"),
            Lines{"49|EI - Definizione del credito|Creditore|Debitore|Dichiara"});
  EXPECT_EQ(p.Rows("SELECT c.tcv_Descrizione, n.tne_Descrizione FROM prTipiNegozioConvenzione l "
                   "INNER JOIN prTipiConvenzione c ON c.tcv_ID = l.tnc_IDTipoConvenzione "
                   "INNER JOIN prTipiNegozio n ON n.tne_ID = l.tnc_IDTipoNegozio"),
            Lines{"EI - Credito|EI - Credito"});
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM repCalcCodiciStat"), Lines{"1"});
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM repCalcOno"), Lines{"1"});
  EXPECT_EQ(p.Rows("SELECT cla_COD, cla_Descrizione FROM Classificazioni ORDER BY cla_COD"),
            (Lines{"AVVOCATO|Avvocato", "TRIBUNALE|Tribunale"}));
  EXPECT_EQ(p.Rows("SELECT sti_Descrizione, sti_Tipo FROM SchedeTipiCampo"), Lines{"Lettera ai Creditori|S"});
  // Sorted by ID, this fixes the order of insertion, with "Ipotecari 2° grado" last and not next
  // to the first degree.
  EXPECT_EQ(p.Rows("SELECT etc_Descrizione FROM esTipoCrediti ORDER BY etc_ID"),
            (Lines{"Prededuzione", "Privilegiati", "Ipotecari 1° grado", "Chirografari tempestivi",
                   "Chirografari tardivi", "Ipotecari 2° grado"}));

  // The settings name the new rows; both auction settings the auction itself.
  EXPECT_EQ(p.Setting("TIPOATTO_PROCEDURA"), p.Id("SELECT tpr_ID FROM prTipiPratica WHERE tpr_Descrizione = "
                                                  "'EI - Esecuzione immobiliare'"));
  EXPECT_EQ(p.Setting("TIPOATTO_TRASFERIMENTO"), p.Id("SELECT tpr_ID FROM prTipiPratica WHERE tpr_Descrizione = "
                                                      "'EI - Decreto di trasferimento'"));
  EXPECT_EQ(p.Setting("TIPOATTO_VERBALEASTA"),
            p.Id("SELECT tpr_ID FROM prTipiPratica WHERE tpr_Descrizione = 'EI - Verbale d''asta'"));
  EXPECT_EQ(p.Setting("TIPOATTIVITA_ASTA"), p.TypeId("EI - Asta"));
  EXPECT_EQ(p.Setting("TIPOATTIVITA_PRIMA_ASTA"), p.TypeId("EI - Asta"));
  // A type with a name closer to this setting does exist. The assertion guards against pointing
  // the setting to it by mistake.
  EXPECT_NE(p.Setting("TIPOATTIVITA_PRIMA_ASTA"), p.TypeId("EI - Scadenza prima asta"));
  EXPECT_EQ(p.Setting("LISTAATTIVITA_ASTA"),
            p.Id("SELECT pro_ID FROM agProcedure WHERE pro_Descrizione = 'EI - Asta immobiliare'"));
  EXPECT_EQ(p.Setting("TERMINE_AGGIUDICAZIONE_DEF"), "10");
  EXPECT_EQ(p.Setting("TERMINE_DEPOSITO_PREZZO"), "60");
  EXPECT_EQ(p.Setting("PERC_DEPOSITO_CAUZIONE"), "10");
  EXPECT_EQ(p.Setting("PERC_DEPOSITO_CSPESE"), "20");
  // The ten settings checked above are all there are, so an extra one would be noticed.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrConfigurazioni"), Lines{"10"});
}

// This step does not look for its earlier rows, so running it twice doubles them: 12 types become
// 24, 4 procedures 8, 10 settings 20. The test pins that behaviour down; a change that makes the
// step repeatable has to change these numbers.
TEST(AggiornaDB_55_RC1, ASecondRunAddsASecondCopy) {
  LogCapture log;
  JudicialSale p;
  SKIP_IF(p.skip);
  EXPECT_TRUE(AggiornaDB_55_RC1(p.ctx));
  EXPECT_TRUE(AggiornaDB_55_RC1(p.ctx));
  const char* doubled[] = {"agTipiAttiv|24", "agProcedure|8", "agProcTAttiv|24", "agFiltri|2", "prTipiPratica|6",
                           "ntrConfigurazioni|20", "esTipoCrediti|12", "Classificazioni|4"};
  for (std::string c : doubled) {
    const std::string table = c.substr(0, c.find('|'));
    // The table name is selected as a literal, so the result row has the same "table|count" form
    // as the expected entry and a failure names its table.
    EXPECT_EQ(p.Rows("SELECT '" + table + "', COUNT(*) FROM " + table), Lines{c});
  }
  // The deed number is an explicit key: its second insert fails and is
  // reported, and the step goes on.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrTipiConvenzione"), Lines{"1"});
  EXPECT_EQ(log.Errors(), 1);
}

// ---- 5.6 SP2 ----

TEST(AggiornaDB_56_SP2, AddsThePineroloOfficeToMUConfInTheDataFolder) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  // A folder name that would split an unquoted connection string.
  p.paths.PathDati = p.dir / "Dati d'ufficio; x";
  fs::create_directories(p.paths.PathDati);
  const std::string file = p.paths.PathDati + "/MUConf.mdb";
  // The text gives the column types first, then the column names, then the rows. The file starts
  // with office T8A alone, so R26 in the result can only come from the step.
  WriteAccess(file, {{"UfficioEntrate", "#types: TEXT(10),LONG,TEXT(100)\nCodice,Soppresso,Descrizione\nT8A,0,FIRENZE\n"}});
  // Two runs must leave one R26, so the step has to look for the office before adding it.
  for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_56_SP2(p.ctx));
  db::DbError error;
  auto mdb = accessfile::AccessDatabase::Open(file, error);
  ASSERT_TRUE(mdb) << error.Text();
  auto rs = mdb->Query("SELECT Codice FROM UfficioEntrate ORDER BY Codice", error);
  Lines codes;
  // If the query fails, rs is null and the loop does not start. The list then stays empty and the
  // comparison below fails, instead of the test crashing.
  for (; rs && !rs->Eof(); rs->MoveNext()) codes.push_back(rs->Field(0).ToText());
  EXPECT_EQ(codes, (Lines{"R26", "T8A"}));
  EXPECT_EQ(log.Errors(), 0);
}

// A missing file does not stop the upgrade: the step returns true and logs one error. It must not
// create an empty database in its place either.
TEST(AggiornaDB_56_SP2, AMissingFileIsReportedAndNothingIsWritten) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  EXPECT_TRUE(AggiornaDB_56_SP2(p.ctx));
  EXPECT_EQ(log.Errors(), 1);
  EXPECT_FALSE(fs::exists(p.paths.PathDati + "/MUConf.mdb"));
}

// ---- 6.0 ----

struct Inheritance : Practice {
  Inheritance()
      : Practice({"paTipiVoce", "trfProntuario", "trfVociProntuario", "agTipiAttiv", "agProcedure", "agProcTAttiv",
                  "prCategorieAtto", "prTipiPratica", "ntrCalcValoreImmobile"}) {
    // With a skip reason set, the seeding below is left out and the test itself skips through
    // SKIP_IF.
    if (!skip.empty()) return;
    // All counters start at 100 while the seeded rows use lower keys. In the tests an ID above 100
    // therefore marks a row added by the step.
    Exec("UPDATE Contatori SET Contatore = 100");
    // These rows are what the step has to find and extend: existing fee items, activity types for
    // fulfilments 6 and 7, an invoice scheme and old tribute and fee-calculation rows. Several
    // hold values that must be replaced, such as the 99 of type 70, so an update that did not
    // happen is visible.
    Exec("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_TipoCalcolo) VALUES (5, 'Tributi Speciali', 0)");
    Exec("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_TipoCalcolo) VALUES (6, 'Onorario', 2)");
    Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (60, 'Registrazione', 6)");
    Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento, tav_parentNumero) "
         "VALUES (70, 'Voltura catastale', 7, 99)");
    Exec("INSERT INTO paSchemiAggregazione (sag_ID, sag_Descrizione) VALUES (9, 'Parcella sintetica')");
    Exec("INSERT INTO liqTabTributi VALUES (99, '778T', 'vecchio')");
    Exec("INSERT INTO repCalcOno VALUES (1, 30, 1, 'a')");
    Exec("INSERT INTO repCalcOno VALUES (2, 31, 1, 'b')");
  }
  std::string Id(const std::string& sql) {
    auto r = Rows(sql);
    return r.size() == 1 ? r[0] : "?";
  }
};

TEST(AggiornaDB_60, BuildsTheInheritanceDeclarationFamily) {
  LogCapture log;
  Inheritance p;
  SKIP_IF(p.skip);
  std::vector<std::pair<std::string, long>> heirs;
  // The hook notes the heir types and writes nothing, so the list is checked on what the step
  // passes and in which order. The view is copied into a string at once.
  EXPECT_TRUE(AggiornaDB_60(p.ctx, [&](db::DbRowWriter&, std::string_view d, long t) { heirs.emplace_back(d, t); }));
  ExpectNoStepLines(log, "AggiornaDB_60");

  // The two default amounts belong together: at 1936.27 lire to the euro, 25.82 gives 49994 and
  // 41.32 gives 80007. Whoever changes one has to change the other.
  EXPECT_EQ(p.Rows("SELECT tvo_Descrizione, tvo_Categoria, tvo_TipoCalcolo, tvo_Raggruppabile, tvo_ConNumero, "
                   "tvo_CODTributo, tvo_ContoPartita, tvo_ImportoDefault, tvo_ImportoDefaultEuro FROM paTipiVoce "
                   "WHERE tvo_ID > 100 ORDER BY tvo_ID"),
            (Lines{"Imposta sulla quota ereditaria|A|38|0|0|001T||0|0",
                   "Imposta sul valore globale netto|A|37|0|0|004T||0|0",
                   "Tassa ipotecaria|A|0|1|1|778T|20.01.09|49994|25.82",
                   "Bollo successione|A|6|0|0|456T|20.01.10|80007|41.32"}));
  EXPECT_EQ(p.Rows("SELECT tvo_CODTributo FROM paTipiVoce WHERE tvo_ID = 5"), Lines{"964T"});

  // The fee list holds the items of the calculation types that exist.
  EXPECT_EQ(p.Rows("SELECT l.ipr_Descrizione, t.tvo_TipoCalcolo FROM trfVociProntuario v "
                   "INNER JOIN trfProntuario l ON l.ipr_ID = v.vpr_IDProntuario "
                   "INNER JOIN paTipiVoce t ON t.tvo_ID = v.vpr_IDTipoVoce ORDER BY v.vpr_ID"),
            (Lines{"DS - Denuncia di successione|2", "DS - Denuncia di successione|37",
                   "DS - Denuncia di successione|38"}));

  const std::string decesso = p.Id("SELECT tav_ID FROM agTipiAttiv WHERE tav_Descrizione = 'DS - Decesso'");
  const std::string dich =
      p.Id("SELECT tav_ID FROM agTipiAttiv WHERE tav_Descrizione = 'DS - Dichiarazione di successione'");
  // The three types form a chain: the declaration counts from the death and the cadastral transfer
  // from the declaration. Each row needs the ID of the one before, so they have to be written in
  // this order.
  EXPECT_EQ(p.Rows("SELECT tav_Descrizione, tav_IDTipoAdempimento, tav_parentIDTipoAttiv, tav_parentNumero, "
                   "tav_parentNumeroDiChe, tav_parentVerso, tav_Categoria FROM agTipiAttiv WHERE tav_ID > 100 "
                   "ORDER BY tav_ID"),
            (Lines{"DS - Decesso|0|0|0|G|0|S", "DS - Dichiarazione di successione|24|" + decesso + "|6|M|1|D",
                   "DS - Voltura per successione|8|" + dich + "|30|G|1|D"}));
  // The fulfilment-7 type now counts from the declaration.
  EXPECT_EQ(p.Rows("SELECT tav_parentIDTipoAttiv, tav_parentNumero, tav_parentNumeroDiChe, tav_parentVerso "
                   "FROM agTipiAttiv WHERE tav_ID = 70"),
            Lines{dich + "|10|G|0"});
  // The procedure mixes the three new types with the two seeded ones, "Registrazione" and "Voltura
  // catastale". The registration is the single optional entry.
  EXPECT_EQ(p.Rows("SELECT t.tav_Descrizione, l.pta_Opzionale FROM agProcTAttiv l "
                   "INNER JOIN agProcedure pr ON pr.pro_ID = l.pta_IDProcedura "
                   "INNER JOIN agTipiAttiv t ON t.tav_ID = l.pta_IDTipoAttiv "
                   "WHERE pr.pro_Descrizione = 'DS - Denuncia di successione' ORDER BY l.pta_ID"),
            (Lines{"DS - Decesso|0", "DS - Dichiarazione di successione|0", "DS - Voltura per successione|0",
                   "Registrazione|1", "Voltura catastale|0"}));

  // Fee items reach the declaration in two ways. The two inheritance taxes name it in their own
  // row, while the three fixed charges go through the link table, where each carries a quantity
  // and an amount. "Tributi Speciali" has quantity 0 there, the other two 1.
  EXPECT_EQ(p.Rows("SELECT tvo_Descrizione FROM paTipiVoce WHERE tvo_IDTipoAttivita = " + dich + " ORDER BY tvo_ID"),
            (Lines{"Imposta sulla quota ereditaria", "Imposta sul valore globale netto"}));
  EXPECT_EQ(p.Rows("SELECT v.tvo_Descrizione, c.tag_IDProntuario, c.tag_Quantita, c.tag_Valore, c.tag_ValoreEuro "
                   "FROM agTAttivCategorie c INNER JOIN paTipiVoce v ON v.tvo_ID = c.tag_IDCategoria "
                   "WHERE c.tag_IDTipoAttiv = " + dich + " ORDER BY v.tvo_Descrizione"),
            (Lines{"Bollo successione|0|1|0|0", "Tassa ipotecaria|0|1|49994|25.82", "Tributi Speciali|0|0|9991|5.16"}));

  // No condition is needed, because these tables hold one row each after a single run. With a
  // second row Id would return "?".
  const std::string tipo = p.Id("SELECT tpr_ID FROM prTipiPratica");
  const std::string categoria = p.Id("SELECT caa_ID FROM prCategorieAtto");
  EXPECT_EQ(p.Rows("SELECT t.tpr_Descrizione, t.tpr_Natura, t.tpr_Forma, t.tpr_CRE, t.tpr_IDTipoConvenzione, "
                   "t.tpr_IDDocumenti, t.tpr_IDSchemaParcella, pr.pro_Descrizione, c.caa_Descrizione, "
                   "l.ipr_Descrizione FROM prTipiPratica t INNER JOIN agProcedure pr ON pr.pro_ID = t.tpr_IDProcedura "
                   "INNER JOIN prCategorieAtto c ON c.caa_ID = t.tpr_IDCategoriaAtto "
                   "INNER JOIN trfProntuario l ON l.ipr_ID = t.tpr_IDProntuario"),
            Lines{"DS - Denuncia di successione|Denuncia di successione|P|E|2|3|9|DS - Denuncia di successione|"
                  "DS - Denunce di successione|DS - Denuncia di successione"});
  EXPECT_EQ(p.Rows("SELECT cfg_IDModulo, cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY cfg_CodConfig"),
            (Lines{"1|CATEGORIA_CIS|" + categoria, "1|TIPOATTO_CIS|" + tipo}));

  std::vector<std::pair<std::string, long>> expected;
  for (const auto& e : TipiEredi60()) expected.emplace_back(e.description, e.tipo);
  EXPECT_EQ(heirs, expected);
  // The comparison above uses the step's own table on both sides and would not notice an entry
  // lost from it. The fixed count does.
  ASSERT_EQ(heirs.size(), 13u);

  EXPECT_EQ(p.Rows("SELECT cvi_Coefficiente, cvi_PercIncremento, cvi_Descrizione, cvi_BaseCalcolo, "
                   "cvi_CategoriaCatastale FROM ntrCalcValoreImmobile ORDER BY cvi_ID"),
            (Lines{"75|25|Terreni agricoli|0|T", "1|0|Suoli o lastrici|2|",
                   "100|5|Fabbricati per uso abitazioni, alloggi collettivi e varie|1|A/1,A/2,A/3,A/4",
                   "50|5|Fabbricati a destinazione speciale, uffici e studi privati|1|A/10,D/1,D/2",
                   "34|7|Fabbricati a destinazione particolare, negozi e botteghe|1|C/1"}));
  // The seeded row for 778T had tax type 99. Now the code appears once, under type 6, so the old
  // entry was replaced and not joined by a second one.
  EXPECT_EQ(p.Rows("SELECT ltt_TipoImposta, ltt_CodiceTributo FROM liqTabTributi ORDER BY ltt_TipoImposta"),
            (Lines{"6|778T", "7|456T"}));
  EXPECT_EQ(p.Rows("SELECT con_ID, con_IDTariffario FROM repCalcOno ORDER BY con_ID"), (Lines{"1|4", "2|1"}));
  // The minimum-invoice load ran last and, without its file, said so.
  EXPECT_NE(p.err.str().find("Non trovo il file"), std::string::npos);
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_60, ASecondRunAddsASecondCopy) {
  LogCapture log;
  Inheritance p;
  SKIP_IF(p.skip);
  int heirs = 0;
  auto count = [&](db::DbRowWriter&, std::string_view, long) { ++heirs; };
  EXPECT_TRUE(AggiornaDB_60(p.ctx, count));
  EXPECT_TRUE(AggiornaDB_60(p.ctx, count));
  // Twice the 13 heir types: the step calls the hook for the full list on each run and leaves it
  // to the hook to deal with duplicates.
  EXPECT_EQ(heirs, 26);
  const char* doubled[] = {"trfProntuario|2", "prTipiPratica|2", "ntrCalcValoreImmobile|10", "ntrConfigurazioni|4"};
  for (std::string c : doubled) {
    const std::string table = c.substr(0, c.find('|'));
    EXPECT_EQ(p.Rows("SELECT '" + table + "', COUNT(*) FROM " + table), Lines{c});
  }
  // The prefix keeps the two seeded types out of the count, leaving the three new ones from each
  // of the two runs.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM agTipiAttiv WHERE tav_Descrizione LIKE 'DS - %'"), Lines{"6"});
}

// ---- 6.5 ----

TEST(AggiornaDB_65, RunsTheRatesBetweenTheReliefsAndTheFedraCodes) {
  LogCapture log;
  Practice p({"paAliquoteImposte"});
  SKIP_IF(p.skip);
  Lines seen;
  // Counts the rates at the moment a hook is called. This turns the order of the steps into
  // something that can be compared: 0 before the rates are written, more afterwards.
  auto rates = [&] { return p.Rows("SELECT COUNT(*) FROM paAliquoteImposte")[0]; };
  EXPECT_TRUE(AggiornaDB_65(p.ctx, [&] { seen.push_back("reliefs, rates " + rates()); },
                            [&] { seen.push_back("fedra, rates " + rates()); }));
  // An ASSERT, because the lines below index both entries and would read past the end if a hook
  // had not been called.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "reliefs, rates 0");
  // The prefix is checked separately, so that the inequality below can only mean a different
  // number. The exact number of rates is left open.
  EXPECT_EQ(seen[1].rfind("fedra, rates ", 0), 0u);
  EXPECT_NE(seen[1], "fedra, rates 0");  // the rates of relief 19 and act code 303 came in between
  ExpectNoStepLines(log, "AggiornaDB_65");
}

// ---- 6.5 SP1 ----

TEST(AggiornaDB_65_SP1, LinksAndCorrectsOnceAndAddsTheSurfaceRightOnlyWhenMissing) {
  struct Case {
    const char* name;
    bool linkExists;
    bool rightExists;
  } cases[] = {
      {"fresh database", false, false},
      {"link and right already there", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    // Each target has a neighbour that must not change: deed 46 gets fee mode 2 while 47 keeps 0,
    // and Fedra row 2981 gets its new text while 2982 keeps the old one.
    p.Exec("INSERT INTO prTipiConvenzione VALUES (46, 'Costituzione diritto di superficie', 1, 0, 0, 0)");
    p.Exec("INSERT INTO prTipiConvenzione VALUES (47, 'Altro', 1, 0, 0, 0)");
    p.Exec("INSERT INTO tabFedra (fed_ID, fed_Descrizione) VALUES (2981, 'vecchia')");
    p.Exec("INSERT INTO tabFedra (fed_ID, fed_Descrizione) VALUES (2982, 'vecchia')");
    if (c.linkExists) p.Exec("INSERT INTO prTipiNegozioConvenzione VALUES (46, 5)");
    if (c.rightExists) p.Exec("INSERT INTO Diritti (dir_Descrizione) VALUES ('Proprietà per l''area')");
    // Together the cases and the two runs cover both ways a row can already be there: put in
    // beforehand, or added by the first run. The link and the right must end up present exactly
    // once in all of them.
    for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_65_SP1(p.ctx));
    EXPECT_EQ(p.Rows("SELECT * FROM prTipiNegozioConvenzione"), Lines{"46|5"});
    EXPECT_EQ(p.Rows("SELECT tcv_ID, tcv_ModoCalcoloOnorario FROM prTipiConvenzione ORDER BY tcv_ID"),
              (Lines{"46|2", "47|0"}));
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_Descrizione FROM tabFedra ORDER BY fed_ID"),
              (Lines{"2981|ESCLUSIONE", "2982|vecchia"}));
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM Diritti WHERE dir_Descrizione = 'Proprietà per l''area'"), Lines{"1"});
    EXPECT_EQ(log.Errors(), 0);
  }
}

// ---- the ladder reaches them ----

TEST(Registry, TheStepsOfVersions50To65AndOrnavia1And2AreBuilt) {
  // The steps that were called above with extra hooks, such as AggiornaDB_56 and AggiornaDB_60,
  // are not among these names.
  for (const char* name : {"AggiornaDB_50", "AggiornaDB_50_SP1", "AggiornaDB_50_SP2", "AggiornaDB_55_RC1",
                           "AggiornaDB_56_SP2", "AggiornaDB_65_SP1", "AggiornaDB_RV_10", "AggiornaDB_RV_10_RC2",
                           "AggiornaDB_RV_10_Finale", "AggiornaDB_RV_20_SP1", "AggiornaDB_RV_20_SP3"}) {
    const StepFn* fn = DefaultRegistry().Find(name);
    // An ASSERT, since fn is dereferenced next; it ends the test at the first name that is not
    // registered.
    ASSERT_NE(fn, nullptr) << name;
    // A name can be registered with an empty function, which Find would still return. Converting
    // it to bool tells whether there is something to call.
    EXPECT_TRUE(static_cast<bool>(*fn)) << name;
  }
}

}  // namespace
}  // namespace steps
