#include <gtest/gtest.h>

#include <locale>

#include "system/Text.h"

namespace {

TEST(runctl_Text, SqlNumberIsLocaleFreeShortestForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{926, "926"},      {344.4, "344.4"}, {409.2, "409.2"}, {412.1, "412.1"},
               {-99, "-99"},      {0, "0"},         {-0.0, "0"},      {0.1, "0.1"},
               {1936.27, "1936.27"}, {1e20, "1e+20"}, {1.0 / 0.0, "NULL"}};
  for (const auto& c : cases) EXPECT_EQ(sys::SqlNumber(c.value), c.text) << c.value;
}

// A comma-decimal locale: the real Italian one when installed, else a
// facet that behaves the same for numbers.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

std::locale CommaLocale() {
  for (const char* name : {"it_IT.UTF-8", "it_IT.utf8", "de_DE.UTF-8"}) {
    try {
      return std::locale(name);
    } catch (const std::runtime_error&) {
    }
  }
  return std::locale(std::locale::classic(), new CommaPunct);
}

TEST(runctl_Text, RegionalNumberFollowsTheLocaleSqlNumberDoesNot) {
  std::locale saved = std::locale::global(CommaLocale());
  EXPECT_EQ(sys::RegionalNumber(344.4), "344,4");
  EXPECT_EQ(sys::RegionalNumber(123456.5), "123456,5");  // no grouping
  EXPECT_EQ(sys::RegionalNumber(926), "926");
  EXPECT_EQ(sys::SqlNumber(412.1), "412.1");
  std::locale::global(saved);
  EXPECT_EQ(sys::RegionalNumber(344.4), "344.4");
}

TEST(runctl_Text, QuotingAndReplacing) {
  EXPECT_EQ(sys::SqlEscape("SANT'ANGELO DEI LOMBARDI"), "SANT''ANGELO DEI LOMBARDI");
  EXPECT_EQ(sys::SqlQuoted("DC'1"), "'DC''1'");
  EXPECT_EQ(sys::SqlQuoted(""), "''");
  EXPECT_EQ(sys::ReplaceText("1,5,,2", ",", "."), "1.5..2");
  EXPECT_EQ(sys::ReplaceText("aaa", "aa", "b"), "ba");
  EXPECT_EQ(sys::ReplaceText("abc", "", "x"), "abc");
  EXPECT_EQ(sys::UpperAscii("/nogestdoc /Usufrutto"), "/NOGESTDOC /USUFRUTTO");
  EXPECT_EQ(sys::NativePath("/srv/dati\\Temp\\TelvaroDB.mdb"), "/srv/dati/Temp/TelvaroDB.mdb");
}

}  // namespace
