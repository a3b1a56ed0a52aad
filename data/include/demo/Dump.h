// A canonical text of a whole database file (an embedded database or a
// native Access file, both SQLite underneath), so that two databases can be
// compared as texts: "a second run changes nothing", "resuming gives the
// same result as an uninterrupted run".
//
// The text lists the tables sorted by name (case-insensitive), each with its
// columns in declared order and their declared types, then its rows sorted
// as texts. Values are normalised: NULL; numbers by value (an integral real
// prints as the integer, 3.0 as 3; other reals with 15 significant digits);
// texts between apostrophes with apostrophes doubled and control characters
// escaped; blobs as x'..'. SQLite's own tables are left out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace demo {

// Writes the canonical dump of `file` (opened read-only) to `out`; false with
// `error` when the file cannot be read as a database.
bool DumpDatabase(const std::string& file, std::ostream& out, std::string& error);

// The dump as a text; throws std::runtime_error when the file cannot be read.
std::string CanonicalDump(const std::string& file);

// The lines of `a` not in `b` ("- ...") and of `b` not in `a` ("+ ..."), at
// most `limit` of them; empty when the dumps are equal.
std::vector<std::string> DumpDifferences(const std::string& a, const std::string& b, size_t limit = 50);

}  // namespace demo
