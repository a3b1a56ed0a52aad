// What a step procedure works with. Only the ladder calls steps; it hands
// each one the run's shared objects through this context.
#pragma once

#include <functional>
#include <string>

#include "dbaccess/DbSession.h"
#include "release/ReleaseData.h"
#include "system/Console.h"
#include "system/LogService.h"
#include "system/Settings.h"

namespace steps {

// The suite's folder settings, filled once by CaricaInfo; an absent value is
// an empty text.
struct SuitePaths {
  std::string PathDati;
  std::string PathMain;
  std::string LocPathMain;
  std::string PathMainSaaS;
  std::string PathMainLedra;
};

struct StepContext {
  // The shared practice-database session; null only in the /INDEX run, which
  // never opens it.
  db::DbSession* session = nullptr;
  // How the practice database is opened, for the few loaders that open a
  // second session on it.
  db::OpenRequest practiceRequest;
  sys::LogService* log = nullptr;
  // The settings file (registry keys), for RegistryReader.
  const sys::Settings* settings = nullptr;
  // MiddlewareUrl, DocDbLogin, DocDbPassword, IsFarm and the rest of [TelvaroDB].
  const sys::InstallationSettings* installation = nullptr;
  const SuitePaths* paths = nullptr;
  // Message boxes.
  sys::Console* console = nullptr;
  // The release data: the reference lists steps and loaders write. The
  // ladder checks every list a rung needs before the rung runs.
  release::Pack* release = nullptr;
  // The folder of the running program, where the scripts shipped with it
  // live (run control sets the suite's PathMain); empty: the folder of this
  // process's executable.
  std::string programFolder;
  // Set by the ladder while it holds a rung's writes in one transaction on
  // the shared session, so that a crash leaves the rung either whole or not
  // begun. `joinPractice` opens a second session on the practice database
  // on the shared session's connection: a connection of its own would wait
  // for the rung's lock. `commitPractice` commits what the rung has written
  // so far (and goes on in a new transaction), for an outside program that
  // opens the database itself. Empty otherwise.
  std::function<bool(db::DbSession&)> joinPractice;
  std::function<void()> commitPractice;
};

// Opens `session`, a second session on the practice database: on the shared
// session's connection while the ladder holds the rung in one transaction,
// else on a connection of its own.
inline bool OpenSecondSession(const StepContext& ctx, db::DbSession& session) {
  return ctx.joinPractice ? ctx.joinPractice(session) : session.Open();
}

}  // namespace steps
