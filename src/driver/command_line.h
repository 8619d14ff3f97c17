// The command line of feteroll and feteroll-preview: options before the
// names, read by one parser for both programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"

namespace feteroll {

enum class Program { Feteroll, Preview };

// What the options ask for; each left out is the program's own way.
struct CommandOptions {
  bool Quiet = false;       // -q, --quiet: nothing on standard output
  CalendarRules Rules;      // --leap-day=mar1|feb28, --week-start=sunday|monday
  bool IfBirthday = false;  // the preview's --if-birthday
  bool Raw = false;         // the preview's --raw
  bool Check = false;       // the preview's --check, among other options
  std::string Locale;       // --locale=TAG: the dates' language; empty, the program's English
};

// A command line read. Options are the leading arguments that begin with
// "-", up to "--" or the first that does not; the rest are names. A command
// line has options when it names one of the options below, holds "--", or
// begins with "-" (not with --help, --version or the preview's --check) and
// holds more arguments than feteroll's three names (the preview: more than
// one), so that an unknown option is told as such. Any
// other has none: every argument is a name and the program reads its
// arguments as it always has, so such a run is what it was. So is a
// feteroll run of exactly three arguments, whatever they begin with.
struct CommandLine {
  bool HasOptions = false;
  CommandOptions Options;
  std::vector<std::string> Names;
  // With options: what is wrong with the command line (the first thing),
  // said in one line.
  std::optional<std::string> Problem;
};
CommandLine ReadCommandLine(Program program, const std::vector<std::string>& arguments);

// The lines of --help that list the program's options.
std::string_view OptionLines(Program program);

}  // namespace feteroll
