// The program driver: the run from start to end, the command line, the
// console messages and the exit status.
#pragma once

namespace feteroll {

// feteroll USERFILE OUTPUT TEMPLATE: runs the program on main's arguments on
// the linked clock and ends the process with the run's exit status; it never
// returns. The stop handlers come first, so that even copying the arguments
// cannot fail in any way but the run's own (out of memory is error 12).
[[noreturn]] void RunProgram(int argc, char** argv);

// feteroll-preview DATE [TIME] USERFILE TEMPLATE: the report the program
// would write at that local moment, on standard output and nowhere else.
[[noreturn]] void RunPreview(int argc, char** argv);

}  // namespace feteroll
