/*
 * Derives requests for further databases from an existing one, checks that such a database exists,
 * and imports the AllaFirma table from an Access file into an index database. The existence check
 * behind AttivaConnessioneDoc uses the catalogue lookup, and for an embedded database also tries
 * to open the file found. The import takes its connection values from the settings, combines them
 * with the practice request, and hands the row copying to TrasferisciTabellaDaMDB. Its order
 * matters: the copy must be committed and both databases released before the source file is backed
 * up and taken away, because the file's presence is what makes the next run import it.
 */
#include "dbkit/Secondary.h"

#include <filesystem>
#include <strings.h>

#include "access/AccessDatabase.h"
#include "dbkit/Transfer.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Settings.h"
#include "system/Text.h"

namespace dbkit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProduct = "TelvaroDB";
constexpr int kCatalogueLoginTimeout = 120;

void Log(const std::string& message) { sys::LogService::Instance().LogInfo(kProduct, message, ""); }

// Comparing the sizes first rules out a mere prefix match ("Doc" against "Docs") and keeps
// strncasecmp within both views, which need not be null-terminated.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// A closing bracket is doubled so that it cannot end the quoted name early: a]b becomes [a]]b]. An
// opening bracket needs no such treatment.
std::string BracketIdentifier(std::string_view name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

db::OpenRequest SecondaryRequest(const db::OpenRequest& practice, std::string server, std::string database,
                                 std::string user, std::string password) {
  db::OpenRequest r;
  // An Access practice database gets an Embedded companion; other kinds carry over unchanged. The
  // request's file field is not copied from the practice.
  r.kind = practice.kind == db::BackendKind::Access ? db::BackendKind::Embedded : practice.kind;
  r.serverName = std::move(server);
  r.databaseName = std::move(database);
  r.userName = std::move(user);
  r.password = std::move(password);
  r.loginTimeoutSeconds = practice.loginTimeoutSeconds;
  r.commandTimeoutSeconds = practice.commandTimeoutSeconds;
  r.options = practice.options;
  r.options.erase("Create");  // a missing database is never made here
  return r;
}

// On success found holds the name as the catalogue spells it, which can differ in case from the
// one asked for. It is cleared first, so it stays empty on failure.
bool FindDatabaseInCatalogue(const db::OpenRequest& server, std::string_view name, std::string& found,
                             db::DbError& error) {
  found.clear();
  if (server.kind == db::BackendKind::Embedded) {
    // The folder is the server; listing it is the catalogue, so a name
    // holding "/" or ".." can only match a file that is really there.
    std::error_code ec;
    // With an error code, is_directory returns false instead of throwing, so a folder that cannot
    // be examined is reported as not found too.
    if (server.serverName.empty() || !fs::is_directory(server.serverName, ec)) {
      error = db::DbError{db::err::kOpenFailed, "server not found: " + server.serverName, "", 0};
      return false;
    }
    // Construction and increment both take the error code, so a folder that fails during listing
    // ends the loop and falls through to the "not found" error.
    for (fs::directory_iterator it(server.serverName, ec), end; !ec && it != end; it.increment(ec)) {
      // The extension is matched exactly but the stem ignores case: for "doc", the file "DOC.db"
      // matches and "doc.DB" does not.
      if (!it->is_regular_file(ec) || it->path().extension() != ".db") continue;
      std::string stem = it->path().stem().string();
      if (SameName(stem, name)) {
        found = stem;
        return true;
      }
    }
    error = db::DbError{db::err::kOpenFailed, "database not found on " + server.serverName + ": " + std::string(name),
                        "", 0};
    return false;
  }
  if (server.kind != db::BackendKind::Odbc) {
    error = db::DbError{db::err::kOpenFailed, "no database catalogue on this kind of server", "", 0};
    return false;
  }
  db::OpenRequest master = server;
  // Connecting to master lets the login succeed even when the wanted database does not exist, so a
  // missing database shows up as an empty result rather than a failed connection.
  master.databaseName = "master";
  master.file.clear();
  master.loginTimeoutSeconds = kCatalogueLoginTimeout;
  auto backend = db::OpenBackend(master, error);
  if (!backend) return false;
  auto rs = backend->Query(
      "SELECT name FROM sys.databases WHERE name = N'" + db::DbSession::SqlText(name) + "'", error);
  if (!rs) return false;
  if (rs->Eof()) {
    error = db::DbError{db::err::kOpenFailed, "database not found on " + server.serverName + ": " + std::string(name),
                        "", 0};
    return false;
  }
  found = rs->Field(size_t{0}).ToText();
  return true;
}

bool AttivaConnessioneDoc(db::DbSession& doc) {
  sys::Procedure proc("MainModule->AttivaConnessioneDoc");
  sys::LogService& log = sys::LogService::Instance();
  bool answer = false;
  // 1.
  proc.Do([&] { log.LogInfo(log.ExecutableName(), "verifico esistenza DB Doc", ""); });
  // 2.-3. The catalogue answers with the given login; a failure here only
  // makes the answer false.
  {
    std::string name;
    db::DbError error;
    const db::OpenRequest& req = doc.Request();
    if (FindDatabaseInCatalogue(req, req.databaseName, name, error)) {
      if (req.kind == db::BackendKind::Embedded) {
        // The file must also open as a database.
        db::OpenRequest file = req;
        // The path uses the catalogue's spelling, not the requested one: asking for "archivio"
        // when the file is "Archivio.db" must open "Archivio.db" where file names are
        // case-sensitive.
        file.file = (fs::path(req.serverName) / (name + ".db")).string();
        auto backend = db::OpenBackend(file, error);
        answer = backend != nullptr;
      } else {
        answer = true;
      }
    }
  }
  // 4.
  proc.Do([&] {
    log.LogInfo(log.ExecutableName(), std::string("verifico esistenza DB Doc con AttivaConnessioneDoc = ") + BoolText(answer),
                "");
  });
  return answer;
}

// Returns 0 when the query fails, the table has no row or the value cannot be read, so a caller
// cannot tell these cases from a stored 0.
double NumeroVersioneTelvaroDOC(db::DbSession& doc) {
  double n = 0;
  bool saved = doc.SuppressErrors();
  doc.SetSuppressErrors(true);
  try {
    auto rs = doc.OpenRecordset("SELECT NumeroVersioneTelvaro FROM Versione", 3, 1, 2);
    if (rs && !rs->Eof()) n = rs->Field("NumeroVersioneTelvaro").AsDouble();
  } catch (...) {
    n = 0;
  }
  // The earlier setting is put back rather than plain false, so a caller that had already silenced
  // errors keeps them silenced. The catch above makes sure this line is reached.
  doc.SetSuppressErrors(saved);
  return n;
}

bool NuovaVersioneTelvaroDOC(db::DbSession& doc, double n) {
  sys::Procedure proc("MainModule->NuovaVersioneTelvaroDOC");
  std::string text;
  bool ok = false;
  // A decimal comma would break the statement, since SQL reads it as a separator: 2,5 has to be
  // written as 2.5.
  proc.Do([&] { text = sys::ReplaceText(sys::SqlNumber(n), ",", "."); });
  proc.Do([&] { ok = doc.Execute("UPDATE Versione SET NumeroVersioneTelvaro=" + text); });
  return ok;
}

// ---- /INDEX ------------------------------------------------------------------

FileOps FileOps::Standard() {
  FileOps f;
  f.copyReplacing = [](const std::string& from, const std::string& to) {
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
  };
  f.remove = [](const std::string& path) {
    std::error_code ec;
    // fs::remove also returns false when there was nothing to delete, so a file that is already
    // gone counts as a failure here.
    return fs::remove(path, ec) && !ec;
  };
  f.rename = [](const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
  };
  return f;
}

bool AggiornaTabellaAllaFirma(steps::StepContext& ctx) { return AggiornaTabellaAllaFirma(ctx, AllaFirmaOptions{}); }

// Returns true after a complete import and also when the source file cannot be opened, which
// counts as nothing to do. An index that does not open or a copy that fails gives false.
bool AggiornaTabellaAllaFirma(steps::StepContext& ctx, const AllaFirmaOptions& options) {
  const FileOps& files = options.files;
  sys::Procedure proc("MainModule->AggiornaTabellaAllaFirma");
  // 1.
  std::string server, database, user, password;
  proc.Do([&] {
    if (!ctx.settings) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
    sys::RegistryReader reader(*ctx.settings);
    reader.Root(sys::RegistryReader::Hive::LocalMachine);
    reader.KeyPath(std::string(sys::kKeySqlIndex));
    server = reader.ReadValue("", "SERVER", "");
    database = reader.ReadValue("", "DATABASE", "");
    user = reader.ReadValue("", "WSID", "");
    password = reader.ReadValue("", "PWD", "");
    sys::LogService::Instance().AddSecret(password);
  });
  // 2.
  proc.Do([&] { Log("AggiornaTabellaAllaFirma - entrata"); });
  bool result = false;
  const std::string pathDati = ctx.paths ? ctx.paths->PathDati : std::string();
  const std::string suiteFile = pathDati + "\\QXFirmaMultipla.mdb";
  const std::string file = sys::NativePath(suiteFile);
  // 3.
  std::unique_ptr<accessfile::AccessDatabase> mdb;
  proc.Do([&] {
    db::DbError error;
    mdb = accessfile::AccessDatabase::Open(file, error);
  });
  if (!mdb) {
    proc.Do([&] { Log("Non trovo il file " + sys::ShownPath(suiteFile) + "\""); });
    proc.Do([&] { Log("AggiornaTabellaAllaFirma - uscita"); });
    return true;
  }
  // 4.
  auto index = std::make_unique<db::DbSession>(
      SecondaryRequest(ctx.practiceRequest, server, database, user, password));
  index->SetErrorReporter(sys::ReportDataAccessError);
  bool opened = false;
  proc.Do([&] {
    if (options.openIndex) {
      db::DbError error;
      auto backend = options.openIndex(index->Request(), error);
      if (backend) index->AttachBackend(std::move(backend));
      // The result is judged by the session's state, so a factory that returns no backend leaves
      // opened false.
      opened = index->IsOpen();
    } else {
      opened = index->Open();
    }
  });
  // 5. Emptying and refilling run in one transaction of the index session: a
  // failure leaves the table as it was, and the file stays for the next run.
  if (opened) {
    proc.Do([&] { Log("Inizio trasferimento tabella AllaFirma da MDB a SQL"); });
    bool began = false;
    proc.Do([&] { began = index->Execute("BEGIN TRANSACTION"); });
    if (began) {
      // The two flags empty the table and reset its counter before the copy. The file's ID values
      // are not carried over, because the transfer leaves the key column out of the fields it
      // writes.
      proc.Do([&] { result = TrasferisciTabellaDaMDB(*mdb, *index, "AllaFirma", "ID", true, true); });
      if (result) {
        // The commit's outcome replaces the copy's: if it reports false, the rollback below runs
        // and the source file is kept.
        proc.Do([&] { result = index->Execute("COMMIT TRANSACTION"); });
      }
      if (!result) {
        // Errors are silenced around the rollback because the server may already have ended the
        // transaction itself, and ROLLBACK without an open one is an error.
        bool saved = index->SuppressErrors();
        index->SetSuppressErrors(true);
        proc.Do([&] { index->Execute("ROLLBACK TRANSACTION"); });
        index->SetSuppressErrors(saved);
      }
    }
    proc.Do([&] { Log(std::string("Fine trasferimento tabella AllaFirma da MDB a SQL - esito = ") + BoolText(result)); });
  }
  // 6.
  proc.Do([&] { mdb->Close(); });
  // Both databases are released before the file is touched, since an open handle can block its
  // deletion on Windows.
  mdb.reset();
  index.reset();
  // 7.
  if (result) {
    // The backup replaces any earlier .bak, so just the latest imported file is kept.
    const std::string bak = file + ".bak";
    proc.Do([&] { Log("Rinomino file " + file + " in " + bak); });
    proc.Do([&] {
      if (!files.copyReplacing(file, bak)) sys::Raise(75, "Path/File access error: " + bak);
    });
    // A file left in place would be imported again by the next run: when it
    // cannot be deleted it is renamed aside, and when that fails too the run
    // says so.
    if (!files.remove(file)) {
      const std::string aside = file + std::string(kAsideSuffix);
      if (!files.rename(file, aside)) {
        proc.Do([&] {
          sys::Raise(75, "Path/File access error: " + file + " can be neither deleted nor renamed; its rows are "
                         "already in the index database");
        });
        // False here does not mean the import was undone: the rows were committed earlier.
        result = false;
      }
    }
  }
  // 8.
  proc.Do([&] { Log("AggiornaTabellaAllaFirma - uscita"); });
  return result;
}

}  // namespace dbkit
