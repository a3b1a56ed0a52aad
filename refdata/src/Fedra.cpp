#include "refdata/Fedra.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "access/AccessDatabase.h"
#include "access/MdbRecordset.h"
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

// Error number of a loader whose reference list is not part of the build.
constexpr long kListaNonFornita = 1001;

// A code-list loader without its list: nothing is written, one error goes to
// the loader's handler, the answer is false, and the ladder is told, so the
// rung that needs the list is not written as done.
bool ListaNonFornita(const std::string& nome, const std::string& lista) {
  const std::string text = nome + ": reference data not supplied (" + lista + ")";
  sys::MarkNotBuilt(text);
  sys::Procedure proc("MainModule->" + nome);
  proc.Do([&] { sys::Raise(kListaNonFornita, text); });
  return false;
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

// The loaders below carry codes and descriptions that only the official FEDRA
// lists give. Until those lists are part of the build each one writes nothing
// and reports so: a guessed code or description in TabFedra60 would travel
// into the filings sent to the registries.

bool AggiornaDB_65_TabFedra(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaDB_65_TabFedra", "official FEDRA 6.5 lists TSF, TAF, TPT, RGP, GRP, TCT");
}

bool AggiornaTabelleFedra_65_SP5(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabelleFedra_65_SP5", "official FEDRA 6.5 list TSF");
}

bool AggiornaDB_RV_50_Fedra672(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaDB_RV_50_Fedra672", "official FEDRA 6.7.2 lists ALB, CUR, STA, SUI");
}

bool AggiornaDB_RV_50_Fedra68(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaDB_RV_50_Fedra68", "official FEDRA 6.8 lists INP, SUI, DOC, ALB, ATF");
}

bool AggiornaTabellaFedra69(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra69");
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra69 - entrata"); });
  // Every code current in 6.5 is current in 6.9, except the act facts 100
  // to 103, which 6.9 withdraws.
  bool rows = false;
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    auto rs = ctx.session->OpenRecordset("SELECT * FROM TabFedra60 ORDER BY fed_Tabella", 3, 1, 2);
    rows = rs && !rs->Eof();
    if (rs) rs->Close();
  });
  if (rows) {
    bool copied = false;
    proc.Do([&] { copied = ctx.session->Execute("UPDATE TabFedra60  SET fed_Fedra69 = fed_Fedra65"); });
    if (copied)
      for (const char* code : {"100", "101", "102", "103"})
        proc.Do([&] {
          ctx.session->Execute(std::string("UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and "
                                           "fed_codice='") +
                               code + "' ");
        });
  }
  // The states (TEC) and foreign registers (TER) of 6.9 come from the
  // official lists; without them the inserts cannot run, and the loader
  // stops as at a failed insert.
  return ListaNonFornita("AggiornaTabellaFedra69", "official FEDRA 6.9 lists TEC, TER");
}

bool AggiornaTabellaFedra692(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabellaFedra692", "official FEDRA 6.9.2 lists ORG, DOC");
}

bool AggiornaTabellaFedra694(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabellaFedra694", "official FEDRA 6.9.4 lists CUR, TQP, SUI");
}

bool AggiornaTabellaFedra694_04(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabellaFedra694_04", "official FEDRA 6.9.4 lists CUR, SUI");
}

bool AggiornaTabellaFedra695(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabellaFedra695", "official FEDRA 6.9.5 lists ALB, RAL, CAM");
}

bool AggiornaTabellaFedra695_27042021(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabellaFedra695_27042021", "official FEDRA 6.9.5 list ORG");
}

bool AggiornaTabellaFedra696(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabellaFedra696", "official FEDRA 6.9.6 lists CAM, ATF");
}

bool AggiornaTabellaFedra697_02(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabellaFedra697_02", "official FEDRA 6.9.7 lists CAM, ATF");
}

bool AggiornaTabellaFedra698(steps::StepContext& ctx) {
  return ListaNonFornita("AggiornaTabellaFedra698", "official FEDRA 6.9.8 lists CAM, ATF, TER");
}

bool AggiornaTabellaFedra7_01(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFedra7_01");
  const release::List* list = steps::ReleaseList(ctx, proc, "AggiornaTabellaFedra7_01");
  if (!list) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra7_01 - INIZIO"); });
  std::vector<Voce> voci;
  for (size_t r = 0; r < list->Size(); ++r)
    voci.push_back({Voce::Inserimento,
                    InserimentoFedra({list->Text(r, "fed_Tabella"), std::nullopt, list->Text(r, "fed_Codice"),
                                      list->Text(r, "fed_Descrizione"), std::nullopt},
                                     FormaFedra::Lunga, false)});
  if (!EseguiVoci(ctx, proc, voci)) return false;
  proc.Do([&] { Log(kProduct, "AggiornaTabellaFedra7_01 - FINE"); });
  return true;
}

}  // namespace refdata
