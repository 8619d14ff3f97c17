// Ending the run: error stops, exits and the signal handlers that remove an
// unfinished report before the process ends.
#include "runtime/stop.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/console.h"
#include "runtime/temporary_file.h"

namespace feteroll {

namespace {

// Signals whose default action ends the process (the real-time signals are
// added at run time: their numbers are only known then).
constexpr std::array kEndingSignals = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                       SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                       SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The handlers run on a stack of their own, so that a run that overflows its
// stack still removes its temporary report.
alignas(16) std::array<char, 65536> g_signalStack{};

// The program the error lines name; set once, before anything can fail.
const char* g_program = "feteroll";

void OnEndingSignal(int sig) {
  internal::DiscardPendingTemporary();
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
  for (const int sig : kEndingSignals) {
    visit(sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    visit(sig);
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
  act.sa_handler = OnEndingSignal;
  act.sa_flags = SA_ONSTACK;
  sigfillset(&act.sa_mask);
  ForEachEndingSignal([&act](int sig) {
    struct sigaction old {};
    ::sigaction(sig, &act, &old);
    // A signal the caller chose to ignore (nohup, a background job) stays
    // ignored: put back at once, while every signal is still held.
    if (old.sa_handler == SIG_IGN) {
      ::sigaction(sig, &old, nullptr);
    }
  });
  // A file size limit then fails the write (EFBIG) instead of killing the run.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  std::set_new_handler(OnOutOfMemory);
}

HeldSignals::HeldSignals() {
  sigset_t all;
  sigemptyset(&all);
  ForEachEndingSignal([&all](int sig) { sigaddset(&all, sig); });
  ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

HeldSignals::~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

namespace {

// The reason for run-time error n, without allocating.
const char* RunErrorReason(int n) {
  switch (n) {
    case kErrorShortRecord: return "the user file ends in a short record (its size is not a whole number of records)";
    case kErrorShortWrite: return "a disk write stored fewer bytes than asked (disk full or file size limit)";
    case kErrorClockOutOfRange:
      return "the clock stands outside 1970-01-01 to 2037-12-31, where the report's dates are defined";
    case kErrorFolderRemoved: return "the report's folder was removed during the run: there is nowhere to write it";
    default: return std::strerror(n);
  }
}

}  // namespace

const char* ProgramName() { return g_program; }

std::string RunErrorText(int n) {
  return std::string(g_program) + ": run-time error " + std::to_string(n) + ": " + RunErrorReason(n);
}

void RunErrorStop(int n) {
  internal::DiscardPendingTemporary();
  std::array<char, 512> line{};
  const int length =
      std::snprintf(line.data(), line.size(), "%s: run-time error %d: %s", g_program, n, RunErrorReason(n));
  ErrorLine(std::string_view(line.data(), length < 0 ? 0
                                          : static_cast<std::size_t>(length) < line.size()
                                              ? static_cast<std::size_t>(length)
                                              : line.size() - 1));
  ::_exit(n);
}

void ExitProgram(int status) {
  internal::DiscardPendingTemporary();
  ::_exit(status);
}

}  // namespace feteroll
