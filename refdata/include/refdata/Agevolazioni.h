// Tax reliefs (ntrTipiAgevolazione) and the valuation coefficient of the
// buildings of cadastral group B (ntrCalcValoreImmobile).
//
// Reliefs carry explicit keys: agv_ID is written as an ordinary field and no
// counter is drawn. A relief is identified by its single-return code
// (agv_Unico) when that is not 0, otherwise by its ID.
//
// Each procedure runs under the common error pattern ("MainModule->" + its
// name) on the shared practice session of the step context; a failed
// statement is reported and the procedure goes on with the next one.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace refdata {

// The relief with single-return code `unico` (or, for code 0, with ID
// `idAgevolazione`) when one exists: its agv_ID, nothing changed. Otherwise
// inserts it through `writer` with base 0, fee percentage 0, form letter "X",
// no electronic-filing code and the values given, and answers
// `idAgevolazione`. Answers 0 when the insert failed, or when the lookup
// could not be made (then nothing is written): callers add no rate that would
// point at a relief that is not there.
int64_t InsTipoAgevolazione(steps::StepContext& ctx, db::DbRowWriter& writer, std::string_view descrizione,
                            long ambito, long tipoOggSogg, long tipoConv, long unico, int64_t idAgevolazione);

// Rewrites the relief table with the nineteen reliefs of version 6.5, in one
// transaction of the shared session: a delete or an insert that fails rolls
// it all back, and the table keeps the reliefs it had. True when it was
// committed.
bool AggiornaDB_65_ntrTipiAgevolazioni(steps::StepContext& ctx);

// The reliefs of June 2008: drops the superseded single-return codes 3, 12
// and 15 unless a tax rate uses them, marks codes 25, 27, 28, 29 with
// object/subject type 12 and adds reliefs 43, 44 and 45. Answers what adding
// the first of them answered.
int64_t SetAgevolazioniUnico_062008(steps::StepContext& ctx);

// The coefficient "Fabbricati cat. B Ottobre 2006" (168, +5%), added once.
// Leaves SuppressErrors of the shared session set, as the steps of its
// release line do. Answers true when it reached its end.
bool AggiornaDB_CalcoloValoreImmobiliCatB(steps::StepContext& ctx);

}  // namespace refdata
