// The program driver: the run from start to end, the command line, the
// console messages and the exit status.
#pragma once

#include <string>
#include <vector>

#include "birthdays/birthdays.h"
#include "report/report.h"
#include "runtime/runtime.h"

namespace feteroll {

// Everything one run holds from its start to its end.
struct RunState {
  ReportWindows Windows;
  BirthdayTable Table;
  TemplateSlots Slots;
  ReportPosition Position;
  OutputTextFile Report;
  TextFile Template;
};

// The banner's lines, the usage line and the progress texts.
inline constexpr const char* kTitleLine = "FETEROLL v2.00 - User Birthday Listing Compiler";
inline constexpr const char* kNoticeLine =
    "Lists this month's, this week's and next week's birthdays through a template.";
inline constexpr const char* kUsageLine = "Usage: <userfile> <output> <template>";

// Runs the program on its arguments (without the program name) and ends the
// process with the run's exit status; it never returns.
[[noreturn]] void RunProgram(const std::vector<std::string>& arguments);

}  // namespace feteroll
