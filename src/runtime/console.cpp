// Console output: write(2) straight to the descriptors, so every message
// shows at once through pipes and files.
#include "runtime/console.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "runtime/stop.h"

namespace feteroll {

namespace {

// Whether the run was asked to write nothing to standard output, set once
// before its first console text.
bool g_consoleQuiet = false;

void ConsoleOutOrStop(std::string_view bytes) {
  std::string shown;
  if (const int e = internal::WriteConsoleBytes(STDOUT_FILENO, internal::ForDescriptor(STDOUT_FILENO, bytes, shown))) {
    RunErrorStop(e);
  }
}

}  // namespace

void SetConsoleQuiet() { g_consoleQuiet = true; }

void ConsoleWriteOrStop(const BoundedText& text) {
  if (g_consoleQuiet) {
    return;
  }
  ConsoleOutOrStop(View(text));
  internal::SetConsoleLineWaits(text.Length > 0 || internal::ConsoleLineWaits());
}

void ConsoleWriteLineOrStop(const BoundedText& text) {
  if (g_consoleQuiet) {
    return;
  }
  // The text and its line end in one write: one line never arrives in pieces.
  std::array<char, kMaxTextLength + 1> line{};
  std::memcpy(line.data(), text.Chars.data(), text.Length);
  line[text.Length] = '\n';
  ConsoleOutOrStop(std::string_view(line.data(), std::size_t{text.Length} + 1));
  internal::SetConsoleLineWaits(false);
}

bool ConsoleLineOpen() { return internal::ConsoleLineWaits(); }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace feteroll
