// The cash ledger of an invoicing subject: its standard accounts with the
// operators' rights on them, and its standard movement types with the ones
// the suite uses by default.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dbaccess/DbSession.h"
#include "suite/LedgerSettings.h"

namespace refdata {

// Which account a movement type's account column names.
enum class ContoTipo { Nessuno, Cassa, Banca };

struct TipoMovimento {
  std::string_view descrizione;
  int categoria;  // 1 incoming, 2 outgoing, 4 transfer
  ContoTipo conto, conto2;
  int categorieConti;  // sum of 1 cash, 2 bank account, 4 fund
  std::string_view causaliACBI;
  std::string_view causaleContabile;
  std::optional<suite::LedgerSettings::Default> predefinito;
};

// The standard movement types, in the order they are looked for.
extern const TipoMovimento kTipiMovimento[20];

// modShared->CreaTipiCCF: finds or creates the subject's cash account (with
// its expense fund) and bank account; the IDs go into `cassa` and `banca`.
// Operators get rights only on the accounts created now: with `restrict` the
// subject's users whose access has bit 32 and whose read-only flag has not,
// otherwise the supervisors.
void CreaTipiCCF(int32_t subject, int64_t& cassa, int64_t& banca, bool restrict, db::DbSession& session);

// modShared->CreaTipiMov: finds or creates the standard movement types of the
// subject selected in `settings`; a default is written into the settings
// only for a type created now.
void CreaTipiMov(suite::LedgerSettings& settings, int64_t cassa, int64_t banca, db::DbSession& session);

}  // namespace refdata
