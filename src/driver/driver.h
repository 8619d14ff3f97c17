// The program driver: the run from start to end, the command line, the
// console messages and the exit status.
#pragma once

#include <string>
#include <vector>

namespace feteroll {

// feteroll USERFILE OUTPUT TEMPLATE: runs the program on its arguments
// (without the program name) on the linked clock and ends the process with
// the run's exit status; it never returns.
[[noreturn]] void RunProgram(const std::vector<std::string>& arguments);

// feteroll-preview DATE [TIME] USERFILE TEMPLATE: the report the program
// would write at that local moment, on standard output and nowhere else.
[[noreturn]] void RunPreview(const std::vector<std::string>& arguments);

}  // namespace feteroll
