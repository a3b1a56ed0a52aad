// Suite Ornavia 3.0 and 3.1: the capital-gain fulfilments of the Single
// Fulfilment, the document descriptions, a counter's name, and the usufruct
// and property-value tables from TelvaroDB.mdb.
#include <cstdint>
#include <memory>
#include <string>

#include "access/AccessDatabase.h"
#include "dbkit/Helpers.h"
#include "dbkit/Transfer.h"
#include "refdata/Tariffe.h"
#include "steps/Frame.h"
#include "steps/Steps.h"
#include "system/Console.h"
#include "system/Text.h"

namespace steps {

namespace {

// An activity type of the 3.0 agenda: a deadline (category 'D',
// classification 2) of `adempimento`, counted from `parent`.
std::vector<Column> Scadenza(std::string_view description, int adempimento, int64_t parent, int numero, int verso) {
  return {{"tav_Descrizione", Txt(description)},
          {"tav_NCopieAttoInBollo", Int(0)},
          {"tav_NCopieAttoLibere", Int(0)},
          {"tav_NCopieEsecutive", Int(0)},
          {"tav_IDTipoAdempimento", Int(adempimento)},
          {"tav_parentIDTipoAttiv", Int(parent)},
          {"tav_parentNumero", Int(numero)},
          {"tav_parentNumeroDiChe", Txt("G")},
          {"tav_parentVerso", Int(verso)},
          {"tav_parentBase", Txt("G")},
          {"tav_parentAnticipo", Int(0)},
          {"tav_Categoria", Txt("D")},
          {"tav_AvvGiorniPrima", Int(0)},
          {"tav_Durata", Txt("")},
          {"tav_Scritturato", Int(0)},
          {"tav_Colore", Int(0)},
          {"tav_Icona", Int(0)},
          {"tav_Personale", Int(0)},
          {"tav_IDProprietario", Int(0)},
          {"tav_NCopieAttoInBolloSenzaBollo", Int(0)},
          {"tav_Appuntamento", db::Value::Bit(false)},
          {"tav_Classificazione", Int(2)}};
}

// The activity type of `adempimento`: the one found, else a new one (0 when
// the lookup could not be made and nothing was written).
int64_t TipoDiAdempimento(Step& step, db::DbRowWriter& writer, const std::vector<Column>& columns, int adempimento) {
  const auto found = Trova(step, "agTipiAttiv", "tav_IDTipoAdempimento", adempimento, "tav_ID", true);
  if (!found) return 0;
  if (*found != 0) return *found;
  return WriteRow(step, writer, "agTipiAttiv", "tav_ID", 0, columns);
}

// The fulfilment kind of the Single Fulfilment records of one table, filled
// only where it is still unknown (-1 or NULL).
void TipoAdempimentoAU(Step& step, std::string_view table, std::string_view prefix) {
  const std::string p(prefix);
  const std::string unknown = " AND (" + p + "IDTipoAdempimento = -1 OR " + p + "IDTipoAdempimento IS NULL)";
  const std::string set = "UPDATE " + std::string(table) + " SET " + p + "IDTipoAdempimento = ";
  step.Execute(set + "2 WHERE " + p + "Rettifica = 1" + unknown);
  step.Execute(set + "1 WHERE " + p + "Rettifica = 0 AND " + p + "Integrazione = 1" + unknown);
  step.Execute(set + "5 WHERE " + p + "Rettifica = 0 AND " + p + "Integrazione = 0 AND " + p + "Compensazione = 1" +
               unknown);
  step.Execute(set + "0 WHERE " + p + "Rettifica = 0 AND " + p + "Integrazione = 0 AND " + p + "Compensazione = 0" +
               unknown);
}

}  // namespace

// ---- 3.0 RC2 ----

void AggiornaDB_RV_30_RC2_daSP6(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_30_RC2_daSP6", kNoLine);
  step.Execute(GuardedBatch(
      "agTipiAdemp", "ata_ID = 30",
      {"INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, ata_SensibileLuogo, ata_Attivo) "
       "VALUES (30, 'Modello 2 A.U.', 1, 1, 1)",
       "INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, ata_SensibileLuogo, ata_Attivo) "
       "VALUES (31, 'Plusvalenza A.U.', 1, 1, 1)"}));
  step.Execute(GuardedBatch(
      "agTipiAdemp", "ata_ID = 32",
      {"INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, ata_SensibileLuogo, ata_Attivo) "
       "VALUES (32, 'Richiesta di Plusvalenza', 0, 0, 1)"}));
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  int64_t plusvalenza = 0;
  if (writer) {
    TipoDiAdempimento(step, *writer, Scadenza("Adempimento Unico Modello 2", 30, 44, 30, 1), 30);
    TipoDiAdempimento(step, *writer, Scadenza("Adempimento Unico di Plusvalenza", 31, 44, 30, 1), 31);
    plusvalenza = TipoDiAdempimento(step, *writer, Scadenza("Plusvalenza", 32, 0, 0, 0), 32);
  }
  // The substitute tax: an advance of its own, found or made.
  int64_t imposta = 0;
  step.Do([&] {
    imposta = refdata::InserisciTipoVoce(step.Session(), 2, "Imposta sostitutiva sulla plusvalenza", 0, false, 0,
                                         false, 0, false, false, false);
  });
  if (plusvalenza > 0 && imposta > 0) {
    const std::string tipo = std::to_string(plusvalenza);
    step.Execute(GuardedBatch("agTAttivCategorie", "tag_IDTipoAttiv = " + tipo,
                              {"INSERT INTO agTAttivCategorie (tag_IDTipoAttiv, tag_IDCategoria, tag_IDProntuario, "
                               "tag_Quantita, tag_Valore, tag_ValoreEuro) VALUES (" +
                               tipo + ", " + std::to_string(imposta) + ", 0, 1, 0, 0)"}));
  }
  TipoAdempimentoAU(step, "AdempUnico", "aau_");
  TipoAdempimentoAU(step, "xmlAUFile", "xml_");
  step.Done(kNoLine);
}

bool AggiornaDB_RV_30_RC2(StepContext& ctx, const std::function<void()>& antiRiciclaggio) {
  Step step(ctx, "AggiornaDB_RV_30_RC2", kNoLine);
  step.Execute("UPDATE gdoDocumentHeader SET doc_Description = '' WHERE doc_Description = doc_Name");
  step.Do([&] { antiRiciclaggio(); });
  step.Do([&] { AggiornaDB_RV_30_RC2_daSP6(ctx); });
  // The counter of the download/upload log had a misspelt name: renamed,
  // or dropped when the right one is there already.
  step.Execute(
      "DELETE FROM Contatori WHERE Tabella = 'gdo_DownUp_Load' "
      "AND EXISTS (SELECT * FROM Contatori WHERE Tabella = 'gdoDownUp_Load')");
  step.Execute("UPDATE Contatori SET Tabella = 'gdoDownUp_Load' WHERE Tabella = 'gdo_DownUp_Load'");
  return step.Done(kNoLine);
}

// ---- 3.1 ----

void AggiornaDB_RV_31_daTelvaroDB(StepContext& ctx, const SessionOpener& open) {
  Step step(ctx, "AggiornaDB_RV_31_daTelvaroDB", kNoLine);
  const std::string pathDati = ctx.paths ? ctx.paths->PathDati : std::string();
  const std::string suiteFile = pathDati + "\\Temp\\TelvaroDB.mdb";
  const std::string file = sys::NativePath(suiteFile);
  // The open's own error is not reported: the message box says it.
  db::DbError openError;
  auto mdb = accessfile::AccessDatabase::Open(file, openError);
  if (!mdb) {
    sys::Console& console = ctx.console ? *ctx.console : sys::Console::Standard();
    step.Do([&] { console.MessageBox(kProduct, "Non trovo il file " + sys::ShownPath(suiteFile)); });
    return;
  }
  std::unique_ptr<db::DbSession> second;
  step.Do([&] { second = open ? open(ctx) : refdata::OpenPracticeSession(ctx); });
  if (!second || !second->IsOpen()) {
    mdb->Close();
    return;
  }
  step.Do([&] { dbkit::AllineaTabellaComeTabellaInMDB(*mdb, *second, "prTabUsufrutto", "tus_ID"); });
  step.Do([&] { dbkit::AggiornaTabellaDaMDB(*mdb, *second, "ntrCalcValoreImmobile", "cvi_ID", true, false); });
  mdb->Close();
  second->Close();
}

bool AggiornaDB_RV_31(StepContext& ctx, const std::function<void()>& tabIsa, const SessionOpener& open) {
  Step step(ctx, "AggiornaDB_RV_31", kNoLine);
  // An empty table leaves the counter at 0, not NULL, so that keys can
  // still be drawn.
  step.Execute(
      "UPDATE Contatori SET Contatore = (SELECT ISNULL(Max(tus_ID), 0) FROM prTabUsufrutto) "
      "WHERE Tabella = 'prTabUsufrutto'");
  step.Execute("UPDATE Contatori SET Prefisso = 'cvi' WHERE Tabella = 'ntrCalcValoreImmobile'");
  step.Do([&] { tabIsa(); });
  step.Do([&] { AggiornaDB_RV_31_daTelvaroDB(ctx, open); });
  return step.Done(kNoLine);
}

}  // namespace steps
