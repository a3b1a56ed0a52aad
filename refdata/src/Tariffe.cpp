/*
 * Fills and reads the tariff tables through a database session, and brings an installation to the
 * 2002 tariff from a shipped Access file. The functions that return the ID of a row they insert
 * look for that row first and give 0 when lookup or write fails, so their IDs can be chained:
 * prontuario, then its link to a voice type, then the brackets of that link. Results get their
 * default before each guarded step, so a step that fails leaves a defined value.
 * AggiornaTariffario2002 runs the table copies, AggiornaTipiVoce and a few fixed updates in
 * sequence on a second session.
 */
#include "refdata/Tariffe.h"

#include <charconv>
#include <string>

#include "access/MdbRecordset.h"
#include "dbkit/Helpers.h"
#include "dbkit/Transfer.h"
#include "suite/VoiceTypeWriter.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Text.h"

#include "Shared.h"

namespace refdata {

namespace {

using db::Value;

constexpr const char* kProduct = "TelvaroDB";

// Gives plain digits, with at most a minus sign, so the result can stand unquoted in a statement.
std::string Id(int64_t id) { return std::to_string(id); }

}  // namespace

// ---- builders ----------------------------------------------------------------

int64_t InserisciProntuario(db::DbSession& session, std::string_view descrizione, bool isZuvud) {
  // The description is the identity of a prontuario. When it is already there its ID is returned
  // and the row stays as it is, even if isZuvud asks for the flag.
  sys::Procedure proc("modShared->InserisciProntuario");
  int64_t id = 0;
  bool found = false, failed = false;
  // A false from the lookup can mean "missing" or "could not be asked", so both the result of Do
  // and the failed flag are tested before found is believed.
  if (!proc.Do([&] {
        found = dbkit::EsisteRecord(session, "trfProntuario", "ipr_Descrizione", dbkit::Valore(descrizione), "ipr_ID",
                                    id, false, &failed);
      }) ||
      failed)
    return 0;  // not known to be missing: nothing is added
  if (found) return id;
  // The lookup had id as its output; clearing it makes a failed insert return 0 and not a
  // leftover.
  id = 0;
  proc.Do([&] {
    id = InsertNew(session, "trfProntuario", "ipr_ID", [&](db::DbRowWriter& w) {
      w.AddField("ipr_Descrizione", false, Value::Text(std::string(descrizione)));
      // The column takes part in the insert only for true; for false it is left out of the row.
      if (isZuvud) w.AddField("ipr_ISZuvud", false, Value::Bit(true));
    });
  });
  return id;
}

// The pair of prontuario and voice type identifies the link, so a repeated call returns the same
// vpr_ID and adds no second row. TrasferisciAnticipazioniTraProntuari relies on this when the
// target already has some of the voices.
int64_t CollegaProntuarioTVoce(db::DbSession& session, int64_t idProntuario, int64_t idTipoVoce) {
  sys::Procedure proc("modShared->CollegaProntuarioTVoce");
  int64_t id = 0;
  bool found = false, failed = false;
  if (!proc.Do([&] {
        found = dbkit::EsisteRecord2(session, "trfVociProntuario", "vpr_IDProntuario", dbkit::Valore(Id(idProntuario)),
                                     "vpr_IDTipoVoce", dbkit::Valore(Id(idTipoVoce)), "vpr_ID", id, false, &failed);
      }) ||
      failed)
    return 0;
  if (found) return id;
  id = 0;
  proc.Do([&] {
    id = InsertNew(session, "trfVociProntuario", "vpr_ID", [&](db::DbRowWriter& w) {
      w.AddIdField("vpr_IDProntuario", idProntuario);
      w.AddIdField("vpr_IDTipoVoce", idTipoVoce);
    });
  });
  return id;
}

// A bracket is identified by its voice and upper limit alone. If voice 12 already has a bracket up
// to 5000, a call with the same two values and another amount returns the existing ID and leaves
// the stored amount, fraction and calculation base untouched.
int64_t InserisciScaglioneVoce(db::DbSession& session, int64_t idVoceProntuario, int16_t numeratore,
                               int16_t denominatore, int16_t baseCalcolo, double limiteSupEuro, double importoEuro) {
  sys::Procedure proc("modShared->InserisciScaglioneVoce");
  int64_t id = 0;
  bool found = false, failed = false;
  // The limit is compared as the number it is: as a text it would have to
  // match the column's own text form, which depends on the server.
  if (!proc.Do([&] {
        found = dbkit::EsisteRecord2(session, "trfScaglioniVoce", "spr_IDVoceProntuario",
                                     dbkit::Valore(static_cast<long long>(idVoceProntuario)), "spr_LimiteSupEuro",
                                     dbkit::Valore(limiteSupEuro), "spr_ID", id, true, &failed);
      }) ||
      failed)
    return 0;
  if (found) return id;
  id = 0;
  proc.Do([&] {
    id = InsertNew(session, "trfScaglioniVoce", "spr_ID", [&](db::DbRowWriter& w) {
      w.AddIdField("spr_IDVoceProntuario", idVoceProntuario);
      w.AddField("spr_Numeratore", false, Value::Integer(numeratore));
      w.AddField("spr_Denominatore", false, Value::Integer(denominatore));
      w.AddField("spr_BaseCalcolo", false, Value::Integer(baseCalcolo));
      w.AddField("spr_LimiteSupEuro", false, Value::Float(limiteSupEuro));
      w.AddField("spr_ImportoEuro", false, Value::Float(importoEuro));
    });
  });
  return id;
}

// Works in two modes. With a description it finds or creates the voice type, and the lookup goes
// by description alone, so a type with the same text but another tipoCalcolo counts as found.
// Without one it only looks up tipoCalcolo and never inserts.
int64_t InserisciTipoVoce(db::DbSession& session, long categoria, std::string_view descrizione, long tipoCalcolo,
                          bool conNumero, double importoDefaultEuro, bool flagX, long qtyPercDefault, bool flagR,
                          bool flagT, bool conPercentuale) {
  sys::Procedure proc("modShared->InserisciTipoVoce");
  int64_t id = 0;
  if (descrizione.empty()) {
    // Only a question: is there a voice type of this calculation type?
    if (tipoCalcolo <= 0) return 0;
    // No failure flag is passed here, so 0 stands for a missing type as well as for a lookup that
    // failed; it is no proof that the type is missing.
    proc.Do([&] {
      dbkit::EsisteRecord(session, "paTipiVoce", "tvo_TipoCalcolo", dbkit::Valore(tipoCalcolo), "tvo_ID", id, true);
    });
    return id;
  }
  bool found = false, failed = false;
  if (!proc.Do([&] {
        found = dbkit::EsisteRecord(session, "paTipiVoce", "tvo_Descrizione", dbkit::Valore(descrizione), "tvo_ID", id,
                                    false, &failed);
      }) ||
      failed)
    return 0;
  if (found) return id;
  id = 0;
  proc.Do([&] {
    suite::VoiceTypeWriter writer;
    writer.SetSession(session);
    writer.TipoCalcolo(tipoCalcolo);
    writer.Categoria(categoria);
    writer.Descrizione(std::string(descrizione));
    writer.ConNumero(conNumero);
    // The default quantity is set only for a type with a number or a percentage. When both flags
    // are on, the same value is simply set twice.
    if (conNumero) writer.QtyPercDefault(qtyPercDefault);
    writer.ImportoDefaultEuro(importoDefaultEuro);
    // flagX drives two settings, this one and Raggruppabile below, so a caller cannot choose them
    // separately.
    writer.FaseOnorario(flagX);
    if (flagR) writer.Arrotondabile(true);
    if (flagT) writer.Imponibile(true);
    if (conPercentuale) {
      writer.ConPercentuale(true);
      writer.QtyPercDefault(qtyPercDefault);
    }
    writer.Raggruppabile(flagX);
    id = writer.Save();
  });
  return id;
}

// ---- act types and readers ---------------------------------------------------

void CollegaProntuarioTipoAtto(db::DbSession& session, int64_t idProntuario, int64_t idTipoAtto) {
  sys::Procedure proc("modShared->CollegaProntuarioTipoAtto");
  // The insert functions return 0 on failure. Stopping here lets a caller pass such a result
  // straight on without replacing the act type's present link by 0.
  if (idProntuario <= 0 || idTipoAtto <= 0) return;
  proc.Do([&] {
    session.Execute("UPDATE prTipiPratica set tpr_IDProntuario=" + Id(idProntuario) + " WHERE tpr_ID = " +
                    Id(idTipoAtto));
  });
}

// Returns 0 for an invalid act type, an unknown one, a NULL link and a failed read alike, so a
// caller can only tell "linked" from "no link known".
int64_t LeggiProntuarioTipoAtto(db::DbSession& session, int64_t idTipoAtto) {
  sys::Procedure proc("modShared->LeggiProntuarioTipoAtto");
  if (idTipoAtto <= 0) return 0;
  int64_t id = 0;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = session.OpenRecordset("SELECT tpr_IDProntuario FROM prTipiPratica WHERE tpr_ID = " + Id(idTipoAtto));
    // Raising inside the step sends a null recordset through the same handler as other errors; the
    // test after the step then ends the function before rs is used.
    if (!rs) ObjectNotSet();
  });
  if (!rs) return 0;
  proc.Do([&] {
    if (!rs->Eof() && !rs->Field("tpr_IDProntuario").IsNull()) id = rs->Field("tpr_IDProntuario").AsLong();
  });
  // Closing is a step of its own, so an error here does not lose the ID already read.
  proc.Do([&] { rs->Close(); });
  return id;
}

// Finds the fee voice (category O) that is both roundable and taxable. The statement asks for no
// order and only the first row is read, so the answer is definite only while a single type
// matches.
int64_t getIDTipoVoceArrotondabile(db::DbSession& session) {
  sys::Procedure proc("modShared->getIDTipoVoceArrotondabile");
  int64_t id = 0;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = session.OpenRecordset(
        "Select tvo_ID FROM paTipiVoce WHERE tvo_Arrotondabile =1 AND tvo_Imponibile =1 AND tvo_Categoria ='O'");
    if (!rs) ObjectNotSet();
  });
  if (!rs) return 0;
  proc.Do([&] {
    if (!rs->Eof()) id = rs->Field("tvo_ID").AsLong();
  });
  proc.Do([&] { rs->Close(); });
  return id;
}

// Tells the tariffs apart by the lowest fee in trfTabOnoGradualeEuro: a first row of 37 gives
// false, another amount such as 40 gives true. An empty table or a failed read also gives false,
// so false does not prove that the old tariff is installed.
bool IsNuovoTariffario(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->IsNuovoTariffario");
  bool nuovo = false;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = SharedSession(ctx).OpenRecordset("SELECT TOP 1 toge_Onorario AS ONO " +
                                          std::string("FROM trfTabOnoGradualeEuro ") + "ORDER BY toge_onorario");
    if (!rs) ObjectNotSet();
  });
  if (!rs) return false;
  proc.Do([&] {
    // A NULL fee says nothing about the tariff.
    if (!rs->Eof() && !rs->Field("ONO").IsNull()) nuovo = rs->Field("ONO").AsDouble() != 37;
  });
  proc.Do([&] { rs->Close(); });
  return nuovo;
}

// Collects the voice types of category A linked to one prontuario. The inner join drops links
// whose voice type no longer exists.
std::vector<int64_t> GetCollTVAnticipazioniTrasferimento(steps::StepContext& ctx, int64_t idProntuario) {
  sys::Procedure proc("MainModule->GetCollTVAnticipazioniTrasferimento");
  std::vector<int64_t> ids;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = SharedSession(ctx).OpenRecordset(
        "SELECT * from trfVociProntuario " +
        std::string("INNER JOIN paTipiVoce ON trfVociProntuario.vpr_IDTipoVoce = paTipiVoce.tvo_ID ") +
        "WHERE trfVociProntuario.vpr_IDProntuario = " + Id(idProntuario) + " AND paTipiVoce.tvo_Categoria = 'A'");
    if (!rs) ObjectNotSet();
  });
  if (!rs) return ids;
  while (!rs->Eof()) {
    // A row that cannot be read ends the walk; the IDs gathered so far are still returned.
    if (!proc.Do([&] { ids.push_back(rs->Field("tvo_ID").AsLong()); })) break;
    rs->MoveNext();
  }
  proc.Do([&] { rs->Close(); });
  return ids;
}

// Copies the links and does not move them: the source prontuario keeps its own. Only the pairing
// is carried over, not the amounts stored on the source link.
void TrasferisciAnticipazioniTraProntuari(steps::StepContext& ctx, int64_t idProntuarioDa, int64_t idProntuarioA) {
  sys::Procedure proc("MainModule->TrasferisciAnticipazioniTraProntuari");
  if (idProntuarioDa <= 0 || idProntuarioA <= 0) return;
  // The list is complete and its recordset closed before the first link is written, so the loop
  // does not change a table it is still reading.
  std::vector<int64_t> voci = GetCollTVAnticipazioniTrasferimento(ctx, idProntuarioDa);
  for (int64_t idTipoVoce : voci)
    proc.Do([&] { CollegaProntuarioTVoce(SharedSession(ctx), idProntuarioA, idTipoVoce); });
}

// Uses the caller's writer for the insert and the shared session for the lookup. Unlike
// CollegaProntuarioTVoce it does not look for an existing link, so the caller has to know that the
// voice is not there yet.
void AddVoceInProntuario(steps::StepContext& ctx, db::DbRowWriter& writer, int64_t idProntuario, long tipoCalcolo) {
  sys::Procedure proc("MainModule->AddVoceInProntuario");
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = SharedSession(ctx).OpenRecordset("SELECT tvo_ID FROM paTipiVoce " + std::string("WHERE tvo_TipoCalcolo = ") +
                                          sys::LogService::SqlNumber(tipoCalcolo));
    if (!rs) ObjectNotSet();
  });
  if (!rs) return;
  // Only the first voice type with this calculation type is linked; if there is none, nothing is
  // added.
  if (!rs->Eof()) {
    proc.Do([&] {
      int64_t idTipoVoce = rs->Field("tvo_ID").AsLong();
      InsertNew(writer, "trfVociProntuario", "vpr_ID", [&](db::DbRowWriter& w) {
        w.AddIdField("vpr_IDProntuario", idProntuario);
        w.AddIdField("vpr_IDTipoVoce", idTipoVoce);
        for (const char* column : {"vpr_Minimo", "vpr_Massimo", "vpr_Numero", "vpr_ValoreUnitario", "vpr_MinimoEuro",
                                   "vpr_MassimoEuro", "vpr_ValoreUnitarioEuro"})
          w.AddField(column, false, Value::Integer(0));
      });
    });
  }
  proc.Do([&] { rs->Close(); });
}

// Adds the two voice types 43 and 44 where they are missing. Presence is judged by calculation
// type, so a type that was given another description is still recognised and left alone.
void AggiungiVociDerivateOnorario(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiungiVociDerivateOnorario");
  struct Voce {
    long tipoCalcolo;
    const char* descrizione;
  };
  for (const Voce& v : {Voce{43, "Fondo di garanzia"}, Voce{44, "Contributo Consiglio Notarile"}}) {
    bool exists = false, failed = false;
    int64_t id = 0;
    if (!proc.Do([&] {
          exists = dbkit::EsisteRecord(SharedSession(ctx), "paTipiVoce", "tvo_TipoCalcolo",
                                       dbkit::Valore(v.tipoCalcolo), "tvo_ID", id, true, &failed);
        }))
      continue;
    // A voice type not known to be missing is not added: it may well be there.
    if (exists || failed) continue;
    proc.Do([&] {
      InsertNew(SharedSession(ctx), "paTipiVoce", "tvo_ID", [&](db::DbRowWriter& w) {
        w.AddField("tvo_TipoCalcolo", false, Value::Integer(v.tipoCalcolo));
        w.AddField("tvo_Descrizione", false, Value::Text(v.descrizione));
        w.AddField("tvo_Categoria", false, Value::Text("O"));
        // The activity type is 44 for both rows; it is not taken from tipoCalcolo, which is 43 for
        // the first one.
        w.AddField("tvo_IDTipoAttivita", false, Value::Integer(44));
        for (const char* column : {"tvo_Imponibile", "tvo_InSpeseGenerali", "tvo_ConPercentuale"})
          w.AddField(column, false, Value::Bit(true));
        for (const char* column : {"tvo_Raggruppabile", "tvo_ConNumero"}) w.AddField(column, false, Value::Bit(false));
        w.AddField("tvo_ImportoDefault", false, Value::Integer(0));
        w.AddField("tvo_QtyPercDefault", false, Value::Integer(0));
        w.AddField("tvo_Arrotondabile", false, Value::Bit(false));
        for (const char* column : {"tvo_CODTributo", "tvo_ContoPartita", "tvo_ContoControPartita"})
          w.AddField(column, false, Value::Text(""));
      });
    });
  }
}

// ---- the 2002 tariff ---------------------------------------------------------

namespace {

// The file's amount ("5,16") as a number literal; nothing but a plain
// decimal number may stand unquoted in the statement.
std::string AmountLiteral(const Value& importo) {
  // Traced for "5,16": the comma becomes a point, "5.16" passes the numeric test, is parsed to
  // 5.16 and written out again by SqlNumber. The statement thus receives a number formatted here
  // and not the text of the file.
  std::string text = sys::ReplaceText(importo.AsString(), ",", ".");
  dbkit::Valore v(text);
  if (!v.IsNumeric()) sys::Raise(13, "Type mismatch: the amount \"" + importo.AsString() + "\" is not a number");
  // from_chars accepts neither leading blanks nor a plus sign, and blanks at the end would fail
  // the test for a fully used text, so all of these are removed first.
  size_t b = text.find_first_not_of(' ');
  size_t e = text.find_last_not_of(' ');
  std::string trimmed = text.substr(b, e - b + 1);
  if (!trimmed.empty() && trimmed[0] == '+') trimmed.erase(0, 1);
  double value = 0;
  // from_chars ignores the locale and stops at the first character it cannot use, hence the check
  // that it reached the end. "1.234,56" has become "1.234.56" by now; parsing would stop at the
  // second point, and the amount is refused instead of being taken as 1.234.
  auto [ptr, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (ec != std::errc() || ptr != trimmed.data() + trimmed.size())
    sys::Raise(13, "Type mismatch: the amount \"" + importo.AsString() + "\" is not a number");
  return sys::SqlNumber(value);
}

}  // namespace

// Carries the default amounts of the file's TipiVoce table over to the voice types with the same
// description. It stops at the first row that fails and returns false. It opens no transaction of
// its own, so rows updated before that are not undone here.
bool AggiornaTipiVoce(accessfile::AccessDatabase& mdb, db::DbSession& session) {
  sys::Procedure proc("MainModule->AggiornaTipiVoce");
  accessfile::MdbRecordset rs;
  bool opened = false;
  proc.Do([&] {
    opened = rs.Open(mdb, "TipiVoce");
    if (!opened) sys::Raise(rs.LastError().number, rs.LastError().description);
  });
  if (!opened) return false;
  bool ok = true;
  while (!rs.Eof()) {
    bool done = proc.Do([&] {
      std::string amount = AmountLiteral(rs.Field("Importo"));
      std::string descrizione = db::DbSession::SqlText(rs.Field("Descrizione").AsString());
      // Execute reports failure by its return value; raising turns that into a failed step, which
      // makes done false and ends the loop.
      if (!session.Execute("UPDATE paTipivoce SET tvo_ImportoDefaultEuro = " + amount +
                           " WHERE tvo_Descrizione = '" + descrizione + "'"))
        sys::Raise(session.LastError().number, session.LastError().description);
    });
    if (!done) {
      ok = false;
      break;
    }
    rs.MoveNext();
  }
  proc.Do([&] { rs.Close(); });
  return ok;
}

// The caller owns the returned session and must test it for null, which means that it could not be
// opened. The reporter is set before opening so that errors of the opening itself go through it
// too.
std::unique_ptr<db::DbSession> OpenPracticeSession(steps::StepContext& ctx) {
  auto session = std::make_unique<db::DbSession>(ctx.practiceRequest);
  // Its failures are reported like the shared session's.
  session->SetErrorReporter(sys::ReportDataAccessError);
  if (!steps::OpenSecondSession(ctx, *session)) return nullptr;
  return session;
}

bool AggiornaTariffario2002(steps::StepContext& ctx, const SessionOpener& open) {
  sys::Procedure proc("MainModule->AggiornaTariffario2002");
  // 1.-2.
  std::unique_ptr<accessfile::AccessDatabase> mdb;
  std::unique_ptr<db::DbSession> second;
  if (!OpenShippedFileAndSession(proc, ctx, "\\Temp\\Tariffario2002.mdb", open, mdb, second)) return false;
  // 3. Each copy only while every earlier one succeeded.
  bool ok = false;
  // The last two arguments differ from those of the whole-table replacement below: this table is
  // updated from the file without the transaction that sostituisci opens.
  proc.Do([&] { ok = dbkit::AggiornaTabellaDaMDB(*mdb, *second, "trfTariffario", "trf_ID", false, false); });
  // The two tables replaced whole are each emptied and filled in one
  // transaction: a copy that stops at any row leaves the table as it was.
  auto sostituisci = [&](const char* table, const char* key) {
    dbkit::Transaction transaction(proc, *second);
    // Without an open transaction nothing is copied, because a partly filled table could not be
    // undone.
    if (!transaction.Open()) return false;
    bool copiata = false;
    proc.Do([&] { copiata = dbkit::TrasferisciTabellaDaMDB(*mdb, *second, table, key, true, false); });
    if (!copiata) {
      transaction.Rollback(proc);
      return false;
    }
    // The result of the commit is the result of the replacement, so the following copies run only
    // after the new rows have been committed.
    return transaction.Commit(proc);
  };
  if (ok) ok = sostituisci("trfEsecAutEuro", "esau_ID");
  if (ok) ok = sostituisci("trfTabOnoGradualeEuro", "toge_ID");
  if (ok) proc.Do([&] { ok = dbkit::AggiornaTabellaDaMDB(*mdb, *second, "trfTabOnoVeicolo", "tov_ID", false, false); });
  if (ok) proc.Do([&] { ok = AggiornaTipiVoce(*mdb, *second); });
  // 4. Whatever the copies gave; each outcome is ignored.
  auto bracket = [](const std::string& importoEuro, const std::string& importoLire) {
    // Builds the update for one bracket amount of the voice 'Liquidazione imposte'. bracket("37",
    // "40000") sets spr_ImportoEuro to 37 where spr_importo is 40000. The filter column is not
    // changed by the update, so running it again picks the same rows and writes the same value.
    return "UPDATE trfScaglioniVoce SET spr_ImportoEuro = " + importoEuro + " WHERE spr_ID IN (" +
           "SELECT trfScaglioniVoce.spr_ID FROM trfProntuario " +
           "INNER JOIN trfVociProntuario ON trfProntuario.ipr_ID = trfVociProntuario.vpr_IDProntuario " +
           "INNER JOIN trfScaglioniVoce ON trfVociProntuario.vpr_ID = trfScaglioniVoce.spr_IDVoceProntuario " +
           "INNER JOIN paTipiVoce ON trfVociProntuario.vpr_IDTipoVoce = paTipiVoce.tvo_ID " +
           "WHERE trfScaglioniVoce.spr_importo = " + importoLire +
           " AND paTipiVoce.tvo_Descrizione = 'Liquidazione imposte')";
  };
  // cfg_Valore is written as text, with a decimal comma in '0,01', unlike the bracket amounts,
  // which are number literals.
  const std::string statements[] = {
      "Update ntrConfigurazioni " + std::string("Set cfg_Valore = '5' ") +
          "Where cfg_CodConfig = 'QuantoOgniTotFogliEuro'",
      "Update ntrConfigurazioni " + std::string("Set cfg_Valore = '0,01' ") +
          "Where cfg_CodConfig = 'DirittoIscrizioneEstrattoEuro'",
      "UPDATE repCalcOno " + std::string("Set con_IDTariffario = 4 ") + "WHERE con_ID = 41",
      bracket("37", "40000"),
      bracket("9", "10000"),
  };
  // Each statement has its own step, so one that fails does not keep the others from running, and
  // ok still speaks only for step 3.
  for (const std::string& sql : statements) proc.Do([&] { second->Execute(sql); });
  // 5.
  mdb->Close();
  second.reset();
  return ok;
}

}  // namespace refdata
