// Extra commands of telvarodb, handled before the normal run. Each entry's
// function is one call into the part that does the work.
#include <charconv>
#include <ostream>

#include <iomanip>

#include "Options.h"
#include "Status.h"
#include "access/AccessDatabase.h"
#include "dbaccess/DbSession.h"
#include "demo/InitDemo.h"
#include "integration/Ladder.h"
#include "integration/Main.h"
#include "odbc/CheckConnection.h"
#include "release/ReleaseData.h"
#include "system/Text.h"

namespace integration {

namespace {

int InitDemo(const ToolArgs& a) {
  double start = 0;
  if (auto it = a.options.find("--start-version"); it != a.options.end()) {
    const std::string& text = it->second;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), start);
    if (ec != std::errc() || p != text.data() + text.size()) {
      *a.err << "--init-demo: --start-version must be a number, not '" << text << "'\n";
      return kExitUsage;
    }
  }
  std::string error;
  if (!demo::InitDemo(a.operands.at(0), start, *a.out, error)) {
    *a.err << "--init-demo: " << error << "\n";
    return kExitToolFailed;
  }
  return kExitComplete;
}

int ConvertMdb(const ToolArgs& a) {
  std::string error;
  if (!accessfile::ConvertMdb(a.operands.at(0), a.operands.at(1), error)) {
    *a.err << "--convert-mdb: " << error << "\n";
    return kExitToolFailed;
  }
  *a.out << "converted " << a.operands.at(0) << " into " << a.operands.at(1) << "\n";
  return kExitComplete;
}

int CheckConnection(const ToolArgs& a) {
  bool all = true;
  for (auto& [what, request] : ConfiguredDatabases(a)) {
    *a.out << what << ":\n";
    if (!db::CheckConnection(request, *a.out, what != "index database")) all = false;
  }
  return all ? kExitComplete : kExitToolFailed;
}

// From the stored version up: every rung still to climb, the release-data
// lists its steps need and the state of each. Changes nothing.
int CheckReleaseData(const ToolArgs& a) {
  db::DbSession session(*a.practice);
  if (!session.Open()) {
    *a.err << "--check-release-data: the practice database could not be opened: " << session.LastError().Text()
           << "\n";
    return kExitToolFailed;
  }
  // A database without a readable version climbs from 0, as the ladder does.
  double stored = 0;
  session.SetSuppressErrors(true);
  if (auto rs = session.OpenRecordset("SELECT NumeroVersioneTelvaro FROM Versione", 3, 1, 2); rs && !rs->Eof())
    stored = rs->Field("NumeroVersioneTelvaro").AsDouble();
  session.Close();

  release::Pack pack(a.installation->releaseDataDir, a.programReleaseDir, a.installation->demo);
  std::ostream& out = *a.out;
  out << "stored version: " << sys::SqlNumber(stored) << "\n";
  out << "release data: " << (pack.ReleaseDir().empty() ? std::string() : pack.ReleaseDir() + ", then ")
      << (pack.ProgramDir().empty() ? std::string("(the program's pack is not installed)") : pack.ProgramDir())
      << (a.installation->demo ? " (demo installation: placeholder rows accepted)" : "") << "\n";
  int pending = 0, unusable = 0, notBuilt = 0;
  for (const PendingRung& p : PendingRungs(stored, pack, BuiltInProcedures())) {
    ++pending;
    const std::string steps = [&] {
      std::string s;
      for (auto step : p.rung->steps)
        if (!step.empty()) s += (s.empty() ? "" : ", ") + std::string(step);
      return s;
    }();
    out << "rung " << std::setw(3) << p.rung->number << "  " << std::left << std::setw(6)
        << sys::SqlNumber(p.rung->threshold) << " " << std::setw(34) << p.rung->versionName << std::right << " "
        << (steps.empty() ? "(no step)" : steps) << "\n";
    for (const auto& step : p.notBuilt) {
      ++notBuilt;
      out << "    " << step << ": step not built\n";
    }
    for (const release::Check& check : p.lists) {
      if (!check.Ok()) ++unusable;
      out << "    " << check.name << ": " << check.Text() << "\n";
    }
  }
  if (pending == 0) {
    out << "nothing to climb\n";
    return kExitComplete;
  }
  if (unusable == 0 && notBuilt == 0) {
    out << pending << " rungs to climb; every list they need is usable: the climb can complete\n";
    return kExitComplete;
  }
  out << pending << " rungs to climb; " << unusable << " lists missing or invalid, " << notBuilt
      << " steps not built: the climb cannot complete\n";
  return kExitCannotComplete;
}

}  // namespace

std::vector<std::pair<std::string, db::OpenRequest>> ConfiguredDatabases(const ToolArgs& a) {
  std::vector<std::pair<std::string, db::OpenRequest>> out;
  const db::OpenRequest& practice = *a.practice;
  out.emplace_back("practice database", practice);

  db::OpenRequest doc = practice;
  doc.file.clear();
  doc.databaseName = a.settings->Get(sys::kKeySql, "DATABASE_DOC", "V98GestDoc");
  if (doc.kind == db::BackendKind::Odbc) {
    doc.serverName = a.settings->Get(sys::kKeySql, "SERVER_DOC", "");
    doc.userName = a.installation->docDbLogin;
    doc.password = a.installation->docDbPassword;
  }
  out.emplace_back("document database", doc);

  db::OpenRequest index = practice;
  index.file.clear();
  index.databaseName = a.settings->Get(sys::kKeySqlIndex, "DATABASE", "");
  if (index.kind == db::BackendKind::Odbc) {
    index.serverName = a.settings->Get(sys::kKeySqlIndex, "SERVER", "");
    index.userName = a.settings->Get(sys::kKeySqlIndex, "WSID", "");
    index.password = a.settings->Get(sys::kKeySqlIndex, "PWD", "");
  }
  if (!index.databaseName.empty()) out.emplace_back("index database", index);
  return out;
}

const std::vector<ToolCommand>& ToolCommands() {
  static const std::vector<ToolCommand> commands = {
      {"--init-demo", "DIR [--start-version N]", 1, {"--start-version"},
       "create a demo installation (settings, data folders, practice database) in DIR", &InitDemo},
      {"--convert-mdb", "JETFILE OUTFILE", 2, {},
       "convert an Access (Jet) file into the native Access-file format", &ConvertMdb},
      {"--check-connection", "", 0, {},
       "open the configured practice, document and index databases and report, changing nothing",
       &CheckConnection},
      {"--check-release-data", "", 0, {},
       "list every rung still to climb with the release-data lists it needs and their state, changing "
       "nothing; status 0 only when the climb can complete",
       &CheckReleaseData},
      {"--status", "[--format text|json]", 0, {"--format"},
       "read only: the stored version and its rung, every rung still to climb with the state of its "
       "release data, the document database's version, the run lock and the last run of the run history; "
       "status 0 when nothing is pending, 1 when rungs are",
       &ShowStatus},
      {"--history", "[N] [--format text|json]", 0, {"--format"},
       "read only: the last N runs of the run history (default 10), newest first, each rung with its result",
       &ShowHistory, true},
  };
  return commands;
}

}  // namespace integration
