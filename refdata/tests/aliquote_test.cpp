// Tax rates and minimum amounts: single rates, the 2013 decree's set, the
// relief renumbering, the MUConf settings and office, the minimum-invoice
// tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "access/AccessDatabase.h"
#include "demo/Dump.h"
#include "refdata/Aliquote.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Statement failures reach the log.
struct Practice : PracticeDb {
  explicit Practice(const std::string& fixture = "") : PracticeDb(fixture) {
    // Without a practice database there is no session to set up; the tests check skip before they
    // use it.
    if (s) ReportErrorsToLog();
  }
};

// Every column a rate is written with, identity first.
const char* kRates =
    "SELECT ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, ali_IDTipoAgevolazione, ali_TipoCalcolo, "
    "ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, ali_CodiceTributo, ali_NegozioCodAtto "
    "FROM paAliquoteImposte ORDER BY ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
    "ali_IDTipoAgevolazione";

// A row write as "table key=value: name=value, ...".
std::string Write(const db::RowWrite& w, int mode) {
  // Mode 0 reads as insert, any other as update. A rewrite of rate 55 gives "update ali_ID=55:
  // ali_ConvImponibile=4 ali_BeneImponibile=-1" and so on, with fields in the order they were set,
  // so a changed column order fails the comparison too.
  std::string out = (mode == 0 ? "insert " : "update ") + w.keyColumn + "=" + w.keyValue.ToText("NULL") + ":";
  for (const auto& [name, value] : w.fields) out += " " + name + "=" + value.ToText("NULL");
  return out;
}

TEST(AggiornaAliquotaImposta, InsertsAMissingRateAndRewritesAnExistingOneOnlyWhenAsked) {
  // found is the scripted answer of the lookup, sovrascrivi the overwrite argument of the call,
  // and writes the row writes expected, as text from Write.
  struct Case {
    const char* what;
    std::optional<db::DbRecordset> found;  // nullopt: the lookup fails
    bool sovrascrivi;
    Lines writes;
    bool result;
  };
  // ali_CodiceOggetto is absent from the written columns. That is what lets a rewritten rate keep
  // its object code, and what leaves the column NULL in a new one.
  const std::string columns =
      " ali_ConvImponibile=4 ali_BeneImponibile=-1 ali_TipoImposta=1 ali_IDTipoAgevolazione=23 ali_TipoCalcolo=2"
      " ali_Coefficiente=0.5 ali_CodiceTributo=109T ali_NegozioCodAtto=2*01,2*02, 2*19 ali_IDTipoConvenzione=0";
  // Without a row the rate is inserted under key 0, whatever the overwrite flag. With a row, the
  // flag decides between no write and an update under the ID found. A failed lookup, or an ID that
  // is null, gives false and no write.
  const std::vector<Case> cases = {
      {"missing", Rows({"ali_ID"}, {}), false, {"insert ali_ID=0:" + columns}, true},
      {"missing, overwrite", Rows({"ali_ID"}, {}), true, {"insert ali_ID=0:" + columns}, true},
      {"present", Rows({"ali_ID"}, {{Value::Integer(55)}}), false, {}, true},
      {"present, overwrite", Rows({"ali_ID"}, {{Value::Integer(55)}}), true, {"update ali_ID=55:" + columns}, true},
      // Not known to be missing: a second rate of the same identity is never risked.
      {"lookup fails", std::nullopt, false, {}, false},
      {"lookup fails, overwrite", std::nullopt, true, {}, false},
      {"present, unreadable ID", Rows({"ali_ID"}, {{Value::Null()}}), true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    s->SetErrorReporter(sys::ReportDataAccessError);
    // The second member refuses the query, so an empty found becomes a failing lookup, while a
    // found record set without rows means the rate is missing.
    state->rules.push_back({"FROM paAliquoteImposte", !c.found.has_value(), c.found});
    // Relief before tax in the arguments; the statement names tax first.
    EXPECT_EQ(AggiornaAliquotaImposta(*s, 4, -1, 23, 1, 2, 0.5, 0, "109T", "2*01,2*02, 2*19", c.sovrascrivi), c.result);
    ASSERT_FALSE(state->statements.empty());
    EXPECT_EQ(state->statements[0],
              "SELECT * FROM paAliquoteImposte  WHERE ali_ConvImponibile=4 AND ali_BeneImponibile=-1 AND "
              "ali_TipoImposta=1 AND ali_IDTipoAgevolazione=23");
    Lines writes;
    for (size_t i = 0; i < state->writes.size(); ++i) writes.push_back(Write(state->writes[i], state->writeModes[i]));
    EXPECT_EQ(writes, c.writes);
  }
  // A write that fails is the answer.
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  s->SetErrorReporter(sys::ReportDataAccessError);
  // No rule is set here, so the lookup finds nothing and the insert is attempted; its refusal must
  // come back as false and be logged once.
  state->failWrites = true;
  EXPECT_FALSE(AggiornaAliquotaImposta(*s, 1, 0, 9, 3, 1, 1, 0, "", "1*02", true));
  EXPECT_EQ(log.Errors(), 1);
}

TEST(AggiornaAliquotaImposta, KeepsTheIdAndTheObjectCodeOfARewrittenRate) {
  // The two rows have tax and relief swapped: rate 40 has tax 3 and relief 9, rate 41 tax 9 and
  // relief 3. The calls below pass relief 9 and then tax 3, so mixing up the two arguments would
  // hit rate 41.
  Practice db(
      "INSERT INTO Contatori (Tabella, Contatore) VALUES ('paAliquoteImposte', 100)\r\n"
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_IDTipoAgevolazione, ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, "
      "ali_CodiceTributo, ali_NegozioCodAtto) VALUES (40, 1, 0, 3, 9, 2, 7, 5, 'OGG', '999T', 'vecchio')\r\n"
      // Same kinds, another tax: not the rate asked for.
      "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
      "ali_IDTipoAgevolazione, ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, "
      "ali_CodiceTributo, ali_NegozioCodAtto) VALUES (41, 1, 0, 9, 3, 2, 7, 5, 'OGG', '999T', 'altro')\r\n");
  SKIP_IF(db.skip);
  // Taken before the call without overwrite, which must return true and yet leave both rows as
  // they were.
  const Lines before = db("SELECT * FROM paAliquoteImposte ORDER BY ali_ID");
  EXPECT_TRUE(AggiornaAliquotaImposta(*db.s, 1, 0, 9, 3, 1, 1, 0, "", "1*02", false));
  EXPECT_EQ(db("SELECT * FROM paAliquoteImposte ORDER BY ali_ID"), before);
  EXPECT_TRUE(AggiornaAliquotaImposta(*db.s, 1, 0, 9, 3, 1, 1, 0, "", "1*02", true));
  // A new rate's texts are stored as given, apostrophes included.
  EXPECT_TRUE(AggiornaAliquotaImposta(*db.s, 3, 5, 0, 2, 1, 0.5, 0, "1'T", "1*0'2", false));
  // Rate 40 keeps its ID and OGG while its coefficient goes from 7 to 1, its agreement from 5 to 0
  // and its payment code to an empty text. The new rate takes 101, the number after the counter's
  // 100.
  EXPECT_EQ(db("SELECT ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, ali_IDTipoAgevolazione, "
               "ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, ali_CodiceTributo, "
               "ali_NegozioCodAtto FROM paAliquoteImposte ORDER BY ali_ID"),
            (Lines{"40|1|0|3|9|1|1|0|OGG||1*02", "41|1|0|9|3|2|7|5|OGG|999T|altro",
                   "101|3|5|2|0|1|0.5|0|NULL|1'T|1*0'2"}));
}

const char* kDecreto =
    "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, cfg_Valore) "
    "VALUES (0, %MOD%, 0, 'DL104/2013', '%VAL%')\r\n";

// Both placeholders are five characters long, hence the 5 in each replace. The value goes into the
// SQL text as it is, so it must not contain an apostrophe.
std::string Decreto(const std::string& modulo, const std::string& valore) {
  std::string sql = kDecreto;
  sql.replace(sql.find("%MOD%"), 5, modulo);
  sql.replace(sql.find("%VAL%"), 5, valore);
  return sql;
}

TEST(AggiornaAliquoteImposte, WithoutTheDecreeSettingChangesNothing) {
  // In turn: no setting at all, the right module with NO, SI under module 1, and the right module
  // with an empty value. Each misses one part of the condition, so no rate may be written.
  for (const std::string& fixture : {std::string(), Decreto("3", "NO"), Decreto("1", "SI"), Decreto("3", "")}) {
    SCOPED_TRACE(fixture);
    Practice db(fixture);
    SKIP_IF(db.skip);
    AggiornaAliquoteImposte(*db.s);
    EXPECT_EQ(db("SELECT COUNT(*) FROM paAliquoteImposte"), Lines{"0"});
  }
}

TEST(AggiornaAliquoteImposte, AsksForTheSettingOfModule3AndThenForEachRateInTurn) {
  // The comparison covers the exact text, including the spelling of the table name, and the rule
  // below relies on that same spelling to match.
  const std::string setting =
      "SELECT * FROM ntrCOnfigurazioni WHERE cfg_CodConfig='DL104/2013' AND cfg_IDModulo=3 AND cfg_Valore='SI'";
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    state->rules.push_back(
        {"ntrCOnfigurazioni", false, Rows({"cfg_Valore"}, present ? std::vector<std::vector<Value>>{{Value::Text("SI")}}
                                                                  : std::vector<std::vector<Value>>{})});
    // The script keeps answering that no rate exists, even after one was inserted. Each call
    // therefore ends in an insert, and the order of the whole set becomes visible.
    state->rules.push_back({"FROM paAliquoteImposte", false, Rows({"ali_ID"}, {})});
    AggiornaAliquoteImposte(*s);
    ASSERT_FALSE(state->statements.empty());
    EXPECT_EQ(state->statements[0], setting);
    // Without the setting its lookup must be the only statement; not even a rate lookup may
    // follow.
    if (!present) {
      EXPECT_EQ(state->statements.size(), 1u);
      continue;
    }
    // Nothing in the table: every one of the fifteen is inserted, in order.
    ASSERT_EQ(state->writes.size(), 15u);
    // Index 0 was the setting, so index 1 is the lookup for the first rate of the set.
    EXPECT_EQ(state->statements[1],
              "SELECT * FROM paAliquoteImposte  WHERE ali_ConvImponibile=7 AND ali_BeneImponibile=12 AND "
              "ali_TipoImposta=3 AND ali_IDTipoAgevolazione=16");
    // The twelfth write is the rate that the next test has in its table as ID 8, where it is
    // rewritten instead of inserted.
    EXPECT_EQ(Write(state->writes[11], state->writeModes[11]),
              "insert ali_ID=0: ali_ConvImponibile=4 ali_BeneImponibile=-1 ali_TipoImposta=1 "
              "ali_IDTipoAgevolazione=0 ali_TipoCalcolo=0 ali_Coefficiente=0 ali_CodiceTributo= "
              "ali_NegozioCodAtto=2*01,2*02, 2*19 ali_IDTipoConvenzione=0");
  }
}

TEST(AggiornaAliquoteImposte, WritesTheDecreeRatesOnceKeepingOrRewritingTheOldOnes) {
  // One fixture row for each outcome of a rate that exists: ID 7 belongs to a rate written without
  // overwrite, ID 8 to one written with it. Both hold values the set would not write, so the
  // result tells a kept row from a rewritten one.
  Practice db(Decreto("3", "SI") +
              "INSERT INTO Contatori (Tabella, Contatore) VALUES ('paAliquoteImposte', 100)\r\n"
              // Present and not to be overwritten: stays.
              "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
              "ali_IDTipoAgevolazione, ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, "
              "ali_CodiceTributo, ali_NegozioCodAtto) VALUES (7, 7, 12, 3, 16, 1, 9, 0, NULL, 'X', 'vecchio')\r\n"
              // Present and overwritten: rewritten under its own ID.
              "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
              "ali_IDTipoAgevolazione, ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, "
              "ali_CodiceTributo, ali_NegozioCodAtto) VALUES (8, 4, -1, 1, 0, 1, 9, 3, NULL, 'X', 'vecchio')\r\n");
  SKIP_IF(db.skip);
  // deed, good, tax, relief, calculation, coefficient, agreement, object, payment, act codes
  const Lines expected = {
      "1|1|1|2|2|0|0|NULL|105T|1*01",
      "1|1|2|2|2|0|0|NULL|649T|1*01",
      "1|1|3|2|1|1|0|NULL||1*01",
      "1|11|1|0|1|3|0|NULL|109T|1*18",
      "2|0|1|0|1|0.5|0|NULL||5***",
      "2|0|2|0|1|2|0|NULL||5***",
      "2|2|2|0|1|0.5|0|NULL||7000",
      "2|3|2|0|1|2|0|NULL||8002",
      "2|4|2|0|2|0|0|NULL||8002",
      "4|-1|1|0|0|0|0|NULL||2*01,2*02, 2*19",
      "7|12|1|0|2|0|0|NULL||C000,E000,F00*,H000,T00*",  // the first of the two writes wins
      "7|12|3|0|2|0|0|NULL||C000,E000,F00*,H000,T00*",
      "7|12|3|16|1|9|0|NULL|X|vecchio",
      "8|13|1|0|2|0|0|NULL|109T|1*13,1*14,1*15",
  };
  AggiornaAliquoteImposte(*db.s);
  EXPECT_EQ(db(kRates), expected);
  // The rewritten rate still has its old ID, so references to it would stay valid.
  EXPECT_EQ(db("SELECT ali_ID FROM paAliquoteImposte WHERE ali_ConvImponibile = 4"), Lines{"8"});
  // Fifteen writes minus the kept rate, the rewritten one and the repeated identity 7, 12, 1, 0
  // leave twelve inserts, and these take 101 to 112.
  EXPECT_EQ(db("SELECT MAX(ali_ID) FROM paAliquoteImposte"), Lines{"112"});
  const std::string once = db.Dump();
  // A second run may rewrite rates, but with the values they already have, so even a full dump
  // shows no difference.
  AggiornaAliquoteImposte(*db.s);
  EXPECT_EQ(db.Dump(), once);
}

// Relief codes before the renumbering: -1 to -11, each on its own rate.
std::string VecchieAgevolazioni() {
  // The counter at 100 keeps the IDs of added rates apart from the old 1 to 11. The item type with
  // ID 1 and calculation 1 is there for the rebuilding of the deed-code patterns, which joins
  // rates to item types by tax.
  std::string sql = "INSERT INTO Contatori (Tabella, Contatore) VALUES ('paAliquoteImposte', 100)\r\n"
                    "INSERT INTO paTipiVoce (tvo_ID, tvo_TipoCalcolo) VALUES (1, 1)\r\n";
  // Rate n gets relief -n, so after the renumbering the rate's ID still tells which old code it
  // had. Deed kind 99 sets these rows apart from the added ones.
  for (int code = 1; code <= 11; ++code)
    sql += "INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
           "ali_IDTipoAgevolazione) VALUES (" +
           std::to_string(code) + ", 99, 0, 5, -" + std::to_string(code) + ")\r\n";
  return sql;
}

TEST(AggiornaDB_65_paAliquoteImposte, AddsTheNewRatesOnceAndRenumbersTheReliefs) {
  Practice db(VecchieAgevolazioni());
  SKIP_IF(db.skip);
  // One call does the three stages in order: it adds the new rates, renumbers the old reliefs and
  // rebuilds the deed-code patterns. The checks below look at each result separately.
  AggiornaDB_65_paAliquoteImposte(*db.s);
  // -4 and -6 have no new number: no relief.
  EXPECT_EQ(db("SELECT ali_ID, ali_IDTipoAgevolazione FROM paAliquoteImposte WHERE ali_ID <= 11 ORDER BY ali_ID"),
            (Lines{"1|8", "2|9", "3|10", "4|0", "5|11", "6|0", "7|12", "8|13", "9|14", "10|15", "11|16"}));
  // The deed-code patterns are rebuilt afterwards: tax 1 is an item type of
  // calculation 1, so the registration rates of deed kind 6 get their own.
  EXPECT_EQ(db("SELECT ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, ali_IDTipoAgevolazione, "
               "ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, ali_CodiceTributo, "
               "ali_NegozioCodAtto FROM paAliquoteImposte WHERE ali_ConvImponibile <> 99 ORDER BY "
               "ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, ali_ID"),
            (Lines{
                "-1|2|2|0|2|0|0|||303",
                "1|0|1|19|1|1|0|||1*02",
                "1|0|2|19|2|0|0|||1*02,2*02",
                "1|0|3|19|2|0|0|||1*02,2*02",
                "1|2|1|19|1|1|0|||1*19",
                "1|2|2|19|2|0|0|||1*02,2*02",
                "1|2|3|19|2|0|0|||1*02,2*02",
                "6|0|1|19|1|1|0|||A*02,B*02,L*02",
                "6|0|2|19|2|0|0|||1*02,2*02",
                "6|0|3|19|2|0|0|||1*02,2*02",
                "6|2|1|19|1|1|0|||A*19,B*19,L*19",
                "6|2|2|19|2|0|0|||1*02,2*02",
                "6|2|3|19|2|0|0|||1*02,2*02",
            }));
  // The new rates take new IDs in the order written.
  EXPECT_EQ(db("SELECT ali_ID FROM paAliquoteImposte WHERE ali_ID > 11 AND ali_ConvImponibile = 6 AND "
               "ali_BeneImponibile = 2 AND ali_TipoImposta = 3"),
            Lines{"112"});
  // Deed kinds 1 and 6 with goods 0 and 2 and taxes 1 to 3 make twelve rates, IDs 101 to 112. The
  // "303" rate is written after them and gets 113.
  EXPECT_EQ(db("SELECT ali_ID FROM paAliquoteImposte WHERE ali_NegozioCodAtto = '303'"), Lines{"113"});
  const std::string once = db.Dump();
  // On the second run relief 19 and the "303" rate are found, so neither is added again, and no
  // negative relief code is left to renumber.
  AggiornaDB_65_paAliquoteImposte(*db.s);
  EXPECT_EQ(db.Dump(), once);
}

TEST(AggiornaDB_65_paAliquoteImposte, RunsTheRenumberingStatementsOneByOne) {
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // A rate with relief 19 counts as proof that the twelve rates were added before, so their
  // inserts are missing from the statements below.
  state->rules.push_back({"ali_IDTipoAgevolazione=19", false, Rows({"ali_ID"}, {{Value::Integer(3)}})});
  state->rules.push_back({"ali_NegozioCodAtto='303'", false, Rows({"ali_ID"}, {})});
  // With an empty join there is no rate to rebuild a pattern for, and the run ends with that
  // query.
  state->rules.push_back({"INNER JOIN paTipiVoce", false, Rows({"ali_ID"}, {})});
  AggiornaDB_65_paAliquoteImposte(*s);
  // The order of the updates matters: the last one sets every relief still below 0 to 0. Run
  // earlier, it would also take -1, which has to become 8, and the others that have a new number.
  // Just the codes without one, such as -4 and -6, may be left for it.
  EXPECT_EQ(state->statements,
            (Lines{"SELECT * FROM paAliquoteImposte WHERE ali_IDTipoAgevolazione=19",
                   "SELECT * FROM paAliquoteImposte WHERE ali_NegozioCodAtto='303'",
                   "INSERT paAliquoteImposte",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 8 WHERE ali_IDTipoAgevolazione = -1",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 9 WHERE ali_IDTipoAgevolazione = -2",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 10 WHERE ali_IDTipoAgevolazione = -3",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 11 WHERE ali_IDTipoAgevolazione = -5",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 12 WHERE ali_IDTipoAgevolazione = -7",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 13 WHERE ali_IDTipoAgevolazione = -8",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 14 WHERE ali_IDTipoAgevolazione = -9",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 15 WHERE ali_IDTipoAgevolazione = -10",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 16 WHERE ali_IDTipoAgevolazione = -11",
                   "UPDATE paAliquoteImposte SET ali_IDTipoAgevolazione = 0 WHERE ali_IDTipoAgevolazione < 0",
                   "SELECT paAliquoteImposte.ali_ID, paAliquoteImposte.ali_ConvImponibile, "
                   "paAliquoteImposte.ali_BeneImponibile, paTipiVoce.tvo_TipoCalcolo FROM paAliquoteImposte INNER "
                   "JOIN paTipiVoce ON paAliquoteImposte.ali_TipoImposta = paTipiVoce.tvo_ID"}));
  // Only the "303" rate was missing.
  ASSERT_EQ(state->writes.size(), 1u);
  EXPECT_EQ(Write(state->writes[0], state->writeModes[0]),
            "insert ali_ID=0: ali_ConvImponibile=-1 ali_BeneImponibile=2 ali_TipoImposta=2 ali_IDTipoAgevolazione=0 "
            "ali_TipoCalcolo=2 ali_Coefficiente=0 ali_CodiceOggetto= ali_CodiceTributo= ali_NegozioCodAtto=303 "
            "ali_IDTipoConvenzione=0");
}

// ---- MUConf ---------------------------------------------------------------

const char* kConfigurazioni = "#types: TEXT(100),TEXT(255),TEXT(10)\nCodConfig,Valore,IDNotaio\n";
// The "#types" line gives the column types, the next line the names, and the rows appended by a
// test follow as comma-separated values. A value left empty is read as null.
const char* kUffici = "#types: TEXT(10),LONG,TEXT(100)\nCodice,Soppresso,Descrizione\n";

// MUConf.mdb in a folder whose name holds an apostrophe and a semicolon, and
// the session a step opens on it.
struct MUConf {
  // Members are destroyed in reverse order, so the session on the file goes before the folder
  // does. Keep dir first.
  TempDir dir;
  std::string file;
  std::unique_ptr<db::DbSession> s;

  // Writes the file before the session opens it. The apostrophe and the semicolon in the folder
  // name are characters with a meaning in a connection string, so opening works only if the path
  // is quoted properly.
  explicit MUConf(std::vector<std::pair<std::string, std::string>> tables) {
    const std::string dati = dir / "Dati d'ufficio; x";
    fs::create_directories(dati);
    file = dati + "/MUConf.mdb";
    WriteAccess(file, tables);
    s = std::make_unique<db::DbSession>();
    s->SetErrorReporter(sys::ReportDataAccessError);
    s->Connection().SetConnectionString(accessfile::JetConnectionString(file));
    // The ASSERT macros of GoogleTest return from the function and cannot be used in a
    // constructor, so a failed open is recorded as a failure and the test goes on.
    if (!s->Connection().Open("", "", "", -1)) ADD_FAILURE() << s->LastError().Text();
  }
  // Reads through an AccessDatabase of its own and not through the session under test, so the
  // lines show what reached the file. A query that fails gives no lines. Inside this struct the
  // name hides the test helper Rows, which builds record sets.
  Lines Rows(const std::string& sql) {
    db::DbError error;
    auto db = accessfile::AccessDatabase::Open(file, error);
    auto rs = db->Query(sql, error);
    Lines out;
    for (; rs && !rs->Eof(); rs->MoveNext()) {
      std::string line;
      for (size_t i = 0; i < rs->FieldCount(); ++i) line += (i ? "|" : "") + rs->Field(i).ToText("NULL");
      out.push_back(line);
    }
    return out;
  }
  // Sorted by name, so ImpostaFissa comes before MinimoImposta in the expected lines although it
  // is written second.
  Lines Settings() { return Rows("SELECT CodConfig, Valore, IDNotaio FROM Configurazioni ORDER BY CodConfig"); }
};

TEST(AggiornaTabellaMUCONF, BringsTheSettingsToTheirValuesWithNotary0) {
  // rows is the content of Configurazioni before the run, expected its content afterwards, and log
  // the messages the run must leave.
  struct Case {
    const char* rows;
    bool ridotto;  // the 54SP10 variant, else 54SP10a
    Lines expected;
    Lines log;
  };
  // A setting is complete only when value and notary both match: value 20000 with notary 1, or
  // with none, is still updated. When nothing needs changing, the 54SP10a variant logs a message
  // per setting, while the 54SP10 variant stays silent, as its fourth case shows.
  const std::vector<Case> cases = {
      {"Altro,1,0\n", true, {"Altro|1|0", "MinimoImposta|20000|0"}, {}},
      {"MinimoImposta,20000,1\n", true, {"MinimoImposta|20000|0"}, {}},
      {"MinimoImposta,15000,0\n", true, {"MinimoImposta|20000|0"}, {}},
      {"MinimoImposta,20000,0\n", true, {"MinimoImposta|20000|0"}, {}},
      {"MinimoImposta,20000,\n", true, {"MinimoImposta|20000|0"}, {}},
      {"", false, {"ImpostaFissa|20000|0", "MinimoImposta|100000|0"}, {}},
      {"MinimoImposta,100000,0\nImpostaFissa,20000,7\n",
       false,
       {"ImpostaFissa|20000|0", "MinimoImposta|100000|0"},
       {"il db è già aggiornato"}},
      {"MinimoImposta,100000,0\nImpostaFissa,20000,0\n",
       false,
       {"ImpostaFissa|20000|0", "MinimoImposta|100000|0"},
       {"il db è già aggiornato", "il db è già aggiornato"}},
      {"MinimoImposta,\"100'000\",0\n", false, {"ImpostaFissa|20000|0", "MinimoImposta|100000|0"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + (c.ridotto ? " 54SP10" : " 54SP10a"));
    LogCapture log;
    MUConf mu({{"Configurazioni", std::string(kConfigurazioni) + c.rows}});
    const bool ok =
        c.ridotto ? AggiornaTabellaMUCONF_54SP10_MinimoImposta(*mu.s) : AggiornaTabellaMUCONF_54SP10a(*mu.s);
    EXPECT_TRUE(ok);
    // Both variants leave error suppression on in the session they were given, which is why
    // log.Errors() stays 0 even in the failing cases of the next test.
    EXPECT_TRUE(mu.s->SuppressErrors());
    EXPECT_EQ(mu.Settings(), c.expected);
    EXPECT_EQ(log.Messages(), c.log);
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaTabellaMUCONF, AFailedWriteIsLoggedAndTheNextSettingStillWritten) {
  // No table: the lookups fail, and nothing is written on their strength.
  {
    LogCapture log;
    // The file holds just the office table, so each lookup in Configurazioni fails. A failed
    // lookup must not be taken for a missing record: no insert is tried and none of the insert or
    // update messages appears.
    MUConf mu({{"UfficioEntrate", std::string(kUffici) + "T8A,0,FIRENZE\n"}});
    EXPECT_FALSE(AggiornaTabellaMUCONF_54SP10a(*mu.s));
    EXPECT_TRUE(log.Messages().empty());
    MUConf other({{"UfficioEntrate", std::string(kUffici)}});
    EXPECT_FALSE(AggiornaTabellaMUCONF_54SP10_MinimoImposta(*other.s));
    EXPECT_EQ(mu.Rows("SELECT Codice FROM UfficioEntrate"), Lines{"T8A"});
  }
  // Both inserts refused: each says so.
  {
    LogCapture log;
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    // No rule covers the lookups, so both settings count as missing and both inserts are tried.
    // The second message proves that the first failure did not end the run.
    state->rules.push_back({"INSERT INTO Configurazioni", true, std::nullopt});
    EXPECT_FALSE(AggiornaTabellaMUCONF_54SP10a(*s));
    EXPECT_EQ(log.Messages(), (Lines{"il record non esiste -- inserimento fallito",
                                     "il record non esiste -- inserimento fallito"}));
  }
  // A failing update of the first setting; the second is inserted.
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  state->rules.push_back({"UPDATE Configurazioni", true, std::nullopt});
  // The setting exists with 20000 where 100000 is wanted, so an update is needed, and the rule
  // above refuses it.
  state->rules.push_back({"CodConfig='MinimoImposta'", false,
                          Rows({"CodConfig", "Valore", "IDNotaio"},
                               {{Value::Text("MinimoImposta"), Value::Text("20000"), Value::Text("0")}})});
  state->rules.push_back({"CodConfig='ImpostaFissa'", false, Rows({"CodConfig", "Valore", "IDNotaio"}, {})});
  EXPECT_FALSE(AggiornaTabellaMUCONF_54SP10a(*s));
  // The lookup and insert of ImpostaFissa come after the refused update. The run goes on, but its
  // answer stays false although the last statement succeeded.
  EXPECT_EQ(state->statements,
            (Lines{"SELECT * FROM Configurazioni WHERE CodConfig='MinimoImposta'",
                   "UPDATE Configurazioni SET Valore='100000', IDNotaio='0' WHERE CodConfig='MinimoImposta'",
                   "SELECT * FROM Configurazioni WHERE CodConfig='ImpostaFissa'",
                   "INSERT INTO Configurazioni (CodConfig, Valore, IDNotaio) VALUES ('ImpostaFissa', '20000', '0')"}));
  EXPECT_EQ(log.Messages(), Lines{"il record esiste - aggiornamento fallito"});
  // Errors of the MUConf session are not reported: it suppresses them.
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaTabellaMUCONF_56SP2, AddsPineroloUnderItsNewCodeOnce) {
  struct Case {
    const char* rows;
    Lines expected;
  };
  // The office counts as present under code 26 together with its name, or under R26. An added row
  // has NULL in Soppresso because the insert names just the code and the description.
  const std::vector<Case> cases = {
      {"26,0,PINEROLO\n", {"26|0|PINEROLO"}},
      {"T8A,0,FIRENZE\n", {"R26|NULL|PINEROLO", "T8A|0|FIRENZE"}},
      // The old code under another name is not the office looked for.
      {"26,0,TORINO\n", {"26|0|TORINO", "R26|NULL|PINEROLO"}},
      {"R26,0,PINEROLO\n", {"R26|0|PINEROLO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    MUConf mu({{"UfficioEntrate", std::string(kUffici) + c.rows}});
    // The second run finds what the first one added or left alone, so the expected rows are the
    // same for both.
    for (int run = 0; run < 2; ++run) {
      EXPECT_TRUE(AggiornaTabellaMUCONF_56SP2(*mu.s));
      EXPECT_EQ(mu.Rows("SELECT Codice, Soppresso, Descrizione FROM UfficioEntrate ORDER BY Codice"), c.expected);
    }
  }
  // No office table: the lookup fails, and nothing is tried on its strength.
  {
    LogCapture log;
    MUConf mu({{"Configurazioni", std::string(kConfigurazioni)}});
    EXPECT_FALSE(AggiornaTabellaMUCONF_56SP2(*mu.s));
    EXPECT_EQ(log.Errors(), 0);
  }
  // A lookup that fails (the second one here) adds no office; an insert
  // that fails answers false.
  for (bool insertFails : {false, true}) {
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    // One of the two refusals is set per pass. The first lookup has no rule and finds nothing, so
    // the run goes on to the lookup for R26.
    if (insertFails)
      state->rules.push_back({"INSERT INTO UfficioEntrate", true, std::nullopt});
    else
      state->rules.push_back({"Codice='R26'", true, std::nullopt});
    EXPECT_FALSE(AggiornaTabellaMUCONF_56SP2(*s));
    Lines expected = {"SELECT * FROM UfficioEntrate WHERE Codice='26' AND Descrizione='PINEROLO'",
                      "SELECT * FROM UfficioEntrate WHERE Codice='R26'"};
    // With the second lookup refused, the list ends there; the insert is expected only in the pass
    // where both lookups worked and found nothing.
    if (insertFails)
      expected.push_back("INSERT INTO UfficioEntrate (Codice, Descrizione) VALUES ('R26', 'PINEROLO')");
    EXPECT_EQ(state->statements, expected);
  }
}

// ---- Minimum-invoice tables -----------------------------------------------

const char* kProntMinFatt =
    "#types: LONG,TEXT(20),TEXT(255),DOUBLE\nmfa_ID,mfa_Codice,mfa_Descrizione,mfa_ImportoEuro\n"
    "1,MF01,Atto di compravendita,300\n2,MF02,\"Atto d'obbligo\",80\n";
// The last column points at mfa_ID 1 of the table above, and the second column of the next table
// does the same.
const char* kCodiciStatistici =
    "#types: LONG,TEXT(20),TEXT(255),LONG\nmfc_ID,mfc_CodiceStat,mfc_Descrizione,mfc_IDProntMinFatt\n"
    "1,1102.05,Compravendita,1\n";
const char* kScaglioni =
    "#types: LONG,LONG,DOUBLE,DOUBLE\nmfs_ID,mfs_IDProntMinFatt,mfs_LimiteSupEuro,mfs_ImportoEuro\n"
    "1,1,2500,300\n2,1,0,450\n";

// The practice database with old rows in the three tables, and the program
// folder (PathMain) where Appoggio.mdb lives.
struct MinFatt : Practice {
  // The step context keeps the addresses of paths and console, so both are members and live as
  // long as the fixture. The console takes err and in at construction, so it has to be declared
  // after them.
  steps::SuitePaths paths;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};
  std::string appoggio;

  // Each table starts with a row 50 and a counter at 60, values that do not occur in the file's
  // rows, so old data and old numbering are easy to spot after a load.
  MinFatt()
      : Practice("INSERT INTO Contatori (Tabella, Contatore) VALUES ('mfProntMinFatt', 60)\r\n"
                 "INSERT INTO Contatori (Tabella, Contatore) VALUES ('mfCodiciStatistici', 60)\r\n"
                 "INSERT INTO Contatori (Tabella, Contatore) VALUES ('mfScaglioni', 60)\r\n"
                 "INSERT INTO mfProntMinFatt (mfa_ID, mfa_Codice) VALUES (50, 'OLD')\r\n"
                 "INSERT INTO mfCodiciStatistici (mfc_ID, mfc_CodiceStat) VALUES (50, 'OLD')\r\n"
                 "INSERT INTO mfScaglioni (mfs_ID, mfs_IDProntMinFatt) VALUES (50, 50)\r\n") {
    // Just the folder is created here. A test writes Appoggio.mdb itself, or leaves it out to get
    // the missing file.
    paths.PathMain = dir / "Programma";
    fs::create_directories(paths.PathMain);
    appoggio = paths.PathMain + "/Appoggio.mdb";
    ctx.paths = &paths;
    ctx.console = &console;
  }
  // Puts the query in front of each table's rows, so an empty table still shows as a heading and a
  // row cannot be mistaken for one of another table.
  Lines Tables() {
    Lines out;
    for (const char* sql : {"SELECT * FROM mfProntMinFatt ORDER BY mfa_ID",
                            "SELECT * FROM mfCodiciStatistici ORDER BY mfc_ID",
                            "SELECT * FROM mfScaglioni ORDER BY mfs_ID"}) {
      out.push_back(std::string("-- ") + sql);
      for (const auto& line : (*this)(sql)) out.push_back(line);
    }
    return out;
  }
};

TEST(InizializzaTabMinFatt, ReplacesTheThreeTablesWithTheFilesRows) {
  MinFatt m;
  SKIP_IF(m.skip);
  WriteAccess(m.appoggio, {{"mfProntMinFatt", kProntMinFatt},
                           {"mfCodiciStatistici", kCodiciStatistici},
                           {"mfScaglioni", kScaglioni}});
  EXPECT_TRUE(InizializzaTabMinFatt(m.ctx));
  // The rows keep the IDs of the file, 1 and 2, and do not continue from the counters at 60. The
  // old rows 50 are gone, and the apostrophe in "Atto d'obbligo" arrives intact.
  EXPECT_EQ(m.Tables(), (Lines{"-- SELECT * FROM mfProntMinFatt ORDER BY mfa_ID", "1|MF01|Atto di compravendita|300",
                               "2|MF02|Atto d'obbligo|80", "-- SELECT * FROM mfCodiciStatistici ORDER BY mfc_ID",
                               "1|1102.05|Compravendita|1", "-- SELECT * FROM mfScaglioni ORDER BY mfs_ID",
                               "1|1|2500|300", "2|1|0|450"}));
  EXPECT_TRUE(m.err.str().empty());
}

TEST(InizializzaTabMinFatt, StopsAtTheFirstStageThatFails) {
  // message says whether the console names the missing file. The log is checked separately,
  // because a failure shows up in one of the two places, not in both.
  struct Case {
    const char* what;
    bool file;                  // Appoggio.mdb exists
    bool withProntMinFatt;      // the file holds the first table copied
    bool openFails;             // the second session cannot open
    bool emptied;               // the three tables end empty (else untouched)
    bool message;
  };
  const std::vector<Case> cases = {
      {"no file", false, true, false, false, true},
      {"second session does not open", true, true, true, false, false},
      // The emptying is undone with the failed copy: the old rows stay.
      {"first copy fails", true, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    MinFatt m;
    SKIP_IF(m.skip);
    const Lines before = m.Tables();
    if (c.file) {
      std::vector<std::pair<std::string, std::string>> tables = {{"mfCodiciStatistici", kCodiciStatistici},
                                                                 {"mfScaglioni", kScaglioni}};
      // Leaving out mfProntMinFatt makes the first copy fail when the three tables have already
      // been emptied, which is the point where the rollback has to bring the old rows back.
      if (c.withProntMinFatt) tables.push_back({"mfProntMinFatt", kProntMinFatt});
      WriteAccess(m.appoggio, tables);
    }
    // An empty opener leaves the loader to open its second session in the usual way; just the case
    // that needs a refusal replaces it.
    BackendOpener open;
    if (c.openFails)
      open = [](const db::OpenRequest&, db::DbError& e) -> std::unique_ptr<db::Backend> {
        e = db::DbError{-2147467259, "Cannot open database", "", 0};
        return nullptr;
      };
    EXPECT_FALSE(InizializzaTabMinFatt(m.ctx, open));
    EXPECT_EQ(m.err.str(), c.message ? "TelvaroDB: Non trovo il file " + m.appoggio + "\n" : "");
    if (c.emptied)
      EXPECT_EQ(m.Tables(), (Lines{"-- SELECT * FROM mfProntMinFatt ORDER BY mfa_ID",
                                   "-- SELECT * FROM mfCodiciStatistici ORDER BY mfc_ID",
                                   "-- SELECT * FROM mfScaglioni ORDER BY mfs_ID"}));
    else
      EXPECT_EQ(m.Tables(), before);
    // A missing file is a message to the user and no logged error, whereas a refused session and a
    // failed copy are logged.
    EXPECT_EQ(log.Errors() > 0, c.openFails || !c.withProntMinFatt);
  }
}

TEST(InizializzaTabMinFatt, EmptiesThenCopiesInTheirOrderOnItsOwnSession) {
  struct Case {
    const char* what;
    const char* failing;  // the statement that fails
    Lines statements;     // every statement of the loader's session
    bool result;
  };
  // mfProntMinFatt, whose IDs the other two tables hold, is emptied last and filled first. Each
  // delete is followed by the reset of that table's counter. The five inserts match the rows of
  // the file: two, one and two.
  const Lines all = {"BEGIN TRANSACTION",
                     "DELETE FROM mfCodiciStatistici",
                     "UPDATE contatori SET contatore = 0 WHERE tabella = 'mfCodiciStatistici'",
                     "DELETE FROM mfScaglioni",
                     "UPDATE contatori SET contatore = 0 WHERE tabella = 'mfScaglioni'",
                     "DELETE FROM mfProntMinFatt",
                     "UPDATE contatori SET contatore = 0 WHERE tabella = 'mfProntMinFatt'",
                     "INSERT mfProntMinFatt",
                     "INSERT mfProntMinFatt",
                     "INSERT mfCodiciStatistici",
                     "INSERT mfScaglioni",
                     "INSERT mfScaglioni"};
  // Takes the list by value, so the shared list stays unchanged for the other cases.
  auto then = [](Lines lines, const char* last) {
    lines.push_back(last);
    return lines;
  };
  const char* rollback = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION";
  // The failing statement is recorded as well, so it stands just before the rollback: the first
  // five entries of the list end with the counter reset of mfScaglioni. When BEGIN TRANSACTION
  // itself is refused, nothing was started and no rollback is sent.
  const std::vector<Case> cases = {
      {"all succeed", nullptr, then(all, "COMMIT TRANSACTION"), true},
      {"first emptying fails", "DELETE FROM mfCodiciStatistici", then({all[0], all[1]}, rollback), false},
      {"counter reset fails", "tabella = 'mfScaglioni'", then(Lines(all.begin(), all.begin() + 5), rollback),
       false},
      {"transaction refused", "BEGIN TRANSACTION", {all[0]}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    MinFatt m;
    SKIP_IF(m.skip);
    WriteAccess(m.appoggio, {{"mfProntMinFatt", kProntMinFatt},
                             {"mfCodiciStatistici", kCodiciStatistici},
                             {"mfScaglioni", kScaglioni}});
    auto state = std::make_shared<FakeState>();
    if (c.failing) state->rules.push_back({c.failing, true, std::nullopt});
    db::OpenRequest seen;
    // Set after the fixture has opened its own session, so finding the name in the captured
    // request shows that the loader opens its session from ctx.practiceRequest.
    m.ctx.practiceRequest.databaseName = "Ornavia";
    // Hands the loader a scripted backend and keeps the request it was called with. The statements
    // go to state, so the practice database is not touched by these cases.
    BackendOpener open = [&](const db::OpenRequest& r, db::DbError&) -> std::unique_ptr<db::Backend> {
      seen = r;
      return std::make_unique<FakeBackend>(state);
    };
    EXPECT_EQ(InizializzaTabMinFatt(m.ctx, open), c.result);
    EXPECT_EQ(seen.databaseName, "Ornavia");
    EXPECT_EQ(state->statements, c.statements);
  }
}

}  // namespace
}  // namespace refdata
