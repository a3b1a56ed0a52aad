// Genuine Jet file -> native file. The result is built in a temporary file beside
// the target and linked into place only when complete: a failure leaves nothing,
// and an existing target is never replaced (link() refuses, atomically).
//
// libmdb reads the Jet file in a child process under a watchdog: on a damaged
// file it may loop for ever (writing its warnings without end), read out of
// bounds or warn and go on with less than the file holds. The child's time is
// bounded, a crash is an error, and any message the library writes fails the
// conversion, shown as one line.
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "JetFile.h"
#include "Store.h"
#include "access/AccessDatabase.h"

namespace accessfile {

namespace {

class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    std::string pattern = target + ".partial-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return;
    // mkstemp makes the file private; the result gets ordinary permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    ::close(fd);
    path_ = buf.data();
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  bool Ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

bool SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Reads the Jet file and writes every table into `target` (an empty file).
// Runs in the child: false with `error` set.
bool WriteNative(const std::string& jetPath, const std::string& target, std::string& error) {
  db::DbError e;
  auto jet = detail::JetFile::Open(jetPath, e);
  if (!jet) {
    error = e.description;
    return false;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(detail::PlainFileName(target).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = "cannot write '" + target + "': " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close_v2(db);
    return false;
  }
  // The file is private until complete: no journal is needed while building it.
  bool ok = detail::Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", e);
  for (size_t i = 0; ok && i < jet->TableNames().size(); ++i) {
    const std::string& table = jet->TableNames()[i];
    ok = detail::CopyJetTable(*jet, table, db, "main", table, e);
  }
  ok = ok && detail::Exec(db, "COMMIT", e);
  if (sqlite3_close_v2(db) != SQLITE_OK && ok) {
    ok = false;
    e.description = "cannot finish '" + target + "'";
  }
  if (!ok) {
    error = "converting '" + jetPath + "' failed: " + e.description;
    return false;
  }
  return true;
}

// A line of libmdb's hex dumps: an offset such as "0016x", then bytes.
bool IsDumpLine(const std::string& line) {
  return line.size() >= 5 && line[4] == 'x' && std::isxdigit(static_cast<unsigned char>(line[0])) &&
         std::isxdigit(static_cast<unsigned char>(line[1])) && std::isxdigit(static_cast<unsigned char>(line[2])) &&
         std::isxdigit(static_cast<unsigned char>(line[3]));
}

// One line of the library's output as a message shows it.
std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= 160) return out + "...";
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// WriteNative in a child process: its stderr (libmdb's warnings) and its
// answer come back through pipes; past `limit` it is killed. False with
// `error` set on the child's own failure, a library message, a crash or a
// hang.
bool WriteNativeGuarded(const std::string& jetPath, const std::string& target, std::chrono::seconds limit,
                        std::string& error) {
  int messages[2], answer[2];
  if (pipe2(messages, O_CLOEXEC) != 0) {
    error = std::string("cannot start the Jet reader: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(answer, O_CLOEXEC) != 0) {
    error = std::string("cannot start the Jet reader: ") + std::strerror(errno);
    ::close(messages[0]);
    ::close(messages[1]);
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot start the Jet reader: ") + std::strerror(errno);
    for (int fd : {messages[0], messages[1], answer[0], answer[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    // The library writes its warnings to stderr and its dumps to stdout.
    ::dup2(messages[1], STDOUT_FILENO);
    ::dup2(messages[1], STDERR_FILENO);
    std::string why;
    const bool ok = WriteNative(jetPath, target, why);
    std::fflush(stderr);
    for (size_t done = 0; done < why.size();) {
      ssize_t n = ::write(answer[1], why.data() + done, why.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(ok ? 0 : 1);
  }
  ::close(messages[1]);
  ::close(answer[1]);
  // The library's lines: the first is kept, the others only counted; a
  // library that repeats itself without end is stopped early.
  constexpr long kMaxLines = 10000;
  std::string first, partial, why;
  long lines = 0;
  bool timedOut = false, flooded = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{messages[0], POLLIN, 0}, {answer[0], POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
    for (auto& f : fds) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(f.fd);
        f.fd = -1;
        continue;
      }
      if (&f == &fds[1]) {
        if (why.size() < 4096) why.append(buf, static_cast<size_t>(n));
        continue;
      }
      for (ssize_t k = 0; k < n; ++k) {
        if (buf[k] != '\n') {
          if (first.empty() && partial.size() < 1024) partial += buf[k];
          continue;
        }
        // The first line that says something: hex dumps ("0000x  00 ...") do not.
        if (first.empty() && !IsDumpLine(partial)) first = partial;
        partial.clear();
        ++lines;
      }
    }
    if (lines > kMaxLines) {
      flooded = true;
      break;
    }
  }
  if (!partial.empty()) {
    if (first.empty()) first = partial;
    ++lines;
  }
  if (first.empty() && lines > 0) first = "(a dump of the file's bytes)";
  if (timedOut || flooded) ::kill(pid, SIGKILL);
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string library =
      lines == 0 ? std::string()
                 : "the Jet reader reported: " + Shown(first) +
                       (lines > 1 ? " (and " + std::string(flooded ? "more than " : "") + std::to_string(lines - 1) +
                                        " more messages)"
                                  : std::string());
  const std::string file = "'" + jetPath + "' is damaged: ";
  if (timedOut) {
    error = file + "the Jet reader did not finish within " + std::to_string(limit.count()) + " s" +
            (library.empty() ? "" : "; " + library);
    return false;
  }
  if (flooded) {
    error = file + library;
    return false;
  }
  if (WIFSIGNALED(status)) {
    error = file + "the Jet reader stopped on signal " + std::to_string(WTERMSIG(status)) +
            (library.empty() ? "" : "; " + library);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = why.empty() ? file + "the Jet reader failed" : why;
    if (!library.empty()) error += "; " + library;
    return false;
  }
  // A warning means the library went on with less than the file holds.
  if (!library.empty()) {
    error = file + library;
    return false;
  }
  return true;
}

}  // namespace

bool ConvertMdb(const std::string& jetPath, const std::string& outPath, std::string& error) {
  struct stat st{};
  if (lstat(outPath.c_str(), &st) == 0) {
    error = "'" + outPath + "' already exists; it is not replaced";
    return false;
  }
  FileKind kind = DetectFileKind(jetPath);
  if (kind == FileKind::Missing) {
    error = "Could not find file '" + jetPath + "'";
    return false;
  }
  if (kind == FileKind::Native) {
    error = "'" + jetPath + "' is already in the native format";
    return false;
  }
  // What the reader accepts at all is checked here, before a child starts.
  if (kind != FileKind::Jet3 && kind != FileKind::Jet4 && kind != FileKind::Ace) {
    error = "'" + jetPath + "' is not a Jet (Access) file (" + FileKindName(kind) + ")";
    return false;
  }
  TempFile temp(outPath);
  if (!temp.Ok()) {
    error = "cannot create a file beside '" + outPath + "': " + std::strerror(errno);
    return false;
  }
  // Real files convert in well under a second per megabyte.
  if (stat(jetPath.c_str(), &st) != 0) {
    error = "cannot read '" + jetPath + "': " + std::strerror(errno);
    return false;
  }
  const std::chrono::seconds limit(30 + st.st_size / (1 << 20));
  if (!WriteNativeGuarded(jetPath, temp.Path(), limit, error)) return false;
  if (!SyncFile(temp.Path())) {
    error = "cannot write '" + temp.Path() + "': " + std::strerror(errno);
    return false;
  }
  if (link(temp.Path().c_str(), outPath.c_str()) != 0) {
    error = errno == EEXIST ? "'" + outPath + "' already exists; it is not replaced"
                            : "cannot create '" + outPath + "': " + std::strerror(errno);
    return false;
  }
  return true;  // the temporary name is removed by TempFile
}

}  // namespace accessfile
