// The closer's terminal options, for offices that update from a terminal or
// over SSH.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "closer/ProcessTable.h"

namespace closer {

enum class RunMode { Window, List, CloseAll, Help };

struct Options {
  RunMode mode = RunMode::Window;
  std::string listFile;  // empty: the list file beside the program
  std::string error;     // set when the command line is not understood
};

// Exit codes of the terminal modes.
inline constexpr int kExitNoneRunning = 0;
inline constexpr int kExitSomeRunning = 1;
inline constexpr int kExitTrouble = 2;  // bad command line or unreadable list file

Options ParseOptions(const std::vector<std::string>& arguments);
std::string UsageText();

// --list: the running listed executables, one per line as the window shows
// them. --close-all: closes them as the window's button does, then lists
// what still runs. Both answer kExitNoneRunning, kExitSomeRunning or, when
// the list file could not be read, kExitTrouble.
int RunList(const std::string& listFile, ProcessTable& table, std::ostream& out, std::ostream& err);
int RunCloseAll(const std::string& listFile, ProcessTable& table, Clock& clock, std::ostream& out,
                std::ostream& err);

}  // namespace closer
