// Suite Ornavia 4.0 and 4.1: document typologies, surrogation texts, the
// FEDRA 6.6 codes, names of unnamed practices, the anti-money-laundering
// indicators, fee settings and small fixes of deed kinds.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbkit/Helpers.h"
#include "refdata/Agenda.h"
#include "refdata/Aliquote.h"
#include "refdata/Antiriciclaggio.h"
#include "refdata/Fedra.h"
#include "refdata/FedraSchede.h"
#include "refdata/GestioneDocumentale.h"
#include "refdata/Tariffe.h"
#include "steps/Frame.h"
#include "steps/Steps.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace steps {

namespace {

std::string Quoted(std::string_view text) { return "'" + db::DbSession::SqlText(text) + "'"; }

// The folder of the running program: the context's, else the one of this
// process's executable.
std::string ProgramFolder(const StepContext& ctx) {
  if (!ctx.programFolder.empty()) return ctx.programFolder;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// A count query's single value; false when the query gave no row.
bool Conta(Step& step, std::string_view sql, int64_t& count) {
  bool found = false;
  ForEachRow(step, sql, [&](const db::DbRecordset& rs) {
    if (!found) count = rs.Field("Tot").AsLong();
    found = true;
  });
  return found;
}

void LogModMain(std::string_view source, const std::string& message) {
  sys::LogService::Instance().LogInfo(source, message, "");
}

}  // namespace

bool& NomiPraticheAssegnati() {
  static bool assigned = false;
  return assigned;
}

// ---- Suite Ornavia 4.0 ----

bool AggiornaDB_RV_40(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40", kNoLine);
  const std::pair<long, std::string_view> typologies[] = {
      {4, "Visure"}, {5, "Documenti identificativi"}, {7, "Ricevute"}, {10, "Planimetrie"}, {11, "Mappe"}};
  for (const auto& [id, description] : typologies) {
    bool ok = false;
    step.Do([&] { ok = refdata::ScriviIn_gdoTypologies(step.Session(), id, description); });
    if (!ok) return false;
  }
  return true;
}

bool AggiornaDB_RV_40_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP1", kNoLine);
  const std::pair<int, std::string_view> texts[] = {
      {291, "Surrogazione ai sensi dell'art. 120 quater del d.lgs. 385/1993"},
      {292, "Surrogazione in quota mutuo frazionato ai sensi dell'art. 120 quater del D.lgs. 385/1993"}};
  for (const auto& [id, text] : texts)
    step.Execute("UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = '" + db::DbSession::SqlText(text) + "'" +
                 " WHERE tbd_ID = " + std::to_string(id));
  return true;
}

bool AggiornaDB_RV_40_SP7(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP7", kNoLine);
  bool ok = false;
  step.Do([&] { ok = refdata::AggiornaTabFedra60inDbRV(ctx, "66", true, true); });
  if (ok) {
    bool cards = false;
    step.Do([&] { cards = refdata::AggiornaElencoSpecificheFedra(ctx); });
    ok = cards;
  }
  step.Execute(ImpostaConfigurazione("PercCassaNN", "0,33"));
  return ok;
}

namespace {

// The practices with no name and no kind, joined to their practice type and
// act category.
constexpr std::string_view kSenzaNome =
    " FROM prPratiche INNER JOIN prTipiPratica ON prPratiche.pra_idtipoatto = prTipiPratica.tpr_ID "
    "INNER JOIN prCategorieAtto ON prTipiPratica.tpr_IDCategoriaAtto = prCategorieAtto.caa_ID "
    "WHERE prPratiche.pra_Nome IS NULL AND prPratiche.pra_Tipo IS NULL";

}  // namespace

bool AggiornaDB_RV_40_SP8(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP8", kNoLine);
  constexpr std::string_view kSource = "modMain->AggiornaDB_RV_40_SP8";
  const std::string fuoriRepertorio = std::string(kSenzaNome) + " AND prPratiche.pra_DaRepertoriare = 0";
  int64_t count = 0;
  if (Conta(step, "SELECT COUNT(*) AS Tot" + fuoriRepertorio, count)) {
    step.Do([&] { LogModMain(kSource, "Numero fuori repertorio aggiornate = " + std::to_string(count)); });
    step.Execute("UPDATE prPratiche SET pra_Nome = 'XXXFR' + CAST(pra_ID AS varchar(20)), pra_Tipo = 'F' "
                 "WHERE pra_ID IN (SELECT prPratiche.pra_ID" +
                 fuoriRepertorio + ")");
  }
  const std::string vidimazioni =
      std::string(kSenzaNome) + " AND prPratiche.pra_DaRepertoriare = 1 AND prCategorieAtto.caa_Descrizione = "
                                "'vidimazioni'";
  count = 0;
  if (Conta(step, "SELECT COUNT(*) AS Tot" + vidimazioni, count)) {
    step.Do([&] { LogModMain(kSource, "Numero vidimazioni aggiornate = " + std::to_string(count)); });
    step.Execute("UPDATE prPratiche SET pra_Nome = 'XXXVD' + CAST(pra_ID AS varchar(20)) "
                 "WHERE pra_ID IN (SELECT prPratiche.pra_ID" +
                 vidimazioni + ")");
  }
  NomiPraticheAssegnati() = true;
  return true;
}

bool AggiornaDB_RV_40_SP9(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP9", kNoLine);
  constexpr std::string_view kSource = "modMain->AggiornaDB_RV_40_SP9";
  if (!NomiPraticheAssegnati()) {
    const std::string altraCategoria =
        " FROM prPratiche INNER JOIN prTipiPratica ON prPratiche.pra_idtipoatto = prTipiPratica.tpr_ID "
        "INNER JOIN prCategorieAtto ON prTipiPratica.tpr_IDCategoriaAtto = prCategorieAtto.caa_ID "
        "WHERE prPratiche.pra_Nome LIKE 'xxxvd%' AND prCategorieAtto.caa_Descrizione <> 'vidimazioni'";
    int64_t count = 0;
    if (Conta(step, "SELECT COUNT(*) AS Tot" + altraCategoria, count)) {
      step.Do([&] { LogModMain(kSource, "Numero nomi pratiche corretti = " + std::to_string(count)); });
      step.Execute("UPDATE prPratiche SET pra_Nome = NULL WHERE pra_ID IN (SELECT prPratiche.pra_ID" + altraCategoria +
                   ")");
    }
    const std::string senzaTipo =
        " FROM prPratiche WHERE pra_Nome LIKE 'xxxvd%' AND (pra_idtipoatto IS NULL OR pra_idtipoatto = 0)";
    count = 0;
    if (Conta(step, "SELECT COUNT(*) AS Tot" + senzaTipo, count)) {
      step.Do([&] {
        LogModMain(kSource, "Numero nomi pratiche corretti senza id tipo atto = " + std::to_string(count));
      });
      step.Execute("UPDATE prPratiche SET pra_Nome = NULL WHERE pra_ID IN (SELECT pra_ID" + senzaTipo + ")");
    }
  }
  step.Execute(NuovaConfigurazione("INTERROGAZIONI_DISPONIBILI", "150"));
  step.Execute(NuovaConfigurazione("DOWNLOAD_DISPONIBILI", "15"));
  return true;
}

bool AggiornaDB_RV_40_SP9b(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP9b", kNoLine);
  auto keywords = [](std::string_view code, std::string_view words) {
    return "UPDATE TabFedra60 SET fed_DaEVA = " + Quoted(words) + " WHERE fed_Codice = " + Quoted(code) +
           " AND fed_Tabella = 'CAM' AND fed_SupTabella = 'ORG' AND fed_Fedra65 = 1";
  };
  if (!step.Execute(keywords("AMM", "amministrator/consiglier,amministraz"))) return false;
  return step.Execute(keywords("CON", "consiglier/membr,consigli,amministraz"));
}

// ---- Suite Ornavia 4.1 ----

bool AggiornaDB_RV_41(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41", kNoLine);
  // 1. A script that cannot be read is a failed stage, not an empty batch.
  const std::string path = ProgramFolder(ctx) + "\\Suite Ornavia 4.1\\ARIndicatoriAnomalia.sql";
  std::string script;
  step.Do([&] { script = dbkit::DammiTestoSQL(sys::NativePath(path), ctx.console); });
  bool ok = !script.empty() && step.Execute(script);
  // 2.
  auto typology = [&] {
    bool done = false;
    step.Do([&] { done = refdata::ScriviIn_gdoTypologies(step.Session(), 12, "Antiriciclaggio"); });
    return done;
  };
  if (ok) ok = typology();
  if (ok) {
    bool done = false;
    step.Do([&] { done = refdata::ImpostaAccesso_Antiriciclaggio(ctx); });
    ok = done;
  }
  if (ok) ok = step.Execute("UPDATE prTipiPratica SET tpr_Directory=RTRIM(tpr_Directory)");
  if (ok) ok = typology();
  // 3. Only whether the coupons can be read.
  if (ok) ok = ForEachRow(step, "SELECT * FROM gmeCoupons", [](const db::DbRecordset&) {});
  // 4.
  step.Execute("DELETE FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE '%dbguid%' AND cfg_Valore LIKE '%}'");
  return ok;
}

bool AggiornaDB_RV_41_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP1", kNoLine);
  bool ok = false;
  step.Do([&] { ok = refdata::ScriviIn_gdoTypologies(step.Session(), 13, "Documenti via PEC"); });
  return ok;
}

bool AggiornaDB_RV_41_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP2", kNoLine);
  bool nuovo = false;
  step.Do([&] { nuovo = refdata::IsNuovoTariffario(ctx); });
  if (nuovo) {
    step.Execute("UPDATE ntrConfigurazioni SET cfg_Valore = '0' WHERE cfg_CodConfig = 'QuantoOgniTotFogliEuro'");
    step.Execute("UPDATE ntrConfigurazioni SET cfg_Valore = '1' WHERE cfg_CodConfig = 'ArrotondamentoOnorario'");
    return true;
  }
  bool present = false;
  const bool read = ForEachRow(step, "SELECT * From ntrConfigurazioni WHERE cfg_codconfig LIKE 'QuantoOgniTotFogliEuro'",
                               [&](const db::DbRecordset&) { present = true; });
  if (read && !present)
    step.Execute("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                 "cfg_Valore) VALUES (0, 2, 7, 'QuantoOgniTotFogliEuro', '5')");
  std::vector<int64_t> notai;
  ForEachRow(step, "SELECT not_ID FROM opNotai", [&](const db::DbRecordset& rs) {
    notai.push_back(rs.Field("not_ID").AsLong());
  });
  for (int64_t id : notai) {
    const std::string n = sys::SqlNumber(static_cast<double>(id));
    bool has = false;
    const bool ok = ForEachRow(step,
                               "SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ArrotondamentoOnorario' AND "
                               "cfg_IDRiferimento = " + n,
                               [&](const db::DbRecordset&) { has = true; });
    if (ok && !has)
      step.Execute("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                   "cfg_Valore) VALUES (" + n + ", 2, 0, 'ArrotondamentoOnorario', '2')");
  }
  return true;
}

bool AggiornaDB_RV_41_SP2a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP2a", kNoLine);
  bool nuovo = false;
  step.Do([&] { nuovo = refdata::IsNuovoTariffario(ctx); });
  if (nuovo)
    step.Execute("UPDATE trfTabOnoVeicolo SET tov_OnorarioEuro = 23 WHERE tov_Descrizione = 'Procura o Mandato' AND "
                 "tov_IDVoceProntuario = -1");
  return true;
}

bool AggiornaDB_RV_41_SP3(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP3", kNoLine);
  return step.Execute(Batch({"IF NOT EXISTS (SELECT * FROM repCalcOno WHERE con_IDConvenzioneBase=25 AND "
                             "con_IDTariffario=3)",
                             "BEGIN", "DECLARE @id int EXEC @id = NewID 'repCalcOno'",
                             "INSERT INTO repCalcOno (con_ID, con_IDConvenzioneBase, con_IDTariffario, "
                             "con_DescrCondizione) VALUES (@id, 25, 3, 'Da selez. (Atto d''obbligo)')",
                             "END"}));
}

bool AggiornaDB_RV_41_SP4(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP4", kNoLine);
  if (!step.Execute("UPDATE prTipiConvenzione SET tcv_IDTipoNegozioCodStat = 5, tcv_ModoCalcoloCodStat = 0 "
                    "WHERE tcv_ID IN (4, 46, 87)"))
    return false;
  if (!step.Execute("UPDATE prTipiNegozioConvenzione SET tnc_IDTipoNegozio = 5 WHERE tnc_IDTipoConvenzione = 87 AND "
                    "tnc_IDTipoNegozio = 4"))
    return false;
  return step.Execute(
      "UPDATE repCalcCodiciStat SET rcs_CodiceStat = 84, rcs_IDTipoNegozio = 0 WHERE rcs_IDConvenzioneBase = 50");
}

bool AggiornaDB_RV_41_SP5(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP5", kNoLine);
  const std::pair<std::string_view, std::string_view> settings[] = {
      {"PercCassaNN2", "0,42"},         {"PercCassaNNRidotto2", "0,22"},  {"PercConsiglioNN2", "0,04"},
      {"DataValidita2", "01/01/2014"}, {"ScaglioneRiduzione2", "37000"}, {"DirittoIscrizioneEstrattoEuro2", "2"}};
  for (const auto& [key, value] : settings) step.Execute(ImpostaConfigurazione(key, value));
  return true;
}

bool AggiornaDB_RV_41_SP5a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP5a", kNoLine);
  step.Do([&] { refdata::AggiornaAliquoteImposte(step.Session()); });
  return true;
}

bool AggiornaDB_RV_41_SP6(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP6", kNoLine);
  step.Do([&] { refdata::AggiornaTabellaTabFedra60(ctx); });
  step.Do([&] { refdata::AggiungiVociDerivateOnorario(ctx); });
  return true;
}

bool AggiornaDB_RV_41_SP6a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP6a", kNoLine);
  step.Do([&] { refdata::AggiornaElencoSpecificheFedra(ctx); });
  return true;
}

bool AggiornaDB_RV_41_SP7(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP7", kNoLine);
  step.Do([&] { refdata::AggiornaDateAttivitaEstremi(step.Session()); });
  return true;
}

bool AggiornaDB_RV_41_SP8(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP8", kEntrata);
  return step.Done();
}

}  // namespace steps
