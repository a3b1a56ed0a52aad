// Copying a table of an Access file into the table of the same name of an
// SQL database, column by column by name (MainModule of the suite).
//
// Values read from a file are outside input: a key value that goes into a
// statement text must be an integral number (any other value is refused
// with an error for that row); every other value travels through the row
// writer, never through statement text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "access/AccessDatabase.h"
#include "dbaccess/DbSession.h"
#include "dbaccess/Value.h"

namespace dbkit {

// The error number of a key value that is not an integral number ("Type
// mismatch").
inline constexpr long kBadKeyValue = 13;

// The key as an integer: Integer values, and Float/Decimal values without a
// fraction; nullopt for anything else (texts included).
std::optional<int64_t> IntegralKey(const db::Value& value);

// MainModule->TrasferisciTabellaDaMDB: every row of the file's table appended
// under a new ID (after AzzeraTabella when `clearFirst`).
bool TrasferisciTabellaDaMDB(accessfile::AccessDatabase& mdb, db::DbSession& target, std::string_view table,
                             std::string_view keyColumn, bool clearFirst, bool resetCounter);

// MainModule->AggiornaTabellaDaMDB: every row inserted (`insertMode`) or
// rewritten by its key. With `keepKeys` an inserted row takes the file's key
// and the counter follows it upwards (never down).
bool AggiornaTabellaDaMDB(accessfile::AccessDatabase& mdb, db::DbSession& target, std::string_view table,
                          std::string_view keyColumn, bool insertMode, bool keepKeys);

// MainModule->AllineaTabellaComeTabellaInMDB: the target table made equal to
// the file's: rows inserted or rewritten by key, then (only when every row
// was written) the rows the file lacks deleted. Uses #PerTelvaroDB.
bool AllineaTabellaComeTabellaInMDB(accessfile::AccessDatabase& mdb, db::DbSession& target, std::string_view table,
                                    std::string_view keyColumn);

}  // namespace dbkit
