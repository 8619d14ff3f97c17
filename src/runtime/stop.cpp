// Ending the run: error stops, exits and the signal handlers that remove an
// unfinished report before the process ends.
#include "runtime/stop.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "runtime/console_line.h"
#include "runtime/held_signals.h"
#include "runtime/mapped_window.h"

namespace feteroll {

namespace {

// The clean-ups every way out calls first, as registered (AtEveryStop).
std::array<void (*)(), 4> g_cleanups{};
volatile std::sig_atomic_t g_cleanupCount = 0;

void RunCleanups() {
  for (std::sig_atomic_t i = 0; i < g_cleanupCount; ++i) {
    g_cleanups[static_cast<std::size_t>(i)]();
  }
}

// The handlers run on a stack of their own, so that a run that overflows its
// stack still removes its temporary report.
alignas(16) std::array<char, 65536> g_signalStack{};

// The program the error lines name; set once, before anything can fail.
const char* g_program = "feteroll";

void OnEndingSignal(int sig, siginfo_t* info, void* /*context*/) {
  // A mapped user file cut under its reader: the reader goes on with zeros
  // and ends in 100.
  if (sig == SIGBUS && info != nullptr && internal::CoverCutWindow(*info)) {
    return;
  }
  RunCleanups();
  // Die of the signal as usual, so the caller sees how the run ended: it is
  // blocked while this handler runs and arrives, at its default, on return.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void OnOutOfMemory() { RunErrorStop(ENOMEM); }

template <typename Visit>
void ForEachEndingSignal(Visit visit) {
  const sigset_t ending = EndingSignals();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ending, sig) == 1) {
      visit(sig);
    }
  }
}

}  // namespace

void InstallStopHandlers(const char* program) {
  g_program = program;
  const HeldSignals held;
  stack_t stack{};
  stack.ss_sp = g_signalStack.data();
  stack.ss_size = g_signalStack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction act {};
  act.sa_sigaction = OnEndingSignal;
  act.sa_flags = SA_ONSTACK | SA_SIGINFO;
  sigfillset(&act.sa_mask);
  ForEachEndingSignal([&act](int sig) {
    struct sigaction old {};
    ::sigaction(sig, &act, &old);
    // A signal the caller chose to ignore (nohup, a background job) stays
    // ignored: put back at once, while every signal is still held.
    if (old.sa_handler == SIG_IGN) {
      ::sigaction(sig, &old, nullptr);
    } else if (sig == SIGBUS) {
      internal::NoteCutWindowsCovered();
    }
  });
  // A file size limit then fails the write (EFBIG) instead of killing the run.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  std::set_new_handler(OnOutOfMemory);
}

void AtEveryStop(void (*cleanup)()) {
  const HeldSignals held;
  if (static_cast<std::size_t>(g_cleanupCount) < g_cleanups.size()) {
    g_cleanups[static_cast<std::size_t>(g_cleanupCount)] = cleanup;
    g_cleanupCount = g_cleanupCount + 1;
  }
}

void BecomeReaderProcess() {
  g_cleanupCount = 0;
  std::set_new_handler([] { ::_exit(1); });
  sigset_t hold = EndingSignals();
  sigset_t faults;
  sigemptyset(&faults);
  for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGABRT}) {
    sigdelset(&hold, fault);
    sigaddset(&faults, fault);
  }
  ::pthread_sigmask(SIG_BLOCK, &hold, nullptr);
  ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);  // held too, where the run forked it with all held
}

namespace {

// The reason for run-time error n, without allocating.
const char* RunErrorReason(int n) {
  switch (n) {
    case kErrorShortWrite: return "a disk write stored fewer bytes than asked (disk full or file size limit)";
    case kErrorClockOutOfRange:
      return "the clock stands outside 1970-01-01 to 2037-12-31, where the report's dates are defined";
    case kErrorFolderRemoved: return "the report's folder was removed during the run: there is nowhere to write it";
    default: return std::strerror(n);
  }
}

// The one line of run-time error n, without its line end, cut to fit
// `line`; allocates nothing, so that running out of memory can report it.
std::string_view FormatRunErrorLine(std::span<char> line, std::string_view program, int n, std::string_view reason) {
  if (reason.empty()) {
    reason = RunErrorReason(n);
  }
  const int length =
      std::snprintf(line.data(), line.size(), "%.*s: run-time error %d: %.*s", static_cast<int>(program.size()),
                    program.data(), n, static_cast<int>(reason.size()), reason.data());
  const std::size_t kept = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), line.size() - 1);
  return {line.data(), kept};
}

constexpr std::size_t kRunErrorLineBytes = 512;

}  // namespace

const char* ProgramName() { return g_program; }

std::string RunErrorText(int n, std::string_view reason, std::string_view program) {
  std::array<char, kRunErrorLineBytes> line{};
  return std::string(FormatRunErrorLine(line, program.empty() ? g_program : program, n, reason));
}

void RunErrorStop(int n, std::string_view reason) {
  RunCleanups();
  std::array<char, kRunErrorLineBytes> line{};
  ErrorLine(FormatRunErrorLine(line, g_program, n, reason));
  ::_exit(n);
}

void ExitProgram(int status) {
  RunCleanups();
  ::_exit(status);
}

}  // namespace feteroll
