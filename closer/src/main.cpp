// QNProcessiAttivi: shows which of the suite's programs run and closes them.
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "closer/Terminal.h"
#include "closer/frmTasksList.h"
#include "closer/modTasksList.h"

namespace {

// FLTK ends the program with a terse message when it cannot reach the
// display; open it first so that the user learns about the terminal options.
// The connection is handed over, not closed and opened again: a server that
// resets when its last client leaves refuses the second connection.
bool OpenDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return false;
  fl_open_display(display);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace closer;
  const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.error.empty()) {
    std::cerr << kProgramTitle << ": " << options.error << "\n\n" << UsageText();
    return kExitTrouble;
  }
  const std::string listFile = options.listFile.empty() ? DefaultListFilePath() : options.listFile;
  ProcProcessTable table;
  SteadyClock clock;
  switch (options.mode) {
    case RunMode::Help:
      std::cout << UsageText();
      return 0;
    case RunMode::List:
      return RunList(listFile, table, std::cout, std::cerr);
    case RunMode::CloseAll:
      return RunCloseAll(listFile, table, clock, std::cout, std::cerr);
    case RunMode::Window:
      break;
  }
  if (!OpenDisplay()) {
    std::cerr << kProgramTitle << ": no display to open the window on (DISPLAY is "
              << (std::getenv("DISPLAY") ? "not reachable" : "not set")
              << "); from a terminal use --list or --close-all.\n\n"
              << UsageText();
    return kExitTrouble;
  }
  frmTasksList window(table, clock, listFile);
  if (!window.Load()) return 0;  // nothing listed runs: end without the window
  window.Show();
  return Fl::run();
}
