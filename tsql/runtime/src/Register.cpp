#include "Internal.h"

namespace tsql::runtime {

int Register(sqlite3* db) {
  using namespace detail;
  for (int (*step)(sqlite3*) :
       {RegisterCollation, RegisterArithmetic, RegisterStrings, RegisterDates, RegisterConvert}) {
    const int rc = step(db);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace tsql::runtime
