// Release data: the reference rows that steps and loaders write but that the
// program does not carry in its code. Each list is one CSV file (the format of
// data/README.md) named after the step or loader that writes it, optionally
// followed by the list's own name ("AggiornaDB_RV_34_SP1.UfficioEntrate").
//
// Two folders take part:
// - the program's own pack, installed with the program: for every list, what
//   the release states of it (codes, keys, given descriptions, rows given in
//   full, counts), with "?" in each cell the release leaves to be supplied;
// - the installation's release-data folder (setting ReleaseDataDir), where an
//   office puts the complete lists of its release.
// A list is taken from the release-data folder when the file is there, else
// from the program's pack; either way it is checked against the program's
// pack before anything is written, and it is used only when it is complete
// and agrees with every stated value.
//
// Directives of a program-pack file (comment lines):
//   #types: TEXT(3),LONG,...       the type of each column (as for Access files)
//   #key: col1,col2                the columns that name a row
//   #order: free                   stated rows may stand anywhere (default: in place)
//   #count: col VALUE=N,VALUE=N    N rows (distinct) hold VALUE in col
//   #distinct: N                   the list holds N distinct rows
//   #democode: N                   the demo's placeholder codes are the numbers
//                                  N, N+1, ... (codes the suite compares as numbers)
// Cells: "?" to be supplied; "?=V" to be supplied, the demo uses V.
// A file with a "#placeholder:" line holds placeholder rows (the demo pack);
// it is refused unless the installation is a demo.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/Csv.h"

namespace release {

// One list that passed its check.
class List {
 public:
  List(std::string name, std::string path, bool placeholder, demo::CsvTable table);

  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  // The rows are the demo's placeholders, not official data.
  bool Placeholder() const { return placeholder_; }
  size_t Size() const { return table_.rows.size(); }
  const std::vector<std::string>& Columns() const { return table_.columns; }
  bool HasColumn(std::string_view column) const;

  // A cell; nullopt is NULL. An unknown column is a programming error
  // (std::logic_error): the program's pack fixes the columns.
  const std::optional<std::string>& Field(size_t row, std::string_view column) const;
  // NULL reads as an empty text, a 0 number.
  std::string Text(size_t row, std::string_view column) const;
  int64_t Int(size_t row, std::string_view column) const;
  double Number(size_t row, std::string_view column) const;
  bool IsNull(size_t row, std::string_view column) const { return !Field(row, column); }
  // The line of the file a row stands on.
  int Line(size_t row) const;

  // The rows whose `column` equals `value`, in order.
  std::vector<size_t> RowsWhere(std::string_view column, std::string_view value) const;

 private:
  size_t Column(std::string_view column) const;

  std::string name_;
  std::string path_;
  bool placeholder_;
  demo::CsvTable table_;
};

enum class State { Valid, Missing, Invalid };

// The outcome of checking one list.
struct Check {
  std::string name;
  State state = State::Missing;
  std::string path;                   // the file checked (Missing: where it was expected)
  std::string reason;                 // Invalid: what is wrong, "line N: ..." where a line is at fault
  std::vector<std::string> searched;  // the folders looked in, in order
  bool placeholder = false;

  bool Ok() const { return state == State::Valid; }
  // One line for the log and the console: "valid", "missing (searched ...)",
  // "invalid: <path>: line N: ...".
  std::string Text() const;
};

class Pack {
 public:
  // `releaseDir` is the installation's folder (empty: the program's pack
  // alone); `programDir` the pack installed with the program; placeholder
  // files are accepted only when `demo`.
  Pack(std::string releaseDir, std::string programDir, bool demo);

  const std::string& ReleaseDir() const { return releaseDir_; }
  const std::string& ProgramDir() const { return programDir_; }
  bool Demo() const { return demo_; }

  // Reads and checks a list once; later calls answer from memory.
  const Check& Verify(std::string_view name);
  // The list when its check passed, else nullptr.
  const List* Get(std::string_view name);

  // The names of every list of the program's pack, sorted.
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    Check check;
    std::unique_ptr<List> list;
  };
  Entry& Load(std::string_view name);

  std::string releaseDir_;
  std::string programDir_;
  bool demo_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// Checks `supplied` (read from `path`) against the program's `stated` list.
// Empty when it agrees; else the reason, "line N: ..." where a line is at
// fault. Exposed for tests and tools.
std::string CheckAgainstStated(const demo::CsvTable& stated, const demo::CsvTable& supplied);

// The placeholder value the demo pack writes for the cells the release
// leaves open, and the rule its codes follow: every placeholder code starts
// with this character, which no official list uses.
inline constexpr char kPlaceholderCodeMark = '#';

// Writes the demo pack into `outDir`: for every list of `programDir` that
// leaves cells open, a file with those cells filled with plainly marked
// placeholders (texts beginning "[demo]", codes beginning "#", numbers 0)
// and the stated values kept, plus a README. Lists the program's pack states
// in full are not copied: they are read from the program's pack. False with
// `error` when a list cannot be filled (the program's pack is at fault).
bool WriteDemoPack(const std::string& programDir, const std::string& outDir, std::string& error);

}  // namespace release
