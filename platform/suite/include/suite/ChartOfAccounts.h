// ChartOfAccounts: the suite's chart-of-accounts component, as the upgrade
// of the cash ledger uses it: it is handed the practice session and asked
// for numbered options.
//
// This build keeps no chart-of-accounts options of its own, so every option
// reads as not set; callers that hold an option as a restriction therefore
// work unrestricted.
#pragma once

#include "dbaccess/DbSession.h"

namespace suite {

class ChartOfAccounts {
 public:
  void AttachSession(db::DbSession& session) { session_ = &session; }
  // The option `number`: RunError 91 before a session was attached; false
  // for every option otherwise (none is kept).
  bool Option(int number) const;

 private:
  db::DbSession* session_ = nullptr;
};

}  // namespace suite
