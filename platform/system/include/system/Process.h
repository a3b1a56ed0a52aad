// Starting another program and waiting for it (LogService.LaunchAndWait).
//
// The suite builds a command line as text, quoting the program and file
// paths. Here the same line is built piece by piece, so its argument list
// follows the pieces and not a re-parse of the text: a quote or a blank
// inside a folder setting stays inside its argument and can never add one.
// No shell is involved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sys {

class CommandLine {
 public:
  // A quoted piece: written as "text" in the command line; the text is part
  // of the current argument whatever it holds.
  CommandLine& Quoted(std::string_view text);
  // Literal words: blanks separate arguments, other characters join the
  // current argument (" /cat 7 /ow /import " gives /cat, 7, /ow, /import).
  CommandLine& Words(std::string_view text);

  // The command line as text, for the log.
  const std::string& Text() const { return text_; }
  // The program (first) and its arguments.
  std::vector<std::string> Arguments() const;

 private:
  std::string text_;
  std::vector<std::string> args_;
  bool open_ = false;  // the last argument still takes characters
};

struct LaunchResult {
  bool ended = false;    // the program ended within the wait
  int exitCode = -1;     // its exit status when it ended normally
};

// The suite's programs are Windows programs (.exe, .com, .bat, .cmd). Here
// they run only through a launcher such as Wine: the launcher's program and
// arguments (no shell), then the program's local path, then its arguments
// unchanged (Windows paths stay Windows paths: they are for the program).
// Empty: no launcher, and a Windows program cannot run on this machine.
void SetWindowsLauncher(std::vector<std::string> launcher);
const std::vector<std::string>& WindowsLauncher();
bool IsWindowsProgram(std::string_view program);
// Whether the program of `command` can be started here: not a Windows
// program, or one with a launcher set.
bool CanRunHere(const CommandLine& command);

// Starts the program (its path through NativePath, so a Windows path goes
// through the path map) with the arguments of `command` and waits up to
// `timeoutMs` milliseconds (0 or less: no limit) for it to end. A Windows
// program starts through the launcher. `showWindow` and `flags` are the
// suite's and have no effect here. A program that cannot be started, or a
// Windows program with no launcher, raises RunError 53 naming it; a program
// still running when the wait ends is left running.
LaunchResult LaunchAndWait(const CommandLine& command, bool showWindow, int timeoutMs, int flags);

}  // namespace sys
