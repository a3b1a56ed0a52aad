#include "closer/modTasksList.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>

namespace closer {
namespace {

// Windows-1252 0x80..0x9F; the five bytes the code page leaves undefined map
// to the C1 control of the same value, as Windows' own conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t extra;
    char32_t code;
    if (lead < 0x80) { ++i; continue; }
    if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; code = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; code = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; code = lead & 0x07; }
    else return false;
    if (i + extra >= text.size()) return false;  // sequence cut short
    for (size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) ||
        (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      return false;
    i += extra + 1;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y))) return false;
  }
  return true;
}

std::string_view WithoutExe(std::string_view name) {
  if (name.size() >= 4 && EqualNoCase(name.substr(name.size() - 4), ".exe"))
    name.remove_suffix(4);
  return name;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The processes of one snapshot by lower-cased name, so that each entry of
// a long list looks up its few candidates instead of walking every process.
class ProcessIndex {
 public:
  explicit ProcessIndex(std::vector<ProcessEntry> processes) : processes_(std::move(processes)) {
    for (size_t i = 0; i < processes_.size(); ++i) byName_.emplace(AsciiLower(processes_[i].name), i);
  }
  // Every process matching the configured name, in snapshot order.
  std::vector<const ProcessEntry*> Matches(std::string_view configured) const {
    std::vector<size_t> found;
    const std::string name = AsciiLower(configured);
    // The names MatchesProcessName can accept: the name itself, without its
    // ".exe", and with ".exe" added.
    for (const std::string& key : {name, AsciiLower(WithoutExe(configured)), name + ".exe"}) {
      auto [from, to] = byName_.equal_range(key);
      for (auto it = from; it != to; ++it)
        if (MatchesProcessName(processes_[it->second].name, configured)) found.push_back(it->second);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<const ProcessEntry*> out;
    for (size_t i : found) out.push_back(&processes_[i]);
    return out;
  }

 private:
  std::vector<ProcessEntry> processes_;
  std::unordered_multimap<std::string, size_t> byName_;
};

void AddLines(std::string_view text, clsTasks& tasks) {
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // Windows line ends
    AddListLine(line, tasks);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string DefaultListFilePath() {
  std::string self(PATH_MAX, '\0');
  auto length = readlink("/proc/self/exe", self.data(), self.size());
  self.resize(length > 0 ? static_cast<size_t>(length) : 0);
  auto slash = self.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
  return folder + "/" + kProgramTitle + ".ini";
}

std::string DecodeListText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
  }
  return out;
}

void AddListLine(std::string_view line, clsTasks& tasks) {
  auto bar = line.find('|');
  if (bar == std::string_view::npos) return;  // empty lines have no '|' either
  tasks.Add(std::string(TrimBlanks(line.substr(0, bar))),
            std::string(TrimBlanks(line.substr(bar + 1))));
}

std::string ErrorMessage(int number, const std::string& description) {
  return "ERRORE(" + std::to_string(number) + "): " + description;
}

std::string Printable(std::string_view text, size_t limit) {
  bool cut = false;
  if (text.size() > limit) {
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text = text.substr(0, n);
    cut = true;
  }
  std::string out;
  out.reserve(text.size() + 3);
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (cut) out += "...";
  return out;
}

bool LoadTasks(const std::string& path, clsTasks& tasks,
               const std::function<void(const std::string&)>& reportError) {
  std::string bytes;
  int error = 0;
  std::string description;
  // Opened without blocking, so that a FIFO cannot hold the program, then
  // refused unless it is a regular file of a sane size.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st{};
  if (fd < 0) {
    error = errno;
  } else if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
    description = "not a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxListFileBytes) {
    error = EFBIG;
    description = std::string(std::strerror(EFBIG)) + ", more than " + std::to_string(kMaxListFileBytes >> 20) + " MiB";
  } else {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[8192];
    for (;;) {
      auto got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() <= kMaxListFileBytes) continue;
        // It grew while being read: what was read up to the limit counts.
        error = EFBIG;
        description = std::string(std::strerror(EFBIG)) + ", more than " + std::to_string(kMaxListFileBytes >> 20) +
                      " MiB";
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else if (got < 0) {
        error = errno;
      }
      if (error != 0) {
        // Only whole lines count as read before the error.
        auto lastEnd = bytes.rfind('\n');
        bytes.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
      }
      break;
    }
  }
  if (fd >= 0) close(fd);
  AddLines(DecodeListText(bytes), tasks);
  if (error != 0) {
    if (description.empty()) description = std::strerror(error);
    reportError(ErrorMessage(error, description + " (" + Printable(path) + ")"));
    return false;
  }
  return true;
}

bool MatchesProcessName(std::string_view processName, std::string_view configuredName) {
  if (processName.empty() || configuredName.empty()) return false;
  return EqualNoCase(processName, configuredName) ||
         EqualNoCase(WithoutExe(processName), configuredName) ||
         EqualNoCase(processName, WithoutExe(configuredName));
}

bool IsProcessRunning(ProcessTable& table, const std::string& nomeEseguibile) {
  if (nomeEseguibile.empty()) return false;
  auto processes = table.Snapshot();
  return std::any_of(processes.begin(), processes.end(), [&](const ProcessEntry& process) {
    return MatchesProcessName(process.name, nomeEseguibile);
  });
}

std::vector<ProcessEntry> KillProcessesByName(ProcessTable& table, const std::string& nomeEseguibile) {
  std::vector<ProcessEntry> signalled;
  if (nomeEseguibile.empty()) return signalled;
  for (auto& process : table.Snapshot()) {
    if (MatchesProcessName(process.name, nomeEseguibile) &&
        table.Signal(process, StopSignal::Terminate))
      signalled.push_back(process);
  }
  return signalled;
}

std::vector<std::string> TaskListLines(const clsTasks& tasks, ProcessTable& table) {
  std::vector<std::string> lines;
  const ProcessIndex running(table.Snapshot());
  for (const auto& task : tasks) {
    if (!task.NomeEseguibile.empty() && !running.Matches(task.NomeEseguibile).empty())
      lines.push_back(Printable(task.Descrizione + " (" + task.NomeEseguibile + ")"));
  }
  return lines;
}

void CloseTasks(const clsTasks& tasks, ProcessTable& table, Clock& clock) {
  std::vector<ProcessEntry> pending;
  const ProcessIndex running(table.Snapshot());
  for (const auto& task : tasks) {
    if (task.NomeEseguibile.empty()) continue;
    for (const ProcessEntry* process : running.Matches(task.NomeEseguibile)) {
      // A process matched by two entries is signalled and watched once.
      bool known = std::any_of(pending.begin(), pending.end(), [&](const ProcessEntry& p) {
        return p.pid == process->pid && p.startTime == process->startTime;
      });
      if (!known && table.Signal(*process, StopSignal::Terminate)) pending.push_back(*process);
    }
  }
  auto deadline = clock.Now() + kCloseWait;
  for (;;) {
    std::erase_if(pending, [&](const ProcessEntry& p) { return !table.IsAlive(p); });
    auto now = clock.Now();
    if (pending.empty() || now >= deadline) break;
    clock.SleepFor(std::min(kCloseWatchStep, deadline - now));
  }
  for (const auto& process : pending) table.Signal(process, StopSignal::Kill);
  // A kill takes effect a moment later: the list shown next must not find
  // them still there.
  deadline = clock.Now() + kKillWait;
  for (;;) {
    std::erase_if(pending, [&](const ProcessEntry& p) { return !table.IsAlive(p); });
    auto now = clock.Now();
    if (pending.empty() || now >= deadline) break;
    clock.SleepFor(std::min(kCloseWatchStep, deadline - now));
  }
}

}  // namespace closer
