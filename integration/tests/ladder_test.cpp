// The version ladder with fake steps: which rungs run, what is written, and
// how each kind of rung treats a false answer.
#include <gtest/gtest.h>

#include <locale>

#include "Harness.h"
#include "system/ErrorPattern.h"
#include "system/Text.h"

namespace runctl_test {
namespace {

using Lines = std::vector<std::string>;
using integration::VersionLadder;

// Runs the version ladder on a fake database and compares what the run recorded with the ladder
// table. The table tests check its numbering, thresholds and step names. The run tests mostly let
// FakeSteps script the answers, replace single registry entries after that, set the stored version
// and call Run. Steps, SQL statements, log lines and errors land in one ordered event list, so a
// test can check which event directly follows another. Expected thresholds pass through SqlNumber,
// because writes are compared as text.
std::string ThresholdText(double t) { return sys::SqlNumber(t); }

// The threshold of the rung that runs `step`.
std::string ThresholdOf(std::string_view step) {
  // A rung has two step slots, and either may hold the name. The first match wins, which is enough
  // for the step shared by the two 344 rungs, as both have the same threshold.
  for (const auto& r : VersionLadder())
    if (r.steps[0] == step || r.steps[1] == step) return ThresholdText(r.threshold);
  // An unknown step gives an empty text, on which std::stod throws in the caller, so a mistyped
  // name cannot pass as threshold 0.
  return "";
}

// ValidateLadder answers with the text of a problem, and an empty text means that it found none.
// The size and top version are pinned as literals, so adding a rung means changing them here, and
// the "104 rungs" text in the next test as well.
TEST(runctl_Ladder, TheTableIsSound) {
  EXPECT_EQ(integration::ValidateLadder(VersionLadder(), integration::BuiltInProcedures()), "");
  EXPECT_EQ(VersionLadder().size(), 105u);
  EXPECT_EQ(integration::TopVersion(), 926);
  // Every name the step registry holds is a step of the ladder, and the other way round.
  std::set<std::string> ladderSteps;
  // Empty slots are left out, because a rung may have one step or none, as 323 does.
  for (const auto& r : VersionLadder())
    for (auto s : r.steps)
      if (!s.empty()) ladderSteps.insert(std::string(s));
  auto names = steps::DefaultRegistry().Names();
  // Comparing sets shows a name missing on either side but hides duplicates, so the count on the
  // next line is needed too.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), ladderSteps);
  EXPECT_EQ(names.size(), ladderSteps.size());  // no name twice
}

// Spoils one thing at a time in a copy of the table and expects the validator to name it. Indexes
// are one below rung numbers: l[40] is rung 41.
TEST(runctl_Ladder, ValidationCatchesBrokenTables) {
  const auto& procs = integration::BuiltInProcedures();
  std::vector<integration::Rung> base(VersionLadder().begin(), VersionLadder().end());
  // Rungs 34 and 35 may both stand at 344 because they run the same step; giving rung 35 another
  // step breaks that exception. Copying rung 36 over rung 37 is refused even though the step is
  // the same, so repeating a step does not by itself allow an equal threshold. The copy is
  // renumbered to 37 to leave the threshold as its fault, not the place.
  struct Case {
    const char* name;
    std::function<void(std::vector<integration::Rung>&)> change;
    const char* says;
  } cases[] = {
      {"falling threshold", [](auto& l) { l[40].threshold = 400; }, "rung 41 (400) does not rise above rung 40"},
      {"a second repeat", [](auto& l) { l[36] = l[35]; l[36].number = 37; }, "does not rise above rung 36"},
      {"repeat with another step", [](auto& l) { l[34].steps[0] = "AggiornaDB_RV_34_SP3"; },
       "rung 35 (344) does not rise"},
      {"unknown step", [](auto& l) { l[3].steps[0] = "AggiornaDB_50_SP4"; }, "unknown step AggiornaDB_50_SP4"},
      {"missing rung", [](auto& l) { l.pop_back(); }, "104 rungs"},
      {"misnumbered", [](auto& l) { l[9].number = 11; }, "stands at place 10"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's damage out of the next.
    auto l = base;
    c.change(l);
    std::string problem = integration::ValidateLadder(l, procs);
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.name << ": " << problem;
  }
}

// Derives the expected writes, steps and log lines from the table in a single pass, so they follow
// the table when a rung is added.
TEST(runctl_Ladder, FromZeroEveryRungRunsAndWritesInOrder) {
  Harness h;
  h.FakeSteps();
  EXPECT_EQ(h.Run(), integration::kExitComplete);

  Lines expectedWrites, expectedSteps, expectedLogged;
  for (const auto& r : VersionLadder()) {
    expectedWrites.push_back(ThresholdText(r.threshold));
    for (auto s : r.steps)
      if (!s.empty()) expectedSteps.push_back("STEP " + std::string(s));
    // Rungs numbered below 21 run without an "Aggiornamento a" line. The literal text checked
    // further down ties this limit to the release where the lines begin.
    if (r.number >= 21) expectedLogged.push_back("LOG Aggiornamento a " + std::string(r.versionName));
  }
  EXPECT_EQ(h.Writes(), expectedWrites);  // 344 twice, 323 with no step
  EXPECT_EQ(h.Filter("STEP"), expectedSteps);
  EXPECT_EQ(h.Filter("LOG Aggiornamento a "), expectedLogged);
  EXPECT_EQ(expectedLogged.front(), "LOG Aggiornamento a Suite Ornavia 3.0 RC2");
  // Rung81Service runs once, right after 81 is written.
  EXPECT_EQ(h.Filter("Rung81Service"), Lines{"Rung81Service 1"});
  // The +1 demands that the service be the very next event, with no step or log line between it
  // and the write of 81.
  EXPECT_EQ(h.IndexOf("Rung81Service 1"), h.IndexOf("SQL UPDATE Versione SET NumeroVersioneTelvaro=81") + 1);
  EXPECT_EQ(h.db.StoredVersion(), 926);
  // The closing phase ends the run.
  auto m = h.Messages();
  // The last eight messages are these two, four "procedure not built" lines and the final two,
  // hence the offsets 8, 6 and 2.
  EXPECT_EQ(Lines(m.end() - 8, m.end() - 6), (Lines{"EseguiSempre -> OK", "Integrazione completata"}));
  EXPECT_EQ(Lines(m.end() - 2, m.end()), (Lines{"rungs written with reported errors: none", "fine"}));
}

// One run of the ladder: where it starts, which steps answer false and what must follow.
// Thresholds are given as the text written to the database and steps by their registry names.
struct LadderCase {
  const char* name;
  double start;
  std::map<std::string, bool> answers;  // steps answering otherwise than true
  int status;
  // Null means that no step may run at all.
  const char* firstStep;
  Lines mustWrite, mustNotWrite;
  Lines mustNotRun;
  // The version left in the database. After a skipped write it can still be 926, because later
  // rungs write their own thresholds.
  double stored;
};

// Shows what a false answer does for the three kinds of rung. Kind A writes its threshold anyway.
// Kind B leaves its own write out and the climb goes on: from 333 with a false step, 334 is
// missing but 340 is written. Kind C stops the climb: from 406 with 407 failing, nothing up to 414
// runs, 406 stays stored and the status is 10. In a two-step rung, a false first step also keeps
// the second from running.
TEST(runctl_Ladder, StartsAndKinds) {
  LadderCase cases[] = {
      {"start 344 skips both 344 rungs", 344, {}, 0, "AggiornaDB_RV_34_SP4_rc4", {"344.4"}, {"344"},
       {"AggiornaDB_RV_34_SP4"}, 926},
      {"start 409.1 resumes at 409.2", 409.1, {}, 0, "AggiornaDB_RV_40_SP9b", {"409.2"}, {"409"},
       {"AggiornaDB_RV_40_SP9"}, 926},
      {"kind A false still writes", 0, {{"AggiornaDB_50", false}}, 0, "AggiornaDB_50", {"50", "51"}, {}, {}, 926},
      {"kind B false skips its write only", 0, {{"AggiornaDB_RV_34", false}}, 0, "AggiornaDB_50", {"334", "341"},
       {"340"}, {"AggiornaDB_RV_34_TabISA"}, 926},
      {"two-step rung: first false, no second", 333, {{"AggiornaDB_RV_33_SP4", false}}, 0, "AggiornaDB_RV_33_SP4",
       {"340"}, {"334"}, {"AggiornaDB_RV_33_SP4_2"}, 926},
      {"two-step rung: second false", 333, {{"AggiornaDB_RV_33_SP4_2", false}}, 0, "AggiornaDB_RV_33_SP4", {"340"},
       {"334"}, {}, 926},
      {"kind C false at 500 stops at 418", 418, {{"AggiornaDB_RV_50", false}}, 10, "AggiornaDB_RV_50", {}, {"500"},
       {"AggiornaDB_RV_50_Fedra672", "AggiornaDB_RV_60b"}, 418},
      {"kind C false at 407 also skips 408 to 414", 406, {{"AggiornaDB_RV_40_SP7", false}}, 10,
       "AggiornaDB_RV_40_SP7", {}, {"407", "408"}, {"AggiornaDB_RV_40_SP8", "AggiornaDB_RV_41_SP4"}, 406},
      {"at 926 nothing runs", 926, {}, 0, nullptr, {}, {}, {}, 926},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // The first argument is the answer of steps that the map does not name.
    h.FakeSteps(true, c.answers);
    h.db.versione = std::vector<db::Value>{db::Value::Float(c.start)};
    EXPECT_EQ(h.Run(), c.status);
    auto stepsRun = h.Filter("STEP ");
    if (c.firstStep) {
      // Asserted, not just expected, because front() on an empty list is undefined behaviour.
      ASSERT_FALSE(stepsRun.empty());
      EXPECT_EQ(stepsRun.front(), std::string("STEP ") + c.firstStep);
    } else {
      EXPECT_TRUE(stepsRun.empty());
    }
    auto writes = h.Writes();
    for (const auto& w : c.mustWrite) EXPECT_NE(std::find(writes.begin(), writes.end(), w), writes.end()) << w;
    for (const auto& w : c.mustNotWrite) EXPECT_EQ(std::find(writes.begin(), writes.end(), w), writes.end()) << w;
    for (const auto& s : c.mustNotRun)
      EXPECT_EQ(std::find(stepsRun.begin(), stepsRun.end(), "STEP " + s), stepsRun.end()) << s;
    EXPECT_EQ(h.db.StoredVersion(), c.stored);
    auto m = h.Messages();
    // A complete run logs "EseguiSempre -> OK" and the positive closing line; a stopped run logs
    // the negative one and no EseguiSempre line.
    bool complete = c.status == 0;
    EXPECT_EQ(std::count(m.begin(), m.end(), "EseguiSempre -> OK"), complete ? 1 : 0);
    EXPECT_EQ(std::count(m.begin(), m.end(), complete ? "Integrazione completata" : "Integrazione NON completata"), 1);
  }
}

// Uses the built-in service in place of the recorded one, so its traces are its own log lines.
// Starting at 74 makes the climb pass 81.
TEST(runctl_Ladder, TheBuiltInRung81ServiceRunsAfterTheWriteOf81) {
  Harness h;
  h.FakeSteps();
  h.builtInRung81Service = true;
  h.db.versione = std::vector<db::Value>{db::Value::Integer(74)};
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  size_t write81 = h.IndexOf("SQL UPDATE Versione SET NumeroVersioneTelvaro=81");
  ASSERT_NE(write81, std::string::npos);
  EXPECT_EQ(h.events[write81 + 1], "LOG Run 1");
  auto f = h.Fields();
  // The size test protects l[2] on log lines with fewer than three fields.
  EXPECT_EQ(std::count_if(f.begin(), f.end(), [](auto& l) { return l.size() > 2 && l[2] == "Rung81Service"; }), 1);
}

// A false answer from the first 344 rung must not stop the second, which runs the same step again.
TEST(runctl_Ladder, DoubleRung344RunsTwiceWhateverTheFirstAnswered) {
  Harness h;
  h.FakeSteps();
  int calls = 0;
  h.registry.Set("AggiornaDB_RV_34_SP4", [&](steps::StepContext&) {
    h.events.push_back("STEP AggiornaDB_RV_34_SP4");
    return ++calls == 2;  // false, then true
  });
  h.db.versione = std::vector<db::Value>{db::Value::Integer(343)};
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  EXPECT_EQ(calls, 2);
  Lines writes = h.Writes();
  // A single 344 before 344.4 shows that the false answer left no write and the true one did.
  EXPECT_EQ(Lines(writes.begin(), writes.begin() + 2), (Lines{"344", "344.4"}));
}

TEST(runctl_Ladder, AStepNotBuiltStopsTheLadderBelowIt) {
  Harness h;
  h.FakeSteps();
  // An empty function keeps the name in the registry but marks the step as not built.
  h.registry.Set("AggiornaDB_RV_54_SP19", {});
  h.db.versione = std::vector<db::Value>{db::Value::Integer(918)};
  EXPECT_EQ(h.Run(), integration::kExitNotCompleted);
  // From 918 the rung of 919 succeeds, so the next run would start again at the step that was
  // missing.
  EXPECT_EQ(h.Writes(), Lines{"919"});
  EXPECT_EQ(h.db.StoredVersion(), 919);
  auto m = h.Messages();
  // The whole log is compared: EseguiSempre is absent after a stop, yet the procedures of the
  // closing phase are still reported.
  Lines expected = {"inizio",
                    "OperazioniPreliminari - inizio",
                    "Numero versione 918",
                    "Aggiornamento a Suite Ornavia 5.4 SP18",
                    "Aggiornamento a Suite Ornavia 5.4 SP19",
                    "step not built: AggiornaDB_RV_54_SP19",
                    "Integrazione NON completata",
                    "procedure not built: AggiornaDB_GD_20",
                    "procedure not built: AggiornaDB_GD_RV_34_SP1",
                    "procedure not built: CopiaTabella2SuiteModComuni",
                    "procedure not built: AllineaCodicUfficiEntrate",
                    "rungs written with reported errors: none",
                    "fine"};
  EXPECT_EQ(m, expected);
}

// A step that reaches a piece not built yet (a loader without its lists)
// goes on to its end and answers true, yet its rung, of the kind whose
// answer is not looked at, must not be written as done.
TEST(runctl_Ladder, AStepThatReachedAPieceNotBuiltStopsTheLadderUnwritten) {
  // One step high in the ladder and one near its start, so the stop is seen both after an earlier
  // write and before any.
  for (const char* step : {"AggiornaDB_RV_54_SP19", "AggiornaDB_50_SP1"}) {
    SCOPED_TRACE(step);
    Harness h;
    h.FakeSteps();
    h.registry.Set(step, [&](steps::StepContext&) {
      h.events.push_back(std::string("STEP ") + step);
      // The mark is the only sign of trouble here, since the step itself returns true.
      sys::MarkNotBuilt("AggiornaTabellaFedraX: reference data not supplied (official list)");
      return true;
    });
    const bool high = std::string(step) == "AggiornaDB_RV_54_SP19";
    h.db.versione = std::vector<db::Value>{db::Value::Integer(high ? 918 : 50)};
    EXPECT_EQ(h.Run(), integration::kExitNotCompleted);
    // From 918 the rung of 919 comes first and is written. From 50 the marked step belongs to the
    // first rung to run, so nothing is written.
    EXPECT_EQ(h.Writes(), high ? Lines{"919"} : Lines{});
    EXPECT_EQ(h.Filter("LOG step not built"),
              Lines{std::string("LOG step not built: ") + step +
                    " (AggiornaTabellaFedraX: reference data not supplied (official list))"});
    // The mark is kept outside the Harness. The run must have taken it, or it would count against
    // a step of the next case.
    EXPECT_TRUE(sys::TakeNotBuilt().empty());
  }
}

TEST(runctl_Ladder, ARungWithoutItsReleaseDataBelowTheGatedRungsStopsToo) {
  // The built-in registry on the program's own pack alone: the ladder climbs
  // from 50 to the first rung whose lists the release leaves open, 6.5.
  Harness h;
  EXPECT_EQ(h.Run(), integration::kExitNotCompleted);
  const Lines writes = h.Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), "50");
  // The stop must come from the release data, so the other reason, a step not built, is ruled out
  // first.
  EXPECT_EQ(h.Filter("LOG step not built"), Lines{});
  const Lines stops = h.Filter("LOG step not run");
  ASSERT_EQ(stops.size(), 1u);
  // rfind with position 0 tests for a prefix; the detail after the colon is left open.
  EXPECT_EQ(stops[0].rfind("LOG step not run: AggiornaDB_65: release data invalid: ", 0), 0u) << stops[0];
  EXPECT_EQ(writes.back(), "65");
  EXPECT_EQ(h.db.StoredVersion(), std::stod(writes.back()));
  EXPECT_NE(h.err.str().find("Integrazione NON completata: the log " + h.logPath), std::string::npos)
      << h.err.str();
}

TEST(runctl_Ladder, ANextRunResumesAtTheFailedStoppingRung) {
  Harness h;
  // With this false answer the first run climbs from 410 to 418 and stops before 500.
  h.FakeSteps(true, {{"AggiornaDB_RV_50", false}});
  h.db.versione = std::vector<db::Value>{db::Value::Integer(410)};
  EXPECT_EQ(h.Run(), integration::kExitNotCompleted);
  EXPECT_EQ(h.db.StoredVersion(), 418);

  // Only the events are cleared. The fake database keeps 418, which is where the second run has to
  // pick up, now with steps that answer true.
  h.events.clear();
  h.FakeSteps();
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  EXPECT_EQ(h.Filter("STEP ").front(), "STEP AggiornaDB_RV_50");
  EXPECT_EQ(h.Writes().front(), "500");
  EXPECT_EQ(h.db.StoredVersion(), 926);
}

// An error that leaves a step means the step did not finish: its rung is
// not written, whatever its kind; a stopping rung stops the climb, the others
// let it go on. The next run makes the rung again.
TEST(runctl_Ladder, AnErrorThatLeavesAStepCountsAsAFalseAnswer) {
  // One step for each kind of rung, started just below it. Kind A shows the difference from a
  // plain false answer: false is still written, a raised error is not.
  struct Case {
    const char* step;
    int start;
    int status;
  } cases[] = {
      {"AggiornaDB_RV_50", 418, integration::kExitNotCompleted},  // kind C
      {"AggiornaDB_RV_41_SP4", 413, integration::kExitComplete},  // kind B
      {"AggiornaDB_65_SP5", 69, integration::kExitComplete},      // kind A
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Harness h;
    h.FakeSteps();
    // The return type must be spelled out: the body has no return statement, so the lambda would
    // otherwise give void and not fit a step that answers bool.
    h.registry.Set(c.step, [](steps::StepContext&) -> bool { sys::Raise(5, "Invalid procedure call"); });
    h.db.versione = std::vector<db::Value>{db::Value::Integer(c.start)};
    EXPECT_EQ(h.Run(), c.status);
    // The error is reported under Main, since nothing inside the step handled it, and only once.
    EXPECT_EQ(h.Filter("ERROR"), Lines{"ERROR MainModule->Main 5 (Invalid procedure call)"});
    const Lines writes = h.Writes();
    if (c.status == integration::kExitNotCompleted) {
      EXPECT_EQ(writes, Lines{});
      EXPECT_EQ(h.db.StoredVersion(), c.start);
    } else {
      // The rung itself is skipped; the next one is written.
      ASSERT_FALSE(writes.empty());
      // Compared as numbers, because as text "100" sorts before "99".
      EXPECT_GT(std::stod(writes.front()), std::stod(ThresholdOf(c.step)));
      EXPECT_EQ(h.db.StoredVersion(), 926);
    }
  }
}

// A rung whose steps reported errors but answered true is written and named
// at the end of the run with its count.
TEST(runctl_Ladder, RungsWrittenWithReportedErrorsAreNamedAtTheEnd) {
  Harness h;
  h.FakeSteps();
  h.registry.Set("AggiornaDB_RV_54_SP19", [](steps::StepContext&) {
    sys::Procedure proc("MainModule->AggiornaDB_RV_54_SP19");
    // Do reports the error and returns, so the second call is still reached and the step can
    // answer true with a count of 2.
    proc.Do([] { sys::Raise(5, "first"); });
    proc.Do([] { sys::Raise(5, "second"); });
    return true;
  });
  h.db.versione = std::vector<db::Value>{db::Value::Integer(918)};
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  auto m = h.Messages();
  // The line before "fine" gives the threshold, the step and the number of errors in brackets.
  EXPECT_EQ(m[m.size() - 2], "rungs written with reported errors: 920 AggiornaDB_RV_54_SP19 (2)");
}

// Without the switch the same error at the same rung ends as a run not completed, with its closing
// lines; with it the run breaks off at once with its own status.
TEST(runctl_Ladder, WithStopOnErrorTheFirstErrorEndsTheRun) {
  Harness h;
  h.FakeSteps();
  h.registry.Set("AggiornaDB_RV_50", [](steps::StepContext&) -> bool { sys::Raise(5, "Invalid procedure call"); });
  h.db.versione = std::vector<db::Value>{db::Value::Integer(418)};
  EXPECT_EQ(h.Run({"--stop-on-error"}), integration::kExitUnhandledError);
  EXPECT_EQ(h.Writes(), Lines{});
  EXPECT_EQ(h.events.back(), "closed");  // the session goes with the run
  EXPECT_EQ(h.events[h.events.size() - 2], "ERROR MainModule->Main 5 (Invalid procedure call)");
  EXPECT_EQ(h.Fields().back()[1], "ERROR");  // nothing logged after it
  EXPECT_NE(h.err.str().find("the run ended on error 5 (Invalid procedure call)"), std::string::npos);
}

// A failed write costs only that one record. The later rungs still run, and their writes bring the
// stored version to 926.
TEST(runctl_Ladder, AFailedVersionWriteIsReportedAndTheLadderGoesOn) {
  Harness h;
  h.FakeSteps();
  // Statements that contain this fragment fail, so only the write of 502 is hit.
  h.db.failing = {"NumeroVersioneTelvaro=502"};
  h.db.versione = std::vector<db::Value>{db::Value::Integer(500)};
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  EXPECT_EQ(h.Filter("ERROR"), Lines{"ERROR MainModule->NuovaVersioneTelvaro 50000 (statement failed on purpose)"});
  EXPECT_EQ(h.Writes()[1], "503");
  EXPECT_EQ(h.db.StoredVersion(), 926);
}

// Gives a locale with a decimal comma on any machine. Constructing a named locale throws when the
// system does not have it, so the names are tried in turn and a handmade one is the last resort.
std::locale CommaLocale() {
  for (const char* name : {"it_IT.UTF-8", "it_IT.utf8", "de_DE.UTF-8"}) {
    try {
      return std::locale(name);
    } catch (const std::runtime_error&) {
    }
  }
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The new locale takes ownership of the facet and deletes it with its last reference, so the
  // bare new needs no delete.
  return std::locale(std::locale::classic(), new CommaPunct);
}

TEST(runctl_Ladder, VersionsAreWrittenWithAPointUnderACommaLocale) {
  Harness h;
  h.FakeSteps();
  h.db.versione = std::vector<db::Value>{db::Value::Float(409.1)};
  // The global locale belongs to the whole process, so it is put back right after the run, before
  // the checks and later tests.
  std::locale saved = std::locale::global(CommaLocale());
  int status = h.Run();
  std::locale::global(saved);
  EXPECT_EQ(status, integration::kExitComplete);
  Lines writes = h.Writes();
  // 409.2 and 412.1 are the telling values: with a comma, the SQL text would no longer hold one
  // number.
  EXPECT_EQ(Lines(writes.begin(), writes.begin() + 7), (Lines{"409.2", "410", "411", "412", "412.1", "413", "414"}));
  for (const auto& w : writes) EXPECT_EQ(w.find(','), std::string::npos) << w;
  EXPECT_EQ(h.Messages()[2], "Numero versione 409,1");  // the log follows the regional format
  EXPECT_EQ(h.db.StoredVersion(), 926);
}

}  // namespace
}  // namespace runctl_test
