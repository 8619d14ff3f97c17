// Reading the options before the names, from the one table of options.
#include "driver/command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "text/text.h"

namespace feteroll {

namespace {

// The choices of a value written "a|b": the first or the second, as the
// command line names them in a message.
std::string Choices(const OptionSpec& option) {
  const std::string_view value = option.Value;
  const std::size_t bar = value.find('|');
  const std::string name(option.Name);
  return name + "=" + std::string(value.substr(0, bar)) + " or " + name + "=" + std::string(value.substr(bar + 1));
}

// Sets `field` to `first` or `second` as the value is the first or the
// second word of the option's "a|b"; what is wrong with another value.
template <typename T>
std::optional<std::string> SetChoice(const OptionSpec& option, std::string_view value, T& field, T first, T second) {
  const std::size_t bar = option.Value.find('|');
  if (value != option.Value.substr(0, bar) && value != option.Value.substr(bar + 1)) {
    return "bad value " + QuotedOnOneLine(value) + " of option " + QuotedOnOneLine(option.Name) + ": it is " +
           Choices(option);
  }
  field = value == option.Value.substr(0, bar) ? first : second;
  return std::nullopt;
}

// The look-ahead's days: one to three decimal digits, 0 to kMaxAhead.
std::optional<std::int16_t> AheadDays(std::string_view value) {
  if (value.empty() || value.size() > 3) {
    return std::nullopt;
  }
  int days = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    days = days * 10 + (c - '0');
  }
  return days <= kMaxAhead ? std::optional(static_cast<std::int16_t>(days)) : std::nullopt;
}

using Value = std::string_view;
constexpr unsigned kBoth = kForFeteroll | kForPreview;
constexpr unsigned kCalendar = kBoth | kForIcs;

// Every option, in the order --help lists them. A row's Set applies a value
// that the row's Value shape has already been checked against (see Apply).
constexpr auto kOptions = std::to_array<OptionSpec>({
    {"--quiet", "-q", "", kBoth, "write nothing to standard output; errors still go to standard error",
     "write nothing to standard output: the status alone tells",
     [](const OptionSpec&, Value, CommandOptions& o) -> std::optional<std::string> {
       o.Quiet = true;
       return std::nullopt;
     }},
    {"--leap-day", "", "mar1|feb28", kCalendar,
     "a February 29 birthday in a common year falls on March 1 (the default)\nor on February 28", "",
     [](const OptionSpec& self, Value v, CommandOptions& o) {
       return SetChoice(self, v, o.Rules.Leap, LeapDay::March1, LeapDay::February28);
     }},
    {"--week-start", "", "sunday|monday", kCalendar,
     "weeks run from Sunday to Saturday (the default) or Monday to Sunday", "",
     [](const OptionSpec& self, Value v, CommandOptions& o) {
       return SetChoice(self, v, o.Rules.Week, WeekStart::Sunday, WeekStart::Monday);
     }},
    {"--ahead", "", "N", kCalendar, "also list the birthdays from today through N days on (0 to 366)", "",
     [](const OptionSpec& self, Value v, CommandOptions& o) -> std::optional<std::string> {
       const std::optional<std::int16_t> days = AheadDays(v);
       if (!days) {
         return "bad value " + QuotedOnOneLine(v) + " of option " + QuotedOnOneLine(self.Name) +
                ": it is a number of days from 0 to 366, in at most three digits";
       }
       o.Rules.Ahead = *days;
       return std::nullopt;
     }},
    {"--locale", "", "TAG", kBoth, "dates and ordinals in the language of TAG (de, fr_FR, pt-BR), from CLDR", "",
     [](const OptionSpec&, Value v, CommandOptions& o) -> std::optional<std::string> {
       // Whether ICU knows the tag is told when its names are loaded.
       o.Locale = std::string(v);
       return std::nullopt;
     }},
    {"--if-birthday", "", "", kForPreview, "print the report only when a birthday is on DATE; otherwise status 1", "",
     [](const OptionSpec&, Value, CommandOptions& o) -> std::optional<std::string> {
       o.IfBirthday = true;
       return std::nullopt;
     }},
    {"--raw", "", "", kForPreview, "pass every byte to a terminal too, unchanged", "",
     [](const OptionSpec&, Value, CommandOptions& o) -> std::optional<std::string> {
       o.Raw = true;
       return std::nullopt;
     }},
});

// What a value is told as in a message: "--ahead=N", "--leap-day=mar1 or
// --leap-day=feb28".
std::string ValueShape(const OptionSpec& option) {
  return option.Value.find('|') != std::string_view::npos ? Choices(option)
                                                          : std::string(option.Name) + "=" + std::string(option.Value);
}

const OptionSpec* Find(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.Name == name || (!option.Short.empty() && option.Short == name)) {
      return &option;
    }
  }
  return nullptr;
}

// Applies one option; what is wrong with it, or nothing. A later option
// sets its choice over an earlier one's: the last of a repeated option wins.
std::optional<std::string> Apply(Program program, std::string_view argument, CommandOptions& options) {
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  const std::optional<std::string_view> value =
      equals == std::string_view::npos ? std::nullopt : std::optional(argument.substr(equals + 1));
  if (program == Program::Preview && name == "--check" && !value) {
    options.Check = true;
    return std::nullopt;
  }
  if (name == "--help" || name == "--version") {
    return QuotedOnOneLine(name) + " stands alone: it takes no other argument";
  }
  const OptionSpec* option = Find(name);
  if (option == nullptr) {
    return "unknown option " + QuotedOnOneLine(argument);
  }
  if ((option->Programs & ProgramBit(program)) == 0) {
    return program == Program::Ics
               ? "option " + QuotedOnOneLine(name) +
                     " does not change the calendar; feteroll-users ics has no such option"
               : "option " + QuotedOnOneLine(name) + " is feteroll-preview's; feteroll has no such option";
  }
  if (option->Value.empty()) {
    if (value) {
      return "option " + QuotedOnOneLine(name) + " takes no value";
    }
    return option->Set(*option, {}, options);
  }
  if (!value || value->empty()) {
    return "option " + QuotedOnOneLine(name) + " needs a value: " + ValueShape(*option);
  }
  return option->Set(*option, *value, options);
}

// Checks only how many names follow the options, not what they say. With --check the preview wants
// just the template; otherwise it takes three names, or four when a TIME is given. The callers
// index Names by these counts, so a change here must be matched there.
std::optional<std::string> CountProblem(Program program, const CommandLine& line) {
  const std::size_t names = line.Names.size();
  const std::string given = std::to_string(names) + (names == 1 ? " is" : " are") + " given";
  if (program == Program::Feteroll) {
    return names == 3 ? std::nullopt
                      : std::optional("three names must follow the options, USERFILE REPORT TEMPLATE; " + given);
  }
  if (line.Options.Check) {
    return names == 1 ? std::nullopt : std::optional("one name must follow --check, TEMPLATE; " + given);
  }
  return names == 3 || names == 4 ? std::nullopt
                                  : std::optional("DATE [TIME] USERFILE TEMPLATE must follow the options; " + given);
}

// One option's lines of --help: its names and value in a column of 28, then
// its help, each further line of it under the first.
std::string HelpLines(const OptionSpec& option, Program program) {
  std::string names = "  ";
  if (!option.Short.empty()) {
    names.append(option.Short).append(", ");
  }
  names.append(option.Name);
  if (!option.Value.empty()) {
    names.append("=").append(option.Value);
  }
  const std::string_view help =
      program == Program::Preview && !option.PreviewHelp.empty() ? option.PreviewHelp : option.Help;
  constexpr std::size_t kColumn = 30;
  names.resize(std::max(names.size() + 2, kColumn), ' ');
  std::string lines;
  std::string_view rest = help;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    lines += (lines.empty() ? names : std::string(kColumn, ' ')) + std::string(rest.substr(0, end)) + "\n";
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return lines;
}

}  // namespace

unsigned ProgramBit(Program program) {
  switch (program) {
    case Program::Feteroll: return kForFeteroll;
    case Program::Preview: return kForPreview;
    case Program::Ics: return kForIcs;
  }
  return 0;
}

std::span<const OptionSpec> Options() { return kOptions; }

CommandLine ReadCommandLine(Program program, const std::vector<std::string>& arguments) {
  CommandLine line;
  line.Names = arguments;
  // Three arguments are taken as names before any are looked at, so "-q a b" names a file "-q" and
  // sets no option.
  if (program == Program::Feteroll && arguments.size() == 3) {
    return line;
  }
  std::size_t first = 0;
  bool ended = false;
  // Counts the leading arguments that begin with "-", including the "--" that ends them. For "-q
  // -- -x", first becomes 2 and options 1, so "-x" stays a name even though it begins with "-".
  while (first < arguments.size() && !ended && arguments[first].starts_with("-")) {
    ended = arguments[first] == "--";
    ++first;
  }
  const std::size_t options = ended ? first - 1 : first;
  // Past the arguments a run of the program's own shapes takes (three names;
  // the preview's --help, --version, or a date alone), a leading argument
  // that begins with "-" is an option, known or not, so an unknown one is
  // told as such. Shorter command lines, and those that begin with the
  // programs' first answers (--help, --version, --check), keep their usage
  // message as it was.
  const std::size_t shapes = program == Program::Feteroll ? 3 : 1;
  const bool answer = !arguments.empty() && (arguments[0] == "--help" || arguments[0] == "--version" ||
                                             (program == Program::Preview && arguments[0] == "--check"));
  // For feteroll, "-x a b c" has four arguments, more than three, so "-x" is read as an option and
  // told as unknown. The lone "-x a" has too few and falls back to plain names.
  bool named = ended || (options > 0 && arguments.size() > shapes && !answer);
  for (std::size_t i = 0; i < options; ++i) {
    const std::string_view argument = arguments[i];
    // The lookup ignores which program is running, so "--raw" given to feteroll still counts as an
    // option and Apply can say whose it is. It is also how "--check -q TEMPLATE" becomes a command
    // line with options, because "-q" is in the table although "--check" isn't.
    named = named || Find(argument.substr(0, argument.find('='))) != nullptr;
  }
  if (!named) {
    return line;
  }
  line.HasOptions = true;
  // Replaces the full argument list set at the start with what follows the options, dropping the
  // "--" as well.
  line.Names.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
  // Every option is applied, so that a quiet run stays quiet about a wrong
  // one before it; the first wrong one is the problem.
  for (std::size_t i = 0; i < options; ++i) {
    std::optional<std::string> problem = Apply(program, arguments[i], line.Options);
    if (!line.Problem) {
      line.Problem = std::move(problem);
    }
  }
  // The names are counted only when every option was right, so a wrong option is told in
  // preference to a wrong count.
  if (!line.Problem) {
    line.Problem = CountProblem(program, line);
  }
  return line;
}

std::optional<std::string> ApplyOption(Program program, std::string_view argument, CommandOptions& options) {
  return Apply(program, argument, options);
}

std::string OptionLines(Program program) {
  std::string lines = program == Program::Feteroll
                          ? "Options, before the three names (\"--\" ends them; the last of a repeated one wins):\n"
                          : "DATE is YYYY-MM-DD, today or tomorrow (the local date).\n"
                            "Options, before DATE or --check (\"--\" ends them; the last of a repeated one wins):\n";
  for (const OptionSpec& option : kOptions) {
    if ((option.Programs & ProgramBit(program)) != 0) {
      lines += HelpLines(option, program);
    }
  }
  return lines + (program == Program::Feteroll ? "  --help, --version           alone: this text, or the banner"
                                               : "  --help, --version           alone: this text, or the version");
}

}  // namespace feteroll
