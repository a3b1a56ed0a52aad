/*
 * Checks how a Pack accepts, refuses and reads lists, using small CSV files written to a scratch
 * folder. A test writes a program pack, in most cases an office file beside it, then builds a Pack
 * and looks at the verdict, the reason and the rows. A Pack keeps its first verdict on a name, so
 * changed files need a new Pack. The expected reasons are parts of messages and contain line
 * numbers, so adding or removing a line in a CSV text moves them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "release/ReleaseData.h"

namespace fs = std::filesystem;

namespace {

// A program pack and an installation's release folder in a scratch folder.
class ReleaseTest : public ::testing::Test {
 protected:
  // Process id and test name keep tests that run at the same time apart. The folder is cleared
  // first, as a run that was cut short may have left one under the same name.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("release_test_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    program_ = root_ / "program";
    office_ = root_ / "office";
    fs::create_directories(program_);
    fs::create_directories(office_);
  }
  // GoogleTest calls this even after a failed ASSERT, so the scratch folder goes in that case too.
  void TearDown() override { fs::remove_all(root_); }

  // Binary mode keeps "\n" as one byte on any platform. The stream is a temporary, closed at the
  // end of the statement, so the file is complete before a Pack reads it; an existing file is
  // replaced.
  static void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  fs::path root_;
  fs::path program_;  // the pack installed with the program
  fs::path office_;   // the installation's release-data folder
};

// What a release states of a small FEDRA list: two codes given in full, one
// whose description is left to the pack, one left open entirely.
const char* kStated =
    "# FEDRA list XYZ of release 9.9\n"
    "#types: TEXT(5),TEXT(10),TEXT(40)\n"
    "#key: fed_Tabella,fed_Codice\n"
    "fed_Tabella,fed_Codice,fed_Descrizione\n"
    "XYZ,AA,FIRST\n"
    "XYZ,BB,?\n"
    "XYZ,?,?\n"
    "XYZ,DD,\"FOURTH, WITH COMMA\"\n";

// Agrees with kStated in all stated cells and fills the open ones. It needs no #types line,
// because the types are taken from the program's copy.
const char* kComplete =
    "# office pack\n"
    "fed_Tabella,fed_Codice,fed_Descrizione\n"
    "XYZ,AA,FIRST\n"
    "XYZ,BB,SECOND\n"
    "XYZ,CC,THIRD\n"
    "XYZ,DD,\"FOURTH, WITH COMMA\"\n";

// One stated list is held against a series of office files, most of them with a single deviation,
// so that the reason shows which check caught it.
TEST_F(ReleaseTest, SuppliedListIsCheckedAgainstWhatTheReleaseStates) {
  Write(program_ / "Loader.csv", kStated);
  struct Case {
    const char* what;
    const char* supplied;  // nullptr: no file in the office folder
    release::State state;
    const char* reason;    // a part of the reason
  };
  const Case cases[] = {
      {"complete and agreeing", kComplete, release::State::Valid, ""},
      {"only the program's pack, cells open", nullptr, release::State::Invalid,
       "line 6: fed_Descrizione is left to be supplied"},
      {"a row short",
       "fed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST\nXYZ,BB,SECOND\nXYZ,CC,THIRD\n",
       release::State::Invalid, "line 4: the list ends after 3 rows; the release states 4"},
      {"a stated code changed",
       "fed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST\nXYZ,BX,SECOND\nXYZ,CC,THIRD\nXYZ,DD,\"FOURTH, WITH "
       "COMMA\"\n",
       release::State::Invalid, "line 3: fed_Codice is 'BX'; the release states 'BB'"},
      {"a stated description changed",
       "fed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST\nXYZ,BB,SECOND\nXYZ,CC,THIRD\nXYZ,DD,FOURTH\n",
       release::State::Invalid, "line 5: fed_Descrizione is 'FOURTH'"},
      {"a malformed line",
       "fed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST\nXYZ,BB,SE\"COND\nXYZ,CC,THIRD\nXYZ,DD,X\n",
       release::State::Invalid, "line 3: quote inside an unquoted field"},
      {"a field too many", "fed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST,EXTRA\n", release::State::Invalid,
       "line 2: 4 fields, the header has 3"},
      {"a supplied cell left open",
       "fed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST\nXYZ,BB,?\nXYZ,CC,THIRD\nXYZ,DD,\"FOURTH, WITH COMMA\"\n",
       release::State::Invalid, "line 3: fed_Descrizione is left to be supplied"},
      {"an open cell given as NULL",
       "fed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST\nXYZ,BB,\nXYZ,CC,THIRD\nXYZ,DD,\"FOURTH, WITH COMMA\"\n",
       release::State::Invalid, "line 3: fed_Descrizione is empty; the release pack must supply it"},
      {"a text too long for its column",
       "fed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST\nXYZ,BB,SECOND\nXYZ,CCCCCCCCCCC,THIRD\nXYZ,DD,\"FOURTH, "
       "WITH COMMA\"\n",
       release::State::Invalid, "line 4: fed_Codice: 'CCCCCCCCCCC' is longer than 10 characters"},
      {"other columns", "fed_Tabella,fed_Codice\nXYZ,AA\n", release::State::Invalid,
       "line 1: the columns must be fed_Tabella,fed_Codice,fed_Descrizione"},
      {"placeholder rows outside a demo",
       "#placeholder: demo\nfed_Tabella,fed_Codice,fed_Descrizione\nXYZ,AA,FIRST\nXYZ,BB,[demo] 2\nXYZ,#01,[demo] "
       "3\nXYZ,DD,\"FOURTH, WITH COMMA\"\n",
       release::State::Invalid, "only a demo installation (Demo=1 in [TelvaroDB]) takes them"},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to a failure message, which would otherwise show just the shared
    // lines of the loop.
    SCOPED_TRACE(c.what);
    // The file of the previous case must go, or the case without an office file would find it.
    fs::remove(office_ / "Loader.csv");
    if (c.supplied) Write(office_ / "Loader.csv", c.supplied);
    // Built anew in each round because a Pack does not look at a file again once it has a verdict.
    release::Pack pack(office_.string(), program_.string(), false);
    const release::Check& check = pack.Verify("Loader");
    EXPECT_EQ(check.state, c.state) << check.Text();
    // An empty reason is found in any text, so for the valid case this proves nothing and the
    // state above decides.
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    // Get must agree with Verify: a list for a valid state, nullptr for the others.
    EXPECT_EQ(pack.Get("Loader") != nullptr, c.state == release::State::Valid);
    // The file named is the one at fault.
    EXPECT_EQ(check.path, ((c.supplied ? office_ : program_) / "Loader.csv").string());
  }
}

TEST_F(ReleaseTest, ValidListReadsItsRowsAndLines) {
  Write(program_ / "Loader.csv", kStated);
  Write(office_ / "Loader.csv", kComplete);
  release::Pack pack(office_.string(), program_.string(), false);
  const release::List* list = pack.Get("Loader");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Size(), 4u);
  EXPECT_EQ(list->Text(2, "fed_Codice"), "CC");
  // The column name is given in other letter case on purpose, and the quoted comma must come back
  // as part of the text.
  EXPECT_EQ(list->Text(3, "FED_DESCRIZIONE"), "FOURTH, WITH COMMA");
  EXPECT_EQ(list->Line(0), 3);
  EXPECT_FALSE(list->Placeholder());
  EXPECT_EQ(list->RowsWhere("fed_Codice", "BB"), std::vector<size_t>{1});
  // A wrong column name is an error of the caller and throws; it must not look like a NULL cell.
  EXPECT_THROW(list->Field(0, "fed_Nothing"), std::logic_error);
}

TEST_F(ReleaseTest, MissingListNamesTheFoldersSearched) {
  release::Pack pack(office_.string(), program_.string(), false);
  const release::Check& check = pack.Verify("Nowhere");
  EXPECT_EQ(check.state, release::State::Missing);
  // The office folder comes first, in the order of the search.
  EXPECT_EQ(check.Text(), "missing: Nowhere.csv not found in " + office_.string() + ", " + program_.string());
  // A file of the office with nothing stated to check it against is refused.
  Write(office_ / "Unknown.csv", kComplete);
  // The same Pack can be used here, since "Unknown" is first asked for after its file was written.
  EXPECT_NE(pack.Verify("Unknown").reason.find("states nothing of this list"), std::string::npos);
}

TEST_F(ReleaseTest, ListStatedInFullIsTakenFromTheProgramsPack) {
  // No cell is open, so the program's copy passes the check against itself and serves as the list
  // without an office file.
  Write(program_ / "Full.csv",
        "#types: TEXT(3),TEXT(20)\nfed_Codice,fed_Descrizione\nAT,AUSTRIA\nBE,BELGIO\n");
  release::Pack pack(office_.string(), program_.string(), false);
  const release::List* list = pack.Get("Full");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Path(), (program_ / "Full.csv").string());
  EXPECT_EQ(list->Text(1, "fed_Descrizione"), "BELGIO");
}

// Covers lists whose rows may come in any order and may repeat, where counts are taken over
// distinct rows.
TEST_F(ReleaseTest, FreeOrderCountsAndDistinctRows) {
  // Five rows are stated, one in full and four with just the first cell, but 4 distinct ones, so a
  // valid file must repeat exactly one row.
  Write(program_ / "Registers.csv",
        "#types: TEXT(5),TEXT(10),TEXT(40),TEXT(2)\n"
        "#key: fed_Tabella,fed_Codice\n"
        "#order: free\n"
        "#count: fed_AltriDati FR=2,DE=1\n"
        "#distinct: 4\n"
        "fed_Tabella,fed_Codice,fed_Descrizione,fed_AltriDati\n"
        "TER,EW,COMPANIES HOUSE,UK\n"
        "TER,?,?,?\nTER,?,?,?\nTER,?,?,?\nTER,?,?,?\n");
  struct Case {
    const char* what;
    const char* rows;
    const char* reason;  // empty: valid
  };
  // In the valid case P1 appears twice: five rows, four distinct, of which P1 and P2 are FR and B1
  // is DE. With P2 changed to DE there are still four distinct rows, but just one FR, so the count
  // rule reports it. Without a repeat the FR and DE counts hold and the distinct rule fails with
  // 5.
  const Case cases[] = {
      {"the stated row anywhere, one batch repeated", "TER,P1,PARIS,FR\nTER,P2,LYON,FR\nTER,EW,COMPANIES HOUSE,UK\n"
                                                       "TER,B1,BERLIN,DE\nTER,P1,PARIS,FR\n", ""},
      {"the stated row missing", "TER,P1,PARIS,FR\nTER,P2,LYON,FR\nTER,EX,OTHER,UK\nTER,B1,BERLIN,DE\nTER,P1,PARIS,FR\n",
       "the release states a row fed_Tabella='TER', fed_Codice='EW'"},
      {"a count off", "TER,P1,PARIS,FR\nTER,P2,LYON,DE\nTER,EW,COMPANIES HOUSE,UK\nTER,B1,BERLIN,DE\nTER,P1,PARIS,FR\n",
       "1 rows with fed_AltriDati 'FR'; the release states 2"},
      {"no repeat", "TER,P1,PARIS,FR\nTER,P2,LYON,FR\nTER,EW,COMPANIES HOUSE,UK\nTER,B1,BERLIN,DE\nTER,B2,BONN,IT\n",
       "5 distinct rows; the release states 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows are written below a header without directives; order, counts and types come from the
    // program's copy.
    Write(office_ / "Registers.csv", std::string("fed_Tabella,fed_Codice,fed_Descrizione,fed_AltriDati\n") + c.rows);
    release::Pack pack(office_.string(), program_.string(), false);
    const release::Check& check = pack.Verify("Registers");
    // An empty reason marks the case that must pass.
    if (*c.reason == 0) {
      EXPECT_TRUE(check.Ok()) << check.Text();
    } else {
      EXPECT_FALSE(check.Ok());
      EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    }
  }
}

TEST_F(ReleaseTest, ProgramPackMustDeclareItsTypes) {
  // Two columns and no types: the lengths differ, so the list is refused before its rows are
  // looked at. With no release folder given, the program's copy is the file in use.
  Write(program_ / "Untyped.csv", "a,b\n1,2\n");
  release::Pack pack("", program_.string(), false);
  EXPECT_NE(pack.Verify("Untyped").reason.find("no #types: line"), std::string::npos);
}

// Writes a demo pack from the program's pack and reads it back through the same checks an office
// file has to pass.
TEST_F(ReleaseTest, DemoPackFillsOpenCellsWithMarkedPlaceholders) {
  Write(program_ / "Loader.csv", kStated);
  // Six rows with 5 distinct ones, so the demo pack has to repeat a row to fulfil the header. One
  // open number carries its own demo value, 7, which must be used as it stands.
  Write(program_ / "Registers.csv",
        "#types: TEXT(5),TEXT(10),TEXT(40),TEXT(2),LONG\n"
        "#key: fed_Tabella,fed_Codice\n"
        "#order: free\n"
        "#count: fed_AltriDati FR=3,DE=1\n"
        "#distinct: 5\n"
        "fed_Tabella,fed_Codice,fed_Descrizione,fed_AltriDati,fed_NroEnum\n"
        "TER,EW,COMPANIES HOUSE,UK,0\n"
        "TER,?,?,?,?\nTER,?,?,?,?=7\nTER,?,?,?,?\nTER,?,?,?,?\nTER,?,?,?,?\n");
  Write(program_ / "Full.csv", "#types: TEXT(3)\nc\nAT\n");
  // Codes the suite compares as numbers get numeric placeholders.
  Write(program_ / "Acts.csv", "#types: LONG,TEXT(10)\n#key: tbd_IDSpecie,tbd_Codice\n#democode: 99901\n"
                               "tbd_IDSpecie,tbd_Codice\n1,168\n1,?\n5,?\n");
  const fs::path demoDir = root_ / "demo";
  std::string error;
  // An ASSERT, because the rest of the test reads the files written here.
  ASSERT_TRUE(release::WriteDemoPack(program_.string(), demoDir.string(), error)) << error;
  EXPECT_TRUE(fs::exists(demoDir / "README.md"));
  EXPECT_FALSE(fs::exists(demoDir / "Full.csv"));  // stated in full: read from the program's pack

  // The last argument admits placeholder rows; the last Pack of this test reads the same folder
  // without it.
  release::Pack demo(demoDir.string(), program_.string(), true);
  for (const char* name : {"Loader", "Registers", "Full", "Acts"}) EXPECT_TRUE(demo.Verify(name).Ok()) << demo.Verify(name).Text();
  const release::List* loader = demo.Get("Loader");
  ASSERT_NE(loader, nullptr);
  EXPECT_TRUE(loader->Placeholder());
  EXPECT_EQ(loader->Text(0, "fed_Descrizione"), "FIRST");
  // rfind with position 0 tests whether the text begins with the mark.
  EXPECT_EQ(loader->Text(1, "fed_Descrizione").rfind("[demo]", 0), 0u);
  // This list has no #democode, so the open code becomes a marked text and not a number.
  EXPECT_EQ(loader->Text(2, "fed_Codice"), "#01");
  const release::List* reg = demo.Get("Registers");
  ASSERT_NE(reg, nullptr);
  // Three distinct FR rows, one of them repeated.
  EXPECT_EQ(reg->RowsWhere("fed_AltriDati", "FR").size(), 4u);
  // Row 2 is the second open row, the one stated with "?=7".
  EXPECT_EQ(reg->Text(2, "fed_NroEnum"), "7");
  EXPECT_EQ(reg->Text(5, "fed_Codice"), reg->Text(1, "fed_Codice"));  // the one repeated batch
  const release::List* acts = demo.Get("Acts");
  ASSERT_NE(acts, nullptr);
  // The numbers start at the 99901 of #democode and run on through the list: the next open code
  // gets 99902, although its tbd_IDSpecie is 5 and not 1.
  EXPECT_EQ(acts->Text(1, "tbd_Codice"), "99901");
  EXPECT_EQ(acts->Text(2, "tbd_Codice"), "99902");

  // The same files are refused by an office installation.
  release::Pack office(demoDir.string(), program_.string(), false);
  // Loader is refused for its placeholder mark. Full passes, because the demo folder has no copy
  // of it and the program's own, without that mark, is read.
  EXPECT_FALSE(office.Verify("Loader").Ok());
  EXPECT_TRUE(office.Verify("Full").Ok());
}

}  // namespace
