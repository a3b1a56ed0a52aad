// The T-SQL runtime as a loadable SQLite extension: the collation TSQL_CI
// and the tsql_* functions that our databases' schemas and indexes use, so
// that the sqlite3 shell and other SQLite tools can open the files:
//
//   sqlite3 demo/db/Ornavia.db
//   sqlite> .load build/tsql/extension/telvarodb-sqlite
//   sqlite> PRAGMA integrity_check;
#include "tsql/Runtime.h"

SQLITE_EXTENSION_INIT1

namespace {

int Init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  const int rc = tsql::runtime::Register(db);
  if (rc != SQLITE_OK && error) *error = sqlite3_mprintf("the T-SQL runtime could not be installed (code %d)", rc);
  return rc;
}

}  // namespace

// The entry point SQLite derives from the file name (telvarodb-sqlite.so),
// and the generic one.
extern "C" __attribute__((visibility("default"))) int sqlite3_telvarodbsqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  return Init(db, error, api);
}

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** error,
                                                                            const sqlite3_api_routines* api) {
  return Init(db, error, api);
}
