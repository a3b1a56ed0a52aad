// The process table the closer works on: a snapshot of the running
// processes and the two signals it sends. Kept small so that the closing
// logic can be exercised against a fake table without real processes.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace closer {

struct ProcessEntry {
  pid_t pid = 0;
  // Kernel start time (clock ticks since boot): with the pid it identifies
  // the process, so a pid reused during the wait is never signalled.
  unsigned long long startTime = 0;
  // Executable file name: base name of /proc/PID/exe, else of argv[0].
  std::string name;
};

enum class StopSignal { Terminate, Kill };

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Running processes (zombies excluded), in ascending pid order.
  virtual std::vector<ProcessEntry> Snapshot() = 0;
  // Sends the signal; false when the process is gone or may not be signalled.
  virtual bool Signal(const ProcessEntry& process, StopSignal signal) = 0;
  // True while the same process (pid and start time) is still running.
  virtual bool IsAlive(const ProcessEntry& process) = 0;
};

// Time source for the wait after terminating; tests advance it by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::milliseconds Now() = 0;
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

// The live table read from /proc, signalled with kill(2).
class ProcProcessTable : public ProcessTable {
 public:
  explicit ProcProcessTable(std::string procRoot = "/proc");
  std::vector<ProcessEntry> Snapshot() override;
  bool Signal(const ProcessEntry& process, StopSignal signal) override;
  bool IsAlive(const ProcessEntry& process) override;

 private:
  std::string procRoot_;
};

class SteadyClock : public Clock {
 public:
  std::chrono::milliseconds Now() override;
  void SleepFor(std::chrono::milliseconds duration) override;
};

// Executable name of a process as the snapshot reports it, from the target of
// its exe link (may be empty), its command line and its kernel name, in that
// order of preference. A Windows program run by Wine (the exe link names the
// Wine loader) is named by the file at the end of its Windows path: argv[0],
// or the loader's first argument. Exposed for tests.
std::string ExecutableNameOf(const std::string& exeTarget, const std::string& cmdline,
                             const std::string& comm);

}  // namespace closer
