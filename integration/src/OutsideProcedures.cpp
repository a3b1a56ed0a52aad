#include "dbkit/Secondary.h"
#include "integration/Main.h"

namespace integration {

const steps::Registry& BuiltInProcedures() {
  static const steps::Registry registry = [] {
    steps::Registry r = steps::DefaultRegistry();
    // Procedures of other parts that Main and the closing phase call. Each
    // gets its function here when its part lands; until then the caller logs
    // that it is not built (or, for the two special runs, not available).
    r.Set("AggiornaTabellaAllaFirma",          // the /INDEX run
          static_cast<bool (*)(steps::StepContext&)>(&dbkit::AggiornaTabellaAllaFirma));
    r.Set("IntegraTabUsufrutto", {});          // the /USUFRUTTO run
    r.Set("AggiornaDB_GD_20", {});             // closing: document database
    r.Set("AggiornaDB_GD_RV_34_SP1", {});      // closing: document database
    r.Set("CopiaTabella2SuiteModComuni", {});  // closing: revenue offices into SuiteModComuni.mdb
    r.Set("AllineaCodicUfficiEntrate", {});    // closing: revenue-office and municipality codes
    return r;
  }();
  return registry;
}

}  // namespace integration
