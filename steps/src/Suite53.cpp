// Suite Ornavia 5.3: practice states, the usufruct table of 2018, the fee
// item "Copia conforme", real charges and heir types.
#include <memory>
#include <string>

#include "dbkit/Helpers.h"
#include "refdata/Usufrutto.h"
#include "steps/Frame.h"
#include "steps/Steps.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace steps {

std::string Batch_prStatiPratica(std::string_view typology, std::string_view description) {
  // Callers pass the release's own texts; they are placed as they stand.
  const std::string t(typology), d(description);
  return "IF NOT exists (SELECT * FROM prStatiPratica WHERE UPPER(tsp_TipologiaStato) = '" + sys::UpperAscii(t) +
         "' AND UPPER(tsp_descrizione) = '" + sys::UpperAscii(d) + "') " + "BEGIN " +
         "   DECLARE @id int EXEC @id = NewID 'prStatiPratica' " +
         "   INSERT [dbo].[prStatiPratica]([tsp_ID], [tsp_Descrizione], [tsp_Azione], [tsp_Colore], [tsp_Ordine], "
         "[tsp_DescrizioneEmail], [tsp_TempoMinimo], [tsp_TempoMedio], [tsp_TempoMassimo], [tsp_Gruppo], "
         "[tsp_Contesto], [tsp_TipologiaStato]) " +
         "   VALUES (@id, N'" + d + "', 0, 0, 0, NULL, 1, 3, 5, NULL, 1, N'" + t + "') " + "END " + "\r\n";
}

bool Add_prStatiPratica(StepContext& ctx, std::string_view typology, std::string_view description) {
  sys::Procedure proc("MainModule->Add_prStatiPratica");
  bool ok = false;
  proc.Do([&] {
    if (!ctx.session) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
    ok = ctx.session->Execute(Batch_prStatiPratica(typology, description));
  });
  proc.Do([&] {
    sys::LogService::Instance().LogInfo("MainModule->AggiornaDB_RV_53_SP2_prStatiPratica",
                                        (ok ? "==> OK " : "==> ERRORE NELL'AGGIUNTA DI ") + std::string(description),
                                        "");
  });
  return ok;
}

bool AggiornaDB_RV_53_SP4(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP4");
  bool ok = false;
  step.Do([&] { ok = refdata::AggiornaTabUsufrutto(ctx, 2018); });
  if (!ok) return false;
  return step.Done();
}

bool AggiornaDB_RV_53_SP5(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP5");
  int64_t declaration = 0;
  step.Do([&] {
    dbkit::EsisteRecord(step.Session(), "agTipiAttiv", "tav_Descrizione", "DS - Dichiarazione di successione", "tav_ID",
                        declaration, false);
  });
  int64_t item = 0;
  bool exists = false;
  step.Do([&] {
    exists = dbkit::EsisteRecord(step.Session(), "paTipiVoce", "tvo_Descrizione", "Copia conforme", "tvo_ID", item, false);
  });
  if (exists) return true;
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (writer) {
    step.Do([&] {
      writer->Reset();
      writer->Table("paTipiVoce");
      writer->KeyColumn("tvo_ID", 0);
      writer->AddField("tvo_Descrizione", false, db::Value::Text("Copia conforme"));
      writer->AddField("tvo_Categoria", false, db::Value::Text("A"));
      writer->AddField("tvo_Raggruppabile", false, db::Value::Bit(true));
      writer->AddField("tvo_ConNumero", false, db::Value::Bit(true));
      writer->AddField("tvo_ImportoDefault", false, db::Value::Float(1200));
      writer->AddField("tvo_ImportoDefaultEuro", false, db::Value::Float(0.62));
      writer->AddField("tvo_CODTributo", false, db::Value::Text(""));
      writer->AddIdField("tvo_IDTipoMov", 0);
      bool ok = false;
      writer->Execute(0, item, ok);
      if (!ok) item = 0;
    });
  }
  // Bound only to an item that was really added.
  if (declaration > 0 && item > 0)
    step.Execute("INSERT INTO agTAttivCategorie (tag_IDTipoAttiv, tag_IDCategoria, tag_IDProntuario, tag_Quantita, "
                 "tag_Valore, tag_ValoreEuro) VALUES (" +
                 std::to_string(declaration) + ", " + std::to_string(item) + ", 0, 0, 0, 0)");
  return step.Done();
}

bool AggiornaDB_RV_53_SP7(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP7");
  step.Execute(GuardedBatch("Diritti", "dir_Abbreviato = 'ONERI'",
                            {"   INSERT INTO Diritti (dir_Abbreviato, dir_Descrizione, dir_Codice) VALUES ('ONERI', "
                             "'Oneri reali', 10)"}));
  return step.Done();
}

bool AggiornaDB_RV_53_SP8(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP8");
  step.Execute("UPDATE cisTipiEredi SET ter_TipoErede = 8 WHERE ter_CodiceTelematico > 0 AND ter_TipoErede = 11");
  return step.Done(kNoLine);
}

}  // namespace steps
