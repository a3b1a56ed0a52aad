#include "RunHistory.h"

#include <unistd.h>

#include <algorithm>

#include "dbaccess/DbRecordset.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace integration {

namespace {

// Texts are cut to their column's width: SQL Server refuses a longer value.
std::string Quoted(std::string_view text, size_t width) { return sys::SqlQuoted(text.substr(0, width)); }

}  // namespace

std::string RunHistory::Now() { return sys::LocalTimestamp(); }

std::string RunHistory::NewRunId() {
  // "2026-01-14 13:02:11.406" -> "20260114-130211.406-<pid>"
  std::string now = Now(), id;
  for (char c : now) {
    if (c == '-' || c == ':') continue;
    id += c == ' ' ? '-' : c;
  }
  return id + "-" + std::to_string(::getpid());
}

bool RunHistory::Exists() {
  db::DbError error;
  return backend_->Query("SELECT trh_RunID FROM " + table_ + " WHERE 1 = 0", error) != nullptr;
}

bool RunHistory::Ensure(std::string& error) {
  if (Exists()) return true;
  db::DbError e;
  if (backend_->Execute("CREATE TABLE " + table_ +
                            " (trh_RunID varchar(40) NOT NULL, trh_Rung int NOT NULL, trh_Version float NOT NULL, "
                            "trh_Step varchar(200) NULL, trh_Started varchar(23) NOT NULL, "
                            "trh_Milliseconds int NULL, trh_Result varchar(20) NOT NULL, trh_Errors int NULL, "
                            "trh_ProgramVersion varchar(20) NULL, trh_Host varchar(128) NULL, "
                            "PRIMARY KEY (trh_RunID, trh_Rung))",
                        e))
    return true;
  error = e.Text();
  return false;
}

bool RunHistory::Begin(const HistoryRow& row, std::string& error) {
  db::DbError e;
  const std::string sql =
      "INSERT INTO " + table_ +
      " (trh_RunID, trh_Rung, trh_Version, trh_Step, trh_Started, trh_Milliseconds, trh_Result, trh_Errors, "
      "trh_ProgramVersion, trh_Host) VALUES (" +
      Quoted(row.runId, 40) + ", " + std::to_string(row.rung) + ", " + sys::SqlNumber(row.version) + ", " +
      Quoted(row.step, 200) + ", " + Quoted(row.started, 23) + ", 0, " + Quoted(history::kRunning, 20) + ", 0, " +
      Quoted(row.programVersion, 20) + ", " + Quoted(row.host, 128) + ")";
  if (backend_->Execute(sql, e)) return true;
  error = e.Text();
  return false;
}

bool RunHistory::Finish(const std::string& runId, int rung, long milliseconds, std::string_view result, int errors,
                        std::string& error) {
  db::DbError e;
  const std::string sql = "UPDATE " + table_ + " SET trh_Milliseconds = " + std::to_string(milliseconds) +
                          ", trh_Result = " + Quoted(result, 20) + ", trh_Errors = " + std::to_string(errors) +
                          " WHERE trh_RunID = " + Quoted(runId, 40) + " AND trh_Rung = " + std::to_string(rung);
  if (backend_->Execute(sql, e)) return true;
  error = e.Text();
  return false;
}

bool RunHistory::LastRuns(int count, std::vector<HistoryRun>& runs, std::string& error) {
  runs.clear();
  if (count <= 0 || !Exists()) return true;
  db::DbError e;
  // The newest run alone is the common question (--status): MAX answers it
  // from the key's index without reading the run IDs of the whole history.
  std::vector<std::string> ids;
  auto idSet = backend_->Query(count == 1 ? "SELECT MAX(trh_RunID) AS trh_RunID FROM " + table_
                                          : "SELECT DISTINCT trh_RunID FROM " + table_,
                               e);
  if (!idSet) {
    error = e.Text();
    return false;
  }
  for (; !idSet->Eof(); idSet->MoveNext())
    if (!idSet->Field(size_t{0}).IsNull()) ids.push_back(idSet->Field(size_t{0}).AsString());
  if (ids.empty()) return true;
  std::sort(ids.begin(), ids.end(), std::greater<>());
  if (ids.size() > static_cast<size_t>(count)) ids.resize(static_cast<size_t>(count));
  auto rs = backend_->Query(
      "SELECT trh_RunID, trh_Rung, trh_Version, trh_Step, trh_Started, trh_Milliseconds, trh_Result, trh_Errors, "
      "trh_ProgramVersion, trh_Host FROM " +
          table_ + " WHERE trh_RunID >= " + sys::SqlQuoted(ids.back()) + " ORDER BY trh_RunID DESC, trh_Rung",
      e);
  if (!rs) {
    error = e.Text();
    return false;
  }
  for (; !rs->Eof(); rs->MoveNext()) {
    HistoryRow row;
    row.runId = rs->Field("trh_RunID").AsString();
    row.rung = static_cast<int>(rs->Field("trh_Rung").AsLong());
    row.version = rs->Field("trh_Version").AsDouble();
    row.step = rs->Field("trh_Step").AsString();
    row.started = rs->Field("trh_Started").AsString();
    const db::Value& ms = rs->Field("trh_Milliseconds");
    row.milliseconds = ms.IsNull() ? 0 : static_cast<long>(ms.AsLong());
    row.result = rs->Field("trh_Result").AsString();
    const db::Value& errors = rs->Field("trh_Errors");
    row.errors = errors.IsNull() ? 0 : static_cast<int>(errors.AsLong());
    row.programVersion = rs->Field("trh_ProgramVersion").AsString();
    row.host = rs->Field("trh_Host").AsString();
    if (runs.empty() || runs.back().runId != row.runId) runs.push_back(HistoryRun{row.runId, {}});
    runs.back().rows.push_back(std::move(row));
  }
  return true;
}

std::string HistoryRun::Outcome(bool underWay) const {
  for (const HistoryRow& r : rows) {
    const std::string at = "rung " + sys::SqlNumber(r.version);
    if (r.result == history::kInterrupted) return "interrupted at " + at;
    if (r.result == history::kRunning && underWay) return "under way: climbing " + at;
    if (r.result == history::kRunning)
      return "ended during " + at + " without recording its result (killed, ended by an error, or still running)";
    if (r.result == history::kStopped || r.result == history::kNotBuilt || r.result == history::kNotRun)
      return "stopped at " + at + " (" + r.result + ")";
  }
  int written = 0, refused = 0;
  for (const HistoryRow& r : rows) (r.result == history::kWritten ? written : refused)++;
  std::string out = std::to_string(written) + (written == 1 ? " rung written" : " rungs written");
  if (refused > 0) out += ", " + std::to_string(refused) + " answered false and left unwritten";
  if (!rows.empty()) out += "; last rung " + sys::SqlNumber(rows.back().version);
  return out;
}

std::vector<const HistoryRow*> HistoryRun::WrittenWithErrors() const {
  std::vector<const HistoryRow*> out;
  for (const HistoryRow& r : rows)
    if (r.result == history::kWritten && r.errors > 0) out.push_back(&r);
  return out;
}

}  // namespace integration
