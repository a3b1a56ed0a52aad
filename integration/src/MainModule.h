// MainModule: Main's run and the procedures of run control.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "integration/Ladder.h"
#include "integration/Main.h"
#include "RunHistory.h"
#include "RunLock.h"
#include "steps/Registry.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/Interrupt.h"
#include "system/Settings.h"

namespace integration {

class MainModule {
 public:
  struct Setup {
    std::string argumentText;  // upper-cased already
    const sys::Settings* settings = nullptr;
    const sys::InstallationSettings* installation = nullptr;
    db::OpenRequest practiceRequest;
    const steps::Registry* procedures = nullptr;
    sys::Console* console = nullptr;
    BackendOpener openBackend;
    std::function<void(db::DbSession&, int)> rung81Service;
    // The release data the steps write; null: none configured.
    release::Pack* release = nullptr;
    // Each rung's writes and its version number in one transaction on the
    // shared session (the embedded engine), so that a run stopped inside a
    // rung leaves it not begun.
    bool rungTransactions = false;
    // --until: the last rung to climb; none: the top of the ladder.
    std::optional<double> until;
    // --lock-timeout: how long to wait for a run that holds the run lock.
    int lockTimeoutSeconds = 0;
  };
  explicit MainModule(Setup setup);
  ~MainModule();

  // Runs Main; answers the exit status. A RunError that leaves Main (the
  // logger answered 1 in Main's handler) propagates to the caller.
  int Main();

  // The procedures of the module, each under its own handler.
  void CaricaInfo();
  bool OperazioniPreliminari();
  bool IsPubblicato();
  bool IsInManutenzione();
  double NumeroVersioneTelvaro();
  void NuovaVersioneTelvaro(double n);
  bool EseguiSempre();

  // The exact text of the preliminary batch.
  static std::string PreliminaryBatch();

 private:
  enum class StepOutcome { True, False, Raised, NotBuilt };
  class RungTransaction;
  void Log(std::string_view text);
  // Steps 7 to 16 of Main, once the practice database is open and locked.
  int MainOpened(sys::Procedure& proc, const std::string& mode);
  // A session on the practice database as the run opens it; null with
  // `error` set when it cannot be opened.
  std::unique_ptr<db::DbSession> OpenPracticeSession(db::DbError& error);
  bool OpenSharedSession();
  // Ends the rung's transaction, if one is open, straight on the backend.
  void EndRungTransaction(bool commit);
  // One run per practice database: false (said on the log and stderr) when
  // another run holds it or it cannot be asked for.
  bool TakeRunLock();
  // The run history of the rung under way: its row when it begins, its
  // result when it ends. A failed write is logged and changes nothing else.
  void HistoryBegin(const Rung& rung);
  void HistoryEnd(std::string_view result, int errors);
  void ReleaseSharedSession();
  StepOutcome CallStep(sys::Procedure& mainProc, std::string_view name);
  // Checks every release-data list the rung's steps write; empty when all
  // can be used, else the log line's text.
  std::string UnusableReleaseData(const Rung& rung);
  // An outside procedure of the closing phase or a mode; false when not built.
  bool CallOutside(sys::Procedure& proc, std::string_view name, bool& answer);
  void RunLadder(sys::Procedure& mainProc, double start, sys::frmElabora& window);
  void RunRung81Service();
  void ClosingPhase(sys::Procedure& mainProc, sys::frmElabora& window);

  Setup setup_;
  steps::SuitePaths paths_;
  steps::StepContext ctx_;
  std::unique_ptr<db::DbSession> session_;
  bool continueFlag_ = true;
  bool documentManagementOff_ = false;  // /NOGESTDOC
  db::DbError lastOpenError_;
  // "<threshold> <steps> (<errors>)" of each rung written with reported errors.
  std::vector<std::string> writtenWithErrors_;

  std::unique_ptr<RunLock> lock_;
  std::unique_ptr<sys::InterruptSignals> signals_;
  std::string runId_;
  bool historyOff_ = false;
  // The rung under way (for the history and "interrupted at rung N").
  const Rung* currentRung_ = nullptr;
  std::chrono::steady_clock::time_point rungStarted_;
  bool historyRowBegun_ = false;
  int rungErrorsBefore_ = 0;
  bool ladderDone_ = false;
  // A rung's transaction is open on the shared session.
  bool rungTransactionOpen_ = false;
};

}  // namespace integration
