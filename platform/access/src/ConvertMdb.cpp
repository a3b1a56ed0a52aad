// Genuine Jet file -> native file. The result is built in a temporary file beside
// the target and linked into place only when complete: a failure leaves nothing,
// and an existing target is never replaced (link() refuses, atomically).
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  db::DbError e;
  auto jet = detail::JetFile::Open(jetPath, e);
  if (!jet) {
    error = e.description;
    return false;
  }
  TempFile temp(outPath);
  if (!temp.Ok()) {
    error = "cannot create a file beside '" + outPath + "': " + std::strerror(errno);
    return false;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(detail::PlainFileName(temp.Path()).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = "cannot write '" + temp.Path() + "': " + (db ? sqlite3_errmsg(db) : "out of memory");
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
    e.description = "cannot finish '" + temp.Path() + "'";
  }
  if (!ok) {
    error = "converting '" + jetPath + "' failed: " + e.description;
    return false;
  }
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
