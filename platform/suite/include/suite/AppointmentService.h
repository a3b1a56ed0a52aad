// AppointmentService: the suite's appointment component
// {6911FD9D-0BFE-4913-8A27-A7F4E1EF7AD4}. The upgrade to Suite Ornavia 4.0
// SP6 hands it the practice session and then the activity type that the
// agenda uses for appointments; nothing is read back.
//
// This build keeps no appointment settings of its own: the component only
// holds what it is given.
#pragma once

#include <cstdint>

#include "dbaccess/DbSession.h"

namespace suite {

class AppointmentService {
 public:
  // First call after creation: the open practice session.
  void AttachSession(db::DbSession& session) { session_ = &session; }
  // The appointment activity type (tav_ID). RunError 91 before a session
  // was attached.
  void SetAppointmentType(int64_t tavId);

  int64_t AppointmentType() const { return appointmentType_; }

 private:
  db::DbSession* session_ = nullptr;
  int64_t appointmentType_ = 0;
};

}  // namespace suite
