// The options before the names, through the real programs: quiet runs on
// both streams, names that begin with "-", wrong options, the preview's
// today and tomorrow, --if-birthday, and what a terminal is shown.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/faked_clock.h"
#include "e2e/fixture.h"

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
  // None of the rows for feteroll has exactly three arguments, since those would be taken as names
  // and no option would be read. The problem texts leave out the program's name, which the checks
  // below put in front.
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
  };
  for (const Row& row : rows) {
    TempDir dir;
    RunOptions options;
    // The run starts in an empty folder: the names u, r and t do not exist there, so status 2
    // instead of an open failure shows that the command line is judged first, and a report written
    // by mistake would be found.
    options.Cwd = dir.Root().string();
    const RunResult r = RunChild(row.Preview ? kPreviewProgram : kProgram, row.Args, options);
    const std::string call = ::testing::PrintToString(row.Args);
    // Only a whole argument counts as the quiet option: "-q=yes" leaves the banner and usage on
    // standard output, while the row with "-qq" is quiet because a separate "-q" follows.
    const bool quiet = std::find(row.Args.begin(), row.Args.end(), "-q") != row.Args.end() ||
                       std::find(row.Args.begin(), row.Args.end(), "--quiet") != row.Args.end();
    EXPECT_EQ(r.ExitCode, 2) << call;
    // The two programs put the usage on different streams: the preview on standard error, where -q
    // does not touch it, and feteroll on standard output after its banner, where -q removes it.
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

// Every option that --help lists is in the program's man page, and every
// option the programs take is in their --help.
TEST(CommandLine, HelpAndManPageNameEveryOption) {
  const std::pair<std::string, std::string> programs[] = {{kProgram, "feteroll.1"},
                                                          {kPreviewProgram, "feteroll-preview.1"}};
  // Both help texts are joined for the last loop, because options such as --raw belong to the
  // preview alone.
  std::string helped;
  for (const auto& [program, page] : programs) {
    const RunResult help = RunChild(program, {"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    helped += help.Out;
    std::string man = TempDir::Get(kSourceDir + "/man/" + page);
    // The man page source writes a dash as "\-". Erasing the backslash moves the dash to the same
    // index, where the search resumes, so "\-\-quiet" becomes "--quiet" and can be found by its
    // plain name.
    for (std::size_t at = man.find("\\-"); at != std::string::npos; at = man.find("\\-", at)) {
      man.erase(at, 1);
    }
    // The second group is the option's name. It stops at "=", so "--leap-day=mar1" is looked up as
    // "--leap-day"; the first group demands a blank, a comma or a start before it, so a dash
    // inside a word does not match.
    const std::regex option(R"((^|[ ,])(-q|--[a-z-]+))");
    for (std::sregex_iterator it(help.Out.begin(), help.Out.end(), option), end; it != end; ++it) {
      EXPECT_NE(man.find((*it)[2].str()), std::string::npos) << page << " lacks " << (*it)[2];
    }
  }
  // Here the values are spelled out, since the pattern above cuts them off and would not notice a
  // choice missing from the help.
  for (const char* name :
       {"-q", "--quiet", "--leap-day=mar1|feb28", "--week-start=sunday|monday", "--if-birthday", "--raw", "--check"}) {
    EXPECT_NE(helped.find(name), std::string::npos) << name;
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
// month's, a leap day's and a year's end; past 2037 a usage error.
TEST(PreviewDates, TodayAndTomorrowAreTheDatesWrittenOut) {
  const std::optional<std::string> library = FakeTimeLibrary();
  if (!library) {
    GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  }
  TempDir dir;
  const std::string users = dir.Put("u.dat", ThreeBirthdays());
  // The title depends on the date and its week, and slot 6 on who has a birthday that day, so a
  // date that is off by one shows in the output.
  const std::string templ = dir.Put("t.tpl", "1 ~!D, week of ~!W\r\n4 ~&R ~#M/~#D\r\n6 TODAY ~&R\r\n");
  struct Row {
    const char* Clock;  // the system clock, in UTC
    const char* Today;
    const char* Tomorrow;
  };
  // The day after February 28 is the 29th in 2028 but March 1 in 2027; the first row's clock is
  // one second before midnight, and the last row stands on the first date the programs accept.
  const Row rows[] = {
      {"2028-02-28 23:59:59", "2028-02-28", "2028-02-29"},
      {"2027-02-28 00:00:00", "2027-02-28", "2027-03-01"},
      {"2027-12-31 12:00:00", "2027-12-31", "2028-01-01"},
      {"1970-01-01 00:00:00", "1970-01-01", "1970-01-02"},
  };
  for (const Row& row : rows) {
    for (const auto& [word, date] : {std::pair{"today", row.Today}, std::pair{"tomorrow", row.Tomorrow}}) {
      RunOptions faked;
      // Only the run that uses the word gets the faked clock. The run with the date written out
      // keeps the real one, so equal output means the word was resolved from the faked time.
      faked.Env = FakedClockAt(*library, row.Clock);
      const RunResult named = RunChild(kPreviewProgram, {word, users, templ}, faked);
      const RunResult written = RunChild(kPreviewProgram, {date, users, templ});
      // The status is checked as well, because two runs that both failed would also agree on an
      // empty output.
      EXPECT_EQ(named.ExitCode, 0) << row.Clock << " " << word << ": " << named.Err;
      EXPECT_EQ(named.Out, written.Out) << row.Clock << " " << word;
      EXPECT_EQ(named.Err, "") << row.Clock << " " << word;
      // With a time of day and options, too.
      const RunResult timed = RunChild(kPreviewProgram, {"--leap-day=feb28", word, "23:00", users, templ}, faked);
      const RunResult timedWritten = RunChild(kPreviewProgram, {"--leap-day=feb28", date, "23:00", users, templ});
      EXPECT_EQ(timed.Out, timedWritten.Out) << row.Clock << " " << word;
    }
  }
  RunOptions last;
  // On this clock tomorrow is 2038-01-01, one day past the range, so it is refused, and the
  // message quotes the word and not the date it stands for. Today is still inside the range and is
  // accepted below.
  last.Env = FakedClockAt(*library, "2037-12-31 23:00:00");
  const RunResult beyond = RunChild(kPreviewProgram, {"tomorrow", users, templ}, last);
  EXPECT_EQ(beyond.ExitCode, 2);
  EXPECT_EQ(beyond.Out, "");
  EXPECT_EQ(beyond.Err,
            "feteroll-preview: bad date \"tomorrow\": the report's dates are defined from 1970-01-01 to 2037-12-31\n" +
                kPreviewUsage);
  EXPECT_EQ(RunChild(kPreviewProgram, {"today", users, templ}, last).ExitCode, 0);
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

}  // namespace
}  // namespace feteroll::e2e
