// Drives telvarodb's Main end to end on a fake practice database: a settings
// file and log in a fresh folder, fake steps, and one ordered list of events
// ("LOG <message>", "ERROR <handler> <text>", "SQL <text>", "STEP <name>").
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FakeBackend.h"
#include "integration/Ladder.h"
#include "integration/Main.h"
#include "system/Console.h"

namespace runctl_test {

namespace fs = std::filesystem;

class Harness {
 public:
  Harness() {
    static int serial = 0;
    dir = fs::temp_directory_path() / ("runctl_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::create_directories(dir);
    settingsPath = (dir / "telvarodb.ini").string();
    logPath = (dir / "telvarodb.log").string();
    WriteSettings("");
    db.events = &events;
    registry = integration::BuiltInProcedures();
    // /USUFRUTTO and the closing phase's procedures have their own
    // tests in their rooms; here they are absent, so the frame's own lines
    // for a missing procedure show.
    for (const char* name : {"IntegraTabUsufrutto", "AggiornaDB_GD_20",
                             "AggiornaDB_GD_RV_34_SP1", "CopiaTabella2SuiteModComuni", "AllineaCodicUfficiEntrate"})
      registry.Set(name, {});
  }
  ~Harness() { fs::remove_all(dir); }

  // The settings file: the suite's folders, an embedded database, our log,
  // and `extraTelvaro` lines in [TelvaroDB].
  void WriteSettings(const std::string& extraTelvaro) {
    std::ofstream(settingsPath) << "[SOFTWARE\\QN Varozuz\\Ornavia98]\n"
                                << "PathDati=" << (dir / "Dati").string() << "\n"
                                << "PathMain=" << (dir / "Programma").string() << "\n"
                                << "[SOFTWARE\\QN Varozuz\\Ledra98]\n"
                                << "PathMain=/srv/ledra\n"
                                << "[TelvaroDB]\n"
                                << "EmbeddedFolder=" << dir.string() << "\n"
                                << "LogFile=" << logPath << "\n"
                                << extraTelvaro;
  }

  // Every ladder step becomes a fake answering `answer`, unless `answers`
  // names it.
  void FakeSteps(bool answer = true, std::map<std::string, bool> answers = {}) {
    for (const auto& rung : integration::VersionLadder()) {
      for (auto step : rung.steps) {
        if (step.empty()) continue;
        std::string name(step);
        bool a = answers.count(name) ? answers[name] : answer;
        registry.Set(name, [this, name, a](steps::StepContext&) {
          events.push_back("STEP " + name);
          return a;
        });
        registry.SetNeeds(name, {});  // a fake writes no release data
      }
    }
  }

  int Run(std::vector<std::string> args = {}) {
    integration::RunEnvironment env;
    env.defaultSettingsPath = settingsPath;
    env.dataRoot = (dir / "root").string();
    env.procedures = &registry;
    env.openBackend = Opener(db);
    env.console = &console;
    env.out = &out;
    env.logSink = [this](std::string_view line) {
      events.push_back(EventOf(std::string(line)));
      if (onEvent) onEvent(events.back());
    };
    if (!builtInRung81Service)
      env.rung81Service = [this](db::DbSession&, int mode) {
        events.push_back("Rung81Service " + std::to_string(mode));
      };
    return integration::RunTelvaroDB(args, env);
  }

  // The INFO messages of the log file, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& f : Fields())
      if (f.size() >= 4 && f[1] == "INFO") out.push_back(f[3]);
    return out;
  }
  std::vector<std::vector<std::string>> Fields() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) out.push_back(Split(line));
    return out;
  }
  std::vector<std::string> Filter(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  // The numbers written by "UPDATE Versione SET NumeroVersioneTelvaro=", in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    const std::string p = "SQL UPDATE Versione SET NumeroVersioneTelvaro=";
    for (const auto& e : events)
      if (e.rfind(p, 0) == 0) out.push_back(e.substr(p.size()));
    return out;
  }
  size_t IndexOf(const std::string& event) const {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i] == event) return i;
    return std::string::npos;
  }

  static std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) out.push_back(f);
    return out;
  }
  static std::string EventOf(const std::string& line) {
    auto f = Split(line);
    if (f.size() >= 4 && f[1] == "INFO") return "LOG " + f[3];
    if (f.size() >= 5 && f[1] == "ERROR") return "ERROR " + f[3] + " " + f[4];
    return "OTHER " + line;
  }

  bool builtInRung81Service = false;
  fs::path dir;
  std::string settingsPath, logPath;
  FakeDb db;
  std::vector<std::string> events;
  // Called with each event as it happens (tests act on a moment of the run).
  std::function<void(const std::string&)> onEvent;
  steps::Registry registry;
  std::ostringstream err, out;
  std::istringstream in;
  sys::Console console{err, false, in, false};
};

}  // namespace runctl_test
