// Tax reliefs: the relief builder, the version 6.5 relief list, the June 2008
// clean-up and the group B valuation coefficient.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "refdata/Agevolazioni.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
using Lines = std::vector<std::string>;

// A row write as "key column;a|b|c" (the key column empty when none).
std::string Written(const db::RowWrite& w) {
  // The text opens with the key column and ";", so a write without a key column, like the relief
  // rows here, begins with a bare ";". The key value itself is left out. Values follow in the
  // order they were set, and a null shows as NULL.
  std::string out = w.keyColumn + ";";
  for (size_t i = 0; i < w.fields.size(); ++i) out += (i ? "|" : "") + w.fields[i].second.ToText("NULL");
  return out;
}

// Joining the names in writing order lets one comparison with kColonne check both which columns a
// write has and their sequence, on which the positional values of Written depend.
std::string Names(const db::RowWrite& w) {
  std::string out;
  for (size_t i = 0; i < w.fields.size(); ++i) out += (i ? "," : "") + w.fields[i].first;
  return out;
}

// Expected rows are read against this order. In ";43|Donaz. a coniuge/discend.|0|0|X||4|255|36|17"
// the 4 is agv_Ambito, the 255 agv_TipoOggSogg, the 36 agv_Unico and the 17 agv_TipoConv.
const char* kColonne =
    "agv_ID,agv_Descrizione,agv_IDBaseImponibile,agv_PercentualeOnorario,agv_LetteraMod69,agv_CodiceEVA,"
    "agv_Ambito,agv_TipoOggSogg,agv_Unico,agv_TipoConv";

// A session on the scripted backend, its failures reported as the run does.
struct Fake : FakeStep {
  Fake() { ReportErrorsToLog(); }
  // Scripts an answer: a statement containing the given text gets one row with this agv_ID. The
  // false means the query is not refused; the refusal cases below pass true and no rows. A query
  // that matches no rule finds nothing.
  void Found(const std::string& where, int64_t id) {
    state->rules.push_back({where, false, Rows({"agv_ID"}, {{Value::Integer(id)}})});
  }
};

// The practice database with the rows of a case; statement failures reach
// the log.
struct Practice : PracticeDb {
  explicit Practice(const std::string& fixture) : PracticeDb(fixture) {
    // The session can be missing when the practice database is not available; the tests then leave
    // through SKIP_IF before they use it.
    if (s) ReportErrorsToLog();
  }
};

// Fills just the four columns the June 2008 tests need. The default type 2 differs from the 12 set
// by the update under test, so a changed row stands out. The closing line break lets several calls
// be joined into one fixture.
std::string Relief(int id, int unico, int tipoOggSogg = 2) {
  return "INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_Unico, agv_TipoOggSogg) VALUES (" +
         std::to_string(id) + ", 'r" + std::to_string(id) + "', " + std::to_string(unico) + ", " +
         std::to_string(tipoOggSogg) + ")\r\n";
}

// ---- InsTipoAgevolazione -------------------------------------------------------

TEST(InsTipoAgevolazione, LooksUpByCodeOrByIdAndInsertsOnlyWhatIsMissing) {
  // unico and id are arguments of the call; found and foundId script the lookup; lookup is the
  // first statement expected and answer the ID returned.
  struct Case {
    const char* name;
    long unico;
    int64_t id;
    const char* found;  // the lookup that finds a row, or nullptr
    int64_t foundId;
    const char* lookup;
    int64_t answer;
  };
  const std::vector<Case> cases = {
      // The code exists under another ID: that ID, nothing written.
      {"code under another id", 36, 43, "agv_Unico=36", 7, "SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=36", 7},
      {"code missing", 36, 43, nullptr, 0, "SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=36", 43},
      // Code 0 is no identity: the ID alone decides.
      {"code 0, id present", 0, 46, "agv_ID=46", 46, "SELECT * FROM ntrTipiAgevolazione WHERE agv_ID=46", 46},
      {"code 0, id missing", 0, 46, "agv_Unico=0", 9, "SELECT * FROM ntrTipiAgevolazione WHERE agv_ID=46", 46},
      // A negative code is a code like any other.
      {"negative code", -2, 47, "agv_Unico=-2", 5, "SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=-2", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Fake f;
    if (c.found) f.Found(c.found, c.foundId);
    auto writer = f.s->NewRowWriter();
    EXPECT_EQ(InsTipoAgevolazione(f.ctx, *writer, "Sistema tavolare", 8, 255, -2, c.unico, c.id), c.answer);
    ASSERT_FALSE(f.state->statements.empty());
    EXPECT_EQ(f.state->statements[0], c.lookup);
    // The rule "agv_Unico=0" is a decoy: with code 0 the lookup asks for agv_ID=46, the rule is
    // never hit, and the row is inserted although a rule was set.
    const bool inserts = c.found == nullptr || std::string(c.found) == "agv_Unico=0";
    ASSERT_EQ(f.state->writes.size(), inserts ? 1u : 0u);
    if (inserts) {
      EXPECT_EQ(f.state->writes[0].table, "ntrTipiAgevolazione");
      // Write mode 0 is an insert.
      EXPECT_EQ(f.state->writeModes[0], 0);
      EXPECT_EQ(Names(f.state->writes[0]), kColonne);
      // The 8, 255 and -2 of the call land in agv_Ambito, agv_TipoOggSogg and agv_TipoConv, with
      // the code before the last. The four columns after the description get the fixed values 0,
      // 0, X and an empty text.
      EXPECT_EQ(Written(f.state->writes[0]),
                ";" + std::to_string(c.id) + "|Sistema tavolare|0|0|X||8|255|" + std::to_string(c.unico) + "|-2");
    }
    EXPECT_EQ(log.Errors(), 0);
  }
}

// Failure is not success: a relief that is not there answers 0, so that no
// rate is made to point at it; a lookup that could not be made writes nothing.
TEST(InsTipoAgevolazione, AnswersZeroWhenTheReliefIsNotThere) {
  {
    LogCapture log;
    Fake f;
    f.state->failWrites = true;
    auto writer = f.s->NewRowWriter();
    EXPECT_EQ(InsTipoAgevolazione(f.ctx, *writer, "A coop.  sociali", 4, 2, 17, 24, 32), 0);
    // A refused write is recorded as well, so the one entry proves that the insert was attempted,
    // and the answer is still 0 instead of the requested ID 32.
    EXPECT_EQ(f.state->writes.size(), 1u);
    EXPECT_EQ(log.Errors(), 1);
    EXPECT_TRUE(log.Contains("MainModule->InsTipoAgevolazione\t2627 (write refused by the test)"));
  }
  for (const char* refused : {"agv_Unico=24", "agv_ID=32"}) {
    SCOPED_TRACE(refused);
    LogCapture log;
    Fake g;
    g.state->rules.push_back({refused, true, std::nullopt});
    auto writer = g.s->NewRowWriter();
    // Code 0 switches the lookup to the ID. With code 24 the statement would name agv_Unico and
    // the refusal of "agv_ID=32" would not be reached.
    const long unico = std::string(refused) == "agv_ID=32" ? 0 : 24;
    EXPECT_EQ(InsTipoAgevolazione(g.ctx, *writer, "A coop.  sociali", 4, 2, 17, unico, 32), 0);
    EXPECT_TRUE(g.state->writes.empty());
    // The failed lookup reports under its own handler, not under that of the relief builder.
    EXPECT_TRUE(log.Contains("modShared->EsisteRecord\t208 (query refused by the test)"));
  }
}

// The leading blank of the last text is the UTF-8 pair C2 A0. Its literal is split before
// "Compendio" because a hex escape swallows every hex digit that follows, and the C is one.
TEST(InsTipoAgevolazione, DescriptionsReachTheRowUnchanged) {
  // Apostrophes, doubled blanks and a leading non-breaking space are data:
  // the writer binds them, nothing is escaped twice or trimmed.
  for (const std::string& d : {std::string("Donaz. a enti pubb. (comma 1)"), std::string("Situato all'estero"),
                              std::string("A coop.  case popol."), std::string("\xC2\xA0" "Compendio unico")}) {
    SCOPED_TRACE(d);
    LogCapture log;
    Fake f;
    auto writer = f.s->NewRowWriter();
    InsTipoAgevolazione(f.ctx, *writer, d, 7, 2, 17, 25, 33);
    ASSERT_EQ(f.state->writes.size(), 1u);
    // Index 1 is agv_Descrizione, the second name in kColonne.
    EXPECT_EQ(f.state->writes[0].fields[1].second, Value::Text(d));
  }
}

// ---- AggiornaDB_65_ntrTipiAgevolazioni ---------------------------------------------

const Lines kRighe65 = {
    ";1|Prima casa|0|0|1|PRIMA_CASA|4|2|1|17",
    ";2|Piccola Proprietà Contadina|1|50|P|PPC|4|4|2|17",
    ";3|Propr. Montana|1|0|C|PROP_MONTANA|1|4|10|17",
    ";4|Imprenditore agricolo|1|0|X|IMP_AGRICOLO|4|4|5|17",
    ";5|Mutuo fondiario|-2|50|M|FONDIARIO|1|1|-1|8",
    ";6|Trasf. a favore dello Stato|-1|0|X|FAVORE_STATO|1|255|3|17",
    ";7|Generica|-2|0|X|GENERICA|1|1|99|17",
    ";8|Interesse storico|0|0|X||2|2|6|19",
    ";9|Fabbricato commerciale|0|0|X||2|2|0|19",
    ";10|Situato all'estero|0|0|X||2|14|7|17",
    ";11|Soggetto IVA|0|0|X||4|127|0|1",
    ";12|Soc. di fatto ered. (1 anno)|0|0|X||1|1|0|2",
    ";13|Atti propri dei GEIE|0|0|X||1|1|0|2",
    ";14|Perdita contestuale|0|0|X||2|32|0|2",
    ";15|Da società esistente|0|0|X||2|16|0|2",
    ";16|Legge Amato|0|0|X||1|1|0|4",
    ";17|Edilizia economico-popolare|0|0|X||2|2|11|19",
    ";18|Soci di cooperative edilizie|0|0|X||4|2|12|17",
    ";19|Piani urbanistici particolar.|0|0|X||1|10|13|19",
};

TEST(AggiornaDB_65_ntrTipiAgevolazioni, EmptiesTheTableThenWritesTheNineteenReliefs) {
  // failWriteAt is the zero-based position of the insert that is refused, and -1 refuses none.
  struct Case {
    const char* name;
    bool failDelete;
    int failWriteAt;
    bool answer;
    int errors;
  };
  const std::vector<Case> cases = {
      {"clean", false, -1, true, 0},
      // A failure is reported and undoes the whole rewrite.
      {"delete refused", true, -1, false, 1},
      {"one insert refused", false, 4, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Fake f;
    if (c.failDelete) f.state->rules.push_back({"DELETE", true, std::nullopt});
    f.state->failWriteAt = c.failWriteAt;
    EXPECT_EQ(AggiornaDB_65_ntrTipiAgevolazioni(f.ctx), c.answer);
    // A refused insert still appears among the statements and writes, hence the + 1: failing at
    // position 4 leaves 5 inserts. A refused delete leaves none, a full run 19.
    const size_t inserts = c.failDelete ? 0 : c.failWriteAt >= 0 ? c.failWriteAt + 1 : 19;
    Lines expected = {"BEGIN TRANSACTION", "DELETE FROM ntrTipiAgevolazione"};
    expected.insert(expected.end(), inserts, "INSERT ntrTipiAgevolazione");
    // The rollback asks for an open transaction first, since a rollback without one is itself an
    // error on SQL Server.
    expected.push_back(c.answer ? "COMMIT TRANSACTION" : "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
    EXPECT_EQ(f.state->statements, expected);
    Lines written;
    for (const auto& w : f.state->writes) {
      EXPECT_EQ(Names(w), kColonne);
      written.push_back(Written(w));
    }
    // Up to the failure the writes must be the leading rows of the full list, so their order is
    // checked in the failing cases too.
    EXPECT_EQ(written, Lines(kRighe65.begin(), kRighe65.begin() + inserts));
    EXPECT_EQ(log.Errors(), c.errors);
    if (c.errors) {
      EXPECT_TRUE(log.Contains("\tMainModule->AggiornaDB_65_ntrTipiAgevolazioni\t"));
    }
  }
}

// ---- SetAgevolazioniUnico_062008 ---------------------------------------------------

TEST(SetAgevolazioniUnico_062008, StatementsInOrder) {
  LogCapture log;
  Fake f;
  // Code 3 unused, code 12 used by a rate, code 15 absent; of the new
  // reliefs the second exists already under its code. Rules match by
  // containment, so codes 36 and 38 are answered before code 3.
  f.state->rules.push_back({"agv_Unico=36", false, Rows({"agv_ID"}, {})});
  f.state->rules.push_back({"agv_Unico=38", false, Rows({"agv_ID"}, {})});
  f.Found("agv_Unico=37", 61);
  f.Found("agv_Unico=3", 9);
  f.Found("agv_Unico=12", 11);
  // Relief 11, the one with code 12, is used by rate 70. That is why no delete follows its rate
  // lookup in the list below, whereas relief 9 has no rate and is deleted.
  f.state->rules.push_back({"ali_IDTipoAgevolazione=11", false, Rows({"ali_ID"}, {{Value::Integer(70)}})});
  EXPECT_EQ(SetAgevolazioniUnico_062008(f.ctx), 43);
  // Rates are looked up by the relief's ID, not its code: code 3 is found as relief 9, so the
  // query asks for 9. Code 15 finds no relief, and the run goes straight on to the update.
  EXPECT_EQ(f.state->statements,
            (Lines{"SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=3",
                   "SELECT * FROM paAliquoteImposte WHERE ali_IDTipoAgevolazione=9",
                   "Delete ntrTipiAgevolazione WHERE agv_Unico=3",
                   "SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=12",
                   "SELECT * FROM paAliquoteImposte WHERE ali_IDTipoAgevolazione=11",
                   "SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=15",
                   "UPDATE ntrTipiAgevolazione SET agv_TipoOggSogg = 12 WHERE agv_Unico IN (25,27,28,29)",
                   "SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=36",
                   "INSERT ntrTipiAgevolazione",
                   "SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=37",
                   "SELECT * FROM ntrTipiAgevolazione WHERE agv_Unico=38",
                   "INSERT ntrTipiAgevolazione"}));
  Lines written;
  for (const auto& w : f.state->writes) written.push_back(Written(w));
  // The IDs are fixed per relief and not handed out in sequence: code 37 already exists as 61, so
  // 44 stays unused and the next insert is still 45.
  EXPECT_EQ(written, (Lines{";43|Donaz. a coniuge/discend.|0|0|X||4|255|36|17",
                            ";45|A assoc. volontariato|0|0|X||4|255|38|17"}));
  EXPECT_EQ(log.Errors(), 0);
}

TEST(SetAgevolazioniUnico_062008, TheAnswerIsTheFirstReliefsId) {
  LogCapture log;
  Fake f;
  // The first new relief exists as 58 while the other two are inserted. The answer must be 58, not
  // an ID from the later ones.
  f.Found("agv_Unico=36", 58);
  EXPECT_EQ(SetAgevolazioniUnico_062008(f.ctx), 58);
  EXPECT_EQ(f.state->writes.size(), 2u);
}

TEST(SetAgevolazioniUnico_062008, KeepsWhatRatesUseAndRunsTwiceToTheSameTable) {
  // Reliefs: code 3 used by a rate, code 12 used by a rate, code 15 unused;
  // 25 and 27 get object/subject type 12, 26 and 30 keep theirs. The first
  // new relief exists already under another ID; the two others are there
  // too (the row writer inserts are checked on the scripted backend).
  Practice db(Relief(3, 3) + Relief(9, 12) + Relief(12, 15) + Relief(23, 25) + Relief(24, 26) + Relief(27, 27) +
              Relief(30, 30) + Relief(60, 36, 255) + Relief(44, 37, 255) + Relief(45, 38, 255) +
              "INSERT INTO paAliquoteImposte (ali_ID, ali_IDTipoAgevolazione) VALUES (1, 3)\r\n"
              "INSERT INTO paAliquoteImposte (ali_ID, ali_IDTipoAgevolazione) VALUES (2, 9)\r\n"
              "INSERT INTO paAliquoteImposte (ali_ID, ali_IDTipoAgevolazione) VALUES (3, 0)\r\n");
  SKIP_IF(db.skip);
  // Relief 12, with code 15, is gone because no rate points at it; 3 and 9 stay because rates 1
  // and 2 do. Of the codes 25 to 30 in the fixture, 25 and 27 change to type 12.
  const Lines expected = {"3|3|2",   "9|12|2",   "23|25|12",  "24|26|2",  "27|27|12",
                          "30|30|2", "44|37|255", "45|38|255", "60|36|255"};
  LogCapture log;
  EXPECT_EQ(SetAgevolazioniUnico_062008(db.ctx), 60);
  EXPECT_EQ(db("SELECT agv_ID, agv_Unico, agv_TipoOggSogg FROM ntrTipiAgevolazione ORDER BY agv_ID"), expected);
  // Comparing the whole dump also catches changes outside the columns selected above.
  const std::string before = db.Dump();
  EXPECT_EQ(SetAgevolazioniUnico_062008(db.ctx), 60);
  EXPECT_EQ(db.Dump(), before);
  EXPECT_EQ(log.Errors(), 0);
}

// ---- AggiornaDB_CalcoloValoreImmobiliCatB ------------------------------------------

TEST(AggiornaDB_CalcoloValoreImmobiliCatB, AddsTheRowOnceAndLeavesErrorsSuppressed) {
  // The counter stands at 10, so the added row takes ID 11. The older group B row must come
  // through unchanged.
  Practice db("INSERT INTO Contatori (Tabella, Contatore) VALUES ('ntrCalcValoreImmobile', 10)\r\n"
              "INSERT INTO ntrCalcValoreImmobile (cvi_ID, cvi_Descrizione, cvi_Coefficiente, cvi_PercIncremento, "
              "cvi_BaseCalcolo, cvi_CategoriaCatastale) VALUES (3, 'Fabbricati gruppo B', 140, 5, 1, 'B')\r\n");
  SKIP_IF(db.skip);
  const Lines expected = {"3|Fabbricati gruppo B|140|5|1|B",
                          "11|Fabbricati cat. B Ottobre 2006|168|5|1|B/1,B/2,B/3,B/4,B/5,B/6,B/7,B/8"};
  LogCapture log;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // Switched off before each run, so that finding it on afterwards shows the procedure itself
    // did it, also on the second run, when the row already exists.
    db.s->SetSuppressErrors(false);
    EXPECT_TRUE(AggiornaDB_CalcoloValoreImmobiliCatB(db.ctx));
    EXPECT_TRUE(db.s->SuppressErrors());
    EXPECT_EQ(db("SELECT cvi_ID, cvi_Descrizione, cvi_Coefficiente, cvi_PercIncremento, cvi_BaseCalcolo, "
                 "cvi_CategoriaCatastale FROM ntrCalcValoreImmobile ORDER BY cvi_ID"),
              expected);
  }
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_CalcoloValoreImmobiliCatB, LooksUpTheDescriptionAsText) {
  LogCapture log;
  Fake f;
  EXPECT_TRUE(AggiornaDB_CalcoloValoreImmobiliCatB(f.ctx));
  EXPECT_EQ(f.state->statements,
            (Lines{"SELECT * FROM ntrCalcValoreImmobile WHERE cvi_Descrizione='Fabbricati cat. B Ottobre 2006'",
                   "INSERT ntrCalcValoreImmobile"}));
  ASSERT_EQ(f.state->writes.size(), 1u);
  // Unlike the relief inserts, this one names a key column and passes 0, leaving the number to the
  // row writer; on the practice database above the row gets 11.
  EXPECT_EQ(f.state->writes[0].keyColumn, "cvi_ID");
  EXPECT_EQ(f.state->writes[0].keyValue, Value::Integer(0));
}

// ---- no session ----------------------------------------------------------------

TEST(Agevolazioni, WithoutASessionEachProcedureReportsUnderItsOwnHandler) {
  struct Case {
    const char* handler;
    std::function<void(steps::StepContext&)> run;
  };
  // The answers differ without a session: the first procedure returns false, the second 0, and the
  // third still true, so for that one the log is what shows the failure.
  const std::vector<Case> cases = {
      {"MainModule->AggiornaDB_65_ntrTipiAgevolazioni",
       [](steps::StepContext& c) { EXPECT_FALSE(AggiornaDB_65_ntrTipiAgevolazioni(c)); }},
      {"MainModule->SetAgevolazioniUnico_062008",
       [](steps::StepContext& c) { EXPECT_EQ(SetAgevolazioniUnico_062008(c), 0); }},
      {"MainModule->AggiornaDB_CalcoloValoreImmobiliCatB",
       [](steps::StepContext& c) { EXPECT_TRUE(AggiornaDB_CalcoloValoreImmobiliCatB(c)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    LogCapture log;
    // A default StepContext holds no session, which is what provokes error 91.
    steps::StepContext ctx;
    c.run(ctx);
    EXPECT_GE(log.Errors(), 1);
    EXPECT_TRUE(log.Contains(std::string(c.handler) + "\t91 (Object variable or With block variable not set)"));
  }
  // When the logger asks for it, the error is passed to the caller.
  LogCapture log;
  // Under StopOnFirst the report of the error throws sys::RunError out of the procedure instead of
  // letting it answer false. The error is still logged, once.
  sys::LogService::Instance().SetErrorPolicy(sys::ErrorPolicy::StopOnFirst);
  steps::StepContext ctx;
  EXPECT_THROW(AggiornaDB_65_ntrTipiAgevolazioni(ctx), sys::RunError);
  EXPECT_EQ(log.Errors(), 1);
}

}  // namespace
}  // namespace refdata
