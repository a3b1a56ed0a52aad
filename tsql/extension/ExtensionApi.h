// Included before every source of the loadable extension: SQLite's calls go
// through the table of routines the loading program hands over, so the
// module works in any program that loads it (the sqlite3 shell, other
// SQLite tools), whichever SQLite it carries.
#pragma once

#include <sqlite3ext.h>

extern const sqlite3_api_routines* sqlite3_api;
