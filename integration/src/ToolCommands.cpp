// Extra commands of telvarodb, handled before the normal run. Each entry's
// function is one call into the part that does the work.
#include <ostream>

#include "Options.h"
#include "integration/Main.h"

namespace integration {

namespace {

int NotBuiltYet(const ToolArgs& a, const char* option) {
  *a.err << option << ": not built yet\n";
  return kExitToolNotBuilt;
}

int InitDemo(const ToolArgs& a) { return NotBuiltYet(a, "--init-demo"); }
int ConvertMdb(const ToolArgs& a) { return NotBuiltYet(a, "--convert-mdb"); }
int CheckConnection(const ToolArgs& a) { return NotBuiltYet(a, "--check-connection"); }

}  // namespace

const std::vector<ToolCommand>& ToolCommands() {
  static const std::vector<ToolCommand> commands = {
      {"--init-demo", "DIR [--start-version N]", 1, {"--start-version"},
       "create a demo installation (settings, data folders, practice database) in DIR", &InitDemo},
      {"--convert-mdb", "JETFILE OUTFILE", 2, {},
       "convert an Access (Jet) file into the native Access-file format", &ConvertMdb},
      {"--check-connection", "", 0, {}, "open the configured practice database and report", &CheckConnection},
  };
  return commands;
}

}  // namespace integration
