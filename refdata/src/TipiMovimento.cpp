/*
 * Sets up the cash ledger of one subject: its accounts, the operators' access to them and the
 * standard movement types. CreaTipiCCF finds or creates the cash and bank accounts and passes
 * their IDs back through its reference parameters. CreaTipiMov needs such IDs to turn the account
 * kinds in kTipiMovimento into real accounts, so the accounts come first. Both look up what exists
 * before they insert, and leave existing rows as they are.
 */
#include "refdata/TipiMovimento.h"

#include <memory>
#include <string>
#include <vector>

#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"

namespace refdata {

namespace {

using LD = suite::LedgerSettings::Default;
constexpr ContoTipo N = ContoTipo::Nessuno, C = ContoTipo::Cassa, B = ContoTipo::Banca;

}  // namespace

// The description is what CreaTipiMov searches for, so rewording one here adds a new type beside
// the old one in ledgers already set up. The bound must match the number of rows: with fewer rows
// the remaining entries would be empty, and CreaTipiMov would still process them.
const TipoMovimento kTipiMovimento[20] = {
    {"Trasferimento", 4, N, N, 7, "05/91/78/Z2", "", std::nullopt},
    {"Incasso", 1, N, N, 3, "48", "", LD::Incasso},
    {"Deposito", 1, N, N, 3, "48", "", LD::Deposito},
    {"Restituzione deposito", 2, N, N, 3, "13/26", "", LD::RestituzioneDeposito},
    {"Spesa", 2, N, N, 3, "43", "", LD::Spesa},
    {"Bollo", 2, C, N, 1, "", "PCT", LD::Bollo},
    {"Pagamento unico", 2, B, N, 2, "19", "PCT", LD::PagamentoUnico},
    {"Pagamento nota credito", 2, N, N, 3, "13/43", "PNC", LD::PagamentoNotaCredito},
    {"Entrata generica", 1, N, N, 3, "48", "99", std::nullopt},
    {"Uscita generica", 2, N, N, 3, "13/43", "99", std::nullopt},
    {"Prelievo Bancomat", 4, C, B, 7, "05/91", "", std::nullopt},
    {"Pagamento utenze", 2, B, N, 2, "11/ZC/ZD/ZE", "PAG", std::nullopt},
    {"Emissione assegno bancario", 2, B, N, 2, "13", "", std::nullopt},
    {"Interessi", 1, B, N, 2, "18", "", std::nullopt},
    {"Competenze su CC", 2, B, N, 2, "18", "", std::nullopt},
    {"Imposte e tasse", 2, N, N, 3, "19", "", std::nullopt},
    {"Disposizione bonifico", 2, B, N, 2, "26", "", std::nullopt},
    {"Versamento di contante", 4, B, C, 3, "78", "", std::nullopt},
    {"Versamento di assegni", 4, B, C, 3, "Z2", "", std::nullopt},
    {"Bonifico a favore", 1, B, N, 2, "48", "", std::nullopt},
};

namespace {

// The values that differ from one account to the next. padre is the ID of the account above it, 0
// for an account at the top level.
struct Conto {
  int categoria;
  std::string_view descrizione;
  int64_t padre;
  std::string_view contoContabile;
};

// Inserts one account of the subject; its new ID, 0 when the write failed.
int64_t InserisciConto(sys::Procedure& proc, db::DbRowWriter& w, int32_t subject, const Conto& c) {
  int64_t id = 0;
  proc.Do([&] {
    w.Reset();
    w.Table("fmo_CasseContiFondi");
    w.KeyColumn("ccf_ID", 0);
    w.AddField("ccf_Categoria", false, db::Value::Integer(c.categoria));
    w.AddField("ccf_Descrizione", false, db::Value::Text(std::string(c.descrizione)));
    w.AddIdField("ccf_IDCCF", c.padre);
    w.AddField("ccf_UltimoSaldo", false, db::Value::Integer(0));
    for (const char* col : {"ccf_DataUltimoSaldo", "ccf_NumeroContoCorrente", "ccf_IBAN", "ccf_BIC", "ccf_CAB",
                            "ccf_ABI", "ccf_CIN"})
      w.AddField(col, false, db::Value::Text(""));
    w.AddField("ccf_ContoContabile", false, db::Value::Text(std::string(c.contoContabile)));
    w.AddIdField("ccf_IDRiferimento", subject);
    bool ok = false;
    w.Execute(0, id, ok);
    // Only a write reported as successful may give an ID; whatever Execute left in id is discarded
    // otherwise.
    if (!ok) id = 0;
  });
  return id;
}

// Gives one operator access to one account. Neither the new row's ID nor the outcome of the write
// is handed back to the caller.
void Concedi(sys::Procedure& proc, db::DbRowWriter& w, int64_t conto, int64_t operatore) {
  proc.Do([&] {
    // The same writer has just been used for other rows and tables, so it must be cleared first.
    w.Reset();
    w.Table("fmo_CCFOperatore");
    w.KeyColumn("fop_ID", 0);
    w.AddIdField("fop_ID_CCF", conto);
    w.AddIdField("fop_IDOperatore", operatore);
    w.AddField("fop_TipoAccesso", false, db::Value::Integer(3));
    int64_t id = 0;
    bool ok = false;
    w.Execute(0, id, ok);
  });
}

}  // namespace

// cassa and banca are outputs: each receives the ID of an existing account or of the new one.
// restrict chooses who gets access to new accounts: operators with suitable rights on this
// subject, or all supervisors.
void CreaTipiCCF(int32_t subject, int64_t& cassa, int64_t& banca, bool restrict, db::DbSession& session) {
  sys::Procedure proc("modShared->CreaTipiCCF");
  std::unique_ptr<db::DbRowWriter> w = session.NewRowWriter();
  const std::string s = std::to_string(subject);
  bool cassaNuova = false, bancaNuova = false;
  int64_t fondo = 0;

  // An account not known to be missing is not added: it may well be there.
  bool esiste = false, fallita = false;
  if (!proc.Do([&] {
        esiste = dbkit::EsisteRecord2(session, "fmo_CasseContiFondi", "ccf_Categoria", 1, "ccf_IDRiferimento",
                                      subject, "ccf_ID", cassa, true, &fallita);
      }))
    fallita = true;
  if (!esiste && !fallita) {
    cassa = InserisciConto(proc, *w, subject, {1, "Cassa contante", 0, "01.01"});
    // The expense fund hangs under the cash account, so that account must be written first to
    // supply its ID. The fund is created only together with it; where a cash account already
    // exists, the fund is not checked.
    fondo = InserisciConto(proc, *w, subject, {4, "Fondo spese", cassa, "01.01"});
    cassaNuova = true;
  }
  // Cleared so that the result of the cash lookup has no influence on the bank account.
  esiste = false;
  fallita = false;
  if (!proc.Do([&] {
        esiste = dbkit::EsisteRecord2(session, "fmo_CasseContiFondi", "ccf_Categoria", 2, "ccf_IDRiferimento",
                                      subject, "ccf_ID", banca, true, &fallita);
      }))
    fallita = true;
  if (!esiste && !fallita) {
    banca = InserisciConto(proc, *w, subject, {2, "Conto Corrente n°", 0, "02.01"});
    bancaNuova = true;
  }
  // Access is granted for new accounts only; on existing ones the operators' rights stay as they
  // were set.
  if (!cassaNuova && !bancaNuova) return;

  std::vector<int64_t> operatori;
  proc.Do([&] {
    const std::string sql = restrict ? "SELECT DISTINCT acc_idoperatore as IDOper, acc_accesso, acc_SoloLettura " +
                                           std::string("FROM opAccessi ") + "WHERE acc_idriferimento = " + s + " AND " +
                                           "acc_SoloLettura = 0"
                                     : "SELECT DISTINCT ope_ID as IDOper " + std::string("FROM opOperatori ") +
                                           "WHERE ope_Supervisore = 1";
    auto rs = session.OpenRecordset(sql, 3, 1, 2);
    if (!rs) return;
    for (; !rs->Eof(); rs->MoveNext()) {
      if (restrict) {
        // A NULL right is read as 0, which means no access, so such an operator is passed over.
        const int64_t accesso = rs->Field("acc_accesso").IsNull() ? 0 : rs->Field("acc_accesso").AsLong();
        const int64_t sola = rs->Field("acc_SoloLettura").IsNull() ? 0 : rs->Field("acc_SoloLettura").AsLong();
        // Bit 32 must be set in acc_accesso and clear in acc_SoloLettura. An access value of 33
        // (32 + 1) qualifies, 31 does not, since it holds only the lower bits.
        if ((accesso & 32) == 0 || (sola & 32) != 0) continue;
      }
      operatori.push_back(rs->Field("IDOper").AsLong());
    }
    rs->Close();
  });
  // The operators were read to the end before this point, so the writes begin after the recordset
  // is closed.
  for (int64_t op : operatori) {
    if (cassaNuova) {
      Concedi(proc, *w, cassa, op);
      Concedi(proc, *w, fondo, op);
    }
    if (bancaNuova) Concedi(proc, *w, banca, op);
  }
}

// Adds the movement types the subject does not have yet, recognised by description within that
// subject. A type already present is skipped entirely, so its default setting is not touched
// either.
void CreaTipiMov(suite::LedgerSettings& settings, int64_t cassa, int64_t banca, db::DbSession& session) {
  sys::Procedure proc("modShared->CreaTipiMov");
  std::unique_ptr<db::DbRowWriter> w = session.NewRowWriter();
  int64_t subject = 0;
  proc.Do([&] { subject = settings.SubjectID(); });
  // Returns 0 both for a kind without an account and for an account with no ID, which is why the
  // check in the loop compares with N as well. With cassa 0 and banca 12, "Interessi" is written
  // with account 12, while "Versamento di contante", which needs both, is skipped.
  auto conto = [&](ContoTipo t) -> int64_t { return t == ContoTipo::Cassa ? cassa : t == ContoTipo::Banca ? banca : 0; };
  for (const TipoMovimento& t : kTipiMovimento) {
    bool esiste = false, fallita = false;
    if (!proc.Do([&] {
          int64_t id = 0;
          esiste = dbkit::EsisteRecord2(session, "fmo_TipiMovimento", "tmo_Descrizione", std::string(t.descrizione),
                                        "tmo_IDRiferimento", subject, "", id, true, &fallita);
        }))
      continue;
    // A type not known to be missing is not added: it may well be there.
    if (esiste || fallita) continue;
    // Nor one whose account could not be had (its lookup or its write
    // failed): found by its description later, it would point at no account
    // for good.
    if ((t.conto != N && conto(t.conto) == 0) || (t.conto2 != N && conto(t.conto2) == 0)) continue;
    int64_t id = 0;
    bool ok = false;
    proc.Do([&] {
      w->Reset();
      w->Table("fmo_TipiMovimento");
      w->KeyColumn("tmo_ID", 0);
      w->AddField("tmo_CategoriaMov", false, db::Value::Integer(t.categoria));
      w->AddField("tmo_Descrizione", false, db::Value::Text(std::string(t.descrizione)));
      w->AddIdField("tmo_IDCCF", conto(t.conto));
      w->AddIdField("tmo_IDCCF2", conto(t.conto2));
      w->AddField("tmo_CategoriaCCF", false, db::Value::Integer(t.categorieConti));
      w->AddField("tmo_Default", false, db::Value::Integer(0));
      w->AddField("tmo_CausaliACBI", false, db::Value::Text(std::string(t.causaliACBI)));
      w->AddIdField("tmo_IDRiferimento", subject);
      w->AddField("tmo_CausaleContabile", false, db::Value::Text(std::string(t.causaleContabile)));
      w->Execute(0, id, ok);
    });
    // A type that could not be written has no ID to make a default of.
    if (t.predefinito && ok && id > 0) proc.Do([&] { settings.SetDefault(*t.predefinito, id); });
  }
}

}  // namespace refdata
