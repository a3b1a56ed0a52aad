#include "suite/LedgerSettings.h"

#include "system/ErrorPattern.h"

namespace suite {

std::string_view LedgerSettings::Key(Default which) {
  switch (which) {
    case Default::Incasso: return "FMO_TIPOMOV_INCASSO";
    case Default::Deposito: return "FMO_TIPOMOV_DEPOSITO";
    case Default::RestituzioneDeposito: return "FMO_TIPOMOV_RESTITUZIONE_DEPOSITO";
    case Default::Spesa: return "FMO_TIPOMOV_SPESA";
    case Default::Bollo: return "FMO_TIPOMOV_BOLLO";
    case Default::PagamentoUnico: return "FMO_TIPOMOV_PAGAMENTO_UNICO";
    case Default::PagamentoNotaCredito: return "FMO_TIPOMOV_PAGAMENTO_NOTA_CREDITO";
  }
  return {};
}

std::string LedgerSettings::SetDefaultSql(int64_t subject, Default which, int64_t tmoId) {
  // Only numbers of ours and a key of ours reach the text.
  const std::string where = "WHERE cfg_IDRiferimento=" + std::to_string(subject) +
                            " AND cfg_IDModulo=0 AND cfg_IDSottoModulo=0 AND cfg_CodConfig='" + std::string(Key(which)) +
                            "'";
  const std::string value = "'" + std::to_string(tmoId) + "'";
  return "IF EXISTS (SELECT * FROM ntrConfigurazioni " + where + ")\r\n" +
         "UPDATE ntrConfigurazioni SET cfg_Valore=" + value + " " + where + "\r\n" +
         "ELSE\r\n" +
         "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
         "cfg_Valore) VALUES (" +
         std::to_string(subject) + ", 0, 0, '" + std::string(Key(which)) + "', " + value + ")";
}

bool LedgerSettings::SetDefault(Default which, int64_t tmoId) {
  if (!session_) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  if (subject_ == 0) sys::Raise(5, "Invalid procedure call or argument: no subject selected");
  return session_->Execute(SetDefaultSql(subject_, which, tmoId));
}

}  // namespace suite
