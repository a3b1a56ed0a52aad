#include "Rung81Service.h"

#include <string>

#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace integration {

void Rung81Service::Run(int mode) {
  if (!session_) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  if (work_) {
    work_(*session_, mode);
    return;
  }
  // The built-in component has no database work of its own; the line makes
  // the call visible in the log.
  sys::LogService::Instance().LogInfo("Rung81Service", "Run " + std::to_string(mode), "");
}

}  // namespace integration
