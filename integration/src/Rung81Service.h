// Rung81Service: the suite component that rung 81 hands the practice
// database to after writing its version. The call is fixed (data-access
// object in, run with 1, nothing read back); what the component does is ours.
#pragma once

#include <functional>

#include "dbaccess/DbSession.h"

namespace integration {

class Rung81Service {
 public:
  using Work = std::function<void(db::DbSession&, int)>;
  explicit Rung81Service(Work work = {}) : work_(std::move(work)) {}
  // The data-access property.
  void SetDataAccess(db::DbSession* session) { session_ = session; }
  // The run operation. Without a session it raises error 91, as the suite's
  // component would on a missing object.
  void Run(int mode);

 private:
  Work work_;
  db::DbSession* session_ = nullptr;
};

}  // namespace integration
