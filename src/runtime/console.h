// The console: standard output for the run's messages, standard error for
// its error and warning lines.
#pragma once

#include <string_view>

#include "text/text.h"

namespace feteroll {

// Standard output, each text shown at once. A failed write ends the run with
// the system's error number.
void ConsoleWrite(const BoundedText& text);
// From now on ConsoleWrite and ConsoleWriteLine write nothing (a quiet run);
// standard error is written as before.
void SetConsoleQuiet();
void ConsoleWriteLine(const BoundedText& text);
// True while a text written by ConsoleWrite waits for the end of its line.
bool ConsoleLineOpen();
// True when standard output is a terminal, which a text that could drive it
// is shown to in a visible form (ShownToTerminal).
bool StandardOutputIsTerminal();

// One line on standard error. When standard output and standard error are
// the same file (a terminal, `2>&1`) and a progress message waits for its
// line end there, the line starts on a line of its own. Never fails.
void ErrorLine(std::string_view text);

}  // namespace feteroll
