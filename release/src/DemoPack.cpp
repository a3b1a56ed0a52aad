/*
 * Turns the program's stated lists into placeholder lists, one CSV file at a time. WriteDemoPack
 * reads a list, derives its rules with ReadStated, lets Fill work on a copy of the rows, and puts
 * the result through CheckStated before it opens the output file. Fill settles stated counts and
 * repeated rows first, since both decide what an open cell may receive. The text helpers then
 * shape the values and quote them for the file. The first list that fails ends the run, and files
 * written before it stay in the folder.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "Stated.h"
#include "release/ReleaseData.h"

namespace release {

namespace fs = std::filesystem;

namespace {

// NULL is written as nothing and an empty text as a quoted pair, so the two stay distinct in the
// file. A leading '#' is quoted because a placeholder code in the first column would otherwise
// make its row look like a comment line.
std::string CsvCell(const demo::CsvField& f) {
  if (!f) return "";
  const std::string& v = *f;
  const bool quote = v.empty() || v.find_first_of(",\"\r\n") != std::string::npos || v.front() == ' ' ||
                     v.back() == ' ' || v.front() == '#';
  if (!quote) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The width counts UTF-8 characters, not bytes: bytes of the form 10xxxxxx continue a character
// and are not counted, so the cut falls just before the lead byte of the first character too many.
// Width 0 means no limit.
std::string CutTo(const std::string& text, size_t width) {
  if (!width) return text;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == width) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// Pads to two digits and grows beyond that: 1 gives "#01", 12 gives "#12", 100 gives "#100".
std::string Code(size_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 2) digits = "0" + digits;
  return std::string(1, kPlaceholderCodeMark) + digits;
}

// The list's own name for placeholder texts: the part after the step's name.
std::string ShortName(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Fills the open cells of `s` into `rows`; empty when done, else why not.
std::string Fill(const Stated& s, const std::string& name, std::vector<std::vector<demo::CsvField>>& rows) {
  const demo::CsvTable& t = s.table;
  rows = t.rows;
  // Values the counts still need, per column, in the order they are stated.
  std::map<size_t, std::vector<std::pair<std::string, size_t>>> needed;
  // Only the shortfall is kept. If a rule wants 3 rows with A and one stated row already has it, 2
  // are still to be placed.
  for (const auto& rule : s.counts) {
    size_t have = 0;
    for (const auto& row : t.rows)
      if (row[rule.column] && !IsOpen(row[rule.column]) && *row[rule.column] == rule.value) ++have;
    if (have < rule.rows) needed[rule.column].push_back({rule.value, rule.rows - have});
  }
  // A stated number of distinct rows: the last open rows repeat the first
  // open ones with the same stated cells, and are not filled on their own.
  std::vector<size_t> copyOf(rows.size(), rows.size());
  if (s.distinct && rows.size() > *s.distinct) {
    // Two rows are alike when they are open in the same columns and equal in the stated ones; only
    // then can one repeat the other without changing a stated cell.
    auto fullyOpenAlike = [&](size_t a, size_t b) {
      for (size_t c = 0; c < t.columns.size(); ++c) {
        const bool oa = IsOpen(t.rows[a][c]), ob = IsOpen(t.rows[b][c]);
        if (oa != ob || (!oa && t.rows[a][c] != t.rows[b][c])) return false;
      }
      return true;
    };
    size_t copies = rows.size() - *s.distinct, from = 0;
    // Copies are taken from the end while sources advance from the start. With 5 wholly open rows
    // and 3 distinct, row 4 copies row 0 and row 3 copies row 1. As a source always lies before
    // its copy and `from` never goes back, no source is itself a copy.
    for (size_t r = rows.size(); copies > 0 && r-- > 0;) {
      while (from < r && !fullyOpenAlike(from, r)) ++from;
      if (from >= r) break;
      copyOf[r] = from++;
      --copies;
    }
  }
  size_t codes = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    // Copies are skipped here so that they use up neither a code nor a value still needed by a
    // count.
    if (copyOf[r] != rows.size()) continue;
    for (size_t c = 0; c < t.columns.size(); ++c) {
      demo::CsvField& f = rows[r][c];
      if (!IsOpen(f)) continue;
      const ColumnType& type = s.types[c];
      // A demo value named in the cell comes first, then a value a count still needs, and only
      // then a placeholder by type.
      if (auto v = DemoValue(f)) {
        f = *v;
        continue;
      }
      if (auto it = needed.find(c); it != needed.end() && !it->second.empty()) {
        f = it->second.front().first;
        if (--it->second.front().second == 0) it->second.erase(it->second.begin());
        continue;
      }
      const bool key = std::find(s.keys.begin(), s.keys.end(), c) != s.keys.end();
      if (type.kind == ColumnType::Integer || type.kind == ColumnType::Number || type.kind == ColumnType::Bit) {
        f = "0";
      } else if (type.kind == ColumnType::Date) {
        // Below 8 characters, "[demo] " with its 7 would leave no room for anything after it, so
        // narrow texts get a code, as keys do.
        f = "2000-01-01";
      } else if (key || (type.width && type.width < 8)) {
        // The counter runs across all columns of the list, so a code is not handed out twice.
        // Numeric codes start at demoCode itself, the others at "#01".
        f = s.demoCode ? std::to_string(s.demoCode + static_cast<long long>(codes++)) : Code(++codes);
        // A code is never shortened, unlike a text: "#100" cut to 3 characters would equal the
        // tenth code, "#10".
        if (type.width && f->size() > type.width)
          return t.columns[c] + " holds " + std::to_string(type.width) + " characters, too few for placeholder code " +
                 *f;
      } else {
        // The row number keeps texts apart until the width cuts it off: width 10 turns "[demo]
        // UfficioEntrate 3" into "[demo] Uff".
        f = CutTo("[demo] " + ShortName(name) + " " + std::to_string(r + 1), type.width);
      }
    }
  }
  // Copying waits until the source rows are filled; earlier it would carry over their open cells.
  for (size_t r = 0; r < rows.size(); ++r)
    if (copyOf[r] != rows.size()) rows[r] = rows[copyOf[r]];
  return {};
}

}  // namespace

bool WriteDemoPack(const std::string& programDir, const std::string& outDir, std::string& error) {
  std::error_code ec;
  std::vector<std::string> paths;
  for (const auto& e : fs::directory_iterator(programDir, ec))
    if (e.is_regular_file() && e.path().extension() == ".csv") paths.push_back(e.path().string());
  if (ec) {
    error = programDir + ": the program's release pack cannot be read (" + ec.message() + ")";
    return false;
  }
  // Directory order is unspecified; sorting makes the run, and which error is reported first,
  // repeatable.
  std::sort(paths.begin(), paths.end());
  fs::create_directories(outDir, ec);
  if (ec) {
    error = outDir + ": cannot be created (" + ec.message() + ")";
    return false;
  }
  size_t written = 0;
  for (const auto& path : paths) {
    demo::CsvTable t;
    if (!demo::ReadCsvFile(path, t, error)) return false;
    Stated s;
    if (std::string bad = ReadStated(t, s); !bad.empty()) {
      error = path + ": " + bad;
      return false;
    }
    bool open = false;
    for (const auto& row : t.rows)
      for (const auto& f : row) open = open || IsOpen(f);
    if (!open) continue;
    demo::CsvTable filled = t;
    if (std::string bad = Fill(s, t.name, filled.rows); !bad.empty()) {
      error = path + ": " + bad;
      return false;
    }
    // The filled rows must meet the same stated rules, so a list that Fill could not satisfy stops
    // here, before its file is created.
    if (std::string bad = CheckStated(s, filled); !bad.empty()) {
      error = path + ": the placeholders do not satisfy the list: " + bad;
      return false;
    }
    // The file name is kept because it is what ties the filled list to its stated one.
    const fs::path out = fs::path(outDir) / fs::path(path).filename();
    std::ofstream f(out, std::ios::binary);
    f << "# not official reference data: placeholder rows of the demo installation,\n"
         "# made from the program's own pack. The stated codes and counts are the\n"
         "# release's; every text beginning \"[demo]\" and every code beginning \""
      << kPlaceholderCodeMark << "\" is made up.\n";
    f << "#placeholder: demo\n";
    for (size_t c = 0; c < t.columns.size(); ++c) f << (c ? "," : "") << t.columns[c];
    f << "\n";
    for (const auto& row : filled.rows) {
      for (size_t c = 0; c < row.size(); ++c) f << (c ? "," : "") << CsvCell(row[c]);
      f << "\n";
    }
    if (!f) {
      error = out.string() + ": cannot be written";
      return false;
    }
    ++written;
  }
  std::ofstream readme(fs::path(outDir) / "README.md", std::ios::binary);
  readme << "# Demo release pack: not official reference data\n\n"
            "Written by `telvarodb --init-demo`. Each file here fills, with placeholders,\n"
            "the cells that the program's own release pack leaves to be supplied by an\n"
            "office's release pack; lists that the program's pack states in full are\n"
            "read from there and are not copied here.\n\n"
            "- Texts begin with \"[demo]\".\n"
            "- Codes begin with \""
         << kPlaceholderCodeMark
         << "\" followed by digits (\"" << kPlaceholderCodeMark << "01\", \"" << kPlaceholderCodeMark
         << "02\", ...): no official FEDRA list, revenue-office\n"
            "  list or tax-code list uses that character, so a placeholder can never be\n"
            "  taken for an official code. In a list whose codes the suite compares as\n"
            "  numbers, placeholder codes are numbers above every official code of that\n"
            "  list, as its file in the program's pack says (#democode:).\n"
            "- Numbers are 0 unless the program's pack names a demo value.\n\n"
            "Every file carries a `#placeholder:` line; telvarodb refuses such a file\n"
            "unless the settings file marks the installation as a demo (`Demo=1` in\n"
            "`[TelvaroDB]`), so these rows never reach an office database.\n";
  (void)written;
  return true;
}

}  // namespace release
