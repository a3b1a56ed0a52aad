// The usufruct coefficient table prTabUsufrutto, refreshed from the copy in
// PathDati\Temp\TelvaroDB.mdb while the database holds no row valid in the
// edition's year.
#pragma once

#include "steps/StepContext.h"

namespace refdata {

// The current edition.
inline constexpr int kEdizioneUsufrutto = 2024;

// The refresh for validity year `year`: false only when the Access file
// cannot be opened (after a message box); true otherwise.
bool AggiornaTabUsufrutto(steps::StepContext& ctx, int year);
// MainModule->IntegraTabUsufrutto: the refresh for the current edition.
bool IntegraTabUsufrutto(steps::StepContext& ctx);

}  // namespace refdata
