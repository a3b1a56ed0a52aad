// The step procedures built so far, by suite release line, and the few
// pieces of them that tests check on their own (exact statement texts,
// reference rows). The ladder reaches them through the registry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "steps/StepContext.h"

namespace steps {

// ---- Suite Ornavia 6.0 ----

// The middleware address written into the setting 'ADG_URLMiddleware' when
// that row exists (the address quoted).
std::string MiddlewareUrlBatch(std::string_view url);
bool AggiornaDB_RV_60(StepContext& ctx);

// One act description of AggiornaDB_RV_60b.
struct DescrizioneAtto {
  int species;
  std::string_view code;
  std::string_view description;
  // The description looked up when it differs from the one written.
  std::string_view lookup;
  // Looked up by code and species, and written only when found.
  bool byCode;
};
const std::vector<DescrizioneAtto>& DescrizioniAtti60b();
bool AggiornaDB_RV_60b(StepContext& ctx);

}  // namespace steps
