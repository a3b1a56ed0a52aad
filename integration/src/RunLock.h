// One climb per practice database at a time.
//
// Embedded engine: an exclusive flock on "<database file>.lock", beside the
// database. The OS drops it when the process ends in any way (SIGKILL
// included), so no lock outlives its run. The file also names the holder
// (host, process ID, start time) for the run that finds it taken; the file
// itself may stay behind and means nothing while nobody holds the flock.
//
// SQL Server: sp_getapplock, owned by a session of its own that lives as long
// as the run: the server drops the lock when that connection ends, however
// the process ended. The holder is read from the server's lock and session
// views when the login may see them.
#pragma once

#include <memory>
#include <string>

#include "dbaccess/DbSession.h"

namespace integration {

class RunLock {
 public:
  enum class Result { Taken, Held, Failed };

  virtual ~RunLock() = default;
  // Tries once, then again every 200 ms until `timeoutSeconds` have passed.
  // Held: `detail` names the holder; Failed: it says why the lock could not
  // be asked for.
  Result Acquire(int timeoutSeconds, std::string& detail);
  // Gives the lock up (also done by the destructor of each kind).
  virtual void Release() = 0;

  // The lock of an embedded database file.
  static std::unique_ptr<RunLock> ForFile(const std::string& databaseFile);
  // The lock of a SQL Server database, on `session` (open, used for nothing else).
  static std::unique_ptr<RunLock> ForSession(std::unique_ptr<db::DbSession> session);

  // The file of an embedded database as the backend opens it.
  static std::string DatabaseFileOf(const db::OpenRequest& request);
  // The lock file of an embedded database.
  static std::string LockFileOf(const std::string& databaseFile);
  // Whether another process holds the lock of `databaseFile` now; `holder`
  // names it. Creates nothing: a missing lock file means no holder.
  static bool FileLockHeld(const std::string& databaseFile, std::string& holder);
  // The same on SQL Server, asked on `session` without taking the lock.
  static bool SessionLockHeld(db::DbSession& session, std::string& holder);

 protected:
  virtual Result TryOnce(std::string& detail) = 0;
};

// This machine's name, for the lock and the run history.
std::string HostName();

}  // namespace integration
