#include "odbc/CheckConnection.h"

#include "odbc/OdbcBackend.h"

namespace db {

namespace {

std::string Describe(const OpenRequest& r) {
  switch (r.kind) {
    case BackendKind::Odbc: {
      std::string cs;
      DbError ignored;
      if (!odbc::BuildConnectionString(r, cs, ignored))
        return "SQL Server '" + r.serverName + "', database '" + r.databaseName + "'";
      return odbc::DescribeTarget(cs);  // never the password
    }
    case BackendKind::Access:
      return "Access file '" + r.file + "'";
    case BackendKind::Embedded:
    default:
      return "embedded database " +
             (r.file.empty() ? "'" + r.serverName + "/" + r.databaseName + ".db'" : "'" + r.file + "'");
  }
}

}  // namespace

bool CheckConnection(const OpenRequest& request, std::ostream& out, bool readVersion) {
  out << "checking " << Describe(request) << "\n";
  DbError error;
  auto backend = OpenBackend(request, error);
  if (!backend) {
    // A server that accepts the login without the database tells the two
    // failures apart.
    bool canSplit = request.kind == BackendKind::Odbc && !request.databaseName.empty() &&
                    !request.options.count("ConnectionString");
    if (canSplit) {
      OpenRequest serverOnly = request;
      serverOnly.databaseName.clear();
      DbError serverError;
      if (OpenBackend(serverOnly, serverError)) {
        out << "  server reachable: yes\n";
        out << "  database '" << request.databaseName << "' present: no (" << error.description << ")\n";
        return false;
      }
    }
    out << "  server reachable: no (" << error.description << ")\n";
    return false;
  }
  out << "  server reachable: yes\n";
  out << "  database present: yes\n";
  if (!readVersion) return true;
  auto rs = backend->Query("SELECT NumeroVersioneTelvaro FROM Versione", error);
  if (!rs) {
    out << "  version: not read (" << error.description << ")\n";
    return false;
  }
  if (rs->Eof() || rs->FieldCount() == 0) {
    out << "  version: not read (table Versione has no row)\n";
    return false;
  }
  out << "  version: " << rs->Field(size_t{0}).ToText("NULL") << "\n";
  return !rs->Field(size_t{0}).IsNull();
}

}  // namespace db
