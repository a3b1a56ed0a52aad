// Stopping a run on SIGINT or SIGTERM between two statements.
//
// While an InterruptSignals object lives, the first SIGINT or SIGTERM only
// records the request: the statement under way finishes, and the next
// statement of any procedure (Procedure::Do, and every statement of the
// shared session) throws Interrupted instead of running. A second signal
// ends the process as the default action does. The request ends with the
// object.
#pragma once

#include <signal.h>

namespace sys {

// Not a std::exception on purpose: no handler of the common error pattern
// catches it, so it leaves every procedure unreported, up to the code that
// installed the signal handlers.
struct Interrupted {
  int signal;
};

// The signal that asked the run to stop, 0 when none did.
int InterruptSignal();
inline bool InterruptRequested() { return InterruptSignal() != 0; }
// What the handler does (also for tests).
void RequestInterrupt(int signal);
void ClearInterrupt();
// Throws Interrupted when a stop was requested. While another exception is
// already on its way up (a statement in a destructor) it answers false
// instead, so that the statement is skipped; true: the statement may run.
bool MayRunStatement();

class InterruptSignals {
 public:
  InterruptSignals();
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

 private:
  struct sigaction oldInt_{}, oldTerm_{};
};

}  // namespace sys
