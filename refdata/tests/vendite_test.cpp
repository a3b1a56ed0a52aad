// The DM 227/15 judicial-sale fees: what one run builds, that a second run
// adds nothing, the advance items carried over and the invoice schemes.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "refdata/Tariffe.h"
#include "refdata/VenditeGiudiziarie.h"
#include "suite/JudicialSaleSettings.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

// A practice database with the three act types of the judicial sales (20
// procedure, 21 transfer decree for the award winner, 22 auction), their
// settings, and older schedules: 1 for the procedure (advance items of
// voice types 1 and 2, fee item 3) and 2 for the first-delegation setting
// (advance item 4). The award winner's act type has no schedule.
struct Office : PracticeDb {
  Office() {
    if (!s) return;
    Counters({"trfProntuario", "paTipiVoce", "trfVociProntuario", "trfScaglioniVoce", "paSchemiAggregazione",
              "paAggregati", "paElementiAggregazione", "SchedeTipiCampo", "SchedeTemplate"},
             100);
    for (const char* row : {"20, 1, 7", "21, NULL, 7", "22, 0, 7"})
      Run(std::string("INSERT INTO prTipiPratica (tpr_ID, tpr_IDProntuario, tpr_IDSchemaParcella) VALUES (") + row + ")");
    for (const char* row : {"'TIPOATTO_PROCEDURA', '20'", "'TIPOATTO_TRASFERIMENTO', '21'",
                            "'TIPOATTO_VERBALEASTA', '22'", "'PRONTUARIO_PRIMA_ASTA_1DELEGA', '2'"})
      Run(std::string("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, "
                      "cfg_CodConfig, cfg_Valore) VALUES (0, 1, 0, ") + row + ")");
    Run("INSERT INTO trfProntuario (ipr_ID, ipr_Descrizione) VALUES (1, 'Esecuzioni vecchie')");
    Run("INSERT INTO trfProntuario (ipr_ID, ipr_Descrizione) VALUES (2, 'Prima asta vecchia')");
    for (const char* row : {"1, 'Visure', 'A'", "2, 'Pubblicità', 'A'", "3, 'Onorario', 'O'", "4, 'Bolli', 'A'"})
      Run(std::string("INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_Categoria) VALUES (") + row + ")");
    for (const char* row : {"1, 1, 1", "2, 1, 2", "3, 1, 3", "4, 2, 4"})
      Run(std::string("INSERT INTO trfVociProntuario (vpr_ID, vpr_IDProntuario, vpr_IDTipoVoce) VALUES (") + row + ")");
  }
  int64_t Schedule(const std::string& name) {
    auto v = Select(*s, "SELECT ipr_ID FROM trfProntuario WHERE ipr_Descrizione = '" + name + "'");
    return v.size() == 1 ? std::stoll(v[0]) : -1;
  }
  // The voice types of a schedule's items, by description.
  std::vector<std::string> Items(int64_t schedule) {
    return Select(*s, "SELECT tvo_Descrizione FROM trfVociProntuario INNER JOIN paTipiVoce ON vpr_IDTipoVoce = tvo_ID "
                      "WHERE vpr_IDProntuario = " + std::to_string(schedule) + " ORDER BY tvo_Descrizione");
  }
};

TEST(AggiornaContabilitaProceduraDM227_15, BuildsSchedulesVoiceTypesAndBrackets) {
  LogCapture log;
  Office o;
  SKIP_IF(o.skip);
  AggiornaContabilitàProcedura_DM227_15(o.ctx);
  EXPECT_EQ(log.Errors(), 0);

  const int64_t P = o.Schedule("Procedure esecutive DM 227/15"), D = o.Schedule("DDT per aggiudicatario DM 227/15"),
                A = o.Schedule("Asta DM 227/15"), F1 = o.Schedule("Prima asta (1^ delega) DM 227/15"),
                F2 = o.Schedule("Prima asta (2^ delega e succ.) DM 227/15"), T = o.Schedule("DDT per procedura DM 227/15");
  for (int64_t id : {P, D, A, F1, F2, T}) EXPECT_GT(id, 100);
  EXPECT_EQ(Select(*o.s, "SELECT tpr_ID, tpr_IDProntuario FROM prTipiPratica ORDER BY tpr_ID"),
            (std::vector<std::string>{"20|" + std::to_string(P), "21|" + std::to_string(D), "22|" + std::to_string(A)}));
  suite::JudicialSaleSettings settings;
  settings.SetSession(*o.s);
  EXPECT_EQ(settings.ProntuarioPrimaAsta1Delega(), F1);
  EXPECT_EQ(settings.ProntuarioPrimaAsta2Delega(), F2);
  EXPECT_EQ(settings.ProntuarioDDTProcedura(), T);

  EXPECT_EQ(Select(*o.s, "SELECT tvo_Descrizione, tvo_Categoria, tvo_TipoCalcolo, tvo_InSpeseGenerali, tvo_Imponibile, "
                         "tvo_ConPercentuale, tvo_QtyPercDefault FROM paTipiVoce WHERE tvo_ID > 100 ORDER BY tvo_ID"),
            (std::vector<std::string>{
                "Attività fino all'avviso di vendita|O|45|1|1|0|0",
                "Attività tra avviso e aggiudicazione/assegnazione|O|48|1|1|0|0",
                "Fase di distribuzione|O|56|1|1|0|0",
                "Fase di trasferimento della proprietà|O|48|1|1|0|0",
                "Fase di trasferimento della proprietà (a carico dell'aggiudicatario)|O|0|1|1|0|0",
                "Spese generali DM 227/15|O|29|0|1|1|10",
                "Variazione ex art.2 comma 3 DM 227/15|O|55|1|1|1|60",
            }));
  // Every phase item has its three bands; the other items none.
  EXPECT_EQ(Select(*o.s, "SELECT tvo_Descrizione, COUNT(*), MIN(CAST(spr_LimiteSupEuro AS int)), "
                         "MAX(CAST(spr_LimiteSupEuro AS int)), "
                         "SUM(spr_ImportoEuro) FROM trfScaglioniVoce "
                         "INNER JOIN trfVociProntuario ON spr_IDVoceProntuario = vpr_ID "
                         "INNER JOIN paTipiVoce ON vpr_IDTipoVoce = tvo_ID GROUP BY tvo_Descrizione ORDER BY 1"),
            (std::vector<std::string>{
                "Attività fino all'avviso di vendita|3|100000|999999999|4500",
                "Attività tra avviso e aggiudicazione/assegnazione|3|100000|999999999|4500",
                "Fase di distribuzione|3|100000|999999999|4500",
                "Fase di trasferimento della proprietà|3|100000|999999999|2250",
                "Fase di trasferimento della proprietà (a carico dell'aggiudicatario)|3|100000|999999999|2250",
            }));
  EXPECT_EQ(Select(*o.s, "SELECT COUNT(*) FROM trfScaglioniVoce WHERE spr_LimiteSupEuro = 500000"),
            std::vector<std::string>{"5"});
  // Items: the old procedure schedule's advances go to P, the old first-delegation ones to F1.
  EXPECT_EQ(o.Items(P), (std::vector<std::string>{
                            "Attività fino all'avviso di vendita",
                            "Attività tra avviso e aggiudicazione/assegnazione",
                            "Fase di distribuzione",
                            "Fase di trasferimento della proprietà",
                            "Pubblicità",
                            "Spese generali DM 227/15",
                            "Variazione ex art.2 comma 3 DM 227/15",
                            "Visure",
                        }));
  EXPECT_EQ(o.Items(D), (std::vector<std::string>{
                            "Fase di trasferimento della proprietà (a carico dell'aggiudicatario)",
                            "Spese generali DM 227/15",
                            "Variazione ex art.2 comma 3 DM 227/15",
                        }));
  EXPECT_EQ(o.Items(F1), std::vector<std::string>{"Bolli"});
  for (int64_t empty : {A, F2, T}) EXPECT_TRUE(o.Items(empty).empty()) << empty;
}

TEST(AggiornaContabilitaProceduraDM227_15, BuildsTheSchemesAndTheCardFields) {
  LogCapture log;
  Office o;
  SKIP_IF(o.skip);
  AggiornaContabilitàProcedura_DM227_15(o.ctx);
  auto schemes = Select(*o.s, "SELECT sag_ID, sag_Descrizione, sag_SchemaStampa, sag_SchemaStampaFattura "
                              "FROM paSchemiAggregazione ORDER BY sag_ID");
  ASSERT_EQ(schemes.size(), 2u);
  const std::string sagP = schemes[0].substr(0, schemes[0].find('|'));
  const std::string sagD = schemes[1].substr(0, schemes[1].find('|'));
  EXPECT_EQ(schemes[0], sagP + "|Parcella Procedura DM 227/15|Proforma sintetico|Fattura a saldo Procedura");
  EXPECT_EQ(schemes[1], sagD + "|Parcella Aggiudicatario DM 227/15|Proforma sintetico|Fattura a saldo Procedura");
  EXPECT_EQ(Select(*o.s, "SELECT tpr_ID, tpr_IDSchemaParcella FROM prTipiPratica ORDER BY tpr_ID"),
            (std::vector<std::string>{"20|" + sagP, "21|" + sagD, "22|7"}));
  suite::JudicialSaleSettings settings;
  settings.SetSession(*o.s);
  EXPECT_EQ(std::to_string(settings.Read(suite::JudicialSaleSettings::kSchemaParcellaProcedura)), sagP);
  EXPECT_EQ(std::to_string(settings.Read(suite::JudicialSaleSettings::kSchemaParcellaAggiudicatario)), sagD);

  // Lines: order, amount type, sign and the voice type summed (empty: none).
  const std::string lines =
      "SELECT agg_Ordine, eag_TipoImporto, eag_Segno, ISNULL(tvo_Descrizione, '-'), agg_Descrizione FROM paAggregati "
      "INNER JOIN paElementiAggregazione ON eag_IDAggregato = agg_ID "
      "LEFT JOIN paTipiVoce ON eag_IDTipovoce = tvo_ID WHERE agg_IDSchemaAggregazione = ";
  const std::string sub = " di cui rispettivamente alle lettere a), b), c) ";
  EXPECT_EQ(Select(*o.s, lines + sagP + " ORDER BY agg_Ordine"),
            (std::vector<std::string>{
                "1|1|+|Attività fino all'avviso di vendita|Onorario ex art. 2, comma 1, sub.1" + sub,
                "2|1|+|Attività tra avviso e aggiudicazione/assegnazione|Onorario ex art. 2, comma 1, sub.2" + sub,
                "3|1|+|Fase di trasferimento della proprietà|Onorario ex art. 2, comma 1, sub.3" + sub,
                "4|1|+|Fase di distribuzione|Onorario ex art. 2, comma 1, sub.4" + sub,
                "5|1|+|Variazione ex art.2 comma 3 DM 227/15|Variazioni ex art.2, comma 3",
                "6|1|+|Spese generali DM 227/15|Rimborso forfettario ex art.2, comma 4",
                "7|1|+|-|Dettaglio di rimborso delle spese effettivamente sostenute e documentate ex art.2 comma 4",
            }));
  EXPECT_EQ(Select(*o.s, lines + sagD + " ORDER BY agg_Ordine"),
            (std::vector<std::string>{
                "1|1|+|Fase di trasferimento della proprietà (a carico dell'aggiudicatario)|Onorario ex art. 2, comma 1, sub.3" + sub,
                "3|1|+|Spese generali DM 227/15|Rimborso forfettario ex art.2, comma 4",
                "4|1|+|-|Dettaglio di rimborso delle spese effettivamente sostenute e documentate ex art.2 comma 4",
                "5|2|+|Variazione ex art.2 comma 3 DM 227/15|Variazioni ex art.2, comma 3",
            }));
  EXPECT_EQ(Select(*o.s, "SELECT COUNT(*) FROM paElementiAggregazione WHERE eag_IDTipovoce IS NULL"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(Select(*o.s, "SELECT sti_Descrizione, sti_Tipo, tpl_IDContesto, tpl_IDRiferimento, tpl_Ordine "
                         "FROM SchedeTemplate INNER JOIN SchedeTipiCampo ON tpl_IDTipo = sti_ID ORDER BY tpl_Ordine"),
            (std::vector<std::string>{"DM 227/15 Complessità ± 60%|L|1|20|10", "DM 227/15 Giusti motivi|B|1|20|11"}));
}

TEST(AggiornaContabilitaProceduraDM227_15, ASecondRunChangesNothing) {
  Office o;
  SKIP_IF(o.skip);
  AggiornaContabilitàProcedura_DM227_15(o.ctx);
  // A scheme the user chose afterwards stays.
  o.Run("UPDATE prTipiPratica SET tpr_IDSchemaParcella = 1 WHERE tpr_ID = 20");
  o.s.reset();
  const std::string before = demo::CanonicalDump(o.dir / "p.db");
  std::string skip;
  o.s = OpenEmbedded(o.dir / "p.db", skip);
  o.ctx.session = o.s.get();
  LogCapture log;
  AggiornaContabilitàProcedura_DM227_15(o.ctx);
  EXPECT_EQ(log.Errors(), 0);
  o.s.reset();
  EXPECT_EQ(demo::CanonicalDump(o.dir / "p.db"), before);
}

TEST(AggiornaSchedeDM227_15, AnExistingFieldTypeIsNotPlacedAgain) {
  Office o;
  SKIP_IF(o.skip);
  o.Run("INSERT INTO SchedeTipiCampo (sti_ID, sti_Descrizione, sti_Tipo) VALUES (1, 'DM 227/15 Giusti motivi', 'B')");
  AggiornaSchedeDM227_15(o.ctx, 20);
  AggiornaSchedeDM227_15(o.ctx, 21);
  EXPECT_EQ(Select(*o.s, "SELECT tpl_IDRiferimento, tpl_Ordine, sti_Descrizione FROM SchedeTemplate "
                         "INNER JOIN SchedeTipiCampo ON tpl_IDTipo = sti_ID"),
            std::vector<std::string>{"20|10|DM 227/15 Complessità ± 60%"});
  EXPECT_EQ(Select(*o.s, "SELECT COUNT(*) FROM SchedeTipiCampo"), std::vector<std::string>{"2"});
}

TEST(CreaSchemaParcella, AFailedSchemeWriteAddsNoLines) {
  LogCapture log;
  FakeStep fake;
  auto& [state, s, ctx] = fake;
  state->failWriteAt = 0;
  EXPECT_EQ(CreaSchemaParcellaAggiudicatarioDM227_15(ctx, 5, 7, 6), 0);
  EXPECT_EQ(state->writes.size(), 1u);
  // An existing scheme answers 0 and writes nothing.
  state->rules.push_back({"FROM paSchemiAggregazione", false, Rows({"sag_ID"}, {{Value::Integer(3)}})});
  EXPECT_EQ(CreaSchemaParcellaProceduraDM227_15(ctx, 1, 2, 3, 4, 5, 6), 0);
  EXPECT_EQ(state->writes.size(), 1u);
  EXPECT_EQ(state->statements.back(), "SELECT * FROM paSchemiAggregazione WHERE sag_Descrizione='Parcella Procedura DM 227/15'");
}

TEST(JudicialSaleSettings, ReadsWholeNumbersAndWritesOneRow) {
  Office o;
  SKIP_IF(o.skip);
  o.Run("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, cfg_Valore) "
        "VALUES (0, 1, 0, 'PRONTUARIO_DDT_PROCEDURA', '4 OR 1=1')");
  suite::JudicialSaleSettings settings;
  settings.SetSession(*o.s);
  EXPECT_EQ(settings.TipoAttoAsta(), 22);
  EXPECT_EQ(settings.ProntuarioDDTProcedura(), 0);
  EXPECT_EQ(settings.ProntuarioPrimaAsta2Delega(), 0);
  settings.SetProntuarioPrimaAsta2Delega(9);
  settings.SetProntuarioPrimaAsta2Delega(10);
  settings.SetProntuarioDDTProcedura(11);
  EXPECT_EQ(Select(*o.s, "SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE 'PRONTUARIO%' "
                         "ORDER BY cfg_CodConfig"),
            (std::vector<std::string>{"11", "2", "10"}));
}

}  // namespace
}  // namespace refdata
