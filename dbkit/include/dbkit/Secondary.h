// The secondary databases: the document-management database and the index
// database (MainModule of the suite).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace dbkit {

// A Boolean as the suite's CStr writes it: "True" / "False".
inline const char* BoolText(bool v) { return v ? "True" : "False"; }

// Looks a database name up in the catalogue of the server that `server`
// names (serverName, userName, password; databaseName is ignored). On the
// embedded engine a server is a folder and its databases are the "<name>.db"
// files in it; on SQL Server the catalogue is sys.databases, reached with a
// 120-second login time-out. Names compare without regard to case. True with
// `found` set to the catalogue's spelling; false with `error` set when the
// name is absent or the server cannot be reached. Never puts the password
// in `error`.
bool FindDatabaseInCatalogue(const db::OpenRequest& server, std::string_view name, std::string& found,
                             db::DbError& error);

// An identifier in brackets, "]" doubled: [name].
std::string BracketIdentifier(std::string_view name);

// The request for another database on the same kind of backend as
// `practice`: server, database and login replaced, no file, no creation.
db::OpenRequest SecondaryRequest(const db::OpenRequest& practice, std::string server, std::string database,
                                 std::string user, std::string password);

// MainModule->AttivaConnessioneDoc: the session's DatabaseName exists on its
// ServerName and can be reached with its UserName and Password.
bool AttivaConnessioneDoc(db::DbSession& doc);

// "SELECT NumeroVersioneTelvaro FROM Versione", first row; 0 on any failure,
// without an error report.
double NumeroVersioneTelvaroDOC(db::DbSession& doc);
// MainModule->NuovaVersioneTelvaroDOC: "UPDATE Versione SET
// NumeroVersioneTelvaro=<n>" with a point as decimal separator. Answers
// whether the statement succeeded.
bool NuovaVersioneTelvaroDOC(db::DbSession& doc, double n);

// The file operations of the /INDEX run's last step, replaceable in tests.
struct FileOps {
  std::function<bool(const std::string& from, const std::string& to)> copyReplacing;
  std::function<bool(const std::string& path)> remove;
  std::function<bool(const std::string& from, const std::string& to)> rename;
  static FileOps Standard();
};

// Where the transferred file goes when it cannot be deleted.
inline constexpr std::string_view kAsideSuffix = ".trasferito";

// MainModule->AggiornaTabellaAllaFirma, the /INDEX run: AllaFirma of
// PathDati\QXFirmaMultipla.mdb into the index database (emptied and refilled
// in one transaction), then the file copied to ".bak" and deleted (renamed
// aside when it cannot be deleted; false when neither works).
bool AggiornaTabellaAllaFirma(steps::StepContext& ctx);

// What the /INDEX run may have replaced (tests): the file operations and the
// opener of the index database's backend (db::OpenBackend when empty).
struct AllaFirmaOptions {
  FileOps files = FileOps::Standard();
  std::function<std::unique_ptr<db::Backend>(const db::OpenRequest&, db::DbError&)> openIndex;
};
bool AggiornaTabellaAllaFirma(steps::StepContext& ctx, const AllaFirmaOptions& options);

}  // namespace dbkit
