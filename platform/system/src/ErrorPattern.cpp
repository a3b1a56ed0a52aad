#include "system/ErrorPattern.h"

#include "system/LogService.h"

namespace sys {

namespace {
thread_local Procedure* tCurrent = nullptr;
}

RunError::RunError(long number, std::string description)
    : std::runtime_error(std::to_string(number) + " (" + description + ")"),
      number_(number),
      description_(std::move(description)) {}

std::string RunError::Text() const { return std::to_string(number_) + " (" + description_ + ")"; }

void Raise(long number, std::string description) { throw RunError(number, std::move(description)); }

Procedure::Procedure(std::string handler) : handler_(std::move(handler)), outer_(tCurrent) { tCurrent = this; }

Procedure::~Procedure() { tCurrent = outer_; }

Procedure* Procedure::Current() { return tCurrent; }

void Procedure::Handle(long number, const std::string& description, const Procedure* reportedBy) {
  int action = kPassUp;
  if (reportedBy != this) {
    LogService& log = LogService::Instance();
    action = log.ReportError(log.ExecutableName(), handler_,
                             std::to_string(number) + " (" + description + ")");
  }
  if (action == kPassUp) {
    RunError up(number, description);
    up.reportedBy = this;
    throw up;
  }
}

void ReportDataAccessError(const db::DbError& error) {
  LogService& log = LogService::Instance();
  Procedure* current = Procedure::Current();
  int action = log.ReportError(log.ExecutableName(), current ? current->Handler() : "DbSession", error.Text());
  if (action == kPassUp) {
    RunError up(error.number, error.description);
    up.reportedBy = current;
    throw up;
  }
}

namespace {
std::vector<std::string>& NotBuiltRecord() {
  static std::vector<std::string> record;
  return record;
}
}  // namespace

void MarkNotBuilt(std::string what) { NotBuiltRecord().push_back(std::move(what)); }

std::vector<std::string> TakeNotBuilt() {
  std::vector<std::string> out;
  out.swap(NotBuiltRecord());
  return out;
}

}  // namespace sys
