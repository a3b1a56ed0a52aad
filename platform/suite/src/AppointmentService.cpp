#include "suite/AppointmentService.h"

#include "system/ErrorPattern.h"

namespace suite {

void AppointmentService::SetAppointmentType(int64_t tavId) {
  if (!session_) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  appointmentType_ = tavId;
}

}  // namespace suite
