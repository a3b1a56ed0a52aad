#include "suite/ChartOfAccounts.h"

#include "system/ErrorPattern.h"

namespace suite {

bool ChartOfAccounts::Option(int /*number*/) const {
  if (!session_) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  return false;
}

}  // namespace suite
