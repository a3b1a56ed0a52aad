// LedgerSettings: the cash-ledger settings of one invoicing subject
// (opRiferimenti), the suite maker's component.
//
// We keep what our callers need: the selected subject and the movement types
// the suite uses by default. The defaults live in ntrConfigurazioni, one row
// per subject and default (cfg_IDRiferimento = the subject, module and
// sub-module 0, cfg_CodConfig = Key(which), cfg_Valore = the tmo_ID), and
// each setter writes its row at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbaccess/DbSession.h"

namespace suite {

class LedgerSettings {
 public:
  enum class Default {
    Incasso,               // collection
    Deposito,              // deposit
    RestituzioneDeposito,  // deposit refund
    Spesa,                 // expense
    Bollo,                 // stamp duty
    PagamentoUnico,        // single payment
    PagamentoNotaCredito,  // credit-note payment
  };

  void AttachSession(db::DbSession& session) { session_ = &session; }
  // Selects the subject by its rif_ID.
  void SelectSubject(int64_t rifId) { subject_ = rifId; }
  // The selected subject's rif_ID, 0 while none is selected.
  int64_t SubjectID() const { return subject_; }

  // Writes the default's movement type for the selected subject. False when
  // the statement fails (the session reports it); RunError 91 without a
  // session, 5 without a selected subject.
  bool SetDefault(Default which, int64_t tmoId);

  // The setting's key in ntrConfigurazioni.
  static std::string_view Key(Default which);
  // The batch SetDefault runs.
  static std::string SetDefaultSql(int64_t subject, Default which, int64_t tmoId);

 private:
  db::DbSession* session_ = nullptr;
  int64_t subject_ = 0;
};

}  // namespace suite
