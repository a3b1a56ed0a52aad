// Ledger accounts, operators' rights and movement types of a subject, and the
// defaults kept by the ledger settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "refdata/TipiMovimento.h"
#include "suite/LedgerSettings.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

// Checks, against a practice database, how a subject's accounts and movement types are created and
// how its defaults are stored. CreaTipiCCF comes first in the chain: it hands back the cash and
// bank account IDs, which CreaTipiMov then writes into the types, storing some of the new type IDs
// as defaults through LedgerSettings. Those settings need a session and a subject before they can
// write. Tests read rows back as text with fields joined by "|", and run the creators twice to
// show that a repeat changes nothing.
class Movimenti : public testing::Test, protected PracticeDb {
 protected:
  // Returning early here does not stop the test body from running, so each TEST_F repeats SKIP_IF
  // before it touches the session.
  void SetUp() override {
    if (!skip.empty()) return;
    // With the counters at 0 the first ID drawn from each table is 1. The literal IDs expected in
    // the tests depend on this.
    Counters({"fmo_CasseContiFondi", "fmo_CCFOperatore", "fmo_TipiMovimento"}, 0);
    ASSERT_TRUE(s->Execute(
        "INSERT INTO opOperatori (ope_ID, ope_Supervisore) VALUES (1, 1)\r\n"
        "INSERT INTO opOperatori (ope_ID, ope_Supervisore) VALUES (2, 0)\r\n"
        "INSERT INTO opOperatori (ope_ID, ope_Supervisore) VALUES (3, 1)\r\n"
        // Subject 5: 10 may use the ledger, 11 lacks bit 32, 12 is read-only; 13 belongs to subject 6.
        "INSERT INTO opAccessi (acc_idoperatore, acc_Accesso, acc_SoloLettura, acc_idriferimento) VALUES (10, 33, 0, 5)\r\n"
        "INSERT INTO opAccessi (acc_idoperatore, acc_Accesso, acc_SoloLettura, acc_idriferimento) VALUES (11, 31, 0, 5)\r\n"
        "INSERT INTO opAccessi (acc_idoperatore, acc_Accesso, acc_SoloLettura, acc_idriferimento) VALUES (12, 32, 32, 5)\r\n"
        "INSERT INTO opAccessi (acc_idoperatore, acc_Accesso, acc_SoloLettura, acc_idriferimento) VALUES (13, 32, 0, 6)"));
  }
  // The order by ccf_ID is the order of creation as long as the IDs come from the counter; rows
  // inserted by hand with high IDs sort after them.
  std::vector<std::string> Conti() {
    return Select(*s, "SELECT ccf_ID, ccf_IDRiferimento, ccf_Categoria, ccf_Descrizione, ccf_IDCCF, ccf_ContoContabile, "
                      "ccf_UltimoSaldo, ccf_IBAN FROM fmo_CasseContiFondi ORDER BY ccf_ID");
  }
  // Ordering by fop_ID shows the order in which the rights were granted, so the expected lists
  // also fix the nesting of operators and accounts.
  std::vector<std::string> Diritti() {
    return Select(*s, "SELECT fop_ID_CCF, fop_IDOperatore, fop_TipoAccesso FROM fmo_CCFOperatore ORDER BY fop_ID");
  }
};

// The order of creation is cash account 1, expense fund 2 and bank account 3. The fund carries 1
// in ccf_IDCCF, which ties it to the cash account, and its ID is not handed back to the caller.
TEST_F(Movimenti, NewSubjectGetsItsAccountsAndTheSupervisorsTheirRights) {
  SKIP_IF(skip);
  LogCapture log;
  int64_t cassa = -1, banca = -1;
  CreaTipiCCF(5, cassa, banca, false, *s);
  EXPECT_EQ(cassa, 1);
  EXPECT_EQ(banca, 3);
  EXPECT_EQ(Conti(), (std::vector<std::string>{"1|5|1|Cassa contante|0|01.01|0|", "2|5|4|Fondo spese|1|01.01|0|",
                                               "3|5|2|Conto Corrente n°|0|02.01|0|"}));
  // Each supervisor gets all three accounts before the next one is served: operator 1 on accounts
  // 1, 2, 3, then operator 3 on the same. Operator 2 is no supervisor and gets none.
  EXPECT_EQ(Diritti(), (std::vector<std::string>{"1|1|3", "2|1|3", "3|1|3", "1|3|3", "2|3|3", "3|3|3"}));
  EXPECT_EQ(log.Errors(), 0);

  // A second run creates nothing and finds the same accounts.
  const std::string before = Dump();
  // Resetting both to -1 proves that the second run fills them from the rows it finds, not from
  // values left by the first.
  cassa = banca = -1;
  CreaTipiCCF(5, cassa, banca, false, *s);
  EXPECT_EQ(cassa, 1);
  EXPECT_EQ(banca, 3);
  EXPECT_EQ(Dump(), before);
}

// Covers the restricted mode with a cash account already there. Since cash account 40 is found,
// neither it nor a fund is created, and no rights are added to it; the only new row is the bank
// account, which takes ID 1 from the counter. Account 41 has the right category but belongs to
// subject 6, so it must not be returned.
TEST_F(Movimenti, OnlyTheNewBankAccountIsGrantedAndOnlyToQualifyingUsers) {
  SKIP_IF(skip);
  LogCapture log;
  ASSERT_TRUE(s->Execute(
      "INSERT INTO fmo_CasseContiFondi (ccf_ID, ccf_Categoria, ccf_Descrizione, ccf_IDCCF, ccf_IDRiferimento) "
      "VALUES (40, 1, 'Cassa', 0, 5)\r\n"
      // Another subject's bank account is not this subject's.
      "INSERT INTO fmo_CasseContiFondi (ccf_ID, ccf_Categoria, ccf_Descrizione, ccf_IDCCF, ccf_IDRiferimento) "
      "VALUES (41, 2, 'Banca', 0, 6)"));
  int64_t cassa = 0, banca = 0;
  CreaTipiCCF(5, cassa, banca, true, *s);
  EXPECT_EQ(cassa, 40);
  EXPECT_EQ(banca, 1);
  EXPECT_EQ(Select(*s, "SELECT ccf_ID, ccf_Categoria, ccf_IDRiferimento FROM fmo_CasseContiFondi ORDER BY ccf_ID"),
            (std::vector<std::string>{"1|2|5", "40|1|5", "41|2|6"}));
  // Only operator 10 passes: 33 is 32 + 1 and so holds bit 32, while 31 is 16 + 8 + 4 + 2 + 1 and
  // does not. Operator 12 has the bit but is read-only, and 13 is tied to another subject.
  EXPECT_EQ(Diritti(), (std::vector<std::string>{"1|10|3"}));
  EXPECT_EQ(log.Errors(), 0);
}

// Pins the SQL text and the order of the statements with a fake session. The lookups find nothing,
// so both accounts and the fund are created.
TEST(CreaTipiCCF, OperatorQueries) {
  for (bool restrict : {true, false}) {
    LogCapture log;
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    int64_t cassa = 0, banca = 0;
    CreaTipiCCF(7, cassa, banca, restrict, *s);
    // The count is asserted fatally because the indexes below would otherwise read past the end of
    // the vector.
    ASSERT_EQ(state->statements.size(), 6u);
    EXPECT_EQ(state->statements[0],
              "SELECT * FROM fmo_CasseContiFondi WHERE ccf_Categoria=1 AND ccf_IDRiferimento=7");
    EXPECT_EQ(state->statements[3],
              "SELECT * FROM fmo_CasseContiFondi WHERE ccf_Categoria=2 AND ccf_IDRiferimento=7");
    // The restricted query filters on subject and read-only flag but merely selects acc_accesso,
    // so bit 32 has to be tested on the rows read. The other query does not depend on the subject
    // at all.
    EXPECT_EQ(state->statements[5],
              restrict ? "SELECT DISTINCT acc_idoperatore as IDOper, acc_accesso, acc_SoloLettura FROM opAccessi "
                         "WHERE acc_idriferimento = 7 AND acc_SoloLettura = 0"
                       : "SELECT DISTINCT ope_ID as IDOper FROM opOperatori WHERE ope_Supervisore = 1");
    // The fund hangs under the cash account just drawn.
    ASSERT_EQ(state->writes.size(), 3u);
    // Write 0 is the cash account, write 1 the fund and write 2 the bank account. The fake gives
    // the cash account ID 1000, and the fund must carry that same number.
    EXPECT_EQ(state->writes[1].fields[2], (std::pair<std::string, Value>{"ccf_IDCCF", Value::Integer(1000)}));
  }
}

// Filters by subject because descriptions repeat between subjects, and orders by ID to show the
// types in the order they were created.
std::vector<std::string> Tipi(db::DbSession& s, int subject) {
  return Select(s, "SELECT tmo_Descrizione, tmo_CategoriaMov, tmo_IDCCF, tmo_IDCCF2, tmo_CategoriaCCF, tmo_Default, "
                   "tmo_CausaliACBI, tmo_CausaleContabile FROM fmo_TipiMovimento WHERE tmo_IDRiferimento = " +
                       std::to_string(subject) + " ORDER BY tmo_ID");
}

std::vector<std::string> Predefiniti(db::DbSession& s, int subject) {
  return Select(s, "SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni WHERE cfg_IDRiferimento = " +
                       std::to_string(subject) + " ORDER BY cfg_CodConfig");
}

// Accounts 40 and 41 are just numbers passed in; no account rows are inserted for them. A type
// that uses no particular account stores 0, and one that moves money between the two fills both
// columns: "Prelievo Bancomat" has 40 then 41, "Versamento di contante" 41 then 40.
TEST_F(Movimenti, MovementTypesAndTheirDefaults) {
  SKIP_IF(skip);
  LogCapture log;
  suite::LedgerSettings settings;
  settings.AttachSession(*s);
  settings.SelectSubject(5);
  CreaTipiMov(settings, 40, 41, *s);
  EXPECT_EQ(Tipi(*s, 5),
            (std::vector<std::string>{
                "Trasferimento|4|0|0|7|0|05/91/78/Z2|", "Incasso|1|0|0|3|0|48|", "Deposito|1|0|0|3|0|48|",
                "Restituzione deposito|2|0|0|3|0|13/26|", "Spesa|2|0|0|3|0|43|", "Bollo|2|40|0|1|0||PCT",
                "Pagamento unico|2|41|0|2|0|19|PCT", "Pagamento nota credito|2|0|0|3|0|13/43|PNC",
                "Entrata generica|1|0|0|3|0|48|99", "Uscita generica|2|0|0|3|0|13/43|99",
                "Prelievo Bancomat|4|40|41|7|0|05/91|", "Pagamento utenze|2|41|0|2|0|11/ZC/ZD/ZE|PAG",
                "Emissione assegno bancario|2|41|0|2|0|13|", "Interessi|1|41|0|2|0|18|",
                "Competenze su CC|2|41|0|2|0|18|", "Imposte e tasse|2|0|0|3|0|19|",
                "Disposizione bonifico|2|41|0|2|0|26|", "Versamento di contante|4|41|40|3|0|78|",
                "Versamento di assegni|4|41|40|3|0|Z2|", "Bonifico a favore|1|41|0|2|0|48|"}));
  // Only seven of the twenty types become defaults, and each value is the ID of the type just
  // created: "Bollo" is the sixth row, so its default is 6. The list is sorted by code, not by ID.
  EXPECT_EQ(Predefiniti(*s, 5), (std::vector<std::string>{
                                    "FMO_TIPOMOV_BOLLO|6", "FMO_TIPOMOV_DEPOSITO|3", "FMO_TIPOMOV_INCASSO|2",
                                    "FMO_TIPOMOV_PAGAMENTO_NOTA_CREDITO|8", "FMO_TIPOMOV_PAGAMENTO_UNICO|7",
                                    "FMO_TIPOMOV_RESTITUZIONE_DEPOSITO|4", "FMO_TIPOMOV_SPESA|5"}));
  EXPECT_EQ(log.Errors(), 0);

  // The second run must find all twenty types by description and leave types, defaults and
  // counters in the dump as they were.
  const std::string before = Dump();
  settings.AttachSession(*s);
  CreaTipiMov(settings, 40, 41, *s);
  EXPECT_EQ(Dump(), before);
}

// Subject 6 starts with two types, so eighteen are added to reach twenty. A default is written
// only along with a new type: "Incasso" exists without one and stays without, "Spesa" keeps 77
// although its type is 91. That gives five new defaults plus the old one, six in all.
TEST_F(Movimenti, AnExistingTypeLeavesItsDefaultUntouched) {
  SKIP_IF(skip);
  LogCapture log;
  ASSERT_TRUE(s->Execute(
      "INSERT INTO fmo_TipiMovimento (tmo_ID, tmo_Descrizione, tmo_IDRiferimento) VALUES (90, 'Incasso', 6)\r\n"
      "INSERT INTO fmo_TipiMovimento (tmo_ID, tmo_Descrizione, tmo_IDRiferimento) VALUES (91, 'Spesa', 6)\r\n"
      "INSERT INTO ntrConfigurazioni VALUES (6, 0, 0, 'FMO_TIPOMOV_SPESA', '77')\r\n"
      // The same description under subject 5 is another subject's type.
      "INSERT INTO fmo_TipiMovimento (tmo_ID, tmo_Descrizione, tmo_IDRiferimento) VALUES (92, 'Bollo', 5)"));
  suite::LedgerSettings settings;
  settings.AttachSession(*s);
  settings.SelectSubject(6);
  CreaTipiMov(settings, 1, 2, *s);
  EXPECT_EQ(Tipi(*s, 6).size(), 20u);
  const auto predefiniti = Predefiniti(*s, 6);
  EXPECT_EQ(predefiniti.size(), 6u);
  EXPECT_NE(std::find(predefiniti.begin(), predefiniti.end(), "FMO_TIPOMOV_SPESA|77"), predefiniti.end());
  EXPECT_EQ(std::count_if(predefiniti.begin(), predefiniti.end(),
                          [](const std::string& l) { return l.rfind("FMO_TIPOMOV_INCASSO|", 0) == 0; }),
            0);
  // The expected value is read from subject 6's own "Bollo" row, so a default pointing at row 92
  // of subject 5 would fail here.
  EXPECT_NE(std::find(predefiniti.begin(), predefiniti.end(), "FMO_TIPOMOV_BOLLO|" + Select(*s,
            "SELECT tmo_ID FROM fmo_TipiMovimento WHERE tmo_Descrizione = 'Bollo' AND tmo_IDRiferimento = 6").at(0)),
            predefiniti.end());
  EXPECT_EQ(log.Errors(), 0);
}

// An account that could not be had gives no movement type pointing at no
// account: found by its description later, such a type would never be
// mended. The types without an account, and those of the other account, are
// written.
TEST(CreaTipiMov, ATypeWhoseAccountIsMissingIsNotWritten) {
  struct Case {
    const char* refused;  // the account category refused
    std::vector<std::string> missing;  // the types not written
  };
  // The types that move money between cash and bank appear in both lists, since losing either
  // account is enough to leave them out. Sixteen types remain in the first case and ten in the
  // second.
  const std::vector<Case> cases = {
      {"1", {"Bollo", "Prelievo Bancomat", "Versamento di contante", "Versamento di assegni"}},
      {"2",
       {"Pagamento unico", "Prelievo Bancomat", "Pagamento utenze", "Emissione assegno bancario", "Interessi",
        "Competenze su CC", "Disposizione bonifico", "Versamento di contante", "Versamento di assegni",
        "Bonifico a favore"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    // Each case builds its own database, because the constraint added below would otherwise still
    // apply in the next one.
    PracticeDb db;
    SKIP_IF(db.skip);
    LogCapture log;
    db.Counters({"fmo_CasseContiFondi", "fmo_CCFOperatore", "fmo_TipiMovimento"}, 0);
    // The CHECK constraint makes the database reject the insert of one category, so CreaTipiCCF
    // fails on that account while the other can still be created. Errors are expected here, hence
    // no check on the log's error count.
    db.Run(std::string("ALTER TABLE fmo_CasseContiFondi ADD CONSTRAINT CK_Conto CHECK (ccf_Categoria <> ") +
           c.refused + ")");
    int64_t cassa = -1, banca = -1;
    CreaTipiCCF(5, cassa, banca, false, *db.s);
    suite::LedgerSettings settings;
    settings.AttachSession(*db.s);
    settings.SelectSubject(5);
    CreaTipiMov(settings, cassa, banca, *db.s);
    std::vector<std::string> expected;
    // Walking the table of types keeps the expected list in creation order, so the comparison also
    // shows that skipping a type does not disturb the ones after it.
    for (const auto& t : kTipiMovimento)
      if (std::find(c.missing.begin(), c.missing.end(), t.descrizione) == c.missing.end())
        expected.emplace_back(t.descrizione);
    EXPECT_EQ(Select(*db.s, "SELECT tmo_Descrizione FROM fmo_TipiMovimento ORDER BY tmo_ID"), expected);
    // Zero is a valid account for types such as "Spesa", so the query names only types that must
    // have one.
    EXPECT_EQ(Select(*db.s, "SELECT COUNT(*) FROM fmo_TipiMovimento WHERE (tmo_IDCCF = 0 AND tmo_Descrizione IN "
                            "('Bollo', 'Pagamento unico', 'Interessi')) OR (tmo_IDCCF2 = 0 AND tmo_Descrizione = "
                            "'Prelievo Bancomat')"),
              std::vector<std::string>{"0"});
  }
}

TEST_F(Movimenti, SettingsWriteAtOnceAndRefuseWithoutSessionOrSubject) {
  SKIP_IF(skip);
  LogCapture log;
  suite::LedgerSettings settings;
  // Each case lacks exactly one requirement, so the error number tells which check refused: no
  // session gives 91, subject 0 gives 5.
  struct Bad {
    bool attach;
    int64_t subject;
    long number;
  };
  for (const auto& b : std::vector<Bad>{{false, 5, 91}, {true, 0, 5}}) {
    suite::LedgerSettings unset;
    if (b.attach) unset.AttachSession(*s);
    unset.SelectSubject(b.subject);
    try {
      unset.SetDefault(suite::LedgerSettings::Default::Spesa, 1);
      ADD_FAILURE() << "no error " << b.number;
    } catch (const sys::RunError& e) {
      EXPECT_EQ(e.Number(), b.number);
    }
  }
  // Reading the table straight after SetDefault, with no saving call between, shows that the write
  // is immediate.
  settings.AttachSession(*s);
  settings.SelectSubject(9);
  EXPECT_TRUE(settings.SetDefault(suite::LedgerSettings::Default::Spesa, 11));
  EXPECT_EQ(Predefiniti(*s, 9), (std::vector<std::string>{"FMO_TIPOMOV_SPESA|11"}));
  // Setting the same default again replaces 11 with 12 in the existing row; a second row for the
  // code would show up in the list below.
  EXPECT_TRUE(settings.SetDefault(suite::LedgerSettings::Default::Spesa, 12));
  EXPECT_TRUE(settings.SetDefault(suite::LedgerSettings::Default::Bollo, 13));
  EXPECT_EQ(Predefiniti(*s, 9), (std::vector<std::string>{"FMO_TIPOMOV_BOLLO|13", "FMO_TIPOMOV_SPESA|12"}));
  EXPECT_EQ(Select(*s, "SELECT cfg_IDModulo, cfg_IDSottoModulo FROM ntrConfigurazioni WHERE cfg_IDRiferimento = 9"),
            (std::vector<std::string>{"0|0", "0|0"}));
  EXPECT_EQ(log.Errors(), 0);
}

}  // namespace
}  // namespace refdata
