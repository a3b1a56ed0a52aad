// The procedures of this room that run control calls by name: the /INDEX
// and /USUFRUTTO runs, the closing phase's steps 4, 6 and 8, and the
// ladder's rung that classifies the anti-money-laundering activity.
#pragma once

#include "dbkit/Secondary.h"
#include "refdata/Antiriciclaggio.h"
#include "refdata/GestioneDocumentale.h"
#include "refdata/UfficiEntrate.h"
#include "refdata/Usufrutto.h"
#include "steps/Registry.h"

namespace refdata {

// Gives each name its function in `registry`.
inline void RegisterProcedures(steps::Registry& registry) {
  registry.Set("AggiornaTabellaAllaFirma", [](steps::StepContext& c) { return dbkit::AggiornaTabellaAllaFirma(c); });
  registry.Set("IntegraTabUsufrutto", [](steps::StepContext& c) { return IntegraTabUsufrutto(c); });
  registry.Set("AggiornaDB_GD_20", [](steps::StepContext& c) { return AggiornaDB_GD_20(c); });
  registry.Set("AggiornaDB_GD_RV_34_SP1", [](steps::StepContext& c) { return AggiornaDB_GD_RV_34_SP1(c); });
  registry.Set("CopiaTabella2SuiteModComuni", [](steps::StepContext& c) { return CopiaTabella2SuiteModComuni(c); });
  registry.Set("AllineaCodicUfficiEntrate", [](steps::StepContext& c) { return AllineaCodicUfficiEntrate(c); });
  // Rung 84 calls this one directly; it has no answer of its own.
  registry.Set("AggiornaCategoriaAntiriciclaggio", [](steps::StepContext& c) {
    AggiornaCategoriaAntiriciclaggio(c);
    return true;
  });
}

}  // namespace refdata
