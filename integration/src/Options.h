// The command line: our "--" options first, then the argument text.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbaccess/Backend.h"
#include "system/Settings.h"

namespace integration {

struct ToolArgs {
  std::vector<std::string> operands;
  std::map<std::string, std::string> options;  // e.g. "--start-version" -> "926"
  const sys::Settings* settings = nullptr;
  const sys::InstallationSettings* installation = nullptr;
  // The practice database as the run would open it.
  const db::OpenRequest* practice = nullptr;
  // The release pack installed with the program.
  std::string programReleaseDir;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// An extra command handled before the normal run.
struct ToolCommand {
  const char* option;        // "--init-demo"
  const char* operandsHelp;  // "DIR [--start-version N]"
  int operandCount;
  std::vector<const char*> valueOptions;  // options of the command that take a value
  const char* help;
  int (*run)(const ToolArgs&);
  // A count may follow the option (--history [N]); it lands in operands.
  bool optionalCount = false;
};

const std::vector<ToolCommand>& ToolCommands();

// The practice, document and index databases as the settings name them
// ("practice database", "document database", "index database" when set).
std::vector<std::pair<std::string, db::OpenRequest>> ConfiguredDatabases(const ToolArgs& a);

struct Options {
  std::optional<std::string> configPath;
  std::optional<std::string> logPath;
  bool help = false;
  bool version = false;
  bool stopOnError = false;
  // --until VERSION: checked to be a rung's threshold.
  std::optional<double> until;
  bool dryRun = false;
  int lockTimeoutSeconds = 0;
  bool jsonLog = false;  // --log-format json
  const ToolCommand* tool = nullptr;
  ToolArgs toolArgs;
  // The remaining arguments joined with single blanks and upper-cased.
  std::string argumentText;
};

// False with `error` set for an unknown option, missing operands, or a
// value that cannot be used (an --until that is no rung of the ladder).
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

void PrintHelp(std::ostream& out, const std::string& exeName);

}  // namespace integration
