// TelvaroDB's entry: the command line, the settings, and Main's run.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/Backend.h"
#include "steps/Registry.h"
#include "system/Console.h"

namespace integration {

// Exit statuses of telvarodb; --help lists them too.
enum ExitStatus : int {
  kExitComplete = 0,          // normal end ("fine"), also for stored version -99
  kExitCannotComplete = 1,    // --check-release-data: a pending rung lacks a usable list or its step
  kExitPending = 1,           // --status: rungs are still to climb
  kExitNotCompleted = 10,     // "Integrazione NON completata": a stopping rung failed
  kExitInterrupted = 11,      // SIGINT or SIGTERM stopped the run between two statements; the next run resumes
  kExitDbNotOpened = 20,      // the practice database could not be opened
  kExitPreflightFailed = 21,  // "OperazioniPreliminari non riuscite - uscita"
  kExitMaintenance = 22,      // "Database in manutenzione (spubblicato parzialmente) - uscita"
  kExitRemoteServer = 23,     // "Server remoto - uscita"
  kExitLocked = 24,           // another run holds the run lock of the practice database (or it cannot be asked for)
  kExitUnhandledError = 30,   // an error left Main (error policy "stop")
  kExitNotAvailable = 40,     // /INDEX or /USUFRUTTO: its procedure is not available yet
  kExitToolFailed = 41,       // a tool command (--init-demo, --convert-mdb, --check-connection, --status,
                              // --history) failed, or --dry-run could not be made (refused on SQL Server)
  kExitUsage = 64,            // unknown option or wrong operands
  kExitInternal = 70,         // the ladder table failed its check
  kExitLogFile = 74,          // the log file cannot be opened (not a regular file) or written
  kExitSettings = 78,         // the settings file is missing, unreadable or malformed
};

// Opens a backend for the shared session (db::OpenBackend when empty).
using BackendOpener = std::function<std::unique_ptr<db::Backend>(const db::OpenRequest&, db::DbError&)>;

// What a caller (main(), a test, a benchmark) may replace.
struct RunEnvironment {
  std::string executableName = "telvarodb";
  // Used when --config is absent; empty: sys::DefaultSettingsPath().
  std::string defaultSettingsPath;
  // Default places of the embedded database, data folders and log; empty:
  // sys::DefaultDataRoot().
  std::string dataRoot;
  // Step and outside procedures; null: the built-in registries.
  const steps::Registry* procedures = nullptr;
  BackendOpener openBackend;
  // Progress window and message boxes; null: stderr/stdin.
  sys::Console* console = nullptr;
  // --help and --version; null: std::cout.
  std::ostream* out = nullptr;
  // Receives every log line as it is written (tests, benchmarks).
  std::function<void(std::string_view)> logSink;
  // Rung81Service's work; empty: the built-in component.
  std::function<void(db::DbSession&, int)> rung81Service;
  // The release pack installed with the program; empty: ProgramReleaseDir().
  std::string programReleaseDir;
};

// Runs telvarodb with `args` (the command line without the program name)
// and answers the exit status.
int RunTelvaroDB(const std::vector<std::string>& args, const RunEnvironment& env = {});

// Every procedure Main and the closing phase call: the ladder's steps and
// the procedures of other parts (/INDEX, /USUFRUTTO, closing phase).
const steps::Registry& BuiltInProcedures();

// The release pack installed with the program (the data root's release/
// folder); empty when the data files cannot be found.
std::string ProgramReleaseDir();

}  // namespace integration
