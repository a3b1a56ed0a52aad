#include "refdata/Fedra.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "access/AccessDatabase.h"
#include "access/MdbRecordset.h"
#include "dbkit/Helpers.h"
#include "refdata/FedraSchede.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Settings.h"
#include "system/Text.h"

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

[[noreturn]] void ObjectNotSet() {
  sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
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

// A withdrawal from generation 6.9, by list and code and, for offices, by
// description too.
Voce Ritiro69(const char* tabella, const char* codice, const char* descrizione = nullptr) {
  std::string sql = "UPDATE TabFedra60 SET fed_Fedra69 = 0 WHERE fed_Tabella = " + Quoted(tabella) +
                    " AND fed_Codice = " + Quoted(codice);
  if (descrizione) sql += " AND fed_Descrizione = " + Quoted(descrizione);
  return {Voce::AggiornamentoLibero, sql};
}

// A withdrawal from generation 6.5: the code stays valid for the previous one.
Voce Ritiro65(const std::string& tabella, const std::string& codice, const std::string& descrizione = "") {
  std::string sql = "UPDATE TabFedra60 SET fed_Fedra60=1,fed_Fedra65=0 WHERE fed_Tabella=" + Quoted(tabella) +
                    " AND fed_SupTabella is null AND fed_Codice=" + Quoted(codice);
  if (!descrizione.empty()) sql += " and fed_Descrizione=" + Quoted(descrizione);
  return {Voce::Aggiornamento, sql};
}

Voce RigaLog(const char* lista) {
  return {Voce::Riga, std::string("==> record di TabFedra60 aggiornati per la tabella ") + lista};
}

// A new description for a code of a list.
Voce Rinomina(const char* tabella, const char* codice, const std::string& descrizione,
              Voce::Tipo tipo = Voce::AggiornamentoLibero) {
  return {tipo, "UPDATE TabFedra60 SET fed_Descrizione = " + Quoted(descrizione) +
                    " Where  fed_Tabella = " + Quoted(tabella) + " AND fed_Codice = " + Quoted(codice) + "  "};
}

Voce Ins(const RigaFedra& r, FormaFedra forma, bool guardiaNull) {
  return {Voce::Inserimento, InserimentoFedra(r, forma, guardiaNull)};
}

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

// Descriptions shared by several loaders. Sample data until the official
// FEDRA lists are supplied; the codes are those of the suite's releases.
const char* const kDescDLR = "DELEGATO ALLA RAPPRESENTANZA LEGALE";
const char* const kDescLRC = "LEGALE RAPPRESENTANTE DI CAPOGRUPPO";
const char* const kDescLRD = "LEGALE RAPPRESENTANTE DI DITTA";
const char* const kDescLRL = "LEGALE RAPPRESENTANTE DI LAVORATORI";
const char* const kDescESP = "ESPERTO INDIPENDENTE";
const char* const kDescATF118 = "COMPOSIZIONE NEGOZIATA DELLA CRISI";
const char* const kDescATF120 = "PIANO DI RISTRUTTURAZIONE SOGGETTO AD OMOLOGAZIONE";

// The rows of the older table tabFedra, keys 2961 to 2990 in order. Codes as
// the suite's release wrote them; descriptions are sample data except those
// of the TAF acts.
struct RigaTabFedra {
  const char* tabella;
  const char* codice;
  const char* descrizione;
};
const RigaTabFedra kTabFedra65[] = {
    {"TSF", "1", "SOCIETA' DI PERSONE"},
    {"TSF", "7", "SOCIETA' DI CAPITALI"},
    {"TSF", "8", "SOCIETA' COOPERATIVA"},
    {"TSF", "9", "CONSORZIO"},
    {"TSF", "10", "GRUPPO EUROPEO DI INTERESSE ECONOMICO"},
    {"TSF", "11", "SOCIETA' CONSORTILE"},
    {"TAF", "930", "Patrimonio destinato (Costituzione)"},
    {"TAF", "931", "Patrimonio destinato (Modifica)"},
    {"TAF", "932", "Patrimonio destinato (Cessazione)"},
    {"TAF", "933", "Finanziamento destinato (Costituzione)"},
    {"TAF", "934", "Finanziamento destinato (Modifica)"},
    {"TAF", "935", "Finanziamento destinato (Cessazione)"},
    {"TPT", "916", "PATTO DI FAMIGLIA"},
    {"TPT", "917", "PATTO PARASOCIALE"},
    {"TPT", "918", "PATTO DI PRELAZIONE"},
    {"TPT", "919", "PATTO DI SINDACATO DI VOTO"},
    {"RGP", "920", "RAGGRUPPAMENTO DI IMPRESE"},
    {"RGP", "921", "CONTRATTO DI RETE"},
    {"RGP", "922", "CONSORZIO CON ATTIVITA' ESTERNA"},
    {"RGP", "923", "ASSOCIAZIONE TEMPORANEA DI IMPRESE"},
    {"RGP", "924", "GRUPPO DI IMPRESE"},
    {"RGP", "925", "ALTRO RAGGRUPPAMENTO"},
    {"GRP", "C", "CAPOGRUPPO"},
    {"GRP", "I", "IMPRESA DEL GRUPPO"},
    {"GRP", "M", "MANDATARIA"},
    {"GRP", "R", "RETISTA"},
    {"TCT", "1", "CONTRATTO"},
    {"TCT", "2", "MODIFICA DEL CONTRATTO"},
    {"TCT", "3", "RECESSO DAL CONTRATTO"},
    {"TCT", "4", "SCIOGLIMENTO DEL CONTRATTO"},
};
constexpr int64_t kPrimaChiaveTabFedra = 2961;

void ScriviTabFedra(sys::Procedure& proc, db::DbRowWriter& writer, int64_t chiave, const RigaTabFedra& r, int mode) {
  proc.Do([&] {
    writer.Reset();
    writer.Table("tabFedra");
    writer.KeyColumn("fed_ID", chiave);
    writer.AddField("fed_Tabella", false, db::Value::Text(r.tabella));
    writer.AddField("fed_Codice", false, db::Value::Text(r.codice));
    writer.AddField("fed_Descrizione", false, db::Value::Text(r.descrizione));
    int64_t id = 0;
    bool ok = false;
    writer.Execute(mode, id, ok);
  });
}

bool EsisteTabFedra65(steps::StepContext& ctx, sys::Procedure& proc) {
  bool esiste = false;
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    int64_t id = 0;
    esiste = dbkit::EsisteRecord(*ctx.session, "tabFedra", "fed_ID", dbkit::Valore(kPrimaChiaveTabFedra), "fed_ID", id,
                                 true);
  });
  return esiste;
}

RigaFedra Riga(const char* tabella, const char* codice, const char* descrizione) {
  return {tabella, std::nullopt, codice, descrizione, std::nullopt};
}

}  // namespace

std::unique_ptr<db::DbSession> ApriSessioneFedra(const steps::StepContext& ctx, const ApriSessione& apri) {
  if (apri) return apri(ctx);
  auto s = std::make_unique<db::DbSession>(ctx.practiceRequest);
  s->SetErrorReporter(sys::ReportDataAccessError);
  if (!s->Open()) return nullptr;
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
  // 10.
  const std::vector<std::string> sorgenti = ListeSorgenteFedra(v);
  std::vector<std::string> lavoro = ListeNuoveFedra(v);
  proc.Do([&] {
    auto rs = s.OpenRecordset("SELECT DISTINCT fed_Tabella FROM TabFedra60 ORDER BY fed_Tabella", 3, 1, 2);
    for (; rs && !rs->Eof(); rs->MoveNext()) lavoro.push_back(rs->Field("fed_Tabella").ToText());
  });
  // 11.
  proc.Do([&] {
    LogStep("STEP3:",
            "tabelle da aggiornare: " + std::to_string(sorgenti.size()) + " su " + std::to_string(lavoro.size()));
  });
  proc.Do([&] {
    window.Messaggio("Allineamento alle tabelle di Fedra PLus " + v + " in corso ...");
    window.Show();
  });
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
  // 12.
  for (size_t i = 0; i < lavoro.size(); ++i) {
    const std::string& t = lavoro[i];
    bool sorgente = false;
    for (const auto& x : sorgenti) sorgente = sorgente || x == t;
    if (sorgente) {
      // 12.1 A missing table opens as an empty row set.
      rsMdb.Close();
      if (mdb) rsMdb.Open(*mdb, "SELECT * FROM  " + TabellaAccessFedra(t) + " ORDER BY DESCRIZIONE");
      const long n = rsMdb.IsOpen() ? rsMdb.RecordCount() : 0;
      // 12.2 An empty list ends the synchronisation; the version stays unrecorded.
      if (n == 0) {
        proc.Do([&] { LogStep("STEP3:", "nessun record trovato per la tabella : " + t); });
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
  // 17.
  return true;
}

void AggiornaTabellaTabFedra60(steps::StepContext& ctx, const ApriSessione& apri) {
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
  if (ok) proc.Do([&] { AggiornaElencoSpecificheFedra(ctx, apri); });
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

bool AggiornaTabellaFedra692(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra692");
  // Descriptions of the new document types: sample data until the official
  // FEDRA list is supplied.
  return EseguiVoci(
      ctx, proc,
      {{Voce::Aggiornamento,
        "UPDATE TabFedra60 SET fed_Fedra69=0 WHERE fed_Tabella='CPS' AND fed_SupTabella is null AND "
        "fed_Codice='ALT' "},
       {Voce::AggiornamentoLibero,
        "UPDATE TabFedra60 SET fed_Descrizione = 'RAPPRESENTANTE COMUNE SOCI' "
        "Where  fed_Tabella = 'CAM' AND fed_Codice = 'RAZ'  "},
       Ins({"ORG", std::nullopt, "RAZ", "RAPPRESENTANTE COMUNE SOCI", std::nullopt}, FormaFedra::Corta, true),
       Ins({"DOC", std::nullopt, "DNF", "DICHIARAZIONE NON FINANZIARIA", std::nullopt}, FormaFedra::Corta, true),
       Ins({"DOC", std::nullopt, "ANF", "ATTESTAZIONE DICHIARAZIONE NON FINANZIARIA", std::nullopt}, FormaFedra::Corta,
           true)});
}

bool AggiornaTabellaFedra7_01(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra7_01");
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra7_01 - INIZIO"); });
  // LQ's description is sample data until the official FEDRA list is supplied.
  const bool ok = EseguiVoci(
      ctx, proc,
      {Ins({"CAG", std::nullopt, "LP", "LIQUDAZIONE GIUDIZIALE IN PROPRIO", std::nullopt}, FormaFedra::Lunga, false),
       Ins({"CAG", std::nullopt, "LQ", "LIQUIDAZIONE GIUDIZIALE", std::nullopt}, FormaFedra::Lunga, false)});
  if (ok) proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra7_01 - FINE"); });
  return ok;
}

bool AggiornaDB_RV_50_Fedra672(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_RV_50_Fedra672");
  const FormaFedra C = FormaFedra::Corta;
  const Voce::Tipo stop = Voce::Aggiornamento;
  // The courts closed by the reform of the judicial districts. LICATA/TXU is
  // the suite's; the other codes are sample data until the official FEDRA
  // list is supplied.
  static const std::pair<const char*, const char*> kTribunali[] = {
      {"TXU", "LICATA"},
      {"T0A", "ACQUI TERME"},
      {"T0B", "ALBA"},
      {"T0C", "ARIANO IRPINO"},
      {"T0D", "AVEZZANO"},
      {"T0E", "BASSANO DEL GRAPPA"},
      {"T0F", "CAMERINO"},
      {"T0G", "CASALE MONFERRATO"},
      {"T0H", "CHIAVARI"},
      {"T0I", "CREMA"},
      {"T0J", "LANCIANO"},
      {"T0K", "LUCERA"},
      {"T0L", "MELFI"},
      {"T0M", "MISTRETTA"},
      {"T0N", "MODICA"},
      {"T0O", "MONDOVI'"},
      {"T0P", "MONTEPULCIANO"},
      {"T0Q", "NICOSIA"},
      {"T0R", "ORVIETO"},
      {"T0S", "PINEROLO"},
      {"T0T", "ROSSANO"},
      {"T0U", "SALA CONSILINA"},
      {"T0V", "SALUZZO"},
      {"T0W", "SANREMO"},
      {"T0X", "SANT'ANGELO DEI LOMBARDI"},
      {"T0Y", "SULMONA"},
      {"T0Z", "TOLMEZZO"},
      {"T1A", "TORTONA"},
      {"T1B", "VASTO"},
      {"T1C", "VIGEVANO"},
      {"T1D", "VOGHERA"},
      {"T1E", "PORTOGRUARO"},
      {"T1F", "ISERNIA 2"},
      {"T1G", "PALMI 2"},
      {"T1H", "ENNA 2"},
  };
  std::vector<Voce> voci = {Ins(Riga("ALB", "AP", "AGENTI E RAPPRESENTANTI DI COMMERCIO"), C, true),
                            Ritiro65("ALB", "CM"), Ritiro65("ALB", "CN"), RigaLog("ALB")};
  for (const auto& [codice, descrizione] : kTribunali) voci.push_back(Ritiro65("CUR", codice, descrizione));
  voci.push_back(RigaLog("CUR"));
  // State names as FEDRA 6.7.2 gives them (sample data until supplied).
  for (Voce v : {Rinomina("STA", "NL", "PAESI BASSI", stop), Rinomina("STA", "OMA", "OMAN (SULTANATO DELL')", stop),
                 Ritiro65("STA", "RCB", "CONGO"), Rinomina("STA", "RCL", "CILE (REPUBBLICA DEL)", stop),
                 Rinomina("STA", "RM", "MADAGASCAR (REPUBBLICA DEL)", stop),
                 Rinomina("STA", "ROK", "COREA DEL SUD (REPUBBLICA DI)", stop),
                 Rinomina("STA", "ZRE", "CONGO (REPUBBLICA DEMOCRATICA DEL)", stop),
                 Ins(Riga("STA", "PS", "PALESTINA"), C, true), Ins(Riga("STA", "SSD", "SUD SUDAN"), C, true),
                 RigaLog("STA"), Ins(Riga("SUI", "050", "SEZIONE SPECIALE - SOCIETA' TRA PROFESSIONISTI"), C, true)})
    voci.push_back(v);
  return EseguiVoci(ctx, proc, voci);
}

bool AggiornaDB_RV_50_Fedra68(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_RV_50_Fedra68");
  const FormaFedra C = FormaFedra::Corta;
  const Voce::Tipo stop = Voce::Aggiornamento;
  // Descriptions, and which fifteen SUI codes of 051 to 070 come, are sample
  // data until the official FEDRA 6.8 lists are supplied.
  const Voce sr = Ins(Riga("INP", "SR", "SEDE DI RAPPRESENTANZA"), C, true);
  std::vector<Voce> voci = {Ins(Riga("INP", "SD", "SEDE DEFINITIVA"), C, true),
                            Ins(Riga("INP", "SE", "SEDE ESTERA"), C, true),
                            sr,
                            sr,
                            RigaLog("INP"),
                            Ritiro65("BOL", "C", "BOLLO CARTACEO"),
                            RigaLog("BOL")};
  for (int n = 51; n <= 65; ++n) {
    const std::string codice = "0" + std::to_string(n);
    voci.push_back(
        Ins({"SUI", std::nullopt, codice, "SEZIONE SPECIALE - ADEMPIMENTO " + codice, std::nullopt}, C, true));
  }
  for (Voce v :
       {Rinomina("SUI", "034", "SEZIONE SPECIALE - IMPRENDITORE AGRICOLO", stop), RigaLog("SUI"),
        Ins(Riga("DOC", "C41", "ATTO DELL'ORGANO AMMINISTRATIVO"), C, true),
        Ins(Riga("DOC", "D34", "DICHIARAZIONE SOSTITUTIVA"), C, true),
        Ins(Riga("DOC", "D35", "DICHIARAZIONE DI CONFORMITA'"), C, true), RigaLog("DOC"),
        Rinomina("ALB", "AL", "ALBO DELLE IMPRESE ARTIGIANE", stop), RigaLog("ALB"),
        Voce{stop,
             "UPDATE TabFedra60 SET fed_Codice = 'TJF' WHERE fed_descrizione='CIVITAVECCHIA' AND fed_SupTabella "
             "is null AND fed_Tabella='CUR'"},
        RigaLog("CUR"), Ins(Riga("ATF", "100", "RICHIESTA DI CONCORDATO PREVENTIVO"), C, true),
        Ins(Riga("ATF", "101", "AMMISSIONE AL CONCORDATO PREVENTIVO"), C, true),
        Ins(Riga("ATF", "102", "OMOLOGAZIONE DEL CONCORDATO PREVENTIVO"), C, true),
        Ins(Riga("ATF", "103", "CHIUSURA DEL CONCORDATO PREVENTIVO"), C, true), RigaLog("ATF")})
    voci.push_back(v);
  return EseguiVoci(ctx, proc, voci);
}

void AggiornaDB_65_TabFedra(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_65_TabFedra");
  if (EsisteTabFedra65(ctx, proc)) return;
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] { writer = ctx.session->NewRowWriter(); });
  if (!writer) return;
  int64_t chiave = kPrimaChiaveTabFedra;
  for (const auto& r : kTabFedra65) ScriviTabFedra(proc, *writer, chiave++, r, 0);
}

void AggiornaTabelleFedra_65_SP5(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabelleFedra_65_SP5");
  if (!EsisteTabFedra65(ctx, proc)) return;
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] { writer = ctx.session->NewRowWriter(); });
  if (!writer) return;
  // The act codes take two digits; 2965 and 2966 stay as they are.
  const RigaTabFedra riscritte[] = {
      {"TSF", "01", kTabFedra65[0].descrizione},
      {"TSF", "07", kTabFedra65[1].descrizione},
      {"TSF", "08", kTabFedra65[2].descrizione},
      {"TSF", "09", kTabFedra65[3].descrizione},
      {"TAF", "930", "Patrimonio destinato a specifico affare (Costituzione)"},
      {"TAF", "931", "Patrimonio destinato a specifico affare (Modifica)"},
      {"TAF", "932", "Patrimonio destinato a specifico affare (Cessazione)"},
      {"TAF", "933", "Finanziamento destinato a specifico affare (Costituzione)"},
      {"TAF", "934", "Finanziamento destinato a specifico affare (Modifica)"},
      {"TAF", "935", "Finanziamento destinato a specifico affare (Cessazione)"},
  };
  const int64_t chiavi[] = {2961, 2962, 2963, 2964, 2967, 2968, 2969, 2970, 2971, 2972};
  for (size_t i = 0; i < std::size(chiavi); ++i) ScriviTabFedra(proc, *writer, chiavi[i], riscritte[i], 1);
}

bool AggiornaTabellaFedra694(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra694");
  const FormaFedra L = FormaFedra::Lunga;
  // TQP 23 and the new SUI 036 text are sample data.
  return EseguiVoci(ctx, proc,
                    {Ins(Riga("CUR", "T52", "PADOVA"), L, false), Ritiro69("CUR", "T5T", "PADOVA 1"),
                     Ritiro69("CUR", "T5U", "PADOVA 2"), Ins(Riga("CUR", "T6N", "VICENZA"), L, false),
                     Ritiro69("CUR", "T6K", "VICENZA 1"), Ritiro69("CUR", "T6L", "VICENZA 2"),
                     Ins(Riga("TQP", "23", "SOCIO DI SOCIETA' TRA PROFESSIONISTI"), L, false), Ritiro69("CAM", "COG"),
                     Ritiro69("ORG", "COG"), Rinomina("STA", "MAC", "MACEDONIA DEL NORD"),
                     Rinomina("SUI", "036", "SEZIONE SPECIALE - PICCOLO IMPRENDITORE E IMPRESA ARTIGIANA")});
}

bool AggiornaTabellaFedra694_04(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra694_04");
  const FormaFedra L = FormaFedra::Lunga;
  // The court sections merged into their courts, and the courts that replace
  // them. Sample data between the first and the last court of the list until
  // the official FEDRA list is supplied.
  static const std::pair<const char*, const char*> kRitirati[] = {
      {"TB1", "BOLZANO 1"}, {"TB2", "BOLZANO 2"}, {"TC1", "CATANIA 1"}, {"TC2", "CATANIA 2"}, {"TG1", "GENOVA 1"},
      {"TG2", "GENOVA 2"},  {"TM1", "MILANO 1"},  {"TM2", "MILANO 2"},  {"TN1", "NAPOLI 1"},  {"TN2", "NAPOLI 2"},
      {"TP1", "PALERMO 1"}, {"TP2", "PALERMO 2"}, {"TR1", "ROMA 1"},    {"TR2", "ROMA 2"},    {"TT1", "TORINO 1"},
  };
  static const std::pair<const char*, const char*> kNuovi[] = {
      {"TBH", "BOLZANO"}, {"T10", "ANCONA"},  {"T11", "AREZZO"},   {"T12", "BARI"},    {"T13", "BERGAMO"},
      {"T14", "BOLOGNA"}, {"T15", "BRESCIA"}, {"T16", "CAGLIARI"}, {"T17", "CATANIA"}, {"T18", "COMO"},
      {"T19", "CREMONA"}, {"T20", "CUNEO"},   {"T21", "FERRARA"},  {"T22", "FOGGIA"},  {"T23", "FORLI'"},
      {"T24", "GENOVA"},  {"T25", "LECCE"},   {"T26", "LIVORNO"},  {"T27", "LUCCA"},   {"T28", "MESSINA"},
      {"T29", "MILANO"},  {"T30", "MODENA"},  {"T31", "NAPOLI"},   {"T32", "NOVARA"},  {"T33", "PALERMO"},
      {"T34", "PARMA"},   {"T35", "PERUGIA"}, {"T36", "PISA"},     {"T37", "RAVENNA"}, {"T38", "REGGIO EMILIA"},
      {"T39", "ROMA"},    {"T40", "SALERNO"}, {"T41", "SASSARI"},  {"T42", "TARANTO"}, {"T43", "TORINO"},
      {"T44", "TRENTO"},  {"T45", "VERONA"},  {"T67", "VICENZA"},
  };
  std::vector<Voce> voci = {Rinomina("SUI", "045", "SEZIONE SPECIALE - SOCIETA' SEMPLICE AGRICOLA")};
  for (const auto& [codice, descrizione] : kRitirati) voci.push_back(Ritiro69("CUR", codice, descrizione));
  for (const auto& [codice, descrizione] : kNuovi) voci.push_back(Ins(Riga("CUR", codice, descrizione), L, false));
  return EseguiVoci(ctx, proc, voci);
}

bool AggiornaTabellaFedra695(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra695");
  const FormaFedra L = FormaFedra::Lunga;
  // ALB and RAL descriptions are sample data.
  return EseguiVoci(ctx, proc,
                    {Ins(Riga("ALB", "MB", "MEDIATORI DEL BESTIAME"), L, false),
                     Ins(Riga("ALB", "P9", "ALBO DEI PERITI INDUSTRIALI"), L, false),
                     Ins(Riga("RAL", "TR", "REGISTRO DELLE IMPRESE DI TRENTO"), L, false),
                     Ins(Riga("CAM", "DLR", kDescDLR), L, false), Ins(Riga("CAM", "LRC", kDescLRC), L, false),
                     Ins(Riga("CAM", "LRD", kDescLRD), L, false), Ins(Riga("CAM", "LRL", kDescLRL), L, false)});
}

bool AggiornaTabellaFedra695_27042021(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra695_27042021");
  const FormaFedra L = FormaFedra::Lunga;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra695_27042021 - entrata"); });
  const bool ok =
      EseguiVoci(ctx, proc,
                 {Ins(Riga("ORG", "DLR", kDescDLR), L, false), Ins(Riga("ORG", "LRC", kDescLRC), L, false),
                  Ins(Riga("ORG", "LRD", kDescLRD), L, false), Ins(Riga("ORG", "LRL", kDescLRL), L, false)});
  if (ok) proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra695_27042021 - uscita"); });
  return ok;
}

bool AggiornaTabellaFedra696(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra696");
  const FormaFedra L = FormaFedra::Lunga;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra696 - INIZIO"); });
  const bool ok =
      EseguiVoci(ctx, proc,
                 {Ins({"CAM", std::string("ORG"), "ESP", kDescESP, std::nullopt}, L, false),
                  Ins(Riga("ATF", "118", kDescATF118), L, false), Ins(Riga("ATF", "120", kDescATF120), L, false)});
  if (ok) proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra696 - FINE"); });
  return ok;
}

void AggiornaTabellaFedra697_02(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra697_02");
  // The texts of FEDRA 6.9.7 (sample data).
  EseguiVoci(ctx, proc,
             {Rinomina("CAM", "ALR", "AMMINISTRATORE DELEGATO ALLA GESTIONE"),
              Rinomina("CAM", "ESP", "ESPERTO NELLA COMPOSIZIONE NEGOZIATA"),
              Rinomina("ATF", "118", "NOMINA DELL'ESPERTO - COMPOSIZIONE NEGOZIATA DELLA CRISI")});
}

bool AggiornaTabellaFedra698(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra698");
  const FormaFedra L = FormaFedra::Lunga;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra698 - INIZIO"); });
  // Texts of FEDRA 6.9.8 and the new registers: sample data between the
  // first and the last code until the official FEDRA lists are supplied.
  std::vector<Voce> voci = {Rinomina("CAM", "ALR", "AMMINISTRATORE DELEGATO ALLA GESTIONE CORRENTE"),
                            Rinomina("CAM", "ESP", "ESPERTO NELLA COMPOSIZIONE NEGOZIATA DELLA CRISI"),
                            Rinomina("ATF", "118", "NOMINA DELL'ESPERTO NELLA COMPOSIZIONE NEGOZIATA"),
                            Rinomina("ATF", "120", "PIANO DI RISTRUTTURAZIONE SOGGETTO A OMOLOGAZIONE")};
  static const std::pair<const char*, const char*> kAtti[] = {
      {"121", "CONCORDATO MINORE"},
      {"LT", "LIQUIDAZIONE CONTROLLATA"},
      {"130", "APERTURA DELLA LIQUIDAZIONE GIUDIZIALE"},
      {"131", "CHIUSURA DELLA LIQUIDAZIONE GIUDIZIALE"},
      {"132", "RIAPERTURA DELLA LIQUIDAZIONE GIUDIZIALE"},
  };
  // These rows carry an empty parent list, so their guard cannot ask for null.
  for (const auto& [codice, descrizione] : kAtti)
    voci.push_back(Ins({"ATF", std::string(), codice, descrizione, std::nullopt}, L, false));
  static const std::array<const char*, 3> kRegistri[] = {
      {"UREG", "UNTERNEHMENSREGISTER", "DE"},
      {"9701", "REGISTRE DU COMMERCE - PARIS", "FR"},
      {"9702", "REGISTRE DU COMMERCE - LYON", "FR"},
      {"9703", "REGISTRE DU COMMERCE - MARSEILLE", "FR"},
      {"9710", "HANDELSREGISTER - BERLIN", "DE"},
      {"9711", "HANDELSREGISTER - MUENCHEN", "DE"},
      {"9712", "HANDELSREGISTER - HAMBURG", "DE"},
      {"9720", "REGISTRO MERCANTIL - MADRID", "ES"},
      {"9721", "REGISTRO MERCANTIL - BARCELONA", "ES"},
      {"9730", "HANDELSREGISTER - WIEN", "AT"},
      {"9735", "KVK - AMSTERDAM", "NL"},
      {"9740", "REGISTRE DE COMMERCE - BRUXELLES", "BE"},
      {"9745", "REGISTRO COMERCIAL - LISBOA", "PT"},
      {"9750", "CRO - DUBLIN", "IE"},
      {"9755", "HANDELSREGISTER - LUXEMBOURG", "LU"},
      {"9761", "BOLAGSVERKET - SUNDSVALL", "SE"},
  };
  for (const auto& r : kRegistri) voci.push_back(Ins({"TER", std::nullopt, r[0], r[1], std::string(r[2])}, L, true));
  const bool ok = EseguiVoci(ctx, proc, voci);
  if (ok) proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra698 - FINE"); });
  return ok;
}

}  // namespace refdata
