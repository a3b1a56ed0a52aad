// SuiteGlobals: the global object of the suite's component
// {908F65E1-61B0-11DF-B618-000C29FFA556}. The upgrade to Suite Ornavia 3.5
// hands it the practice session once and reads nothing back.
//
// This build keeps nothing of the suite's global state, so the session is
// only held; handing none is the missing object the suite would report.
#pragma once

#include "dbaccess/DbSession.h"

namespace suite {

class SuiteGlobals {
 public:
  // The one call: the open practice session.
  void AttachSession(db::DbSession& session) { session_ = &session; }
  db::DbSession* Session() const { return session_; }

 private:
  db::DbSession* session_ = nullptr;
};

}  // namespace suite
