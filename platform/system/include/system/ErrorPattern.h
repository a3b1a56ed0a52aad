// The common error pattern every procedure of TelvaroDB runs under.
//
// A procedure declares its handler once and runs each statement through it:
//
//   sys::Procedure proc("MainModule->NuovaVersioneTelvaro");
//   proc.Do([&] { text = sys::SqlNumber(n); });
//   proc.Do([&] { session.Execute("UPDATE Versione SET NumeroVersioneTelvaro=" + text); });
//
// An error inside a statement (a RunError, a data-access exception, or any
// other std::exception) is reported with LogService::ReportError(executable
// name, handler name, "number (description)"). When the answer is 1 the same
// error (number and description) is raised to the caller, whose own handler
// reports it in turn; otherwise Do returns false and the procedure goes on
// with its next statement. Nothing is swallowed without a report.
//
// Failures of the data-access layer (a statement that cannot run while
// SuppressErrors is false) are reported under the handler of the procedure
// running at that moment, through ReportDataAccessError.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>
#include <utility>

#include "dbaccess/DbError.h"
#include "system/Interrupt.h"

namespace sys {

class Procedure;

// An error in the suite's sense: a number and a description.
class RunError : public std::runtime_error {
 public:
  RunError(long number, std::string description);
  long Number() const { return number_; }
  const std::string& Description() const { return description_; }
  // "number (description)".
  std::string Text() const;

  // The procedure whose handler has already reported this error and asked for
  // it to be passed up; that handler raises it on without a second report.
  const Procedure* reportedBy = nullptr;

 private:
  long number_;
  std::string description_;
};

// Error numbers of our own.
namespace errnum {
inline constexpr long kObjectNotSet = 91;      // "Object variable or With block variable not set"
inline constexpr long kFileNotFound = 53;
inline constexpr long kInternal = 51;          // a C++ failure that is no suite error
inline constexpr long kOutOfMemory = 7;
}  // namespace errnum

// A piece of the program that is not built yet (a loader whose official
// reference lists are not in this build) records itself here when called,
// besides reporting its error. The procedures that call it go on as they
// would after any failed call, but the ladder, seeing the record, stops at
// that rung and does not write it as done: once the piece is built, the
// next run makes the rung again in full.
void MarkNotBuilt(std::string what);
// What was recorded since the last call (oldest first), cleared.
std::vector<std::string> TakeNotBuilt();

// Raises an error from inside a statement.
[[noreturn]] void Raise(long number, std::string description);

class Procedure {
 public:
  // `handler` is the module name, "->" and the procedure name.
  explicit Procedure(std::string handler);
  ~Procedure();
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

  const std::string& Handler() const { return handler_; }

  // Runs one statement. True when it ran without error; false when it failed
  // and the logger let the procedure go on. Throws RunError when the logger
  // answered 1. After SIGINT/SIGTERM it runs nothing and throws Interrupted
  // (see system/Interrupt.h).
  template <class Statement>
  bool Do(Statement&& statement) {
    if (InterruptRequested() && !MayRunStatement()) return false;
    try {
      std::forward<Statement>(statement)();
      return true;
    } catch (const RunError& e) {
      Handle(e.Number(), e.Description(), e.reportedBy);
    } catch (const db::DbException& e) {
      Handle(e.Error().number, e.Error().description, nullptr);
    } catch (const std::bad_alloc&) {
      Handle(errnum::kOutOfMemory, "Out of memory", nullptr);
    } catch (const std::exception& e) {
      Handle(errnum::kInternal, e.what(), nullptr);
    }
    return false;
  }

  // The innermost procedure of this thread, or nullptr.
  static Procedure* Current();

 private:
  // Reports (unless already reported by this handler) and raises on 1.
  void Handle(long number, const std::string& description, const Procedure* reportedBy);

  std::string handler_;
  Procedure* outer_;
};

// Wired as the error reporter of the shared DbSession: reports a data-access
// failure under the current procedure's handler ("DbSession" outside any) and
// raises it when the logger answers 1.
void ReportDataAccessError(const db::DbError& error);

}  // namespace sys
