#include "Status.h"

#include <charconv>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>

#include "RunHistory.h"
#include "RunLock.h"
#include "dbaccess/DbSession.h"
#include "integration/Main.h"
#include "system/Text.h"

namespace integration {

namespace {

using Json = nlohmann::ordered_json;

const char* KindName(RungKind k) { return k == RungKind::A ? "A" : k == RungKind::B ? "B" : "C"; }

const char* StateName(release::State s) {
  switch (s) {
    case release::State::Valid: return "valid";
    case release::State::Missing: return "missing";
    case release::State::Invalid: return "invalid";
  }
  return "?";
}

std::string Steps(const Rung& rung, const char* sep) {
  std::string out;
  for (auto step : rung.steps)
    if (!step.empty()) out += (out.empty() ? "" : sep) + std::string(step);
  return out;
}

bool WantsJson(const ToolArgs& a, std::string& problem) {
  auto it = a.options.find("--format");
  if (it == a.options.end() || it->second == "text") return false;
  if (it->second == "json") return true;
  problem = "--format is text or json, not '" + it->second + "'";
  return false;
}

std::string DumpJson(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

Json RowJson(const HistoryRow& r) {
  return Json{{"rung", r.rung},         {"version", r.version},   {"step", r.step},
              {"started", r.started},   {"milliseconds", r.milliseconds}, {"result", r.result},
              {"errors", r.errors}};
}

Json RunJson(const HistoryRun& run, bool underWay = false) {
  Json j;
  j["runId"] = run.runId;
  j["started"] = run.rows.empty() ? "" : run.rows.front().started;
  j["host"] = run.rows.empty() ? "" : run.rows.front().host;
  j["programVersion"] = run.rows.empty() ? "" : run.rows.front().programVersion;
  j["outcome"] = run.Outcome(underWay);
  Json withErrors = Json::array();
  for (const HistoryRow* r : run.WrittenWithErrors()) withErrors.push_back(RowJson(*r));
  j["writtenWithErrors"] = withErrors;
  Json rows = Json::array();
  for (const HistoryRow& r : run.rows) rows.push_back(RowJson(r));
  j["rungs"] = rows;
  return j;
}

void PrintRun(std::ostream& out, const HistoryRun& run, bool withRows, bool underWay = false) {
  const HistoryRow& first = run.rows.front();
  out << "  run " << run.runId << ", started " << first.started << " on host " << first.host << " (program "
      << first.programVersion << "), " << run.rows.size() << (run.rows.size() == 1 ? " rung" : " rungs")
      << " attempted\n";
  out << "  outcome: " << run.Outcome(underWay) << "\n";
  std::string errs;
  for (const HistoryRow* r : run.WrittenWithErrors())
    errs += (errs.empty() ? "" : ", ") + sys::SqlNumber(r->version) + " " + r->step + " (" +
            std::to_string(r->errors) + ")";
  out << "  rungs written with reported errors: " << (errs.empty() ? "none" : errs) << "\n";
  if (!withRows) return;
  for (const HistoryRow& r : run.rows)
    out << "    rung " << std::left << std::setw(6) << sys::SqlNumber(r.version) << " " << std::setw(12) << r.result
        << std::right << std::setw(8) << r.milliseconds << " ms  " << r.errors << " errors  "
        << (r.step.empty() ? "(no step)" : r.step) << "\n";
}

}  // namespace

bool PendingRung::Usable() const {
  if (!notBuilt.empty()) return false;
  for (const auto& c : lists)
    if (!c.Ok()) return false;
  return true;
}

std::vector<PendingRung> PendingRungs(double stored, release::Pack& pack, const steps::Registry& procedures) {
  std::vector<PendingRung> out;
  if (stored == -99) return out;
  for (const Rung& rung : VersionLadder()) {
    if (!(stored < rung.threshold)) continue;
    PendingRung p;
    p.rung = &rung;
    for (auto step : rung.steps) {
      if (step.empty()) continue;
      const steps::StepFn* fn = procedures.Find(step);
      if (!fn || !*fn) p.notBuilt.emplace_back(step);
      for (const std::string& list : procedures.Needs(step)) p.lists.push_back(pack.Verify(list));
    }
    out.push_back(std::move(p));
  }
  return out;
}

double ReadStoredVersion(db::DbSession& session, bool& readable) {
  readable = false;
  const bool kept = session.SuppressErrors();
  session.SetSuppressErrors(true);
  double stored = 0;
  if (auto rs = session.OpenRecordset("SELECT NumeroVersioneTelvaro FROM Versione", 3, 1, 2); rs && !rs->Eof()) {
    const db::Value& v = rs->Field("NumeroVersioneTelvaro");
    if (!v.IsNull()) {
      try {
        stored = v.AsDouble();
        readable = true;
      } catch (const std::exception&) {
        stored = 0;
      }
    }
  }
  session.SetSuppressErrors(kept);
  return stored;
}

std::string StoredPlace(double stored) {
  if (stored == -99) return "marked -99: this database is not integrated";
  const auto ladder = VersionLadder();
  if (stored < ladder.front().threshold) return "below the first rung: the climb starts at rung 50";
  const Rung* below = nullptr;
  for (const Rung& r : ladder) {
    if (r.threshold == stored) return "rung " + std::to_string(r.number) + ", " + std::string(r.versionName);
    if (r.threshold < stored) below = &r;
  }
  if (stored > TopVersion()) return "above the top rung " + sys::SqlNumber(TopVersion());
  const Rung* above = below + 1;
  return "between rungs " + sys::SqlNumber(below->threshold) + " and " + sys::SqlNumber(above->threshold);
}

int ShowStatus(const ToolArgs& a) {
  std::string problem;
  const bool json = WantsJson(a, problem);
  if (!problem.empty()) {
    *a.err << "--status: " << problem << "\n";
    return kExitUsage;
  }
  db::DbSession session(*a.practice);
  if (!session.Open()) {
    *a.err << "--status: the practice database could not be opened: " << session.LastError().Text() << "\n";
    return kExitToolFailed;
  }
  bool readable = false;
  const double stored = ReadStoredVersion(session, readable);

  // The run lock: who climbs now, if anybody.
  std::string holder;
  const bool locked = a.practice->kind == db::BackendKind::Odbc
                          ? RunLock::SessionLockHeld(session, holder)
                          : RunLock::FileLockHeld(RunLock::DatabaseFileOf(*a.practice), holder);

  std::vector<HistoryRun> runs;
  std::string historyError;
  if (session.RawBackend()) RunHistory(*session.RawBackend()).LastRuns(1, runs, historyError);
  session.Close();

  // The document database, as the closing phase reaches it.
  std::string docVersion, docProblem;
  for (auto& [what, request] : ConfiguredDatabases(a)) {
    if (what != "document database") continue;
    db::DbSession doc(request);
    if (!doc.Open()) {
      docProblem = doc.LastError().Text();
      break;
    }
    bool docReadable = false;
    const double v = ReadStoredVersion(doc, docReadable);
    if (docReadable) docVersion = sys::SqlNumber(v);
    else docProblem = "Versione cannot be read";
  }

  release::Pack pack(a.installation->releaseDataDir, a.programReleaseDir, a.installation->demo);
  const std::vector<PendingRung> pending = PendingRungs(stored, pack, BuiltInProcedures());
  bool canComplete = true;
  for (const auto& p : pending) canComplete = canComplete && p.Usable();

  std::ostream& out = *a.out;
  if (json) {
    Json j;
    j["storedVersion"] = stored;
    j["versionReadable"] = readable;
    j["storedPlace"] = StoredPlace(stored);
    j["documentDatabase"] = docProblem.empty() ? Json{{"version", std::stod(docVersion)}} : Json{{"error", docProblem}};
    j["runLock"] = locked ? Json{{"held", true}, {"holder", holder}} : Json{{"held", false}};
    if (!historyError.empty()) j["lastRun"] = Json{{"error", historyError}};
    else j["lastRun"] = runs.empty() ? Json(nullptr) : RunJson(runs.front(), locked);
    Json rungs = Json::array();
    for (const auto& p : pending) {
      Json r;
      r["rung"] = p.rung->number;
      r["version"] = p.rung->threshold;
      r["name"] = p.rung->versionName;
      r["kind"] = KindName(p.rung->kind);
      Json steps = Json::array();
      for (auto step : p.rung->steps)
        if (!step.empty()) steps.push_back(step);
      r["steps"] = steps;
      r["notBuilt"] = p.notBuilt;
      Json lists = Json::array();
      for (const auto& c : p.lists)
        lists.push_back(Json{{"list", c.name}, {"state", StateName(c.state)}, {"placeholder", c.placeholder},
                             {"text", c.Text()}});
      r["releaseData"] = lists;
      rungs.push_back(r);
    }
    j["pending"] = rungs;
    j["canComplete"] = canComplete;
    out << DumpJson(j) << "\n";
  } else {
    out << "practice database: stored version " << sys::SqlNumber(stored)
        << (readable ? "" : " (Versione cannot be read: the climb starts from 0)") << ", " << StoredPlace(stored)
        << "\n";
    out << "document database: "
        << (docProblem.empty() ? "stored version " + docVersion : "not read: " + docProblem) << "\n";
    out << "run lock: " << (locked ? "held by " + holder : std::string("free")) << "\n";
    if (!historyError.empty()) {
      out << "last run: the run history cannot be read: " << historyError << "\n";
    } else if (runs.empty()) {
      out << "last run: none recorded\n";
    } else {
      out << "last run:\n";
      PrintRun(out, runs.front(), false, locked);
    }
    if (pending.empty()) {
      out << "nothing to climb\n";
    } else {
      out << pending.size() << (pending.size() == 1 ? " rung" : " rungs") << " to climb"
          << (canComplete ? "" : " (the climb cannot complete: see below)") << ":\n";
      for (const auto& p : pending) {
        const std::string steps = Steps(*p.rung, ", ");
        out << "rung " << std::setw(3) << p.rung->number << "  " << std::left << std::setw(6)
            << sys::SqlNumber(p.rung->threshold) << " " << std::setw(34) << p.rung->versionName << " "
            << KindName(p.rung->kind) << "  " << std::right << (steps.empty() ? "(no step)" : steps) << "\n";
        for (const auto& step : p.notBuilt) out << "    " << step << ": step not built\n";
        for (const auto& c : p.lists) out << "    " << c.name << ": " << c.Text() << "\n";
      }
    }
  }
  return pending.empty() ? kExitComplete : kExitPending;
}

int ShowHistory(const ToolArgs& a) {
  std::string problem;
  const bool json = WantsJson(a, problem);
  if (!problem.empty()) {
    *a.err << "--history: " << problem << "\n";
    return kExitUsage;
  }
  int count = 10;
  if (!a.operands.empty()) {
    const std::string& text = a.operands.front();
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (ec != std::errc() || p != text.data() + text.size() || count < 1) {
      *a.err << "--history: N must be a whole number of runs, 1 or more, not '" << text << "'\n";
      return kExitUsage;
    }
  }
  db::DbSession session(*a.practice);
  if (!session.Open() || !session.RawBackend()) {
    *a.err << "--history: the practice database could not be opened: " << session.LastError().Text() << "\n";
    return kExitToolFailed;
  }
  std::vector<HistoryRun> runs;
  std::string error;
  if (!RunHistory(*session.RawBackend()).LastRuns(count, runs, error)) {
    *a.err << "--history: the run history cannot be read: " << error << "\n";
    return kExitToolFailed;
  }
  if (json) {
    Json list = Json::array();
    for (const auto& run : runs) list.push_back(RunJson(run));
    *a.out << DumpJson(list) << "\n";
  } else if (runs.empty()) {
    *a.out << "no run recorded\n";
  } else {
    for (const auto& run : runs) PrintRun(*a.out, run, true);
  }
  return kExitComplete;
}

}  // namespace integration
