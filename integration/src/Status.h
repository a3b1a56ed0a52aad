// --status and --history: what an administrator asks before and after a
// climb, read only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Options.h"
#include "integration/Ladder.h"
#include "release/ReleaseData.h"
#include "steps/Registry.h"

namespace integration {

// A rung still to climb, with what stands in its way.
struct PendingRung {
  const Rung* rung = nullptr;
  std::vector<std::string> notBuilt;   // its steps that are not built
  std::vector<release::Check> lists;   // the release-data lists its steps write, checked
  bool Usable() const;
};

// The rungs above `stored` (none for -99), each with its lists checked.
std::vector<PendingRung> PendingRungs(double stored, release::Pack& pack, const steps::Registry& procedures);

// The stored version of the practice database; `readable` false (and 0)
// when Versione cannot be read, as the ladder counts it.
double ReadStoredVersion(db::DbSession& session, bool& readable);

// "rung 49 (Suite Ornavia 4.0 SP9)", "between rungs 409 and 409.2", ...
std::string StoredPlace(double stored);

int ShowStatus(const ToolArgs& args);
int ShowHistory(const ToolArgs& args);

}  // namespace integration
