// The run sequence: open the three files, read the clock, choose the
// birthdays, read the template, make the report and write it out.
#include "driver/driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "birthdays/birthdays.h"
#include "calendar/calendar.h"
#include "driver/command_line.h"
#include "report/report.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/date_names.h"
#include "runtime/report_file.h"
#include "runtime/stop.h"
#include "runtime/template_file.h"
#include "runtime/user_file.h"
#include "text/text.h"

namespace feteroll {

namespace {

// The banner's lines, the usage line and the progress texts.
constexpr std::string_view kTitleLine = "FETEROLL v2.00 - User Birthday Listing Compiler";
constexpr std::string_view kNoticeLine =
    "Lists this month's, this week's and next week's birthdays through a template.";
constexpr std::string_view kUsageLine = "Usage: <userfile> <output> <template>";
constexpr std::string_view kPreviewVersion = "feteroll-preview " FETEROLL_VERSION;
constexpr std::string_view kPreviewUsage =
    "usage: feteroll-preview DATE [TIME] USERFILE TEMPLATE\n"
    "       feteroll-preview --check TEMPLATE";

constexpr int kStatusFindings = 1;
constexpr int kStatusNoBirthday = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusCannotOpen = 5;

// Everything one run holds from its start to its end; on the heap, so the
// run needs little stack.
struct RunState {
  UserFile Users;
  ReportFile Report;
  UniqueFd TemplateFd;
  std::optional<std::string> TemplateBytes;  // where it had to be read at the open
  ReportWindows Windows;
  BirthdayTable Table;
  TemplateSlots Slots;
};

BoundedText Message(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  BoundedText t = MakeText(a);
  Append(t, b);
  Append(t, c);
  return t;
}

// Why a file could not be opened: the system's reason or the program's own.
struct OpenProblem {
  std::string_view What;  // "user file", "output text", "template file"
  std::string Name;
  std::string Reason;
};

std::optional<OpenProblem> Problem(std::string_view what, const std::string& name, int error) {
  if (name.empty()) {
    return OpenProblem{what, name, "the name is empty"};
  }
  if (error != 0) {
    return OpenProblem{what, name, std::strerror(error)};
  }
  return std::nullopt;
}

void ReportOpenProblem(const OpenProblem& p) {
  ErrorLine(std::string(ProgramName()) + ": cannot open " + std::string(p.What) + " \"" + p.Name + "\": " + p.Reason);
}

[[noreturn]] void OpenFailure(const OpenProblem& p) {
  BoundedText line = Message("* Unable to open ", p.What, " \"");
  Append(line, p.Name);
  Append(line, "\".");
  ConsoleWriteLineOrStop(line);
  ReportOpenProblem(p);
  ExitProgram(kStatusCannotOpen);
}

// What a run writes its report to: the report file its command line names
// (feteroll), or standard output (the preview).
enum class Output { ReportFile, StandardOutput };

// Which existing file the report may replace: one feteroll can have written.
constexpr ReplaceRule kReportRule{kMaxReportBytes, NotAReport};

// Opens the user file, the report and the template, in that order; the first
// that cannot be opened is the problem. The template is found before the
// report is opened (without reading it), so that the report path, looked up
// once, is judged against both: a report that is the user file or the
// template under another name would destroy it, and is refused before
// anything is written. An old report that reads as a template beside a
// template that does not was named in the template's place: the template is
// read at once to tell, and the report refused.
std::optional<OpenProblem> OpenFiles(RunState& run, const std::string& users, Output output, const std::string& report,
                                     const std::string& templ) {
  // feteroll refuses a user file the user may not write; the preview only
  // reads it.
  if (const int e = output == Output::ReportFile && !users.empty() ? WriteAccessRefused(users) : 0) {
    return OpenProblem{"user file", users,
                       std::string(std::strerror(e)) +
                           ": feteroll needs write access to the user file, though it never writes it; "
                           "feteroll-preview reads it without"};
  }
  if (auto p = Problem("user file", users, users.empty() ? 0 : OpenUserFile(users, run.Users))) {
    return p;
  }
  FoundTemplate found = templ.empty() ? FoundTemplate{} : FindTemplateFile(templ);
  if (output == Output::StandardOutput) {
    run.Report.OpenStream(STDOUT_FILENO);
  } else if (report.empty()) {
    return Problem("output text", report, 0);
  } else {
    const KeptFile kept[] = {{run.Users.Fd.Get(), "it is the user file"},
                             {found.Path.Get(), "it is the template file"}};
    if (auto reason = run.Report.Open(report, kReportRule, kept)) {
      return OpenProblem{"output text", report, std::move(*reason)};
    }
  }
  if (auto p = Problem("template file", templ, templ.empty() ? 0 : OpenFoundTemplate(found, run.TemplateFd))) {
    return p;
  }
  if (const auto& head = run.Report.ExistingHead(); head && ReadsAsTemplate(*head)) {
    run.TemplateBytes = ReadTemplateFileOrStop(run.TemplateFd);
    if (!ReadsAsTemplate(*run.TemplateBytes)) {
      return OpenProblem{"output text", report, SwappedWithTheTemplate()};
    }
  }
  return std::nullopt;
}

// A part's birthday table on cache lines of its own: the threads of
// neighbouring parts count their chosen users at once.
struct alignas(64) PartTable {
  BirthdayTable Table;
};

// Chooses the birthdays of the run from the user file, in date order. A
// large file is read in parts at once, each into a table of its own; joined
// in file order they hold the same first 200 users and the same count. A
// part read in a process of its own comes back as bytes, keeping only the
// entries that the parts before it leave room for.
void CollectBirthdays(RunState& run, const DateTime& now, const CalendarRules& rules) {
  if (!ClockInRange(now)) {
    RunErrorStop(kErrorClockOutOfRange);
  }
  run.Windows = ComputeReportWindows(PackDateTime(now), rules);
  const MonthStartTable starts = MakeMonthStartTable(
      run.Windows, !run.Users.Stream && run.Users.Size / kUserRecordSize >= kRecordsWorthPlainDates, rules);
  const UserFileScan scan = PlanUserFileScan(run.Users, kUserRecordSize);
  std::vector<PartTable> tables(scan.Parts);
  for (PartTable& part : tables) {
    ClearBirthdays(part.Table);
    // Parts read by threads at once have their tables' room before the
    // threads start.
    if (scan.Parts > 1 && scan.By == Workers::Threads) {
      ReserveBirthdays(part.Table);
    }
  }
  const PartState state{kSavedBirthdaysBytes,
                        // In the reader process that read the part: its table, once saved, is
                        // freed, so that the next part's reuses the memory.
                        [&tables](std::size_t part, std::uint8_t* into) {
                          const std::size_t bytes = SaveBirthdays(tables[part].Table, into);
                          tables[part].Table = BirthdayTable{};
                          return bytes;
                        },
                        [&tables](std::size_t part, const std::uint8_t* bytes, std::size_t size) {
                          int before = 0;
                          for (std::size_t p = 0; p < part; ++p) {
                            before += tables[p].Table.BirthdayCount;
                          }
                          LoadBirthdays(bytes, size, kTablePlaces - std::min(before, kTablePlaces), tables[part].Table);
                        }};
  const ScanResult scanned = ReadUserRecords(
      run.Users, kUserRecordSize, scan,
      [&](std::size_t part, const std::uint8_t* records, std::size_t count) {
        ConsiderRecords(records, count, starts, tables[part].Table);
      },
      &state);
  if (scanned.Error != 0) {
    RunErrorStop(scanned.Error, scanned.Reason);
  }
  CloseUserFile(run.Users);
  run.Table = std::move(tables[0].Table);
  for (std::size_t part = 1; part < tables.size(); ++part) {
    AppendTable(run.Table, tables[part].Table);
  }
  SortBirthdays(run.Table);
}

// Reads the template into the slots. A file that sets no slot is no
// template (a report or a list named in its place, say): the run stops with
// status 5 before anything is written, so the report stays as it was. A
// template that mixes line ends, whose lines end in LF alone among lines
// that end in CR, reads those lines as one, which is worth a word.
void LoadSlots(RunState& run, const std::string& templ) {
  const std::string bytes =
      run.TemplateBytes ? *std::exchange(run.TemplateBytes, std::nullopt) : ReadTemplateFileOrStop(run.TemplateFd);
  const std::optional<TemplateSlots> slots = LoadTemplate(bytes);
  if (!slots) {
    ErrorLine(std::string(ProgramName()) + ": template file \"" + templ +
              "\" sets no slot: no line of it begins with a slot number from 1 to 10 (are the arguments in the "
              "right order?)");
    ExitProgram(kStatusCannotOpen);
  }
  run.Slots = *slots;
  if (HasLoneLineFeed(bytes)) {
    ErrorLine(std::string(ProgramName()) + ": warning: template file \"" + templ +
              "\" mixes line ends: it holds a CR, so only CR or CR LF ends its lines, and lines that end in LF "
              "alone run together");
  }
}

void Banner() {
  ConsoleWriteLineOrStop({});
  ConsoleWriteLineOrStop(MakeText(kTitleLine));
  ConsoleWriteLineOrStop(MakeText(kNoticeLine));
  ConsoleWriteLineOrStop({});
}

std::string LeftOutText(std::int32_t leftOut) {
  return "* " + std::string(View(IntToStr(leftOut))) + " more chosen users were left out: the birthday table holds " +
         std::to_string(kTablePlaces) + ".";
}

// Console lines, each written as one.
void ConsoleLines(std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    ConsoleWriteLineOrStop(MakeText(lines.substr(0, end)));
    lines.remove_prefix(std::min(end + 1, lines.size()));
  }
}

// The preview's report, or --check's findings, on standard output: nothing
// in a quiet run; to a terminal with the bytes that could control it shown
// in a visible form, unless --raw passes them as they are.
void PreviewOutput(ReportFile& out, const std::string& bytes, const CommandOptions& options) {
  if (options.Quiet) {
    return;
  }
  out.CommitOrStop(!options.Raw && StandardOutputIsTerminal() ? ShownToTerminal(bytes) : bytes);
}

// The preview's DATE: "YYYY-MM-DD", or "today" or "tomorrow" by the local
// date, read once; nothing, or why it is none (now then unchanged).
std::optional<std::string> PreviewDate(const std::string& text, DateTime& now) {
  if (text != "today" && text != "tomorrow") {
    return ParseDate(text, now);
  }
  const DateTime clock = ReadSystemClock();
  DateTime date;
  date.Year = clock.Year;
  date.Month = clock.Month;
  date.Day = clock.Day;
  date.DayOfWeek = clock.DayOfWeek;
  if (text == "tomorrow" && ClockInRange(date)) {
    UnpackSeconds(WrapAdd(PackDateTime(date), kSecondsPerDay), date);
  }
  if (!ClockInRange(date)) {
    return "the report's dates are defined from 1970-01-01 to 2037-12-31";
  }
  now = date;
  return std::nullopt;
}

// The dates' language of a run with --locale, loaded before any file is
// opened; nothing without it, and ICU is then never loaded. A tag ICU does
// not know is a usage error, `usage` ending the run; a locale module that
// cannot be loaded ends it with the status of a file that cannot be opened.
template <typename Usage>
std::optional<DateNames> LocaleNames(std::string_view program, const CommandOptions& options, Usage usage) {
  if (options.Locale.empty()) {
    return std::nullopt;
  }
  auto names = LoadDateNames(options.Locale);
  if (auto* problem = std::get_if<LocaleProblem>(&names)) {
    // The module quotes the tag as it was given: shown on one line here.
    const std::string text = ShownOnOneLine(problem->Text);
    if (problem->UnknownTag) {
      usage(text);
    }
    ErrorLine(std::string(program) + ": " + text);
    ExitProgram(kStatusCannotOpen);
  }
  return std::get<DateNames>(std::move(names));
}

const DateNames* NamesOf(const std::optional<DateNames>& names) { return names ? &*names : nullptr; }

[[noreturn]] void PreviewUsage(const std::string& problem = {}) {
  if (!problem.empty()) {
    ErrorLine("feteroll-preview: " + problem);
  }
  ErrorLine(kPreviewUsage);
  ExitProgram(kStatusUsage);
}

// feteroll-preview --check: the template read as a run reads it, and one
// line on standard output for each thing its rules do silently. Status 1
// when there is any; no user file is read and no report made.
[[noreturn]] void CheckTemplateFile(const std::string& templ, const CommandOptions& options) {
  UniqueFd fd;
  if (const auto problem = Problem("template file", templ, templ.empty() ? 0 : OpenTemplateFile(templ, fd))) {
    ReportOpenProblem(*problem);
    ExitProgram(kStatusCannotOpen);
  }
  std::string lines;
  for (const TemplateFinding& finding : CheckTemplate(ReadTemplateFileOrStop(fd), options.Rules)) {
    lines += templ + ":" + (finding.Line ? std::to_string(*finding.Line) + ":" : "") + " " + finding.Text + "\n";
  }
  ReportFile out;
  out.OpenStream(STDOUT_FILENO);
  PreviewOutput(out, lines, options);
  ExitProgram(lines.empty() ? 0 : kStatusFindings);
}

}  // namespace

void RunProgram(int argc, char** argv) {
  InstallStopHandlers("feteroll");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const CommandLine line = ReadCommandLine(Program::Feteroll, arguments);
  if (line.Options.Quiet) {
    SetConsoleQuiet();
  }
  Banner();
  if (!line.HasOptions) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
      if (arguments[0] == "--help") {
        ConsoleWriteLineOrStop(MakeText(kUsageLine));
        ConsoleLines(OptionLines(Program::Feteroll));
      }
      ExitProgram(0);
    }
    if (arguments.size() != 3) {
      ConsoleWriteLineOrStop(MakeText(kUsageLine));
      ExitProgram(kStatusUsage);
    }
  } else if (line.Problem) {
    ErrorLine("feteroll: " + *line.Problem);
    ConsoleWriteLineOrStop(MakeText(kUsageLine));
    ExitProgram(kStatusUsage);
  }
  const std::string& userFile = line.Names[0];
  const std::string& reportFile = line.Names[1];
  const std::string& templateFile = line.Names[2];
  const std::optional<DateNames> names = LocaleNames("feteroll", line.Options, [](const std::string& problem) {
    ErrorLine("feteroll: " + problem);
    ConsoleWriteLineOrStop(MakeText(kUsageLine));
    ExitProgram(kStatusUsage);
  });

  const auto run = std::make_unique<RunState>();
  if (const auto problem = OpenFiles(*run, userFile, Output::ReportFile, reportFile, templateFile)) {
    OpenFailure(*problem);
  }

  ConsoleWriteOrStop(MakeText("Compiling BIRTHDAY statistics; shouldn't take too long . . . "));
  CollectBirthdays(*run, ReadSystemClock(), line.Options.Rules);
  ConsoleWriteLineOrStop({});
  if (run->Table.LeftOut > 0) {
    ConsoleWriteLineOrStop(MakeText(LeftOutText(run->Table.LeftOut)));
  }

  ConsoleWriteLineOrStop(Message("Using template file ", templateFile));
  LoadSlots(*run, templateFile);

  ConsoleWriteOrStop(Message("Outputting to file ", reportFile, " . . . "));
  const std::string report = MakeReport(run->Slots, run->Table, run->Windows, NamesOf(names));
  // The console's last line is ended before the report is committed: a
  // console that fails then stops the run with the old report still in
  // place, and a report that goes to the console or the terminal starts on
  // a line of its own.
  ConsoleWriteLineOrStop({});
  run->Report.CommitOrStop(report);
  ExitProgram(0);
}

void RunPreview(int argc, char** argv) {
  InstallStopHandlers("feteroll-preview");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const CommandLine line = ReadCommandLine(Program::Preview, arguments);
  const CommandOptions& options = line.Options;
  if (options.Quiet) {
    SetConsoleQuiet();
  }
  if (!line.HasOptions) {
    if (arguments.size() == 1 && arguments[0] == "--help") {
      ConsoleWriteLineOrStop(MakeText(kPreviewUsage));
      ConsoleLines(OptionLines(Program::Preview));
      ExitProgram(0);
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
      ConsoleWriteLineOrStop(MakeText(kPreviewVersion));
      ExitProgram(0);
    }
    if (!arguments.empty() && arguments[0] == "--check") {
      if (arguments.size() != 2) {
        PreviewUsage();
      }
      CheckTemplateFile(arguments[1], options);
    }
    if (arguments.size() != 3 && arguments.size() != 4) {
      PreviewUsage();
    }
  } else if (line.Problem) {
    PreviewUsage(*line.Problem);
  } else if (options.Check) {
    // --check shows no date, but a tag ICU does not know is refused here too.
    LocaleNames("feteroll-preview", options, [](const std::string& problem) { PreviewUsage(problem); });
    CheckTemplateFile(line.Names[0], options);
  }
  const std::vector<std::string>& names = line.Names;
  DateTime now;
  if (const auto problem = PreviewDate(names[0], now)) {
    PreviewUsage("bad date " + QuotedOnOneLine(names[0]) + ": " + *problem);
  }
  if (names.size() == 4) {
    if (const auto problem = ParseTime(names[1], now)) {
      PreviewUsage("bad time " + QuotedOnOneLine(names[1]) + ": " + *problem);
    }
  }
  const std::string& userFile = names[names.size() - 2];
  const std::string& templateFile = names[names.size() - 1];
  const std::optional<DateNames> language =
      LocaleNames("feteroll-preview", options, [](const std::string& problem) { PreviewUsage(problem); });

  const auto run = std::make_unique<RunState>();
  if (const auto problem = OpenFiles(*run, userFile, Output::StandardOutput, {}, templateFile)) {
    ReportOpenProblem(*problem);
    ExitProgram(kStatusCannotOpen);
  }
  CollectBirthdays(*run, now, options.Rules);
  if (run->Table.LeftOut > 0) {
    ErrorLine("feteroll-preview: " + LeftOutText(run->Table.LeftOut).substr(2));
  }
  LoadSlots(*run, templateFile);
  // --if-birthday: no chosen user's birthday on the day (in the table or
  // left out of it), no report, and a status that says so; every failure
  // before this keeps its own.
  if (options.IfBirthday && run->Table.ChosenToday == 0) {
    ExitProgram(kStatusNoBirthday);
  }
  PreviewOutput(run->Report, MakeReport(run->Slots, run->Table, run->Windows, NamesOf(language)), options);
  ExitProgram(0);
}

}  // namespace feteroll
