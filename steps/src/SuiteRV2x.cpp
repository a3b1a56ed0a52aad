// Suite Ornavia 2.0: the chamber-of-commerce records, document typologies
// and the notaries' accounting codes; the anti-money-laundering fulfilment
// and activity type, the identity-document kinds, and the document
// archive's corrections.
#include <memory>
#include <string>

#include "access/AccessDatabase.h"
#include "access/MdbRecordset.h"
#include "refdata/Agenda.h"
#include "refdata/ControlliPratiche.h"
#include "steps/Frame.h"
#include "steps/Steps.h"
#include "system/ErrorPattern.h"
#include "system/Text.h"

namespace steps {

namespace {

// Adds the identity document unless a "SELECT *" for one of `blocking`
// finds a row. A query that cannot be opened adds nothing: the document may
// well be there.
void AddDocumento(Step& step, std::string_view description, std::initializer_list<std::string_view> blocking) {
  std::string where;
  for (auto b : blocking) where += std::string(where.empty() ? "" : " OR ") + "doc_Descrizione = " + Quoted(b);
  if (HaRighe(step, "SELECT * FROM Documenti WHERE " + where) == std::optional<bool>(false))
    step.Execute("INSERT INTO Documenti (doc_Descrizione) VALUES (" + Quoted(description) + ")");
}

struct Tipologia {
  int id;
  const char* description;
  int stampaNegozio;
};

}  // namespace

bool AggiornaDB_RV_20_RC2(StepContext& ctx, const std::function<void()>& nomiPraticheFedra) {
  Step step(ctx, "AggiornaDB_RV_20_RC2", kNoLine);
  QuietSession quiet(step);
  step.Do([&] { refdata::ControllaNegozi(step.Session()); });
  step.Do([&] { nomiPraticheFedra(); });
  step.Do([&] { refdata::ControllaUnitaNegoziali(step.Session()); });
  step.Do([&] { refdata::ControllaPraticheTA(step.Session()); });

  // The three typologies the document manager cannot do without, each
  // added under its own key when missing.
  for (const Tipologia& t : {Tipologia{1, "Atto o allegato", 1}, Tipologia{2, "Altro documento", 0},
                             Tipologia{7, "Ricevute", 0}}) {
    const std::string id = std::to_string(t.id);
    if (HaRighe(step, "SELECT typ_ID From gdoTypologies WHERE typ_ID=" + id) == std::optional<bool>(false))
      step.Execute("INSERT INTO gdoTypologies (typ_ID, typ_Description, qnsreGUID, typ_IDParent, typ_StampaNegozio) "
                   "VALUES (" + id + ", " + Quoted(t.description) + ", newid(), NULL, " +
                   std::to_string(t.stampaNegozio) + ")");
  }
  // The counter is put past the typologies with fixed IDs, and only ever
  // raised: not only past 10, but past 15, since later rungs (400.4 to 500)
  // write 11 to 15 under their fixed IDs and a type the user adds meanwhile
  // must not be drawn under one of them; never below a typology in use.
  step.Do([&] { dbkit::CounterAtLeast(step.Session(), "gdoTypologies", "typ_ID", 15); });

  // The notaries' accounting codes take the key the accounting product's
  // configuration knows them by ("DC" and the code), where it knows one.
  std::unique_ptr<db::DbRecordset> notai;
  step.Do([&] { notai = step.Session().OpenRecordset("SELECT  not_ID, not_CodiceContab From opNotai", 3, 1, 2); });
  if (!notai) return step.Done(kNoLine);
  if (notai->Eof()) {
    notai->Close();
    return step.Done(kNoLine);
  }
  const std::string ledra = ctx.paths ? ctx.paths->PathMainLedra : std::string();
  const std::string file = sys::NativePath(ledra + "\\ConfigContabSQL.mdb");
  std::unique_ptr<accessfile::AccessDatabase> config;
  step.Do([&] {
    db::DbError error;
    config = accessfile::AccessDatabase::Open(file, error);
    if (!config) sys::Raise(error.number, error.description);
  });
  while (config && !notai->Eof()) {
    step.Do([&] {
      const int64_t id = notai->Field("not_ID").AsLong();
      const std::string key = "DC" + notai->Field("not_CodiceContab").ToText();
      accessfile::MdbRecordset rs;
      // The code is a value of the database: quoted, never spliced raw.
      if (rs.Open(*config, "SELECT DISTINCT Chiave FROM ConfigL98Sql " + std::string(" WHERE  Chiave = ") +
                               sys::SqlQuoted(key)) &&
          !rs.Eof())
        step.Execute("UPDATE opNotai SET not_CodiceContab = " + Quoted(rs.Field("Chiave").ToText()) +
                     " WHERE not_ID = " + std::to_string(id));
      rs.Close();
    });
    notai->MoveNext();
  }
  notai->Close();
  if (config) config->Close();
  return step.Done(kNoLine);
}

bool AggiornaDB_RV_20(StepContext& ctx, const std::function<void()>& tabIsa) {
  Step step(ctx, "AggiornaDB_RV_20", kNoLine);
  QuietSession quiet(step);
  step.Execute("UPDATE prcPraticheCamerali SET prc_Pronta = 1 WHERE prc_Stato >= 4");
  step.Execute("UPDATE prcPraticheCamerali SET prc_Pronta = 0 WHERE prc_Stato <= 3");
  // A record whose practice is gone keeps what it has.
  step.Execute(
      "UPDATE prcPraticheCamerali SET "
      "prc_IDNotaio = (SELECT pra_IDNotaio FROM prPratiche WHERE pra_ID = prc_IDPratica), "
      "prc_DataChangeStato = (SELECT pra_DataApertura FROM prPratiche WHERE pra_ID = prc_IDPratica) "
      "WHERE EXISTS (SELECT * FROM prPratiche WHERE pra_ID = prc_IDPratica)");
  step.Do([&] { tabIsa(); });
  step.Execute("DELETE FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ByPassaConfig'");
  return step.Done(kNoLine);
}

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
