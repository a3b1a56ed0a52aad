// The document and index databases: catalogue look-up, version number, and
// the /INDEX run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "dbkit/Secondary.h"
#include "system/ErrorPattern.h"
#include "system/Settings.h"

namespace dbkit {
namespace {

using namespace dbkit::test;
using db::Value;
namespace fs = std::filesystem;

TEST(Catalogue, AnEmbeddedServerIsAFolderOfDatabaseFiles) {
  TempDir dir;
  fs::create_directories(dir / "db/Sub.db");
  std::ofstream(dir / "db/V98GestDoc.db") << "x";
  std::ofstream(dir / "db/Notes.txt") << "x";
  std::ofstream(dir / "Outside.db") << "x";
  db::OpenRequest server;
  server.kind = db::BackendKind::Embedded;
  server.serverName = dir / "db";
  struct Case {
    std::string name;
    bool found;
    std::string spelling;
  };
  const std::vector<Case> cases = {
      {"V98GestDoc", true, "V98GestDoc"}, {"v98gestdoc", true, "V98GestDoc"}, {"Notes", false, ""},
      {"Sub", false, ""},                 {"../Outside", false, ""},          {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string found;
    db::DbError error;
    EXPECT_EQ(FindDatabaseInCatalogue(server, c.name, found, error), c.found) << c.name;
    EXPECT_EQ(found, c.spelling) << c.name;
    EXPECT_EQ(error.IsSet(), !c.found) << c.name;
  }
  server.serverName = dir / "nowhere";
  std::string found;
  db::DbError error;
  EXPECT_FALSE(FindDatabaseInCatalogue(server, "V98GestDoc", found, error));
  EXPECT_NE(error.description.find("server not found"), std::string::npos);
}

TEST(Catalogue, BracketsQuoteByIdentifierRules) {
  EXPECT_EQ(BracketIdentifier("Ornavia"), "[Ornavia]");
  EXPECT_EQ(BracketIdentifier("a]b"), "[a]]b]");
  EXPECT_EQ(BracketIdentifier("x].dbo.t; DROP TABLE y--"), "[x]].dbo.t; DROP TABLE y--]");
}

TEST(AttivaConnessioneDoc, LogsTheCheckAndAnswersFalseForAMissingDatabase) {
  LogCapture log;
  TempDir dir;
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.serverName = dir.Path();
  req.databaseName = "V98GestDoc";
  req.password = "pw-never-logged";
  db::DbSession doc(req);
  EXPECT_FALSE(AttivaConnessioneDoc(doc));
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"verifico esistenza DB Doc",
                                                      "verifico esistenza DB Doc con AttivaConnessioneDoc = False"}));
  EXPECT_TRUE(log.Contains("\tINFO\ttelvarodb\tverifico esistenza DB Doc\t"));
  EXPECT_FALSE(log.Contains("pw-never-logged"));
}

TEST(AttivaConnessioneDoc, FindsAnExistingEmbeddedDatabase) {
  TempDir dir;
  std::string skip;
  auto made = EmbeddedDatabase(dir / "V98GestDoc.db", "CREATE TABLE Versione (NumeroVersioneTelvaro float NULL)", skip);
  SKIP_IF(skip);
  made.reset();
  LogCapture log;
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.serverName = dir.Path();
  req.databaseName = "v98gestdoc";
  db::DbSession doc(req);
  EXPECT_TRUE(AttivaConnessioneDoc(doc));
  EXPECT_TRUE(log.Contains("AttivaConnessioneDoc = True"));
}

TEST(VersioneDoc, ReadsZeroOnAnyFailureAndWritesWithAPoint) {
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  s->SetErrorReporter(sys::ReportDataAccessError);
  EXPECT_EQ(NumeroVersioneTelvaroDOC(*s), 0);  // no row
  state->rules.push_back({"SELECT NumeroVersioneTelvaro", false, Rows({"NumeroVersioneTelvaro"}, {{Value::Float(3)}})});
  EXPECT_EQ(NumeroVersioneTelvaroDOC(*s), 3);
  state->rules.front() = {"SELECT NumeroVersioneTelvaro", false, Rows({"NumeroVersioneTelvaro"}, {{Value::Null()}})};
  EXPECT_EQ(NumeroVersioneTelvaroDOC(*s), 0);
  state->rules.front() = {"SELECT NumeroVersioneTelvaro", true, std::nullopt};
  EXPECT_EQ(NumeroVersioneTelvaroDOC(*s), 0);
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_FALSE(s->SuppressErrors());

  db::SessionRecorder rec(*s);
  EXPECT_TRUE(NuovaVersioneTelvaroDOC(*s, 3.5));
  EXPECT_TRUE(NuovaVersioneTelvaroDOC(*s, 4));
  EXPECT_EQ(rec.Statements(), (std::vector<std::string>{"UPDATE Versione SET NumeroVersioneTelvaro=3.5",
                                                        "UPDATE Versione SET NumeroVersioneTelvaro=4"}));
  state->rules.push_back({"UPDATE Versione", true, std::nullopt});
  EXPECT_FALSE(NuovaVersioneTelvaroDOC(*s, 4));
  EXPECT_TRUE(log.Contains("MainModule->NuovaVersioneTelvaroDOC"));
}

// ---- /INDEX ---------------------------------------------------------------------------

const char* kAllaFirma =
    "#types: COUNTER,LONG,TEXT(255)\n"
    "ID,IDPratica,NomeFile\n"
    "1,3,Rep. 11020.p7m\n"
    "2,4,Rep. 11188.p7m\n";

struct IndexRun {
  TempDir dir;
  sys::Settings settings;
  steps::SuitePaths paths;
  steps::StepContext ctx;
  std::shared_ptr<FakeState> state;
  db::OpenRequest seen;
  bool openFails = false;
  AllaFirmaOptions options;
  std::string file;

  IndexRun() {
    settings.Set(sys::kKeySqlIndex, "SERVER", dir / "db");
    settings.Set(sys::kKeySqlIndex, "DATABASE", "OrnaviaIndice");
    settings.Set(sys::kKeySqlIndex, "WSID", "indexuser");
    settings.Set(sys::kKeySqlIndex, "PWD", "Idx-S3cret!", true);
    paths.PathDati = dir.Path();
    ctx.settings = &settings;
    ctx.paths = &paths;
    ctx.practiceRequest.kind = db::BackendKind::Embedded;
    state = std::make_shared<FakeState>();
    options.openIndex = [this](const db::OpenRequest& r, db::DbError& e) -> std::unique_ptr<db::Backend> {
      seen = r;
      if (openFails) {
        e = db::DbError{18456, "Login failed for user 'indexuser'", "", 0};
        return nullptr;
      }
      return std::make_unique<FakeBackend>(state);
    };
    file = dir / "QXFirmaMultipla.mdb";
  }
  bool Run() { return AggiornaTabellaAllaFirma(ctx, options); }
};

TEST(AggiornaTabellaAllaFirma, NoFileOnlyLogs) {
  LogCapture log;
  IndexRun run;
  EXPECT_TRUE(run.Run());
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"AggiornaTabellaAllaFirma - entrata",
                                                      "Non trovo il file " + run.file + "\"",
                                                      "AggiornaTabellaAllaFirma - uscita"}));
  EXPECT_TRUE(run.state->statements.empty());
}

TEST(AggiornaTabellaAllaFirma, TransfersInOneTransactionThenMovesTheFileToBak) {
  LogCapture log;
  IndexRun run;
  WriteAccess(run.file, {{"AllaFirma", kAllaFirma}});
  std::ofstream(run.file + ".bak") << "an older copy";
  EXPECT_TRUE(run.Run());
  EXPECT_EQ(run.seen.serverName, run.dir / "db");
  EXPECT_EQ(run.seen.databaseName, "OrnaviaIndice");
  EXPECT_EQ(run.seen.userName, "indexuser");
  EXPECT_EQ(run.seen.password, "Idx-S3cret!");
  EXPECT_EQ(run.state->statements,
            (std::vector<std::string>{"BEGIN TRANSACTION", "DELETE FROM AllaFirma",
                                      "UPDATE contatori SET contatore = 0 WHERE tabella = 'AllaFirma'",
                                      "INSERT AllaFirma", "INSERT AllaFirma", "COMMIT TRANSACTION"}));
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"AggiornaTabellaAllaFirma - entrata",
                                      "Inizio trasferimento tabella AllaFirma da MDB a SQL",
                                      "Fine trasferimento tabella AllaFirma da MDB a SQL - esito = True",
                                      "Rinomino file " + run.file + " in " + run.file + ".bak",
                                      "AggiornaTabellaAllaFirma - uscita"}));
  EXPECT_FALSE(fs::exists(run.file));
  // The .bak is the transferred file (an SQLite file), not the older copy.
  std::ifstream bak(run.file + ".bak");
  std::string head(15, '\0');
  bak.read(head.data(), 15);
  EXPECT_EQ(head, "SQLite format 3");
  // A second run finds no file.
  run.state->statements.clear();
  EXPECT_TRUE(run.Run());
  EXPECT_TRUE(run.state->statements.empty());
}

TEST(AggiornaTabellaAllaFirma, AFailureRollsBackAndKeepsTheFile) {
  struct Case {
    std::string name;
    bool openFails, writeFails;
    std::vector<std::string> statements;
  };
  const std::vector<Case> cases = {
      {"index database refuses the login", true, false, {}},
      {"write fails", false, true,
       {"BEGIN TRANSACTION", "DELETE FROM AllaFirma", "UPDATE contatori SET contatore = 0 WHERE tabella = 'AllaFirma'",
        "INSERT AllaFirma", "ROLLBACK TRANSACTION"}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    IndexRun run;
    sys::LogService::Instance().AddSecret("Idx-S3cret!");
    WriteAccess(run.file, {{"AllaFirma", kAllaFirma}});
    run.openFails = c.openFails;
    run.state->failWrites = c.writeFails;
    EXPECT_FALSE(run.Run()) << c.name;
    EXPECT_EQ(run.state->statements, c.statements) << c.name;
    EXPECT_TRUE(fs::exists(run.file)) << c.name;
    EXPECT_FALSE(fs::exists(run.file + ".bak")) << c.name;
    EXPECT_FALSE(log.Contains("Rinomino")) << c.name;
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find("Idx-S3cret"), std::string::npos) << line;
  }
}

TEST(AggiornaTabellaAllaFirma, AFileThatCannotBeDeletedIsRenamedAsideOrTheRunSaysSo) {
  for (bool renameWorks : {true, false}) {
    LogCapture log;
    IndexRun run;
    WriteAccess(run.file, {{"AllaFirma", kAllaFirma}});
    run.options.files.remove = [](const std::string&) { return false; };
    if (!renameWorks) run.options.files.rename = [](const std::string&, const std::string&) { return false; };
    EXPECT_EQ(run.Run(), renameWorks);
    EXPECT_TRUE(fs::exists(run.file + ".bak"));
    EXPECT_EQ(fs::exists(run.file), !renameWorks);
    EXPECT_EQ(fs::exists(run.file + std::string(kAsideSuffix)), renameWorks);
    EXPECT_EQ(log.Errors(), renameWorks ? 0 : 1);
    EXPECT_EQ(log.Messages().back(), "AggiornaTabellaAllaFirma - uscita");
  }
}

TEST(AggiornaTabellaAllaFirma, BadFilesLeaveTheIndexTableAlone) {
  struct Case {
    std::string name;
    std::string bytes;  // empty: an Access file without the table
  };
  const std::vector<Case> cases = {
      {"not an Access file", "hello, world\n"},
      {"truncated header", std::string("\0\1\0\0Standard Jet", 17)},
      {"no AllaFirma table", ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    IndexRun run;
    if (c.bytes.empty())
      WriteAccess(run.file, {{"Altro", "#types: LONG\nX\n1\n"}});
    else
      std::ofstream(run.file, std::ios::binary) << c.bytes;
    bool answer = run.Run();
    bool opened = c.bytes.empty();
    EXPECT_EQ(answer, !opened) << c.name;  // unreadable: "Non trovo il file"; no table: failed transfer
    EXPECT_TRUE(fs::exists(run.file)) << c.name;
    for (const auto& sql : run.state->statements)
      EXPECT_TRUE(sql == "BEGIN TRANSACTION" || sql == "ROLLBACK TRANSACTION" || sql.rfind("DELETE", 0) == 0 ||
                  sql.rfind("UPDATE contatori", 0) == 0)
          << c.name << ": " << sql;
    if (opened) EXPECT_EQ(run.state->statements.back(), "ROLLBACK TRANSACTION") << c.name;
  }
}

}  // namespace
}  // namespace dbkit

namespace dbkit {
namespace {

// ---- /INDEX on the embedded engine --------------------------------------------------------

struct EngineIndexRun {
  TempDir dir;
  sys::Settings settings;
  steps::SuitePaths paths;
  steps::StepContext ctx;
  std::string skip;
  std::string index, file;

  EngineIndexRun() {
    fs::create_directories(dir / "db");
    index = dir / "db/OrnaviaIndice.db";
    auto s = EmbeddedDatabase(index, SchemaFile("index"), skip);
    if (!s) return;
    s->Execute("INSERT INTO Contatori (Tabella, Contatore) VALUES ('AllaFirma', 40)\r\n"
               "INSERT INTO AllaFirma (ID, IDPratica, NomeFile) VALUES (40, 1, 'vecchio.p7m')");
    settings.Set(sys::kKeySqlIndex, "SERVER", dir / "db");
    settings.Set(sys::kKeySqlIndex, "DATABASE", "OrnaviaIndice");
    paths.PathDati = dir.Path();
    ctx.settings = &settings;
    ctx.paths = &paths;
    ctx.practiceRequest.kind = db::BackendKind::Embedded;
    file = dir / "QXFirmaMultipla.mdb";
  }
  std::vector<std::string> Rows() {
    std::string unused;
    auto s = OpenEmbedded(index, unused);
    auto out = Select(*s, "SELECT ID, IDPratica, NomeFile FROM AllaFirma ORDER BY ID");
    auto c = Select(*s, "SELECT Contatore FROM Contatori WHERE Tabella = 'AllaFirma'");
    out.insert(out.end(), c.begin(), c.end());
    return out;
  }
};

TEST(AggiornaTabellaAllaFirma, TwoRunsOnTheEngine) {
  LogCapture log;
  EngineIndexRun run;
  SKIP_IF(run.skip);
  WriteAccess(run.file, {{"AllaFirma", kAllaFirma}});
  EXPECT_TRUE(AggiornaTabellaAllaFirma(run.ctx));
  EXPECT_EQ(run.Rows(), (std::vector<std::string>{"1|3|Rep. 11020.p7m", "2|4|Rep. 11188.p7m", "2"}));
  EXPECT_FALSE(fs::exists(run.file));
  EXPECT_TRUE(fs::exists(run.file + ".bak"));
  std::string before = demo::CanonicalDump(run.index);
  EXPECT_TRUE(AggiornaTabellaAllaFirma(run.ctx));
  EXPECT_EQ(demo::CanonicalDump(run.index), before);
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaTabellaAllaFirma, AFileTheIndexTableCannotHoldRollsBackOnTheEngine) {
  struct Case {
    std::string name, csv;
  };
  const std::vector<Case> cases = {
      {"a column the index table lacks", "#types: LONG,LONG,TEXT(20)\nID,IDPratica,Colonna\n1,3,x\n"},
      {"a second row too long for its column",
       "#types: LONG,LONG,MEMO\nID,IDPratica,Descrizione\n1,3,a\n2,4," + std::string(300, 'x') + "\n"},
      {"a file without rows", ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EngineIndexRun run;
    SKIP_IF(run.skip);
    std::string before = demo::CanonicalDump(run.index);
    if (c.csv.empty()) {
      WriteAccess(run.file, {{"AllaFirma", "#types: LONG,LONG\nID,IDPratica\n"}});
      EXPECT_TRUE(AggiornaTabellaAllaFirma(run.ctx)) << c.name;
      // Emptied, counter reset, file moved to .bak.
      EXPECT_EQ(run.Rows(), std::vector<std::string>{"0"}) << c.name;
      EXPECT_FALSE(fs::exists(run.file)) << c.name;
      continue;
    }
    WriteAccess(run.file, {{"AllaFirma", c.csv}});
    EXPECT_FALSE(AggiornaTabellaAllaFirma(run.ctx)) << c.name;
    EXPECT_EQ(demo::CanonicalDump(run.index), before) << c.name;
    EXPECT_TRUE(fs::exists(run.file)) << c.name;
    EXPECT_TRUE(log.Contains("Fine trasferimento tabella AllaFirma da MDB a SQL - esito = False")) << c.name;
  }
}

}  // namespace
}  // namespace dbkit
