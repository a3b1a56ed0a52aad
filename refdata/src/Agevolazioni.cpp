/*
 * Fills and corrects the table of tax reliefs, ntrTipiAgevolazione, and adds one coefficient row
 * to ntrCalcValoreImmobile. Relief rows are written by one helper, fed either from the fixed list
 * or from the arguments of a single insert. The list replaces the whole table inside one
 * transaction; the later correction instead deletes, updates and inserts in separate guarded
 * blocks, so one that fails does not undo the others. Lookups come before single inserts, and a
 * lookup that fails counts as a reason not to write.
 */
#include "refdata/Agevolazioni.h"

#include <memory>
#include <string>
#include <string_view>

#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"

#include "Shared.h"

namespace refdata {

namespace {

using db::Value;

constexpr const char* kTabella = "ntrTipiAgevolazione";

// Initialized by position, so two neighbouring long members can be swapped without a compile
// error. Here unico comes before tipoConv, while InsTipoAgevolazione takes tipoConv first.
struct Agevolazione {
  int64_t id;
  // Only a view: the fixed list points at literals, InsTipoAgevolazione at its caller's text. The
  // text must live until ScriviAgevolazione has copied it.
  std::string_view descrizione;
  // Signed on purpose of the data: the list holds -1 and -2 as well as 0 and 1.
  long baseImponibile;
  long percentualeOnorario;
  const char* letteraMod69;
  const char* codiceEVA;
  long ambito;
  long tipoOggSogg;
  // Zero means there is no code to find the relief by, and InsTipoAgevolazione then searches by
  // ID. The value is not unique: IDs 11 to 16 all have 0.
  long unico;
  long tipoConv;
};

// The relief list of version 6.5; rates of the older negative codes are
// renumbered onto 8 to 16 by the tax-rate loader of the same step.
constexpr Agevolazione kAgevolazioni65[] = {
    {1, "Prima casa", 0, 0, "1", "PRIMA_CASA", 4, 2, 1, 17},
    {2, "Piccola Proprietà Contadina", 1, 50, "P", "PPC", 4, 4, 2, 17},
    {3, "Propr. Montana", 1, 0, "C", "PROP_MONTANA", 1, 4, 10, 17},
    {4, "Imprenditore agricolo", 1, 0, "X", "IMP_AGRICOLO", 4, 4, 5, 17},
    {5, "Mutuo fondiario", -2, 50, "M", "FONDIARIO", 1, 1, -1, 8},
    {6, "Trasf. a favore dello Stato", -1, 0, "X", "FAVORE_STATO", 1, 255, 3, 17},
    {7, "Generica", -2, 0, "X", "GENERICA", 1, 1, 99, 17},
    {8, "Interesse storico", 0, 0, "X", "", 2, 2, 6, 19},
    {9, "Fabbricato commerciale", 0, 0, "X", "", 2, 2, 0, 19},
    {10, "Situato all'estero", 0, 0, "X", "", 2, 14, 7, 17},
    {11, "Soggetto IVA", 0, 0, "X", "", 4, 127, 0, 1},
    {12, "Soc. di fatto ered. (1 anno)", 0, 0, "X", "", 1, 1, 0, 2},
    {13, "Atti propri dei GEIE", 0, 0, "X", "", 1, 1, 0, 2},
    {14, "Perdita contestuale", 0, 0, "X", "", 2, 32, 0, 2},
    {15, "Da società esistente", 0, 0, "X", "", 2, 16, 0, 2},
    {16, "Legge Amato", 0, 0, "X", "", 1, 1, 0, 4},
    {17, "Edilizia economico-popolare", 0, 0, "X", "", 2, 2, 11, 19},
    {18, "Soci di cooperative edilizie", 0, 0, "X", "", 4, 2, 12, 17},
    {19, "Piani urbanistici particolar.", 0, 0, "X", "", 1, 10, 13, 19},
};

// One relief row through `writer`. The key is explicit, so the writer gets
// no key column and draws nothing. True when the insert succeeded.
bool ScriviAgevolazione(db::DbRowWriter& writer, const Agevolazione& a) {
  // One writer serves many rows, so each row starts from a reset and names its table again.
  writer.Reset();
  writer.Table(kTabella);
  writer.AddField("agv_ID", false, Value::Integer(a.id));
  writer.AddField("agv_Descrizione", false, Value::Text(std::string(a.descrizione)));
  writer.AddField("agv_IDBaseImponibile", false, Value::Integer(a.baseImponibile));
  writer.AddField("agv_PercentualeOnorario", false, Value::Integer(a.percentualeOnorario));
  writer.AddField("agv_LetteraMod69", false, Value::Text(a.letteraMod69));
  writer.AddField("agv_CodiceEVA", false, Value::Text(a.codiceEVA));
  writer.AddField("agv_Ambito", false, Value::Integer(a.ambito));
  writer.AddField("agv_TipoOggSogg", false, Value::Integer(a.tipoOggSogg));
  writer.AddField("agv_Unico", false, Value::Integer(a.unico));
  writer.AddField("agv_TipoConv", false, Value::Integer(a.tipoConv));
  int64_t newId = 0;
  bool ok = false;
  // The first argument 0 asks for an insert. newId is not used afterwards, because the ID was
  // given in agv_ID.
  writer.Execute(0, newId, ok);
  return ok;
}

}  // namespace

// Returns the ID under which the relief can be used, or 0 when a lookup or the insert fails. That
// ID may differ from the one asked for: with unico 36 and idAgevolazione 43, a row already holding
// code 36 under ID 50 gives 50 and nothing is written.
int64_t InsTipoAgevolazione(steps::StepContext& ctx, db::DbRowWriter& writer, std::string_view descrizione,
                            long ambito, long tipoOggSogg, long tipoConv, long unico, int64_t idAgevolazione) {
  sys::Procedure proc("MainModule->InsTipoAgevolazione");
  // 1. A non-zero single-return code identifies the relief whatever its ID.
  bool trovata = false, fallita = false;
  int64_t idTrovato = 0;
  if (!proc.Do([&] {
        db::DbSession& session = SharedSession(ctx);
        if (unico != 0)
          trovata = dbkit::EsisteRecord(session, kTabella, "agv_Unico", unico, "agv_ID", idTrovato, true, &fallita);
        else
          trovata = dbkit::EsisteRecord(session, kTabella, "agv_ID", static_cast<long long>(idAgevolazione), "agv_ID",
                                        idTrovato, true, &fallita);
      }))
    return 0;
  // Not known to be missing: a second relief of the code is never risked.
  if (fallita) return 0;
  // The existing row is returned as it stands; its description and other columns are not brought
  // to the arguments.
  if (trovata) return idTrovato;
  // 2. The ID asked for, once it is really there.
  bool scritta = false;
  proc.Do([&] {
    scritta = ScriviAgevolazione(
        writer, Agevolazione{idAgevolazione, descrizione, 0, 0, "X", "", ambito, tipoOggSogg, unico, tipoConv});
  });
  return scritta ? idAgevolazione : 0;
}

// Replaces all reliefs with the fixed list and returns true only after the commit. Session and
// writer are obtained before the transaction opens, so lacking either of them ends the work before
// anything is deleted.
bool AggiornaDB_65_ntrTipiAgevolazioni(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_65_ntrTipiAgevolazioni");
  db::DbSession* session = nullptr;
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] {
    session = &SharedSession(ctx);
    writer = session->NewRowWriter();
  });
  if (!session || !writer) return false;
  // Emptied and filled in one transaction: a relief list cut short would
  // leave the rates pointing at reliefs that are gone.
  dbkit::Transaction transaction(proc, *session);
  if (!transaction.Open()) return false;
  bool cancellata = false;
  proc.Do([&] { cancellata = session->Execute("DELETE FROM ntrTipiAgevolazione"); });
  if (!cancellata) {
    transaction.Rollback(proc);
    return false;
  }
  for (const Agevolazione& a : kAgevolazioni65) {
    bool ok = false;
    // Two failures are caught here: a block that did not run to its end, and an insert that
    // reported false. Either one gives up the whole list, the delete included.
    if (!proc.Do([&] { ok = ScriviAgevolazione(*writer, a); }) || !ok) {
      transaction.Rollback(proc);
      return false;
    }
  }
  return transaction.Commit(proc);
}

// Returns the ID of the first of the three reliefs added at the end, normally 43, or the ID of the
// row that already has code 36. It is 0 when that relief could not be added or there was no
// writer.
int64_t SetAgevolazioniUnico_062008(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->SetAgevolazioniUnico_062008");
  // 1. A superseded relief goes only while no tax rate points to it.
  for (int unico : {3, 12, 15}) {
    // Each code has its own block, so a return inside it only moves on to the next code. In the
    // fixed list code 3 is ID 6 and code 12 is ID 18.
    proc.Do([&] {
      db::DbSession& session = SharedSession(ctx);
      int64_t idAgevolazione = 0;
      bool fallita = false;
      if (!dbkit::EsisteRecord(session, kTabella, "agv_Unico", unico, "agv_ID", idAgevolazione, true, &fallita) ||
          fallita)
        return;
      // A use that could not be ruled out keeps the relief.
      int64_t nessuno = 0;
      // Rates refer to reliefs by ID, not by code, which is why the ID had to be looked up first.
      if (dbkit::EsisteRecord(session, "paAliquoteImposte", "ali_IDTipoAgevolazione",
                              static_cast<long long>(idAgevolazione), "", nessuno, true, &fallita) ||
          fallita)
        return;
      session.Execute("Delete ntrTipiAgevolazione WHERE agv_Unico=" + std::to_string(unico));
    });
  }
  // 2.
  proc.Do([&] {
    SharedSession(ctx).Execute("UPDATE ntrTipiAgevolazione SET agv_TipoOggSogg = 12 WHERE agv_Unico IN (25,27,28,29)");
  });
  // 3.
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] { writer = SharedSession(ctx).NewRowWriter(); });
  if (!writer) return 0;
  int64_t prima = 0;
  // The numbers are ambito 4, tipoOggSogg 255, tipoConv 17, code 36 and ID 43. Only this result is
  // kept; the next two inserts are tried whatever it was.
  proc.Do([&] { prima = InsTipoAgevolazione(ctx, *writer, "Donaz. a coniuge/discend.", 4, 255, 17, 36, 43); });
  proc.Do([&] { InsTipoAgevolazione(ctx, *writer, "Assegnazione a soci", 4, 255, 6, 37, 44); });
  proc.Do([&] { InsTipoAgevolazione(ctx, *writer, "A assoc. volontariato", 4, 255, 17, 38, 45); });
  return prima;
}

bool AggiornaDB_CalcoloValoreImmobiliCatB(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_CalcoloValoreImmobiliCatB");
  // Serves both as the text searched for and as the text stored, so a second run finds the row of
  // the first. Changing it would add another row.
  constexpr const char* kDescrizione = "Fabbricati cat. B Ottobre 2006";
  proc.Do([&] { SharedSession(ctx).SetSuppressErrors(true); });
  // Starts as true so that a lookup cut short leads to no insert.
  bool esiste = true;
  proc.Do([&] {
    int64_t nessuno = 0;
    esiste = dbkit::EsisteRecord(SharedSession(ctx), "ntrCalcValoreImmobile", "cvi_Descrizione", kDescrizione, "",
                                 nessuno, false);
  });
  if (!esiste) {
    proc.Do([&] {
      std::unique_ptr<db::DbRowWriter> writer = SharedSession(ctx).NewRowWriter();
      writer->Reset();
      writer->Table("ntrCalcValoreImmobile");
      // Unlike the relief rows, this one has no fixed ID: the key column is named with 0 for a new
      // row.
      writer->KeyColumn("cvi_ID", 0);
      writer->AddField("cvi_Coefficiente", false, Value::Float(168));
      writer->AddField("cvi_PercIncremento", false, Value::Float(5));
      writer->AddField("cvi_Descrizione", false, Value::Text(kDescrizione));
      writer->AddField("cvi_BaseCalcolo", false, Value::Integer(1));
      writer->AddField("cvi_CategoriaCatastale", false, Value::Text("B/1,B/2,B/3,B/4,B/5,B/6,B/7,B/8"));
      int64_t newId = 0;
      bool ok = false;
      writer->Execute(0, newId, ok);
    });
  }
  return true;
}

}  // namespace refdata
