// How a step or a loader takes a list of the release data.
//
//   const release::List* offices = ReleaseList(ctx, proc, "AggiornaDB_RV_34_SP1.UfficioEntrate");
//   if (!offices) return false;   // nothing written: the rung stays unwritten
//
// The ladder checks every list a rung needs before the rung runs, so a step
// normally meets only valid lists. A list that is missing or invalid all the
// same (a procedure run outside the ladder, a list not declared for its rung)
// is reported under the caller's handler and recorded as a piece not built,
// so that the ladder stops at that rung without writing it.
#pragma once

#include <string>
#include <string_view>

#include "release/ReleaseData.h"
#include "steps/StepContext.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace steps {

// The error number of release data that cannot be used.
inline constexpr long kReleaseDataNotValid = 1002;

inline const release::List* ReleaseList(StepContext& ctx, sys::Procedure& proc, std::string_view name) {
  const release::List* list = nullptr;
  std::string problem;
  if (!ctx.release) {
    problem = "release data " + std::string(name) + ": no release data folder is configured";
  } else {
    const release::Check& check = ctx.release->Verify(name);
    list = ctx.release->Get(name);
    if (!list) problem = "release data " + check.Text();
  }
  if (!list) {
    sys::MarkNotBuilt(problem);
    proc.Do([&] { sys::Raise(kReleaseDataNotValid, problem); });
    return nullptr;
  }
  // Placeholder rows are said so once per use, in the caller's name.
  if (list->Placeholder()) {
    std::string who = proc.Handler();
    if (auto arrow = who.find("->"); arrow != std::string::npos) who = who.substr(arrow + 2);
    proc.Do([&] {
      sys::LogService::Instance().LogInfo("TelvaroDB",
                                          who + ": placeholder rows from " + list->Path() +
                                              " (not official reference data)",
                                          "");
    });
  }
  return list;
}

}  // namespace steps
