// What the program's pack states of a list: its table, the type of each
// column and the directives of its header. Private to the release library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/Csv.h"

namespace release {

bool EqualsFolded(std::string_view a, std::string_view b);
// A number written with a point (blanks not allowed); false when it is none.
bool ParseNumber(std::string_view text, double& out);

struct ColumnType {
  enum Kind { Text, Integer, Number, Bit, Date } kind = Text;
  size_t width = 0;  // text: the most characters, 0 when unbounded
  bool numeric = false;
  // Empty when `value` fits the type, else what is wrong.
  std::string Check(std::string_view value) const;
};

struct CountRule {
  size_t column = 0;
  std::string value;
  size_t rows = 0;
};

struct Stated {
  demo::CsvTable table;
  std::vector<ColumnType> types;
  std::vector<size_t> keys;  // column indexes
  bool freeOrder = false;
  std::vector<CountRule> counts;
  std::optional<size_t> distinct;
  // The demo's placeholder codes are numbers from this one up (for codes the
  // suite compares as numbers); 0: codes beginning with the placeholder mark.
  long long demoCode = 0;
};

// A cell the release leaves to be supplied: "?" or "?=<demo value>".
inline bool IsOpen(const demo::CsvField& f) { return f && (*f == "?" || f->rfind("?=", 0) == 0); }
// The demo value of an open cell, when it gives one.
inline std::optional<std::string> DemoValue(const demo::CsvField& f) {
  if (f && f->rfind("?=", 0) == 0) return f->substr(2);
  return std::nullopt;
}

// Reads the directives and types of a program-pack list; empty when sound.
std::string ReadStated(const demo::CsvTable& table, Stated& out);
// Checks a supplied list against what is stated; empty when it agrees.
std::string CheckStated(const Stated& stated, const demo::CsvTable& supplied);
// True when the file says it holds placeholder rows.
bool IsPlaceholder(const demo::CsvTable& table);

}  // namespace release
