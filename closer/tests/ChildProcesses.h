// Real child processes for the closer's tests: copies of small system
// programs under unique names, always cleaned up, every wait bounded.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace closer::testing {

// A folder of its own under the build tree, removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& label);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Copies an executable here under a new name; answers its path.
  std::string CopyProgram(const std::string& from, const std::string& name) const;
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// Names unique to this test run, so that nothing else is ever matched.
std::string UniqueName(const std::string& stem);

struct RunResult {
  int exitCode = -1;  // -1 when killed or timed out
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Children started by the test; whatever still runs is killed and reaped
// when the set goes away.
class Children {
 public:
  Children() = default;
  ~Children();
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // Starts program with argv[0] = its path; answers once the child runs
  // that program (so it is never seen under the test's own name), or -1.
  // With a ready marker, waits also for that line on the child's stdout.
  // The child's stdin is a pipe the set holds open until it is reaped.
  pid_t Start(const std::string& program, const std::vector<std::string>& args,
              const std::string& readyLine = "");
  // Starts a program in the background with extra environment; its output
  // goes to files in outputDir.
  pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& outputDir);

  // True while the child runs (not yet ended); reaps it when it has ended.
  bool Running(pid_t pid);
  // Waits (bounded) for the child to end; reaps it. False on time-out.
  bool WaitEnded(pid_t pid, std::chrono::milliseconds limit, int* exitCode = nullptr);
  void Kill(pid_t pid);

 private:
  struct Child {
    pid_t pid;
    int stdinWrite;
  };
  std::vector<Child> children_;
  void Forget(pid_t pid);
};

// Runs a program to its end (bounded), capturing its output.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

// True when an executable of that name is on PATH.
bool OnPath(const std::string& name);

}  // namespace closer::testing
