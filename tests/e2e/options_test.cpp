// The options before the names, through the real programs: quiet runs on
// both streams, names that begin with "-", wrong options, the preview's
// today and tomorrow, --if-birthday, and what a terminal is shown.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "e2e/faked_clock.h"
#include "e2e/fixture.h"
#include "report/report.h"
#include "support/model.h"

namespace feteroll::e2e {
namespace {

// The mixed-line-ends warning of the folder's template.
std::string MixedLineEnds(const std::string& templ, std::string_view program = "feteroll") {
  // The path goes in exactly as the program was given it, because the warning quotes that
  // argument; a row must therefore pass the same string it put on the command line.
  return std::string(program) + ": warning: template file \"" + templ +
         "\" mixes line ends: it holds a CR, so only CR or CR LF ends its lines, and lines that end in LF alone run "
         "together\n";
}

// One row is a setup, a call and the expected end. Call and Err are functions because the paths
// they quote exist only once the loop has made the row's own folder.
struct QuietRow {
  const char* Name;
  // Sets the folder up and gives the program and its arguments.
  std::function<std::pair<std::string, std::vector<std::string>>(RunFolder&)> Call;
  // The meaning of 1 depends on the call: with --if-birthday it is a day without a birthday, with
  // --check it is a template with findings.
  int Status;
  // Called after the run, on the folder as Call left it, so it can quote the paths the run was
  // given.
  std::function<std::string(const RunFolder&)> Err;
  // A row that names no report expects the old one untouched, which covers failed runs and the
  // preview, whose output never goes to the report file.
  const char* Report = RunFolder::kOldReport;
  std::vector<int> Closed = {};  // standard descriptors closed
};

// -q writes nothing to standard output, however the run ends; standard
// error and the status are what they are without it.
TEST(QuietRuns, NothingOnStandardOutputWhateverTheEnd) {
  // The arguments are taken by value so that the list built in each row can be moved into the
  // pair.
  const auto feteroll = [](std::vector<std::string> args) {
    return std::make_pair(kFixedClockProgram, std::move(args));
  };
  const auto preview = [](std::vector<std::string> args) { return std::make_pair(kPreviewProgram, std::move(args)); };
  const auto nothing = [](const RunFolder&) { return std::string(); };
  // The rows hold lambdas that capture the helpers above by reference, so the table must not
  // outlive this test's scope.
  const QuietRow rows[] = {
      {"a run that succeeds",
       [&](RunFolder& f) {
         return feteroll({"-q", f.UserFile, f.Report, f.Template});
       },
       0, nothing, RunFolder::kNewReport},
      {"--quiet and a template that mixes line ends: the warning stays",
       [&](RunFolder& f) {
         // The one CR makes CR the line end, so the LF after "head" ends nothing: the whole text
         // is a single line for slot 1, and the report shows "head", the LF and "4 Ada Quill
         // 03/14" together.
         f.Dir.Put("t.tpl", "1 head\n4 ~&R ~#M/~#D\r\n");
         return feteroll({"--quiet", f.UserFile, f.Report, f.Template});
       },
       0, [](const RunFolder& f) { return MixedLineEnds(f.Template); }, "head\n4 Ada Quill 03/14\r\n"},
      {"an open failure",
       [&](RunFolder& f) {
         return feteroll({"-q", f.Dir.Path("none.dat"), f.Report, f.Template});
       },
       5,
       [](const RunFolder& f) {
         return "feteroll: cannot open user file \"" + f.Dir.Path("none.dat") + "\": No such file or directory\n";
       }},
      {"a run-time error",
       [&](RunFolder& f) {
         // This replaces the folder's user file, and the expected line is worked out from the size
         // of the same text, so the two must change together.
         f.Dir.Put("users.dat", kShortUsers);
         return feteroll({"-q", f.UserFile, f.Report, f.Template});
       },
       100, [](const RunFolder&) { return ShortRecordLine(kShortUsers.size()); }},
      {"a wrong count of names",
       [&](RunFolder& f) {
         return feteroll({"-q", f.UserFile, f.Report, f.Template, "x"});
       },
       2,
       [](const RunFolder&) {
         return "feteroll: three names must follow the options, USERFILE REPORT TEMPLATE; 4 are given\n";
       }},
      {"an unknown option after -q",
       [&](RunFolder& f) {
         return feteroll({"-q", "--loud", f.UserFile, f.Report, f.Template});
       },
       2, [](const RunFolder&) { return "feteroll: unknown option \"--loud\"\n"; }},
      {"an unknown option before -q",
       [&](RunFolder& f) {
         // The wrong option comes before -q here, yet standard output must still be empty: the
         // program may not print its banner on meeting the first error, before it has looked for
         // -q in the rest.
         return feteroll({"--loud", "-q", f.UserFile, f.Report, f.Template});
       },
       2, [](const RunFolder&) { return "feteroll: unknown option \"--loud\"\n"; }},
      {"standard output closed: nothing is written to it, so nothing fails",
       [&](RunFolder& f) {
         // Descriptor 1 is closed for this row, so any attempt to write a message would fail;
         // status 0 and the new report show that none is made.
         return feteroll({"-q", f.UserFile, f.Report, f.Template});
       },
       0,
       nothing,
       RunFolder::kNewReport,
       {1}},
      {"the preview",
       [&](RunFolder& f) {
         return preview({"-q", RunFolder::kToday, f.UserFile, f.Template});
       },
       0, nothing},
      {"the preview, --if-birthday on a birthday",
       [&](RunFolder& f) {
         // Ada Quill's birthday is 03-14, so this date gives status 0 and the next row's 03-13
         // gives 1; with -q the status is the only answer the caller gets.
         return preview({"-q", "--if-birthday", "1995-03-14", f.UserFile, f.Template});
       },
       0, nothing},
      {"the preview, --if-birthday on another day",
       [&](RunFolder& f) {
         return preview({"--if-birthday", "-q", "1995-03-13", f.UserFile, f.Template});
       },
       1, nothing},
      {"the preview's open failure",
       [&](RunFolder& f) {
         // A failed open must give 5 and not 1, or a caller of --if-birthday would take a missing
         // template for a day without a birthday.
         return preview({"-q", "--if-birthday", RunFolder::kToday, f.UserFile, "none.tpl"});
       },
       5,
       [](const RunFolder&) {
         return std::string("feteroll-preview: cannot open template file \"none.tpl\": No such file or directory\n");
       }},
      {"the preview's template that sets no slot, on a day without a birthday",
       [&](RunFolder& f) {
         // A report used as a template has no line that begins with a slot number. The date is one
         // without a birthday, so 5 shows that the refusal comes before the birthday question is
         // answered with 1.
         f.Dir.Put("t.tpl", RunFolder::kNewReport);
         return preview({"-q", "--if-birthday", "1995-03-13", f.UserFile, f.Template});
       },
       5,
       [](const RunFolder& f) {
         return "feteroll-preview: template file \"" + f.Template +
                "\" sets no slot: no line of it begins with a slot number from 1 to 10 (are the arguments in the "
                "right order?)\n";
       }},
      {"the preview's --check",
       [&](RunFolder& f) {
         return preview({"-q", "--check", f.Template});
       },
       1, nothing},
  };
  // Each row gets a new folder, so a template or user file that one row rewrites cannot reach the
  // next.
  for (const QuietRow& row : rows) {
    RunFolder f;
    // The setup has to run before the template is read below: some rows replace the template, and
    // the later check compares with the text the run was given.
    const auto [program, args] = row.Call(f);
    const std::string templ = TempDir::Get(f.Template);
    RunOptions options;
    // The fixed-clock program takes its moment from this variable; the preview's rows name their
    // date in the arguments instead.
    options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
    options.Closed = row.Closed;
    const RunResult r = RunChild(program, args, options);
    EXPECT_EQ(r.ExitCode, row.Status) << row.Name;
    EXPECT_EQ(r.Out, "") << row.Name;
    EXPECT_EQ(r.Err, row.Err(f)) << row.Name;
    EXPECT_EQ(TempDir::Get(f.Report), row.Report) << row.Name;
    EXPECT_EQ(TempDir::Get(f.Template), templ) << row.Name;
    f.ExpectNoOtherFiles();
  }
  // A report whose path is standard output is the run's output, not a
  // message: it is written there all the same.
  RunFolder f;
  // The old report in the folder is not the target of this run, so it must survive while the new
  // text arrives on standard output.
  const RunResult r = RunOn(RunFolder::kToday, {"-q", f.UserFile, "/dev/stdout", f.Template});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, RunFolder::kNewReport);
  f.ExpectOldReportAlone();
}

// Exactly three arguments are three names, whatever they begin with; after
// options, "--" lets a name begin with "-".
TEST(CommandLine, NamesThatBeginWithADash) {
  struct Row {
    std::vector<std::string> Args;
    std::string Out;
  };
  // The console text quotes the names as given: the report is called "--week-start=monday" and the
  // template "--".
  const std::string console = SuccessConsole("--week-start=monday", "--");
  // The first row has exactly three arguments, so its "-q" is the user file and the console text
  // appears. In the last row the first "-q" is the option, which empties the output, and the
  // second, after "--", is the user file.
  const Row rows[] = {
      {{"-q", "--week-start=monday", "--"}, console},
      {{"--leap-day=feb28", "--", "-q", "--week-start=monday", "--"}, console},
      {{"-q", "--", "-q", "--week-start=monday", "--"}, ""},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.Put("-q", Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0}}));
    dir.Put("--", "4 ~&R ~#M/~#D\r\n");
    RunOptions options;
    // The names must stay bare to begin with a dash, which a full path would not, so the run
    // starts inside the folder that holds them.
    options.Cwd = dir.Root().string();
    options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
    const RunResult r = RunChild(kFixedClockProgram, row.Args, options);
    const std::string call = ::testing::PrintToString(row.Args);
    EXPECT_EQ(r.ExitCode, 0) << call << r.Err;
    EXPECT_EQ(r.Out, row.Out) << call;
    EXPECT_EQ(r.Err, "") << call;
    // The report is found under a name that is also a valid option, which shows the argument was
    // used as a name.
    EXPECT_EQ(TempDir::Get(dir.Path("--week-start=monday")), RunFolder::kNewReport) << call;
  }
}

// A wrong option, a missing or wrong value or a wrong count of names: one
// line on standard error that says what is wrong, then the usage as the
// program gives it without options, status 2, and no file touched.
TEST(CommandLine, OptionErrorsAreUsageErrors) {
  struct Row {
    bool Preview;
    std::vector<std::string> Args;
    std::string Problem;
  };
  const Row rows[] = {
      {false,
       {"--leap-day", "u", "r", "t"},
       R"(option "--leap-day" needs a value: --leap-day=mar1 or --leap-day=feb28)"},
      {false,
       {"--leap-day=", "u", "r", "t"},
       R"(option "--leap-day" needs a value: --leap-day=mar1 or --leap-day=feb28)"},
      {false,
       {"--leap-day=feb29", "u", "r", "t"},
       R"(bad value "feb29" of option "--leap-day": it is --leap-day=mar1 or --leap-day=feb28)"},
      {false,
       {"--week-start=Monday", "u", "r", "t"},
       R"(bad value "Monday" of option "--week-start": it is --week-start=sunday or --week-start=monday)"},
      {false, {"--ahead", "u", "r", "t"}, R"(option "--ahead" needs a value: --ahead=N)"},
      {false,
       {"--ahead=367", "u", "r", "t"},
       R"(bad value "367" of option "--ahead": it is a number of days from 0 to 366, in at most three digits)"},
      {false,
       {"--ahead=0007", "u", "r", "t"},
       R"(bad value "0007" of option "--ahead": it is a number of days from 0 to 366, in at most three digits)"},
      {true,
       {"--ahead=-1", "1995-03-10", "u", "t"},
       R"(bad value "-1" of option "--ahead": it is a number of days from 0 to 366, in at most three digits)"},
      {true,
       {"--ahead=+5", "1995-03-10", "u", "t"},
       R"(bad value "+5" of option "--ahead": it is a number of days from 0 to 366, in at most three digits)"},
      {true,
       {"--ahead= 5", "1995-03-10", "u", "t"},
       R"(bad value " 5" of option "--ahead": it is a number of days from 0 to 366, in at most three digits)"},
      {false, {"-q=yes", "u", "r", "t"}, R"(option "-q" takes no value)"},
      {false, {"-qq", "-q", "u", "r", "t"}, R"(unknown option "-qq")"},
      {false, {"-q", "-", "u", "r", "t"}, R"(unknown option "-")"},
      // An unknown option alone, past the three names, is one too.
      {false, {"-x", "u", "r", "t"}, R"(unknown option "-x")"},
      {false, {"--bogus=1", "u", "r", "t"}, R"(unknown option "--bogus=1")"},
      {false, {"--raw", "u", "r", "t"}, R"(option "--raw" is feteroll-preview's; feteroll has no such option)"},
      {false,
       {"--if-birthday", "u", "r", "t"},
       R"(option "--if-birthday" is feteroll-preview's; feteroll has no such option)"},
      {false, {"-q", "--help"}, R"("--help" stands alone: it takes no other argument)"},
      {false,
       {"--leap-day=feb28", "--", "u", "r"},
       R"(three names must follow the options, USERFILE REPORT TEMPLATE; 2 are given)"},
      {false,
       {"--quiet", "u", "r", "t", "x"},
       R"(three names must follow the options, USERFILE REPORT TEMPLATE; 4 are given)"},
      {true,
       {"--leap-day=mar2", "1995-03-10", "u", "t"},
       R"(bad value "mar2" of option "--leap-day": it is --leap-day=mar1 or --leap-day=feb28)"},
      {true,
       {"--if-birthday", "1995-03-10", "u"},
       "DATE [TIME] USERFILE TEMPLATE must follow the options; 2 are given"},
      {true, {"--raw", "--check", "t", "u"}, "one name must follow --check, TEMPLATE; 2 are given"},
      {true, {"--raw", "--bogus", "1995-03-10", "u", "t"}, R"(unknown option "--bogus")"},
      {true, {"--bogus", "1995-03-10", "u", "t"}, R"(unknown option "--bogus")"},
      {true, {"-h", "t"}, R"(unknown option "-h")"},
      {true, {"--version", "--raw"}, R"("--version" stands alone: it takes no other argument)"},
      {true, {"-q", "--", "-1995-03-10", "u", "t"}, R"(bad date "-1995-03-10": it is not YYYY-MM-DD)"},
      // An argument's line breaks and control bytes are shown, so the
      // problem stays one line.
      {false, {"--bogus=a\nb", "u", "r", "t"}, R"(unknown option "--bogus=a\x0Ab")"},
      {false, {"--x\r\n", "u", "r", "t"}, R"(unknown option "--x\x0D\x0A")"},
      {true,
       {"--ahead=1\r", "1995-03-10", "u", "t"},
       R"(bad value "1\x0D" of option "--ahead": it is a number of days from 0 to 366, in at most three digits)"},
      {true,
       {"--week-start=mon\tday\x1b[2J", "1995-03-10", "u", "t"},
       "bad value \"mon\tday\\x1B[2J\" of option \"--week-start\": it is --week-start=sunday or --week-start=monday"},
      {true,
       {"--locale=de\nfr", "1995-03-10", "u", "t"},
       R"(unknown locale "de\x0Afr": a locale tag holds only letters, digits and - _ . @ = ;)"},
      {true, {"1995-03-1\n0", "u", "t"}, R"(bad date "1995-03-1\x0A0": it is not YYYY-MM-DD)"},
      {true, {"1995-03-10", "12:00\n", "u", "t"}, R"(bad time "12:00\x0A": it is not HH:MM or HH:MM:SS)"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    RunOptions options;
    options.Cwd = dir.Root().string();
    const RunResult r = RunChild(row.Preview ? kPreviewProgram : kProgram, row.Args, options);
    const std::string call = ::testing::PrintToString(row.Args);
    const bool quiet = std::find(row.Args.begin(), row.Args.end(), "-q") != row.Args.end() ||
                       std::find(row.Args.begin(), row.Args.end(), "--quiet") != row.Args.end();
    EXPECT_EQ(r.ExitCode, 2) << call;
    if (row.Preview) {
      EXPECT_EQ(r.Out, "") << call;
      EXPECT_EQ(r.Err, "feteroll-preview: " + row.Problem + "\n" + kPreviewUsage) << call;
    } else {
      EXPECT_EQ(r.Out, quiet ? "" : Banner() + "Usage: <userfile> <output> <template>\n") << call;
      EXPECT_EQ(r.Err, "feteroll: " + row.Problem + "\n") << call;
    }
    EXPECT_TRUE(dir.Entries().empty()) << call;
  }
}

// The options a man page's OPTIONS section lists, as "name=value" or
// "name", from its .TP heads (for feteroll-users, those marked "( ics )").
std::set<std::string> ManPageOptions(const std::string& page, bool icsOnly) {
  std::string man = TempDir::Get(kSourceDir + "/man/" + page);
  man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
  man = std::regex_replace(man, std::regex(R"(\\f[IRB])"), "");
  const std::size_t from = man.find("\n.SH OPTIONS\n");
  const std::size_t to = man.find("\n.SH ", from + 1);
  std::istringstream lines(man.substr(from, to - from));
  std::set<std::string> options;
  std::string line;
  std::string head;
  bool afterTp = false;
  while (std::getline(lines, line)) {
    if (!head.empty() && (!icsOnly || line == ".RB ( ics )")) {
      std::string flat = std::regex_replace(head, std::regex(R"(\s*\|\s*)"), "|");
      flat = std::regex_replace(flat, std::regex(R"(=\s+)"), "=");
      const std::regex option(R"((-q|--[a-z-]+)(=[A-Za-z0-9|]+)?)");
      for (std::sregex_iterator it(flat.begin(), flat.end(), option), end; it != end; ++it) {
        options.insert((*it)[0].str());
      }
    }
    head = afterTp ? line : "";
    afterTp = line == ".TP";
  }
  return options;
}

// The one table of options against each program's man page, both ways, and
// against its --help; the report's options against the test model, which
// must know what each one does. So a new row cannot go undocumented.
TEST(CommandLine, TheOptionTableIsTheManPagesAndTheHelp) {
  struct Page {
    Program Is;
    std::string Binary;  // "" for none
    const char* Name;
    std::set<std::string> Besides;  // what the page lists beside the table's rows
  };
  const Page pages[] = {
      {Program::Feteroll, kProgram, "feteroll.1", {"--help", "--version"}},
      {Program::Preview, kPreviewProgram, "feteroll-preview.1", {"--help", "--version", "--check"}},
      {Program::Ics, "", "feteroll-users.1", {}},
  };
  for (const Page& page : pages) {
    std::set<std::string> table = page.Besides;
    const std::string help = page.Binary.empty() ? "" : RunChild(page.Binary, {"--help"}).Out;
    for (const OptionSpec& option : Options()) {
      if ((option.Programs & ProgramBit(page.Is)) == 0) {
        continue;
      }
      const std::string written =
          std::string(option.Name) + (option.Value.empty() ? "" : "=" + std::string(option.Value));
      table.insert(written);
      if (!option.Short.empty()) {
        table.insert(std::string(option.Short));
      }
      if (!page.Binary.empty()) {
        EXPECT_NE(help.find(written), std::string::npos) << page.Name << ": --help lacks " << written;
      }
    }
    EXPECT_EQ(ManPageOptions(page.Name, page.Is == Program::Ics), table) << page.Name;
  }
  // What each option of a report does to the model's run.
  const std::map<std::string, std::function<void(model::Choices&)>> modelled = {
      {"--quiet", [](model::Choices&) {}},
      {"--leap-day", [](model::Choices& c) { c.Feb28 = true; }},
      {"--week-start", [](model::Choices& c) { c.Monday = true; }},
      {"--ahead", [](model::Choices& c) { c.Ahead = 10; }},
      {"--if-birthday", [](model::Choices&) {}},  // model::ChosenToday
      {"--raw", [](model::Choices&) {}},
      // The model writes the program's English; the names a locale gives are
      // held against CLDR read by python3-icu (locale_test.cpp) instead.
      {"--locale", [](model::Choices&) {}},
  };
  for (const OptionSpec& option : Options()) {
    EXPECT_TRUE(modelled.contains(std::string(option.Name))) << option.Name << " is not in the test model";
  }
}

// The one table of tokens against feteroll(1)'s list of them, both ways,
// and against the test model, pair by pair: every pair the expander knows
// the model knows, and no other.
TEST(CommandLine, TheTokenTableIsTheManPageAndTheModel) {
  std::string man = TempDir::Get(kSourceDir + "/man/feteroll.1");
  const std::size_t from = man.find("\n.SS Tokens\n");
  const std::size_t to = man.find("\n.SS ", from + 1);
  std::istringstream lines(man.substr(from, to - from));
  std::set<std::string> listed;
  std::string line;
  bool afterTp = false;
  while (std::getline(lines, line)) {
    if (afterTp && line.starts_with(".B ")) {
      std::istringstream words(line.substr(3));
      for (std::string word; words >> word;) {
        listed.insert(word);
      }
    }
    afterTp = line == ".TP";
  }
  std::set<std::string> table;
  for (const TokenSpec& token : Tokens()) {
    table.insert(std::string{'~', token.First, token.Second});
    EXPECT_FALSE(token.Meaning.empty());
  }
  EXPECT_EQ(listed, table);
  const model::State state;
  for (int first = 0x21; first < 0x7F; ++first) {
    for (int second = 0x21; second < 0x7F; ++second) {
      const auto a = static_cast<char>(first);
      const auto b = static_cast<char>(second);
      const std::string pair{'~', a, b};
      EXPECT_EQ(NamesToken(a, b), model::Token(state, a, b) != pair) << pair;
    }
  }
}

// A user file of three users: a February 29 birthday, one on March 14 and
// one on December 31, and a user flagged out on June 1.
std::string ThreeBirthdays() {
  // The last field is what takes the fourth user out: 0 keeps a user in, 2 does not. Two dates
  // have a year and two have none.
  return Users({{"leap", "Lea Leap", "", "02-29-80", 0},
                {"quill", "Ada Quill", "", "03-14-65", 0},
                {"eve", "Eve Year", "", "12-31", 0},
                {"gone", "Gone Away", "", "06-01", 2}});
}

// `today` and `tomorrow` are the local date and the day after it, read from
// the system clock: the same report as the date written out, across a
// month's, a leap day's and a year's end; past 2037 a usage error. Under
// zones 14 hours ahead of UTC and 11 behind they are the local date at
// moments when UTC's is another (as the seconds `date` gives hold).
// libfaketime reads its moment as the local time of TZ.
TEST(PreviewDates, TodayAndTomorrowAreTheLocalDatesWrittenOut) {
  const std::optional<std::string> library = FakeTimeLibrary();
  if (!library) {
    GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  }
  TempDir dir;
  const std::string users = dir.Put("u.dat", ThreeBirthdays());
  const std::string templ = dir.Put("t.tpl", "1 ~!D, week of ~!W\r\n4 ~&R ~#Y-~#M-~#D ~#U\r\n6 TODAY ~&R\r\n");
  struct Row {
    const char* Clock;  // the system clock, in the zone's local time
    const char* Zone;
    const char* UtcDate;
    const char* Today;
    const char* Tomorrow;
  };
  const Row rows[] = {
      {"2028-02-28 23:59:59", "UTC", "2028-02-28", "2028-02-28", "2028-02-29"},
      {"2027-02-28 00:00:00", "UTC", "2027-02-28", "2027-02-28", "2027-03-01"},
      {"2027-12-31 12:00:00", "UTC", "2027-12-31", "2027-12-31", "2028-01-01"},
      {"1970-01-01 00:00:00", "UTC", "1970-01-01", "1970-01-01", "1970-01-02"},
      {"2028-01-01 05:00:00", "Pacific/Kiritimati", "2027-12-31", "2028-01-01", "2028-01-02"},
      {"2027-12-31 20:00:00", "Pacific/Pago_Pago", "2028-01-01", "2027-12-31", "2028-01-01"},
      {"2028-02-29 06:00:00", "Pacific/Kiritimati", "2028-02-28", "2028-02-29", "2028-03-01"},
      {"2028-02-29 18:00:00", "Pacific/Pago_Pago", "2028-03-01", "2028-02-29", "2028-03-01"},
  };
  namespace chr = std::chrono;
  for (const Row& row : rows) {
    RunOptions faked;
    faked.Env = FakedClockAt(*library, row.Clock);
    std::replace(faked.Env.begin(), faked.Env.end(), std::pair<std::string, std::string>{"TZ", "UTC"},
                 std::pair<std::string, std::string>{"TZ", row.Zone});
    const std::string on = std::string(row.Clock) + " " + row.Zone;
    const chr::sys_seconds moment{chr::seconds{std::stoll(RunChild("/bin/date", {"+%s"}, faked).Out)}};
    const chr::year_month_day utc{chr::floor<chr::days>(moment)};
    char utcDate[32];
    std::snprintf(utcDate, sizeof utcDate, "%04d-%02u-%02u", static_cast<int>(utc.year()),
                  static_cast<unsigned>(utc.month()), static_cast<unsigned>(utc.day()));
    ASSERT_STREQ(utcDate, row.UtcDate) << on;
    for (const auto& [word, date] : {std::pair{"today", row.Today}, std::pair{"tomorrow", row.Tomorrow}}) {
      const RunResult named = RunChild(kPreviewProgram, {word, users, templ}, faked);
      const RunResult written = RunChild(kPreviewProgram, {date, users, templ});
      EXPECT_EQ(named.ExitCode, 0) << on << " " << word << ": " << named.Err;
      EXPECT_EQ(named.Out, written.Out) << on << " " << word;
      EXPECT_EQ(named.Err, "") << on << " " << word;
      // With a time of day and options, too.
      const std::vector<std::string> options = {"--leap-day=feb28", "--ahead=3"};
      const RunResult timed = RunChild(kPreviewProgram, {options[0], options[1], word, "23:00", users, templ}, faked);
      const RunResult timedWritten = RunChild(kPreviewProgram, {options[0], options[1], date, "23:00", users, templ});
      EXPECT_EQ(timed.Out, timedWritten.Out) << on << " " << word;
    }
  }
  RunOptions last;
  last.Env = FakedClockAt(*library, "2037-12-31 23:00:00");
  const RunResult beyond = RunChild(kPreviewProgram, {"tomorrow", users, templ}, last);
  EXPECT_EQ(beyond.ExitCode, 2);
  EXPECT_EQ(beyond.Out, "");
  EXPECT_EQ(beyond.Err,
            "feteroll-preview: bad date \"tomorrow\": the report's dates are defined from 1970-01-01 to 2037-12-31\n" +
                kPreviewUsage);
  EXPECT_EQ(RunChild(kPreviewProgram, {"today", users, templ}, last).ExitCode, 0);
}

// --if-birthday asks about every chosen user: one whose birthday is on the
// day counts also when 200 users of the month before it in the file fill
// the table and leave it out, and the left-out line says so.
TEST(PreviewIfBirthday, AUserTheTableLeavesOutCounts) {
  TempDir dir;
  const std::string templ = dir.Put("t.tpl", "1 head\r\n6 ~&H today\r\n");
  struct Row {
    const char* Last;  // the birth date of the 201st user
    int Status;
    std::string Err;
  };
  const std::string leftOut = "feteroll-preview: 1 more chosen users were left out: the birthday table holds 200.\n";
  const Row rows[] = {
      {"03-10-80", 0, leftOut},  // today's, left out
      {"03-11-80", 1, leftOut},  // tomorrow's, left out
      {"05-10-80", 1, ""},       // in no window
  };
  std::string users;
  for (int i = 0; i < 200; ++i) {
    users += Users({{"early" + std::to_string(i), "", "", "03-2" + std::to_string(i % 10), 0}});
  }
  for (const Row& row : rows) {
    const std::string file = dir.Put("u.dat", users + Users({{"late", "", "", row.Last, 0}}));
    const RunResult r = RunChild(kPreviewProgram, {"--if-birthday", "2027-03-10", file, templ});
    EXPECT_EQ(r.ExitCode, row.Status) << row.Last << ": " << r.Err;
    EXPECT_EQ(r.Err, row.Err) << row.Last;
    EXPECT_EQ(r.Out, row.Status == 0 ? "head\r\n" : "") << row.Last;
    EXPECT_EQ(model::ChosenToday(TempDir::Get(file), {2027, 3, 10, 12, 0, 0}), row.Status == 0 ? 1 : 0);
  }
}

// --if-birthday over whole years, both leap-day choices: on a day that the
// report's today slot lists someone, the report as without the option;
// on every other day nothing, and status 1. A flagged-out user is nobody.
TEST(PreviewIfBirthday, PrintsTheReportOnlyOnABirthday) {
  TempDir dir;
  const std::string users = dir.Put("u.dat", ThreeBirthdays());
  const std::string templ = dir.Put("t.tpl", "1 Birthdays ~!D\r\n6 ~&R\r\n");
  namespace chr = std::chrono;
  struct Year {
    int Number;
    const char* Leap;
    std::vector<std::string> Birthdays;
  };
  // For the user born on 02-29, 2027 has no such day, so the option moves the birthday to 03-01 or
  // 02-28; 2028 has it, so even feb28 leaves it on 02-29. The flagged-out user's 06-01 is in no
  // list and must give status 1.
  const Year years[] = {
      {2027, "--leap-day=mar1", {"2027-03-01", "2027-03-14", "2027-12-31"}},
      {2027, "--leap-day=feb28", {"2027-02-28", "2027-03-14", "2027-12-31"}},
      {2028, "--leap-day=feb28", {"2028-02-29", "2028-03-14", "2028-12-31"}},
  };
  for (const Year& year : years) {
    const chr::year y{year.Number};
    // sys_days counts days, so adding one crosses month ends without further care. The last day is
    // included, as 12-31 is a birthday: 365 steps for 2027 and 366 for 2028.
    for (chr::sys_days day = chr::sys_days{y / 1 / 1}; day <= chr::sys_days{y / 12 / 31}; day += chr::days{1}) {
      const chr::year_month_day ymd{day};
      char date[32];
      std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
      // The list holds std::string, so the search compares the text of the date and not the
      // buffer's address; it needs the same zero-padded form, as in "2027-03-01".
      const bool birthday = std::find(year.Birthdays.begin(), year.Birthdays.end(), date) != year.Birthdays.end();
      const RunResult r = RunChild(kPreviewProgram, {year.Leap, "--if-birthday", date, users, templ});
      // An assertion that stops the test, so a fault common to all days is reported once and not
      // for each day of three years.
      ASSERT_EQ(r.ExitCode, birthday ? 0 : 1) << date << " " << year.Leap << ": " << r.Err;
      ASSERT_EQ(r.Err, "") << date;
      if (birthday) {
        // The plain report is run again only on birthdays, to show that the option decides whether
        // to print and changes nothing in what is printed.
        EXPECT_EQ(r.Out, RunChild(kPreviewProgram, {year.Leap, date, users, templ}).Out) << date;
      } else {
        ASSERT_EQ(r.Out, "") << date;
      }
    }
  }
}

// The last of a repeated option wins, in both programs: the run is the run
// of the last value alone, and differs from the first value's.
TEST(CommandLine, TheLastOfARepeatedOptionWins) {
  TempDir dir;
  const std::string users = dir.Put("u.dat", ThreeBirthdays());
  const std::string templ = dir.Put("t.tpl", "1 from ~!W\r\n4 ~&R ~#M/~#D in ~#U\r\n");
  struct Row {
    std::vector<std::string> Repeated;
    std::string First;
  };
  const Row rows[] = {
      {{"--leap-day=feb28", "--leap-day=mar1"}, "--leap-day=feb28"},
      {{"--leap-day=mar1", "--leap-day=feb28"}, "--leap-day=mar1"},
      {{"--week-start=monday", "--week-start=sunday"}, "--week-start=monday"},
      {{"--ahead=30", "--ahead=0"}, "--ahead=30"},
      {{"--ahead=0", "--leap-day=feb28", "--ahead=30"}, "--ahead=0"},
  };
  const auto preview = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"2027-02-25", users, templ});
    const RunResult r = RunChild(kPreviewProgram, args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return r.Out;
  };
  const auto feteroll = [&](std::vector<std::string> args) {
    const std::string report = dir.Path("r.txt");
    args.insert(args.end(), {users, report, templ});
    const RunResult r = RunOn("2027-02-25 10:00:00", args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return TempDir::Get(report);
  };
  for (const Row& row : rows) {
    const std::vector<std::string> last = {row.Repeated.back()};
    std::vector<std::string> alone(row.Repeated.begin() + 1, row.Repeated.end());
    const std::string call = ::testing::PrintToString(row.Repeated);
    EXPECT_EQ(preview(row.Repeated), preview(alone)) << call;
    EXPECT_NE(preview(row.Repeated), preview({row.First})) << call;
    EXPECT_EQ(feteroll(row.Repeated), feteroll(alone)) << call;
  }
}

}  // namespace
}  // namespace feteroll::e2e
