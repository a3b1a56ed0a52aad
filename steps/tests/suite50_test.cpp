// Suite Ornavia 5.0: the judicial-sale drafts and the agenda of delegated
// sales.
#include <gtest/gtest.h>

#include <algorithm>

#include "StepTest.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

struct Agenda : Practice {
  Agenda() : Practice({"agTipiAttiv", "agProcedure", "agProcTAttiv"}) {
    if (!session) return;
    Exec("UPDATE Contatori SET Contatore = 100");
    Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_Classificazione) VALUES (1, 'EI - Asta', 0)");
    Exec("INSERT INTO agProcedure VALUES (2, 'EI - Asta immobiliare')");
    Exec("INSERT INTO agProcTAttiv VALUES (3, 2, 1, 0, 0)");
  }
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
  Lines Counts() {
    return Rows("SELECT (SELECT COUNT(*) FROM agTipiAttiv), (SELECT COUNT(*) FROM agProcedure), "
                "(SELECT COUNT(*) FROM agProcTAttiv)");
  }
};

Lines Slice(size_t from, size_t to) {
  const auto& n = TipiAttivitaDelegate();
  return Lines(n.begin() + from, n.begin() + to);
}

TEST(AggiornaDB_RV_50_SP2, BuildsTheDelegatedSalesAgendaOnce) {
  LogCapture log;
  Agenda p;
  SKIP_IF(p.skip);
  EXPECT_TRUE(AggiornaDB_RV_50_SP2(p.ctx));
  const auto& n = TipiAttivitaDelegate();
  // Parents chain through the IDs given in this run.
  auto row = [&](size_t i) {
    return p.Rows("SELECT tav_parentIDTipoAttiv, tav_parentNumero, tav_parentNumeroDiChe, tav_parentVerso, "
                  "tav_parentBase, tav_parentAnticipo, tav_Categoria, tav_Classificazione, tav_Preavviso, "
                  "tav_parentSospensione, tav_IDTipoAdempimento, tav_Durata FROM agTipiAttiv WHERE tav_ID = " +
                  p.Id(n[i]));
  };
  EXPECT_EQ(row(0), Lines{"0|0|G|0|G|0|S|1|0|0|0|"});
  EXPECT_EQ(row(3), Lines{p.Id(n[2]) + "|10|G|1|G|1|P|2|2|1|0|"});
  EXPECT_EQ(row(6), Lines{p.Id(n[5]) + "|15|G|1|G|1|P|2|2|1|0|"});
  EXPECT_EQ(row(10), Lines{p.Id(n[7]) + "|5|G|0|G|1|D|2|2|1|0|"});
  EXPECT_EQ(row(11), Lines{p.Id(n[10]) + "|20|G|1|G|1|D|1|2|1|0|"});
  EXPECT_EQ(row(14), Lines{"0|70|G|1|G|0|S|2|0|0|0|"});
  EXPECT_EQ(row(19), Lines{p.Id(n[15]) + "|0|G|0|G|0|P|2|2|0|0|"});
  EXPECT_EQ(row(24), Lines{p.Id(n[14]) + "|1|G|0|G|0|P|0|0|0|0|"});
  EXPECT_EQ(p.Id("AS08_Fare Fax dell'avviso di vendita a tutti i creditori costituiti nella procedura"), "122");
  // The two lists and the auction procedure, relinked to the AS types only.
  EXPECT_EQ(p.Links("EILista-Costituzione Fondo Spese"), Slice(7, 14));
  EXPECT_EQ(p.Links("EILista-Operazioni di Delega"), Slice(0, 7));
  EXPECT_EQ(p.Links("EI - Asta immobiliare"), Slice(14, 25));
  EXPECT_EQ(p.Rows("SELECT tav_Classificazione FROM agTipiAttiv WHERE tav_ID = 1"), Lines{"4"});
  const Lines counts = {"26|3|25"};
  EXPECT_EQ(p.Counts(), counts);
  EXPECT_EQ(log.Errors(), 0);

  // A second run adds nothing, and leaves the auction procedure's links alone.
  p.Exec("DELETE FROM agProcTAttiv WHERE pta_IDTipoAttiv = " + p.Id(n[24]));
  EXPECT_TRUE(AggiornaDB_RV_50_SP2(p.ctx));
  EXPECT_EQ(p.Links("EI - Asta immobiliare"), Slice(14, 24));
  EXPECT_EQ(p.Counts(), Lines{"26|3|24"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_50_SP2, TypesThatExistedGiveParentZeroAndAreNotLinked) {
  LogCapture log;
  Agenda p;
  SKIP_IF(p.skip);
  const auto& n = TipiAttivitaDelegate();
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (50, '" + std::string(n[2]) + "')");
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (51, 'as01_vecchia asta')");
  p.Exec("INSERT INTO agProcedure VALUES (52, 'EILista-Costituzione Fondo Spese')");
  EXPECT_TRUE(AggiornaDB_RV_50_SP2(p.ctx));
  EXPECT_EQ(p.Rows("SELECT tav_parentIDTipoAttiv FROM agTipiAttiv WHERE tav_ID = " + p.Id(n[3])), Lines{"0"});
  Lines delega = Slice(0, 7);
  delega.erase(delega.begin() + 2);
  EXPECT_EQ(p.Links("EILista-Operazioni di Delega"), delega);
  // The list that existed gets no links; with an AS01 type present no
  // auction type is added and the auction procedure keeps its links.
  EXPECT_EQ(p.Links("EILista-Costituzione Fondo Spese"), Lines{});
  EXPECT_EQ(p.Id(n[14]), "none");
  EXPECT_EQ(p.Links("EI - Asta immobiliare"), Lines{"EI - Asta"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_50_SP1, DraftSettingsAndTheAuctionWithoutBidding) {
  for (bool typeExists : {false, true}) {
    SCOPED_TRACE(typeExists);
    LogCapture log;
    Agenda p;
    SKIP_IF(p.skip);
    p.paths.PathMain = "C:\\Programmi\\Ornavia dell'Ufficio";
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'BOZZA_VERBALE_CON_I', 'mia')");
    if (typeExists) p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (77, 'EI - Asta senza incanto')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_50_SP1(p.ctx));
      Lines rows = p.Rows("SELECT cfg_IDModulo, cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY cfg_CodConfig");
      ASSERT_EQ(rows.size(), 12u);
      EXPECT_EQ(rows[0], "1|BOZZA_AVVISO_CON_I|C:\\Programmi\\Ornavia dell'Ufficio\\Bozze\\Verbale d'asta\\Avvisi di "
                         "Vendita\\AVVISO VENDITA senza Relate.qndx");
      EXPECT_EQ(rows[4], "1|BOZZA_VERBALE_CON_I|mia");
      EXPECT_EQ(rows[10], "2|PattoDig_AcqOnorario|True");
      EXPECT_EQ(rows[11], "1|TIPOATTIVITA_ASTA_SENZAI|" + p.Id("EI - Asta senza incanto"));
      EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM agTipiAttiv"), Lines{"2"});
    }
    if (typeExists) {
      EXPECT_EQ(p.Id("EI - Asta senza incanto"), "77");
    }
    Lines m = log.Messages();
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
  ASSERT_EQ(s.state->writes.size(), 1u);
  EXPECT_EQ(s.state->writes[0].table, "agTipiAttiv");
  for (const auto& sql : s.Sql()) EXPECT_EQ(sql.find("TIPOATTIVITA_ASTA_SENZAI"), std::string::npos) << sql;
  EXPECT_EQ(log.Errors(), 1);
}

}  // namespace
}  // namespace steps
