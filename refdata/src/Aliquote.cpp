/*
 * Keeps the tax rates in paAliquoteImposte, a few settings in the configuration database and three
 * tables copied from an Access file. A rate is identified by four columns (taxable agreement,
 * taxable property, tax type and relief); the single-rate update searches by them and then
 * inserts, updates or leaves the row alone. Settings go through one helper whose outcome tells
 * written, already right and failed apart. Lookups that fail lead to no insert, since a duplicate
 * could not be told from a missing row. The table copy runs in a session of its own, inside one
 * transaction.
 */
#include "refdata/Aliquote.h"

#include <memory>
#include <string>

#include "access/AccessDatabase.h"
#include "dbkit/Helpers.h"
#include "dbkit/Transfer.h"
#include "refdata/ControlliPratiche.h"
#include "refdata/UfficiEntrate.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace refdata {

namespace {

// Heads both the log entries and the message box shown when the Access file cannot be opened.
constexpr std::string_view kProduct = "TelvaroDB";

// Prepares only the inside of a literal: the callers put the single quotes around it themselves.
std::string Lit(std::string_view text) { return db::DbSession::SqlText(text); }

// The columns of one rate as the row writer gets them.
struct Aliquota {
  // The order is that of the parameters of AggiornaAliquotaImposta, with the relief before the tax
  // type. All five are long, so a swap in an initializer compiles and writes a wrong rate.
  long conv, bene, agevolazione, imposta, calcolo;
  double coefficiente;
  long convenzione;
  // Views, copied into strings only by ColonneAliquota; the texts must outlive the call.
  std::string_view codiceTributo, codAtto;
};

// The nine columns a rate is written with; rows made from scratch also get
// an empty object code.
void ColonneAliquota(db::DbRowWriter& writer, int64_t id, const Aliquota& a, bool conCodiceOggetto) {
  writer.Reset();
  writer.Table("paAliquoteImposte");
  // Zero stands for a new row, any other value for the row to be updated. It has to agree with the
  // mode later passed to Execute.
  writer.KeyColumn("ali_ID", id);
  writer.AddField("ali_ConvImponibile", false, db::Value::Integer(a.conv));
  writer.AddField("ali_BeneImponibile", false, db::Value::Integer(a.bene));
  writer.AddField("ali_TipoImposta", false, db::Value::Integer(a.imposta));
  writer.AddField("ali_IDTipoAgevolazione", false, db::Value::Integer(a.agevolazione));
  writer.AddField("ali_TipoCalcolo", false, db::Value::Integer(a.calcolo));
  writer.AddField("ali_Coefficiente", false, db::Value::Float(a.coefficiente));
  // Left out by AggiornaAliquotaImposta, so updating an existing rate does not touch the object
  // code already stored in it.
  if (conCodiceOggetto) writer.AddField("ali_CodiceOggetto", false, db::Value::Text(""));
  writer.AddField("ali_CodiceTributo", false, db::Value::Text(std::string(a.codiceTributo)));
  writer.AddField("ali_NegozioCodAtto", false, db::Value::Text(std::string(a.codAtto)));
  writer.AddField("ali_IDTipoConvenzione", false, db::Value::Integer(a.convenzione));
}

// The 2013 decree's rates, in the order they are written: rows 3 and 10
// share their identity, so the first one wins unless overwriting.
struct AliquotaDL104 {
  // The first four members make up the identity of the rate; the rest are the values written to
  // it.
  long conv, bene, agevolazione, imposta, calcolo;
  double coefficiente;
  long convenzione;
  const char* codiceTributo;
  const char* codAtto;
  // True only for rows 12 and 15: those rates are brought to the list's values even if they exist.
  // With false, an existing rate keeps its values.
  bool sovrascrivi;
};
constexpr AliquotaDL104 kAliquoteDL104[] = {
    {7, 12, 16, 3, 0, 0, 0, "", "C000,E000,F00*,H000,T00*", false},
    {7, 12, 0, 3, 2, 0, 0, "", "C000,E000,F00*,H000,T00*", false},
    {7, 12, 0, 1, 2, 0, 0, "", "C000,E000,F00*,H000,T00*", false},
    {2, 4, 0, 2, 2, 0, 0, "", "8002", false},
    {2, 3, 0, 2, 1, 2, 0, "", "8002", false},
    {2, 2, 0, 2, 1, 0.5, 0, "", "7000", false},
    {2, 0, 0, 2, 1, 2, 0, "", "5***", false},
    {2, 0, 0, 1, 1, 0.5, 0, "", "5***", false},
    {8, 13, 0, 1, 2, 0, 0, "109T", "1*13,1*14,1*15", false},
    {7, 12, 0, 1, 2, 0, 0, "109T", "C000,E000,F00*,H000,T00*", false},
    {1, 11, 0, 1, 1, 3, 0, "109T", "1*18", false},
    {4, -1, 0, 1, 0, 0, 0, "", "2*01,2*02, 2*19", true},
    {1, 1, 2, 3, 1, 1, 0, "", "1*01", false},
    {1, 1, 2, 2, 2, 0, 0, "649T", "1*01", false},
    {1, 1, 2, 1, 2, 0, 0, "105T", "1*01", true},
};

// Old relief codes and the numbers they became.
constexpr std::pair<int, int> kRinumeraAgevolazioni[] = {
    {8, -1}, {9, -2}, {10, -3}, {11, -5}, {12, -7}, {13, -8}, {14, -9}, {15, -10}, {16, -11},
};

// One open row set of a lookup; nullptr when the statement failed.
std::unique_ptr<db::DbRecordset> Apri(sys::Procedure& proc, db::DbSession& session, const std::string& sql) {
  std::unique_ptr<db::DbRecordset> rs;
  // When the open fails, rs stays null. Callers rely on this to tell a failed statement from an
  // empty result.
  proc.Do([&] { rs = session.OpenRecordset(sql, 3, 1, 2); });
  return rs;
}

// A null row set counts as having no rows, so a caller that must tell failure from absence has to
// test for null first.
bool HaRighe(const std::unique_ptr<db::DbRecordset>& rs) { return rs && !rs->Eof(); }

// Keeps the outcomes apart so that one caller can choose a log message for them, while Riuscita
// reduces them to success or failure.
enum class Esito { Inserita, Aggiornata, GiaAggiornata, InserimentoFallito, AggiornamentoFallito, LetturaFallita };

// A row of Configurazioni brought to `valore` with IDNotaio "0". CodConfig is
// a text key, so the writes are statements with every value quoted.
Esito ScriviImpostazione(sys::Procedure& proc, db::DbSession& muConf, std::string_view nome,
                         std::string_view valore) {
  // A lookup that fails writes nothing: the row may well be there, and a
  // second one of the key would be kept beside it.
  auto rs = Apri(proc, muConf, "SELECT * FROM Configurazioni WHERE CodConfig='" + Lit(nome) + "'");
  if (!rs) {
    dbkit::CountFailedLookup();
    return Esito::LetturaFallita;
  }
  if (rs->Eof()) {
    bool ok = false;
    proc.Do([&] {
      ok = muConf.Execute("INSERT INTO Configurazioni (CodConfig, Valore, IDNotaio) VALUES ('" + Lit(nome) + "', '" +
                          Lit(valore) + "', '0')");
    });
    return ok ? Esito::Inserita : Esito::InserimentoFallito;
  }
  // Both stay empty if the fields cannot be read. The comparison below then fails on the notary
  // and the row is updated, which does no harm as the same values are written.
  std::string attuale, notaio;
  proc.Do([&] {
    attuale = rs->Field("Valore").ToText();
    notaio = rs->Field("IDNotaio").ToText();
  });
  // The row set is closed before the same row is updated.
  rs->Close();
  // The value alone is not enough: a row with the right Valore but another IDNotaio is still
  // updated.
  if (attuale == valore && notaio == "0") return Esito::GiaAggiornata;
  bool ok = false;
  proc.Do([&] {
    ok = muConf.Execute("UPDATE Configurazioni SET Valore='" + Lit(valore) + "', IDNotaio='0' WHERE CodConfig='" +
                        Lit(nome) + "'");
  });
  return ok ? Esito::Aggiornata : Esito::AggiornamentoFallito;
}

// Works by exclusion, so a new failure added to Esito must be listed here too or it would pass as
// success.
bool Riuscita(Esito e) {
  return e != Esito::InserimentoFallito && e != Esito::AggiornamentoFallito && e != Esito::LetturaFallita;
}

}  // namespace

// Returns true when the rate is in place, which includes an existing rate left unchanged because
// sovrascrivi is false. The lookup uses only the two taxable codes, the tax type and the relief;
// calculation, coefficient, agreement type and act codes are merely written. For example 4, -1,
// relief 0 and tax 1 find the same row whatever coefficient is passed.
bool AggiornaAliquotaImposta(db::DbSession& session, long convImponibile, long beneImponibile,
                             long idTipoAgevolazione, long tipoImposta, long tipoCalcolo, double coefficiente,
                             long idTipoConvenzione, std::string_view codiceTributo,
                             std::string_view negozioCodAtto, bool sovrascrivi) {
  sys::Procedure proc("MainModule->AggiornaAliquotaImposta");
  // 1. A failed lookup writes nothing: the rate may well be there, and a
  // second row of the same identity would be kept beside it.
  auto rs = Apri(proc, session,
                 "SELECT * FROM paAliquoteImposte  WHERE ali_ConvImponibile=" + std::to_string(convImponibile) +
                     " AND ali_BeneImponibile=" + std::to_string(beneImponibile) +
                     " AND ali_TipoImposta=" + std::to_string(tipoImposta) +
                     " AND ali_IDTipoAgevolazione=" + std::to_string(idTipoAgevolazione));
  if (!rs) {
    dbkit::CountFailedLookup();
    return false;
  }
  // Null was dealt with above, so false here really means that no such rate exists.
  const bool esiste = HaRighe(rs);
  int64_t id = 0;
  // True by default because a new rate has no ID to read; it matters only when a row was found.
  bool idLetto = true;
  if (esiste) {
    idLetto = proc.Do([&] { id = rs->Field("ali_ID").AsLong(); });
    rs->Close();
  }
  // 2.
  if (esiste && !sovrascrivi) return true;
  // An existing rate whose ID cannot be read is not written twice.
  if (esiste && !idLetto) return false;
  // 3.
  const Aliquota a{convImponibile, beneImponibile, idTipoAgevolazione, tipoImposta, tipoCalcolo,
                   coefficiente,   idTipoConvenzione, codiceTributo, negozioCodAtto};
  // Stays false if no writer is obtained or the block is cut short, so these cases are reported as
  // failures.
  bool ok = false;
  proc.Do([&] {
    auto writer = session.NewRowWriter();
    ColonneAliquota(*writer, esiste ? id : 0, a, false);
    int64_t newId = 0;
    // Mode 1 updates the row whose ID was read, mode 0 inserts. The key set just before follows
    // the same condition.
    writer->Execute(esiste ? 1 : 0, newId, ok);
  });
  return ok;
}

// Does its work only where the setting DL104/2013 of module 3 is 'SI'. The list is applied in its
// own order, which decides between rows of equal identity.
void AggiornaAliquoteImposte(db::DbSession& session) {
  sys::Procedure proc("MainModule->AggiornaAliquoteImposte");
  auto rs = Apri(proc, session,
                 "SELECT * FROM ntrCOnfigurazioni WHERE cfg_CodConfig='DL104/2013' AND cfg_IDModulo=3 AND "
                 "cfg_Valore='SI'");
  // A setting that is absent and a lookup that failed end alike: no rate is touched.
  if (!HaRighe(rs)) return;
  rs->Close();
  for (const AliquotaDL104& r : kAliquoteDL104) {
    // Each rate stands alone: one that fails does not stop those after it, and no result is passed
    // on.
    proc.Do([&] {
      AggiornaAliquotaImposta(session, r.conv, r.bene, r.agevolazione, r.imposta, r.calcolo, r.coefficiente,
                              r.convenzione, r.codiceTributo, r.codAtto, r.sovrascrivi);
    });
  }
}

// Adds the rates of relief 19 and of act code 303, then moves the negative relief codes to their
// new numbers. A second run finds the added rates and has no negative codes left to move.
void AggiornaDB_65_paAliquoteImposte(db::DbSession& session) {
  sys::Procedure proc("MainModule->AggiornaDB_65_paAliquoteImposte");
  // 1.
  int64_t id = 0;
  bool esiste = true, fallita = false;
  proc.Do([&] {
    // A single rate with relief 19 is enough to skip the whole set of twelve (2 agreements by 2
    // properties by 3 taxes). A set that is only partly there is therefore not completed.
    esiste = dbkit::EsisteRecord(session, "paAliquoteImposte", "ali_IDTipoAgevolazione", dbkit::Valore(19), "ali_ID",
                                 id, true, &fallita);
  });
  // A lookup that could not be made adds nothing.
  if (!esiste && !fallita) {
    auto writer = session.NewRowWriter();
    for (long conv : {1L, 6L}) {
      for (long bene : {0L, 2L}) {
        for (long imposta : {1L, 2L, 3L}) {
          // Tax 1 gets calculation 1, coefficient 1 and act code 1*02. Taxes 2 and 3 get
          // calculation 2, coefficient 0 and also 2*02.
          const bool registro = imposta == 1;
          const Aliquota a{conv, bene, 19, imposta, registro ? 1L : 2L, registro ? 1.0 : 0.0, 0, "",
                           registro ? "1*02" : "1*02,2*02"};
          proc.Do([&] {
            ColonneAliquota(*writer, 0, a, true);
            int64_t newId = 0;
            bool ok = false;
            writer->Execute(0, newId, ok);
          });
        }
      }
    }
  }
  // 2.
  esiste = true;
  // The flags are shared with the first lookup and must be set back, or its outcome would decide
  // this insert as well.
  fallita = false;
  proc.Do([&] {
    // The act code is compared as a whole text, hence the text value and the false flag where the
    // numeric lookup passes true.
    esiste = dbkit::EsisteRecord(session, "paAliquoteImposte", "ali_NegozioCodAtto", dbkit::Valore("303"), "ali_ID",
                                 id, false, &fallita);
  });
  if (!esiste && !fallita) {
    proc.Do([&] {
      auto writer = session.NewRowWriter();
      ColonneAliquota(*writer, 0, Aliquota{-1, 2, 0, 2, 2, 0, 0, "", "303"}, true);
      int64_t newId = 0;
      bool ok = false;
      writer->Execute(0, newId, ok);
    });
  }
  // 3. Codes without a new number of their own end up as "no relief".
  for (const auto& [nuovo, vecchio] : kRinumeraAgevolazioni) {
    // Each pair holds the new number first. Old codes are negative and new ones positive, so an
    // update cannot catch rows moved by an earlier one. For example -3 becomes 10.
    proc.Do([&] {
      session.Execute("UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = " + std::to_string(nuovo) +
                      " WHERE ali_IDTipoAgevolazione = " + std::to_string(vecchio));
    });
  }
  proc.Do([&] {
    // Must follow the renumbering, since it would turn every code still waiting for it into 0.
    // Codes without a pair, such as -4 and -6, end here.
    session.Execute("UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 0 WHERE ali_IDTipoAgevolazione < 0");
  });
  // 4.
  proc.Do([&] { CreaCodNegozio(session); });
}

// True means the office is there, found or just added; false means a lookup or the insert failed.
// Code 26 counts only together with its description, R26 by itself.
bool AggiornaTabellaMUCONF_56SP2(db::DbSession& muConf) {
  sys::Procedure proc("MainModule->AggiornaTabellaMUCONF_56SP2");
  muConf.SetSuppressErrors(true);
  // The office is added under its new code only when neither code is
  // there; a lookup that fails adds nothing.
  for (const char* sql : {"SELECT * FROM UfficioEntrate WHERE Codice='26' AND Descrizione='PINEROLO'",
                          "SELECT * FROM UfficioEntrate WHERE Codice='R26'"}) {
    auto rs = Apri(proc, muConf, sql);
    if (!rs) {
      dbkit::CountFailedLookup();
      return false;
    }
    if (!rs->Eof()) return true;
  }
  bool ok = false;
  proc.Do([&] {
    // The new row carries R26, so the second lookup finds it on the next run whatever form the
    // description has.
    ok = muConf.Execute("INSERT INTO UfficioEntrate (Codice, Descrizione) VALUES ('R26', '" +
                        Lit(UpperCity("Pinerolo")) + "')");
  });
  return ok;
}

// Writes 20000 for the same setting that AggiornaTabellaMUCONF_54SP10a sets to 100000, so
// whichever of the two runs last decides the value.
bool AggiornaTabellaMUCONF_54SP10_MinimoImposta(db::DbSession& muConf) {
  sys::Procedure proc("MainModule->AggiornaTabellaMUCONF_54SP10_MinimoImposta");
  muConf.SetSuppressErrors(true);
  return Riuscita(ScriviImpostazione(proc, muConf, "MinimoImposta", "20000"));
}

// Brings two settings to their values and returns true only if neither failed. A failure of the
// first does not keep the second from being tried.
bool AggiornaTabellaMUCONF_54SP10a(db::DbSession& muConf) {
  sys::Procedure proc("MainModule->AggiornaTabellaMUCONF_54SP10a");
  muConf.SetSuppressErrors(true);
  bool risultato = true;
  for (const auto& [nome, valore] : {std::pair<std::string_view, std::string_view>{"MinimoImposta", "100000"},
                                     std::pair<std::string_view, std::string_view>{"ImpostaFissa", "20000"}}) {
    const Esito esito = ScriviImpostazione(proc, muConf, nome, valore);
    const char* messaggio = nullptr;
    switch (esito) {
      case Esito::InserimentoFallito: messaggio = "il record non esiste -- inserimento fallito"; break;
      case Esito::AggiornamentoFallito: messaggio = "il record esiste - aggiornamento fallito"; break;
      case Esito::GiaAggiornata: messaggio = "il db è già aggiornato"; break;
      // Inserted and updated rows give no message. Neither does a failed lookup, which was already
      // counted where it happened.
      default: break;
    }
    if (messaggio) proc.Do([&] { sys::LogService::Instance().LogInfo(kProduct, messaggio, ""); });
    if (!Riuscita(esito)) risultato = false;
  }
  return risultato;
}

// Replaces the contents of three tables with those of Appoggio.mdb and returns true only after the
// commit. The optional open supplies the database backend; without it the session is opened
// through OpenSecondSession.
bool InizializzaTabMinFatt(steps::StepContext& ctx, const BackendOpener& open) {
  sys::Procedure proc("MainModule->InizializzaTabMinFatt");
  const std::string pathMain = ctx.paths ? ctx.paths->PathMain : std::string();
  // Built with a backslash in the suite's own form. That form is kept for the message, while the
  // file is opened through its native path.
  const std::string suiteFile = pathMain + "\\Appoggio.mdb";
  const std::string file = sys::NativePath(suiteFile);
  // 1. The open's own error is not reported: the message box says it.
  db::DbError openError;
  auto mdb = accessfile::AccessDatabase::Open(file, openError);
  if (!mdb) {
    sys::Console& console = ctx.console ? *ctx.console : sys::Console::Standard();
    proc.Do([&] { console.MessageBox(kProduct, "Non trovo il file " + sys::ShownPath(suiteFile)); });
    return false;
  }
  // 2.
  auto practice = std::make_unique<db::DbSession>(ctx.practiceRequest);
  practice->SetErrorReporter(sys::ReportDataAccessError);
  bool opened = false;
  proc.Do([&] {
    if (open) {
      db::DbError error;
      auto backend = open(practice->Request(), error);
      // Raised inside the block so that a failed open ends there with its own number and text,
      // leaving opened false.
      if (!backend) sys::Raise(error.number, error.description);
      practice->AttachBackend(std::move(backend));
      opened = practice->IsOpen();
    } else {
      opened = steps::OpenSecondSession(ctx, *practice);
    }
  });
  if (!opened) {
    mdb->Close();
    return false;
  }
  // 3.-4. Each stage only while every earlier one succeeded, all in one
  // transaction: a copy that stops at any row leaves the three tables (and
  // their counters) as they were, instead of empty.
  dbkit::Transaction transaction(proc, *practice);
  bool ok = transaction.Open();
  for (const char* table : {"mfCodiciStatistici", "mfScaglioni", "mfProntMinFatt"}) {
    if (!ok) break;
    // Set to false before each stage, so that a block cut short counts as a failure and not as the
    // success of the stage before it.
    ok = false;
    proc.Do([&] { ok = dbkit::AzzeraTabella(*practice, table, true); });
  }
  // Names the same tables as the emptying loop, each with its key column. A table added to one
  // list has to be added to the other.
  for (const auto& [table, key] : {std::pair<const char*, const char*>{"mfProntMinFatt", "mfa_ID"},
                                   std::pair<const char*, const char*>{"mfCodiciStatistici", "mfc_ID"},
                                   std::pair<const char*, const char*>{"mfScaglioni", "mfs_ID"}}) {
    if (!ok) break;
    ok = false;
    proc.Do([&] { ok = dbkit::TrasferisciTabellaDaMDB(*mdb, *practice, table, key, false, false); });
  }
  if (ok)
    ok = transaction.Commit(proc);
  else
    transaction.Rollback(proc);
  // 5.
  mdb->Close();
  // Both databases are closed only now, after the commit or rollback has ended the work on them.
  practice->Close();
  practice.reset();
  return ok;
}

}  // namespace refdata
