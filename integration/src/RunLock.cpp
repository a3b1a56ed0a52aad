#include "RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "system/Text.h"

namespace integration {

namespace {

std::string Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The holder's lines "host=", "pid=", "started=" as one phrase.
std::string HolderText(const std::string& content) {
  std::string host, pid, started;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    pos = end + 1;
    auto take = [&](const char* key, std::string& into) {
      const size_t n = std::strlen(key);
      if (line.compare(0, n, key) == 0) into = line.substr(n);
    };
    take("host=", host);
    take("pid=", pid);
    take("started=", started);
  }
  if (host.empty() && pid.empty()) return "a run that has not named itself yet";
  return "host " + host + ", process " + pid + ", started " + started;
}

class FileLock : public RunLock {
 public:
  explicit FileLock(std::string path) : path_(std::move(path)) {}
  ~FileLock() override { Release(); }

  void Release() override {
    if (fd_ < 0) return;
    // The holder's lines go with the lock, so a stale file names nobody.
    if (held_) (void)!::ftruncate(fd_, 0);
    ::close(fd_);  // drops the flock
    fd_ = -1;
    held_ = false;
  }

 protected:
  Result TryOnce(std::string& detail) override {
    if (fd_ < 0) {
      // Not inherited by the programs a step starts: a child that outlives
      // a killed run must not keep its lock.
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd_ < 0) {
        detail = "cannot open the lock file " + path_ + ": " + std::strerror(errno);
        return Result::Failed;
      }
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        detail = "cannot lock " + path_ + ": " + std::strerror(errno);
        return Result::Failed;
      }
      detail = HolderText(ReadAll());
      return Result::Held;
    }
    held_ = true;
    const std::string me = "host=" + HostName() + "\npid=" + std::to_string(::getpid()) + "\nstarted=" + Now() + "\n";
    // Should this write fail, the lock holds all the same; only the
    // holder's name is missing for a run that finds it taken.
    (void)!::ftruncate(fd_, 0);
    (void)!::pwrite(fd_, me.data(), me.size(), 0);
    return Result::Taken;
  }

 private:
  std::string ReadAll() const {
    std::string out;
    char buf[512];
    ssize_t n = ::pread(fd_, buf, sizeof buf, 0);
    if (n > 0) out.assign(buf, static_cast<size_t>(n));
    return out;
  }

  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

constexpr const char* kAppLock = "TelvaroDB run";

// Who holds the application lock, from the server's lock and session views
// (which need the permission VIEW SERVER STATE).
std::string AppLockHolder(db::DbSession& session) {
  auto rs = session.OpenRecordset(
      "SELECT s.host_name, s.host_process_id, CONVERT(varchar(19), s.login_time, 120) AS login_time "
      "FROM sys.dm_tran_locks l JOIN sys.dm_exec_sessions s ON s.session_id = l.request_session_id "
      "WHERE l.resource_type = 'APPLICATION' AND l.resource_database_id = DB_ID() "
      "AND l.request_status = 'GRANT' AND l.resource_description LIKE '%[[]" +
      std::string(kAppLock) + "]%' AND l.request_session_id <> @@SPID");
  if (!rs || rs->Eof()) return "another session (its details need the permission VIEW SERVER STATE)";
  return "host " + rs->Field("host_name").AsString() + ", process " + rs->Field("host_process_id").AsString() +
         ", started " + rs->Field("login_time").AsString();
}

class AppLock : public RunLock {
 public:
  explicit AppLock(std::unique_ptr<db::DbSession> session) : session_(std::move(session)) {
    session_->SetSuppressErrors(true);
  }
  ~AppLock() override { Release(); }

  void Release() override {
    if (!session_) return;
    if (held_)
      session_->Execute(std::string("EXEC sp_releaseapplock @Resource = '") + kAppLock + "', @LockOwner = 'Session'");
    session_.reset();  // the connection goes, and the lock with it
    held_ = false;
  }

 protected:
  Result TryOnce(std::string& detail) override {
    // Time-out 0: the waiting is done here, so a long --lock-timeout never
    // meets the command time-out.
    auto rs = session_->OpenRecordset(std::string("DECLARE @r int\r\n"
                                                  "EXEC @r = sp_getapplock @Resource = '") +
                                      kAppLock +
                                      "', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0\r\n"
                                      "SELECT @r AS r");
    if (!rs || rs->Eof()) {
      detail = "sp_getapplock could not be called: " +
               (session_->LastError().IsSet() ? session_->LastError().Text() : std::string("no answer"));
      return Result::Failed;
    }
    const long r = static_cast<long>(rs->Field("r").AsDouble());
    if (r >= 0) {
      held_ = true;
      return Result::Taken;
    }
    if (r != -1) {
      detail = "sp_getapplock answered " + std::to_string(r);
      return Result::Failed;
    }
    detail = AppLockHolder(*session_);
    return Result::Held;
  }

 private:
  std::unique_ptr<db::DbSession> session_;
  bool held_ = false;
};

}  // namespace

std::string HostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "?";
  return buf;
}

RunLock::Result RunLock::Acquire(int timeoutSeconds, std::string& detail) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (true) {
    Result r = TryOnce(detail);
    if (r != Result::Held || std::chrono::steady_clock::now() >= deadline) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::unique_ptr<RunLock> RunLock::ForFile(const std::string& databaseFile) {
  return std::make_unique<FileLock>(LockFileOf(databaseFile));
}

std::unique_ptr<RunLock> RunLock::ForSession(std::unique_ptr<db::DbSession> session) {
  return std::make_unique<AppLock>(std::move(session));
}

std::string RunLock::DatabaseFileOf(const db::OpenRequest& req) {
  if (!req.file.empty()) return req.file;
  return (req.serverName.empty() ? std::string(".") : req.serverName) + "/" + req.databaseName + ".db";
}

bool RunLock::SessionLockHeld(db::DbSession& session, std::string& holder) {
  const bool kept = session.SuppressErrors();
  session.SetSuppressErrors(true);
  auto rs = session.OpenRecordset(std::string("SELECT APPLOCK_TEST('public', '") + kAppLock +
                                  "', 'Exclusive', 'Session') AS free");
  const bool held = rs && !rs->Eof() && rs->Field("free").AsLong() == 0;
  if (held) holder = AppLockHolder(session);
  session.SetSuppressErrors(kept);
  return held;
}

std::string RunLock::LockFileOf(const std::string& databaseFile) { return databaseFile + ".lock"; }

bool RunLock::FileLockHeld(const std::string& databaseFile, std::string& holder) {
  const std::string path = LockFileOf(databaseFile);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = false;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
    char buf[512];
    ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    holder = HolderText(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
  }
  ::close(fd);
  return held;
}

}  // namespace integration
