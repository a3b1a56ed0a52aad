#include "system/Interrupt.h"

#include <csignal>
#include <exception>

namespace sys {

namespace {
volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnStopSignal(int signal) { gSignal = signal; }
}  // namespace

int InterruptSignal() { return gSignal; }
void RequestInterrupt(int signal) { gSignal = signal; }
void ClearInterrupt() { gSignal = 0; }

bool MayRunStatement() {
  if (gSignal == 0) return true;
  if (std::uncaught_exceptions() > 0) return false;
  throw Interrupted{gSignal};
}

InterruptSignals::InterruptSignals() {
  ClearInterrupt();
  struct sigaction sa{};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART: the statement under way finishes undisturbed (no EINTR in
  // the database layers). SA_RESETHAND: a second signal ends the process.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &sa, &oldInt_);
  sigaction(SIGTERM, &sa, &oldTerm_);
}

InterruptSignals::~InterruptSignals() {
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
  // The request belonged to the run these handlers served.
  ClearInterrupt();
}

}  // namespace sys
