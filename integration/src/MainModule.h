// MainModule: Main's run and the procedures of run control.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "integration/Ladder.h"
#include "integration/Main.h"
#include "steps/Registry.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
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
  bool OpenSharedSession();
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
};

}  // namespace integration
