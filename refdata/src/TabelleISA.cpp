#include "refdata/TabelleISA.h"

#include "Shared.h"

#include <memory>
#include <string>
#include <vector>

#include "access/AccessDatabase.h"
#include "dbkit/Helpers.h"
#include "dbkit/Transfer.h"
#include "refdata/FallitiSinonimi.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/Text.h"

namespace refdata {

namespace {

using db::Value;

constexpr const char* kProduct = "TelvaroDB";

db::DbSession& Shared(steps::StepContext& ctx) {
  if (!ctx.session) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  return *ctx.session;
}

// One column of a new check type; `id` columns go through the writer's ID
// operation.
struct Campo {
  const char* nome;
  Value valore;
  bool id = false;
};

// Check type `n` added at that very ID: the counter set to n - 1 so that the
// new key drawn is n, then put back into the installation's range. True when
// the check type is there afterwards (found, or inserted under ID n).
bool AggiungiTipoErrore(sys::Procedure& proc, steps::StepContext& ctx, long n, const std::vector<Campo>& campi) {
  bool esiste = false, fallita = false;
  int64_t trovato = 0;
  if (!proc.Do([&] {
        esiste = dbkit::EsisteRecord(Shared(ctx), "errTipoErrori", "err_ID", dbkit::Valore(n), "err_ID", trovato, true,
                                     &fallita);
      }))
    return false;
  if (esiste) return true;
  // A check type not known to be missing is not added, nor its counter moved.
  if (fallita) return false;

  bool contatore = false;
  proc.Do([&] {
    contatore = Shared(ctx).Execute("UPDATE Contatori SET Contatore=" + std::to_string(n - 1) +
                                    " WHERE Tabella='errTipoErrori'");
  });
  // Without the counter at n - 1 the row would be written under whatever ID
  // the counter gives, where the suite never looks for it.
  bool inserito = false;
  if (contatore) {
    int64_t nuovo = 0;
    proc.Do([&] {
      std::unique_ptr<db::DbRowWriter> writer = Shared(ctx).NewRowWriter();
      writer->Reset();
      writer->Table("errTipoErrori");
      writer->KeyColumn("err_ID", 0);
      for (const Campo& c : campi) {
        if (c.id)
          writer->AddIdField(c.nome, c.valore.AsLong());
        else
          writer->AddField(c.nome, false, c.valore);
      }
      writer->Execute(0, nuovo, inserito);
    });
    // A counter row missing from Contatori makes the key come from elsewhere.
    if (inserito && nuovo != n) {
      inserito = false;
      proc.Do([&] {
        sys::Raise(sys::errnum::kInternal, "errTipoErrori: il tipo " + std::to_string(n) + " ha ricevuto l'ID " +
                                               std::to_string(nuovo));
      });
    }
  }
  proc.Do([&] { dbkit::AllineaContatoriDellaTabella(Shared(ctx), "errTipoErrori", "err_ID"); });
  return inserito;
}

}  // namespace

bool AggiornaTabIsa(steps::StepContext& ctx, const SessionOpener& open) {
  sys::Procedure proc("MainModule->AggiornaTabIsa");
  // 1.-2.
  std::unique_ptr<accessfile::AccessDatabase> mdb;
  std::unique_ptr<db::DbSession> second;
  if (!OpenShippedFileAndSession(proc, ctx, "\\Temp\\TelvaroDB.mdb", open, mdb, second)) return false;
  // 3. Categories and sanctions only once the check types are in line.
  bool ok = false;
  proc.Do([&] { ok = dbkit::AllineaTabellaComeTabellaInMDB(*mdb, *second, "errTipoErrori", "err_ID"); });
  if (ok) {
    ok = false;
    proc.Do([&] { ok = dbkit::AllineaTabellaComeTabellaInMDB(*mdb, *second, "ispCategoria", "ica_ID"); });
  }
  if (ok) {
    ok = false;
    proc.Do([&] { ok = dbkit::AllineaTabellaComeTabellaInMDB(*mdb, *second, "ispSanzione", "san_ID"); });
  }
  // 4.
  mdb->Close();
  second->Close();
  second.reset();
  return ok;
}

bool AggiornaDB_RV_31_TabISA(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_RV_31_TabISA");
  const bool c111 = AggiungiTipoErrore(
      proc, ctx, 111,
      {
          {"err_Messaggio", Value::Text("Indirizzo stipula nell'atto diverso dall'indirizzo stipula nella pratica")},
          {"err_Controllo", Value::Text("Verifica uguaglianza dell'indirizzo stipula fra atto e pratica")},
          {"err_Gruppo", Value::Text("S")},
          {"err_IDCategoria", Value::Integer(1), true},
          {"err_Attivato", Value::Integer(1)},
      });
  if (!c111) return false;
  return AggiungiTipoErrore(
      proc, ctx, 112,
      {
          {"err_Legge", Value::Text("Art.48 Bis Principi di Deontologia dei Notai")},
          {"err_IDSanzione", Value::Integer(0), true},
          {"err_Messaggio", Value::Text("Ora sottoscrizione atto non presente")},
          {"err_Controllo", Value::Text("Verifica che nell'atto sia indicata l'ora di sottoscrizione dell'atto")},
          {"err_Dettaglio",
           Value::Text("L'articolo 48 bis dei Principi di Deontologia Professionale dei Notai, modificato il 15 "
                       "dicembre 2006, con entrata in vigore il 1 gennaio 2007, prevede che negli atti conservati a "
                       "raccolta, pubblici o autenticati, deve essere indicata l'ora di sottoscrizione. Trattasi di "
                       "infrazione che produce una sanzione scritta. L'atto non va incontro a nullita.")},
          {"err_Gruppo", Value::Text("I")},
          {"err_IDCategoria", Value::Integer(4), true},
          {"err_Attivato", Value::Integer(2)},
          {"err_AttivatoDa", Value::Text("01/01/2007")},
      });
}

bool AggiornaDB_RV_34_TabISA(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_RV_34_TabISA");
  const bool ok = AggiungiTipoErrore(
      proc, ctx, 113,
      {
          {"err_IDSanzione", Value::Integer(0), true},
          {"err_Messaggio", Value::Text("Provincia di nascita non corretta")},
          {"err_Controllo", Value::Text("Verifica della Provincia di nascita")},
          {"err_Dettaglio", Value::Text("ISA confronta la provincia del comune di nascita con quella indicata nell'atto.")},
          {"err_Gruppo", Value::Text("S")},
          {"err_IDCategoria", Value::Integer(2), true},
          {"err_Attivato", Value::Integer(1)},
      });
  proc.Do([&] { ControlloVersioneFalliti(ctx); });
  return ok;
}

}  // namespace refdata
