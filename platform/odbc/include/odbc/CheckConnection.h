// The connection check behind `telvarodb --check-connection`.
#pragma once

#include <ostream>

#include "dbaccess/Backend.h"

namespace db {

// Opens the database of the request and reports, one line each, whether the
// server answered, whether the database is there and the integration version
// read from Versione. Only reads: nothing in the database changes. True when
// all three were found. Works for every backend kind; for SQL Server it tells
// an unreachable server from a missing database.
// `readVersion` false checks only the first two (the index database keeps no
// Versione table).
bool CheckConnection(const OpenRequest& request, std::ostream& out, bool readVersion = true);

}  // namespace db
