// The run sequence: open the three files, read the clock, choose the
// birthdays, read the template, make the report and write it out.
#include "driver/driver.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "birthdays/birthdays.h"
#include "calendar/calendar.h"
#include "report/report.h"
#include "runtime/clock.h"
#include "runtime/console.h"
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
constexpr std::string_view kPreviewUsage = "usage: feteroll-preview DATE [TIME] USERFILE TEMPLATE";

constexpr int kStatusUsage = 2;
constexpr int kStatusCannotOpen = 5;

// Everything one run holds from its start to its end; on the heap, so the
// run needs little stack.
struct RunState {
  UserFile Users;
  AtomicReport Report;
  int TemplateFd = -1;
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
  ConsoleWriteLine(line);
  ReportOpenProblem(p);
  ExitProgram(kStatusCannotOpen);
}

// Opens the user file, the report and the template, in that order; the first
// that cannot be opened is the problem. A report that is the user file or
// the template under another name would destroy it: it is refused before
// anything is written.
std::optional<OpenProblem> OpenFiles(RunState& run, const std::string& users, const std::string* report,
                                     const std::string& templ) {
  // feteroll refuses a user file the user may not write; the preview (no
  // report) only reads it.
  if (auto p = Problem("user file", users, users.empty() ? 0 : OpenUserFile(users, run.Users, report != nullptr))) {
    return p;
  }
  if (report == nullptr) {
    run.Report.OpenStream(1);
  } else if (report->empty()) {
    return Problem("output text", *report, 0);
  } else if (SameFile(*report, users)) {
    return OpenProblem{"output text", *report, "it is the user file"};
  } else if (SameFile(*report, templ)) {
    return OpenProblem{"output text", *report, "it is the template file"};
  } else if (auto p = Problem("output text", *report, run.Report.Open(*report))) {
    return p;
  }
  return Problem("template file", templ, templ.empty() ? 0 : OpenTemplateFile(templ, run.TemplateFd));
}

// A part's birthday table on cache lines of its own: the threads of
// neighbouring parts count their chosen users at once.
struct alignas(64) PartTable {
  BirthdayTable Table;
};

// Chooses the birthdays of the run from the user file, in date order. A
// large file is read in parts at once, each into a table of its own; joined
// in file order they hold the same first 200 users and the same count.
void CollectBirthdays(RunState& run, const DateTime& now) {
  if (!ClockInRange(now)) {
    RunErrorStop(kErrorClockOutOfRange);
  }
  run.Windows = ComputeReportWindows(PackDateTime(now));
  const MonthStartTable starts = MakeMonthStartTable(run.Windows);
  const UserFileScan scan = PlanUserFileScan(run.Users, kUserRecordSize);
  std::vector<PartTable> tables(scan.Parts);
  for (PartTable& part : tables) {
    ClearBirthdays(part.Table);
    // Parts read at once have their tables' room before the threads start.
    if (scan.Parts > 1) {
      ReserveBirthdays(part.Table);
    }
  }
  const ScanResult scanned = ReadUserRecords(run.Users, kUserRecordSize, scan,
                                             [&](std::size_t part, const std::uint8_t* records, std::size_t count) {
                                               ConsiderRecords(records, count, starts, tables[part].Table);
                                             });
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

// Reads the template into the slots; a template written with LF line ends
// alone reads as one long line, which is worth a word.
void LoadSlots(RunState& run, const std::string& templ) {
  const std::string bytes = ReadTemplateFile(run.TemplateFd);
  run.Slots = LoadTemplate(bytes);
  if (HasLoneLineFeed(bytes)) {
    ErrorLine(std::string(ProgramName()) + ": warning: template file \"" + templ +
              "\" has lines that end in LF alone; only CR or CR LF ends a line, so such lines run together "
              "(convert it with: sed -i 's/$/\\r/' " +
              templ + ")");
  }
}

void WriteReportOut(RunState& run) { run.Report.Write(WriteReport(run.Slots, run.Table, run.Windows)); }

void Banner() {
  ConsoleWriteLine({});
  ConsoleWriteLine(MakeText(kTitleLine));
  ConsoleWriteLine(MakeText(kNoticeLine));
  ConsoleWriteLine({});
}

std::string LeftOutText(std::int32_t leftOut) {
  return "* " + std::string(View(IntToStr(leftOut))) +
         " more chosen users were left out: the birthday table holds 200.";
}

// A number of exactly `digits` digits from text[at].
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits) {
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "YYYY-MM-DD" from 1970-01-01 to 2037-12-31, or why not.
std::optional<std::string> ParseDate(std::string_view text, DateTime& d) {
  const auto year = Digits(text, 0, 4);
  const auto month = Digits(text, 5, 2);
  const auto day = Digits(text, 8, 2);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !year || !month || !day) {
    return "it is not YYYY-MM-DD";
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1 || *day > kDays[*month - 1] ||
      (*month == 2 && *day == 29 && *year % 4 != 0)) {
    return "there is no such day";
  }
  d.Year = static_cast<std::uint16_t>(*year);
  d.Month = static_cast<std::uint16_t>(*month);
  d.Day = static_cast<std::uint16_t>(*day);
  if (!ClockInRange(d)) {
    return "the report's dates are defined from 1970-01-01 to 2037-12-31";
  }
  d.DayOfWeek = DayOfWeek(d.Day, d.Month, d.Year);
  return std::nullopt;
}

// "HH:MM" or "HH:MM:SS", or why not.
std::optional<std::string> ParseTime(std::string_view text, DateTime& d) {
  const auto hour = Digits(text, 0, 2);
  const auto minute = Digits(text, 3, 2);
  const auto second = text.size() == 8 ? Digits(text, 6, 2) : std::optional<int>(0);
  if ((text.size() != 5 && text.size() != 8) || text[2] != ':' || (text.size() == 8 && text[5] != ':') || !hour ||
      !minute || !second) {
    return "it is not HH:MM or HH:MM:SS";
  }
  if (*hour > 23 || *minute > 59 || *second > 59) {
    return "there is no such time of day";
  }
  d.Hour = static_cast<std::uint16_t>(*hour);
  d.Min = static_cast<std::uint16_t>(*minute);
  d.Sec = static_cast<std::uint16_t>(*second);
  return std::nullopt;
}

[[noreturn]] void PreviewUsage(const std::string& problem = {}) {
  if (!problem.empty()) {
    ErrorLine("feteroll-preview: " + problem);
  }
  ErrorLine(kPreviewUsage);
  ExitProgram(kStatusUsage);
}

}  // namespace

void RunProgram(int argc, char** argv) {
  InstallStopHandlers("feteroll");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  Banner();
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    if (arguments[0] == "--help") {
      ConsoleWriteLine(MakeText(kUsageLine));
    }
    ExitProgram(0);
  }
  if (arguments.size() != 3) {
    ConsoleWriteLine(MakeText(kUsageLine));
    ExitProgram(kStatusUsage);
  }
  const std::string& userFile = arguments[0];
  const std::string& reportFile = arguments[1];
  const std::string& templateFile = arguments[2];

  const auto run = std::make_unique<RunState>();
  if (const auto problem = OpenFiles(*run, userFile, &reportFile, templateFile)) {
    OpenFailure(*problem);
  }

  ConsoleWrite(MakeText("Compiling BIRTHDAY statistics; shouldn't take too long . . . "));
  CollectBirthdays(*run, ReadSystemClock());
  ConsoleWriteLine({});
  if (run->Table.LeftOut > 0) {
    ConsoleWriteLine(MakeText(LeftOutText(run->Table.LeftOut)));
  }

  ConsoleWriteLine(Message("Using template file ", templateFile));
  LoadSlots(*run, templateFile);

  ConsoleWrite(Message("Outputting to file ", reportFile, " . . . "));
  WriteReportOut(*run);
  // The console's last line is ended before the report is committed: a
  // console that fails then stops the run with the old report still in
  // place, and a report that goes to the console or the terminal starts on
  // a line of its own.
  ConsoleWriteLine({});
  run->Report.Commit();
  ExitProgram(0);
}

void RunPreview(int argc, char** argv) {
  InstallStopHandlers("feteroll-preview");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    ConsoleWriteLine(MakeText(kPreviewUsage));
    ExitProgram(0);
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    ConsoleWriteLine(MakeText(kPreviewVersion));
    ExitProgram(0);
  }
  if (arguments.size() != 3 && arguments.size() != 4) {
    PreviewUsage();
  }
  DateTime now;
  if (const auto problem = ParseDate(arguments[0], now)) {
    PreviewUsage("bad date \"" + arguments[0] + "\": " + *problem);
  }
  if (arguments.size() == 4) {
    if (const auto problem = ParseTime(arguments[1], now)) {
      PreviewUsage("bad time \"" + arguments[1] + "\": " + *problem);
    }
  }
  const std::string& userFile = arguments[arguments.size() - 2];
  const std::string& templateFile = arguments[arguments.size() - 1];

  const auto run = std::make_unique<RunState>();
  if (const auto problem = OpenFiles(*run, userFile, nullptr, templateFile)) {
    ReportOpenProblem(*problem);
    ExitProgram(kStatusCannotOpen);
  }
  CollectBirthdays(*run, now);
  if (run->Table.LeftOut > 0) {
    ErrorLine("feteroll-preview: " + LeftOutText(run->Table.LeftOut).substr(2));
  }
  LoadSlots(*run, templateFile);
  WriteReportOut(*run);
  run->Report.Commit();
  ExitProgram(0);
}

}  // namespace feteroll
