#include "refdata/Fedra.h"

#include <algorithm>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "access/AccessDatabase.h"
#include "access/MdbRecordset.h"
#include "dbkit/Helpers.h"
#include "refdata/FedraSchede.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Settings.h"
#include "system/Text.h"
#include "steps/ReleaseList.h"

#include "Shared.h"

namespace refdata {

namespace {

constexpr std::string_view kProduct = "TelvaroDB";
const std::string kSorgente = "modPraticheCamerali->AggiornaTabFedra60inDbRV";
const std::string kCrLf = "\r\n";

void Log(std::string_view source, const std::string& message) {
  sys::LogService::Instance().LogInfo(source, message, "");
}
void LogStep(const std::string& step, const std::string& message) { Log(kSorgente + "-" + step, message); }

std::string Lit(std::string_view text) { return db::DbSession::SqlText(text); }
std::string Quoted(std::string_view text) { return "'" + Lit(text) + "'"; }
std::string Bool(bool b) { return b ? "True" : "False"; }

sys::Console& ConsoleOf(const steps::StepContext& ctx) { return ctx.console ? *ctx.console : sys::Console::Standard(); }

// The number a text starts with, as the suite's Val reads it: leading blanks,
// a sign, digits and one decimal point; 0 when there is none.
double Val(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string n;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n += text[i++];
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      n += c;
    } else if (c == '.' && !point) {
      point = true;
      n += c;
    } else {
      break;
    }
  }
  return std::strtod(n.c_str(), nullptr);
}

bool IsPlainNumber(std::string_view text) {
  if (text.empty()) return false;
  bool digit = false, point = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool PresenzaLista(steps::StepContext& ctx, const std::string& name, const std::string& lista) {
  sys::Procedure proc("MainModule->" + name);
  proc.Do([&] { Log(kProduct, name + " - Inizio"); });
  // A count that cannot be read answers true: the load is then not repeated.
  bool result = true;
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    auto rs = ctx.session->OpenRecordset("SELECT Count(0) nConta FROM TabFedra60 WHERE (fed_Tabella = '" + lista +
                                             "') OR (fed_SupTabella = '" + lista + "')",
                                         3, 1, 2);
    if (rs && !rs->Eof()) result = rs->Field("nConta").AsLong() > 0;
  });
  proc.Do([&] { Log(kProduct, name + " - Fine"); });
  return result;
}

// The statements of a fixed loader, run in order on the shared session.
struct Voce {
  enum Tipo { Inserimento, Aggiornamento, AggiornamentoLibero, Riga } tipo;
  std::string testo;  // the statement, or the log line
};

// Runs `voci`; an insert or a stopping update that reports failure ends the
// loader with false. Raised errors go to the loader's handler.
bool EseguiVoci(steps::StepContext& ctx, sys::Procedure& proc, const std::vector<Voce>& voci) {
  for (const Voce& v : voci) {
    if (v.tipo == Voce::Riga) {
      proc.Do([&] { Log(kProduct, v.testo); });
      continue;
    }
    bool ok = false;
    proc.Do([&] {
      if (!ctx.session) ObjectNotSet();
      ok = ctx.session->Execute(v.testo);
    });
    if (!ok && v.tipo != Voce::AggiornamentoLibero) return false;
  }
  return true;
}

// How a fixed loader writes the rows of its lists: the insert form and its
// guard, the generation a withdrawn code leaves, and whether a withdrawal,
// rename or recode that fails ends the loader as a failed insert does.
struct FormeFedra {
  FormaFedra forma;
  bool guardiaNull;
  bool ritiro65;  // leaves 6.5 (and stays valid for 6.0), else leaves 6.9
  bool aggiornamentiFermano;
};

// One code of a release list. The parent list and the further data are taken
// where the list has those columns; an empty cell there is NULL.
RigaFedra RigaDaLista(const release::List& list, size_t r) {
  auto opzionale = [&](const char* column) -> std::optional<std::string> {
    if (!list.HasColumn(column) || list.IsNull(r, column)) return std::nullopt;
    return list.Text(r, column);
  };
  return {list.Text(r, "fed_Tabella"), opzionale("fed_SupTabella"), list.Text(r, "fed_Codice"),
          list.Text(r, "fed_Descrizione"), opzionale("fed_AltriDati")};
}

// The statement of row `r`: its operation is the list's column op, or `op`
// for a list of one operation only. A withdrawal is matched by description
// too when the row gives one; a rename writes fed_Descrizione as the new
// description; a recode gives the court described fed_Descrizione the code
// fed_Codice.
Voce VoceDaRiga(const release::List& list, size_t r, const FormeFedra& f, std::string_view op = {}) {
  const std::string operazione = list.HasColumn("op") ? list.Text(r, "op") : std::string(op);
  const RigaFedra riga = RigaDaLista(list, r);
  const Voce::Tipo aggiornamento = f.aggiornamentiFermano ? Voce::Aggiornamento : Voce::AggiornamentoLibero;
  if (operazione == "insert") return {Voce::Inserimento, InserimentoFedra(riga, f.forma, f.guardiaNull)};
  if (operazione == "withdraw")
    return {aggiornamento, f.ritiro65 ? RitiroFedra65(riga.tabella, riga.codice, riga.descrizione)
                                      : RitiroFedra69(riga.tabella, riga.codice, riga.descrizione)};
  if (operazione == "rename") return {aggiornamento, RinominaFedra(riga.tabella, riga.codice, riga.descrizione)};
  if (operazione == "recode") return {aggiornamento, RicodificaFedra(riga.tabella, riga.codice, riga.descrizione)};
  // The program's pack states every op, so this is a fault of the program.
  throw std::logic_error("release list " + list.Name() + ": unknown op '" + operazione + "'");
}

// The statements of every row of `list`, in order.
std::vector<Voce> VociDaLista(const release::List& list, const FormeFedra& f, std::string_view op = {}) {
  std::vector<Voce> voci;
  for (size_t r = 0; r < list.Size(); ++r) voci.push_back(VoceDaRiga(list, r, f, op));
  return voci;
}

// The line the 6.5-era loaders log after the codes of one list.
Voce RigaAggiornati(std::string_view tabella) {
  return {Voce::Riga, "==> record di TabFedra60 aggiornati per la tabella " + std::string(tabella)};
}

}  // namespace

std::unique_ptr<db::DbSession> ApriSessioneFedra(const steps::StepContext& ctx, const ApriSessione& apri) {
  if (apri) return apri(ctx);
  auto s = std::make_unique<db::DbSession>(ctx.practiceRequest);
  s->SetErrorReporter(sys::ReportDataAccessError);
  if (!steps::OpenSecondSession(ctx, *s)) return nullptr;
  return s;
}

std::string InserimentoFedra(const RigaFedra& r, FormaFedra forma, bool guardiaNull) {
  const bool lunga = forma == FormaFedra::Lunga;
  auto opt = [](const std::optional<std::string>& v, const char* null) { return v ? Quoted(*v) : std::string(null); };
  std::string sql = "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella=" + Quoted(r.tabella) +
                    "  AND fed_Codice=" + Quoted(r.codice) + (guardiaNull ? " AND fed_SupTabella is null" : "") +
                    " ) " + kCrLf;
  sql += "BEGIN " + kCrLf;
  sql += "   DECLARE @id int EXEC @id = NewID 'TabFedra60' " + kCrLf;
  sql += std::string(
             "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],"
             "[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65]") +
         (lunga ? ",[fed_Fedra69]" : "") + ") " + kCrLf;
  sql += "   VALUES " + kCrLf;
  sql += "   (@id," + Quoted(r.tabella) + "," + opt(r.sup, "NULL") + "," + Quoted(r.codice) + "," +
         Quoted(r.descrizione) + ",0,null," + opt(r.altriDati, "null") + (lunga ? ",0,0,1" : ",0,1") + ") " + kCrLf;
  sql += "END" + kCrLf;
  return sql;
}

std::string RitiroFedra65(std::string_view tabella, std::string_view codice, std::string_view descrizione) {
  std::string sql = "UPDATE TabFedra60 SET fed_Fedra60=1,fed_Fedra65=0 WHERE fed_Tabella=" + Quoted(tabella) +
                    " AND fed_SupTabella is null AND fed_Codice=" + Quoted(codice);
  if (!descrizione.empty()) sql += " and fed_Descrizione=" + Quoted(descrizione);
  return sql;
}

std::string RitiroFedra69(std::string_view tabella, std::string_view codice, std::string_view descrizione) {
  std::string sql = "UPDATE TabFedra60 SET fed_Fedra69 = 0 WHERE fed_Tabella = " + Quoted(tabella) +
                    " AND fed_Codice = " + Quoted(codice);
  if (!descrizione.empty()) sql += " AND fed_Descrizione = " + Quoted(descrizione);
  return sql;
}

std::string RinominaFedra(std::string_view tabella, std::string_view codice, std::string_view descrizione) {
  return "UPDATE TabFedra60 SET fed_Descrizione = " + Quoted(descrizione) + " Where  fed_Tabella = " +
         Quoted(tabella) + " AND fed_Codice = " + Quoted(codice) + "  ";
}

std::string RicodificaFedra(std::string_view tabella, std::string_view codice, std::string_view descrizione) {
  return "UPDATE TabFedra60 SET fed_Codice = " + Quoted(codice) + " WHERE fed_descrizione=" + Quoted(descrizione) +
         " AND fed_SupTabella is null AND fed_Tabella=" + Quoted(tabella);
}

std::string TabellaAccessFedra(std::string_view lista) {
  return "TABELLA_" + std::string(lista == "_MB" ? std::string_view("MB") : lista);
}

std::vector<std::string> ListeSorgenteFedra(std::string_view v) {
  if (v == "66")
    return {"ALB", "ATT", "CAM", "CAT", "CCC", "CRD", "CSI", "CUR", "LET", "LIC", "ORG", "RAL", "STA", "TQP"};
  if (v == "67")
    return {"CPS", "CPC", "CSC", "SUI", "ALB", "ATT", "CAM", "CAT", "CCC", "CUR", "FGO", "LET", "RAL", "ORG", "TQP"};
  return {};
}

std::vector<std::string> ListeNuoveFedra(std::string_view v) {
  if (v == "66") return {"CSI"};
  if (v == "67") return {"CPS", "CPC", "CSC", "SUI"};
  return {};
}

bool AggiornaTabFedra60inDbRV(steps::StepContext& ctx, const std::string& v, bool bSalvaVecchiaVers, bool bSilent,
                              const ApriSessione& apri) {
  sys::Procedure proc("MainModule->AggiornaTabFedra60inDbRV");
  sys::Console& console = ConsoleOf(ctx);
  auto box = [&](const std::string& text) { proc.Do([&] { console.MessageBox(kProduct, text); }); };
  // 1.
  proc.Do([&] {
    Log(kSorgente, "Inizio - sNuovaVersSpecificheFedra = " + v + ", bSalvaVecchiaVers= " + Bool(bSalvaVecchiaVers) +
                       ", bSilent= " + Bool(bSilent));
  });
  // 2.
  if (v.empty()) {
    proc.Do([&] { Log(kSorgente, "sNuovaVersSpecificheFedra non valorizzato. "); });
    if (!bSilent) box("Indicare la nuova versione delle Specifiche di Fedra.(parametro /V)");
    return false;
  }
  // 3. No Yes/No answer can be read here: the question is shown and taken as No.
  if (!bSilent) {
    box("Saranno aggiornate le tabelle in TabFedra60 dalle tabelle del nuovo Fedra: " + v + kCrLf +
        "Confermi l'aggiornamento?");
    return false;
  }
  // 4.
  std::unique_ptr<db::DbSession> own;
  proc.Do([&] { own = ApriSessioneFedra(ctx, apri); });
  if (!own || !own->IsOpen()) {
    proc.Do([&] { LogStep("STEP1", "Data base di Suite Ornavia non accessibile"); });
    return false;
  }
  db::DbSession& s = *own;
  // 5.
  const std::string qConfig = "SELECT * FROM ntrConfigurazioni WHERE Cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'";
  bool chiaveEsiste = false, eseguito = false;
  proc.Do([&] {
    auto rs = s.OpenRecordset(qConfig, 3, 1, 2);
    if (!rs) return;
    std::string valore;
    if (!rs->Eof()) {
      chiaveEsiste = true;
      valore = rs->Field("cfg_valore").ToText();
      eseguito = Val(valore) == Val(v);
    }
    LogStep("STEP1:", " sQuery: " + qConfig + " RecordCount = " + std::to_string(rs->RecordCount()) +
                          ", bEseguitoAggiornaTabFedra60inDbRV: " + Bool(eseguito) + ", cfg_valore: " + valore);
  });
  // 6.
  if (eseguito) {
    proc.Do([&] { LogStep("STEP1:", "Aggiornamento di TabFedra60 già eseguito."); });
    return true;
  }
  // 7. PathDati as the suite's settings hold it at this moment.
  std::string pathDati;
  proc.Do([&] {
    if (!ctx.settings) return;
    sys::RegistryReader reader(*ctx.settings);
    reader.Root(sys::RegistryReader::Hive::LocalMachine);
    reader.KeyPath(std::string(sys::kKeyOrnavia));
    pathDati = reader.ReadValue("", "PathDati", "");
  });
  const std::string path = sys::NativePath(pathDati + "\\Temp\\TelvaroDB.mdb");
  bool esiste = false;
  proc.Do([&] { esiste = sys::LogService::FileExists(path); });
  if (!esiste) {
    proc.Do(
        [&] { LogStep("STEP1:", "DB con tabelle di Fedra inesistente: " + path + " aggiornamento non eseguito."); });
    if (!bSilent) box("DB con tabelle di Fedra inesistente: " + path + kCrLf + "Aggiornamento non eseguito.");
    return false;
  }
  // 8.
  sys::frmElabora window(console);
  proc.Do([&] { window.Load(); });
  proc.Do([&] { LogStep("STEP2:", "DB con tabelle di Fedra: " + path); });
  // The work list (step 10) is read first: it does not depend on the flags
  // of step 9, and the lists it names are checked before anything changes.
  const std::vector<std::string> sorgenti = ListeSorgenteFedra(v);
  std::vector<std::string> lavoro = ListeNuoveFedra(v);
  proc.Do([&] {
    auto rs = s.OpenRecordset("SELECT DISTINCT fed_Tabella FROM TabFedra60 ORDER BY fed_Tabella", 3, 1, 2);
    for (; rs && !rs->Eof(); rs->MoveNext()) lavoro.push_back(rs->Field("fed_Tabella").ToText());
  });
  auto eSorgente = [&](const std::string& t) { return std::find(sorgenti.begin(), sorgenti.end(), t) != sorgenti.end(); };
  // The Access file, opened exclusively and read-only (step 11).
  std::unique_ptr<accessfile::AccessDatabase> mdb;
  proc.Do([&] {
    db::DbError error;
    mdb = accessfile::AccessDatabase::Open(path, error);
    if (!mdb) sys::Raise(error.number ? error.number : sys::errnum::kFileNotFound, error.description);
  });
  accessfile::MdbRecordset rsMdb;
  auto chiudi = [&] {
    proc.Do([&] { window.Unload(); });
    rsMdb.Close();
    if (mdb) mdb->Close();
  };
  // Every source list to be worked must be there and hold rows before the
  // flags are touched: a synchronisation that stopped half-way would leave
  // the lists after the gap without any current code. (Step 12.2's stop,
  // made before anything is changed.)
  for (const std::string& t : lavoro) {
    if (!eSorgente(t)) continue;
    rsMdb.Close();
    if (mdb) rsMdb.Open(*mdb, "SELECT * FROM  " + TabellaAccessFedra(t) + " ORDER BY DESCRIZIONE");
    if ((rsMdb.IsOpen() ? rsMdb.RecordCount() : 0) == 0) {
      proc.Do([&] { LogStep("STEP3:", "nessun record trovato per la tabella : " + t); });
      chiudi();
      return false;
    }
  }
  rsMdb.Close();
  // Steps 9 to 16 in one transaction of the own session: they stand or fall
  // together, so a synchronisation that stops, or whose version cannot be
  // recorded, leaves the previous generation's flags as they were.
  dbkit::Transaction transaction(proc, s);
  if (!transaction.Open()) {
    chiudi();
    return false;
  }
  // 9. The flags are reset only on a table that holds codes.
  bool pieno = false;
  proc.Do([&] {
    auto rs = s.OpenRecordset("SELECT * FROM TabFedra60 ORDER BY fed_Tabella", 3, 1, 2);
    pieno = rs && !rs->Eof();
  });
  if (pieno) {
    if (bSalvaVecchiaVers) proc.Do([&] { s.Execute("UPDATE TabFedra60  SET fed_Fedra60 = fed_Fedra65"); });
    proc.Do([&] { s.Execute("UPDATE TabFedra60  SET fed_Fedra65 = 0"); });
  }
  // 10.-11.
  proc.Do([&] {
    LogStep("STEP3:",
            "tabelle da aggiornare: " + std::to_string(sorgenti.size()) + " su " + std::to_string(lavoro.size()));
  });
  proc.Do([&] {
    window.Messaggio("Allineamento alle tabelle di Fedra PLus " + v + " in corso ...");
    window.Show();
  });
  // 12.
  for (size_t i = 0; i < lavoro.size(); ++i) {
    const std::string& t = lavoro[i];
    if (eSorgente(t)) {
      // 12.1 A missing table opens as an empty row set.
      rsMdb.Close();
      if (mdb) rsMdb.Open(*mdb, "SELECT * FROM  " + TabellaAccessFedra(t) + " ORDER BY DESCRIZIONE");
      const long n = rsMdb.IsOpen() ? rsMdb.RecordCount() : 0;
      // 12.2 An empty list ends the synchronisation; nothing of it stays.
      if (n == 0) {
        proc.Do([&] { LogStep("STEP3:", "nessun record trovato per la tabella : " + t); });
        transaction.Rollback(proc);
        chiudi();
        return false;
      }
      proc.Do([&] { LogStep("STEP3:", "Tabella: " + t + " record da aggiornare : " + std::to_string(n)); });
      for (; !rsMdb.Eof(); rsMdb.MoveNext()) {
        std::string c, d;
        proc.Do([&] {
          c = rsMdb.Field("CODICE").ToText();
          d = rsMdb.Field("DESCRIZIONE").ToText();
        });
        // 12.3 The code is matched in the list and in its child lists.
        const std::string dove = " WHERE fed_Codice = " + Quoted(c) + " AND  (fed_Tabella = " + Quoted(t) +
                                 " OR fed_SupTabella = " + Quoted(t) + ")";
        bool trovato = false;
        proc.Do([&] {
          auto rs = s.OpenRecordset("SELECT * FROM TabFedra60 " + dove, 3, 1, 2);
          trovato = rs && !rs->Eof();
        });
        if (!trovato) {
          // 12.4 A failed insert is only logged.
          const std::string batch = "BEGIN " + kCrLf + "   DECLARE @id int EXEC @id = NewID 'TabFedra60' " + kCrLf +
                                    "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],"
                                    "[fed_Descrizione],[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],"
                                    "[fed_Fedra65]) " +
                                    kCrLf + "   VALUES " + kCrLf + "   (@id, " + Quoted(t) + ", null, " + Quoted(c) +
                                    ", " + Quoted(d) + ", 0, null, null, 0, 1) " + kCrLf + "END" + kCrLf;
          const bool saved = s.SuppressErrors();
          s.SetSuppressErrors(true);
          bool ok = false;
          proc.Do([&] { ok = s.Execute(batch); });
          s.SetSuppressErrors(saved);
          proc.Do([&] {
            LogStep("STEP3-1:", std::string(ok ? "inserito" : "fallito insert") + " in tab. : " + t + " del codice " +
                                    c + " descrizione " + d);
          });
        } else {
          // 12.5
          bool ok = false;
          proc.Do([&] {
            ok = s.Execute("UPDATE TabFedra60  SET fed_Descrizione = " + Quoted(d) + ", fed_Fedra65 = 1 " + dove);
          });
          proc.Do([&] {
            LogStep("STEP3-2:", std::string(ok ? "update" : "fallito update") + " in tab. " + t + " la descrizione " +
                                    d + " per il codice " + c);
          });
        }
      }
      // 12.6
      if (t == "CAT" || t == "CAM") {
        const std::string sql = "UPDATE TabFedra60  Set fed_SupTabella = 'ORG'  WHERE fed_Tabella = '" + t + "' ";
        bool ok = false;
        proc.Do([&] { ok = s.Execute(sql); });
        if (ok) proc.Do([&] { LogStep("STEP3-3", "Eseguito: " + sql); });
      }
    } else {
      // 12.7 A list FEDRA does not deliver keeps all its codes current.
      bool ok = false;
      proc.Do([&] { ok = s.Execute("UPDATE TabFedra60  SET fed_Fedra65 = 1  WHERE fed_Tabella = " + Quoted(t)); });
      proc.Do([&] {
        LogStep("STEP3:",
                std::string(ok ? "Eseguito update" : "fallito update") + " della tab. " + t + " non modificata.");
      });
    }
    // 12.8
    proc.Do([&] { window.SetProgress(static_cast<int>(i + 1), static_cast<int>(lavoro.size())); });
  }
  // 13.
  chiudi();
  // 14.
  const std::string n = std::to_string(lavoro.size());
  proc.Do([&] { LogStep("STEP3:", "Aggiornate " + n + " tabelle in TabFedra60"); });
  if (!bSilent) box("Aggiornamento terminato." + kCrLf + kCrLf + " Aggiornate " + n + " tabelle in TabFedra60.");
  // 15. The suite's own enumeration values.
  struct Enum {
    const char* step;
    std::string sql;
  };
  std::vector<Enum> enums;
  auto forma1 = [](int n, const char* t, const char* c) {
    return "UPDATE TabFedra60  Set fed_NroEnum = " + std::to_string(n) + "  WHERE fed_Tabella = '" + t +
           "' AND fed_Codice = '" + c + "'";
  };
  auto forma2 = [](int n, const char* c) {
    return "UPDATE TabFedra60 SET fed_NroEnum = " + std::to_string(n) +
           "  WHERE fed_Tabella = 'CCC' AND fed_Codice = '" + c + "'";
  };
  if (v == "66") {
    enums = {{"STEP5-1:", forma1(42, "ATT", "A27")}, {"STEP5-2", forma1(21, "TQP", "21")}};
  } else if (v == "67") {
    enums = {{"STEP5-1:", forma1(43, "ATT", "722")},
             {"STEP5-2", forma1(22, "TQP", "22")},
             {"STEP5-3", forma2(3, "C")},
             {"STEP5-4", forma2(1, "R")},
             {"STEP5-5", forma2(2, "S")},
             {"STEP5-6", forma2(4, "M")}};
  }
  for (const auto& e : enums) {
    bool ok = false;
    proc.Do([&] { ok = s.Execute(e.sql); });
    if (ok) proc.Do([&] { LogStep(e.step, "Eseguito: " + e.sql); });
  }
  // 16. A version that is no plain number is written as text, never as SQL.
  const std::string numero = IsPlainNumber(v) ? v : Quoted(v);
  bool ok = false;
  if (chiaveEsiste) {
    proc.Do([&] {
      ok = s.Execute("UPDATE ntrConfigurazioni  SET cfg_Valore = " + Quoted(v) +
                     " WHERE cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'");
    });
    if (ok) proc.Do([&] { LogStep("STEP6:", "Aggiornato in ntrConfigurazioni CUR_VERSIONE_TABFEDRA60 = " + v); });
  } else {
    proc.Do([&] {
      ok = s.Execute(
          "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
          "cfg_Valore)  VALUES (0, 0, 0, 'CUR_VERSIONE_TABFEDRA60', " +
          numero + ")");
    });
    if (ok) proc.Do([&] { LogStep("STEP6:", "inserito in ntrConfigurazioni CUR_VERSIONE_TABFEDRA60 = " + v); });
  }
  // 17. A version that could not be recorded undoes the synchronisation:
  // the next call makes it again in full.
  if (!ok) {
    transaction.Rollback(proc);
    return false;
  }
  return transaction.Commit(proc);
}

bool AggiornaTabellaTabFedra60(steps::StepContext& ctx, const ApriSessione& apri) {
  sys::Procedure proc("MainModule->AggiornaTabellaTabFedra60");
  // 1. Every error of the reload is ignored, also one passed up.
  try {
    if (!TabFedra60CaricataInRV40SP7(ctx) && ctx.session) {
      const bool saved = ctx.session->SuppressErrors();
      ctx.session->SetSuppressErrors(true);
      ctx.session->Execute("DELETE ntrConfigurazioni WHERE Cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'");
      ctx.session->SetSuppressErrors(saved);
      AggiornaTabFedra60inDbRV(ctx, "66", true, true, apri);
    }
  } catch (const std::exception&) {
  }
  // 2.
  bool ok = false;
  proc.Do([&] { ok = AggiornaTabFedra60inDbRV(ctx, "67", true, true, apri); });
  if (!ok) return false;
  bool elenco = false;
  proc.Do([&] { elenco = AggiornaElencoSpecificheFedra(ctx, apri); });
  return elenco;
}

bool TabFedra60CaricataInRV40SP7(steps::StepContext& ctx) {
  return PresenzaLista(ctx, "TabFedra60CaricataInRV40SP7", "CSI");
}

bool TabFedra69CaricataInRV53(steps::StepContext& ctx) { return PresenzaLista(ctx, "TabFedra69CaricataInRV53", "TER"); }
// ---- Fixed loaders ----

bool AggiornaTabFedra60Vers671(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabFedra60Vers671");
  auto flag = [](int f, const char* c) {
    return Voce{Voce::AggiornamentoLibero, "UPDATE TabFedra60 Set fed_Fedra65 = " + std::to_string(f) +
                                               " WHERE fed_Tabella = 'ALB' AND fed_Codice = '" + c + "'"};
  };
  EseguiVoci(ctx, proc,
             {flag(0, "EN"),
              flag(0, "MI"),
              flag(1, "OM"),
              {Voce::Riga, "==> record di TabFedra60 aggiornati per la tabella ALB"}});
  return true;
}

bool AggiornaTabellaFedra683(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra683");
  EseguiVoci(ctx, proc,
             {{Voce::AggiornamentoLibero,
               "UPDATE TabFedra60  SET  fed_codice='TZM'  where fed_tabella='CUR' and fed_codice='T8A'  AND "
               "fed_Descrizione ='FIRENZE' "}});
  return true;
}

// ---- Fixed loaders on release data ----
//
// Every code, description and further datum below comes from the loader's
// release list; the statement forms, their order, the log lines and which
// failures stop a loader are the loader's own. Each loader takes all its
// lists before it writes anything, so that one called with an unusable list
// leaves the database as it found it.

namespace {

// The rows of tabFedra with their fixed keys, written in `mode` (0 insert,
// 1 rewrite); a failed write is reported and the next row follows.
void ScriviTabFedra(steps::StepContext& ctx, sys::Procedure& proc, const release::List& list, int mode) {
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] { writer = SharedSession(ctx).NewRowWriter(); });
  if (!writer) return;
  for (size_t r = 0; r < list.Size(); ++r)
    proc.Do([&] {
      writer->Reset();
      writer->Table("tabFedra");
      writer->KeyColumn("fed_ID", list.Int(r, "fed_ID"));
      writer->AddField("fed_Tabella", false, db::Value::Text(list.Text(r, "fed_Tabella")));
      writer->AddField("fed_Codice", false, db::Value::Text(list.Text(r, "fed_Codice")));
      writer->AddField("fed_Descrizione", false, db::Value::Text(list.Text(r, "fed_Descrizione")));
      int64_t id = 0;
      bool ok = false;
      writer->Execute(mode, id, ok);
    });
}

// Row 2961, the first of the rows AggiornaDB_65_TabFedra writes. A lookup
// that fails answers false.
bool TabFedra2961(steps::StepContext& ctx, sys::Procedure& proc) {
  bool esiste = false;
  proc.Do([&] {
    int64_t id = 0;
    esiste = dbkit::EsisteRecord(SharedSession(ctx), "tabFedra", "fed_ID", 2961, "fed_ID", id, true);
  });
  return esiste;
}

}  // namespace

bool AggiornaDB_65_TabFedra(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_65_TabFedra");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaDB_65_TabFedra");
  if (!list) return false;
  // Row 2961 present: the rows were written by an earlier run.
  if (!TabFedra2961(ctx, proc)) ScriviTabFedra(ctx, proc, *list, 0);
  return true;
}

bool AggiornaTabelleFedra_65_SP5(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabelleFedra_65_SP5");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabelleFedra_65_SP5");
  if (!list) return false;
  if (TabFedra2961(ctx, proc)) ScriviTabFedra(ctx, proc, *list, 1);
  return true;
}

bool AggiornaDB_RV_50_Fedra672(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_RV_50_Fedra672");
  const release::List* codici = steps::ReleaseList(ctx, proc, "AggiornaDB_RV_50_Fedra672");
  const release::List* tribunali = codici ? steps::ReleaseList(ctx, proc, "AggiornaDB_RV_50_Fedra672.CUR") : nullptr;
  if (!codici || !tribunali) return false;
  const FormeFedra forme{FormaFedra::Corta, true, true, true};
  std::vector<Voce> voci;
  auto lista = [&](std::string_view tabella) {
    for (size_t r : codici->RowsWhere("fed_Tabella", tabella)) voci.push_back(VoceDaRiga(*codici, r, forme));
  };
  lista("ALB");
  voci.push_back(RigaAggiornati("ALB"));
  for (Voce& v : VociDaLista(*tribunali, forme, "withdraw")) voci.push_back(std::move(v));
  voci.push_back(RigaAggiornati("CUR"));
  lista("STA");
  voci.push_back(RigaAggiornati("STA"));
  lista("SUI");
  return EseguiVoci(ctx, proc, voci);
}

bool AggiornaDB_RV_50_Fedra68(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_RV_50_Fedra68");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaDB_RV_50_Fedra68");
  if (!list) return false;
  const FormeFedra forme{FormaFedra::Corta, true, true, true};
  // The line of each list after its last code.
  std::vector<Voce> voci;
  for (size_t r = 0; r < list->Size(); ++r) {
    voci.push_back(VoceDaRiga(*list, r, forme));
    const std::string tabella = list->Text(r, "fed_Tabella");
    if (r + 1 == list->Size() || list->Text(r + 1, "fed_Tabella") != tabella) voci.push_back(RigaAggiornati(tabella));
  }
  return EseguiVoci(ctx, proc, voci);
}

bool AggiornaTabellaFedra69(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra69");
  // Both lists before the flags: a loader that cannot insert the codes of
  // 6.9 leaves the generation's flags as they were.
  const release::List* stati = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra69.TEC");
  const release::List* registri = stati ? steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra69.TER") : nullptr;
  if (!stati || !registri) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra69 - entrata"); });
  // Every code current in 6.5 is current in 6.9, except the act facts 100
  // to 103, which 6.9 withdraws. The states and registers, which only 6.9
  // has, keep their flag: on a rung made again after a stop, the copy would
  // withdraw the codes of the first run, which the guarded inserts then find
  // and leave as they are.
  bool rows = false;
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    auto rs = ctx.session->OpenRecordset("SELECT * FROM TabFedra60 ORDER BY fed_Tabella", 3, 1, 2);
    rows = rs && !rs->Eof();
    if (rs) rs->Close();
  });
  if (rows) {
    bool copied = false;
    proc.Do([&] {
      copied = ctx.session->Execute(
          "UPDATE TabFedra60  SET fed_Fedra69 = fed_Fedra65 WHERE ISNULL(fed_Tabella, '') NOT IN ('TEC', 'TER')");
    });
    if (copied)
      for (const char* code : {"100", "101", "102", "103"})
        proc.Do([&] {
          ctx.session->Execute(std::string("UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and "
                                           "fed_codice='") +
                               code + "' ");
        });
  }
  // The states, then the foreign registers; a repeated register batch finds
  // its code and writes nothing.
  const FormeFedra forme{FormaFedra::Lunga, true, false, false};
  std::vector<Voce> voci = VociDaLista(*stati, forme, "insert");
  for (Voce& v : VociDaLista(*registri, forme, "insert")) voci.push_back(std::move(v));
  if (!EseguiVoci(ctx, proc, voci)) return false;
  bool caricata = false;
  proc.Do([&] { caricata = TabFedra69CaricataInRV53(ctx); });
  if (caricata) proc.Do([&] { AggiornaElencoSpecificheFedra69(ctx); });
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra69 - uscita"); });
  return true;
}

bool AggiornaTabellaFedra692(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra692");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra692");
  if (!list) return false;
  std::vector<Voce> voci = {
      {Voce::Aggiornamento,
       "UPDATE TabFedra60 SET fed_Fedra69=0 WHERE fed_Tabella='CPS' AND fed_SupTabella is null AND fed_Codice='ALT' "}};
  for (Voce& v : VociDaLista(*list, {FormaFedra::Corta, true, false, false})) voci.push_back(std::move(v));
  return EseguiVoci(ctx, proc, voci);
}

bool AggiornaTabellaFedra694(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra694");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra694");
  if (!list) return false;
  return EseguiVoci(ctx, proc, VociDaLista(*list, {FormaFedra::Lunga, false, false, false}));
}

bool AggiornaTabellaFedra694_04(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra694_04");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra694_04");
  if (!list) return false;
  return EseguiVoci(ctx, proc, VociDaLista(*list, {FormaFedra::Lunga, false, false, false}));
}

bool AggiornaTabellaFedra695(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra695");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra695");
  if (!list) return false;
  return EseguiVoci(ctx, proc, VociDaLista(*list, {FormaFedra::Lunga, false, false, false}, "insert"));
}

bool AggiornaTabellaFedra695_27042021(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra695_27042021");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra695_27042021");
  if (!list) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra695_27042021 - entrata"); });
  if (!EseguiVoci(ctx, proc, VociDaLista(*list, {FormaFedra::Lunga, false, false, false}, "insert"))) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra695_27042021 - uscita"); });
  return true;
}

bool AggiornaTabellaFedra696(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra696");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra696");
  if (!list) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra696 - INIZIO"); });
  if (!EseguiVoci(ctx, proc, VociDaLista(*list, {FormaFedra::Lunga, false, false, false}, "insert"))) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra696 - FINE"); });
  return true;
}

bool AggiornaTabellaFedra697_02(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra697_02");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra697_02");
  if (!list) return false;
  EseguiVoci(ctx, proc, VociDaLista(*list, {FormaFedra::Lunga, false, false, false}, "rename"));
  return true;
}

bool AggiornaTabellaFedra698(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra698");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra698");
  if (!list) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra698 - INIZIO"); });
  // The act facts hang under an empty parent list and are guarded by list
  // and code alone; the registers, with no parent list, by "is null" too.
  std::vector<Voce> voci;
  for (size_t r = 0; r < list->Size(); ++r)
    voci.push_back(VoceDaRiga(*list, r, {FormaFedra::Lunga, list->IsNull(r, "fed_SupTabella"), false, false}));
  if (!EseguiVoci(ctx, proc, voci)) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra698 - FINE"); });
  return true;
}

bool AggiornaTabellaFedra7_01(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra7_01");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra7_01");
  if (!list) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra7_01 - INIZIO"); });
  if (!EseguiVoci(ctx, proc, VociDaLista(*list, {FormaFedra::Lunga, false, false, false}, "insert"))) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra7_01 - FINE"); });
  return true;
}

}  // namespace refdata
