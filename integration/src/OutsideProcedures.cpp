#include "integration/Main.h"
#include "refdata/Procedures.h"

namespace integration {

const steps::Registry& BuiltInProcedures() {
  static const steps::Registry registry = [] {
    steps::Registry r = steps::DefaultRegistry();
    // Procedures of other rooms that Main and the closing phase call by name:
    // the /INDEX and /USUFRUTTO runs and the closing phase's document-database
    // and revenue-office steps.
    refdata::RegisterProcedures(r);
    return r;
  }();
  return registry;
}

}  // namespace integration
