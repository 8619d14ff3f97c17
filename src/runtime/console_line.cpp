// Error lines, and the console's shared line state.
#include "runtime/console_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/file_location.h"
#include "text/text.h"

namespace feteroll {

namespace {

// Whether the last console text left its line open: the one piece of console
// state the whole run shares, error stops included.
bool g_consoleLineOpen = false;

bool SameFileOnBothStreams() {
  struct stat out {};
  struct stat err {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && internal::SameInode(out, err);
}

// Whether a byte could be shown otherwise to a terminal: checked first, so
// that a plain line (the one of running out of memory) allocates nothing.
bool MayNeedShowing(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t' && b != '\n') || b >= 0x7F;
  });
}

}  // namespace

namespace internal {

int WriteConsoleBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool ConsoleLineWaits() { return g_consoleLineOpen; }

void SetConsoleLineWaits(bool waits) { g_consoleLineOpen = waits; }

std::string_view ForDescriptor(int fd, std::string_view bytes, std::string& shown) {
  if (!MayNeedShowing(bytes) || ::isatty(fd) != 1) {
    return bytes;
  }
  shown = ShownToTerminal(bytes);
  return shown;
}

}  // namespace internal

void ErrorLine(std::string_view text) {
  if (g_consoleLineOpen && SameFileOnBothStreams()) {
    (void)internal::WriteConsoleBytes(STDERR_FILENO, "\n");
    g_consoleLineOpen = false;
  }
  std::string shown;
  text = internal::ForDescriptor(STDERR_FILENO, text, shown);
  // Written with its line end in one piece where it fits, without allocating:
  // this also reports running out of memory.
  std::array<char, 1024> line{};
  if (text.size() < line.size()) {
    std::memcpy(line.data(), text.data(), text.size());
    line[text.size()] = '\n';
    (void)internal::WriteConsoleBytes(STDERR_FILENO, std::string_view(line.data(), text.size() + 1));
  } else {
    (void)internal::WriteConsoleBytes(STDERR_FILENO, text);
    (void)internal::WriteConsoleBytes(STDERR_FILENO, "\n");
  }
}

}  // namespace feteroll
