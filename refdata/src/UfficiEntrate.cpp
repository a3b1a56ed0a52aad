#include "refdata/UfficiEntrate.h"

#include <memory>

#include "access/AccessDatabase.h"
#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Settings.h"
#include "system/Text.h"

namespace refdata {

namespace {

constexpr std::string_view kProduct = "TelvaroDB";

void Log(const std::string& message) { sys::LogService::Instance().LogInfo(kProduct, message, ""); }

std::string Lit(std::string_view text) { return db::DbSession::SqlText(text); }

}  // namespace

std::string SoppressioneUfficio(std::string_view table, std::string_view code) {
  return "UPDATE " + std::string(table) + " SET Soppresso = 1 WHERE Codice IN ('" + Lit(code) + "')";
}

std::string InserimentoUfficioEntrate(std::string_view code, std::string_view city) {
  return "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) "
         "SELECT TOP 1  '" + Lit(code) + "' AS c1, 0 AS c2,  '" + Lit(city) + "' As c3 "
         "FROM UfficioEntrate "
         "WHERE 0 IN (SELECT Count(0) FROM UfficioEntrate WHERE Codice='" + Lit(code) + "')";
}

std::string InserimentoCoUfficiEntrate(std::string_view code, std::string_view province, std::string_view city) {
  return "INSERT INTO coUfficiEntrate (CODICE, PROV, DESCRIZIO) SELECT TOP 1  '" + Lit(code) + "' AS c1, '" +
         Lit(province) + "' As c2,  '" + Lit(city) + "' As c3 FROM coUfficiEntrate WHERE 0 IN (SELECT Count(0) FROM "
         "coUfficiEntrate WHERE Codice='" + Lit(code) + "')";
}

std::string UpperCity(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = out[i];
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00E0..U+00FE (à..þ) but not U+00F7 (÷): the capital is 0x20 lower.
      unsigned char d = out[i + 1];
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return out;
}

bool AllineaCodicUfficiEntrate(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AllineaCodicUfficiEntrate");
  sys::LogService& log = sys::LogService::Instance();
  const std::string pathDati = ctx.paths ? ctx.paths->PathDati : std::string();
  const std::string muConf = sys::NativePath(pathDati + "\\MUConf.mdb");
  const std::string telvaro = sys::NativePath(pathDati + "\\Temp\\TelvaroDB.mdb");
  const std::string suite = sys::NativePath(pathDati + "\\SuiteModComuni.mdb");
  // 1.
  proc.Do([&] { Log("AllineaCodicUfficiEntrate Inizio"); });
  // 2. Both questions are asked.
  bool muConfExists = false, telvaroExists = false;
  proc.Do([&] { muConfExists = sys::LogService::FileExists(muConf); });
  proc.Do([&] { telvaroExists = sys::LogService::FileExists(telvaro); });
  if (muConfExists && telvaroExists) {
    // 3.
    bool farm = false;
    proc.Do([&] { farm = log.IsFarm(); });
    proc.Do([&] { Log("Cerca Codici --- INIZIO RICERCA CODICI ---"); });
    // 4. Three connections of their own; the path is quoted by the
    // connection string's rules, so any folder name stays one value.
    auto open = [&](const std::string& path) {
      auto s = std::make_unique<db::DbSession>();
      s->SetErrorReporter(sys::ReportDataAccessError);
      proc.Do([&] {
        s->Connection().SetConnectionString(accessfile::JetConnectionString(path));
        s->Connection().Open("", "", "", -1);
      });
      return s;
    };
    auto mu = open(muConf);
    mu->SetSuppressErrors(true);
    auto tv = open(telvaro);
    mu->SetSuppressErrors(true);
    auto sm = open(suite);
    mu->SetSuppressErrors(true);
    // 5.
    std::unique_ptr<db::DbRecordset> changes;
    proc.Do([&] {
      changes = tv->OpenRecordset("SELECT * FROM curUfficiRegistro ORDER by uff_Citta", 3, 1, 2);
      if (!changes) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
    });
    proc.Do([&] {
      Log("Codici nuovi o da modificare o da sopprimere trovati = " +
          std::to_string(changes ? changes->RecordCount() : 0) + "---");
    });
    // 6. A NULL code is read as an empty text: no change.
    while (changes && !changes->Eof()) {
      std::string n, v, c, p;
      proc.Do([&] {
        n = changes->Field("uff_CodiceNuovo").ToText();
        v = changes->Field("uff_CodiceVecchio").ToText();
        c = UpperCity(changes->Field("uff_Citta").ToText());
        p = changes->Field("uff_PR").ToText();
      });
      if (!v.empty()) {
        proc.Do([&] { mu->Execute(SoppressioneUfficio("UfficioEntrate", v)); });
        proc.Do([&] { sm->Execute(SoppressioneUfficio("coUfficiEntrate", v)); });
        if (!farm) proc.Do([&] { Log("codice soppresso = " + v + " per la città " + c + " ---"); });
      }
      if (!n.empty()) {
        proc.Do([&] { mu->Execute(InserimentoUfficioEntrate(n, c)); });
        proc.Do([&] { sm->Execute(InserimentoCoUfficiEntrate(n, p, c)); });
        if (!farm)
          proc.Do([&] { Log("codice nuovo inserito = " + n + " per la città " + c + ", prov = " + p + " ---"); });
      }
      changes->MoveNext();
    }
    // 7.
    if (changes) changes->Close();
    changes.reset();
    mu.reset();
    tv.reset();
    sm.reset();
  }
  // 8.
  proc.Do([&] { Log("AllineaCodicUfficiEntrate --- FINE ---"); });
  return true;
}

std::string SuiteDataFolder(const steps::StepContext& ctx) {
  std::string folder;
  if (ctx.settings) folder = ctx.settings->Get(sys::kSectionTelvaro, "SuiteDataFolder", "");
  if (folder.empty() && ctx.paths) folder = ctx.paths->PathDati;
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

bool CopiaTabella2SuiteModComuni(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->CopiaTabella2SuiteModComuni");
  // 1.
  const std::string folder = SuiteDataFolder(ctx);
  const std::string staging = sys::NativePath(folder + "\\Temp\\SuiteModComuni.mdb");
  const std::string shared = sys::NativePath(folder + "\\SuiteModComuni.mdb");
  // 2.
  if (!sys::LogService::FileExists(staging)) return false;
  // 3.
  std::unique_ptr<accessfile::AccessDatabase> stagingDb, sharedDb;
  proc.Do([&] {
    db::DbError error;
    stagingDb = accessfile::AccessDatabase::Open(staging, error);
    if (!stagingDb) sys::Raise(error.number, error.description);
  });
  proc.Do([&] {
    db::DbError error;
    sharedDb = accessfile::AccessDatabase::Open(shared, error);
    if (!sharedDb) sys::Raise(error.number, error.description);
  });
  // 4. The shared file keeps a table it already has.
  if (sharedDb && dbkit::EsisteTabella(*sharedDb, "coUfficiEntrate")) {
    if (stagingDb) stagingDb->Close();
    return true;
  }
  // 5.
  bool copied = false;
  if (stagingDb) copied = dbkit::CreateTableSql(*stagingDb, "coUfficiEntrate", "coUfficiEntrate", shared);
  // 6.
  if (sharedDb) sharedDb->Close();
  sharedDb.reset();
  // 7. Indexes only on a table that was really copied.
  if (copied) {
    std::unique_ptr<accessfile::AccessDatabase> db;
    dbkit::CreaIndice("coUfficiEntrate", "CODICE", db, true, shared, false);
    dbkit::CreaIndice("coUfficiEntrate", "DESCRIZIO", db, true, shared, false);
    dbkit::CreaIndice("coUfficiEntrate", "ID", db, true, shared, true);
  } else {
    proc.Do([&] { Log("CopiaTabella2SuiteModComuni - tabella coUfficiEntrate non copiata in " + shared); });
  }
  // 8.
  if (stagingDb) stagingDb->Close();
  return copied;
}

}  // namespace refdata
