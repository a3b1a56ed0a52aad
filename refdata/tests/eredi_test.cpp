// Heir relationships: the unguarded writers, the guarded write and its two
// tests, the full list on the engine, errors ending the list.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "refdata/TipiErede.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

// Thirteen rows, written without a telematic code. Categories 8 and 9 each occur twice, so the
// category alone does not identify a row.
const std::vector<std::pair<std::string, int>> kPrimoStadio = {
    {"Coniuge", 1}, {"Figlio/Figlia", 2}, {"Fratello/Sorella", 3}, {"Fratello uni./Sorella uni.", 4},
    {"Padre/Madre", 5}, {"Nonno paterno/Nonna paterna", 6}, {"Nonno materno/Nonna materna", 7},
    {"Nipote", 8}, {"Cognato/Cognata", 8}, {"Estraneo", 9}, {"Ente", 9}, {"Nipote discendente", 10},
    {"Suocero/Suocera", 11}};

// Flattens a recorded write into one line, key first and fields in the order they were set, so
// that one comparison covers table, names, values and order. A Null shows as NULL. Example:
// "cisTipiEredi ter_ID=0 ter_Descrizione=Coniuge ter_TipoErede=1".
std::string FieldText(const db::RowWrite& w) {
  std::string out = w.table + " " + w.keyColumn + "=" + w.keyValue.ToText("NULL");
  for (const auto& [name, value] : w.fields) out += " " + name + "=" + value.ToText("NULL");
  return out;
}

// These two writers leave the question of duplicates to their caller; running either one twice
// gives two equal rows.
TEST(TipiErede, WritersAddARowEachTimeTheyRun) {
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  auto writer = s->NewRowWriter();
  AddTipoErede(*writer, "Coniuge", 1);
  AddTipoErede(*writer, "Coniuge", 1);
  AddTipoEredeTelematico(*writer, "Coniuge di nipote (figli di fratello o sorella)", 8, 115);
  AddTipoEredeTelematico(*writer, "Coniuge di nipote (figli di fratello o sorella)", 8, 115);
  // No existence test: nothing but the writes reaches the database.
  EXPECT_EQ(state->statements, (std::vector<std::string>{"INSERT cisTipiEredi", "INSERT cisTipiEredi",
                                                         "INSERT cisTipiEredi", "INSERT cisTipiEredi"}));
  ASSERT_EQ(state->writes.size(), 4u);
  // The plain writer does not mention ter_CodiceTelematico at all, which is why first-stage rows
  // show NULL there on the engine.
  EXPECT_EQ(FieldText(state->writes[1]), "cisTipiEredi ter_ID=0 ter_Descrizione=Coniuge ter_TipoErede=1");
  EXPECT_EQ(FieldText(state->writes[3]),
            "cisTipiEredi ter_ID=0 ter_Descrizione=Coniuge di nipote (figli di fratello o sorella) "
            "ter_TipoErede=8 ter_CodiceTelematico=115");
  EXPECT_EQ(state->writeModes, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(log.Errors(), 0);
}

// The row is left out only when both lookups find something. Each lookup also asks for the
// category, so the same code or description under another category does not count.
TEST(TipiErede, GuardedWriteNeedsBothCodeAndDescriptionToSkip) {
  const std::string codeQuery = "SELECT * FROM cisTipiEredi WHERE ter_CodiceTelematico=1 AND ter_TipoErede=1";
  const std::string descQuery = "SELECT * FROM cisTipiEredi WHERE ter_Descrizione='Parte unione civile' AND ter_TipoErede=1";
  struct Case {
    bool codeFound, descFound, writes;
  };
  // All four combinations of the two answers; three of them must write.
  for (const Case& c : std::vector<Case>{{true, true, false}, {true, false, true}, {false, true, true},
                                         {false, false, true}}) {
    SCOPED_TRACE(testing::Message() << "code " << c.codeFound << " description " << c.descFound);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    auto one = Rows({"ter_ID"}, {{Value::Integer(7)}});
    // A lookup for which no rule is added finds nothing, so leaving a rule out is how the "not
    // found" cases are made.
    if (c.codeFound) state->rules.push_back({"ter_CodiceTelematico=1", false, one});
    if (c.descFound) state->rules.push_back({"ter_Descrizione=", false, one});
    AggiornaTipoErede(ctx, "Parte unione civile", 1, 1);
    // Both lookups are expected in all four cases: the second is made even when the first has
    // already settled that the row must be written.
    std::vector<std::string> expected = {codeQuery, descQuery};
    if (c.writes) expected.push_back("INSERT cisTipiEredi");
    EXPECT_EQ(state->statements, expected);
    if (c.writes) {
      ASSERT_EQ(state->writes.size(), 1u);
      EXPECT_EQ(FieldText(state->writes[0]),
                "cisTipiEredi ter_ID=0 ter_Descrizione=Parte unione civile ter_TipoErede=1 ter_CodiceTelematico=1");
    }
  }
}

// The apostrophe is doubled only inside the SQL text of the lookup. The write takes the value as a
// field, where doubling it would store a second apostrophe.
TEST(TipiErede, ADescriptionWithAnApostropheIsLookedUpEscapedAndWrittenAsIs) {
  LogCapture log;
  FakeStep fake;
  auto& [state, s, ctx] = fake;
  AggiornaTipoErede(ctx, "Figlio dell'altro", 2, 99);
  // Three statements: the lookup by code, the lookup by description and the insert. The assertion
  // protects the index used next.
  ASSERT_EQ(state->statements.size(), 3u);
  // The doubled form an earlier release may have stored counts as the same row.
  EXPECT_EQ(state->statements[1],
            "SELECT * FROM cisTipiEredi WHERE (ter_Descrizione='Figlio dell''altro' OR ter_Descrizione='Figlio "
            "dell''''altro') AND ter_TipoErede=2 ORDER BY CASE WHEN ter_Descrizione='Figlio dell''altro' THEN 0 ELSE "
            "1 END");
  ASSERT_EQ(state->writes.size(), 1u);
  // The description is the first field the writer sets, so index 0 is the one to read.
  EXPECT_EQ(state->writes[0].fields[0].second, Value::Text("Figlio dell'altro"));
}

// A test that could not be made adds nothing: the row may well be there.
TEST(TipiErede, ALookupThatFailsAddsNothing) {
  // Each lookup is refused in turn while the other finds nothing. An empty answer in place of the
  // refused one would lead to an insert, so the refusal itself must be what holds the write back.
  for (const char* refused : {"ter_CodiceTelematico=99", "ter_Descrizione="}) {
    SCOPED_TRACE(refused);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    state->rules.push_back({refused, true, std::nullopt});
    AggiornaTipoErede(ctx, "Figlio", 2, 99);
    EXPECT_TRUE(state->writes.empty());
  }
}


// The policy decides whether a refused write costs one row or the rest of the list.
TEST(TipiErede, AnErrorPassedUpEndsTheListAtThatRow) {
  struct Case {
    sys::ErrorPolicy policy;
    size_t writesAttempted;  // the third write fails
    int errors;
  };
  // No lookup has a rule here, so each one finds nothing and every entry of the list leads to a
  // write; under GoOn the attempts therefore equal the length of the list.
  const size_t all = std::size(kTipiErede);
  for (const Case& c : std::vector<Case>{{sys::ErrorPolicy::GoOn, all, 1},
                                         // reported by the writer, the guarded write and the list
                                         {sys::ErrorPolicy::StopOnFirst, 3, 3}}) {
    LogCapture log;
    sys::LogService::Instance().SetErrorPolicy(c.policy);
    FakeStep fake;
    fake.ReportErrorsToLog();
    auto& [state, s, ctx] = fake;
    // The index counts from zero, so 2 refuses the third write. That attempt is still recorded,
    // which is why StopOnFirst expects 3 writes and not 2.
    state->failWriteAt = 2;
    // Under StopOnFirst the error leaves the list function as a RunError, so a caller has to be
    // ready for it; under GoOn the call returns normally.
    if (c.policy == sys::ErrorPolicy::StopOnFirst)
      EXPECT_THROW(AggiornaTipiErede(ctx), sys::RunError);
    else
      AggiornaTipiErede(ctx);
    EXPECT_EQ(state->writes.size(), c.writesAttempted);
    EXPECT_EQ(log.Errors(), c.errors);
    EXPECT_TRUE(log.Contains("MainModule->AddTipoEredeTelematico\t2627 (write refused by the test)"));
    // The list's own handler is reached only when the error is passed up. Under GoOn it must not
    // appear, since the error was dealt with further down.
    EXPECT_EQ(log.Contains("MainModule->AggiornaTipiErede"), c.policy == sys::ErrorPolicy::StopOnFirst);
  }
}

TEST(TipiErede, WithoutASessionTheGuardedWriteReportsAndWritesNothing) {
  LogCapture log;
  // A default context has no session. The guarded write turns that into a logged error 91 and
  // returns instead of throwing.
  steps::StepContext ctx;
  AggiornaTipoErede(ctx, "Coniuge", 1, 1);
  EXPECT_TRUE(log.Contains("MainModule->AggiornaTipoErede\t91 (Object variable or With block variable not set)"));
}

// Runs the heir functions on the engine. The session, context, folder and skip reason come from
// PracticeDb.
class TipiEredeEngine : public testing::Test, protected PracticeDb {
 protected:
  void SetUp() override {
    // With a skip reason set there is no usable session to prepare; the test bodies check the same
    // reason before they do anything else.
    if (!skip.empty()) return;
    // New rows are numbered from 1, below the IDs 100 to 102 that one test inserts by hand, so
    // they sort ahead of them.
    Counters({"cisTipiEredi"}, 0);
  }
  // Inside the fixture this name hides the free Rows that builds scripted answers. The condition
  // is pasted into the SQL as it stands, so callers write the quotes themselves.
  std::vector<std::string> Rows(const std::string& where) {
    return Select(*s, "SELECT ter_Descrizione, ter_TipoErede, ter_CodiceTelematico FROM cisTipiEredi WHERE " + where +
                          " ORDER BY ter_ID");
  }
};

TEST_F(TipiEredeEngine, FullListAfterTheFirstStageAndRerunAddsNothing) {
  SKIP_IF(skip);
  LogCapture log;
  auto writer = s->NewRowWriter();
  // These rows have no code, so the lookup by code misses them later even where description and
  // category agree.
  for (const auto& [d, t] : kPrimoStadio) AddTipoErede(*writer, d, t);
  writer.reset();
  AggiornaTipiErede(ctx);
  EXPECT_EQ(log.Errors(), 0);
  // Every first-stage row the list repeats with its category gains a coded twin.
  EXPECT_EQ(Rows("ter_Descrizione = 'Coniuge'"), (std::vector<std::string>{"Coniuge|1|NULL", "Coniuge|1|1"}));
  // Two descriptions may share code 1 and category 1: for the second one the code is found but the
  // description is not, so it is added as well.
  EXPECT_EQ(Rows("ter_CodiceTelematico = 1"),
            (std::vector<std::string>{"Coniuge|1|1", "Parte unione civile|1|1"}));
  EXPECT_EQ(Rows("ter_TipoErede = 10"),
            (std::vector<std::string>{"Nipote discendente|10|NULL", "Nipote discendente|10|4",
                                      "Pronipote discendente|10|6", "Figlio di pronipote in linea retta|10|8"}));
  // "Cognato/Cognata" is 8 in the first stage and 11 in the list: two rows.
  EXPECT_EQ(Rows("ter_Descrizione = 'Cognato/Cognata'"),
            (std::vector<std::string>{"Cognato/Cognata|8|NULL", "Cognato/Cognata|11|13"}));
  // Thirteen rows come from the first stage and 46 from the list.
  EXPECT_EQ(Select(*s, "SELECT COUNT(*) FROM cisTipiEredi"), (std::vector<std::string>{"59"}));
  EXPECT_EQ(Rows("ter_CodiceTelematico = 238"), (std::vector<std::string>{"Enti religiosi|9|238"}));
  // The degree sign checks that text outside ASCII survives the way into the database and back.
  EXPECT_EQ(Rows("ter_CodiceTelematico = 32"), (std::vector<std::string>{"Figlio di 2° cugino|8|32"}));

  // The session is closed before the file is dumped, here and after the second run, so both dumps
  // are taken from a database that is not open.
  s.reset();
  const std::string before = demo::CanonicalDump(dir / "p.db");
  s = OpenEmbedded(dir / "p.db", skip);
  // The context holds a plain pointer, which still refers to the closed session until it is set
  // again.
  ctx.session = s.get();
  AggiornaTipiErede(ctx);
  s.reset();
  EXPECT_EQ(demo::CanonicalDump(dir / "p.db"), before);
}

TEST_F(TipiEredeEngine, TheTwoTestsMayBeSatisfiedByDifferentRows) {
  SKIP_IF(skip);
  LogCapture log;
  // Code 15 with category 8 known under another name only: the row is added.
  ASSERT_TRUE(s->Execute("INSERT INTO cisTipiEredi VALUES (100, 'Altro nome', 8, 15)"));
  AggiornaTipoErede(ctx, "Nipote collaterale", 8, 15);
  // The added row comes first although it was written last: its number comes from the counter, far
  // below 100.
  EXPECT_EQ(Rows("ter_TipoErede = 8"),
            (std::vector<std::string>{"Nipote collaterale|8|15", "Altro nome|8|15"}));
  // Code 20 known under another name and "Pronipote collaterale" known with another code:
  // each test finds a row, so nothing is added although no row holds both.
  ASSERT_TRUE(s->Execute(
      "INSERT INTO cisTipiEredi VALUES (101, 'Altro nome', 8, 20)\r\n"
      "INSERT INTO cisTipiEredi VALUES (102, 'Pronipote collaterale', 8, 99)"));
  AggiornaTipoErede(ctx, "Pronipote collaterale", 8, 20);
  // The list gains just the two rows inserted by hand; there is no "Pronipote collaterale" with
  // code 20.
  EXPECT_EQ(Rows("ter_TipoErede = 8"),
            (std::vector<std::string>{"Nipote collaterale|8|15", "Altro nome|8|15", "Altro nome|8|20",
                                      "Pronipote collaterale|8|99"}));
  EXPECT_EQ(log.Errors(), 0);
}

}  // namespace
}  // namespace refdata
