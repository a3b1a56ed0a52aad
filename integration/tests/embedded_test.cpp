// Main end to end on real embedded practice databases, built per test.
#include <algorithm>
#include <gtest/gtest.h>

#include <locale>

#include "Harness.h"
#include "dbaccess/DbSession.h"

namespace runctl_test {
namespace {

using Lines = std::vector<std::string>;

// Wraps a real backend so that the server counts as remote.
class RemoteBackend : public db::Backend {
 public:
  explicit RemoteBackend(std::unique_ptr<db::Backend> inner) : inner_(std::move(inner)) {}
  bool Execute(std::string_view sql, db::DbError& e) override { return inner_->Execute(sql, e); }
  std::unique_ptr<db::DbRecordset> Query(std::string_view sql, db::DbError& e) override {
    return inner_->Query(sql, e);
  }
  bool QueryAll(std::string_view sql, std::vector<db::DbRecordset>& sets, db::DbError& e) override {
    return inner_->QueryAll(sql, sets, e);
  }
  bool WriteRow(const db::RowWrite& r, int mode, int64_t& id, db::DbError& e) override {
    return inner_->WriteRow(r, mode, id, e);
  }
  void SetCommandTimeout(int s) override { inner_->SetCommandTimeout(s); }
  bool IsRemote() const override { return true; }

 private:
  std::unique_ptr<db::Backend> inner_;
};

class runctl_EmbeddedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    file = (h.dir / "pratiche.db").string();
    h.WriteSettings("EmbeddedFile=" + file + "\n");
  }
  // Creates the practice database with `sql` (one statement per entry).
  void Create(const Lines& sql) {
    db::OpenRequest req;
    req.kind = db::BackendKind::Embedded;
    req.file = file;
    req.options = {{"Create", "1"}};
    db::DbSession s(req);
    ASSERT_TRUE(s.Open()) << s.LastError().Text();
    for (const auto& q : sql) ASSERT_TRUE(s.Execute(q)) << q << ": " << s.LastError().Text();
  }
  // Runs telvarodb on the real file (no fake backend).
  int Run(Lines args = {}, bool remote = false) {
    integration::RunEnvironment env;
    env.defaultSettingsPath = h.settingsPath;
    env.dataRoot = (h.dir / "root").string();
    env.procedures = &h.registry;
    env.console = &h.console;
    env.out = &h.out;
    env.logSink = [this](std::string_view line) { h.events.push_back(Harness::EventOf(std::string(line))); };
    if (remote) {
      env.openBackend = [](const db::OpenRequest& r, db::DbError& e) -> std::unique_ptr<db::Backend> {
        auto inner = db::OpenBackend(r, e);
        return inner ? std::make_unique<RemoteBackend>(std::move(inner)) : nullptr;
      };
    }
    return integration::RunTelvaroDB(args, env);
  }
  db::Value Query(const std::string& sql) {
    db::OpenRequest req;
    req.kind = db::BackendKind::Embedded;
    req.file = file;
    db::DbSession s(req);
    EXPECT_TRUE(s.Open());
    auto rs = s.OpenRecordset(sql);
    if (!rs || rs->Eof()) return db::Value::Text("<no row>");
    return rs->Field(size_t{0});
  }

  Harness h;
  std::string file;
};

const Lines kSuiteTables = {
    "CREATE TABLE ntrConfigurazioni (cfg_ID int, cfg_IDRiferimento int, cfg_IDModulo int, cfg_IDSottoModulo int, "
    "cfg_CodConfig varchar(100), cfg_Valore varchar(255))",
    "INSERT INTO ntrConfigurazioni VALUES (1, 0, 0, 0, 'sac_PROGR_UTENTE_ALTRI_CAMPI_1', '7')",
    "INSERT INTO ntrConfigurazioni VALUES (2, 0, 0, 0, 'altro', '7')",
    // '_' in the name is an underscore, not any character
    "INSERT INTO ntrConfigurazioni VALUES (3, 0, 0, 0, 'sacXPROGRXUTENTEXALTRIXCAMPI', '7')",
    "CREATE TABLE paTipiVoce (tvo_ID int, tvo_Descrizione varchar(100), tvo_CodTributo varchar(10))",
    "INSERT INTO paTipiVoce VALUES (1, 'Copia conforme', NULL)",
    "INSERT INTO paTipiVoce VALUES (2, 'Copia conforme', '999T')",
};

TEST_F(runctl_EmbeddedRun, AtTheTopOnlyTheClosingPhaseRuns) {
  Lines sql = {"CREATE TABLE Versione (NumeroVersioneTelvaro float)", "INSERT INTO Versione VALUES (926)"};
  sql.insert(sql.end(), kSuiteTables.begin(), kSuiteTables.end());
  Create(sql);
  EXPECT_EQ(Run(), integration::kExitComplete);
  Lines m = h.Messages();
  ASSERT_GE(m.size(), 5u);
  EXPECT_EQ(Lines(m.begin(), m.begin() + 5), (Lines{"inizio", "OperazioniPreliminari - inizio", "Numero versione 926",
                                                    "EseguiSempre -> OK", "Integrazione completata"}));
  EXPECT_EQ(m.back(), "fine");
  EXPECT_EQ(h.Filter("ERROR"), Lines{});
  EXPECT_EQ(Query("SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_ID = 1").ToText(), "0");
  EXPECT_EQ(Query("SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_ID = 2").ToText(), "7");
  EXPECT_EQ(Query("SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_ID = 3").ToText(), "7");
  EXPECT_EQ(Query("SELECT tvo_CodTributo FROM paTipiVoce WHERE tvo_ID = 1").ToText(), "964T");
  EXPECT_EQ(Query("SELECT tvo_CodTributo FROM paTipiVoce WHERE tvo_ID = 2").ToText(), "999T");
}

TEST_F(runctl_EmbeddedRun, EseguiSempreWithoutItsTablesLogsErrore) {
  Create({"CREATE TABLE Versione (NumeroVersioneTelvaro float)", "INSERT INTO Versione VALUES (930)"});
  EXPECT_EQ(Run(), integration::kExitComplete);
  Lines m = h.Messages();
  EXPECT_EQ(m[3], "EseguiSempre -> ERRORE");
  EXPECT_EQ(m[4], "Integrazione completata");  // the verdict does not depend on it
  Lines errors = h.Filter("ERROR MainModule->EseguiSempre ");
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(runctl_EmbeddedRun, PreflightDropsTheForeignKeyAndItsRegisterRow) {
  Create({"CREATE TABLE Versione (NumeroVersioneTelvaro float)", "INSERT INTO Versione VALUES (-99)",
          "CREATE TABLE fmo_Movimenti (fmo_ID int NOT NULL CONSTRAINT PK_fmo_Movimenti PRIMARY KEY)",
          "CREATE TABLE prVoci (voc_ID int NOT NULL PRIMARY KEY, voc_IDMovimento int NULL, "
          "CONSTRAINT FK_prVoci_fmo_Movimenti FOREIGN KEY (voc_IDMovimento) REFERENCES fmo_Movimenti (fmo_ID))",
          "CREATE TABLE qnsreTabellaDelleFK (xNome varchar(128))",
          "INSERT INTO qnsreTabellaDelleFK VALUES ('FK_prVoci_fmo_Movimenti')",
          "INSERT INTO qnsreTabellaDelleFK VALUES ('FK_Altro')"});
  EXPECT_EQ(Run(), integration::kExitComplete);
  EXPECT_EQ(h.Messages(), (Lines{"inizio", "OperazioniPreliminari - inizio", "Numero versione -99", "fine"}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM sysobjects WHERE name = 'FK_prVoci_fmo_Movimenti'").AsLong(), 0);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM qnsreTabellaDelleFK").AsLong(), 1);
  // A second run finds nothing to change and succeeds as well.
  EXPECT_EQ(Run(), integration::kExitComplete);
}

TEST_F(runctl_EmbeddedRun, PublishedDatabases) {
  struct Case {
    const char* name;
    const char* flagRow;  // nullptr: qnsreInfoDB without rows
    bool remote;
    int status;
    const char* last;
  } cases[] = {
      {"under maintenance", "INSERT INTO qnsreInfoDB VALUES (1)", false, integration::kExitMaintenance,
       "Database in manutenzione (spubblicato parzialmente) - uscita"},
      {"remote", "INSERT INTO qnsreInfoDB VALUES (0)", true, integration::kExitRemoteServer,
       "Server remoto - uscita"},
      {"flag NULL", "INSERT INTO qnsreInfoDB VALUES (NULL)", false, integration::kExitComplete, "fine"},
      {"no row", nullptr, false, integration::kExitComplete, "fine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    h.events.clear();
    Lines sql = {"CREATE TABLE Versione (NumeroVersioneTelvaro float)", "INSERT INTO Versione VALUES (-99)",
                 "CREATE TABLE qnsreInfoDB (i_InManutenzione bit)"};
    if (c.flagRow) sql.push_back(c.flagRow);
    Create(sql);
    EXPECT_EQ(Run({}, c.remote), c.status);
    EXPECT_EQ(h.Messages().back(), c.last);
  }
}

TEST_F(runctl_EmbeddedRun, ANotPublishedDatabaseIsUpgradedOnARemoteServer) {
  Create({"CREATE TABLE Versione (NumeroVersioneTelvaro float)", "INSERT INTO Versione VALUES (926)"});
  EXPECT_EQ(Run({}, true), integration::kExitComplete);
  EXPECT_EQ(h.Messages().back(), "fine");
}

TEST_F(runctl_EmbeddedRun, AFileThatIsNoDatabaseEndsAfterInizio) {
  std::ofstream(file) << "this is a text file, not a practice database\n";
  EXPECT_EQ(Run(), integration::kExitDbNotOpened);
  EXPECT_EQ(h.Messages(), Lines{"inizio"});
  EXPECT_NE(h.err.str().find("could not be opened"), std::string::npos) << h.err.str();
}

TEST_F(runctl_EmbeddedRun, AMissingDatabaseFileIsNotCreated) {
  EXPECT_EQ(Run(), integration::kExitDbNotOpened);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(runctl_EmbeddedRun, BadVersioneTablesReadAsZero) {
  struct Case {
    const char* name;
    Lines sql;
  } cases[] = {
      {"no table", {}},
      {"no row", {"CREATE TABLE Versione (NumeroVersioneTelvaro float)"}},
      {"NULL", {"CREATE TABLE Versione (NumeroVersioneTelvaro float)", "INSERT INTO Versione VALUES (NULL)"}},
      {"text", {"CREATE TABLE Versione (NumeroVersioneTelvaro varchar(10))", "INSERT INTO Versione VALUES ('x')"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    h.events.clear();
    Lines sql = c.sql;
    sql.push_back("CREATE TABLE Dummy (x int)");  // the file must exist
    Create(sql);
    EXPECT_EQ(Run(), integration::kExitNotCompleted);
    Lines m = h.Messages();
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m[2], "Numero versione 0");
    // The first rungs ran; the first one whose lists the program's own pack
    // leaves open stops the ladder.
    // steps before it may have logged their failed lookups first
    EXPECT_TRUE(std::any_of(m.begin() + 3, m.end(), [](const std::string& l) {
      return l.rfind("step not run: AggiornaDB_65: release data invalid: ", 0) == 0;
    }));
    EXPECT_EQ(h.Filter("ERROR MainModule->NumeroVersioneTelvaro").size(), 2u);
  }
}

std::locale CommaLocale() {
  for (const char* name : {"it_IT.UTF-8", "it_IT.utf8", "de_DE.UTF-8"}) {
    try {
      return std::locale(name);
    } catch (const std::runtime_error&) {
    }
  }
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  return std::locale(std::locale::classic(), new CommaPunct);
}

// Each step sees the number the rung before it wrote; under a comma locale
// the fractional versions land exactly; a stopping rung leaves its
// predecessor's number, and the next run resumes there.
TEST_F(runctl_EmbeddedRun, VersionsLandExactlyAndARunResumes) {
  Create({"CREATE TABLE Versione (NumeroVersioneTelvaro float)", "INSERT INTO Versione VALUES (409.1)"});
  std::map<std::string, double> seen;
  h.FakeSteps();
  for (const char* step : {"AggiornaDB_RV_41", "AggiornaDB_RV_41_SP3", "AggiornaDB_RV_41_SP5a"}) {
    std::string name = step;
    h.registry.Set(name, [&seen, name](steps::StepContext& ctx) {
      auto rs = ctx.session->OpenRecordset("SELECT NumeroVersioneTelvaro FROM Versione");
      seen[name] = rs->Field("NumeroVersioneTelvaro").AsDouble();
      return name != "AggiornaDB_RV_41_SP5a";  // kind C: stops the ladder
    });
  }
  std::locale saved = std::locale::global(CommaLocale());
  int status = Run();
  std::locale::global(saved);
  EXPECT_EQ(status, integration::kExitNotCompleted);
  EXPECT_EQ(seen["AggiornaDB_RV_41"], 409.2);
  EXPECT_EQ(seen["AggiornaDB_RV_41_SP3"], 412.1);
  EXPECT_EQ(seen["AggiornaDB_RV_41_SP5a"], 415);
  EXPECT_EQ(Query("SELECT NumeroVersioneTelvaro FROM Versione").AsDouble(), 415);
  EXPECT_EQ(h.Filter("ERROR"), Lines{});

  h.FakeSteps();
  h.events.clear();
  EXPECT_EQ(Run(), integration::kExitComplete);
  EXPECT_EQ(h.Filter("STEP ").front(), "STEP AggiornaDB_RV_41_SP5a");
  EXPECT_EQ(Query("SELECT NumeroVersioneTelvaro FROM Versione").AsDouble(), 926);
}

}  // namespace
}  // namespace runctl_test
