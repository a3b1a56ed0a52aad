// The anti-money-laundering register: its two code lists kept as settings,
// identification data unpacked from the identity-document text, the
// register's agenda activity and every user's access right to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace refdata {

inline constexpr std::string_view kCfgTipiOperazioni = "ANTIRICICLAGGIO-TIPI-OPERAZIONI";
inline constexpr std::string_view kCfgTipiIdentificazione = "ANTIRICICLAGGIO-TIPI-IDENTIFICAZIONE";

// MainModule->AggiornaCfg_AUA_RV30: writes the setting (0, 0, 0, key, value)
// through `writer` unless a row of ntrConfigurazioni already holds the value
// under any key. A value with apostrophes also counts as present in the form
// earlier versions stored it, apostrophes doubled. A lookup that could not be
// made adds nothing.
void AggiornaCfg_AUA_RV30(steps::StepContext& ctx, db::DbRowWriter& writer, std::string_view key,
                          std::string_view value);

// MainModule->AggiornaDB_RV_30_AntiRic: both code lists (correcting the old
// wording of operation type 03), then the unpacking below. Runs with the
// session's SuppressErrors on and gives the session back as it found it.
void AggiornaDB_RV_30_AntiRic(steps::StepContext& ctx);

// One per_Documento holding "text#TDDMMYYYY", taken apart: the text before
// the first '#' (trimmed; empty when there is none), the way of
// identification T (one digit from 0 to 6, or none when blank or absent) and
// the date (eight digits making a real date, or none when absent). No value
// when the text holds no '#', or when T or the date is anything else.
struct DocumentoSpacchettato {
  std::string testo;
  std::optional<int> tipo;
  std::optional<db::DateTime> data;
};
std::optional<DocumentoSpacchettato> SpacchettaDocumento(std::string_view documento);
// MainModule->AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento: every person
// whose document text holds a '#' gets the pieces written back through the
// row writer (values bound). A text whose pieces are not valid is left as it
// is and logged by the person's ID alone. Nothing without a session.
void AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento(steps::StepContext& ctx);

// MainModule->AggiornaCategoriaAntiriciclaggio: the register's activity
// classified 1 becomes 2. Runs with SuppressErrors on, restored at the end.
void AggiornaCategoriaAntiriciclaggio(steps::StepContext& ctx);

// MainModule->ImpostaAccesso_Antiriciclaggio: every user without the
// register's right (bit 4096) gains it; answers the statement's success.
bool ImpostaAccesso_Antiriciclaggio(steps::StepContext& ctx);

}  // namespace refdata
