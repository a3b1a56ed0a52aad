#include "MainModule.h"

#include <exception>
#include <ostream>

#include <csignal>

#include "Rung81Service.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace integration {

namespace {

constexpr std::string_view kProduct = "TelvaroDB";

const std::string& Exe() { return sys::LogService::Instance().ExecutableName(); }

[[noreturn]] void ObjectNotSet() {
  sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
}

// A second session's backend that runs everything on the shared session's
// connection, inside the transaction the rung holds there.
class JoinedBackend : public db::Backend {
 public:
  explicit JoinedBackend(db::Backend& shared) : shared_(shared) {}
  bool Execute(std::string_view sql, db::DbError& error) override { return shared_.Execute(sql, error); }
  std::unique_ptr<db::DbRecordset> Query(std::string_view sql, db::DbError& error) override {
    return shared_.Query(sql, error);
  }
  bool QueryAll(std::string_view sql, std::vector<db::DbRecordset>& sets, db::DbError& error) override {
    return shared_.QueryAll(sql, sets, error);
  }
  bool WriteRow(const db::RowWrite& row, int mode, int64_t& newId, db::DbError& error) override {
    return shared_.WriteRow(row, mode, newId, error);
  }
  // The shared session's time-out stays in force.
  void SetCommandTimeout(int) override {}
  bool IsRemote() const override { return shared_.IsRemote(); }

 private:
  db::Backend& shared_;
};

}  // namespace

// One rung's writes, its version number included, in one transaction on the
// shared session: a run stopped inside the rung (a crash, a kill) leaves the
// rung not begun, and the next run makes it in full. Errors inside the rung
// end no more than their statement or batch, as without the transaction.
class MainModule::RungTransaction {
 public:
  RungTransaction(MainModule& m, sys::Procedure& proc) : m_(m) {
    if (!m_.setup_.rungTransactions || !m_.session_ || !m_.session_->RawBackend()) return;
    proc.Do([&] { open_ = m_.session_->Execute("BEGIN TRANSACTION"); });
    if (!open_) return;
    m_.rungTransactionOpen_ = true;
    m_.ctx_.joinPractice = [this](db::DbSession& second) {
      if (!m_.session_ || !m_.session_->RawBackend()) return second.Open();
      second.AttachBackend(std::make_unique<JoinedBackend>(*m_.session_->RawBackend()));
      return true;
    };
    m_.ctx_.commitPractice = [this] {
      if (!m_.session_) return;
      m_.session_->Execute("COMMIT TRANSACTION");
      m_.session_->Execute("BEGIN TRANSACTION");
    };
  }
  void Commit(sys::Procedure& proc) {
    if (!open_) return;
    Release();
    proc.Do([&] {
      if (!m_.session_) ObjectNotSet();
      m_.session_->Execute("IF @@TRANCOUNT > 0 COMMIT TRANSACTION");
      m_.rungTransactionOpen_ = false;
    });
  }
  // Left by a rung that stops the ladder: what it wrote stays, as it would
  // without the transaction. Left by an error that ends the run, the
  // transaction stays open and goes with the session, rolled back: the rung
  // is left not begun, as a crash leaves it (a stop request rolls it back
  // first, see Main). Straight on the backend: no statement observer may
  // throw in a destructor.
  ~RungTransaction() {
    if (!open_) return;
    Release();
    if (std::uncaught_exceptions() == 0) m_.EndRungTransaction(true);
  }
  RungTransaction(const RungTransaction&) = delete;
  RungTransaction& operator=(const RungTransaction&) = delete;

 private:
  void Release() {
    open_ = false;
    m_.ctx_.joinPractice = nullptr;
    m_.ctx_.commitPractice = nullptr;
  }
  MainModule& m_;
  bool open_ = false;
};

MainModule::MainModule(Setup setup) : setup_(std::move(setup)), runId_(RunHistory::NewRunId()) {
  ctx_.practiceRequest = setup_.practiceRequest;
  ctx_.log = &sys::LogService::Instance();
  ctx_.settings = setup_.settings;
  ctx_.installation = setup_.installation;
  ctx_.paths = &paths_;
  ctx_.console = setup_.console;
  ctx_.release = setup_.release;
}

MainModule::~MainModule() = default;

void MainModule::Log(std::string_view text) { sys::LogService::Instance().LogInfo(kProduct, text, ""); }

// ---- Main ------------------------------------------------------------------

int MainModule::Main() {
  sys::Procedure proc("MainModule->Main");

  // 1.
  proc.Do([&] { Log("inizio"); });
  proc.Do([&] {
    continueFlag_ = true;
    documentManagementOff_ = false;
  });
  // 2.
  proc.Do([&] { CaricaInfo(); });
  // 3. The whole argument text, upper-cased, against the mode words.
  const std::string& mode = setup_.argumentText;

  // 4. /INDEX: the signature-table move only; no practice-database session.
  if (mode == "/INDEX") {
    bool answer = false;
    if (!CallOutside(proc, "AggiornaTabellaAllaFirma", answer)) {
      proc.Do([&] { Log("AggiornaTabellaAllaFirma not available yet"); });
      setup_.console->Err() << Exe() << ": /INDEX: AggiornaTabellaAllaFirma is not available yet\n";
      return kExitNotAvailable;
    }
    return kExitComplete;
  }
  // 5.
  if (mode == "/NOGESTDOC") proc.Do([&] { documentManagementOff_ = true; });

  // 6. An Open that fails is no error: Main just ends after "inizio".
  bool opened = false;
  proc.Do([&] { opened = OpenSharedSession(); });
  if (!opened) {
    std::string why = lastOpenError_.IsSet() ? lastOpenError_.Text() : std::string("no reason given");
    setup_.console->Err() << Exe() << ": the practice database could not be opened: "
                          << sys::LogService::Instance().Mask(why) << "\n";
    return kExitDbNotOpened;
  }

  // One climb per practice database at a time; the lock goes with the run.
  if (!TakeRunLock()) {
    proc.Do([&] { ReleaseSharedSession(); });
    return kExitLocked;
  }
  // From here SIGINT and SIGTERM stop the run between two statements.
  signals_ = std::make_unique<sys::InterruptSignals>();
  try {
    return MainOpened(proc, mode);
  } catch (const sys::Interrupted& stop) {
    // Nothing more is written: the rung under way stays unwritten (its
    // history row says so) and the next run resumes there.
    std::string where = currentRung_ ? "interrupted at rung " + sys::SqlNumber(currentRung_->threshold)
                        : ladderDone_ ? std::string("interrupted in the closing phase")
                                      : std::string("interrupted before the climb");
    // The rung's transaction, when the stop came between its last statement
    // and its commit, goes first: the history row is written outside it.
    EndRungTransaction(false);
    if (currentRung_) HistoryEnd(history::kInterrupted, sys::LogService::Instance().ErrorCount() - rungErrorsBefore_);
    Log(where);
    setup_.console->Err() << Exe() << ": " << where << " (" << (stop.signal == SIGINT ? "SIGINT" : "SIGTERM")
                          << "); the next run resumes above the last rung written\n";
    ReleaseSharedSession();
    signals_.reset();
    lock_.reset();
    return kExitInterrupted;
  }
}

int MainModule::MainOpened(sys::Procedure& proc, const std::string& mode) {
  // 7. /USUFRUTTO: the usufruct table only.
  if (mode == "/USUFRUTTO") {
    bool available = true;
    proc.Do([&] { Log("Integra tabella usufrutto INIZIO"); });
    bool answer = false;
    if (!CallOutside(proc, "IntegraTabUsufrutto", answer)) {
      available = false;
      proc.Do([&] { Log("IntegraTabUsufrutto not available yet"); });
      setup_.console->Err() << Exe() << ": /USUFRUTTO: IntegraTabUsufrutto is not available yet\n";
    }
    proc.Do([&] { ReleaseSharedSession(); });
    proc.Do([&] { Log("Integra tabella usufrutto FINE"); });
    return available ? kExitComplete : kExitNotAvailable;
  }

  // 8.
  bool prepared = false;
  proc.Do([&] { prepared = OperazioniPreliminari(); });
  if (!prepared) {
    proc.Do([&] { Log("OperazioniPreliminari non riuscite - uscita"); });
    proc.Do([&] { ReleaseSharedSession(); });
    return kExitPreflightFailed;
  }

  // 9. Maintenance and remote server matter only for a published database.
  bool published = false;
  proc.Do([&] { published = IsPubblicato(); });
  if (published) {
    bool maintenance = false;
    proc.Do([&] { maintenance = IsInManutenzione(); });
    if (maintenance) {
      proc.Do([&] { Log("Database in manutenzione (spubblicato parzialmente) - uscita"); });
      proc.Do([&] { ReleaseSharedSession(); });
      return kExitMaintenance;
    }
    bool remote = false;
    proc.Do([&] {
      if (!session_) ObjectNotSet();
      remote = session_->ServerInfo().IsRemote();
    });
    if (remote) {
      proc.Do([&] { Log("Server remoto - uscita"); });
      proc.Do([&] { ReleaseSharedSession(); });
      return kExitRemoteServer;
    }
  }

  // 10. The starting version is read once; the log line reads it again.
  double start = 0;
  proc.Do([&] { start = NumeroVersioneTelvaro(); });
  proc.Do([&] { Log("Numero versione " + sys::RegionalNumber(NumeroVersioneTelvaro())); });

  // 11. -99 marks a database that must not be integrated.
  if (start != -99) {
    // 12.
    sys::frmElabora window(*setup_.console);
    proc.Do([&] {
      window.Load();
      window.Show();
      window.Messaggio("Integrazione database in corso...");
    });
    // 13.
    RunLadder(proc, start, window);
    ladderDone_ = true;
    // 14.
    ClosingPhase(proc, window);
    // 15.
    proc.Do([&] { window.Unload(); });
  }
  // The rungs whose version was written although errors were reported in them.
  if (start != -99) {
    std::string list;
    for (const auto& r : writtenWithErrors_) list += (list.empty() ? "" : ", ") + r;
    proc.Do([&] { Log("rungs written with reported errors: " + (list.empty() ? std::string("none") : list)); });
  }
  // 16.
  proc.Do([&] { Log("fine"); });
  return continueFlag_ ? kExitComplete : kExitNotCompleted;
}

std::unique_ptr<db::DbSession> MainModule::OpenPracticeSession(db::DbError& error) {
  auto session = std::make_unique<db::DbSession>(setup_.practiceRequest);
  // Upgrade batches may run for minutes; the time-out is raised before Open.
  session->Connection().SetCommandTimeout(600);
  if (setup_.installation)
    session->ServerInfo().Set(false, setup_.installation->idRangeStart, setup_.installation->idRangeEnd);
  if (setup_.openBackend) {
    auto backend = setup_.openBackend(session->Request(), error);
    if (!backend) return nullptr;
    session->AttachBackend(std::move(backend));
  } else if (!session->Open()) {
    error = session->LastError();
    return nullptr;
  }
  return session;
}

bool MainModule::OpenSharedSession() {
  db::DbError e;
  session_ = OpenPracticeSession(e);
  ctx_.session = session_.get();
  if (!session_) {
    lastOpenError_ = e;
    return false;
  }
  // Failures from here on are reported under the running procedure's handler.
  session_->SetErrorReporter(sys::ReportDataAccessError);
  // After SIGINT/SIGTERM no statement reaches the database any more, also
  // inside a procedure statement that sends many.
  session_->AddObserver([](std::string_view, std::string_view) {
    if (sys::InterruptRequested()) sys::MayRunStatement();
  });
  return true;
}

bool MainModule::TakeRunLock() {
  const db::OpenRequest& req = setup_.practiceRequest;
  if (req.kind == db::BackendKind::Odbc) {
    db::DbError e;
    auto lockSession = OpenPracticeSession(e);
    if (!lockSession) {
      const std::string why = "the run lock could not be taken: its session did not open: " + e.Text();
      Log("run refused: " + why);
      setup_.console->Err() << Exe() << ": " << sys::LogService::Instance().Mask(why) << "\n";
      return false;
    }
    lock_ = RunLock::ForSession(std::move(lockSession));
  } else {
    lock_ = RunLock::ForFile(RunLock::DatabaseFileOf(req));
  }
  std::string detail;
  RunLock::Result r = lock_->Acquire(0, detail);
  if (r == RunLock::Result::Held && setup_.lockTimeoutSeconds > 0) {
    Log("waiting up to " + std::to_string(setup_.lockTimeoutSeconds) + " seconds for the run lock, held by " + detail);
    r = lock_->Acquire(setup_.lockTimeoutSeconds, detail);
  }
  if (r == RunLock::Result::Taken) return true;
  const std::string why = r == RunLock::Result::Held
                              ? "another run holds the lock of this practice database: " + detail
                              : "the run lock could not be taken: " + detail;
  Log("run refused: " + why);
  setup_.console->Err() << Exe() << ": run refused: " << sys::LogService::Instance().Mask(why) << "\n";
  lock_.reset();
  return false;
}

void MainModule::EndRungTransaction(bool commit) {
  if (!rungTransactionOpen_) return;
  rungTransactionOpen_ = false;
  if (!session_ || !session_->RawBackend()) return;
  db::DbError ignored;
  session_->RawBackend()->Execute(commit ? "IF @@TRANCOUNT > 0 COMMIT TRANSACTION"
                                         : "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION",
                                  ignored);
}

void MainModule::ReleaseSharedSession() {
  session_.reset();
  ctx_.session = nullptr;
}

// ---- the ladder ------------------------------------------------------------

MainModule::StepOutcome MainModule::CallStep(sys::Procedure& mainProc, std::string_view name) {
  const steps::StepFn* fn = setup_.procedures->Find(name);
  if (!fn || !*fn) {
    mainProc.Do([&] { Log("step not built: " + std::string(name)); });
    return StepOutcome::NotBuilt;
  }
  bool answer = false;
  sys::TakeNotBuilt();
  const bool ran = mainProc.Do([&] { answer = (*fn)(ctx_); });
  // A step that reached a piece not built yet (a loader without its lists)
  // stops the ladder whatever it answered: its rung must be made again.
  const std::vector<std::string> missing = sys::TakeNotBuilt();
  if (!missing.empty()) {
    mainProc.Do([&] { Log("step not built: " + std::string(name) + " (" + missing.front() + ")"); });
    return StepOutcome::NotBuilt;
  }
  if (!ran) return StepOutcome::Raised;
  return answer ? StepOutcome::True : StepOutcome::False;
}

void MainModule::RunLadder(sys::Procedure& mainProc, double start, sys::frmElabora& window) {
  if (setup_.until) mainProc.Do([&] { Log("climb up to rung " + sys::SqlNumber(*setup_.until) + " (--until)"); });
  for (const Rung& rung : VersionLadder()) {
    if (!(start < rung.threshold)) continue;
    if (rung.number >= kFirstGatedRung && !continueFlag_) continue;
    if (setup_.until && rung.threshold > *setup_.until) break;
    const std::string name(rung.versionName);
    // The rung's attempt begins here, so that a stop while it is announced
    // is a stop at this rung.
    HistoryBegin(rung);
    window.SetProgress(rung.number, kRungCount);
    if (rung.number >= kFirstLoggedRung) mainProc.Do([&] { Log("Aggiornamento a " + name); });
    mainProc.Do([&] { window.Messaggio("Integrazione database alla versione " + name); });

    // A list that cannot be used stops the ladder here, before the rung has
    // written anything: the next run, with the list supplied, makes it in full.
    if (std::string unusable = UnusableReleaseData(rung); !unusable.empty()) {
      mainProc.Do([&] { Log("step not run: " + unusable); });
      continueFlag_ = false;
      HistoryEnd(history::kNotRun, 0);
      return;
    }

    RungTransaction transaction(*this, mainProc);
    const int errorsBefore = sys::LogService::Instance().ErrorCount();
    rungErrorsBefore_ = errorsBefore;
    bool allTrue = true, raised = false;
    for (std::string_view step : rung.steps) {
      if (step.empty()) break;
      StepOutcome outcome = CallStep(mainProc, step);
      if (outcome == StepOutcome::NotBuilt) {
        // Stops the ladder as a failed stopping rung does, wherever it stands.
        continueFlag_ = false;
        HistoryEnd(history::kNotBuilt, sys::LogService::Instance().ErrorCount() - errorsBefore);
        return;
      }
      // An error that left the step (its own handler passed it up and Main's
      // let the run go on) means the step did not finish: it counts as a
      // false answer, so the rung is made again by the next run.
      if (outcome == StepOutcome::Raised) raised = true;
      if (outcome == StepOutcome::False || outcome == StepOutcome::Raised) {
        allTrue = false;
        break;
      }
    }

    bool written = false;
    auto write = [&] { written = mainProc.Do([&] { NuovaVersioneTelvaro(rung.threshold); }); };
    switch (rung.kind) {
      case RungKind::A:
        if (!raised) write();
        break;
      case RungKind::B:
        if (allTrue) write();
        break;
      case RungKind::C:
        if (allTrue) write();
        else continueFlag_ = false;
        break;
    }
    // Steps go on past most failed statements by design; a rung written with
    // reported errors is named at the end of the run.
    if (const int errors = sys::LogService::Instance().ErrorCount() - errorsBefore; written && errors > 0) {
      std::string steps;
      for (std::string_view step : rung.steps)
        if (!step.empty()) steps += (steps.empty() ? "" : "+") + std::string(step);
      writtenWithErrors_.push_back(sys::SqlNumber(rung.threshold) + " " + steps + " (" + std::to_string(errors) + ")");
    }
    if (rung.number == kRung81ServiceRung) mainProc.Do([&] { RunRung81Service(); });
    transaction.Commit(mainProc);
    HistoryEnd(written                        ? history::kWritten
               : rung.kind == RungKind::C     ? history::kStopped
                                              : history::kFalse,
               sys::LogService::Instance().ErrorCount() - errorsBefore);
  }
}

void MainModule::HistoryBegin(const Rung& rung) {
  currentRung_ = &rung;
  rungStarted_ = std::chrono::steady_clock::now();
  rungErrorsBefore_ = sys::LogService::Instance().ErrorCount();
  historyRowBegun_ = false;
  if (historyOff_ || !session_ || !session_->RawBackend()) return;
  RunHistory history(*session_->RawBackend());
  std::string error;
  // The table is made by the first rung a run attempts, so a run with
  // nothing to climb leaves the database as it was.
  if (!history.Ensure(error)) {
    historyOff_ = true;
    Log("run history not kept in this run: " + std::string(kRunHistoryTable) + " cannot be made: " + error);
    return;
  }
  HistoryRow row;
  row.runId = runId_;
  row.rung = rung.number;
  row.version = rung.threshold;
  for (std::string_view step : rung.steps)
    if (!step.empty()) row.step += (row.step.empty() ? "" : "+") + std::string(step);
  row.started = RunHistory::Now();
  row.programVersion = TELVARO_VERSION;
  row.host = HostName();
  if (history.Begin(row, error)) historyRowBegun_ = true;
  else Log("run history not written for rung " + sys::SqlNumber(rung.threshold) + ": " + error);
}

void MainModule::HistoryEnd(std::string_view result, int errors) {
  const Rung* rung = currentRung_;
  currentRung_ = nullptr;
  if (!rung || !historyRowBegun_ || !session_ || !session_->RawBackend()) return;
  historyRowBegun_ = false;
  const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - rungStarted_)
                                        .count());
  RunHistory history(*session_->RawBackend());
  std::string error;
  if (!history.Finish(runId_, rung->number, ms, result, errors, error))
    Log("run history not written for rung " + sys::SqlNumber(rung->threshold) + ": " + error);
}

std::string MainModule::UnusableReleaseData(const Rung& rung) {
  for (std::string_view step : rung.steps) {
    if (step.empty()) break;
    for (const std::string& list : setup_.procedures->Needs(step)) {
      if (!setup_.release) return std::string(step) + ": release data " + list + ": no release data folder is configured";
      const release::Check& check = setup_.release->Verify(list);
      if (!check.Ok()) return std::string(step) + ": release data " + check.Text();
    }
  }
  return {};
}

void MainModule::RunRung81Service() {
  Rung81Service service(setup_.rung81Service);
  service.SetDataAccess(session_.get());
  service.Run(1);
}

// ---- closing phase ---------------------------------------------------------

bool MainModule::CallOutside(sys::Procedure& proc, std::string_view name, bool& answer) {
  const steps::StepFn* fn = setup_.procedures->Find(name);
  if (!fn || !*fn) return false;
  proc.Do([&] { answer = (*fn)(ctx_); });
  return true;
}

void MainModule::ClosingPhase(sys::Procedure& mainProc, sys::frmElabora& window) {
  auto outside = [&](std::string_view name) {
    bool answer = false;
    if (!CallOutside(mainProc, name, answer))
      mainProc.Do([&] { Log("procedure not built: " + std::string(name)); });
  };
  // 1. An error passed up from EseguiSempre skips both of its lines.
  if (continueFlag_) mainProc.Do([&] { Log(EseguiSempre() ? "EseguiSempre -> OK" : "EseguiSempre -> ERRORE"); });
  // 2.
  mainProc.Do([&] { Log(continueFlag_ ? "Integrazione completata" : "Integrazione NON completata"); });
  // 3.
  mainProc.Do([&] { window.Messaggio("Fine Integrazione database."); });
  // 4.
  if (!documentManagementOff_) {
    outside("AggiornaDB_GD_20");
    outside("AggiornaDB_GD_RV_34_SP1");
  }
  // 5.
  mainProc.Do([&] { ReleaseSharedSession(); });
  // 6.
  outside("CopiaTabella2SuiteModComuni");
  // 7.
  mainProc.Do([&] { window.Messaggio("Integrazione ufficio entrate e comuni"); });
  // 8.
  outside("AllineaCodicUfficiEntrate");
  // 9.
  mainProc.Do([&] { window.Messaggio("Fine integrazione ufficio entrate e comuni."); });
  // 10.
  mainProc.Do([&] { window.Unload(); });
}

// ---- procedures --------------------------------------------------------------

void MainModule::CaricaInfo() {
  sys::Procedure proc("MainModule->CaricaInfo");
  std::unique_ptr<sys::RegistryReader> reader;
  auto read = [&](std::string& into, const char* name) {
    proc.Do([&] {
      if (!reader) ObjectNotSet();
      into = reader->ReadValue("", name, "");
    });
  };
  proc.Do([&] {
    if (!setup_.settings) ObjectNotSet();
    reader = std::make_unique<sys::RegistryReader>(*setup_.settings);
    reader->Root(sys::RegistryReader::Hive::LocalMachine);
    reader->KeyPath(std::string(sys::kKeyOrnavia));
  });
  read(paths_.PathDati, "PathDati");
  read(paths_.PathMain, "PathMain");
  read(paths_.LocPathMain, "LocPathMain");
  read(paths_.PathMainSaaS, "PathMainSaaS");
  proc.Do([&] {
    if (!reader) ObjectNotSet();
    reader->KeyPath(std::string(sys::kKeyLedra));
  });
  read(paths_.PathMainLedra, "PathMain");
  proc.Do([&] { reader.reset(); });
  // The suite installs this program in its program folder, with the scripts
  // shipped beside it; here the program may live elsewhere, so the scripts
  // are looked for under PathMain (as written: the path map applies where
  // the file is opened).
  if (!paths_.PathMain.empty()) ctx_.programFolder = paths_.PathMain;
}

std::string MainModule::PreliminaryBatch() {
  static constexpr const char* kLines[] = {
      "BEGIN TRANSACTION ",
      "SET QUOTED_IDENTIFIER ON ",
      "COMMIT ",
      "BEGIN TRANSACTION ",
      "",
      "IF EXISTS( SELECT * FROM sysobjects WHERE name = 'FK_prVoci_fmo_Movimenti') ",
      "BEGIN ",
      "   ALTER TABLE dbo.prVoci DROP CONSTRAINT FK_prVoci_fmo_Movimenti ",
      "END ",
      "",
      "COMMIT ",
      "BEGIN TRANSACTION ",
      "",
      "IF EXISTS( SELECT * FROM sysobjects WHERE name = 'qnsreTabellaDelleFK') ",
      "BEGIN ",
      "   DELETE qnsreTabellaDelleFK WHERE xNome = 'FK_prVoci_fmo_Movimenti' ",
      "END ",
      "",
      "COMMIT ",
  };
  std::string batch;
  for (const char* line : kLines) {
    batch += line;
    batch += "\r\n";
  }
  return batch;
}

bool MainModule::OperazioniPreliminari() {
  sys::Procedure proc("MainModule->OperazioniPreliminari");
  bool result = false;
  proc.Do([&] { Log("OperazioniPreliminari - inizio"); });
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    result = session_->Execute(PreliminaryBatch());
  });
  return result;
}

bool MainModule::IsPubblicato() {
  sys::Procedure proc("MainModule->IsPubblicato");
  bool answer = false;
  bool kept = false;
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    kept = session_->SuppressErrors();
    session_->SetSuppressErrors(true);
  });
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    answer = session_->Execute("SELECT * FROM qnsreInfoDB");
  });
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    session_->SetSuppressErrors(kept);
  });
  return answer;
}

bool MainModule::IsInManutenzione() {
  sys::Procedure proc("MainModule->IsInManutenzione");
  bool answer = false;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    rs = session_->OpenRecordset("SELECT i_InManutenzione FROM qnsreInfoDB", 3, 1, 2);
  });
  // No row set: the session has reported why; reading it would only report
  // the same failure again.
  if (!rs) return false;
  proc.Do([&] { answer = rs->Field("i_InManutenzione").AsBool(); });
  proc.Do([&] { rs->Close(); });
  return answer;
}

double MainModule::NumeroVersioneTelvaro() {
  sys::Procedure proc("MainModule->NumeroVersioneTelvaro");
  double result = 0;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    rs = session_->OpenRecordset("SELECT NumeroVersioneTelvaro FROM Versione", 3, 1, 2);
  });
  // No row set: already reported by the session; the result stays 0.
  if (!rs) return 0;
  proc.Do([&] { result = rs->Field("NumeroVersioneTelvaro").AsDouble(); });
  proc.Do([&] { rs->Close(); });
  return result;
}

void MainModule::NuovaVersioneTelvaro(double n) {
  sys::Procedure proc("MainModule->NuovaVersioneTelvaro");
  std::string text;
  // A point as decimal separator whatever the regional settings: the number
  // is formatted without the locale at all.
  proc.Do([&] { text = sys::SqlNumber(n); });
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    session_->Execute("UPDATE Versione SET NumeroVersioneTelvaro=" + text);
  });
}

bool MainModule::EseguiSempre() {
  sys::Procedure proc("MainModule->EseguiSempre");
  bool r1 = false, r2 = false;
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    r1 = session_->Execute(
        "UPDATE ntrConfigurazioni "
        "SET cfg_valore = 0 "
        // [_]: the underscores of the name, not any character
        "WHERE cfg_CodConfig LIKE 'sac[_]PROGR[_]UTENTE[_]ALTRI[_]CAMPI%'");
  });
  proc.Do([&] {
    if (!session_) ObjectNotSet();
    r2 = session_->Execute(
        "Update paTipiVoce SET tvo_CODTributo = '964T'"
        " WHERE tvo_descrizione = 'Copia conforme' AND (tvo_CodTributo = '' OR tvo_CodTributo IS NULL)");
  });
  return r1 && r2;
}

}  // namespace integration
