// The error lines of the run on standard error, and the one piece of console
// state they share with the console's texts: whether a text waits for its
// line end. Depends on nothing of the program's that can end the run, so
// that the stops can write their lines through it.
#pragma once

#include <string_view>

namespace feteroll {

// One line on standard error. When standard output and standard error are
// the same file (a terminal, `2>&1`) and a progress message waits for its
// line end there, the line starts on a line of its own. To a terminal, the
// bytes that could drive it are shown as ShownToTerminal shows them. Never
// fails.
void ErrorLine(std::string_view text);

namespace internal {

// Writes all bytes to a descriptor, going on after partial writes and
// interruptions: 0 or the errno.
[[nodiscard]] int WriteConsoleBytes(int fd, std::string_view bytes);
// Whether a console text waits for its line end, and its setting.
[[nodiscard]] bool ConsoleLineWaits();
void SetConsoleLineWaits(bool waits);
// The bytes as the descriptor is to get them: shown visibly where it is a
// terminal (ShownToTerminal), else as they are; `shown` holds the visible
// form where one was needed.
[[nodiscard]] std::string_view ForDescriptor(int fd, std::string_view bytes, std::string& shown);

}  // namespace internal

}  // namespace feteroll
