// --dry-run: the climb on copies of an embedded installation's databases and
// Access files, with a report of what it changed there.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Options.h"
#include "integration/Main.h"
#include "system/Settings.h"

namespace integration {

// The practice database as the run opens it.
db::OpenRequest PracticeRequest(const sys::Settings& settings, const sys::InstallationSettings& inst);

// The normal run (Main and its error end) on settings already checked, with
// the log already open. Answers the exit status.
int RunClimb(const Options& options, const sys::Settings& settings, const sys::InstallationSettings& installation,
             const RunEnvironment& env);

// What a run changed in one table, from two canonical dumps: rows added,
// deleted, and changed (a row whose first column, the suite's ID, went out
// with some values and came back with others).
struct TableChanges {
  long added = 0, changed = 0, deleted = 0;
  bool operator==(const TableChanges&) const = default;
};
// table -> changes, only the tables that changed (a table made or dropped
// counts all its rows).
std::map<std::string, TableChanges> CompareDumps(const std::string& before, const std::string& after);
// "    <table>: 3 added, 1 changed, 0 deleted", one line per table, sorted.
std::string FormatChanges(const std::map<std::string, TableChanges>& changes);

// Makes the scratch folder ($TMPDIR/telvarodb-dry-run-XXXXXX); empty with
// `error` set when it cannot be made.
std::string MakeScratchFolder(std::string& error);

// Copies, runs, reports on `out` and removes the scratch folder; answers the
// status of the run made on the copies, or kExitToolFailed when the copies
// could not be made. The log is already open.
int DryRun(const Options& options, const sys::Settings& settings, const sys::InstallationSettings& installation,
           const RunEnvironment& env, const std::string& dataRoot, const std::string& scratch);

}  // namespace integration
