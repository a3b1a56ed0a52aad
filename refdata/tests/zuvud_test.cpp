// The ZUVUD schedules and invoice scheme, and the EI distribution-plan
// data: what one run builds, what existing rows keep from being built,
// that a second run changes nothing, and the statements sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "refdata/Zuvud.h"
#include "system/ErrorPattern.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
using Lines = std::vector<std::string>;

// An embedded practice database (DDL only); new keys start above 100 so the
// rows a test writes itself never collide with them.
// Statement failures reach the log.
struct Practice : PracticeDb {
  Practice() {
    if (!s) return;
    ReportErrorsToLog();
    Counters({"trfProntuario", "paTipiVoce", "trfVociProntuario", "paSchemiAggregazione", "paAggregati",
              "paElementiAggregazione", "agTipiAttiv", "agProcedure", "agProcTAttiv", "prTipiPratica",
              "esTipologiaCrediti"},
             100);
  }
  Lines Q(const std::string& sql) { return (*this)(sql); }
};

// ---- ZUVUD schedules -----------------------------------------------------------

// The voice types of a schedule's items, in the order they were added.
Lines Items(Practice& p, const std::string& schedule) {
  return p.Q("SELECT tvo_Descrizione FROM trfVociProntuario INNER JOIN paTipiVoce ON vpr_IDTipoVoce = tvo_ID "
             "INNER JOIN trfProntuario ON vpr_IDProntuario = ipr_ID WHERE ipr_Descrizione = '" + schedule +
             "' ORDER BY vpr_ID");
}

TEST(InserisciProntuariZuvud, BuildsTheFiveSchedulesAndTheirStandardItems) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  InserisciProntuariZuvud(p.ctx);
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(p.Q("SELECT ipr_Descrizione, ipr_ISZuvud FROM trfProntuario ORDER BY ipr_ID"),
            (Lines{"Atti immobiliari ZUVUD|1", "Atti societari ZUVUD|1", "Atti mortis causa ZUVUD|1",
                   "Atti vari ZUVUD|1", "Atti mutuo ZUVUD|1"}));
  // Made in the order of the list; quantity on all but the roundable fee.
  EXPECT_EQ(p.Q("SELECT tvo_Descrizione, tvo_Categoria, tvo_TipoCalcolo, tvo_ConNumero, tvo_Arrotondabile, "
                "tvo_Imponibile, tvo_ConPercentuale FROM paTipiVoce ORDER BY tvo_ID"),
            (Lines{
                "Imposta di registro|A|1|1|0|0|0",
                "Imposta ipotecaria|A|2|1|0|0|0",
                "Imposta catastale|A|3|1|0|0|0",
                "Imposta sulle donazioni|A|4|1|0|0|0",
                "Tassa archivio|A|14|1|0|0|0",
                "Bollo Unico|A|41|1|0|0|0",
                "Anticipazioni varie|A|0|1|0|0|0",
                "Onorario|O|15|1|0|0|0",
                "Cassa Nazionale Notariato|O|16|1|0|0|0",
                "Consiglio Nazionale Notariato|O|34|1|0|0|0",
                "Compensi arrotondabili|O|0|0|1|1|0",
                "Imposta sulla quota ereditaria|A|38|1|0|0|0",
                "Imposta sul valore globale netto|A|37|1|0|0|0",
            }));
  const Lines standard = {"Imposta di registro",       "Imposta ipotecaria",   "Imposta catastale",
                          "Imposta sulle donazioni",   "Tassa archivio",       "Bollo Unico",
                          "Anticipazioni varie",       "Onorario",             "Cassa Nazionale Notariato",
                          "Consiglio Nazionale Notariato", "Compensi arrotondabili"};
  for (const char* schedule : {"Atti immobiliari ZUVUD", "Atti societari ZUVUD", "Atti vari ZUVUD", "Atti mutuo ZUVUD"})
    EXPECT_EQ(Items(p, schedule), standard) << schedule;
  EXPECT_EQ(Items(p, "Atti mortis causa ZUVUD"),
            (Lines{"Imposta ipotecaria", "Imposta catastale", "Imposta sulla quota ereditaria",
                   "Imposta sul valore globale netto", "Compensi arrotondabili"}));
  // The schedules are filled immobiliari, societari, mutuo, vari, mortis causa.
  EXPECT_EQ(p.Q("SELECT ipr_Descrizione FROM trfVociProntuario INNER JOIN trfProntuario ON vpr_IDProntuario = ipr_ID "
                "GROUP BY ipr_Descrizione ORDER BY MIN(vpr_ID)"),
            (Lines{"Atti immobiliari ZUVUD", "Atti societari ZUVUD", "Atti mutuo ZUVUD", "Atti vari ZUVUD",
                   "Atti mortis causa ZUVUD"}));
}

TEST(InserisciProntuariZuvud, ExistingVoiceTypesOnlyGetLinkedAndASecondRunChangesNothing) {
  Practice p;
  SKIP_IF(p.skip);
  // Every standard calculation type under another name, the advances item,
  // a roundable taxable fee under another name; a ZUVUD schedule that
  // already holds one of the items.
  for (const char* row : {"1, 'Registro', 'A', 1, 0, 0", "2, 'Ipotecaria', 'A', 2, 0, 0", "3, 'Catastale', 'A', 3, 0, 0",
                          "4, 'Donazioni', 'A', 4, 0, 0", "5, 'Archivio', 'A', 14, 0, 0", "6, 'Bollo', 'A', 41, 0, 0",
                          "7, 'Anticipazioni varie', 'A', 0, 0, 0", "8, 'Onorari', 'O', 15, 0, 1",
                          "9, 'Cassa', 'O', 16, 0, 0", "10, 'Consiglio', 'O', 34, 0, 0",
                          "11, 'Arrotondamento', 'O', 0, 1, 1", "12, 'Quota ereditaria', 'A', 38, 0, 0",
                          "13, 'Valore globale', 'A', 37, 0, 0"})
    p.Run(std::string("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria, tvo_TipoCalcolo, "
                      "tvo_Arrotondabile, tvo_Imponibile) VALUES (") + row + ")");
  p.Run("INSERT INTO trfProntuario (ipr_ID, ipr_Descrizione, ipr_ISZuvud) VALUES (1, 'Atti vari ZUVUD', 1)");
  p.Run("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (1, 1, 9)");
  const Lines voiceTypes = p.Q("SELECT * FROM paTipiVoce ORDER BY tvo_ID");

  LogCapture log;
  InserisciProntuariZuvud(p.ctx);
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(p.Q("SELECT * FROM paTipiVoce ORDER BY tvo_ID"), voiceTypes);
  EXPECT_EQ(p.Q("SELECT COUNT(*) FROM trfProntuario"), Lines{"5"});
  const Lines linked = {"Registro", "Ipotecaria", "Catastale", "Donazioni", "Archivio", "Bollo",
                        "Anticipazioni varie", "Onorari", "Cassa", "Consiglio", "Arrotondamento"};
  EXPECT_EQ(Items(p, "Atti immobiliari ZUVUD"), linked);
  EXPECT_EQ(Items(p, "Atti mutuo ZUVUD"), linked);
  // The item it held stays first and is not doubled.
  EXPECT_EQ(p.Q("SELECT vpr_IDTipoVoce FROM trfVociProntuario WHERE vpr_IDProntuario = 1 ORDER BY vpr_ID"),
            (Lines{"9", "1", "2", "3", "4", "5", "6", "7", "8", "10", "11"}));
  EXPECT_EQ(Items(p, "Atti mortis causa ZUVUD"),
            (Lines{"Ipotecaria", "Catastale", "Quota ereditaria", "Valore globale", "Arrotondamento"}));

  const std::string before = p.Dump();
  InserisciProntuariZuvud(p.ctx);
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(demo::DumpDifferences(before, p.Dump()), Lines{});
}

// ---- Parcella ZUVUD ------------------------------------------------------------

TEST(InserisciSchemaAggregazioneZuvud, AddsTheSchemeAndOnlyTheLinesNoSchemeHas) {
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    Lines schemes;  // description, EscludiINVIM, document type
    Lines lines;    // of "Parcella ZUVUD": order, sign, amount type, voice type, description
  };
  const std::string scheme =
      "INSERT INTO paSchemiAggregazione (sag_ID, sag_Descrizione, sag_EscludiINVIM, sag_TipoDocumento) VALUES ";
  const std::vector<Case> cases = {
      {"empty database", {}, {"Parcella ZUVUD|1|A"},
       {"1|+|2|NULL|Imposte e anticipazioni varie", "2|+|1|NULL|Competenze e altro"}},
      {"the scheme exists without lines", {scheme + "(1, 'Parcella ZUVUD', 0, 'F')"}, {"Parcella ZUVUD|0|F"}, {}},
      {"another scheme has a line of that name",
       {scheme + "(1, 'Parcella sintetica', 0, 'F')",
        "INSERT INTO paAggregati (agg_ID, agg_Descrizione, agg_Ordine, agg_IDSchemaAggregazione) "
        "VALUES (1, 'Competenze e altro', 5, 1)"},
       {"Parcella sintetica|0|F", "Parcella ZUVUD|1|A"},
       {"1|+|2|NULL|Imposte e anticipazioni varie"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    for (const std::string& sql : c.setup) p.Run(sql);
    InserisciSchemaAggregazioneZuvud(p.ctx);
    EXPECT_EQ(log.Errors(), 0);
    EXPECT_EQ(p.Q("SELECT sag_Descrizione, sag_EscludiINVIM, sag_TipoDocumento FROM paSchemiAggregazione "
                  "ORDER BY sag_ID"),
              c.schemes);
    EXPECT_EQ(p.Q("SELECT agg_Ordine, eag_Segno, eag_TipoImporto, eag_IDTipovoce, agg_Descrizione FROM paAggregati "
                  "INNER JOIN paElementiAggregazione ON eag_IDAggregato = agg_ID "
                  "INNER JOIN paSchemiAggregazione ON agg_IDSchemaAggregazione = sag_ID "
                  "WHERE sag_Descrizione = 'Parcella ZUVUD' ORDER BY agg_Ordine"),
              c.lines);
    // A second run finds the scheme and adds nothing.
    const Lines counts = p.Q("SELECT (SELECT COUNT(*) FROM paSchemiAggregazione), (SELECT COUNT(*) FROM paAggregati), "
                             "(SELECT COUNT(*) FROM paElementiAggregazione)");
    InserisciSchemaAggregazioneZuvud(p.ctx);
    EXPECT_EQ(p.Q("SELECT (SELECT COUNT(*) FROM paSchemiAggregazione), (SELECT COUNT(*) FROM paAggregati), "
                  "(SELECT COUNT(*) FROM paElementiAggregazione)"),
              counts);
  }
}

// ---- EI ------------------------------------------------------------------------

const std::string kSetting =
    "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, cfg_Valore) "
    "VALUES ";

// The executive procedure's act type (20, category 6) named by its setting;
// the credit kinds of a distribution plan; four plan details: 1 of a kind
// with typologies, 2 of a kind that gets none, 3 already classified, 4 of no
// kind.
void SeedEI(Practice& p, bool withPred = true) {
  p.Run("INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione, tpr_IDCategoriaAtto) "
        "VALUES (20, 'EI - Delega alle operazioni di vendita', 6)");
  p.Run(kSetting + "(0, 1, 0, 'TIPOATTO_PROCEDURA', '20')");
  for (const char* row : {"1, 'Prededucibile'", "2, 'Privilegiato'", "3, 'Ipotecario 1 grado'",
                          "4, 'Ipotecario 2 grado'", "5, 'Chirografario tempestivo'", "6, 'Chirografario tardivo'",
                          "7, 'Altro'"}) {
    if (!withPred && std::string(row).find("Pred") != std::string::npos) continue;
    p.Run(std::string("INSERT INTO esTipoCrediti (etc_ID, etc_Descrizione) VALUES (") + row + ")");
  }
  for (const char* row : {"1, 1, NULL", "2, 7, NULL", "3, 5, 99", "4, 0, NULL"})
    p.Run(std::string("INSERT INTO esDettagliPianoRiparto (edp_ID, edp_IDTipoCredito, edp_IDTipologiaCredito) VALUES (") +
          row + ")");
}

const Lines kLog = {
    "IntegrazionePerEI - entrata",
    "IntegrazionePerEI - Creazione TipoAttivita: ",
    "IntegrazionePerEI - Creazione Procedure: ",
    "IntegrazionePerEI - Creazione collegamento Procedure - tipi attivita: ",
    "IntegrazionePerEI - integrazione in tabella esTipologiaCrediti ",
    "IntegrazionePerEI - aggiornamento crediti preesistenti impostando opportunamente IDTipologiaCredito ",
    "IntegrazionePerEI - uscita",
};

TEST(IntegrazionePerEI, BuildsTheActivityChainTheActTypeAndTheTypologies) {
  Practice p;
  SKIP_IF(p.skip);
  SeedEI(p);
  LogCapture log;
  EXPECT_TRUE(IntegrazionePerEI(p.ctx));
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(log.Messages(), kLog);

  // Each type with its parent's description, then the columns that differ.
  EXPECT_EQ(p.Q("SELECT t.tav_Descrizione, ISNULL(f.tav_Descrizione, '-'), t.tav_parentNumero, t.tav_parentVerso, "
                "t.tav_parentAnticipo, t.tav_Categoria, t.tav_Classificazione FROM agTipiAttiv t "
                "LEFT JOIN agTipiAttiv f ON t.tav_parentIDTipoAttiv = f.tav_ID ORDER BY t.tav_ID"),
            (Lines{
                "PR01_Ritirare fascicolo|-|0|0|0|S|1",
                "PR02_Deposito del piano di riparto|PR01_Ritirare fascicolo|0|1|1|P|2",
                "PR03_Udienza per approvazione|PR02_Deposito del piano di riparto|0|1|1|P|2",
                "PR04_Rielaborazione piano di riparto|PR03_Udienza per approvazione|0|1|1|P|2",
                "PR05_Notifica approvazione piano di riparto|PR04_Rielaborazione piano di riparto|0|1|1|P|2",
                "PR06_Predisposizione assegni per creditori|PR05_Notifica approvazione piano di riparto|0|1|1|P|2",
                "PR07_Aggiornamento libretto|PR06_Predisposizione assegni per creditori|0|1|1|P|2",
                "PR08_Calcolo e predisposizione assegni per creditori|PR07_Aggiornamento libretto|0|1|1|P|2",
                "PR09_Estinzione libretto|PR08_Calcolo e predisposizione assegni per creditori|0|1|1|P|2",
                "PR10_Avviso creditori per ritiro assegni|PR08_Calcolo e predisposizione assegni per creditori|0|1|1|P|2",
                "PR11_Ricezione avvocati|PR10_Avviso creditori per ritiro assegni|0|1|1|P|2",
                "PR12_Relazione al GE per conferma ritiro somme dei creditori|"
                "PR05_Notifica approvazione piano di riparto|30|1|1|P|2",
            }));
  EXPECT_EQ(p.Q("SELECT tav_parentIDTipoAttiv FROM agTipiAttiv WHERE tav_Descrizione LIKE 'PR01%'"), Lines{"0"});
  // The columns every type shares.
  EXPECT_EQ(p.Q("SELECT DISTINCT tav_NCopieAttoInBollo + tav_NCopieAttoLibere + tav_NCopieEsecutive + "
                "tav_IDTipoAdempimento + tav_AvvGiorniPrima + tav_Scritturato + tav_Colore + tav_Icona + tav_Personale + "
                "tav_IDProprietario + tav_NCopieAttoInBolloSenzaBollo + tav_Appuntamento + tav_Preavviso + "
                "tav_UnMisPreavviso + tav_parentSospensione, tav_parentNumeroDiChe, tav_parentBase, '[' + tav_Durata + ']' "
                "FROM agTipiAttiv"),
            Lines{"0|G|G|[]"});

  // The procedure lists the twelve types, none optional.
  const Lines procedure = p.Q("SELECT pro_ID FROM agProcedure WHERE pro_Descrizione = 'EILista-Piani di riparto'");
  ASSERT_EQ(procedure.size(), 1u);
  EXPECT_EQ(p.Q("SELECT pta_IDProcedura, COUNT(DISTINCT pta_IDTipoAttiv), SUM(pta_Opzionale + pta_IDOperatore) "
                "FROM agProcTAttiv INNER JOIN agTipiAttiv ON pta_IDTipoAttiv = tav_ID GROUP BY pta_IDProcedura"),
            Lines{procedure[0] + "|12|0"});

  // The act type, in the procedure act type's category, and its setting.
  const Lines actType =
      p.Q("SELECT tpr_ID, tpr_IDProcedura, tpr_CodiceMateria, tpr_Natura, tpr_Forma, tpr_CRE, tpr_IDCategoriaAtto, "
          "tpr_SchemaStampaParcella, tpr_Bozze, tpr_Directory, tpr_Frontespizio, tpr_IDProntuario, tpr_NuovaPratica, "
          "tpr_AcquisisciRepUV + tpr_RegolarizzazioneContabile + tpr_IDSchemaParcella + tpr_EsenteBollo + "
          "tpr_IDTipoConvenzione + tpr_OnoCodStatPersonalizzato + tpr_SoloRepManuale + tpr_AcqVociAuto + "
          "tpr_CalcVociAuto + tpr_IDDocumenti + tpr_SoggettoAdIspezione "
          "FROM prTipiPratica WHERE tpr_Descrizione = 'EI - Piano di riparto'");
  ASSERT_EQ(actType.size(), 1u);
  const std::string idActType = actType[0].substr(0, actType[0].find('|'));
  EXPECT_EQ(actType[0], idActType + "|" + procedure[0] +
                            "||Piano di riparto|P|C|6||Piani di riparto|EI - Piani di riparto|StandardRV|0|No|0");
  EXPECT_EQ(p.Q("SELECT cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_Valore FROM ntrConfigurazioni "
                "WHERE cfg_CodConfig = 'TIPOATTO_RIPARTO'"),
            Lines{"0|1|0|" + idActType});

  EXPECT_EQ(p.Q("SELECT ett_Descrizione, '[' + ett_CodicePrivilegio + ']', ett_IDTipoCredito, ett_Classificazione "
                "FROM esTipologiaCrediti ORDER BY ett_ID"),
            (Lines{"Onorari e spese delegato|[]|1|0", "Spese procedure|[]|1|1", "Legale procedura|[]|1|2",
                   "Compenso custode|[]|1|3", "Privilegiato|[]|2|4", "Ipotecario di primo grado|[]|3|4",
                   "Ipotecario di secondo grado|[]|4|4", "Chirografaro tempestivo|[]|5|5",
                   "Chirografaro tardivo|[]|6|6"}));
  // Detail 1 takes a typology of its kind; 2 (no typology), 3 (classified)
  // and 4 (no kind) keep theirs.
  EXPECT_EQ(p.Q("SELECT edp_ID, ISNULL(ett_IDTipoCredito, -1), CASE WHEN edp_IDTipologiaCredito IS NULL THEN 'none' "
                "WHEN edp_IDTipologiaCredito = 99 THEN '99' ELSE 'set' END "
                "FROM esDettagliPianoRiparto LEFT JOIN esTipologiaCrediti ON edp_IDTipologiaCredito = ett_ID "
                "ORDER BY edp_ID"),
            (Lines{"1|1|set", "2|-1|none", "3|-1|99", "4|-1|none"}));

  const std::string before = p.Dump();
  LogCapture again;
  EXPECT_TRUE(IntegrazionePerEI(p.ctx));
  EXPECT_EQ(again.Errors(), 0);
  EXPECT_EQ(demo::DumpDifferences(before, p.Dump()), Lines{});
}

TEST(IntegrazionePerEI, WhatExistsAlreadyShapesWhatIsMade) {
  struct Case {
    const char* name;
    std::vector<std::string> setup;  // after SeedEI
    bool withPred;
    Lines typologies;
    Lines actType;  // tpr_IDProcedura: the procedure of agProcedure ("new") or another value
    Lines riparto;  // the TIPOATTO_RIPARTO values
    int links;
  };
  const Lines all = {"Onorari e spese delegato", "Spese procedure", "Legale procedura", "Compenso custode",
                     "Privilegiato", "Ipotecario di primo grado", "Ipotecario di secondo grado",
                     "Chirografaro tempestivo", "Chirografaro tardivo"};
  const Lines withoutPred = {"Privilegiato", "Ipotecario di primo grado", "Ipotecario di secondo grado",
                             "Chirografaro tempestivo", "Chirografaro tardivo"};
  const std::vector<Case> cases = {
      {"no TIPOATTO_PROCEDURA setting", {"DELETE FROM ntrConfigurazioni"}, true, all, {}, {}, 12},
      {"the procedure act type has no category",
       {"UPDATE prTipiPratica SET tpr_IDCategoriaAtto = NULL"}, true, all, {}, {}, 12},
      {"the procedure act type's category is 0",
       {"UPDATE prTipiPratica SET tpr_IDCategoriaAtto = 0"}, true, all, {}, {}, 12},
      {"TIPOATTO_RIPARTO exists", {kSetting + "(0, 1, 0, 'TIPOATTO_RIPARTO', '77')"}, true, all, {"new"}, {"77"}, 12},
      {"the act type exists",
       {"INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione, tpr_IDProcedura) VALUES (30, 'EI - Piano di riparto', 5)"},
       true, all, {"5"}, {}, 12},
      // The procedure found is the act type's; it keeps the links it has.
      {"the procedure exists",
       {"INSERT INTO agProcedure (pro_ID, pro_Descrizione) VALUES (5, 'EILista-Piani di riparto')"}, true, all,
       {"new"}, {"new"}, 0},
      // A new procedure gets every type of the chain, the one found included.
      {"PR03 exists", {"INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (3, 'PR03_Udienza per approvazione')"},
       true, all, {"new"}, {"new"}, 12},
      {"no 'Pred' credit kind", {}, false, withoutPred, {"new"}, {"new"}, 12},
      {"a typology of that name exists",
       {"INSERT INTO esTipologiaCrediti (ett_ID, ett_Descrizione, ett_IDTipoCredito, ett_Classificazione) "
        "VALUES (1, 'Privilegiato', 9, 9)"},
       true,
       {"Privilegiato", "Onorari e spese delegato", "Spese procedure", "Legale procedura", "Compenso custode",
        "Ipotecario di primo grado", "Ipotecario di secondo grado", "Chirografaro tempestivo", "Chirografaro tardivo"},
       {"new"}, {"new"}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Practice p;
    SKIP_IF(p.skip);
    SeedEI(p, c.withPred);
    for (const std::string& sql : c.setup) p.Run(sql);
    LogCapture log;
    EXPECT_TRUE(IntegrazionePerEI(p.ctx));
    EXPECT_EQ(log.Errors(), 0);
    EXPECT_EQ(p.Q("SELECT ett_Descrizione FROM esTipologiaCrediti ORDER BY ett_ID"), c.typologies);
    EXPECT_EQ(p.Q("SELECT COUNT(*) FROM esTipologiaCrediti WHERE ett_Descrizione = 'Privilegiato'"), Lines{"1"});

    const Lines procedure = p.Q("SELECT pro_ID FROM agProcedure");
    ASSERT_EQ(procedure.size(), 1u);
    const Lines actType = p.Q("SELECT tpr_ID, tpr_IDProcedura FROM prTipiPratica WHERE tpr_Descrizione = "
                              "'EI - Piano di riparto'");
    Lines procedureOfActType;
    std::string idActType;
    for (const std::string& row : actType) {
      idActType = row.substr(0, row.find('|'));
      const std::string value = row.substr(row.find('|') + 1);
      procedureOfActType.push_back(value == procedure[0] ? "new" : value);
    }
    EXPECT_EQ(procedureOfActType, c.actType);
    Lines riparto = p.Q("SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = 'TIPOATTO_RIPARTO'");
    for (std::string& v : riparto)
      if (v == idActType) v = "new";
    EXPECT_EQ(riparto, c.riparto);
    EXPECT_EQ(p.Q("SELECT COUNT(*) FROM agProcTAttiv"), Lines{std::to_string(c.links)});
    EXPECT_EQ(p.Q("SELECT COUNT(*) FROM agTipiAttiv"), Lines{"12"});
  }
}

// An activity type that exists already is its child's parent, and is one of
// the new procedure's types; a rerun adds nothing.
TEST(IntegrazionePerEI, AnExistingActivityTypeIsItsChildsParentAndInTheProcedure) {
  Practice p;
  SKIP_IF(p.skip);
  p.Run("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (3, 'PR03_Udienza per approvazione')");
  EXPECT_TRUE(IntegrazionePerEI(p.ctx));
  EXPECT_EQ(p.Q("SELECT tav_Descrizione, tav_parentIDTipoAttiv FROM agTipiAttiv "
                "WHERE tav_Descrizione LIKE 'PR0[345]%' ORDER BY tav_Descrizione"),
            (Lines{"PR03_Udienza per approvazione|NULL", "PR04_Rielaborazione piano di riparto|3",
                   "PR05_Notifica approvazione piano di riparto|" +
                       p.Q("SELECT tav_ID FROM agTipiAttiv WHERE tav_Descrizione LIKE 'PR04%'")[0]}));
  EXPECT_EQ(p.Q("SELECT COUNT(*) FROM agProcTAttiv WHERE pta_IDTipoAttiv = 3"), Lines{"1"});
  const std::string before = p.Dump();
  EXPECT_TRUE(IntegrazionePerEI(p.ctx));
  EXPECT_EQ(demo::DumpDifferences(before, p.Dump()), Lines{});
}

// A plan detail takes the first typology of its credit kind by rank, then
// by ID, whatever order the rows were written in.
TEST(IntegrazionePerEI, TheBackFillTakesTheFirstTypologyByRank) {
  Practice p;
  SKIP_IF(p.skip);
  SeedEI(p, true);
  const std::string pred = p.Q("SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4) = 'Pred'")[0];
  p.Run("INSERT INTO esTipologiaCrediti (ett_ID, ett_Descrizione, ett_IDTipoCredito, ett_Classificazione) VALUES "
        "(1, 'Tardiva', " + pred + ", 3), (2, 'Prima', " + pred + ", 0), (3, 'Anche prima', " + pred + ", 0)");
  p.Run("INSERT INTO esDettagliPianoRiparto (edp_ID, edp_IDTipoCredito) VALUES (70, " + pred + ")");
  EXPECT_TRUE(IntegrazionePerEI(p.ctx));
  EXPECT_EQ(p.Q("SELECT edp_IDTipologiaCredito FROM esDettagliPianoRiparto WHERE edp_ID = 70"), Lines{"2"});
}

// The statements sent, with every row test answered "not found" except
// where a rule says otherwise.
TEST(IntegrazionePerEI, SendsTheseStatements) {
  LogCapture log;
  FakeStep fake;
  fake.ReportErrorsToLog();
  auto& [state, s, ctx] = fake;
  state->rules = {
      {"FROM agTipiAttiv", false, Rows({"tav_ID"}, {{Value::Integer(1)}})},
      {"FROM agProcedure", false, Rows({"pro_ID"}, {{Value::Integer(3)}})},
      {"SELECT tpr_IDCategoriaAtto", false, Rows({"tpr_IDCategoriaAtto"}, {{Value::Integer(6)}})},
      {"= 'Pred'", false, Rows({"etc_ID"}, {{Value::Integer(1)}})},
      {"SELECT TOP 1 ett_ID", false, Rows({"ett_ID"}, {{Value::Integer(9)}})},
      {"FROM  esDettagliPianoRiparto", false,
       Rows({"edp_ID", "edp_IDTipoCredito"}, {{Value::Integer(5), Value::Integer(1)}})},
  };
  EXPECT_TRUE(IntegrazionePerEI(ctx));
  EXPECT_EQ(log.Errors(), 0);
  Lines expected;
  for (const char* t : {"PR01_Ritirare fascicolo", "PR02_Deposito del piano di riparto",
                        "PR03_Udienza per approvazione", "PR04_Rielaborazione piano di riparto",
                        "PR05_Notifica approvazione piano di riparto", "PR06_Predisposizione assegni per creditori",
                        "PR07_Aggiornamento libretto", "PR08_Calcolo e predisposizione assegni per creditori",
                        "PR09_Estinzione libretto", "PR10_Avviso creditori per ritiro assegni",
                        "PR11_Ricezione avvocati", "PR12_Relazione al GE per conferma ritiro somme dei creditori"})
    expected.push_back(std::string("SELECT * FROM agTipiAttiv WHERE tav_descrizione='") + t + "'");
  const Lines rest = {
      "SELECT * FROM agProcedure WHERE pro_descrizione='EILista-Piani di riparto'",
      "SELECT * FROM prTipiPratica WHERE tpr_Descrizione='EI - Piano di riparto'",
      "SELECT tpr_IDCategoriaAtto  from prTipiPratica  WHERE tpr_ID in (SELECT  cfg_Valore  FROM ntrConfigurazioni "
      "WHERE cfg_CodConfig = 'TIPOATTO_PROCEDURA') ",
      "INSERT prTipiPratica",
      "SELECT * FROM ntrConfigurazioni Where cfg_CodConfig = 'TIPOATTO_RIPARTO'",
      "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, cfg_Valore) "
      "VALUES (0, 1, 0, 'TIPOATTO_RIPARTO', '1000')",
      "SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4)= 'Pred'",
      "SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4) in ('Priv', 'Ipot')",
      "SELECT * FROM esTipoCrediti WHERE left(etc_Descrizione, 4) in ('Ipot') and etc_Descrizione like '%1%'",
      "SELECT * FROM esTipoCrediti WHERE left(etc_Descrizione, 4) in ('Ipot') and etc_Descrizione like '%2%'",
      "SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4) in ('Chir') and etc_Descrizione like '%temp%'",
      "SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4)in ('Chir') and etc_Descrizione like '%tard%'",
      "SELECT * FROM esTipologiaCrediti WHERE ett_descrizione='Onorari e spese delegato'",
      "INSERT esTipologiaCrediti",
      "SELECT * FROM esTipologiaCrediti WHERE ett_descrizione='Spese procedure'",
      "INSERT esTipologiaCrediti",
      "SELECT * FROM esTipologiaCrediti WHERE ett_descrizione='Legale procedura'",
      "INSERT esTipologiaCrediti",
      "SELECT * FROM esTipologiaCrediti WHERE ett_descrizione='Compenso custode'",
      "INSERT esTipologiaCrediti",
      "SELECT edp_ID, edp_IDTipoCredito FROM  esDettagliPianoRiparto  WHERE (edp_IDTipoCredito > 0) And "
      "(edp_IDTipologiaCredito Is Null)",
      "SELECT TOP 1 ett_ID FROM  esTipologiaCrediti  WHERE ett_IDTipoCredito = 1 ORDER BY ett_Classificazione, ett_ID",
      "UPDATE esDettagliPianoRiparto  SET edp_IDTipologiaCredito = 9 WHERE edp_ID =5",
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(state->statements, expected);
  // The procedure existed: the act type names it.
  ASSERT_FALSE(state->writes.empty());
  const db::RowWrite& actType = state->writes[0];
  EXPECT_EQ(actType.table, "prTipiPratica");
  std::map<std::string, Value> fields(actType.fields.begin(), actType.fields.end());
  EXPECT_EQ(fields["tpr_IDProcedura"], Value::Integer(3));

  EXPECT_EQ(fields["tpr_IDCategoriaAtto"], Value::Integer(6));
}

TEST(IntegrazionePerEI, AFailingStatementIsReportedAndTheRestStillRuns) {
  LogCapture log;
  FakeStep fake;
  fake.ReportErrorsToLog();
  auto& [state, s, ctx] = fake;
  state->rules = {{"SELECT tpr_IDCategoriaAtto", true, std::nullopt}};
  EXPECT_TRUE(IntegrazionePerEI(ctx));
  EXPECT_GE(log.Errors(), 1);
  EXPECT_TRUE(log.Contains("\tMainModule->IntegrazionePerEI\t"));
  EXPECT_EQ(log.Messages().back(), "IntegrazionePerEI - uscita");
  for (const std::string& sql : state->statements) EXPECT_NE(sql, "INSERT prTipiPratica");
  EXPECT_NE(std::find(state->statements.begin(), state->statements.end(),
                      "SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4)= 'Pred'"),
            state->statements.end());

  // Without a session nothing runs and the answer says so.
  LogCapture none;
  steps::StepContext empty;
  EXPECT_FALSE(IntegrazionePerEI(empty));
  EXPECT_TRUE(none.Contains("\tMainModule->IntegrazionePerEI\t91 ("));
}

// A row whose write failed has no ID; nothing is made that would point at it.
TEST(Zuvud, AFailedWriteLeavesNothingPointingAtIt) {
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    bool failAll;      // every write fails, else only the first
    int run;           // 0 schedules, 1 scheme, 2 EI
    const char* never;  // no statement may contain it
  };
  const std::vector<Case> cases = {
      {"schedules and voice types not written: no items", {}, true, 0, "trfVociProntuario"},
      {"scheme not written: no lines", {}, false, 1, "paAggregati"},
      {"act type not written: no setting naming it",
       {{"FROM agTipiAttiv", false, Rows({"tav_ID"}, {{Value::Integer(1)}})},
        {"FROM agProcedure", false, Rows({"pro_ID"}, {{Value::Integer(3)}})},
        {"SELECT tpr_IDCategoriaAtto", false, Rows({"tpr_IDCategoriaAtto"}, {{Value::Integer(6)}})}},
       false, 2, "TIPOATTO_RIPARTO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    state->rules = c.rules;
    state->failWrites = c.failAll;
    state->failWriteAt = c.failAll ? -1 : 0;
    if (c.run == 0) InserisciProntuariZuvud(ctx);
    if (c.run == 1) InserisciSchemaAggregazioneZuvud(ctx);
    if (c.run == 2) IntegrazionePerEI(ctx);
    ASSERT_FALSE(state->writes.empty());
    for (const std::string& sql : state->statements) EXPECT_EQ(sql.find(c.never), std::string::npos) << sql;
  }
}

// ---- the demo office -----------------------------------------------------------

TEST(Zuvud, TheDemoOfficeTakesAllThreeOnceAndASecondRunChangesNothing) {
  TempDir dir;
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(demo::InitDemo(dir / "office", 0, out, error)) << error;
  const std::string file = dir / "office/db/Ornavia.db";
  std::string skip;
  auto s = OpenEmbedded(file, skip);
  SKIP_IF(skip);
  s->SetErrorReporter(sys::ReportDataAccessError);
  steps::StepContext ctx;
  ctx.session = s.get();
  auto runAll = [&] {
    InserisciProntuariZuvud(ctx);
    InserisciSchemaAggregazioneZuvud(ctx);
    return IntegrazionePerEI(ctx);
  };
  const Lines voiceTypes = Select(*s, "SELECT tvo_ID FROM paTipiVoce ORDER BY tvo_ID");
  {
    LogCapture log;
    EXPECT_TRUE(runAll());
    EXPECT_EQ(log.Errors(), 0);
  }
  // The office's voice types cover every calculation type and the roundable
  // fee: only the advances item is new.
  EXPECT_EQ(Select(*s, "SELECT tvo_Descrizione FROM paTipiVoce WHERE tvo_ID > 41"), Lines{"Anticipazioni varie"});
  EXPECT_EQ(Select(*s, "SELECT COUNT(*) FROM trfProntuario WHERE ipr_ISZuvud = 1"), Lines{"5"});
  EXPECT_EQ(Select(*s, "SELECT COUNT(*) FROM paAggregati INNER JOIN paSchemiAggregazione ON "
                       "agg_IDSchemaAggregazione = sag_ID WHERE sag_Descrizione = 'Parcella ZUVUD'"),
            Lines{"2"});
  // The executive procedure's act type (20) gives the category.
  EXPECT_EQ(Select(*s, "SELECT t.tpr_IDCategoriaAtto FROM prTipiPratica t INNER JOIN ntrConfigurazioni "
                       "ON cfg_CodConfig = 'TIPOATTO_RIPARTO' AND cfg_Valore = CAST(t.tpr_ID AS varchar(20))"),
            Lines{"6"});

  s.reset();
  const std::string before = demo::CanonicalDump(file);
  s = OpenEmbedded(file, skip);
  s->SetErrorReporter(sys::ReportDataAccessError);
  ctx.session = s.get();
  {
    LogCapture log;
    EXPECT_TRUE(runAll());
    EXPECT_EQ(log.Errors(), 0);
  }
  s.reset();
  EXPECT_EQ(demo::DumpDifferences(before, demo::CanonicalDump(file)), Lines{});
}

}  // namespace
}  // namespace refdata
