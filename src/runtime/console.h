// The console: standard output for the run's messages, standard error for
// its error and warning lines (console_line.h). To a terminal, a text is
// shown with the bytes that could drive it in a visible form
// (ShownToTerminal); to a file or a pipe every byte passes.
#pragma once

#include <string_view>

#include "runtime/console_line.h"
#include "text/text.h"

namespace feteroll {

// Standard output, each text shown at once. A failed write ends the run with
// the system's error number.
void ConsoleWriteOrStop(const BoundedText& text);
// The same with the line's end, in one write.
void ConsoleWriteLineOrStop(const BoundedText& text);
// From now on the console's texts are written nowhere (a quiet run);
// standard error is written as before.
void SetConsoleQuiet();
// True while a text written by ConsoleWriteOrStop waits for its line end.
[[nodiscard]] bool ConsoleLineOpen();
// True when standard output is a terminal.
[[nodiscard]] bool StandardOutputIsTerminal();

}  // namespace feteroll
