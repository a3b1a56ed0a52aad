#include <sqlite3.h>

#include "tsql/Runtime.h"

namespace tsql::runtime {

// Not built yet: refuse, so nothing runs without SQL Server's meaning.
int Register(sqlite3*) { return SQLITE_ERROR; }

}  // namespace tsql::runtime
