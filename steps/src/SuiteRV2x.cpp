// Suite Ornavia 2.0: the anti-money-laundering fulfilment and activity type,
// the identity-document kinds, and the document archive's corrections.
#include <string>

#include "refdata/Agenda.h"
#include "steps/Frame.h"
#include "steps/Steps.h"

namespace steps {

namespace {

// The shared session answers false without a report while the step runs;
// the caller's setting comes back when the step ends, so that later rungs
// still have their failures reported.
class QuietSession {
 public:
  explicit QuietSession(Step& step) {
    step.Do([&] {
      session_ = &step.Session();
      kept_ = session_->SuppressErrors();
      session_->SetSuppressErrors(true);
    });
  }
  ~QuietSession() {
    if (session_) session_->SetSuppressErrors(kept_);
  }
  QuietSession(const QuietSession&) = delete;
  QuietSession& operator=(const QuietSession&) = delete;

 private:
  db::DbSession* session_ = nullptr;
  bool kept_ = false;
};

std::string Quoted(std::string_view text) { return "'" + db::DbSession::SqlText(text) + "'"; }

// Adds the identity document unless a "SELECT *" for one of `blocking`
// finds a row; a query that cannot be opened counts as no row.
void AddDocumento(Step& step, std::string_view description, std::initializer_list<std::string_view> blocking) {
  std::string where;
  for (auto b : blocking) where += std::string(where.empty() ? "" : " OR ") + "doc_Descrizione = " + Quoted(b);
  long rows = 0;
  ForEachRow(step, "SELECT * FROM Documenti WHERE " + where, [&](const db::DbRecordset&) { ++rows; });
  if (rows == 0) step.Execute("INSERT INTO Documenti (doc_Descrizione) VALUES (" + Quoted(description) + ")");
}

}  // namespace

bool AggiornaDB_RV_20_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_20_SP1", kNoLine);
  QuietSession quiet(step);
  step.Execute(GuardedBatch(
      "agTipiAdemp", "ata_ID = 28",
      {"INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, ata_SensibileLuogo, ata_Attivo) "
       "VALUES (28, 'AntiRiciclaggio', 0, 0, 1)"}));
  step.Execute(
      "UPDATE agTipiAttiv SET tav_Descrizione = 'Antiriciclaggio precedente' "
      "WHERE tav_Descrizione = 'Antiriciclaggio' AND (tav_IDTipoAdempimento IS NULL OR tav_IDTipoAdempimento = 0)");
  step.Execute(GuardedBatch(
      "agTipiAttiv", "tav_Descrizione = 'Antiriciclaggio' AND tav_IDTipoAdempimento = 28",
      {"INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_NCopieAttoInBollo, tav_NCopieAttoLibere, "
       "tav_NCopieEsecutive, tav_IDTipoAdempimento, tav_parentIDTipoAttiv, tav_parentNumero, tav_parentNumeroDiChe, "
       "tav_parentVerso, tav_parentBase, tav_parentAnticipo, tav_Categoria, tav_AvvGiorniPrima, tav_Durata, "
       "tav_Scritturato, tav_Colore, tav_Icona, tav_Personale, tav_IDProprietario, tav_NCopieAttoInBolloSenzaBollo, "
       "tav_Appuntamento, tav_Classificazione) "
       "VALUES (@id, 'Antiriciclaggio', 0, 0, 0, 28, 0, 0, 'G', 0, 'G', 0, 'D', 0, '', 0, 0, 0, 0, 0, 0, 0, 2)"},
      true));
  step.Do([&] { refdata::AggiornaTipiAttivitaProcedure_RV_20_SP1(step.Session()); });
  AddDocumento(step, "Porto d'armi", {"Porto d'armi"});
  AddDocumento(step, "Tessera postale", {"Tessera Personale", "Ulteriore documento"});
  AddDocumento(step, "Ulteriore documento", {"Ulteriore documento"});
  return step.Done(kNoLine);
}

bool AggiornaDB_RV_20_SP3(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_20_SP3", kNoLine);
  step.Execute("UPDATE gdoArchivioStorico SET ars_anno = NULL WHERE ars_repertorio IS NOT NULL");
  step.Execute("UPDATE gdoTypologies SET typ_Description = 'Documenti Vari' WHERE typ_ID = 2");
  return step.Done(kNoLine);
}

}  // namespace steps
