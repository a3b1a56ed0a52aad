// The fees of a notary delegated to a judicial sale under DM 227/15: six
// fee schedules, seven voice types with their brackets, the act types'
// schedules, the advance items carried over from the schedules used before,
// the invoice aggregation schemes of the procedure and of the award winner,
// and two fields of the procedure's data card. Everything is found or
// created, so a second run adds nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace refdata {

// The whole build on the shared session; the act types and the schedule
// and scheme settings come from suite::JudicialSaleSettings.
void AggiornaContabilitàProcedura_DM227_15(steps::StepContext& ctx);

// The procedure's aggregation scheme from the voice types of phase 1,
// phase 2, property transfer, distribution, variation and overhead; its new
// sag_ID, or 0 when the scheme already exists (or could not be written).
int64_t CreaSchemaParcellaProceduraDM227_15(steps::StepContext& ctx, int64_t fase1, int64_t fase2,
                                             int64_t trasferimento, int64_t distribuzione, int64_t variazione,
                                             int64_t speseGenerali);
// The award winner's scheme from the voice types of the transfer charged to
// the award winner, variation and overhead; as above.
int64_t CreaSchemaParcellaAggiudicatarioDM227_15(steps::StepContext& ctx, int64_t trasferimento,
                                                  int64_t variazione, int64_t speseGenerali);
// One line of scheme `idSchema` and the voice type summed into it (none when
// `idTipoVoce` is 0 or less), through the caller's writer. Tests nothing
// for existence: the scheme-level test guards it.
void InserisciAggregatiParcellaDM227_15(int64_t idSchema, db::DbRowWriter& writer, std::string_view descrizione,
                                        int16_t ordine, std::string_view segno, int16_t tipoImporto,
                                        int64_t idTipoVoce);
// The two DM 227/15 fields on the act type's data card; a field type that
// exists already is not placed again.
void AggiornaSchedeDM227_15(steps::StepContext& ctx, int64_t idTipoAtto);

}  // namespace refdata
