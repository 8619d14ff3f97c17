// Reading the options before the names.
#include "driver/command_line.h"

#include <array>
#include <cstddef>
#include <utility>

#include "text/text.h"

namespace feteroll {

namespace {

// Every option either program takes, by the name written before any "=".
enum class Option { Quiet, LeapDay, WeekStart, IfBirthday, Raw, Locale };
struct OptionName {
  std::string_view Name;
  Option Is;
  bool PreviewOnly;
};
constexpr std::array<OptionName, 7> kOptions{{
    {"-q", Option::Quiet, false},
    {"--quiet", Option::Quiet, false},
    {"--leap-day", Option::LeapDay, false},
    {"--week-start", Option::WeekStart, false},
    {"--if-birthday", Option::IfBirthday, true},
    {"--raw", Option::Raw, true},
    {"--locale", Option::Locale, false},
}};

const OptionName* Find(std::string_view name) {
  for (const OptionName& option : kOptions) {
    if (option.Name == name) {
      return &option;
    }
  }
  return nullptr;
}

// Applies one option; what is wrong with it, or nothing.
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
    return Quoted(name) + " stands alone: it takes no other argument";
  }
  const OptionName* option = Find(name);
  if (option == nullptr) {
    return "unknown option " + Quoted(argument);
  }
  if (option->PreviewOnly && program == Program::Feteroll) {
    return "option " + Quoted(name) + " is feteroll-preview's; feteroll has no such option";
  }
  if (option->Is == Option::LeapDay || option->Is == Option::WeekStart) {
    const bool leap = option->Is == Option::LeapDay;
    const std::string_view first = leap ? "mar1" : "sunday";
    const std::string_view second = leap ? "feb28" : "monday";
    const std::string choices =
        std::string(name) + "=" + std::string(first) + " or " + std::string(name) + "=" + std::string(second);
    if (!value || value->empty()) {
      return "option " + Quoted(name) + " needs a value: " + choices;
    }
    if (*value != first && *value != second) {
      return "bad value " + Quoted(*value) + " of option " + Quoted(name) + ": it is " + choices;
    }
    if (leap) {
      options.Rules.Leap = *value == first ? LeapDay::March1 : LeapDay::February28;
    } else {
      options.Rules.Week = *value == first ? WeekStart::Sunday : WeekStart::Monday;
    }
    return std::nullopt;
  }
  if (option->Is == Option::Locale) {
    // Whether ICU knows the tag is told when its names are loaded.
    if (!value || value->empty()) {
      return "option " + Quoted(name) + " needs a value: --locale=TAG, such as de, fr_FR or pt-BR";
    }
    options.Locale = *value;
    return std::nullopt;
  }
  if (value) {
    return "option " + Quoted(name) + " takes no value";
  }
  switch (option->Is) {
    case Option::Quiet: options.Quiet = true; break;
    case Option::IfBirthday: options.IfBirthday = true; break;
    case Option::Raw: options.Raw = true; break;
    default: break;
  }
  return std::nullopt;
}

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

}  // namespace

CommandLine ReadCommandLine(Program program, const std::vector<std::string>& arguments) {
  CommandLine line;
  line.Names = arguments;
  if (program == Program::Feteroll && arguments.size() == 3) {
    return line;
  }
  std::size_t first = 0;
  bool ended = false;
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
  bool named = ended || (options > 0 && arguments.size() > shapes && !answer);
  for (std::size_t i = 0; i < options; ++i) {
    const std::string_view argument = arguments[i];
    named = named || Find(argument.substr(0, argument.find('='))) != nullptr;
  }
  if (!named) {
    return line;
  }
  line.HasOptions = true;
  line.Names.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
  // Every option is applied, so that a quiet run stays quiet about a wrong
  // one before it; the first wrong one is the problem.
  for (std::size_t i = 0; i < options; ++i) {
    std::optional<std::string> problem = Apply(program, arguments[i], line.Options);
    if (!line.Problem) {
      line.Problem = std::move(problem);
    }
  }
  if (!line.Problem) {
    line.Problem = CountProblem(program, line);
  }
  return line;
}

std::string_view OptionLines(Program program) {
  if (program == Program::Feteroll) {
    return "Options, before the three names (\"--\" ends them):\n"
           "  -q, --quiet                 write nothing to standard output; errors still go to standard error\n"
           "  --leap-day=mar1|feb28       a February 29 birthday in a common year falls on March 1 (the default)\n"
           "                              or on February 28\n"
           "  --week-start=sunday|monday  weeks run from Sunday to Saturday (the default) or Monday to Sunday\n"
           "  --locale=TAG                dates and ordinals in the language of TAG (de, fr_FR, pt-BR), from CLDR\n"
           "  --help, --version           alone: this text, or the banner";
  }
  return "DATE is YYYY-MM-DD, today or tomorrow (the local date).\n"
         "Options, before DATE or --check (\"--\" ends them):\n"
         "  -q, --quiet                 write nothing to standard output: the status alone tells\n"
         "  --leap-day=mar1|feb28       a February 29 birthday in a common year falls on March 1 (the default)\n"
         "                              or on February 28\n"
         "  --week-start=sunday|monday  weeks run from Sunday to Saturday (the default) or Monday to Sunday\n"
         "  --locale=TAG                dates and ordinals in the language of TAG (de, fr_FR, pt-BR), from CLDR\n"
         "  --if-birthday               print the report only when a birthday is on DATE; otherwise status 1\n"
         "  --raw                       pass every byte to a terminal too, unchanged\n"
         "  --help, --version           alone: this text, or the version";
}

}  // namespace feteroll
