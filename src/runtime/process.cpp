// Console output, the end of the run, and the signals that interrupt it.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "runtime/pending_report.h"
#include "runtime/runtime.h"

namespace feteroll {

namespace {

// The state the whole run and its signal handlers share: the unfinished
// report, and whether a console line is waiting for its end.
char g_pendingPath[4096];
volatile std::sig_atomic_t g_hasPending = 0;
bool g_consoleLineOpen = false;

void OnInterrupt(int sig) {
  internal::DiscardPendingReport();
  // Die of the signal as usual, so the caller sees how the run ended.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Writes all bytes to a descriptor, going on after partial writes; false with
// errno set on failure.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void ConsoleOut(std::string_view bytes) {
  if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
    RunErrorStop(errno);
  }
}

}  // namespace

namespace internal {

bool SetPendingReport(const char* path) {
  const std::size_t n = std::strlen(path);
  if (n >= sizeof g_pendingPath) {
    return false;
  }
  g_hasPending = 0;
  std::memcpy(g_pendingPath, path, n + 1);
  g_hasPending = 1;
  return true;
}

void ClearPendingReport() { g_hasPending = 0; }

void DiscardPendingReport() {
  if (g_hasPending != 0) {
    ::unlink(g_pendingPath);
    g_hasPending = 0;
  }
}

}  // namespace internal

void StartRuntime() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction act {};
    act.sa_handler = OnInterrupt;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

void ConsoleWrite(const BoundedText& text) {
  ConsoleOut(View(text));
  g_consoleLineOpen = text.Length > 0 || g_consoleLineOpen;
}

void ConsoleWriteLine(const BoundedText& text) {
  std::string line(View(text));
  line += '\n';
  ConsoleOut(line);
  g_consoleLineOpen = false;
}

std::string RunErrorText(int n) {
  std::string what;
  switch (n) {
    case kErrorShortRecord:
      what = "the user file ends in a short record (its size is not a whole number of records)";
      break;
    case kErrorShortWrite: what = "a disk write stored fewer bytes than asked (disk full or file size limit)"; break;
    case kErrorClockOutOfRange:
      what = "the clock stands outside 1970-01-01 to 2037-12-31, where the report's dates are defined";
      break;
    default: what = std::strerror(n); break;
  }
  return "feteroll: run-time error " + std::to_string(n) + ": " + what;
}

void RunErrorStop(int n) {
  internal::DiscardPendingReport();
  std::string line = RunErrorText(n) + '\n';
  // On a terminal, start on a fresh line rather than after an open progress message.
  if (g_consoleLineOpen && ::isatty(STDERR_FILENO) == 1) {
    line.insert(line.begin(), '\n');
  }
  WriteAll(STDERR_FILENO, line.data(), line.size());
  ::_exit(n);
}

void ExitProgram(int status) {
  internal::DiscardPendingReport();
  ::_exit(status);
}

}  // namespace feteroll
