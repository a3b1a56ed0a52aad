// The deed-check (ISA) catalogue: check types errTipoErrori, their
// categories ispCategoria and the sanctions ispSanzione, aligned with the
// copy in PathDati\Temp\TelvaroDB.mdb, and the check types 111, 112 and 113
// that later releases expect at those very IDs.
#pragma once

#include <cstdint>

#include "refdata/Tariffe.h"
#include "steps/StepContext.h"

namespace refdata {

// The three catalogue tables made copies of the Access file's, on a
// practice session of their own; each only while the one before succeeded.
// False after a message box when the file cannot be opened, false when the
// session cannot be opened, else whether all three alignments succeeded.
bool AggiornaTabIsa(steps::StepContext& ctx, const SessionOpener& open = OpenPracticeSession);

// Check types 111 (address of the deed) and 112 (hour of signature); 112
// only once 111 is there. True when both are there afterwards, found or
// added.
bool AggiornaDB_RV_31_TabISA(steps::StepContext& ctx);

// Check type 113 (province of birth), then the warning about an old
// bankrupt database. True when 113 was there already or its insert
// succeeded.
bool AggiornaDB_RV_34_TabISA(steps::StepContext& ctx);

}  // namespace refdata
