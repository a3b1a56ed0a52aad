#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "integration/Main.h"
#include "system/Text.h"

int main(int argc, char** argv) {
  // Numbers shown to the user follow the regional settings; the process-wide
  // locale stays "C" so that no SQL text or number parsing depends on them.
  try {
    sys::SetRegionalLocale(std::locale(""));
  } catch (const std::runtime_error&) {
    // An unknown LANG: numbers are shown with a point.
  }
  integration::RunEnvironment env;
  std::string exe = argc > 0 ? argv[0] : "telvarodb";
  if (auto slash = exe.find_last_of("/\\"); slash != std::string::npos) exe.erase(0, slash + 1);
  if (auto dot = exe.rfind('.'); dot != std::string::npos && dot > 0) exe.erase(dot);
  env.executableName = exe;
  return integration::RunTelvaroDB(std::vector<std::string>(argv + 1, argv + argc), env);
}
