// Holding off the signals that end a run, for steps that must not be cut in
// two. Depends on nothing of the program's, so that any file of the runtime
// may hold them.
#pragma once

#include <csignal>

namespace feteroll {

// The signals whose default action ends the process, the real-time signals
// among them.
sigset_t EndingSignals();

// Keeps the ending signals from arriving while held, for steps that must not
// be cut in two (making the temporary report and recording its name).
struct HeldSignals {
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t saved_{};  // the signal mask before
};

}  // namespace feteroll
