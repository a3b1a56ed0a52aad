#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <csignal>

#include "dbaccess/DbError.h"
#include "system/ErrorPattern.h"
#include "system/Interrupt.h"
#include "system/LogService.h"

namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t tab = line.find('\t', pos);
    out.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  return out;
}

class runctl_LogService : public ::testing::Test {
 protected:
  void SetUp() override {
    log().Reset();
    log().SetSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override { log().Reset(); }
  static sys::LogService& log() { return sys::LogService::Instance(); }
  std::vector<std::string> lines;
};

TEST_F(runctl_LogService, OneRecordPerLineWithItsFields) {
  auto dir = std::filesystem::temp_directory_path() / ("runctl_log_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "t.log").string();
  std::string error;
  ASSERT_TRUE(log().OpenFile(path, error)) << error;
  log().LogInfo("TelvaroDB", "riga uno\r\nriga\tdue", "extra");
  EXPECT_EQ(log().ReportError("telvarodb", "MainModule->Main", "94 (Invalid use of Null)"), sys::kGoOn);
  log().LogMessageBox("QNDBUpdate", "ERRORE");
  log().CloseFile();

  std::ifstream in(path);
  std::vector<std::string> file;
  for (std::string l; std::getline(in, l);) file.push_back(l);
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file, lines);
  auto info = Split(file[0]);
  ASSERT_EQ(info.size(), 5u);
  EXPECT_EQ(info[0].size(), 23u);  // 2026-12-14 13:02:11.406
  EXPECT_EQ((std::vector<std::string>{info[1], info[2], info[3], info[4]}),
            (std::vector<std::string>{"INFO", "TelvaroDB", "riga uno\\r\\nriga\\tdue", "extra"}));
  auto err = Split(file[1]);
  EXPECT_EQ((std::vector<std::string>{err[1], err[2], err[3], err[4]}),
            (std::vector<std::string>{"ERROR", "telvarodb", "MainModule->Main", "94 (Invalid use of Null)"}));
  EXPECT_EQ(Split(file[2])[1], "MSG");
  std::filesystem::remove_all(dir);
}

// JSON lines carry the fields of the tab-separated records, each one parsed
// back as written: line breaks, quotes and non-UTF-8 bytes included.
TEST_F(runctl_LogService, JsonLinesCarryTheSameFields) {
  auto dir = std::filesystem::temp_directory_path() / ("runctl_jlog_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "t.log").string();
  log().SetFormat(sys::LogFormat::Json);
  log().AddSecret("pa\"ss");
  std::string error;
  ASSERT_TRUE(log().OpenFile(path, error)) << error;
  log().LogInfo("TelvaroDB", "riga uno\r\nriga\t\"due\" pa\"ss", "extra \xe0");
  log().ReportError("telvarodb", "MainModule->Main", "94 (Invalid use of Null)");
  log().ReportError("telvarodb", "MainModule->Main", "-2147217900 (Syntax error)");
  log().ReportError("telvarodb", "DbSession", "no number here");
  log().LogMessageBox("QNDBUpdate", "ERRORE");
  log().CloseFile();

  std::ifstream in(path);
  std::vector<nlohmann::json> records;
  for (std::string l; std::getline(in, l);) {
    ASSERT_EQ(l.find("pa\"ss"), std::string::npos) << l;
    records.push_back(nlohmann::json::parse(l));  // throws on a malformed line
  }
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0]["time"].get<std::string>().size(), 23u);
  EXPECT_EQ(records[0]["level"], "INFO");
  EXPECT_EQ(records[0]["source"], "TelvaroDB");
  EXPECT_EQ(records[0]["text"], "riga uno\r\nriga\t\"due\" ****");
  EXPECT_EQ(records[0]["extra"], "extra \xef\xbf\xbd");  // the stray byte became U+FFFD
  EXPECT_EQ(records[1]["level"], "ERROR");
  EXPECT_EQ(records[1]["source"], "telvarodb");
  EXPECT_EQ(records[1]["handler"], "MainModule->Main");
  EXPECT_EQ(records[1]["text"], "94 (Invalid use of Null)");
  EXPECT_EQ(records[1]["error"], 94);
  EXPECT_EQ(records[2]["error"], -2147217900L);
  EXPECT_TRUE(records[3]["error"].is_null());
  EXPECT_EQ(records[4]["level"], "MSG");
  EXPECT_EQ(records[4]["source"], "QNDBUpdate");
  EXPECT_EQ(records[4]["text"], "ERRORE");
  // The sink sees what the file holds.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(nlohmann::json::parse(lines[1]), records[1]);
  // Reset brings the tab-separated default back.
  log().Reset();
  log().SetSink([this](std::string_view line) { lines.emplace_back(line); });
  log().LogInfo("TelvaroDB", "inizio", "");
  EXPECT_EQ(lines.back().substr(23), "\tINFO\tTelvaroDB\tinizio\t");
  std::filesystem::remove_all(dir);
}

TEST_F(runctl_LogService, UnwritableLogFileIsRefusedWithItsName) {
  std::string error;
  EXPECT_FALSE(log().OpenFile("/nonexistent-dir/x/t.log", error));
  EXPECT_NE(error.find("/nonexistent-dir/x/t.log"), std::string::npos);
}

TEST_F(runctl_LogService, SecretsAreMaskedInEveryField) {
  log().AddSecret("s3cr3t");
  log().AddSecret("s3cr3t-longer");
  log().LogInfo("TelvaroDB", "login failed for pwd=s3cr3t-longer", "s3cr3t");
  log().ReportError("telvarodb", "X", "18456 (Login failed: s3cr3t)");
  for (const auto& l : lines) EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
  EXPECT_NE(lines[0].find("pwd=****"), std::string::npos);
}

TEST_F(runctl_LogService, ErrorPolicyDecidesTheAnswer) {
  EXPECT_EQ(log().ReportError("e", "h", "1 (x)"), sys::kGoOn);
  log().SetErrorPolicy(sys::ErrorPolicy::StopOnFirst);
  EXPECT_EQ(log().ReportError("e", "h", "1 (x)"), sys::kPassUp);
  EXPECT_EQ(log().ErrorCount(), 2);
}

TEST_F(runctl_LogService, FileExistsOnlyForFiles) {
  EXPECT_TRUE(sys::LogService::FileExists(TELVARO_SOURCE_DIR "/CMakeLists.txt"));
  EXPECT_FALSE(sys::LogService::FileExists(TELVARO_SOURCE_DIR));
  EXPECT_FALSE(sys::LogService::FileExists(TELVARO_SOURCE_DIR "\\no-such-file.mdb"));
}

// ---- the common error pattern ----------------------------------------------

TEST_F(runctl_LogService, GoOnReportsAndContinuesWithTheNextStatement) {
  std::vector<int> ran;
  {
    sys::Procedure proc("MainModule->Prova");
    EXPECT_TRUE(proc.Do([&] { ran.push_back(1); }));
    EXPECT_FALSE(proc.Do([&] { sys::Raise(5, "Invalid procedure call"); }));
    EXPECT_FALSE(proc.Do([&] { throw db::DbException(db::DbError{94, "Invalid use of Null", "", 0}); }));
    EXPECT_TRUE(proc.Do([&] { ran.push_back(2); }));
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Split(lines[0])[3], "MainModule->Prova");
  EXPECT_EQ(Split(lines[0])[4], "5 (Invalid procedure call)");
  EXPECT_EQ(Split(lines[1])[4], "94 (Invalid use of Null)");
}

TEST_F(runctl_LogService, PassUpReportsOncePerHandlerAndKeepsTheError) {
  log().SetErrorPolicy(sys::ErrorPolicy::StopOnFirst);
  bool after = false;
  auto callee = [&] {
    sys::Procedure proc("MainModule->Callee");
    proc.Do([&] { sys::Raise(3265, "Item not found"); });
    after = true;  // never reached: the error went up
  };
  sys::Procedure outer("MainModule->Main");
  try {
    outer.Do(callee);
    FAIL() << "the error did not leave Main";
  } catch (const sys::RunError& e) {
    EXPECT_EQ(e.Number(), 3265);
    EXPECT_EQ(e.Description(), "Item not found");
  }
  EXPECT_FALSE(after);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Split(lines[0])[3], "MainModule->Callee");
  EXPECT_EQ(Split(lines[1])[3], "MainModule->Main");
}

TEST_F(runctl_LogService, DataAccessFailuresAreReportedUnderTheRunningHandler) {
  sys::ReportDataAccessError(db::DbError{208, "Invalid object name 'Versione'", "", 0});
  {
    sys::Procedure proc("MainModule->NumeroVersioneTelvaro");
    sys::ReportDataAccessError(db::DbError{208, "Invalid object name 'Versione'", "", 0});
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Split(lines[0])[3], "DbSession");
  EXPECT_EQ(Split(lines[1])[3], "MainModule->NumeroVersioneTelvaro");

  // With "stop", the failure is raised, and its own handler does not report it twice.
  lines.clear();
  log().SetErrorPolicy(sys::ErrorPolicy::StopOnFirst);
  sys::Procedure outer("MainModule->Main");
  auto callee = [&] {
    sys::Procedure proc("MainModule->NuovaVersioneTelvaro");
    proc.Do([&] { sys::ReportDataAccessError(db::DbError{102, "Incorrect syntax", "", 0}); });
  };
  EXPECT_THROW(outer.Do(callee), sys::RunError);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Split(lines[0])[3], "MainModule->NuovaVersioneTelvaro");
  EXPECT_EQ(Split(lines[1])[3], "MainModule->Main");
}

// After a stop request the next statement runs nothing and throws
// Interrupted past every handler, without a report; a statement met while
// that exception is on its way up (a destructor's) is skipped.
TEST_F(runctl_LogService, AStopRequestEndsTheRunBeforeTheNextStatement) {
  std::vector<std::string> ran;
  struct Cleanup {
    std::vector<std::string>* ran;
    ~Cleanup() {
      sys::Procedure proc("Cleanup");
      EXPECT_FALSE(proc.Do([&] { ran->push_back("cleanup"); }));
    }
  };
  sys::Procedure outer("MainModule->Main");
  try {
    outer.Do([&] {
      sys::Procedure inner("MainModule->Step");
      Cleanup cleanup{&ran};
      inner.Do([&] {
        ran.push_back("current");
        sys::RequestInterrupt(SIGTERM);  // arrives during this statement
        ran.push_back("current finished");
      });
      inner.Do([&] { ran.push_back("next"); });
    });
    FAIL() << "the stop request did not leave Main";
  } catch (const sys::Interrupted& i) {
    EXPECT_EQ(i.signal, SIGTERM);
  }
  sys::ClearInterrupt();
  EXPECT_EQ(ran, (std::vector<std::string>{"current", "current finished"}));
  EXPECT_TRUE(lines.empty());  // nothing reported
}

// The handlers record the first signal and leave the process running; once
// they are gone the previous disposition is back.
TEST_F(runctl_LogService, StopSignalsAreRecordedWhileTheHandlersLive) {
  struct sigaction before{};
  sigaction(SIGTERM, nullptr, &before);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    sys::InterruptSignals signals;
    EXPECT_FALSE(sys::InterruptRequested());
    ::raise(sig);
    EXPECT_EQ(sys::InterruptSignal(), sig);
  }
  sys::ClearInterrupt();
  struct sigaction after{};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
