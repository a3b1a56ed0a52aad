// The anti-money-laundering register: its two code lists kept as settings,
// identification data unpacked from the identity-document text, the
// register's agenda activity and every user's access right to it.
#pragma once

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
// earlier versions stored it, apostrophes doubled.
void AggiornaCfg_AUA_RV30(steps::StepContext& ctx, db::DbRowWriter& writer, std::string_view key,
                          std::string_view value);

// MainModule->AggiornaDB_RV_30_AntiRic: both code lists (correcting the old
// wording of operation type 03), then the unpacking below. Runs with the
// session's SuppressErrors on and gives the session back as it found it.
void AggiornaDB_RV_30_AntiRic(steps::StepContext& ctx);

// The UPDATE that unpacks one per_Documento holding "text#TDDMMYYYY", or an
// empty text when the value holds no '#'. Every piece taken from the value is
// written as a literal: a way of identification that is not a digit is
// quoted, the date pieces are escaped.
std::string AggiornaPersonaDocumentoSql(long perId, std::string_view documento);
// MainModule->AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento: every person
// whose document text holds a '#'. Nothing without a session.
void AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento(steps::StepContext& ctx);

// MainModule->AggiornaCategoriaAntiriciclaggio: the register's activity
// classified 1 becomes 2. Runs with SuppressErrors on, restored at the end.
void AggiornaCategoriaAntiriciclaggio(steps::StepContext& ctx);

// MainModule->ImpostaAccesso_Antiriciclaggio: every user without the
// register's right (bit 4096) gains it; answers the statement's success.
bool ImpostaAccesso_Antiriciclaggio(steps::StepContext& ctx);

}  // namespace refdata
