// The command line of feteroll and feteroll-preview: options before the
// names, read by one parser for both programs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"

namespace feteroll {

// The programs that read their options here; Ics is feteroll-users ics,
// which takes the options that change its calendar.
enum class Program { Feteroll, Preview, Ics };

// What the options ask for; each left out is the program's own way.
struct CommandOptions {
  bool Quiet = false;       // -q, --quiet: nothing on standard output
  CalendarRules Rules;      // --leap-day, --week-start, --ahead
  bool IfBirthday = false;  // the preview's --if-birthday
  bool Raw = false;         // the preview's --raw
  bool Check = false;       // the preview's --check, among other options
  std::string Locale;       // --locale=TAG: the dates' language; empty, the program's English
};

// One option: its name (and short name), the shape of its value ("" for
// none, "a|b" for one of two words, else the value's name, as "N"), the
// programs that take it, its line of --help (lines broken at "\n"; the
// preview's own where PreviewHelp is not empty), and what it sets. Set is
// given a value that is present and not empty when Value is not empty;
// it returns what is wrong with it, or nothing. The table of them
// (Options) drives the parsing and --help of every program, so an option is
// one row of it.
constexpr unsigned kForFeteroll = 1;
constexpr unsigned kForPreview = 2;
constexpr unsigned kForIcs = 4;
unsigned ProgramBit(Program program);
struct OptionSpec {
  std::string_view Name;
  std::string_view Short;
  std::string_view Value;
  unsigned Programs;
  std::string_view Help;
  std::string_view PreviewHelp;
  std::optional<std::string> (*Set)(const OptionSpec& self, std::string_view value, CommandOptions& options);
};
std::span<const OptionSpec> Options();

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

// Applies one argument that begins with "-" as the program's option (the
// last of a repeated option wins); what is wrong with it, or nothing.
std::optional<std::string> ApplyOption(Program program, std::string_view argument, CommandOptions& options);

// The lines of --help that list the program's options.
std::string OptionLines(Program program);

}  // namespace feteroll
