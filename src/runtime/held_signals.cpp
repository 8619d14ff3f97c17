/*
 * Blocks the ending signals in the calling thread while a HeldSignals lives, then puts back the
 * mask saved at its start.
 */
#include "runtime/held_signals.h"

#include <pthread.h>

#include <array>

namespace feteroll {

sigset_t EndingSignals() {
  // The real-time signals are added at run time: their numbers are only
  // known then.
  constexpr std::array kEnding = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEnding) {
    sigaddset(&set, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    sigaddset(&set, sig);
  }
  return set;
}

HeldSignals::HeldSignals() {
  const sigset_t all = EndingSignals();
  ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

// Restoring the saved mask, not unblocking the set, keeps blocked what was blocked before, so
// holds can nest; a signal left pending arrives here.
HeldSignals::~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace feteroll
