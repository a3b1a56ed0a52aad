#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iostream>

#include "DryRun.h"
#include "MainModule.h"
#include "RunLock.h"
#include "demo/InitDemo.h"
#include "release/ReleaseData.h"
#include "Options.h"
#include "integration/Main.h"
#include "system/LogService.h"
#include "system/PathMap.h"
#include "system/Process.h"
#include "system/Text.h"

namespace integration {

db::OpenRequest PracticeRequest(const sys::Settings& settings, const sys::InstallationSettings& inst) {
  db::OpenRequest req;
  std::string database = settings.Get(sys::kKeySql, "DATABASE", "");
  if (inst.kind == sys::InstallationSettings::DatabaseKind::Embedded) {
    req.kind = db::BackendKind::Embedded;
    req.serverName = inst.embeddedFolder;
    req.databaseName = database.empty() ? "telvarodb" : database;
    req.file = inst.embeddedFile;
  } else {
    req.kind = db::BackendKind::Odbc;
    req.serverName = settings.Get(sys::kKeySql, "SERVER", "");
    req.databaseName = database;
    req.userName = inst.user;
    req.password = inst.password;
    req.loginTimeoutSeconds = inst.loginTimeout;
    if (!inst.port.empty()) req.options["Port"] = inst.port;
    if (!inst.driver.empty()) req.options["Driver"] = inst.driver;
    if (!inst.tdsVersion.empty()) req.options["TdsVersion"] = inst.tdsVersion;
    if (!inst.encrypt.empty()) req.options["Encrypt"] = inst.encrypt;
    if (!inst.trustServerCertificate.empty()) req.options["TrustServerCertificate"] = inst.trustServerCertificate;
  }
  if (!inst.dateFormat.empty()) req.options["DateFormat"] = inst.dateFormat;
  req.commandTimeoutSeconds = 600;
  return req;
}

namespace {

std::string DescribeDatabase(const db::OpenRequest& req) {
  if (!req.file.empty()) return req.file;
  return req.serverName + "/" + req.databaseName + ".db";
}

}  // namespace

int RunClimb(const Options& options, const sys::Settings& settings, const sys::InstallationSettings& installation,
             const RunEnvironment& env) {
  sys::Console& console = env.console ? *env.console : sys::Console::Standard();
  std::ostream& err = console.Err();
  const std::string& exe = env.executableName;
  sys::LogService& log = sys::LogService::Instance();
  const steps::Registry& procedures = env.procedures ? *env.procedures : BuiltInProcedures();
  release::Pack pack(installation.releaseDataDir,
                     env.programReleaseDir.empty() ? ProgramReleaseDir() : env.programReleaseDir, installation.demo);
  MainModule::Setup setup;
  setup.release = &pack;
  setup.argumentText = options.argumentText;
  setup.settings = &settings;
  setup.installation = &installation;
  setup.practiceRequest = PracticeRequest(settings, installation);
  setup.procedures = &procedures;
  setup.console = &console;
  setup.openBackend = env.openBackend;
  setup.rung81Service = env.rung81Service;
  setup.until = options.until;
  setup.lockTimeoutSeconds = options.lockTimeoutSeconds;
  setup.rungTransactions = setup.practiceRequest.kind == db::BackendKind::Embedded;
  MainModule module(std::move(setup));
  try {
    const int status = module.Main();
    // The window says nothing of why; the log does, so point there.
    if (status == kExitNotCompleted)
      err << exe << ": Integrazione NON completata: the log " << log.FilePath() << " names the rung that stopped\n";
    return status;
  } catch (const sys::RunError& e) {
    // The error left Main: nothing more runs and nothing more is logged.
    err << exe << ": the run ended on error " << log.Mask(e.Text()) << "\n";
    return kExitUnhandledError;
  }
}

std::string ProgramReleaseDir() {
  const std::string root = demo::DataRoot();
  return root.empty() ? std::string() : root + "/release";
}

int RunTelvaroDB(const std::vector<std::string>& args, const RunEnvironment& env) {
  sys::Console& console = env.console ? *env.console : sys::Console::Standard();
  std::ostream& out = env.out ? *env.out : std::cout;
  std::ostream& err = console.Err();
  const std::string& exe = env.executableName;

  Options options;
  std::string problem;
  if (!ParseOptions(args, options, problem)) {
    err << exe << ": " << problem << "\nTry '" << exe << " --help'.\n";
    return kExitUsage;
  }
  if (options.help) {
    PrintHelp(out, exe);
    return kExitComplete;
  }
  if (options.version) {
    out << exe << " " << TELVARO_VERSION << " (integration version " << sys::SqlNumber(TopVersion()) << ")\n";
    return kExitComplete;
  }

  const steps::Registry& procedures = env.procedures ? *env.procedures : BuiltInProcedures();
  if (std::string bad = ValidateLadder(VersionLadder(), procedures); !bad.empty()) {
    err << exe << ": version ladder: " << bad << "\n";
    return kExitInternal;
  }

  // Settings: the named file, else the default file when there is one, else
  // the built-in embedded default.
  const std::string dataRoot = env.dataRoot.empty() ? sys::DefaultDataRoot() : env.dataRoot;
  std::string settingsPath = options.configPath ? *options.configPath
                             : env.defaultSettingsPath.empty() ? sys::DefaultSettingsPath()
                                                               : env.defaultSettingsPath;
  std::optional<sys::Settings> settings;
  struct stat st{};
  if (!options.configPath && ::stat(settingsPath.c_str(), &st) != 0 && errno == ENOENT) {
    settings = sys::Settings::BuiltInDefaults(dataRoot);
  } else {
    sys::SettingsError error;
    settings = sys::Settings::Load(settingsPath, error);
    if (!settings) {
      err << exe << ": " << error.Text() << "\n";
      return kExitSettings;
    }
  }
  sys::InstallationSettings installation;
  {
    sys::SettingsError error;
    if (!sys::InstallationSettings::From(*settings, dataRoot, installation, error)) {
      err << exe << ": " << error.Text() << "\n";
      return kExitSettings;
    }
  }
  if (options.stopOnError) installation.stopOnError = true;
  // Every file this run touches goes through the path map, and every
  // Windows program it starts through the launcher, of these settings.
  sys::SetPathMap(installation.pathMap);
  sys::SetWindowsLauncher(installation.windowsLauncher);

  sys::LogService& log = sys::LogService::Instance();
  log.Reset();
  log.SetExecutableName(exe);
  log.SetErrorPolicy(installation.stopOnError ? sys::ErrorPolicy::StopOnFirst : sys::ErrorPolicy::GoOn);
  log.SetFarm(installation.farm);
  if (env.logSink) log.SetSink(env.logSink);
  for (auto& secret : settings->Secrets()) log.AddSecret(secret);

  // A dry run works on copies and keeps its log beside them unless --log
  // names one; SQL Server has no copy to make here.
  std::string scratch;
  if (options.dryRun) {
    if (installation.kind == sys::InstallationSettings::DatabaseKind::SqlServer) {
      err << exe << ": --dry-run works on the embedded engine only. On SQL Server a run cannot be undone "
          << "(steps start outside programs and write Access files), so make the copy yourself: restore a "
          << "backup of the practice and document databases under other names on a test server, copy the "
          << "suite's data folders, point a copy of the settings file at them, and run telvarodb with that "
          << "file; --status shows beforehand what the climb will do.\n";
      return kExitToolFailed;
    }
    std::string error;
    scratch = MakeScratchFolder(error);
    if (scratch.empty()) {
      err << exe << ": --dry-run: " << error << "\n";
      return kExitToolFailed;
    }
  }
  if (options.jsonLog) log.SetFormat(sys::LogFormat::Json);

  const std::string logPath = options.logPath ? *options.logPath
                              : options.dryRun ? scratch + "/telvarodb.log"
                                               : installation.logFile;
  if (!options.logPath && !options.dryRun && settings->IsBuiltIn()) {
    // The default places are ours to create.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path(), ec);
  }
  if (std::string error; !log.OpenFile(logPath, error)) {
    err << exe << ": " << error << "\n";
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
    return kExitLogFile;
  }

  const db::OpenRequest practice = PracticeRequest(*settings, installation);
  if (settings->IsBuiltIn())
    log.LogInfo("TelvaroDB",
                "No settings file (" + settingsPath + "): using the embedded default database " +
                    DescribeDatabase(practice),
                "");
  // Files are named in the suite's form; the log says once where each lies here.
  for (const auto& entry : installation.pathMap.Entries())
    log.LogInfo("TelvaroDB", "Path map: " + entry.windowsPrefix + " => " + entry.localFolder, "");

  int status = kExitComplete;
  if (options.tool) {
    ToolArgs toolArgs = options.toolArgs;
    toolArgs.settings = &*settings;
    toolArgs.installation = &installation;
    toolArgs.practice = &practice;
    toolArgs.programReleaseDir = env.programReleaseDir.empty() ? ProgramReleaseDir() : env.programReleaseDir;
    toolArgs.out = &out;
    toolArgs.err = &err;
    status = options.tool->run(toolArgs);
  } else if (options.dryRun) {
    status = DryRun(options, *settings, installation, env, dataRoot, scratch);
  } else {
    status = RunClimb(options, *settings, installation, env);
    // A fresh machine: nothing configured and nothing to open. Say what to
    // do next instead of leaving the user with the open error alone.
    if (status == kExitDbNotOpened && settings->IsBuiltIn() &&
        !std::filesystem::exists(RunLock::DatabaseFileOf(practice)))
      err << exe << ": nothing is set up here yet: there is no settings file (" << settingsPath
          << ") and no database at " << DescribeDatabase(practice) << ".\n"
          << "  To try TelvaroDB, make a demo installation and run it:\n"
          << "    " << exe << " --init-demo DIR\n"
          << "    " << exe << " --config DIR/telvarodb.ini\n"
          << "  For an office, write a settings file (docs/settings.md describes it) at " << settingsPath
          << " or name one with --config FILE.\n"
          << "  See '" << exe << " --help'.\n";
  }
  log.CloseFile();
  // A log that lost lines fails the run, whatever the run did: the log is
  // its only record.
  if (log.WriteFailed()) {
    err << exe << ": " << log.WriteError() << "\n";
    return kExitLogFile;
  }
  return status;
}

}  // namespace integration
