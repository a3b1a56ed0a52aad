// A process table and clock under the test's control.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "closer/ProcessTable.h"

namespace closer::testing {

class FakeClock : public Clock {
 public:
  std::chrono::milliseconds Now() override { return now; }
  void SleepFor(std::chrono::milliseconds duration) override {
    now += duration;
    slept += duration;
  }
  std::chrono::milliseconds now{1000};
  std::chrono::milliseconds slept{0};
};

struct FakeProcess {
  ProcessEntry entry;
  bool mayBeSignalled = true;
  bool ignoresTerminate = false;
  std::chrono::milliseconds endsAfterTerminate{0};  // how long it takes to end
  std::chrono::milliseconds endsAt{-1};             // set once terminated
  bool killed = false;
};

class FakeProcessTable : public ProcessTable {
 public:
  explicit FakeProcessTable(FakeClock& clock) : clock_(clock) {}

  FakeProcess& Start(pid_t pid, std::string name) {
    FakeProcess process;
    process.entry = {pid, 100u + static_cast<unsigned>(pid), std::move(name)};
    return processes_.emplace_back(std::move(process));
  }

  std::vector<ProcessEntry> Snapshot() override {
    ++snapshots;
    std::vector<ProcessEntry> result;
    for (auto& process : processes_)
      if (Running(process)) result.push_back(process.entry);
    return result;
  }

  bool Signal(const ProcessEntry& entry, StopSignal signal) override {
    auto* process = Find(entry);
    if (process == nullptr || !Running(*process) || !process->mayBeSignalled) return false;
    sent.emplace_back(entry.pid, signal);
    if (signal == StopSignal::Kill)
      process->killed = true;
    else if (!process->ignoresTerminate && process->endsAt.count() < 0)
      process->endsAt = clock_.Now() + process->endsAfterTerminate;
    return true;
  }

  bool IsAlive(const ProcessEntry& entry) override {
    auto* process = Find(entry);
    return process != nullptr && Running(*process);
  }

  std::vector<pid_t> SentTo(StopSignal signal) const {
    std::vector<pid_t> pids;
    for (auto& [pid, sig] : sent)
      if (sig == signal) pids.push_back(pid);
    return pids;
  }

  std::vector<std::pair<pid_t, StopSignal>> sent;
  int snapshots = 0;  // how often the table was read

 private:
  bool Running(const FakeProcess& process) const {
    return !process.killed && !(process.endsAt.count() >= 0 && clock_.Now() >= process.endsAt);
  }
  FakeProcess* Find(const ProcessEntry& entry) {
    auto it = std::find_if(processes_.begin(), processes_.end(), [&](const FakeProcess& p) {
      return p.entry.pid == entry.pid && p.entry.startTime == entry.startTime;
    });
    return it == processes_.end() ? nullptr : &*it;
  }

  FakeClock& clock_;
  std::deque<FakeProcess> processes_;  // Start hands out references
};

}  // namespace closer::testing
