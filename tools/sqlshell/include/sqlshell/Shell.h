// telvarodb-sql: a small shell for the embedded engine. The parts that decide
// what the shell does live here, apart from main(), so they can be tested.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/DbSession.h"

namespace sqlshell {

struct Batch {
  std::string text;  // its lines joined with CR LF, as the program sends batches
  int firstLine = 1; // script line of the batch's first line (1-based)
};

// Splits a script at lines that hold only GO (any case, blanks around it).
// Blank lines before a batch's first statement are left out; batches holding
// nothing but blanks are dropped. A UTF-8 byte-order mark that opens the
// script is skipped.
std::vector<Batch> SplitBatches(std::istream& in);
std::vector<Batch> SplitBatches(std::string_view script);

// A value as one cell: NULL as "NULL", dates in canonical form, bits as 1/0;
// tab, CR, LF and backslash inside a text as \t \r \n \\ so that each row
// stays one line.
std::string CellText(const db::Value& value);

// An error text as the shell prints it: one line of at most `limit` bytes
// (cut at a character boundary, "..." added), control characters as \xNN,
// whatever the message repeats of the script.
std::string MessageText(std::string_view text, size_t limit = 1000);

// A header line with the column names, then one line per row; tab-separated.
void PrintRecordset(const db::DbRecordset& rs, std::ostream& out);

// Runs every batch of the script on the session, printing every result set
// (a blank line between two) to `out` and errors (number, batch, script line, description) to `err`.
// Later batches still run after a failed one. Answers the number of failed batches.
int RunScript(db::DbSession& session, std::istream& script, std::ostream& out, std::ostream& err);

struct Options {
  std::string dbFile;
  std::string scriptFile;  // empty or "-": standard input
  bool create = false;
  bool help = false;
};

// Parses the command line (without the program name); nullopt with `error`
// set when it does not make sense.
std::optional<Options> ParseArgs(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace sqlshell
