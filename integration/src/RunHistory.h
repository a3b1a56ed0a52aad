// The run history: one row per rung a run attempted, in a table of the
// program's own in the practice database (docs/run-history.md).
//
// The statements are plain SQL that SQL Server, the embedded engine and
// SQLite itself all take (no IF, no TOP, no IDENTITY, times as ISO texts),
// so the table works on every backend and through any ODBC driver. They go
// straight to the backend: no error report, no statement observer, so a
// history write neither counts as an error of the rung nor stops the climb.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/Backend.h"

namespace integration {

inline constexpr const char* kRunHistoryTable = "tlvRunHistory";

// The results a rung row can hold.
namespace history {
inline constexpr std::string_view kRunning = "running";          // begun, no result recorded (yet)
inline constexpr std::string_view kWritten = "written";          // its version was written
inline constexpr std::string_view kFalse = "false";              // a step answered false (or raised); not written, the ladder went on
inline constexpr std::string_view kStopped = "stopped";          // a stopping rung answered false: the ladder stopped
inline constexpr std::string_view kNotBuilt = "not built";       // a step is not built: the ladder stopped
inline constexpr std::string_view kNotRun = "not run";           // unusable release data: the ladder stopped, nothing run
inline constexpr std::string_view kInterrupted = "interrupted";  // SIGINT/SIGTERM during the rung
}  // namespace history

struct HistoryRow {
  std::string runId;
  int rung = 0;          // 1..105
  double version = 0;    // the rung's threshold
  std::string step;      // its step(s), "+"-joined; empty for a rung without step
  std::string started;   // local time, "YYYY-MM-DD HH:MM:SS.mmm"
  long milliseconds = 0;
  std::string result;
  int errors = 0;        // errors reported during the rung
  std::string programVersion;
  std::string host;
};

// One run's rows, in rung order.
struct HistoryRun {
  std::string runId;
  std::vector<HistoryRow> rows;
  // "interrupted at rung 919", "stopped at rung 500 (not run)", ...
  // `underWay`: a run holds the run lock now, so a rung without result is
  // the one it climbs.
  std::string Outcome(bool underWay = false) const;
  // The rungs written although errors were reported in them.
  std::vector<const HistoryRow*> WrittenWithErrors() const;
};

class RunHistory {
 public:
  explicit RunHistory(db::Backend& backend, std::string table = kRunHistoryTable)
      : backend_(&backend), table_(std::move(table)) {}

  // A new run ID: start time and process ID, so that IDs sort by start.
  static std::string NewRunId();
  static std::string Now();

  // Whether the table is there (nothing is created).
  bool Exists();
  // Creates the table when missing.
  bool Ensure(std::string& error);
  // Adds the rung's row with result "running".
  bool Begin(const HistoryRow& row, std::string& error);
  // Records the rung's result.
  bool Finish(const std::string& runId, int rung, long milliseconds, std::string_view result, int errors,
              std::string& error);

  // The newest `count` runs, newest first. A missing table gives none.
  bool LastRuns(int count, std::vector<HistoryRun>& runs, std::string& error);

 private:
  db::Backend* backend_;
  std::string table_;
};

}  // namespace integration
