#include "suite/BankruptDataInfo.h"

#include "system/ErrorPattern.h"

namespace suite {

namespace {

BankruptDataInfo::Factory& InstalledFactory() {
  static BankruptDataInfo::Factory factory;
  return factory;
}

}  // namespace

std::unique_ptr<BankruptDataInfo> BankruptDataInfo::Create() {
  const Factory& factory = InstalledFactory();
  std::unique_ptr<BankruptDataInfo> component = factory ? factory() : nullptr;
  if (!component) sys::Raise(kCannotCreateComponent, "ActiveX component can't create object");
  return component;
}

void BankruptDataInfo::SetFactory(Factory factory) { InstalledFactory() = std::move(factory); }

}  // namespace suite
