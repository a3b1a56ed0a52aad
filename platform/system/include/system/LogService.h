// LogService: the suite's process-wide log and service object.
//
// One instance per process, reached through LogService::Instance(). Every
// information line and every error report of a run goes through it; the
// file it writes is one line per record, fields separated by a tab:
//
//   2026-12-14 13:02:11.406<TAB>INFO<TAB>TelvaroDB<TAB>inizio<TAB>
//   2026-12-14 13:02:11.512<TAB>ERROR<TAB>telvarodb<TAB>MainModule->Main<TAB>94 (Invalid use of Null)
//
// INFO lines carry source, message and extra text; ERROR lines carry the
// executable name, the handler name and the error text; MSG lines carry a
// message box's title and text. Line breaks and tabs inside a field are
// written as "\n", "\r" and "\t" so that a record is always one line.
// Registered secrets are replaced by "****" in every line before it is written.
//
// For log collectors the same records can be written as JSON lines instead
// (SetFormat(LogFormat::Json)): one object per line with "time", "level",
// "source" and "text", plus "extra" (INFO), "handler" and "error" (ERROR:
// the error number, null when the text starts with none).
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The local time to the millisecond, "2026-01-14 13:02:11.406": the stamp of
// log lines and of the run history.
std::string LocalTimestamp();

// What ReportError answers. kPassUp (1) makes the reporting procedure raise
// the error to its caller; any other value lets it go on.
inline constexpr int kPassUp = 1;
inline constexpr int kGoOn = 0;

enum class LogFormat {
  Tab,   // the tab-separated line above (the default)
  Json,  // one JSON object per line
};

enum class ErrorPolicy {
  GoOn,         // every error is reported and the run goes on (the default)
  StopOnFirst,  // ReportError answers 1, so the first error ends the run
};

class LogService {
 public:
  static LogService& Instance();

  // Opens (appends to) the log file, which must be a regular file (a FIFO
  // would block the run, a device swallow the log). False with `error` set
  // when it cannot be opened; the previous file, if any, stays in use.
  bool OpenFile(const std::string& path, std::string& error);
  void CloseFile();
  const std::string& FilePath() const { return path_; }
  // Whether a line could not be written to the file (a full disk, an I/O
  // error) since it was opened, and why: the run then counts as failed.
  bool WriteFailed() const { return !writeError_.empty(); }
  const std::string& WriteError() const { return writeError_; }

  // Records are also handed to the sink (tests, the console); may be empty.
  using Sink = std::function<void(std::string_view line)>;
  void SetSink(Sink sink);

  void SetExecutableName(std::string name) { exeName_ = std::move(name); }
  const std::string& ExecutableName() const { return exeName_; }
  void SetErrorPolicy(ErrorPolicy p) { policy_ = p; }
  ErrorPolicy Policy() const { return policy_; }
  void SetFarm(bool farm) { farm_ = farm; }
  void SetFormat(LogFormat format) { format_ = format; }
  LogFormat Format() const { return format_; }

  // A secret (password) that must never appear in a line: every occurrence is
  // masked. Empty texts are ignored.
  void AddSecret(std::string secret);
  void ClearSecrets();
  // The text with every registered secret masked (also used for stderr texts).
  std::string Mask(std::string_view text) const;

  // Appends one information line.
  void LogInfo(std::string_view source, std::string_view message, std::string_view extra);
  // Records an error and answers the action code (kPassUp or kGoOn) that the
  // error policy gives.
  int ReportError(std::string_view exeName, std::string_view handler, std::string_view errorText);
  // Records a message box shown to the user.
  void LogMessageBox(std::string_view title, std::string_view text);

  // Number of errors reported since the last Reset (for the run's summary).
  int ErrorCount() const { return errorCount_; }
  // Back to the state of a fresh process: no file, no sink, no secrets,
  // default policy. Used between runs in one process (tests, benchmarks).
  void Reset();

  // The service operations of the suite's component.
  static bool FileExists(std::string_view path);
  static std::string SqlEscape(std::string_view text);
  static std::string SqlQuoted(std::string_view text);
  static std::string SqlNumber(double value);
  static std::string ReplaceText(std::string_view text, std::string_view search,
                                 std::string_view replacement);
  // True when the suite runs as the hosted multi-office installation
  // (setting Farm of the [TelvaroDB] section).
  bool IsFarm() const { return farm_; }

 private:
  LogService() = default;
  void Write(std::string_view level, std::string_view a, std::string_view b, std::string_view c);
  std::string JsonLine(const std::string& time, std::string_view level, std::string_view a, std::string_view b,
                       std::string_view c) const;

  mutable std::mutex mu_;
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string writeError_;
  Sink sink_;
  std::string exeName_ = "telvarodb";
  ErrorPolicy policy_ = ErrorPolicy::GoOn;
  bool farm_ = false;
  LogFormat format_ = LogFormat::Tab;
  std::vector<std::string> secrets_;
  int errorCount_ = 0;
};

}  // namespace sys
