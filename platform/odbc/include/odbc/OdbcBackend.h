// SQL Server (or any ODBC data source) behind the data-access interface.
//
// The backend talks to the unixODBC driver manager; the driver is FreeTDS by
// default. Texts travel as UTF-8 (FreeTDS is told ClientCharset=UTF-8), values
// are always bound as parameters, and neither the password nor the full
// connection string ever reaches an error text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dbaccess/Backend.h"

namespace db {

// Opens an ODBC connection for the request. Options read from request.options:
//   "ConnectionString"        a complete DSN-less string used as given (tests,
//                             other drivers); the fields below are then ignored
//   "Driver"                  ODBC driver name as registered in odbcinst.ini
//                             (default "FreeTDS")
//   "Port"                    TCP port (default: the driver's, 1433)
//   "TdsVersion"              FreeTDS protocol version, e.g. "7.4"
//   "Encrypt"                 "request" (default: encrypt when the server offers
//                             it), "require"/"yes", "off"/"no"
//   "TrustServerCertificate"  "yes" to accept any server certificate (default no)
//   "DateFormat"              "dmy", "mdy", ... sent as SET DATEFORMAT after login
// An empty userName asks for integrated login, which Linux cannot do: the open
// fails with a clear error.
std::unique_ptr<Backend> OpenOdbcBackend(const OpenRequest& request, DbError& error);

namespace odbc {

// The value made safe for a connection string: returned unchanged when it holds
// none of ; { } = and no outer blanks, otherwise wrapped in braces with every }
// doubled (ODBC's brace rule).
std::string QuoteValue(std::string_view value);

// Builds the connection string for a request (see OpenOdbcBackend). False, with
// `error` set, when the request cannot be served (integrated login, bad option).
// The result holds the password: never log it; use DescribeTarget instead.
bool BuildConnectionString(const OpenRequest& request, std::string& out, DbError& error);

// A loggable description of a connection string: driver, server, port and
// database only ("driver 'FreeTDS', server 'sql01', port 1433, database 'Studio'").
std::string DescribeTarget(std::string_view connectionString);

// The value of `key` in an ODBC connection string (brace-quoted values
// unquoted), or empty. Key match is case-insensitive.
std::string ConnectionStringValue(std::string_view connectionString, std::string_view key);

// True when the server name designates this machine: empty, ".", "(local)",
// "localhost", 127.0.0.1, ::1 or this host's name, with any \instance or
// ,port suffix and tcp: prefix ignored.
bool IsLocalServer(std::string_view serverName);

}  // namespace odbc
}  // namespace db
