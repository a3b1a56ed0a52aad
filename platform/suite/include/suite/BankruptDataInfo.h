// BankruptDataInfo: the suite maker's component that tells whether the
// bankrupt-persons database ("Gestione Falliti") is in use and current.
//
// How it decides both belongs to the suite's maker; this is the face our
// callers use. The component is installed by registering a factory; without
// one, Create raises RunError 429 ("ActiveX component can't create object"),
// as creating an unregistered component does in the suite.
#pragma once

#include <functional>
#include <memory>

#include "dbaccess/DbSession.h"

namespace suite {

class BankruptDataInfo {
 public:
  virtual ~BankruptDataInfo() = default;

  // First call after creation: the open practice-database session.
  virtual void AttachSession(db::DbSession& session) = 0;
  // True when the office uses the bankrupt database.
  virtual bool InUse() = 0;
  // True when the bankrupt database is at version 2.0.
  virtual bool IsVersion20() = 0;

  // A new instance of the installed component.
  static std::unique_ptr<BankruptDataInfo> Create();

  using Factory = std::function<std::unique_ptr<BankruptDataInfo>()>;
  // Installs the component (an empty factory uninstalls it).
  static void SetFactory(Factory factory);
};

// The error number of a component that cannot be created.
inline constexpr long kCannotCreateComponent = 429;

}  // namespace suite
