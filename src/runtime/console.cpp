// Console output: write(2) straight to the descriptors, so every message
// shows at once through pipes and files.
#include "runtime/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/file_location.h"
#include "runtime/stop.h"

namespace feteroll {

namespace {

// Writes all bytes to a descriptor, going on after partial writes and
// interruptions; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether the last console text left its line open: the one piece of console
// state the whole run shares, error stops included.
bool g_consoleLineOpen = false;
// Whether the run was asked to write nothing to standard output, set once
// before its first console text.
bool g_consoleQuiet = false;

bool SameFileOnBothStreams() {
  struct stat out {};
  struct stat err {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && internal::SameInode(out, err);
}

void ConsoleOut(std::string_view bytes) {
  if (!WriteAll(STDOUT_FILENO, bytes)) {
    RunErrorStop(errno);
  }
}

}  // namespace

void SetConsoleQuiet() { g_consoleQuiet = true; }

void ConsoleWrite(const BoundedText& text) {
  if (g_consoleQuiet) {
    return;
  }
  ConsoleOut(View(text));
  g_consoleLineOpen = text.Length > 0 || g_consoleLineOpen;
}

void ConsoleWriteLine(const BoundedText& text) {
  if (g_consoleQuiet) {
    return;
  }
  // The text and its line end in one write: one line never arrives in pieces.
  std::array<char, kMaxTextLength + 1> line{};
  std::memcpy(line.data(), text.Chars.data(), text.Length);
  line[text.Length] = '\n';
  ConsoleOut(std::string_view(line.data(), std::size_t{text.Length} + 1));
  g_consoleLineOpen = false;
}

bool ConsoleLineOpen() { return g_consoleLineOpen; }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void ErrorLine(std::string_view text) {
  if (g_consoleLineOpen && SameFileOnBothStreams()) {
    WriteAll(STDERR_FILENO, "\n");
    g_consoleLineOpen = false;
  }
  // Written with its line end in one piece where it fits, without allocating:
  // this also reports running out of memory.
  std::array<char, 1024> line{};
  if (text.size() < line.size()) {
    std::memcpy(line.data(), text.data(), text.size());
    line[text.size()] = '\n';
    WriteAll(STDERR_FILENO, std::string_view(line.data(), text.size() + 1));
  } else {
    WriteAll(STDERR_FILENO, text);
    WriteAll(STDERR_FILENO, "\n");
  }
}

}  // namespace feteroll
