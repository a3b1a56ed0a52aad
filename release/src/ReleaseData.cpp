/*
 * Looks up release lists by name, checks them against the program's own pack and hands out their
 * rows once they agree. Pack::Verify and Pack::Get both go through Pack::Load, which settles a
 * name on the first request and keeps the outcome for later ones. Load reads the program's copy
 * into a Stated, picks the file to use, the release folder's before the program's, and passes its
 * table to CheckStated. There an empty string means agreement and any other text is the reason for
 * refusal. A List is created after that check has passed, so its readers work on rows whose
 * columns and cell types are known to fit.
 */
#include "release/ReleaseData.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "Stated.h"

namespace release {

namespace fs = std::filesystem;

// ---- List -------------------------------------------------------------------

List::List(std::string name, std::string path, bool placeholder, demo::CsvTable table)
    : name_(std::move(name)), path_(std::move(path)), placeholder_(placeholder), table_(std::move(table)) {}

// Column throws for an unknown name, so a caller unsure of a column asks here first; ColumnIndex
// reports "none" as a negative index.
bool List::HasColumn(std::string_view column) const { return table_.ColumnIndex(std::string(column)) >= 0; }

size_t List::Column(std::string_view column) const {
  const int i = table_.ColumnIndex(std::string(column));
  if (i < 0) throw std::logic_error("release list " + name_ + " has no column " + std::string(column));
  return static_cast<size_t>(i);
}

// The reference points into this list's table and lives no longer than the List. A row past the
// end throws std::out_of_range from at(), an unknown column std::logic_error from Column; the
// first derives from the second, so one handler can catch both.
const std::optional<std::string>& List::Field(size_t row, std::string_view column) const {
  return table_.rows.at(row)[Column(column)];
}

std::string List::Text(size_t row, std::string_view column) const { return Field(row, column).value_or(""); }

// NULL reads as 0, the same as a stored 0; a caller that must tell them apart uses Field.
int64_t List::Int(size_t row, std::string_view column) const {
  const auto& f = Field(row, column);
  if (!f) return 0;
  int64_t v = 0;
  std::from_chars(f->data(), f->data() + f->size(), v);
  return v;
}

double List::Number(size_t row, std::string_view column) const {
  const auto& f = Field(row, column);
  if (!f) return 0;
  double v = 0;
  ParseNumber(*f, v);
  return v;
}

// The row is a 0-based index, the result a line of the file the list was read from, or 0 when no
// line was recorded for that row.
int List::Line(size_t row) const { return row < table_.rowLines.size() ? table_.rowLines[row] : 0; }

// Returns 0-based row indexes in file order. The comparison is on the exact text, and a NULL cell
// matches no value, not even an empty one.
std::vector<size_t> List::RowsWhere(std::string_view column, std::string_view value) const {
  const size_t c = Column(column);
  std::vector<size_t> out;
  for (size_t i = 0; i < table_.rows.size(); ++i)
    if (table_.rows[i][c] && *table_.rows[i][c] == value) out.push_back(i);
  return out;
}

// ---- Check ------------------------------------------------------------------

std::string Check::Text() const {
  switch (state) {
    case State::Valid:
      return placeholder ? "valid, placeholder rows (not official reference data): " + path : "valid: " + path;
    case State::Missing: {
      std::string where;
      // The separator is added from the second folder on, as `where` is empty just for the first.
      for (const auto& s : searched) where += (where.empty() ? "" : ", ") + s;
      return "missing: " + name + ".csv not found in " + where;
    }
    case State::Invalid:
      return "invalid: " + path + ": " + reason;
  }
  return {};
}

// ---- checking a supplied list against the stated one -------------------------

namespace {

// NULL stays without quotes, so a message tells it from the text 'NULL' and from the empty text
// ''.
std::string Shown(const demo::CsvField& f) { return f ? "'" + *f + "'" : "NULL"; }

std::string At(const demo::CsvTable& t, size_t row) {
  return "line " + std::to_string(row < t.rowLines.size() ? t.rowLines[row] : 0) + ": ";
}

// The row as one text, for counting distinct rows.
std::string RowKey(const std::vector<demo::CsvField>& row) {
  // A filled cell is marked 1 and a NULL 0, which keeps NULL and empty text apart: the cells AT
  // and NULL give "1AT", separator, "0", separator. The separator keeps the pairs A,BC and AB,C
  // from giving one key.
  std::string k;
  for (const auto& f : row) {
    k += f ? "1" + *f : "0";
    k += '\x1f';
  }
  return k;
}

// NULL equals only NULL. In a numeric column the values are compared as numbers, so a stated 1
// accepts a supplied 1.0; in a text column 1 and 01 differ.
bool SameValue(const ColumnType& type, const demo::CsvField& stated, const demo::CsvField& given) {
  if (!stated || !given) return !stated && !given;
  if (type.numeric) {
    double a = 0, b = 0;
    if (ParseNumber(*stated, a) && ParseNumber(*given, b)) return a == b;
  }
  return *stated == *given;
}

// True when the stated row's stated cells all hold in `given`.
bool Matches(const Stated& s, const std::vector<demo::CsvField>& stated, const std::vector<demo::CsvField>& given) {
  // Open cells put no demand on the supplied row. given[c] is read without a bounds check, so both
  // rows must have the stated width.
  for (size_t c = 0; c < stated.size(); ++c)
    if (!IsOpen(stated[c]) && !SameValue(s.types[c], stated[c], given[c])) return false;
  return true;
}

std::string Describe(const Stated& s, const std::vector<demo::CsvField>& row) {
  std::string out;
  for (size_t c = 0; c < row.size(); ++c) {
    if (IsOpen(row[c])) continue;
    out += (out.empty() ? "" : ", ") + s.table.columns[c] + "=" + Shown(row[c]);
  }
  return out;
}

}  // namespace

// Returns the first disagreement found, or an empty string. The order of the steps matters: the
// columns are compared first because later steps use the stated column positions in the supplied
// rows, and the row counts before the pairing, which uses the stated row positions in the supplied
// table.
std::string CheckStated(const Stated& s, const demo::CsvTable& supplied) {
  const demo::CsvTable& stated = s.table;
  // Columns, by name and in order.
  bool sameColumns = supplied.columns.size() == stated.columns.size();
  // With differing column counts the loop does not start, so the shorter header is not read past
  // its end.
  for (size_t c = 0; sameColumns && c < stated.columns.size(); ++c)
    sameColumns = EqualsFolded(stated.columns[c], supplied.columns[c]);
  if (!sameColumns) {
    std::string want;
    for (const auto& c : stated.columns) want += (want.empty() ? "" : ",") + c;
    return "line " + std::to_string(supplied.headerLine) + ": the columns must be " + want;
  }
  // Every cell filled and of its column's type.
  for (size_t r = 0; r < supplied.rows.size(); ++r) {
    for (size_t c = 0; c < stated.columns.size(); ++c) {
      const demo::CsvField& f = supplied.rows[r][c];
      // This comes before the type check because "?" would pass as ordinary text in a TEXT column.
      if (IsOpen(f))
        return At(supplied, r) + stated.columns[c] + " is left to be supplied by the release pack";
      // A NULL has no text to check against a type. It is judged further down, against the stated
      // value or as an open cell nobody filled.
      if (f)
        if (std::string bad = s.types[c].Check(*f); !bad.empty())
          return At(supplied, r) + stated.columns[c] + ": " + bad;
    }
  }
  // As many rows as the release states.
  if (supplied.rows.size() != stated.rows.size()) {
    const int line = supplied.rowLines.empty() ? supplied.headerLine : supplied.rowLines.back();
    return "line " + std::to_string(line) + ": the list ends after " + std::to_string(supplied.rows.size()) +
           " rows; the release states " + std::to_string(stated.rows.size());
  }
  // The stated values, in place or (free order) anywhere.
  std::vector<size_t> pairedWith(stated.rows.size());
  // Either branch fills pairedWith, the supplied row that answers each stated row; the check for
  // unfilled open cells below depends on it.
  if (!s.freeOrder) {
    for (size_t r = 0; r < stated.rows.size(); ++r) {
      for (size_t c = 0; c < stated.columns.size(); ++c) {
        const demo::CsvField& want = stated.rows[r][c];
        if (!IsOpen(want) && !SameValue(s.types[c], want, supplied.rows[r][c]))
          return At(supplied, r) + stated.columns[c] + " is " + Shown(supplied.rows[r][c]) +
                 "; the release states " + Shown(want);
      }
      pairedWith[r] = r;
    }
  } else {
    // The most specific stated rows pick first, so that a looser one cannot
    // take the row a stricter one needs.
    std::vector<size_t> order(stated.rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A NULL counts as stated, since it must be met by a NULL. A row TER,EW,COMPANIES HOUSE,UK
    // scores 4 and TER,?,?,? scores 1, so the first one picks before the second could take its
    // row.
    auto statedCells = [&](size_t r) {
      return std::count_if(stated.rows[r].begin(), stated.rows[r].end(), [](const auto& f) { return !IsOpen(f); });
    };
    // Stable, so that equally specific rows pick in the order of the pack.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return statedCells(a) > statedCells(b); });
    std::vector<bool> used(supplied.rows.size(), false);
    for (size_t r : order) {
      bool found = false;
      for (size_t g = 0; g < supplied.rows.size() && !found; ++g) {
        // A supplied row answers one stated row at most. Both lists have the same length here, so
        // once every stated row has found its partner no supplied row is left over.
        if (used[g] || !Matches(s, stated.rows[r], supplied.rows[g])) continue;
        used[g] = found = true;
        pairedWith[r] = g;
      }
      // No supplied line can be blamed for a row that is absent, so the message gives the line in
      // the program's pack.
      if (!found)
        return "the release states a row " + Describe(s, stated.rows[r]) + " (line " +
               std::to_string(stated.rowLines[r]) + " of the program's pack) that the list lacks";
    }
  }
  // A cell left to be supplied must be supplied, not NULL.
  for (size_t r = 0; r < stated.rows.size(); ++r)
    for (size_t c = 0; c < stated.columns.size(); ++c)
      if (IsOpen(stated.rows[r][c]) && !supplied.rows[pairedWith[r]][c])
        return At(supplied, pairedWith[r]) + stated.columns[c] + " is empty; the release pack must supply it";
  // Counts, over distinct rows.
  std::set<std::string> seen;
  // Points into supplied.rows, which stays unchanged here, and keeps the first of several equal
  // rows.
  std::vector<const std::vector<demo::CsvField>*> distinct;
  for (const auto& row : supplied.rows)
    if (seen.insert(RowKey(row)).second) distinct.push_back(&row);
  if (s.distinct && distinct.size() != *s.distinct)
    return std::to_string(distinct.size()) + " distinct rows; the release states " + std::to_string(*s.distinct);
  // Counts run over the distinct rows: with P1 and P2 both FR and P1 given twice, FR counts 2, not
  // 3. A NULL cell is not counted.
  for (const auto& rule : s.counts) {
    size_t n = 0;
    for (const auto* row : distinct)
      if ((*row)[rule.column] && *(*row)[rule.column] == rule.value) ++n;
    if (n != rule.rows)
      return std::to_string(n) + " rows with " + stated.columns[rule.column] + " '" + rule.value +
             "'; the release states " + std::to_string(rule.rows);
  }
  return {};
}

// The prefix shows that the fault lies in the stated table, so nobody looks for it in the supplied
// one.
std::string CheckAgainstStated(const demo::CsvTable& stated, const demo::CsvTable& supplied) {
  Stated s;
  if (std::string bad = ReadStated(stated, s); !bad.empty()) return "the program's pack: " + bad;
  return CheckStated(s, supplied);
}

// ---- Pack -------------------------------------------------------------------

namespace {

// equivalent() needs existing folders; for others the normalized paths are compared, so that
// x/../y and y still count as one.
bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

Pack::Pack(std::string releaseDir, std::string programDir, bool demo)
    : releaseDir_(std::move(releaseDir)), programDir_(std::move(programDir)), demo_(demo) {
  // Reads the members because the parameters have been moved from. An emptied releaseDir_ makes
  // Load search the one folder once and name it once.
  if (!releaseDir_.empty() && SameFolder(releaseDir_, programDir_)) releaseDir_.clear();
}

const Check& Pack::Verify(std::string_view name) { return Load(name).check; }

// Gives nullptr for a list that is missing or invalid; Verify has the reason. The pack keeps
// ownership of the list.
const List* Pack::Get(std::string_view name) {
  Entry& e = Load(name);
  return e.check.Ok() ? e.list.get() : nullptr;
}

// Looks just in the program's folder, because a list without a stated copy there cannot become
// valid. An unreadable folder gives no names instead of an exception, and the sort is needed as
// directory order is unspecified.
std::vector<std::string> Pack::Names() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(programDir_, ec))
    if (e.is_regular_file() && e.path().extension() == ".csv") out.push_back(e.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

Pack::Entry& Pack::Load(std::string_view name) {
  // Failures are kept as well, so a file added or corrected after the first request is noticed
  // only by a new Pack.
  if (auto it = entries_.find(name); it != entries_.end()) return it->second;
  Entry& e = entries_[std::string(name)];
  Check& c = e.check;
  c.name = std::string(name);
  const std::string file = std::string(name) + ".csv";
  if (!releaseDir_.empty()) c.searched.push_back(releaseDir_);
  c.searched.push_back(programDir_);

  std::error_code ec;
  const fs::path statedPath = fs::path(programDir_) / file;
  fs::path path = statedPath;
  if (!releaseDir_.empty() && fs::is_regular_file(fs::path(releaseDir_) / file, ec)) path = fs::path(releaseDir_) / file;
  c.path = path.string();
  if (!fs::is_regular_file(statedPath, ec)) {
    // Equal paths mean that neither folder has the file. Otherwise the release folder has one, but
    // there is nothing to check it against.
    if (path == statedPath) {
      c.state = State::Missing;
    } else {
      c.state = State::Invalid;
      c.reason = "the program's release pack states nothing of this list (" + statedPath.string() + " is missing)";
    }
    return e;
  }
  // Set ahead of the checks, so that an early return below has to give just the reason.
  c.state = State::Invalid;
  demo::CsvTable statedTable, supplied;
  std::string error;
  if (!demo::ReadCsvFile(statedPath.string(), statedTable, error)) {
    // The fault is in the program's copy, even when the path chosen above is the release folder's
    // file.
    c.path = statedPath.string();
    c.reason = error;
    return e;
  }
  Stated s;
  if (std::string bad = ReadStated(statedTable, s); !bad.empty()) {
    c.path = statedPath.string();
    c.reason = bad;
    return e;
  }
  // Without a file in the release folder the program's copy is checked against itself. It passes
  // only if it leaves no cell open and meets its own counts.
  if (path == statedPath) {
    supplied = statedTable;
  } else if (!demo::ReadCsvFile(path.string(), supplied, error)) {
    // The reader puts the path in front; the check names it already.
    c.reason = error.substr(std::min(error.size(), path.string().size() + 2));
    return e;
  }
  c.placeholder = IsPlaceholder(supplied);
  if (c.placeholder && !demo_) {
    c.reason =
        "placeholder rows (not official reference data): only a demo installation (Demo=1 in [TelvaroDB]) takes them";
    return e;
  }
  if (std::string bad = CheckStated(s, supplied); !bad.empty()) {
    c.reason = bad;
    return e;
  }
  c.state = State::Valid;
  // The table is moved out last, after the check has read it. A list exists only beside
  // State::Valid, which is what Get relies on.
  e.list = std::make_unique<List>(c.name, c.path, c.placeholder, std::move(supplied));
  return e;
}

}  // namespace release
