#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "system/Console.h"
#include "system/LogService.h"

namespace {

TEST(runctl_Console, WithoutTerminalEveryLabelIsOnePlainLine) {
  std::ostringstream err;
  std::istringstream in("");
  sys::Console console(err, false, in, false);
  sys::frmElabora window(console);
  EXPECT_EQ(window.Label(), "---");
  window.Load();
  window.Show();
  window.Messaggio("Integrazione database in corso...");
  window.SetProgress(3, 105);
  window.Messaggio("Integrazione database alla versione 5.0-SP2");
  window.Unload();
  EXPECT_EQ(err.str(), "Integrazione database in corso...\nIntegrazione database alla versione 5.0-SP2\n");
  EXPECT_FALSE(window.Loaded());
}

TEST(runctl_Console, OnATerminalTheLineIsRedrawnWithBarCountAndTime) {
  std::ostringstream err;
  std::istringstream in("");
  sys::Console console(err, true, in, false);
  {
    sys::frmElabora window(console);
    window.Load();
    window.Messaggio("Integrazione database in corso...");
    window.SetProgress(21, 105);
    window.Messaggio("Integrazione database alla versione Suite Ornavia 3.0 RC2");
  }  // unloaded by its destructor: the line is ended
  std::string out = err.str();
  EXPECT_EQ(out.rfind("\r\033[K", 0), 0u);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(Suite Ornavia 3\.0 RC2  \[####\.{16}\] 21/105 \d\d:\d\d\n$)")))
      << out;
}

TEST(runctl_Console, MessageBoxIsPrintedLoggedAndWaitsOnlyOnATerminal) {
  auto& log = sys::LogService::Instance();
  log.Reset();
  std::vector<std::string> lines;
  log.SetSink([&](std::string_view l) { lines.emplace_back(l); });

  std::ostringstream err;
  std::istringstream in("\nrest");
  sys::Console tty(err, false, in, true);
  tty.MessageBox("TelvaroDB", "Non trovo il file /x/Temp/TelvaroDB.mdb");
  EXPECT_EQ(err.str(), "TelvaroDB: Non trovo il file /x/Temp/TelvaroDB.mdb\n(press Enter to continue)");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "rest");  // exactly one line was read

  std::ostringstream err2;
  std::istringstream in2("untouched");
  sys::Console noTty(err2, false, in2, false);
  noTty.MessageBox("QNDBUpdate", "ERRORE");
  EXPECT_EQ(err2.str(), "QNDBUpdate: ERRORE\n");
  std::getline(in2, rest);
  EXPECT_EQ(rest, "untouched");

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\tMSG\tTelvaroDB\tNon trovo il file /x/Temp/TelvaroDB.mdb"), std::string::npos);
  log.Reset();
}

}  // namespace
