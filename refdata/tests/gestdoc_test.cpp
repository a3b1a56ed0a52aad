// Document types and states, and the two document-database steps.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "refdata/GestioneDocumentale.h"
#include "system/Settings.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

// Pins the text of one whole batch, then checks quoting and the answer on a failed statement with
// a scripted session. Because the text is compared literally, even a changed space or line break
// in BatchGdoStates shows up here.
TEST(ScriviIn, Batches) {
  // The order inside the batch matters. A foreign row under ID 2 is first copied to a newly drawn
  // ID, then its documents are moved there, and only then is it deleted, so no document points at
  // a missing state. The WHILE draws again as long as the new ID is taken. After the insert,
  // duplicates are handled the same way: documents move to 2 before the extra rows go.
  EXPECT_EQ(BatchGdoStates(2, "Definitivo", 2),
            "DECLARE @nIDNuovo int \r\n"
            "IF EXISTS( SELECT * FROM gdoStates WHERE sta_ID=2 AND (sta_Description<>'Definitivo' OR sta_Description "
            "IS NULL) ) \r\n"
            "BEGIN \r\n"
            "   EXEC @nIDNuovo = NewID 'gdoStates' \r\n"
            "   WHILE EXISTS( SELECT * FROM gdoStates WHERE sta_ID=@nIDNuovo ) EXEC @nIDNuovo = NewID 'gdoStates' \r\n"
            "   INSERT INTO gdoStates (sta_ID,sta_Description,sta_Value) SELECT @nIDNuovo,sta_Description,sta_Value "
            "FROM gdoStates WHERE sta_ID=2 \r\n"
            "   UPDATE gdoDocumentHeader SET doc_IDState=@nIDNuovo WHERE doc_IDState=2 \r\n"
            "   DELETE gdoStates WHERE sta_ID=2 \r\n"
            "END \r\n"
            "IF NOT EXISTS( SELECT * FROM gdoStates WHERE sta_Description='Definitivo' AND sta_ID=2) \r\n"
            "               INSERT INTO gdoStates ([sta_ID],[sta_Description],[sta_Value]) VALUES (2, 'Definitivo', 2) \r\n"
            "UPDATE gdoDocumentHeader SET doc_IDState=2 WHERE doc_IDState IN (SELECT sta_ID FROM gdoStates WHERE "
            "sta_Description='Definitivo' AND sta_ID<>2) \r\n"
            "DELETE gdoStates WHERE sta_Description='Definitivo' AND sta_ID<>2 \r\n");
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // The writers take plain text and quote it themselves.
  const std::string asta = BatchGdoTypologies(14, "Avvisi d'asta");
  // The apostrophe is doubled exactly once: d'asta becomes d''asta inside the literal, which the
  // server stores as d'asta again. Four apostrophes in a row would mean the text was quoted twice
  // and would be stored with two.
  EXPECT_NE(asta.find("VALUES (14, 'Avvisi d''asta')"), std::string::npos);
  EXPECT_NE(asta.find("typ_Description='Avvisi d''asta' AND typ_ID=14"), std::string::npos);
  EXPECT_EQ(asta.find("d''''asta"), std::string::npos);
  EXPECT_TRUE(ScriviIn_gdoTypologies(*s, 14, "Avvisi d'asta"));

  // The second field of a rule makes the matching statement fail. The rule text is found in the
  // middle of the batch, which itself starts with DECLARE.
  state->rules.push_back({"gdoStates", true, std::nullopt});
  EXPECT_FALSE(ScriviIn_gdoStates(*s, 1, "Bozza", 1));
  // The record runs on across both calls: the typology batch and the refused state batch. Each
  // writer sends its batch as a single statement, a refused one is recorded as well, and it is not
  // sent a second time.
  EXPECT_EQ(state->statements.size(), 2u);
}

// The wanted ID may hold another type (a user's), and the wanted description
// may stand under other IDs: the writer always leaves the wanted row under its
// ID, keeps the other type under a new ID with its documents and child types,
// merges every duplicate, and a second call changes nothing.
TEST(ScriviIn, FixedIdsOnTheEngine) {
  // The expected lists hold one string per row, columns joined by a bar and missing values shown
  // as NULL. They must be true after the first run and after the second.
  struct Case {
    const char* what;
    const char* rows;  // gdoTypologies and gdoDocumentHeader before
    std::vector<std::string> types, documents;
  } cases[] = {
      {"an old type of the same description",
       "INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (9, 'Antiriciclaggio')\r\n"
       "INSERT INTO gdoDocumentHeader (doc_ID, doc_IDTypology) VALUES (1, 9)",
       {"12|Antiriciclaggio|NULL|NULL"},
       {"1|12"}},
      {"two old types of the same description",
       "INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (9, 'Antiriciclaggio')\r\n"
       "INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (10, 'Antiriciclaggio')\r\n"
       "INSERT INTO gdoDocumentHeader (doc_ID, doc_IDTypology) VALUES (1, 9)\r\n"
       "INSERT INTO gdoDocumentHeader (doc_ID, doc_IDTypology) VALUES (2, 10)",
       {"12|Antiriciclaggio|NULL|NULL"},
       {"1|12", "2|12"}},
      {"a user's type under the wanted ID",
       "INSERT INTO gdoTypologies (typ_ID, typ_Description, typ_StampaNegozio) VALUES (12, 'Corrispondenza', 1)\r\n"
       "INSERT INTO gdoTypologies (typ_ID, typ_Description, typ_IDParent) VALUES (13, 'Lettere', 12)\r\n"
       "INSERT INTO gdoDocumentHeader (doc_ID, doc_IDTypology) VALUES (1, 12)\r\n"
       "INSERT INTO Contatori (Tabella, Contatore) VALUES ('gdoTypologies', 13)",
       {"12|Antiriciclaggio|NULL|NULL", "13|Lettere|14|NULL", "14|Corrispondenza|NULL|1"},
       {"1|14"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string skip;
    auto s = EmbeddedDatabase(dir / "p.db", SchemaFile("practice"), skip);
    SKIP_IF(skip);
    // Both tables are emptied before the rows of the case go in, so the expected lists can
    // describe the full contents and not just the rows added here.
    ASSERT_TRUE(s->Execute(std::string("DELETE FROM gdoDocumentHeader\r\nDELETE FROM gdoTypologies\r\n") + c.rows));
    // In the last case the counter stands at 13, so type 12, Corrispondenza, moves to 14 with its
    // typ_StampaNegozio of 1. Child type 13 changes its parent from 12 to 14 and document 1
    // follows to 14, which leaves 12 free for Antiriciclaggio. The second run finds 12 already
    // right and must not draw 15.
    for (int run = 0; run < 2; ++run) {
      EXPECT_TRUE(ScriviIn_gdoTypologies(*s, 12, "Antiriciclaggio"));
      EXPECT_EQ(Select(*s, "SELECT typ_ID, typ_Description, typ_IDParent, typ_StampaNegozio FROM gdoTypologies ORDER BY typ_ID"),
                c.types);
      EXPECT_EQ(Select(*s, "SELECT doc_ID, doc_IDTypology FROM gdoDocumentHeader ORDER BY doc_ID"), c.documents);
    }
  }
  // A state with an apostrophe, a user's state under its ID: stored once,
  // with one apostrophe, and the user's state kept under a new ID.
  TempDir dir;
  std::string skip;
  auto s = EmbeddedDatabase(dir / "p.db", SchemaFile("practice"), skip);
  SKIP_IF(skip);
  // With the counter at 3 the next drawn ID is 4, which is where the state Mia must end up with
  // its value 9.
  ASSERT_TRUE(s->Execute("INSERT INTO gdoStates (sta_ID, sta_Description, sta_Value) VALUES (3, 'Mia', 9)\r\n"
                         "INSERT INTO Contatori (Tabella, Contatore) VALUES ('gdoStates', 3)"));
  for (int run = 0; run < 2; ++run) {
    // The second run also tests the comparison with the stored text: if the apostrophe did not
    // match, the row under 3 would look like someone else's state and be moved to a further ID.
    EXPECT_TRUE(ScriviIn_gdoStates(*s, 3, "Copia d'archivio", 3));
    EXPECT_EQ(Select(*s, "SELECT sta_ID, sta_Description, sta_Value FROM gdoStates ORDER BY sta_ID"),
              (std::vector<std::string>{"3|Copia d'archivio|3", "4|Mia|9"}));
  }
}


// The function accepts the hyphenated form in either letter case, bare or inside a pair of braces.
TEST(IsGuidText, OnlyGuids) {
  for (const char* ok : {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "{6f9619ff-8b86-d011-b42d-00c04fc964ff}"})
    EXPECT_TRUE(IsGuidText(ok)) << ok;
  // Each bad text breaks one rule: empty, one digit short, a G among the hex digits, free text
  // with quotes, an opening brace without its partner, and a missing hyphen. The last one still
  // has 36 characters, since its final group is one digit longer, so checking the length alone
  // would let it through.
  for (const char* bad : {"", "6F9619FF-8B86-D011-B42D-00C04FC964F", "6F9619FF-8B86-D011-B42D-00C04FC964FG",
                          "x' OR '1'='1", "{6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF8B86-D011-B42D-00C04FC964FFF"})
    EXPECT_FALSE(IsGuidText(bad)) << bad;
}

// ---- the document steps on scripted backends ---------------------------------------

const std::string kGuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Everything a document step needs, with both databases scripted. The functions in access capture
// this, so a DocRun must stay where it was built and not be copied or moved. The tests read what
// was sent from shared and doc, which outlive the backend the step opened.
struct DocRun {
  sys::Settings settings;
  sys::InstallationSettings installation;
  steps::StepContext ctx;
  std::shared_ptr<FakeState> shared, doc;
  std::unique_ptr<db::DbSession> session;
  DocAccess access;
  // These switches are read when the step calls the access functions, not at construction, so a
  // test can change them any time before it runs the step.
  bool exists = true, opens = true, inCatalogue = true;
  int existsCalls = 0;
  db::OpenRequest opened;

  explicit DocRun(double version, bool sameServer = true) {
    // The setting says SRV1 while the session below is named srv1. The steps must still take them
    // for the same server, so the comparison has to ignore letter case.
    settings.Set(sys::kKeySql, "SERVER_DOC", sameServer ? "SRV1" : "SRV2");
    settings.Set(sys::kKeySql, "DATABASE", "Ornavia");
    installation.docDbPassword = "Doc-S3cret!";
    ctx.settings = &settings;
    ctx.installation = &installation;
    ctx.practiceRequest.kind = db::BackendKind::Odbc;
    session = FakeSession(shared);
    session->SetServerName("srv1");
    ctx.session = session.get();
    doc = std::make_shared<FakeState>();
    // Answers the version query with which a step starts on the document database. The value is a
    // float, so the steps have to compare numbers and not text.
    doc->rules.push_back(
        {"SELECT NumeroVersioneTelvaro", false, Rows({"NumeroVersioneTelvaro"}, {{Value::Float(version)}})});
    access.exists = [this](db::DbSession&) {
      ++existsCalls;
      return exists;
    };
    // Keeps the request so that tests can check the server, database and user the step asked for.
    // A refused login fills in the error and returns null, as the step must expect from a real
    // connection.
    access.open = [this](const db::OpenRequest& r, db::DbError& e) -> std::unique_ptr<db::Backend> {
      opened = r;
      if (!opens) {
        e = db::DbError{18456, "Login failed for user 'qnsdocUser'", "", 0};
        return nullptr;
      }
      return std::make_unique<FakeBackend>(doc);
    };
    // Confirms the practice database name by handing it back unchanged, or reports it as not
    // found.
    access.catalogue = [this](const db::OpenRequest&, std::string_view name, std::string& found, db::DbError& e) {
      if (!inCatalogue) {
        e = db::DbError{3709, "database not found", "", 0};
        return false;
      }
      found = std::string(name);
      return true;
    };
  }
};

// The version query and the probe of prPratiche come before the transaction; WHERE 1 = 0 counts no
// rows and merely proves that the table can be reached. The first update drops the first character
// of sid_origine and puts the rest before the name: 'XAB' and 'c.doc' give 'AB-c.doc'. Rows in
// sicurstati go before their documents, because that delete finds its IDs through SicurDocumenti.
// The new version is written inside the transaction, so data and version change together.
const std::vector<std::string> kGd20 = {
    "SELECT NumeroVersioneTelvaro FROM Versione",
    "SELECT COUNT(*) AS n FROM [Ornavia].dbo.prPratiche WHERE 1 = 0",
    "BEGIN TRANSACTION",
    "Update SicurDocumenti Set sid_nomefile = SUBSTRING(sid_origine, 2, 255) + '-' + sid_NomeFile Where Not "
    "sid_origine Is Null",
    "Delete sicurstati WHERE sis_IDSicurDoc IN (SELECT sid_ID From SicurDocumenti WHERE LEFT(sid_NomeFile, 1) = '\\')",
    "Delete SicurDocumenti WHERE LEFT(sid_NomeFile, 1) = '\\'",
    "Update SicurDocumenti Set sid_InstanceGUID = [Ornavia].dbo.prPratiche.qnsreGUID FROM SicurDocumenti INNER JOIN "
    "[Ornavia].dbo.prPratiche ON SicurDocumenti.sid_IDGruppo = [Ornavia].dbo.prPratiche.pra_ID WHERE "
    "LEFT(sid_nomefile, 1) <> '\\'",
    "UPDATE Versione SET NumeroVersioneTelvaro=3",
    "COMMIT TRANSACTION"};

TEST(AggiornaDB_GD_20, RunsItsStatementsAndTheVersionInOneTransaction) {
  LogCapture log;
  DocRun r(0);
  EXPECT_TRUE(AggiornaDB_GD_20(r.ctx, r.access));
  EXPECT_EQ(r.doc->statements, kGd20);
  EXPECT_EQ(r.opened.serverName, "SRV1");
  EXPECT_EQ(r.opened.databaseName, "V98GestDoc");  // DATABASE_DOC absent
  EXPECT_EQ(r.opened.userName, "qnsdocUser");
  // The step logs under AggiornaDB_RV_20_RC2, which differs from the function name; searches in
  // the log need this tag.
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"AggiornaDB_RV_20_RC2"});
  EXPECT_TRUE(log.Contains("\tAggiornaDB_RV_20_RC2\tServer Doc Uguale"));
  // All work goes through the document connection, which reaches the practice table by its
  // three-part name. The shared practice session receives no statement.
  EXPECT_TRUE(r.shared->statements.empty());
}

TEST(AggiornaDB_GD_20, AnyFailureRollsBackTheWholeStep) {
  struct Case {
    std::string failing;
    size_t statementsBeforeRollback;
  };
  // The number is the failing statement's place in kGd20, counting from 1: the rename is fourth,
  // after version query, probe and BEGIN. The last case shows that a failed version write also
  // undoes the data changes.
  const std::vector<Case> cases = {{"Update SicurDocumenti Set sid_nomefile", 4},
                                   {"Delete sicurstati", 5},
                                   {"sid_InstanceGUID = ", 7},
                                   {"UPDATE Versione", 8}};
  for (const auto& c : cases) {
    LogCapture log;
    DocRun r(1);
    r.doc->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_GD_20(r.ctx, r.access));
    // One more than the case says, for the rollback itself. ASSERT is used because the next line
    // reads the last element.
    ASSERT_EQ(r.doc->statements.size(), c.statementsBeforeRollback + 1) << c.failing;
    EXPECT_EQ(r.doc->statements.back(), "ROLLBACK TRANSACTION") << c.failing;
    for (const auto& sql : r.doc->statements) EXPECT_NE(sql, "COMMIT TRANSACTION");
  }
}

TEST(AggiornaDB_GD_20, DoesNothingWhereItShouldNot) {
  struct Case {
    std::string name;
    double version;
    bool same, exists, opens, inCatalogue, password;
    std::vector<std::string> doc;
    std::vector<std::string> messages;
  };
  const std::vector<std::string> gd = {"AggiornaDB_RV_20_RC2"};
  // The expected statements show where each case stops. Version 3 ends after the version query.
  // Another server ends the step before it logs or connects. An unknown DATABASE is noticed after
  // the version query but before BEGIN, so there is nothing to roll back.
  const std::vector<Case> cases = {
      {"version 3", 3, true, true, true, true, true, {"SELECT NumeroVersioneTelvaro FROM Versione"}, gd},
      {"other server", 0, false, true, true, true, true, {}, {}},
      {"no database", 0, true, false, true, true, true, {}, gd},
      {"login refused", 0, true, true, false, true, true, {}, {"AggiornaDB_RV_20_RC2", "AggiornaDB_RV_20_RC2"}},
      {"no password", 0, true, true, true, true, false, {}, {"AggiornaDB_RV_20_RC2", "AggiornaDB_RV_20_RC2"}},
      {"DATABASE unknown", 0, true, true, true, false, true, {"SELECT NumeroVersioneTelvaro FROM Versione"}, gd},
  };
  for (const auto& c : cases) {
    LogCapture log;
    DocRun r(c.version, c.same);
    r.exists = c.exists;
    r.opens = c.opens;
    r.inCatalogue = c.inCatalogue;
    if (!c.password) r.installation.docDbPassword.clear();
    // The answer false covers a step that had no work as well as one that could not connect; the
    // two differ in the log messages.
    EXPECT_FALSE(AggiornaDB_GD_20(r.ctx, r.access)) << c.name;
    EXPECT_EQ(r.doc->statements, c.doc) << c.name;
    EXPECT_EQ(log.Messages(), c.messages) << c.name;
    // Two messages are expected in just the two cases where the connection fails, so the count
    // serves to pick them out.
    if (c.messages.size() == 2) {
      EXPECT_TRUE(log.Contains("\tAggiornaDB_RV_20_RC2\tConnessione fallita a Server Doc")) << c.name;
    }
    // A missing password is noticed first: the step does not even ask whether the database exists.
    if (!c.password) {
      EXPECT_EQ(r.existsCalls, 0) << c.name;
    }
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find("Doc-S3cret"), std::string::npos) << line;
  }
}

TEST(AggiornaDB_GD_RV_34_SP1, SameServerFillsGroupIdsAndWritesFourOnlyAfterSuccess) {
  // This runs the other way from the GUID update of AggiornaDB_GD_20: here the GUID finds the
  // practice and its pra_ID is filled in. Rows that already have a group ID other than 0 are left
  // alone, so repeating it does no harm.
  const std::string update =
      "Update SicurDocumenti Set SicurDocumenti.sid_IDGruppo = [Ornavia].dbo.prPratiche.pra_ID FROM SicurDocumenti "
      "INNER JOIN [Ornavia].dbo.prPratiche ON SicurDocumenti.sid_InstanceGUID = [Ornavia].dbo.prPratiche.qnsreguid "
      "WHERE (SicurDocumenti.sid_IDGruppo = 0) OR (SicurDocumenti.sid_IDGruppo IS NULL)";
  for (bool fails : {false, true}) {
    LogCapture log;
    DocRun r(3);
    if (fails) r.doc->rules.push_back({"Update SicurDocumenti", true, std::nullopt});
    // The answer is true even when the update fails. What shows the failure is the version, which
    // stays at 3 so that a later run does the update again.
    EXPECT_TRUE(AggiornaDB_GD_RV_34_SP1(r.ctx, r.access));
    std::vector<std::string> expected = {"SELECT NumeroVersioneTelvaro FROM Versione", update};
    if (!fails) expected.push_back("UPDATE Versione SET NumeroVersioneTelvaro=4");
    EXPECT_EQ(r.doc->statements, expected);
    EXPECT_TRUE(log.Contains("\tAggiornaDB_GD_RV_34_SP1\tServer Doc Uguale"));
  }
  LogCapture log;
  // At version 4 the step stops after reading the version.
  DocRun r(4);
  EXPECT_TRUE(AggiornaDB_GD_RV_34_SP1(r.ctx, r.access));
  EXPECT_EQ(r.doc->statements, std::vector<std::string>{"SELECT NumeroVersioneTelvaro FROM Versione"});
}

TEST(AggiornaDB_GD_RV_34_SP1, OtherServerGoesOnePracticeAtATimeAndValidatesGuids) {
  LogCapture log;
  DocRun r(0, false);
  const std::string other = "11111111-2222-3333-4444-555555555555";
  // The four values take different paths: a valid GUID with a practice, a text that IsGuidText
  // refuses, a NULL, and a valid GUID for which no practice is scripted.
  r.doc->rules.push_back({"SELECT DISTINCT sid_InstanceGUID", false,
                          Rows({"sid_InstanceGUID"}, {{Value::Text(kGuid)},
                                                      {Value::Text("x' OR '1'='1")},
                                                      {Value::Null()},
                                                      {Value::Text(other)}})});
  r.shared->rules.push_back(
      {kGuid, false, Rows({"pra_ID", "qnsreGUID"}, {{Value::Integer(7), Value::Text(kGuid)}})});
  EXPECT_TRUE(AggiornaDB_GD_RV_34_SP1(r.ctx, r.access));
  // The practice server is asked just for the two valid GUIDs. The refused text and the NULL never
  // become part of a statement.
  EXPECT_EQ(r.shared->statements,
            (std::vector<std::string>{"SELECT pra_ID, qnsreGUID FROM prPratiche WHERE qnsreGUID='" + kGuid + "'",
                                      "SELECT pra_ID, qnsreGUID FROM prPratiche WHERE qnsreGUID='" + other + "'"}));
  // The refused identifier counts as a failure: 4 is not written, so the next
  // run tries again.
  EXPECT_EQ(r.doc->statements,
            (std::vector<std::string>{"SELECT NumeroVersioneTelvaro FROM Versione",
                                      "SELECT DISTINCT sid_InstanceGUID FROM SicurDocumenti WHERE "
                                      "(SicurDocumenti.sid_IDGruppo = 0) OR (SicurDocumenti.sid_IDGruppo IS NULL)",
                                      "UPDATE SicurDocumenti SET sid_IDGruppo=7 WHERE sid_InstanceGUID='" + kGuid + "'"}));
  // The single error belongs to the refused text. The NULL and the GUID without a scripted
  // practice are passed over without one.
  EXPECT_EQ(log.Errors(), 1);
  EXPECT_TRUE(log.Contains("\tAggiornaDB_GD_RV_34_SP1\tServer Doc Diverso"));
  EXPECT_EQ(r.existsCalls, 0);  // no existence test on another server

  // With clean identifiers the version follows; a login failure only logs.
  LogCapture second;
  DocRun clean(0, false);
  // No practice is scripted for this GUID on the shared session, yet the version is written: an
  // unmatched identifier does not hold it back, unlike a malformed one.
  clean.doc->rules.push_back(
      {"SELECT DISTINCT", false, Rows({"sid_InstanceGUID"}, {{Value::Text(kGuid)}})});
  EXPECT_TRUE(AggiornaDB_GD_RV_34_SP1(clean.ctx, clean.access));
  EXPECT_EQ(clean.doc->statements.back(), "UPDATE Versione SET NumeroVersioneTelvaro=4");
  DocRun refused(0, false);
  refused.opens = false;
  EXPECT_TRUE(AggiornaDB_GD_RV_34_SP1(refused.ctx, refused.access));
  EXPECT_TRUE(second.Contains("\tAggiornaDB_GD_RV_34_SP1\tConnessione fallita a Server Doc"));
}

}  // namespace
}  // namespace refdata
