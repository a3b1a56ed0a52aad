// The anti-money-laundering register: the two code lists, the unpacking of
// identification data, the register's activity and the access right.
#include <gtest/gtest.h>

#include <optional>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "refdata/Antiriciclaggio.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

// Position i holds code i + 1, so kOperazioni[2] is 03 and kOperazioni[15] is 16, the one with an
// apostrophe in "all'amministrazione". The tests below pick entries by position, so the order
// matters as much as the wording.
const std::vector<std::string> kOperazioni = {
    "01*Trasferimento a qualsiasi titolo di beni immobili",
    "02*Trasferimento a qualsiasi titolo di attività economiche",
    "03*Qualsiasi altra operazione immobiliare",
    "04*Gestione di denaro",
    "05*Gestione di strumenti finanziari",
    "06*Gestione di altri beni",
    "07*Apertura/chiusura di conti bancari",
    "08*Apertura/chiusura di libretti di deposito",
    "09*Apertura/chiusura di conti di titolo",
    "10*Gestione di conti bancari",
    "11*Gestione di libretti di deposito",
    "12*Gestione di conti di titoli",
    "13*Apertura/chiusura e gestione di cassette di sicurezza",
    "14*Qualsiasi altra operazione di natura finanziaria",
    "15*Organizzazione degli apporti necessari alla costituzione di società",
    "16*Organizzazione degli apporti necessari alla gestione o all'amministrazione di società",
    "17*Costituzione/liquidazione di società, enti, trust o strutture analoghe",
    "18*Gestione o amministrazione di società, enti, trust o strutture analoghe",
};
// Here position and code agree: kIdentificazione[3] is code 3. The seven codes 0 to 6 are the same
// range that SpacchettaDocumento accepts as the digit after '#'. With the eighteen operations they
// make the 25 values the tests count.
const std::vector<std::string> kIdentificazione = {
    "0*Identificazione non effettuata",
    "1*Eseguita direttamente dal libero professionista o da un suo collaboratore",
    "2*Eseguita tramite atti pubblici, scritture private, documenti recanti la firma digitale",
    "3*Eseguita tramite dichiarazione dell'autorità consolare italiana",
    "4*Eseguita tramite attestazione di altro professionista",
    "5*Eseguita tramite idonea attestazione di intermediari abilitati, enti creditizi o finanziari CEE, banche di "
    "paesi GAFI",
    "6*Eseguita tramite le ulteriori modalità indicate dall'UIC",
};
// The filter on '#' is what makes a second run harmless: an unpacked row no longer holds the
// separator and is not selected again.
const std::string kPersone = "Select per_ID, per_Documento from Persone where per_Documento LIKE '%#%' ";
// Differs from kOperazioni[2] in a single letter, "altro" for "altra", so looking up the new text
// does not find a row with the old one.
const std::string kVecchio03 = "SELECT * FROM ntrConfigurazioni WHERE cfg_Valore='03*Qualsiasi altro operazione immobiliare'";
// Rewrites the whole row, the three IDs and the key included, and not just the misspelt text. The
// engine test at the end starts from 5, 5, 5 and 'VECCHIA' to show this.
const std::string kCorreggi03 =
    "UPDATE ntrConfigurazioni SET cfg_IDRiferimento=0, cfg_IDModulo=0, cfg_IDSottoModulo=0, "
    "cfg_CodConfig='ANTIRICICLAGGIO-TIPI-OPERAZIONI', cfg_Valore='03*Qualsiasi altra operazione immobiliare' "
    "WHERE cfg_Valore='03*Qualsiasi altro operazione immobiliare'";

// The test of one value: with an apostrophe it also finds the doubled form
// earlier versions stored, and prefers the plain one.
std::string Lookup(const std::string& value) {
  // SqlText doubles the apostrophes for the SQL literal: "all'amministrazione" is sent as
  // all''amministrazione and matches the text stored with a single one.
  const std::string plain = "cfg_Valore='" + db::DbSession::SqlText(value) + "'";
  if (value.find('\'') == std::string::npos) return "SELECT * FROM ntrConfigurazioni WHERE " + plain;
  // Applying SqlText twice gives all''''amministrazione in the statement, which matches a stored
  // all''amministrazione. The CASE sorts a plain match first when both forms are in the table.
  return "SELECT * FROM ntrConfigurazioni WHERE (" + plain + " OR cfg_Valore='" +
         db::DbSession::SqlText(db::DbSession::SqlText(value)) + "') ORDER BY CASE WHEN " + plain +
         " THEN 0 ELSE 1 END";
}

// The statements of one value that is not found: its test, then the write.
void Missing(std::vector<std::string>& out, const std::string& value) {
  out.push_back(Lookup(value));
  // The scripted session records a row write as verb and table name alone; the fields are kept
  // apart in state->writes, where the tests check them.
  out.push_back("INSERT ntrConfigurazioni");
}

// With no rules set the scripted session finds no rows, so each value takes the path of lookup
// followed by insert. The whole statement list is compared, which fixes the order as well as the
// content.
TEST(AggiornaDB_RV_30_AntiRic, SeedsBothListsOnAnEmptyTable) {
  LogCapture log;
  FakeStep fake;
  fake.ReportErrorsToLog();
  auto& [state, s, ctx] = fake;
  AggiornaDB_RV_30_AntiRic(ctx);
  std::vector<std::string> expected;
  Missing(expected, kOperazioni[0]);
  Missing(expected, kOperazioni[1]);
  // The old wording of 03 is looked for after codes 01 and 02 and before the new 03. Were the new
  // text handled first, a table holding the old one would end up with both.
  expected.push_back(kVecchio03);
  for (size_t i = 2; i < kOperazioni.size(); ++i) Missing(expected, kOperazioni[i]);
  for (const auto& v : kIdentificazione) Missing(expected, v);
  expected.push_back(kPersone);
  EXPECT_EQ(state->statements, expected);
  // Values are written as they read, apostrophes single, with no key column.
  ASSERT_EQ(state->writes.size(), 25u);
  // Key and value are joined as "key|value", so one comparison covers the list each value belongs
  // to, its text and the order of the writes.
  std::vector<std::string> written;
  for (const auto& w : state->writes) {
    EXPECT_EQ(w.table, "ntrConfigurazioni");
    EXPECT_EQ(w.keyColumn, "");
    ASSERT_EQ(w.fields.size(), 5u);
    EXPECT_EQ(w.fields[0], (std::pair<std::string, Value>{"cfg_IDRiferimento", Value::Integer(0)}));
    EXPECT_EQ(w.fields[1], (std::pair<std::string, Value>{"cfg_IDModulo", Value::Integer(0)}));
    EXPECT_EQ(w.fields[2], (std::pair<std::string, Value>{"cfg_IDSottoModulo", Value::Integer(0)}));
    written.push_back(w.fields[3].second.AsString() + "|" + w.fields[4].second.AsString());
  }
  std::vector<std::string> all;
  for (const auto& v : kOperazioni) all.push_back("ANTIRICICLAGGIO-TIPI-OPERAZIONI|" + v);
  for (const auto& v : kIdentificazione) all.push_back("ANTIRICICLAGGIO-TIPI-IDENTIFICAZIONE|" + v);
  EXPECT_EQ(written, all);
  EXPECT_EQ(log.Errors(), 0);
}

// Each case scripts which lookups find a row, then checks which of the 25 inserts drop out. The
// doubled case matches four apostrophes, which occur in the second half of the Lookup condition
// alone, and leaves out two values, so 23 are written.
TEST(AggiornaDB_RV_30_AntiRic, FoundValuesAreNotWrittenAgain) {
  struct Case {
    std::string name;
    std::vector<std::string> found;  // rule texts answered with a row
    std::vector<std::string> notWritten;
    bool corrects03;
  };
  const std::vector<Case> cases = {
      // Found by its text, whatever the key: nothing is written.
      {"all present", {"altro operazione", "SELECT * FROM ntrConfigurazioni"}, {}, false},
      {"old wording of 03", {"altro operazione"}, {kOperazioni[2]}, true},
      // Stored by earlier versions with doubled apostrophes.
      {"doubled apostrophes", {"all''''amministrazione", "dell''''autorità"}, {kOperazioni[15], kIdentificazione[3]},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    // The row's content is a dummy "x": being found depends on a row coming back, not on what it
    // holds.
    for (const auto& f : c.found) state->rules.push_back({f, false, Rows({"cfg_Valore"}, {{Value::Text("x")}})});
    // The old wording of 03 is found only where the case says so.
    if (!c.corrects03) state->rules.insert(state->rules.begin(), {"altro operazione", false, Rows({"cfg_Valore"}, {})});
    AggiornaDB_RV_30_AntiRic(ctx);
    std::vector<std::string> written;
    for (const auto& w : state->writes) written.push_back(w.fields[4].second.AsString());
    if (c.found.back() == "SELECT * FROM ntrConfigurazioni") {
      EXPECT_TRUE(written.empty());
    } else {
      // In the old wording case no rule answers a lookup of the new 03, and the scripted session
      // does not apply the update. That 03 is still not inserted, leaving 24 writes, shows that
      // the correction takes the place of the insert.
      EXPECT_EQ(written.size(), 25u - c.notWritten.size());
      for (const auto& v : c.notWritten) EXPECT_EQ(std::count(written.begin(), written.end(), v), 0) << v;
    }
    EXPECT_EQ(std::count(state->statements.begin(), state->statements.end(), kCorreggi03), c.corrects03 ? 1 : 0);
  }
}

// Every write is made to fail, yet the procedure must reach its last statement, log no error and
// leave error reporting switched on again.
TEST(AggiornaDB_RV_30_AntiRic, SuppressesErrorsOnlyWhileItRuns) {
  LogCapture log;
  FakeStep fake;
  fake.ReportErrorsToLog();
  auto& [state, s, ctx] = fake;
  // "P#101012020" comes apart as text P, way 1 and date 01 01 2020.
  state->rules.push_back({"per_Documento LIKE", false,
                          Rows({"per_ID", "per_Documento"}, {{Value::Integer(3), Value::Text("P#101012020")}})});
  state->failWrites = true;
  AggiornaDB_RV_30_AntiRic(ctx);
  // The person is rewritten through the row writer, every value bound.
  EXPECT_EQ(state->statements.back(), "UPDATE Persone");
  const db::RowWrite& w = state->writes.back();
  EXPECT_EQ(w.keyColumn, "per_ID");
  EXPECT_EQ(w.keyValue, Value::Integer(3));
  // Setting the year is enough because the remaining defaults of DateTime stand for 1 January at
  // midnight, the date in the scripted row.
  db::DateTime data;
  data.year = 2020;
  EXPECT_EQ(w.fields, (std::vector<std::pair<std::string, Value>>{{"per_Documento", Value::Text("P")},
                                                                   {"per_TipoIdentif", Value::Integer(1)},
                                                                   {"per_DataIdentif", Value::Date(data)}}));
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_FALSE(s->SuppressErrors());
  // The same failure outside the procedure is reported again.
  auto writer = s->NewRowWriter();
  writer->Table("Persone");
  writer->KeyColumn("per_ID", 3);
  writer->AddField("per_Nome", false, Value::Text("x"));
  int64_t unused = 0;
  // Starts as true so that the false checked below must come from Execute. The log held no errors
  // before this call, so the single one counted afterwards belongs to it.
  bool ok = true;
  writer->Execute(1, unused, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Errors(), 1);
}

// Strict parsing: the way of identification is one digit from 0 to 6, the
// date eight digits that make a real date; anything else rejects the row.
TEST(AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento, TakesTheDocumentTextApartStrictly) {
  // Rejected cases give the first two members and leave the rest at their defaults, which are not
  // compared.
  struct Case {
    std::string documento;
    bool valid;
    std::string testo;
    std::optional<int> tipo;
    std::string data;  // canonical, empty for none
  };
  // The first character after '#' is the way and the rest the date: 114092018 is way 1 and 14
  // September 2018. Either part may be missing; a space in the first place, as in "X# 01012020",
  // means no way but still a date. Spaces around the text are trimmed, so "  #1" gives an empty
  // text.
  const std::vector<Case> cases = {
      {"Patente FI5512345X#114092018", true, "Patente FI5512345X", 1, "2018-09-14 00:00:00.000"},
      {"Carta d'identita' CA00012AB #204022020", true, "Carta d'identita' CA00012AB", 2, "2020-02-04 00:00:00.000"},
      {"Passaporto YA1#", true, "Passaporto YA1", std::nullopt, ""},
      {"Passaporto#3", true, "Passaporto", 3, ""},
      {"  #1", true, "", 1, ""},
      {"X# 01012020", true, "X", std::nullopt, "2020-01-01 00:00:00.000"},
      {"X#029022024", true, "X", 0, "2024-02-29 00:00:00.000"},
      {"X#6", true, "X", 6, ""},
      {"X#7", false},                        // no such way of identification
      {"X#A01012020", false},                // a way that is no digit
      {"X#131022020", false},                // 31 February
      {"X#129022023", false},                // no 29 February in 2023
      {"X#10101202", false},                 // seven digits
      {"X#1010120200", false},               // nine digits
      {"X#101/01/2020", false},              // not digits
      {"A#1#2", false},                      // only the first '#' splits
      {"X#'; DELETE Persone --", false},
      {"X#1'); DROP TABLE Versione --", false},
      {"senza cancelletto", false},
  };
  for (const auto& c : cases) {
    const auto pezzi = SpacchettaDocumento(c.documento);
    // A fatal check, since the lines below dereference the result: a valid case that came back
    // empty would otherwise be read through an empty optional.
    ASSERT_EQ(pezzi.has_value(), c.valid) << c.documento;
    if (!pezzi) continue;
    EXPECT_EQ(pezzi->testo, c.testo) << c.documento;
    EXPECT_EQ(pezzi->tipo, c.tipo) << c.documento;
    EXPECT_EQ(pezzi->data ? pezzi->data->ToCanonical() : std::string(), c.data) << c.documento;
  }
}

// A default StepContext carries no session. The procedure must return before using one and write
// nothing to the log, not even an information line.
TEST(AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento, WithoutASessionNothingHappens) {
  LogCapture log;
  steps::StepContext ctx;
  AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento(ctx);
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_TRUE(log.Lines().empty());
}

// The session s, the context ctx and the skip flag used by the TEST_F tests come from PracticeDb.
// These tests run real statements, while the plain TEST ones use FakeStep.
class Antiriciclaggio : public testing::Test, protected PracticeDb {};

// The dates are bound, so the server's date format does not change them;
// a rejected row stays as it is and the log names its ID only (the text is
// personal data).
TEST_F(Antiriciclaggio, UnpacksIdentificationDataOnceUnderEitherDateFormat) {
  SKIP_IF(skip);
  // A date sent as text would depend on this setting: 14 cannot be a month under mdy, and 04/02
  // would swap day and month. Each round empties Persone first because the same IDs are inserted
  // again.
  for (const char* formato : {"dmy", "mdy"}) {
    LogCapture log;
    ASSERT_TRUE(s->Execute("DELETE FROM Persone"));
    ASSERT_TRUE(s->Execute(std::string("SET DATEFORMAT ") + formato));
    // Row 1 is complete, row 2 has nothing after '#' and just loses it, row 3 has no '#' and keeps
    // its way 4, row 4 has no text before it, and row 5 is rejected because 9 is not a way of
    // identification.
    ASSERT_TRUE(s->Execute(
        "INSERT INTO Persone (per_ID, per_Documento) VALUES (1, 'Patente FI5512345X#114092018')\r\n"
        "INSERT INTO Persone (per_ID, per_Documento) VALUES (2, 'Carta d''identita'' CA00012AB#')\r\n"
        "INSERT INTO Persone (per_ID, per_Documento, per_TipoIdentif) VALUES (3, 'Passaporto YA0987654', 4)\r\n"
        "INSERT INTO Persone (per_ID, per_Documento) VALUES (4, '#531122019')\r\n"
        "INSERT INTO Persone (per_ID, per_Documento) VALUES (5, 'Segreto AB123#931122019')"));
    AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento(ctx);
    EXPECT_EQ(log.Errors(), 0) << formato;
    EXPECT_EQ(Select(*s, "SELECT per_ID, per_Documento, per_TipoIdentif, per_DataIdentif FROM Persone ORDER BY per_ID"),
              (std::vector<std::string>{"1|Patente FI5512345X|1|2018-09-14 00:00:00.000",
                                        "2|Carta d'identita' CA00012AB|NULL|NULL",
                                        "3|Passaporto YA0987654|4|NULL",
                                        "4||5|2019-12-31 00:00:00.000",
                                        "5|Segreto AB123#931122019|NULL|NULL"}))
        << formato;
    EXPECT_TRUE(log.Contains("per_ID 5: identification data after '#' not valid")) << formato;
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find("Segreto"), std::string::npos) << line;
    // On the second run rows 1 to 4 are no longer selected, while row 5 still holds its '#', is
    // read again and rejected again. Neither may change the data.
    const std::string before = Dump();
    AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento(ctx);
    EXPECT_EQ(Dump(), before) << formato;
  }
}

// The right is the bit 4096. 2047 lacks it and becomes 6143, 0 becomes 4096, while 65535 and 6143
// already have it and stay.
TEST_F(Antiriciclaggio, AccessRightAddedOnlyWhereMissing) {
  SKIP_IF(skip);
  LogCapture log;
  ASSERT_TRUE(s->Execute(
      "INSERT INTO opAccessi (acc_idoperatore, acc_Accesso) VALUES (1, 65535)\r\n"
      "INSERT INTO opAccessi (acc_idoperatore, acc_Accesso) VALUES (2, 2047)\r\n"
      "INSERT INTO opAccessi (acc_idoperatore, acc_Accesso) VALUES (3, 6143)\r\n"
      "INSERT INTO opAccessi (acc_idoperatore, acc_Accesso) VALUES (4, 0)"));
  EXPECT_TRUE(ImpostaAccesso_Antiriciclaggio(ctx));
  const std::vector<std::string> after = {"1|65535", "2|6143", "3|6143", "4|4096"};
  EXPECT_EQ(Select(*s, "SELECT acc_idoperatore, acc_Accesso FROM opAccessi ORDER BY acc_idoperatore"), after);
  // The statement adds 4096 instead of setting a bit, so its WHERE must leave out rows that have
  // it. Without that, this second call would turn 6143 into 10239.
  EXPECT_TRUE(ImpostaAccesso_Antiriciclaggio(ctx));
  EXPECT_EQ(Select(*s, "SELECT acc_idoperatore, acc_Accesso FROM opAccessi ORDER BY acc_idoperatore"), after);
  EXPECT_EQ(log.Errors(), 0);
}

TEST(ImpostaAccesso_Antiriciclaggio, AnswersTheStatementsSuccess) {
  for (bool fails : {false, true}) {
    LogCapture log;
    FakeStep fake;
    fake.ReportErrorsToLog();
    auto& [state, s, ctx] = fake;
    // The second member of a rule makes the matching statement fail. The failure must show in two
    // places, the returned false and the log entry checked below, and that entry must be absent on
    // success.
    if (fails) state->rules.push_back({"opAccessi", true, std::nullopt});
    EXPECT_EQ(ImpostaAccesso_Antiriciclaggio(ctx), !fails);
    EXPECT_EQ(state->statements,
              std::vector<std::string>{"UPDATE opAccessi SET acc_Accesso = acc_Accesso + 4096 WHERE NOT "
                                       "((CONVERT(int,acc_Accesso) & 4096) = 4096)"});
    EXPECT_EQ(log.Contains("MainModule->ImpostaAccesso_Antiriciclaggio\t208"), fails);
  }
}

// Just the row with this description, type 28 and classification 1 changes. Type 27, another
// description, the values 2 and 3, and NULL are left as they are.
TEST_F(Antiriciclaggio, RegisterActivityClassifiedOneBecomesTwo) {
  SKIP_IF(skip);
  struct Case {
    std::string rows;  // VALUES of agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento, tav_Classificazione)
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"(1, 'Antiriciclaggio', 28, 1), (2, 'Antiriciclaggio', 27, 1)", {"1|2", "2|1"}},
      {"(1, 'Antiriciclaggio', 28, 2)", {"1|2"}},
      {"(1, 'Antiriciclaggio', 28, 3)", {"1|3"}},
      {"(1, 'Antiriciclaggio', 28, NULL)", {"1|NULL"}},
      {"(1, 'Altro', 28, 1)", {"1|1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    LogCapture log;
    // The table is emptied in the same batch, so each case sees its own rows alone and can use
    // tav_ID 1 again.
    ASSERT_TRUE(s->Execute("DELETE FROM agTipiAttiv\r\nINSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, "
                           "tav_IDTipoAdempimento, tav_Classificazione) VALUES " + c.rows));
    AggiornaCategoriaAntiriciclaggio(ctx);
    EXPECT_EQ(Select(*s, "SELECT tav_ID, tav_Classificazione FROM agTipiAttiv ORDER BY tav_ID"), c.after);
    EXPECT_FALSE(s->SuppressErrors());
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaCategoriaAntiriciclaggio, ExactStatements) {
  LogCapture log;
  FakeStep fake;
  auto& [state, s, ctx] = fake;
  // The update's WHERE does not mention the classification, so the value read here decides whether
  // it runs. The scripted 1 is what brings the second statement about. The rule repeats the run of
  // spaces after SELECT because it is matched against the statement text.
  state->rules.push_back({"SELECT     tav_Classificazione", false,
                          Rows({"tav_Classificazione"}, {{Value::Integer(1)}})});
  AggiornaCategoriaAntiriciclaggio(ctx);
  EXPECT_EQ(state->statements,
            (std::vector<std::string>{
                "SELECT     tav_Classificazione From agTipiAttiv WHERE     (tav_Descrizione = 'Antiriciclaggio') AND "
                "(tav_IDTipoAdempimento = 28)",
                "Update agTipiAttiv SET tav_Classificazione = 2 WHERE (tav_Descrizione = 'Antiriciclaggio') AND "
                "(tav_IDTipoAdempimento = 28)"}));
}

// The engine's row writer cannot insert into a table without a key column,
// so the writes of new values are shown on the scripted backend above; here
// every value is already present and only the lookups and the correction run.
TEST_F(Antiriciclaggio, SeedingOnTheEngineFindsValuesUnderAnyKeyAndCorrectsCode03) {
  SKIP_IF(skip);
  LogCapture log;
  std::string batch;
  for (const auto& v : kOperazioni) {
    // The correct 03 is left out so that the row with the old wording, added after the loops, is
    // the one the procedure finds.
    if (v.rfind("03*", 0) == 0) continue;
    // Code 04 is stored under a foreign key to show that the lookup goes by cfg_Valore alone: the
    // row counts as present and keeps its key.
    const std::string key = v.rfind("04*", 0) == 0 ? "ALTRA-CHIAVE" : "ANTIRICICLAGGIO-TIPI-OPERAZIONI";
    batch += "INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, '" + key + "', '" + db::DbSession::SqlText(v) + "')\r\n";
  }
  for (const auto& v : kIdentificazione)
    batch += "INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'ANTIRICICLAGGIO-TIPI-IDENTIFICAZIONE', '" +
             db::DbSession::SqlText(v) + "')\r\n";
  batch += "INSERT INTO ntrConfigurazioni VALUES (5, 5, 5, 'VECCHIA', '03*Qualsiasi altro operazione immobiliare')";
  ASSERT_TRUE(s->Execute(batch));
  AggiornaDB_RV_30_AntiRic(ctx);
  EXPECT_EQ(log.Errors(), 0);
  // Before the run there are 17 operations, 7 ways of identification and the old 03, which makes
  // 25. The same count afterwards means that 03 was corrected in place and nothing was inserted.
  EXPECT_EQ(Select(*s, "SELECT COUNT(*) FROM ntrConfigurazioni"), (std::vector<std::string>{"25"}));
  EXPECT_EQ(Select(*s, "SELECT cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, cfg_Valore FROM "
                       "ntrConfigurazioni WHERE cfg_Valore LIKE '03*%'"),
            (std::vector<std::string>{"0|0|0|ANTIRICICLAGGIO-TIPI-OPERAZIONI|" + kOperazioni[2]}));
  EXPECT_EQ(Select(*s, "SELECT cfg_CodConfig FROM ntrConfigurazioni WHERE cfg_Valore = '04*Gestione di denaro'"),
            (std::vector<std::string>{"ALTRA-CHIAVE"}));
  EXPECT_FALSE(s->SuppressErrors());
  // By now the old wording is gone and the new 03 is found by its own lookup, so a second run must
  // leave the dump unchanged.
  const std::string before = Dump();
  AggiornaDB_RV_30_AntiRic(ctx);
  EXPECT_EQ(Dump(), before);
}

}  // namespace
}  // namespace refdata
