// Main end to end on the fake practice database: the exits of Main, the run
// modes, the pre-flight checks and the version read.
#include <algorithm>
#include <gtest/gtest.h>

#include "Harness.h"

namespace runctl_test {
namespace {

using Lines = std::vector<std::string>;

// Runs Main from its start to its exit status and checks the log, the console text, the statements
// sent and the opening and closing of the database. A test presets the fake database, the settings
// file or a registry entry, calls Run with the switches and then reads back what was recorded. A
// stored version of 926 or more leaves the ladder nothing to do, and -99 ends the run right after
// the version is read, so tests on other subjects use these values to keep the steps out. Tests
// that call Run twice on one Harness see the records add up.
const Lines kClosingAtTop = {"EseguiSempre -> OK",
                             "Integrazione completata",
                             "procedure not built: AggiornaDB_GD_20",
                             "procedure not built: AggiornaDB_GD_RV_34_SP1",
                             "procedure not built: CopiaTabella2SuiteModComuni",
                             "procedure not built: AllineaCodicUfficiEntrate",
                             "rungs written with reported errors: none",
                             "fine"};

// Takes the first list by value, so appending changes a copy and the shared closing list can be
// used again by other cases.
Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each exit of Main: its status, its exact log and whether the shared
// session was released.
TEST(runctl_Main, ExitTable) {
  // One way out of Main. The setup changes the fake database before the run, and the messages are
  // the complete log in order, so an extra line fails the case as much as a missing one.
  struct Case {
    const char* name;
    std::function<void(FakeDb&)> setup;
    std::vector<std::string> args;
    int status;
    Lines messages;
    // Whether a session came into being, which then has to be closed; false only where opening
    // itself fails.
    bool opened;
  } cases[] = {
      {"open fails", [](FakeDb& d) { d.openFails = true; }, {}, integration::kExitDbNotOpened, {"inizio"}, false},
      {"pre-flight batch fails", [](FakeDb& d) { d.failing = {"FK_prVoci_fmo_Movimenti"}; }, {},
       integration::kExitPreflightFailed,
       {"inizio", "OperazioniPreliminari - inizio", "OperazioniPreliminari non riuscite - uscita"}, true},
      {"maintenance",
       [](FakeDb& d) { d.infoDb = std::vector<db::Value>{db::Value::Bit(true)}; }, {},
       integration::kExitMaintenance,
       {"inizio", "OperazioniPreliminari - inizio", "Database in manutenzione (spubblicato parzialmente) - uscita"},
       true},
      {"remote server",
       [](FakeDb& d) {
         // A row in infoDb makes the database count as published, and its value is the maintenance
         // flag. The flag is false here, so the exit can only come from the server being remote.
         d.infoDb = std::vector<db::Value>{db::Value::Bit(false)};
         d.remote = true;
       },
       {}, integration::kExitRemoteServer, {"inizio", "OperazioniPreliminari - inizio", "Server remoto - uscita"},
       true},
      {"version -99", [](FakeDb& d) { d.versione = std::vector<db::Value>{db::Value::Integer(-99)}; }, {},
       integration::kExitComplete, {"inizio", "OperazioniPreliminari - inizio", "Numero versione -99", "fine"}, true},
      {"version 926",
       [](FakeDb& d) { d.versione = std::vector<db::Value>{db::Value::Integer(926)}; }, {},
       integration::kExitComplete,
       Concat({"inizio", "OperazioniPreliminari - inizio", "Numero versione 926"}, kClosingAtTop), true},
      {"remote but not published is upgraded",
       [](FakeDb& d) {
         // Remote without an infoDb row does not stop the run. 930 lies above the top version 926,
         // so the closing phase follows directly.
         d.remote = true;
         d.versione = std::vector<db::Value>{db::Value::Float(930)};
       },
       {}, integration::kExitComplete,
       Concat({"inizio", "OperazioniPreliminari - inizio", "Numero versione 930"}, kClosingAtTop), true},
      {"published, maintenance flag NULL",
       [](FakeDb& d) {
         // NULL does not count as maintenance, so the run goes on as it does with no flag set.
         d.infoDb = std::vector<db::Value>{db::Value::Null()};
         d.versione = std::vector<db::Value>{db::Value::Integer(926)};
       },
       {}, integration::kExitComplete,
       Concat({"inizio", "OperazioniPreliminari - inizio", "Numero versione 926"}, kClosingAtTop), true},
      {"published, no row in qnsreInfoDB",
       [](FakeDb& d) {
         // An empty list is a table without rows, unlike an unset value, which stands for a
         // missing table.
         d.infoDb = std::vector<db::Value>{};
         d.versione = std::vector<db::Value>{db::Value::Integer(926)};
       },
       {}, integration::kExitComplete,
       Concat({"inizio", "OperazioniPreliminari - inizio", "Numero versione 926"}, kClosingAtTop), true},
      {"/USUFRUTTO", [](FakeDb&) {}, {"/Usufrutto"}, integration::kExitNotAvailable,
       {"inizio", "Integra tabella usufrutto INIZIO", "IntegraTabUsufrutto not available yet",
        "Integra tabella usufrutto FINE"},
       true},
      {"/NOGESTDOC skips the document database",
       [](FakeDb& d) { d.versione = std::vector<db::Value>{db::Value::Integer(926)}; }, {"/nogestdoc"},
       integration::kExitComplete,
       {"inizio", "OperazioniPreliminari - inizio", "Numero versione 926", "EseguiSempre -> OK",
        "Integrazione completata", "procedure not built: CopiaTabella2SuiteModComuni",
        "procedure not built: AllineaCodicUfficiEntrate", "rungs written with reported errors: none", "fine"},
       true},
      {"two switches select no mode",
       [](FakeDb& d) { d.versione = std::vector<db::Value>{db::Value::Integer(926)}; }, {"/NOGESTDOC", "/USUFRUTTO"},
       integration::kExitComplete,
       Concat({"inizio", "OperazioniPreliminari - inizio", "Numero versione 926"}, kClosingAtTop), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.setup(h.db);
    EXPECT_EQ(h.Run(c.args), c.status);
    EXPECT_EQ(h.Messages(), c.messages);
    // A failed opening also counts as one attempt, so the expected number is 1 both for opened
    // sessions and for the open failure.
    EXPECT_EQ(h.db.opens, c.opened ? 1 : (c.status == integration::kExitDbNotOpened ? 1 : 0));
    EXPECT_EQ(h.db.openBackends, 0);  // never left open
    if (c.opened) {
      size_t closed = h.IndexOf("closed");
      ASSERT_NE(closed, std::string::npos);
      // The closing phase and the usufruct run release it before their last
      // lines; the early exits right after theirs.
      bool releasedEarly = std::count(c.messages.begin(), c.messages.end(), "Integrazione completata") ||
                           c.messages.back() == "Integra tabella usufrutto FINE";
      // For the maintenance exit, "closed" must be the event right after its last log line. For a
      // run that completes the closing phase, it only has to come somewhere before "fine".
      if (releasedEarly) EXPECT_LT(closed, h.IndexOf("LOG " + c.messages.back()));
      else EXPECT_EQ(closed, h.IndexOf("LOG " + c.messages.back()) + 1);
    }
  }
}

// /INDEX runs the toolkit's signature-table move and nothing else: the
// practice database is not opened and neither "Numero versione" nor "fine"
// is logged. Without its procedure the run is "not available".
TEST(runctl_Main, IndexRun) {
  Harness h;
  // Written in lower case here and in capitals below: switches are recognised whatever their case.
  EXPECT_EQ(h.Run({"/index"}), integration::kExitComplete);
  // The file to move is not in the test directory. The procedure logs that and leaves, and the run
  // still ends as complete.
  EXPECT_EQ(h.Messages(), (Lines{"inizio", "AggiornaTabellaAllaFirma - entrata",
                                 "Non trovo il file " + (h.dir / "Dati").string() + "/QXFirmaMultipla.mdb\"",
                                 "AggiornaTabellaAllaFirma - uscita"}));
  EXPECT_EQ(h.db.opens, 0);

  // A second Harness, so that the messages and the console text of the first run do not mix with
  // these.
  Harness n;
  // An empty function marks the procedure as not built, which turns the same switch into the "not
  // available" exit.
  n.registry.Set("AggiornaTabellaAllaFirma", {});
  EXPECT_EQ(n.Run({"/INDEX"}), integration::kExitNotAvailable);
  EXPECT_EQ(n.Messages(), (Lines{"inizio", "AggiornaTabellaAllaFirma not available yet"}));
  EXPECT_EQ(n.err.str(), "telvarodb: /INDEX: AggiornaTabellaAllaFirma is not available yet\n");
  EXPECT_EQ(n.db.opens, 0);
}

// Replaces both procedures with counters, which shows that each switch calls its own procedure
// exactly once and what it is handed.
TEST(runctl_Main, SpecialRunsCallTheirProcedureOnly) {
  Harness h;
  int index = 0, usufrutto = 0;
  h.registry.Set("AggiornaTabellaAllaFirma", [&](steps::StepContext& ctx) {
    EXPECT_EQ(ctx.session, nullptr);  // no practice session in this mode
    EXPECT_EQ(ctx.paths->PathDati, (h.dir / "Dati").string());
    ++index;
    // The run below still ends with kExitComplete despite this false.
    return false;  // the answer is ignored
  });
  h.registry.Set("IntegraTabUsufrutto", [&](steps::StepContext& ctx) {
    EXPECT_NE(ctx.session, nullptr);
    ++usufrutto;
    return true;
  });
  EXPECT_EQ(h.Run({"/INDEX"}), integration::kExitComplete);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(h.db.opens, 0);
  // The replaced procedure logs nothing itself, so "inizio" is all that Main adds in this mode.
  // Read before the second run, whose lines join the same log.
  EXPECT_EQ(h.Messages(), (Lines{"inizio"}));

  EXPECT_EQ(h.Run({"/USUFRUTTO"}), integration::kExitComplete);
  EXPECT_EQ(usufrutto, 1);
  // The events of both runs are still there, so the two empty lists hold for /INDEX as well as for
  // /USUFRUTTO.
  EXPECT_EQ(h.Filter("SQL"), Lines{});  // no pre-flight, no version read
  EXPECT_EQ(h.Filter("QUERY"), Lines{});
}

// Uses the usufruct procedure as a probe, because it receives an open session without any
// pre-flight or ladder work around it.
TEST(runctl_Main, TheSessionIsOpenedAsConfigured) {
  Harness h;
  h.WriteSettings("IdRangeStart=5000\nIdRangeEnd=5999\nDateFormat=dmy\nFarm=1\nMiddlewareUrl=https://mw/api\n");
  // The probe copies what it sees into these variables, since the session is released before the
  // run is over and its pointers must not be used afterwards.
  db::ServerInfo seen;
  steps::SuitePaths paths;
  bool farm = false;
  std::string middleware, docLogin;
  h.registry.Set("IntegraTabUsufrutto", [&](steps::StepContext& ctx) {
    seen = ctx.session->ServerInfo();
    paths = *ctx.paths;
    farm = ctx.log->IsFarm();
    middleware = ctx.installation->middlewareUrl;
    docLogin = ctx.installation->docDbLogin;
    // Checked inside the probe because the connection exists only while the run lasts. The same
    // 600 seconds are checked in the open request below, so the limit has to arrive in both
    // places.
    EXPECT_EQ(ctx.session->Connection().CommandTimeout(), 600);
    return true;
  });
  EXPECT_EQ(h.Run({"/USUFRUTTO"}), integration::kExitComplete);
  EXPECT_EQ(h.db.lastRequest.kind, db::BackendKind::Embedded);
  EXPECT_EQ(h.db.lastRequest.serverName, h.dir.string());
  EXPECT_EQ(h.db.lastRequest.databaseName, "telvarodb");
  EXPECT_EQ(h.db.lastRequest.commandTimeoutSeconds, 600);
  // Indexing a missing key gives an empty text, so a lost option shows up as a failed comparison,
  // not as an exception.
  EXPECT_EQ(h.db.lastRequest.options["DateFormat"], "dmy");
  EXPECT_EQ(seen.IdRangeStart(), 5000);
  EXPECT_EQ(seen.IdRangeEnd(), 5999);
  // CaricaInfo filled the five folders; absent values are empty.
  EXPECT_EQ(paths.PathDati, (h.dir / "Dati").string());
  EXPECT_EQ(paths.PathMain, (h.dir / "Programma").string());
  EXPECT_EQ(paths.LocPathMain, "");
  EXPECT_EQ(paths.PathMainSaaS, "");
  EXPECT_EQ(paths.PathMainLedra, "/srv/ledra");
  EXPECT_TRUE(farm);
  EXPECT_EQ(middleware, "https://mw/api");
  // The settings text above does not mention this login, yet the procedure receives one.
  EXPECT_EQ(docLogin, "qnsdocUser");
}

// Compares the batch character by character, including the blanks before the line ends, so any
// change to its layout has to be made here too.
TEST(runctl_Main, PreliminaryBatchIsSentExactly) {
  Harness h;
  // With -99 the run ends after the version read, so no statement of a step can join the list.
  h.db.versione = std::vector<db::Value>{db::Value::Integer(-99)};
  ASSERT_EQ(h.Run(), integration::kExitComplete);
  // One string holds three transactions: the first sets QUOTED_IDENTIFIER, the second drops the
  // foreign key and the third deletes its row from qnsreTabellaDelleFK. The last two look in
  // sysobjects first, so a database without the key or the table passes as well.
  const std::string expected =
      "BEGIN TRANSACTION \r\nSET QUOTED_IDENTIFIER ON \r\nCOMMIT \r\nBEGIN TRANSACTION \r\n\r\n"
      "IF EXISTS( SELECT * FROM sysobjects WHERE name = 'FK_prVoci_fmo_Movimenti') \r\nBEGIN \r\n"
      "   ALTER TABLE dbo.prVoci DROP CONSTRAINT FK_prVoci_fmo_Movimenti \r\nEND \r\n\r\nCOMMIT \r\n"
      "BEGIN TRANSACTION \r\n\r\n"
      "IF EXISTS( SELECT * FROM sysobjects WHERE name = 'qnsreTabellaDelleFK') \r\nBEGIN \r\n"
      "   DELETE qnsreTabellaDelleFK WHERE xNome = 'FK_prVoci_fmo_Movimenti' \r\nEND \r\n\r\nCOMMIT \r\n";
  // Also fixes the order: the batch goes out before the published test.
  EXPECT_EQ(h.Filter("SQL"), (Lines{"SQL " + expected, "SQL SELECT * FROM qnsreInfoDB"}));
  // The published test is made quietly: a missing qnsreInfoDB is no error.
  EXPECT_EQ(h.Filter("ERROR"), Lines{});
}

// A Versione table that cannot be read gives 0, so every rung from 50 runs;
// each failure is reported under the version reader's handler (twice: the
// log line reads the version a second time).
TEST(runctl_Main, UnreadableVersionCountsAsZero) {
  struct Case {
    const char* name;
    // Unset means that the table does not exist, an empty list that it has no row; otherwise the
    // list holds the stored value.
    std::optional<std::vector<db::Value>> rows;
    // Null where the exact error is not pinned; the case then checks only that the version reader
    // reported it.
    const char* error;
  } cases[] = {
      {"no table", std::nullopt, "208 (Invalid object name 'Versione'.)"},
      {"no row", std::vector<db::Value>{}, nullptr},
      {"NULL", std::vector<db::Value>{db::Value::Null()}, "94 (Invalid use of Null)"},
      {"text", std::vector<db::Value>{db::Value::Text("nove")}, "13 (Type mismatch)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.db.versione = c.rows;
    // The built-in steps are in place, so a climb from 0 cannot reach the top and stops at the
    // rung whose release data is incomplete.
    EXPECT_EQ(h.Run(), integration::kExitNotCompleted);
    auto m = h.Messages();
    // Guards m[2] and the search that starts at the fourth message.
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m[2], "Numero versione 0");
    // The first rungs ran (their statements fail on this fake database);
    // the first one whose lists the program's own pack leaves open stops the
    // ladder.
    // steps before it may have logged their failed lookups first
    EXPECT_TRUE(std::any_of(m.begin() + 3, m.end(), [](const std::string& l) {
      return l.rfind("step not run: AggiornaDB_65: release data invalid: ", 0) == 0;
    }));
    auto errors = h.Filter("ERROR MainModule->NumeroVersioneTelvaro");
    // Asserted because errors[0] is read next.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("ERROR MainModule->NumeroVersioneTelvaro ", 0), 0u) << errors[0];
    if (c.error) {
      EXPECT_EQ(errors[0], std::string("ERROR MainModule->NumeroVersioneTelvaro ") + c.error);
    }
  }
}

// Text made of digits is converted, unlike "nove" in the test above, which is a type mismatch and
// counts as 0.
TEST(runctl_Main, AVersionStoredAsTextIsRead) {
  Harness h;
  h.db.versione = std::vector<db::Value>{db::Value::Text("926")};
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  EXPECT_EQ(h.Messages()[2], "Numero versione 926");
}

TEST(runctl_Main, WithoutSettingsFileTheEmbeddedDefaultIsUsedAndSaid) {
  Harness h;
  // Removed before the run, so Main has to fall back on its default under the root directory.
  std::filesystem::remove(h.settingsPath);
  h.db.versione = std::vector<db::Value>{db::Value::Integer(-99)};
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  std::string root = (h.dir / "root").string();
  EXPECT_EQ(h.db.lastRequest.serverName, root);
  EXPECT_EQ(h.db.lastRequest.databaseName, "telvarodb");
  // With no settings file the log also lies under the root, not at the Harness's usual path.
  std::ifstream in(root + "/telvarodb.log");
  std::string first;
  // Only the first line is read: the choice of the default has to be logged before anything else.
  // The search allows for the other fields of the line.
  std::getline(in, first);
  EXPECT_NE(first.find("No settings file (" + h.settingsPath + "): using the embedded default database " + root +
                       "/telvarodb.db"),
            std::string::npos)
      << first;
}

TEST(runctl_Main, SecretsNeverReachLogOrConsole) {
  Harness h;
  ::setenv("RUNCTL_MAIN_PWD", "Pa55-word", 1);
  // The settings name an environment variable, not the password itself.
  h.WriteSettings("DatabaseKind=sqlserver\nPassword=env:RUNCTL_MAIN_PWD\n");
  h.db.openFails = true;  // its error text quotes the password
  EXPECT_EQ(h.Run({"--stop-on-error"}), integration::kExitDbNotOpened);
  // The backend does get the real password, so the text has to be masked on its way out, as the
  // stars in the message below show.
  EXPECT_EQ(h.db.lastRequest.password, "Pa55-word");
  EXPECT_EQ(h.db.lastRequest.kind, db::BackendKind::Odbc);
  // The rest of the error text must survive the masking, so that the cause of the failure can
  // still be read.
  EXPECT_NE(h.err.str().find("could not be opened: 3709 (Login failed for user 'sa' (password ****))"),
            std::string::npos)
      << h.err.str();
  // The file is read back whole, so the check covers everything the run logged and not just the
  // error line.
  std::ifstream in(h.logPath);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str().find("Pa55-word"), std::string::npos);
  EXPECT_EQ(h.err.str().find("Pa55-word"), std::string::npos);
  ::unsetenv("RUNCTL_MAIN_PWD");
}

// The SQL Server connection details of [TelvaroDB] reach the ODBC backend.
TEST(runctl_Main, SqlServerSettingsReachTheRequest) {
  Harness h;
  h.WriteSettings("DatabaseKind=sqlserver\nUser=notaio\nDriver=ODBC Driver 18 for SQL Server\nPort=1444\n"
                  "TdsVersion=7.3\nEncrypt=require\n");
  // The request is recorded even though the opening fails, so the run can end there without any
  // database work.
  h.db.openFails = true;
  EXPECT_EQ(h.Run(), integration::kExitDbNotOpened);
  const db::OpenRequest& r = h.db.lastRequest;
  EXPECT_EQ(r.kind, db::BackendKind::Odbc);
  EXPECT_EQ(r.userName, "notaio");
  // at() throws when the option is missing, which fails the test as well and works on the const
  // request.
  EXPECT_EQ(r.options.at("Driver"), "ODBC Driver 18 for SQL Server");
  EXPECT_EQ(r.options.at("Port"), "1444");
  EXPECT_EQ(r.options.at("TdsVersion"), "7.3");
  EXPECT_EQ(r.options.at("Encrypt"), "require");
}

TEST(runctl_Main, ProgressWindowLabelsOnStderr) {
  Harness h;
  h.FakeSteps();
  // From 924 only the labels of 6.0 and 6.0b are left to show, which keeps the console text short
  // enough to compare whole.
  h.db.versione = std::vector<db::Value>{db::Value::Integer(924)};
  EXPECT_EQ(h.Run(), integration::kExitComplete);
  // An exact comparison, so nothing else may reach the console in a run that goes well, and the
  // labels have to keep this order.
  EXPECT_EQ(h.err.str(),
            "Integrazione database in corso...\n"
            "Integrazione database alla versione Suite Ornavia 6.0\n"
            "Integrazione database alla versione Suite Ornavia 6.0b\n"
            "Fine Integrazione database.\n"
            "Integrazione ufficio entrate e comuni\n"
            "Fine integrazione ufficio entrate e comuni.\n");
}

}  // namespace
}  // namespace runctl_test
