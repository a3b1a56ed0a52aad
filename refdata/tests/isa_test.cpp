// The deed-check catalogue: alignment with the Access file, the check types
// added at fixed IDs, and the bankrupt-database warning after 113.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "refdata/TabelleISA.h"
#include "suite/BankruptDataInfo.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
namespace fs = std::filesystem;

// Table text for WriteAccess: column types, primary key, column names, then rows. Fields that
// contain a comma are quoted, as in the detail of row 1. err_AttivatoDa is a text column and keeps
// 01/01/2002 as written, while err_DataValiditaSup is a real date that row 1 leaves empty.
const char* kFileErr =
    "#types: LONG,TEXT(255),TEXT(255),MEMO,TEXT(255),TEXT(1),LONG,LONG,LONG,TEXT(10),DATETIME\n"
    "#primary: err_ID\n"
    "err_ID,err_Messaggio,err_Controllo,err_Dettaglio,err_Legge,err_Gruppo,err_IDCategoria,err_IDSanzione,"
    "err_Attivato,err_AttivatoDa,err_DataValiditaSup\n"
    "1,Manca la data dell'atto,DataAtto,\"L'atto deve indicare la data, e il luogo.\",Art. 51,A,1,1,1,01/01/2002,\n"
    "121,Bollo non assolto,Bollo,Virtuale o contrassegno.,D.P.R. 642/1972,T,4,4,2,01/01/2002,2003-09-09\n";
const char* kFileCat =
    "#types: LONG,TEXT(255)\n"
    "#primary: ica_ID\n"
    "ica_ID,ica_Descrizione\n"
    "1,Requisiti formali dell'atto\n"
    "2,Parti\n";
// The amounts are text with a decimal comma, so they need quotes here and must arrive as 5,00 and
// not as a number.
const char* kFileSan =
    "#types: LONG,TEXT(255),TEXT(10),TEXT(20),TEXT(20),TEXT(255)\n"
    "#primary: san_ID\n"
    "san_ID,san_Legge,san_Tipo,san_Minimo,san_Massimo,san_Descrizione\n"
    "1,Art. 137,Euro,\"5,00\",\"45,00\",Sanzione pecuniaria\n";

// Rows as Err, Cat and San return them once the tables match the file. Compared with the lists of
// old rows below, check type 1 and category 1 are updated, 121, category 2 and sanction 1 are
// inserted, and 50, category 9 and sanction 3 are deleted.
const std::vector<std::string> kErrAligned = {"1|Manca la data dell'atto|DataAtto|1", "121|Bollo non assolto|Bollo|2"};
const std::vector<std::string> kCatAligned = {"1|Requisiti formali dell'atto", "2|Parti"};
const std::vector<std::string> kSanAligned = {"1|5,00|Sanzione pecuniaria"};
// These must agree with the rows that Isa::Database inserts; change both together.
const std::vector<std::string> kErrBefore = {"1|vecchio|vecchio|1", "50|tolto|tolto|1"};
const std::vector<std::string> kCatBefore = {"1|vecchia", "9|in piu"};
const std::vector<std::string> kSanBefore = {"3|1|vecchia"};

// A bankrupt-data component that answers "in use, not 2.0", so the warning
// shows whenever the check runs.
class OldBankruptData : public suite::BankruptDataInfo {
 public:
  void AttachSession(db::DbSession&) override {}
  bool InUse() override { return true; }
  bool IsVersion20() override { return false; }
};
const std::string kWarning =
    "Gestione Falliti: Attenzione!\r\n\r\nLa Banca dati dei Falliti non è aggiornata alla versione 2.0.\n";

// One test's office: folder, paths, console and practice database. The context points at members
// of the same object, so it must not be copied. Member order counts: dir comes first and is
// destroyed last, after the session on its database, and console comes after the two streams it is
// built on. Usual order of calls: Database, SKIP_IF on skip, File, then the step.
struct Isa {
  TempDir dir;
  steps::SuitePaths paths;
  steps::StepContext ctx;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};
  std::unique_ptr<db::DbSession> s;
  std::string skip;

  Isa() {
    // An apostrophe in the folder name must not matter.
    paths.PathDati = dir / "Dati dell'ufficio";
    fs::create_directories(paths.PathDati + "/Temp");
    ctx.paths = &paths;
    ctx.console = &console;
    // Names the same database file as the session, because AggiornaTabIsa opens a session of its
    // own from this request.
    ctx.practiceRequest.kind = db::BackendKind::Embedded;
    ctx.practiceRequest.file = dir / "p.db";
  }
  // The practice database with a small out-of-date catalogue.
  void Database() {
    // Without an engine or schema the session stays null and skip says why. A test has to check
    // skip before it uses the session.
    s = EmbeddedDatabase(dir / "p.db", SchemaFile("practice"), skip);
    if (!s) return;
    ctx.session = s.get();
    // Each counter starts at the highest seeded ID of its table: 50, 9 and 3.
    EXPECT_TRUE(s->Execute(
        "INSERT INTO Contatori (Tabella, Contatore) VALUES ('errTipoErrori', 50)\r\n"
        "INSERT INTO Contatori (Tabella, Contatore) VALUES ('ispCategoria', 9)\r\n"
        "INSERT INTO Contatori (Tabella, Contatore) VALUES ('ispSanzione', 3)\r\n"
        "INSERT INTO errTipoErrori (err_ID, err_Messaggio, err_Controllo, err_Attivato) VALUES (1, 'vecchio', 'vecchio', 1)\r\n"
        "INSERT INTO errTipoErrori (err_ID, err_Messaggio, err_Controllo, err_Attivato) VALUES (50, 'tolto', 'tolto', 1)\r\n"
        "INSERT INTO ispCategoria (ica_ID, ica_Descrizione) VALUES (1, 'vecchia')\r\n"
        "INSERT INTO ispCategoria (ica_ID, ica_Descrizione) VALUES (9, 'in piu')\r\n"
        "INSERT INTO ispSanzione (san_ID, san_Minimo, san_Descrizione) VALUES (3, '1', 'vecchia')"));
  }
  // Writes the file where AggiornaTabIsa looks for it, in the Temp folder that the constructor
  // made. Leaving a table out of the list gives a file without that table.
  void File(const std::vector<std::pair<std::string, std::string>>& tables) {
    WriteAccess(paths.PathDati + "/Temp/TelvaroDB.mdb", tables);
  }
  std::vector<std::string> Err() {
    return Select(*s, "SELECT err_ID, err_Messaggio, err_Controllo, err_Attivato FROM errTipoErrori ORDER BY err_ID");
  }
  std::vector<std::string> Cat() { return Select(*s, "SELECT ica_ID, ica_Descrizione FROM ispCategoria ORDER BY ica_ID"); }
  std::vector<std::string> San() {
    return Select(*s, "SELECT san_ID, san_Minimo, san_Descrizione FROM ispSanzione ORDER BY san_ID");
  }
  // Throws if the counter row is missing, so it suits tests that keep that row.
  std::string Counter() { return Select(*s, "SELECT Contatore FROM Contatori WHERE Tabella='errTipoErrori'").at(0); }
  // The session is closed before the file is dumped and a new one is opened afterwards. Pointers
  // to the old session are invalid from then on, so ctx is set again, and anything set on the old
  // session, such as its ID range, is gone.
  std::string Dump() {
    s.reset();
    std::string text = demo::CanonicalDump(dir / "p.db");
    s = OpenEmbedded(dir / "p.db", skip);
    ctx.session = s.get();
    return text;
  }
};

// ---- alignment with the Access file ---------------------------------------------

TEST(AggiornaTabIsa, MakesTheThreeTablesCopiesOfTheFileAndASecondRunChangesNothing) {
  LogCapture log;
  Isa t;
  t.Database();
  SKIP_IF(t.skip);
  t.File({{"errTipoErrori", kFileErr}, {"ispCategoria", kFileCat}, {"ispSanzione", kFileSan}});
  EXPECT_TRUE(AggiornaTabIsa(t.ctx));
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(t.Err(), kErrAligned);
  // Reads the columns that Err leaves out. The validity date is checked by its year, which shows
  // that it arrived as a date and not as text.
  EXPECT_EQ(Select(*t.s, "SELECT err_Legge, err_Gruppo, err_IDCategoria, err_IDSanzione, err_AttivatoDa, "
                         "YEAR(err_DataValiditaSup) FROM errTipoErrori WHERE err_ID = 121"),
            std::vector<std::string>{"D.P.R. 642/1972|T|4|4|01/01/2002|2003"});
  // The comma and the apostrophe must both survive the way through the file and into the SQL.
  EXPECT_EQ(Select(*t.s, "SELECT err_Dettaglio FROM errTipoErrori WHERE err_ID = 1"),
            std::vector<std::string>{"L'atto deve indicare la data, e il luogo."});
  EXPECT_EQ(t.Cat(), kCatAligned);
  EXPECT_EQ(t.San(), kSanAligned);
  // The counter never falls below the file's highest key.
  EXPECT_EQ(t.Counter(), "121");

  const std::string before = t.Dump();
  EXPECT_TRUE(AggiornaTabIsa(t.ctx));
  // Comparing dumps covers the whole database, including counters and tables that the queries
  // above do not read.
  EXPECT_EQ(t.Dump(), before);
}

// The order is check types, categories, sanctions. The first table that fails ends the run, but
// tables already aligned stay aligned.
TEST(AggiornaTabIsa, EachTableOnlyWhenTheOneBeforeWasAligned) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> file;
    std::vector<std::string> err, cat, san;
  };
  // The cases stop the run at each table in turn. In the third, the key column is text so that it
  // can hold something other than a number; the good row with key 1 in the same table is not taken
  // over either, which shows that one bad key refuses the whole table.
  const std::vector<Case> cases = {
      {"no check types in the file",
       {{"ispCategoria", kFileCat}, {"ispSanzione", kFileSan}},
       kErrBefore,
       kCatBefore,
       kSanBefore},
      {"no categories in the file",
       {{"errTipoErrori", kFileErr}, {"ispSanzione", kFileSan}},
       kErrAligned,
       kCatBefore,
       kSanBefore},
      {"a check-type key that is no number",
       {{"errTipoErrori",
         "#types: TEXT(40),TEXT(255),TEXT(255)\n"
         "err_ID,err_Messaggio,err_Controllo\n"
         "1,Manca la data dell'atto,DataAtto\n"
         "1; DELETE FROM ispCategoria,x,x\n"},
        {"ispCategoria", kFileCat},
        {"ispSanzione", kFileSan}},
       kErrBefore,
       kCatBefore,
       kSanBefore},
      {"no sanctions in the file",
       {{"errTipoErrori", kFileErr}, {"ispCategoria", kFileCat}},
       kErrAligned,
       kCatAligned,
       kSanBefore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Isa t;
    t.Database();
    SKIP_IF(t.skip);
    t.File(c.file);
    EXPECT_FALSE(AggiornaTabIsa(t.ctx));
    EXPECT_GT(log.Errors(), 0);
    EXPECT_EQ(t.Err(), c.err);
    EXPECT_EQ(t.Cat(), c.cat);
    EXPECT_EQ(t.San(), c.san);
  }
}

TEST(AggiornaTabIsa, WithoutTheFileOrTheSessionNothingIsTouched) {
  // No file: the message, and no session is even asked for.
  {
    LogCapture log;
    Isa t;
    bool asked = false;
    // The second argument replaces the way the step opens its session; here it records whether it
    // was called. The file is looked for first, so it must not be.
    EXPECT_FALSE(AggiornaTabIsa(t.ctx, [&](steps::StepContext&) {
      asked = true;
      return std::unique_ptr<db::DbSession>();
    }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(t.err.str(), "TelvaroDB: Non trovo il file " + t.dir.Path() + "/Dati dell'ufficio/Temp/TelvaroDB.mdb\n");
  }
  // The second session does not open: the database stays as it was.
  {
    LogCapture log;
    Isa t;
    t.Database();
    SKIP_IF(t.skip);
    t.File({{"errTipoErrori", kFileErr}, {"ispCategoria", kFileCat}, {"ispSanzione", kFileSan}});
    const std::string before = t.Dump();
    // A null session ends the step with false. Nothing is printed on the console in this case,
    // unlike the missing file above.
    EXPECT_FALSE(AggiornaTabIsa(t.ctx, [](steps::StepContext&) { return std::unique_ptr<db::DbSession>(); }));
    EXPECT_EQ(t.Dump(), before);
    EXPECT_EQ(t.err.str(), "");
  }
  // The practice database it opens by itself is missing.
  {
    LogCapture log;
    Isa t;
    t.File({{"errTipoErrori", kFileErr}, {"ispCategoria", kFileCat}, {"ispSanzione", kFileSan}});
    // The folder does not exist either. Trying to open the database must fail and must not leave a
    // new, empty file behind.
    t.ctx.practiceRequest.file = t.dir / "missing/p.db";
    EXPECT_FALSE(AggiornaTabIsa(t.ctx));
    EXPECT_FALSE(fs::exists(t.dir / "missing/p.db"));
  }
}

// ---- check types at fixed IDs -----------------------------------------------------

TEST(AggiornaDB_RV_31_TabISA, AddsBothCheckTypesUnderTheirOwnIDs) {
  struct Case {
    const char* name;
    const char* seed;           // extra statements before the run
    long rangeStart, rangeEnd;  // the installation's ID range
    std::vector<std::string> ids;
    std::string counter;
  };
  // The counter ends at the highest ID inside the installation's range. With 1 to 999999, the
  // stray 5000000 is ignored and 112 is left; with 1000000 to 1999999, the local row 1000050
  // decides and 111 and 112 do not count.
  const std::vector<Case> cases = {
      {"empty catalogue", "DELETE FROM errTipoErrori\r\nUPDATE Contatori SET Contatore = 0 WHERE Tabella = 'errTipoErrori'",
       1, 2147483647,
       {"111", "112"}, "112"},
      {"counter far above, outside the range",
       "UPDATE Contatori SET Contatore = 5000000 WHERE Tabella = 'errTipoErrori'", 1, 999999,
       {"1", "50", "111", "112"}, "112"},
      {"counter inside another installation's range",
       "INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (1000050, 'locale')\r\n"
       "UPDATE Contatori SET Contatore = 1000050 WHERE Tabella = 'errTipoErrori'",
       1000000, 1999999, {"1", "50", "111", "112", "1000050"}, "1000050"},
      {"111 already there",
       "DELETE FROM errTipoErrori\r\n"
       "INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (111, 'tenuto')\r\n"
       "INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (130, 'alto')\r\n"
       "UPDATE Contatori SET Contatore = 130 WHERE Tabella = 'errTipoErrori'",
       1, 2147483647, {"111", "112", "130"}, "130"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Isa t;
    t.Database();
    SKIP_IF(t.skip);
    ASSERT_TRUE(t.s->Execute(c.seed));
    // Sets the ID range on the session, since aligning the counter depends on it. It has to follow
    // Database, which creates the session.
    t.s->ServerInfo().Set(false, c.rangeStart, c.rangeEnd);
    EXPECT_TRUE(AggiornaDB_RV_31_TabISA(t.ctx));
    EXPECT_EQ(log.Errors(), 0);
    EXPECT_EQ(Select(*t.s, "SELECT err_ID FROM errTipoErrori ORDER BY err_ID"), c.ids);
    EXPECT_EQ(t.Counter(), c.counter);
    // An existing 111 keeps its own message, so the checks of the new texts below do not apply to
    // this case.
    if (std::string(c.name) == "111 already there") {
      EXPECT_EQ(Select(*t.s, "SELECT err_Messaggio FROM errTipoErrori WHERE err_ID = 111"),
                std::vector<std::string>{"tenuto"});
      continue;
    }
    EXPECT_EQ(Select(*t.s, "SELECT err_Messaggio, err_Controllo, err_Gruppo, err_IDCategoria, err_Attivato "
                           "FROM errTipoErrori WHERE err_ID = 111"),
              std::vector<std::string>{
                  "Indirizzo stipula nell'atto diverso dall'indirizzo stipula nella pratica|"
                  "Verifica uguaglianza dell'indirizzo stipula fra atto e pratica|S|1|1"});
    EXPECT_EQ(Select(*t.s, "SELECT err_Legge, err_IDSanzione, err_Messaggio, err_Controllo, err_Gruppo, "
                           "err_IDCategoria, err_Attivato, err_AttivatoDa FROM errTipoErrori WHERE err_ID = 112"),
              std::vector<std::string>{
                  "Art.48 Bis Principi di Deontologia dei Notai|0|Ora sottoscrizione atto non presente|"
                  "Verifica che nell'atto sia indicata l'ora di sottoscrizione dell'atto|I|4|2|01/01/2007"});
    EXPECT_EQ(Select(*t.s, "SELECT err_Dettaglio FROM errTipoErrori WHERE err_ID = 112"),
              std::vector<std::string>{
                  "L'articolo 48 bis dei Principi di Deontologia Professionale dei Notai, modificato il 15 "
                  "dicembre 2006, con entrata in vigore il 1 gennaio 2007, prevede che negli atti conservati a "
                  "raccolta, pubblici o autenticati, deve essere indicata l'ora di sottoscrizione. Trattasi di "
                  "infrazione che produce una sanzione scritta. L'atto non va incontro a nullita."});
    // A second run changes nothing.
    const std::string before = t.Dump();
    // Dump has opened a new session, so the range must be set again or the second run would align
    // the counter by another range.
    t.s->ServerInfo().Set(false, c.rangeStart, c.rangeEnd);
    EXPECT_TRUE(AggiornaDB_RV_31_TabISA(t.ctx));
    EXPECT_EQ(t.Dump(), before);
  }
}

TEST(AggiornaDB_RV_31_TabISA, StatementsAndWhatAFailureStops) {
  // Just the start of the alignment statement is compared.
  const std::string align = "UPDATE Contatori SET ContatoreTMP = (SELECT MAX([err_ID]) FROM [errTipoErrori]";
  struct Case {
    const char* name;
    // The rules script answers and failures, nextId is the key the scripted insert hands back, and
    // failWriteAt is the index of the insert to refuse, with -1 for none.
    std::vector<Rule> rules;
    int64_t nextId;
    int failWriteAt;
    bool answer;
    std::vector<std::string> sql;  // the statements, alignment statements shortened to "align"
  };
  // To get a fixed ID the step sets the counter one lower and lets the insert draw the next key:
  // 110 leads to 111, 111 to 112. The alignment follows even when setting the counter or inserting
  // fails, so the counter does not stay at the borrowed value. If 111 fails, or the key drawn is
  // another one such as 1000, then 112 is not tried. An ID already present costs just the query.
  const std::vector<Case> cases = {
      {"both added",
       {},
       111,
       -1,
       true,
       {"SELECT * FROM errTipoErrori WHERE err_ID=111", "UPDATE Contatori SET Contatore=110 WHERE Tabella='errTipoErrori'",
        "INSERT errTipoErrori", "align", "SELECT * FROM errTipoErrori WHERE err_ID=112",
        "UPDATE Contatori SET Contatore=111 WHERE Tabella='errTipoErrori'", "INSERT errTipoErrori", "align"}},
      {"111 insert refused: 112 left alone",
       {},
       111,
       0,
       false,
       {"SELECT * FROM errTipoErrori WHERE err_ID=111", "UPDATE Contatori SET Contatore=110 WHERE Tabella='errTipoErrori'",
        "INSERT errTipoErrori", "align"}},
      {"counter not set: no insert",
       {{"UPDATE Contatori SET Contatore=110", true, std::nullopt}},
       111,
       -1,
       false,
       {"SELECT * FROM errTipoErrori WHERE err_ID=111", "UPDATE Contatori SET Contatore=110 WHERE Tabella='errTipoErrori'",
        "align"}},
      {"key drawn elsewhere than 111",
       {},
       1000,
       -1,
       false,
       {"SELECT * FROM errTipoErrori WHERE err_ID=111", "UPDATE Contatori SET Contatore=110 WHERE Tabella='errTipoErrori'",
        "INSERT errTipoErrori", "align"}},
      {"111 there, 112 added",
       {{"err_ID=111", false, Rows({"err_ID"}, {{Value::Integer(111)}})}},
       112,
       -1,
       true,
       {"SELECT * FROM errTipoErrori WHERE err_ID=111", "SELECT * FROM errTipoErrori WHERE err_ID=112",
        "UPDATE Contatori SET Contatore=111 WHERE Tabella='errTipoErrori'", "INSERT errTipoErrori", "align"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    // Failed statements are reported, as on the shared session of a run.
    s->SetErrorReporter(sys::ReportDataAccessError);
    state->rules = c.rules;
    // The empty answer for the existence queries comes after the rules of the case. The first
    // matching rule wins, so a case can still report 111 as present.
    state->rules.push_back({"SELECT * FROM", false, Rows({"err_ID"}, {})});
    state->nextId = c.nextId;
    state->failWriteAt = c.failWriteAt;
    steps::StepContext ctx;
    ctx.session = s.get();
    const bool answer = AggiornaDB_RV_31_TabISA(ctx);
    std::vector<std::string> sql;
    // An alignment takes several statements. The first is shortened to one word and the others,
    // known by ContatoreTMP, are dropped. Setting the counter to 110 or 111 does not mention
    // ContatoreTMP and stays in the list.
    for (const std::string& st : state->statements) {
      if (st.rfind("UPDATE Contatori SET ContatoreTMP = (", 0) == 0) {
        EXPECT_EQ(st.rfind(align, 0), 0u) << st;
        sql.push_back("align");
      } else if (st.rfind("UPDATE Contatori SET Contatore", 0) == 0 && st.find("ContatoreTMP") != std::string::npos) {
        continue;  // the rest of the alignment
      } else {
        sql.push_back(st);
      }
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(sql, c.sql);
    // Every insert draws a new key (key 0, mode 0) for its fixed ID.
    for (const db::RowWrite& w : state->writes) {
      EXPECT_EQ(w.table, "errTipoErrori");
      EXPECT_EQ(w.keyColumn, "err_ID");
      EXPECT_EQ(w.keyValue, Value::Integer(0));
    }
    for (int mode : state->writeModes) EXPECT_EQ(mode, 0);
    // Errors are logged exactly when the answer is false.
    EXPECT_EQ(log.Errors() > 0, !c.answer);
  }
}

TEST(AggiornaDB_RV_34_TabISA, AddsCheckType113AndAlwaysWarnsAboutTheBankruptData) {
  struct Case {
    const char* name;
    bool exists;
    bool failWrite;
    bool answer;
  };
  const std::vector<Case> cases = {
      {"already there", true, false, true},
      {"added", false, false, true},
      {"insert refused", false, true, false},
  };
  // The factory is static and holds for the whole process, so it is cleared again after the loop.
  suite::BankruptDataInfo::SetFactory([] { return std::make_unique<OldBankruptData>(); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Isa t;
    t.Database();
    SKIP_IF(t.skip);
    if (c.exists) {
      ASSERT_TRUE(t.s->Execute("INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (113, 'tenuto')"));
    }
    // Without its counter row no key can be drawn.
    if (c.failWrite) {
      ASSERT_TRUE(t.s->Execute("DELETE FROM Contatori WHERE Tabella = 'errTipoErrori'"));
    }
    const std::string before = t.Dump();
    EXPECT_EQ(AggiornaDB_RV_34_TabISA(t.ctx), c.answer);
    // The warning does not depend on the insert: it appears when 113 was there already, when it is
    // added and when it is refused.
    EXPECT_EQ(t.err.str(), kWarning);
    // When 113 exists nothing is written, not even the counter, which stays at 50. A refused
    // insert leaves no trace either.
    if (c.exists || c.failWrite) {
      EXPECT_EQ(t.Dump(), before);
      continue;
    }
    EXPECT_EQ(Select(*t.s, "SELECT err_IDSanzione, err_Messaggio, err_Controllo, err_Dettaglio, err_Gruppo, "
                           "err_IDCategoria, err_Attivato FROM errTipoErrori WHERE err_ID = 113"),
              std::vector<std::string>{"0|Provincia di nascita non corretta|Verifica della Provincia di nascita|"
                                       "ISA confronta la provincia del comune di nascita con quella indicata "
                                       "nell'atto.|S|2|1"});
    // Back to the highest ID in use.
    EXPECT_EQ(t.Counter(), "113");
    const std::string after = t.Dump();
    EXPECT_TRUE(AggiornaDB_RV_34_TabISA(t.ctx));
    EXPECT_EQ(t.Dump(), after);
  }
  suite::BankruptDataInfo::SetFactory(nullptr);
}

TEST(AggiornaDB_RV_34_TabISA, ExactStatements) {
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  state->rules.push_back({"SELECT * FROM", false, Rows({"err_ID"}, {})});
  // The scripted insert returns 113, the ID the step wants; any other key would make it answer
  // false.
  state->nextId = 113;
  steps::StepContext ctx;
  ctx.session = s.get();
  std::ostringstream err;
  std::istringstream in;
  sys::Console console(err, false, in, false);
  ctx.console = &console;
  suite::BankruptDataInfo::SetFactory(nullptr);
  EXPECT_TRUE(AggiornaDB_RV_34_TabISA(ctx));
  // Makes sure the four statements read below are there before they are indexed.
  ASSERT_GE(state->statements.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(state->statements.begin(), state->statements.begin() + 3),
            (std::vector<std::string>{"SELECT * FROM errTipoErrori WHERE err_ID=113",
                                      "UPDATE Contatori SET Contatore=112 WHERE Tabella='errTipoErrori'",
                                      "INSERT errTipoErrori"}));
  // Compared by its beginning, and separately from the three statements before it, which must
  // match in full.
  EXPECT_EQ(state->statements[3].rfind("UPDATE Contatori SET ContatoreTMP = (SELECT MAX([err_ID]) FROM [errTipoErrori]", 0),
            0u);
  ASSERT_EQ(state->writes.size(), 1u);
  std::vector<std::string> fields;
  // Fields are listed in the order they were written. err_ID is not among them, because the key
  // comes from the counter.
  for (const auto& [name, value] : state->writes[0].fields) fields.push_back(name + "=" + value.AsString());
  EXPECT_EQ(fields, (std::vector<std::string>{
                        "err_IDSanzione=0", "err_Messaggio=Provincia di nascita non corretta",
                        "err_Controllo=Verifica della Provincia di nascita",
                        "err_Dettaglio=ISA confronta la provincia del comune di nascita con quella indicata nell'atto.",
                        "err_Gruppo=S", "err_IDCategoria=2", "err_Attivato=1"}));
  // Without the component there is no warning and no error.
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(log.Errors(), 0);
}

// A default context has no session. Both steps have to notice this, log an error and answer false,
// rather than use the missing session.
TEST(TabelleISA, WithoutTheSharedSessionNothingIsAddedAndTheAnswerIsFalse) {
  LogCapture log;
  steps::StepContext ctx;
  suite::BankruptDataInfo::SetFactory(nullptr);
  EXPECT_FALSE(AggiornaDB_RV_31_TabISA(ctx));
  EXPECT_FALSE(AggiornaDB_RV_34_TabISA(ctx));
  EXPECT_GT(log.Errors(), 0);
}

// ---- the shipped catalogue --------------------------------------------------------

TEST(TabelleISA, TheShippedFileInTheDemoOfficeThenTheFixedIDs) {
  LogCapture log;
  TempDir dir;
  std::ostringstream out;
  std::string error;
  // The test depends on the demo office. Where that cannot be built, the test is skipped with the
  // reason instead of failing.
  if (!demo::InitDemo(dir / "office", 0, out, error)) GTEST_SKIP() << "no demo office: " << error;
  std::string skip;
  // InitDemo has already created this database, so it is opened as it is and no schema is loaded.
  auto s = OpenEmbedded(dir / "office/db/Ornavia.db", skip);
  SKIP_IF(skip);
  steps::SuitePaths paths;
  paths.PathDati = dir / "office/Dati";
  steps::StepContext ctx;
  ctx.session = s.get();
  ctx.paths = &paths;
  ctx.practiceRequest.kind = db::BackendKind::Embedded;
  ctx.practiceRequest.file = dir / "office/db/Ornavia.db";
  std::ostringstream err;
  std::istringstream in;
  sys::Console console(err, false, in, false);
  ctx.console = &console;
  suite::BankruptDataInfo::SetFactory(nullptr);

  // Alignment comes first, because it deletes check types that the file does not have. Run after
  // the two other steps, it could remove the rows they had just added.
  EXPECT_TRUE(AggiornaTabIsa(ctx));
  EXPECT_TRUE(AggiornaDB_RV_31_TabISA(ctx));
  EXPECT_TRUE(AggiornaDB_RV_34_TabISA(ctx));
  EXPECT_EQ(log.Errors(), 0);
  // The list is the final state after all three steps, so a change to the shipped catalogue means
  // changing it, and the two counts below, as well.
  EXPECT_EQ(Select(*s, "SELECT err_ID FROM errTipoErrori ORDER BY err_ID"),
            (std::vector<std::string>{"1", "2", "59", "61", "111", "112", "113", "121", "122", "123"}));
  // The file's 111 and 112 are kept as shipped.
  EXPECT_EQ(Select(*s, "SELECT err_Messaggio FROM errTipoErrori WHERE err_ID = 111"),
            std::vector<std::string>{"Registrazione oltre i termini"});
  EXPECT_EQ(Select(*s, "SELECT COUNT(*) FROM ispCategoria"), std::vector<std::string>{"5"});
  EXPECT_EQ(Select(*s, "SELECT COUNT(*) FROM ispSanzione"), std::vector<std::string>{"7"});
}

}  // namespace
}  // namespace refdata
