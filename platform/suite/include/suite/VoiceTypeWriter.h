// The suite's writer of voice types (paTipiVoce rows): the builders set its
// properties one by one and Save inserts the row.
//
// Only what our builders use is here. The "fee phase" property sets two
// columns: a fee phase is counted in the overhead base (tvo_InSpeseGenerali)
// and may be grouped on the invoice with the other phases
// (tvo_Raggruppabile); overhead and per-page items are neither.
#pragma once

#include <cstdint>
#include <string>

#include "dbaccess/DbSession.h"

namespace suite {

// Category codes as the builders pass them.
inline constexpr long kCategoriaAnticipazione = 2;  // stored as "A"
inline constexpr long kCategoriaOnorario = 3;       // stored as "O"

class VoiceTypeWriter {
 public:
  void SetSession(db::DbSession& session) { session_ = &session; }

  void TipoCalcolo(long value) { tipoCalcolo_ = value; }
  // 2 or 3; any other code is refused by Save.
  void Categoria(long code) { categoria_ = code; }
  void Descrizione(std::string value) { descrizione_ = std::move(value); }
  void ConNumero(bool value) { conNumero_ = value; }
  void QtyPercDefault(long value) { qtyPercDefault_ = value; }
  void ImportoDefaultEuro(double value) { importoDefaultEuro_ = value; }
  // tvo_InSpeseGenerali.
  void FaseOnorario(bool value) { faseOnorario_ = value; }
  void Arrotondabile(bool value) { arrotondabile_ = value; }
  void Imponibile(bool value) { imponibile_ = value; }
  void ConPercentuale(bool value) { conPercentuale_ = value; }
  // tvo_Raggruppabile.
  void Raggruppabile(bool value) { raggruppabile_ = value; }

  // Inserts one paTipiVoce row under a new key and returns its tvo_ID.
  // Raises sys::RunError when no session was given, the category code is
  // unknown, or the row cannot be written; nothing is written then.
  int64_t Save();

 private:
  db::DbSession* session_ = nullptr;
  long tipoCalcolo_ = 0;
  long categoria_ = 0;
  std::string descrizione_;
  bool conNumero_ = false;
  long qtyPercDefault_ = 0;
  double importoDefaultEuro_ = 0;
  bool faseOnorario_ = false;
  bool arrotondabile_ = false;
  bool imponibile_ = false;
  bool conPercentuale_ = false;
  bool raggruppabile_ = false;
};

}  // namespace suite
