/*
 * Turns a script into batches, runs each one on the session's backend and writes the results as
 * tab-separated text. RunScript drives the path: SplitBatches reads the whole stream before the
 * first batch runs, then each batch goes to QueryAll and its result sets go through
 * PrintRecordset, which passes each value to CellText. Error descriptions take the other way,
 * through MessageText to the error stream. ParseArgs stands apart from this: it turns arguments
 * into Options and opens nothing.
 */
#include "sqlshell/Shell.h"

#include <cctype>
#include <sstream>

#include "tsql/Lexer.h"

namespace sqlshell {

namespace {

// The casts to unsigned char matter: isspace and toupper are undefined for negative values, which
// UTF-8 bytes have where char is signed.
bool IsGoLine(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  // The size test comes first so that both characters exist when read; it also keeps a line such
  // as "GOTO done" as ordinary text.
  return line.size() == 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'G' &&
         std::toupper(static_cast<unsigned char>(line[1])) == 'O';
}

// Empty text counts as blank too.
bool IsBlank(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

const char* const kUsage =
    "usage: telvarodb-sql [--create] DBFILE [SCRIPT]\n"
    "\n"
    "Runs T-SQL on an embedded TelvaroDB database (a SQLite file).\n"
    "Reads SCRIPT, or standard input when SCRIPT is absent or \"-\"; batches are\n"
    "separated by lines holding only GO. Each result set is printed as a header\n"
    "line and tab-separated rows (NULL as NULL); errors go to standard error with\n"
    "their number, the batch and its line in the script.\n"
    "\n"
    "  --create   create DBFILE when it does not exist\n"
    "  --help     show this text\n"
    "\n"
    "Exit status: 0 when every batch ran, 1 when a batch failed, 2 when the\n"
    "database or the script could not be opened.\n";

std::vector<Batch> SplitBatches(std::istream& in) {
  std::vector<Batch> out;
  Batch current;
  bool started = false;
  std::string line;
  int number = 0;
  // Resets current and started even when nothing is kept, so two GO lines in a row yield no batch.
  auto flush = [&] {
    if (started && !IsBlank(current.text)) out.push_back(current);
    current = Batch{};
    started = false;
  };
  while (std::getline(in, line)) {
    ++number;
    // Stripped before the GO test, so a mark followed by GO still separates. A shorter line just
    // compares unequal.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // getline removes only the LF; a CR left here would be doubled when the lines are joined.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsGoLine(line)) {
      flush();
      continue;
    }
    if (!started) {
      // Leading blank lines are left out, so that line 1 of the batch (as the
      // engine counts in its errors) is the script line reported with it.
      if (IsBlank(line)) continue;
      current.firstLine = number;
      started = true;
    } else {
      // The break goes before each further line, so a batch has no trailing CR LF unless it ends
      // in a blank line: "SELECT 1" and "" give "SELECT 1\r\n".
      current.text += "\r\n";
    }
    current.text += line;
  }
  // The last batch needs no closing GO.
  flush();
  return out;
}

std::vector<Batch> SplitBatches(std::string_view script) {
  std::istringstream in{std::string(script)};
  return SplitBatches(in);
}

std::string CellText(const db::Value& value) {
  if (value.IsNull()) return "NULL";
  std::string raw = value.ToText();
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string MessageText(std::string_view text, size_t limit) { return tsql::ShownText(text, limit); }

void PrintRecordset(const db::DbRecordset& rs, std::ostream& out) {
  for (size_t c = 0; c < rs.FieldCount(); ++c) out << (c ? "\t" : "") << rs.FieldName(c);
  out << "\n";
  for (const auto& row : rs.Rows()) {
    for (size_t c = 0; c < row.size(); ++c) out << (c ? "\t" : "") << CellText(row[c]);
    out << "\n";
  }
}

int RunScript(db::DbSession& session, std::istream& script, std::ostream& out, std::ostream& err) {
  int failed = 0;
  int printed = 0;
  auto batches = SplitBatches(script);
  for (size_t i = 0; i < batches.size(); ++i) {
    const Batch& b = batches[i];
    std::vector<db::DbRecordset> sets;
    db::DbError e;
    db::Backend* backend = session.RawBackend();
    if (!backend) e = db::DbError{db::err::kNotOpen, "the database is not open", "", 0};
    // The null test short-circuits, so e keeps the error set above and backend is not
    // dereferenced.
    if (!backend || !backend->QueryAll(b.text, sets, e)) {
      ++failed;
      // The batch number counts only the batches SplitBatches kept; blank ones between GO lines
      // take none.
      err << "error " << e.number << " in batch " << (i + 1) << " (script line " << b.firstLine
          << "): " << MessageText(e.description) << "\n";
      continue;
    }
    for (const auto& rs : sets) {
      // Skipped before the counter, so a set without columns leaves no stray blank line.
      if (rs.FieldCount() == 0) continue;
      // The counter runs across batches, so the blank line also parts the last set of one batch
      // from the first of the next.
      if (printed++) out << "\n";
      PrintRecordset(rs, out);
    }
  }
  out.flush();
  return failed;
}

std::optional<Options> ParseArgs(const std::vector<std::string>& args, std::string& error) {
  Options o;
  std::vector<std::string> positional;
  bool optionsDone = false;
  for (const auto& a : args) {
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && (a == "--help" || a == "-h")) {
      o.help = true;
    } else if (!optionsDone && a == "--create") {
      // A lone "-" fails the size test below and becomes positional, as does a name with a leading
      // dash after "--".
      o.create = true;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      positional.push_back(a);
    }
  }
  // Help needs no database file, so it is answered before the positional arguments are counted; an
  // unknown option has already failed in the loop.
  if (o.help) return o;
  if (positional.empty()) {
    error = "no database file given";
    return std::nullopt;
  }
  if (positional.size() > 2) {
    error = "too many arguments";
    return std::nullopt;
  }
  o.dbFile = positional[0];
  if (positional.size() == 2) o.scriptFile = positional[1];
  return o;
}

}  // namespace sqlshell
