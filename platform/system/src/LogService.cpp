#include "system/LogService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

#include "system/Text.h"

namespace sys {

LogService& LogService::Instance() {
  static LogService instance;
  return instance;
}

bool LogService::OpenFile(const std::string& path, std::string& error) {
  // Opened without blocking, so that a FIFO without a reader cannot hold the
  // run, then refused unless it is a regular file.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open log file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "cannot open log file " + path + ": not a regular file";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    error = "cannot open log file " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  std::lock_guard lock(mu_);
  if (file_) std::fclose(file_);
  file_ = f;
  path_ = path;
  writeError_.clear();
  return true;
}

void LogService::CloseFile() {
  std::lock_guard lock(mu_);
  if (file_ && std::fclose(file_) != 0 && writeError_.empty())
    writeError_ = "cannot write log file " + path_ + ": " + std::strerror(errno);
  file_ = nullptr;
  path_.clear();
}

void LogService::SetSink(Sink sink) {
  std::lock_guard lock(mu_);
  sink_ = std::move(sink);
}

void LogService::AddSecret(std::string secret) {
  if (secret.empty()) return;
  std::lock_guard lock(mu_);
  secrets_.push_back(std::move(secret));
  // Longest first, so a secret that contains another is masked whole.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void LogService::ClearSecrets() {
  std::lock_guard lock(mu_);
  secrets_.clear();
}

std::string LogService::Mask(std::string_view text) const {
  std::string out(text);
  for (const auto& s : secrets_) out = ReplaceText(out, s, "****");
  return out;
}

std::string LocalTimestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

namespace {

// One record is one line: control characters that would split it are escaped.
void AppendField(std::string& line, std::string_view field) {
  for (char c : field) {
    switch (c) {
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      default: line += c;
    }
  }
}

}  // namespace

std::string LogService::JsonLine(const std::string& time, std::string_view level, std::string_view a,
                                 std::string_view b, std::string_view c) const {
  // Secrets are masked field by field: masking the serialised line could
  // miss a secret the JSON escaping changed, or hit a key name.
  nlohmann::ordered_json record;
  record["time"] = time;
  record["level"] = level;
  record["source"] = Mask(a);
  if (level == "ERROR") {
    record["handler"] = Mask(b);
    record["text"] = Mask(c);
    // The error text is "number (description)".
    long number = 0;
    auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), number);
    if (ec == std::errc() && (end == c.data() + c.size() || *end == ' '))
      record["error"] = number;
    else
      record["error"] = nullptr;
  } else {
    record["text"] = Mask(b);
    if (level == "INFO") record["extra"] = Mask(c);
  }
  // A field that is not valid UTF-8 (a byte from an old Access file) must
  // not cost the record: such bytes become U+FFFD.
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void LogService::Write(std::string_view level, std::string_view a, std::string_view b, std::string_view c) {
  std::lock_guard lock(mu_);
  std::string line;
  if (format_ == LogFormat::Json) {
    line = JsonLine(LocalTimestamp(), level, a, b, c);
  } else {
    line = LocalTimestamp();
    line += '\t';
    line += level;
    for (std::string_view f : {a, b, c}) {
      line += '\t';
      AppendField(line, f);
    }
    line = Mask(line);
  }
  if (file_) {
    line += '\n';
    const bool written = std::fwrite(line.data(), 1, line.size(), file_) == line.size();
    // Flushed per line: a run that dies keeps every line written before.
    if ((std::fflush(file_) != 0 || !written) && writeError_.empty())
      writeError_ = "cannot write log file " + path_ + ": " + std::strerror(errno);
    line.pop_back();
  }
  if (sink_) sink_(line);
}

void LogService::LogInfo(std::string_view source, std::string_view message, std::string_view extra) {
  Write("INFO", source, message, extra);
}

int LogService::ReportError(std::string_view exeName, std::string_view handler, std::string_view errorText) {
  Write("ERROR", exeName, handler, errorText);
  ++errorCount_;
  return policy_ == ErrorPolicy::StopOnFirst ? kPassUp : kGoOn;
}

void LogService::LogMessageBox(std::string_view title, std::string_view text) { Write("MSG", title, text, ""); }

void LogService::Reset() {
  CloseFile();
  std::lock_guard lock(mu_);
  writeError_.clear();
  sink_ = nullptr;
  exeName_ = "telvarodb";
  policy_ = ErrorPolicy::GoOn;
  farm_ = false;
  format_ = LogFormat::Tab;
  secrets_.clear();
  errorCount_ = 0;
}

bool LogService::FileExists(std::string_view path) {
  struct stat st{};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LogService::SqlEscape(std::string_view text) { return sys::SqlEscape(text); }
std::string LogService::SqlQuoted(std::string_view text) { return sys::SqlQuoted(text); }
std::string LogService::SqlNumber(double value) { return sys::SqlNumber(value); }
std::string LogService::ReplaceText(std::string_view text, std::string_view search, std::string_view replacement) {
  return sys::ReplaceText(text, search, replacement);
}

}  // namespace sys
