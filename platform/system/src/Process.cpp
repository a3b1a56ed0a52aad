/*
 * Assembles command lines and runs them as child processes without a shell. CommandLine keeps the
 * text and the split arguments in step; LaunchAndWait maps the program name with NativePath, puts
 * the launcher words in front of a Windows program, spawns it and waits. The launcher is
 * process-wide state that must be set before a Windows program can start. Failure to start raises,
 * while a wait that gives up returns a result without setting ended.
 */
#include "system/Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "system/ErrorPattern.h"
#include "system/Text.h"

extern char** environ;

namespace sys {

// Joins onto an argument that is still open: Words("/f:") then Quoted("a b") gives the single
// argument "/f:a b". Empty text still creates an argument.
CommandLine& CommandLine::Quoted(std::string_view text) {
  text_ += '"';
  text_.append(text);
  text_ += '"';
  if (!open_) {
    args_.emplace_back();
    open_ = true;
  }
  args_.back().append(text);
  return *this;
}

// A blank only closes the current argument, so runs of blanks create no empty ones. Quote
// characters are ordinary text here.
CommandLine& CommandLine::Words(std::string_view text) {
  text_.append(text);
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      open_ = false;
      continue;
    }
    if (!open_) {
      args_.emplace_back();
      open_ = true;
    }
    args_.back() += c;
  }
  return *this;
}

std::vector<std::string> CommandLine::Arguments() const { return args_; }

namespace {
std::vector<std::string>& Launcher() {
  static std::vector<std::string> launcher;
  return launcher;
}
}  // namespace

void SetWindowsLauncher(std::vector<std::string> launcher) { Launcher() = std::move(launcher); }

const std::vector<std::string>& WindowsLauncher() { return Launcher(); }

bool IsWindowsProgram(std::string_view program) {
  const size_t dot = program.rfind('.');
  // A separator after the last dot means the dot belongs to a folder, as in "/opt/v1.exe/run".
  if (dot == std::string_view::npos || program.find_first_of("/\\", dot) != std::string_view::npos) return false;
  const std::string ext = UpperAscii(program.substr(dot));
  return ext == ".EXE" || ext == ".COM" || ext == ".BAT" || ext == ".CMD";
}

bool CanRunHere(const CommandLine& command) {
  const auto args = command.Arguments();
  return args.empty() || !IsWindowsProgram(args.front()) || !Launcher().empty();
}

LaunchResult LaunchAndWait(const CommandLine& command, bool /*showWindow*/, int timeoutMs, int /*flags*/) {
  std::vector<std::string> args = command.Arguments();
  if (args.empty()) Raise(errnum::kFileNotFound, "File not found: empty command line");
  // The name as written is kept for the extension test and the message, since args[0] is replaced
  // by its local path.
  const std::string program = args[0];
  args[0] = NativePath(args[0]);
  if (IsWindowsProgram(program)) {
    if (Launcher().empty())
      Raise(errnum::kFileNotFound, "File not found: " + program + " (" + args[0] +
                                       ") is a Windows program and no launcher for Windows programs is set "
                                       "(WindowsLauncher in [TelvaroDB])");
    args.insert(args.begin(), Launcher().begin(), Launcher().end());
  }
  std::vector<char*> argv;
  // These pointers borrow the buffers of args, so args must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // A path is started as it is; a bare name is looked up on PATH.
  int rc = args[0].find('/') != std::string::npos
               ? posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ)
               : posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) Raise(errnum::kFileNotFound, "File not found: " + args[0] + " (" + std::strerror(rc) + ")");

  LaunchResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    int status = 0;
    // With a timeout the call polls and yields 0 while the child runs; without one it blocks.
    pid_t w = waitpid(pid, &status, timeoutMs > 0 ? WNOHANG : 0);
    if (w == pid) {
      result.ended = true;
      // A child killed by a signal counts as ended, with exit code -1.
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
    if (w < 0 && errno != EINTR) return result;
    // Checked after waitpid, so a child that finished during the last sleep is still reported. On
    // timeout the child is left running.
    if (timeoutMs > 0 && std::chrono::steady_clock::now() >= deadline) return result;
    if (w == 0) {
      timespec ts{0, 5 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }
}

}  // namespace sys
