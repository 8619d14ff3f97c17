// The real program's command line, console text and exit statuses.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, WrongArgumentCountIsAUsageError) {
  TempDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"a"}, {"-h"}, {"a", dir.Path("r")}, {"a", dir.Path("r"), "c", "d"}, {"--help", "x"}}) {
    const RunResult r = RunChild(kProgram, args);
    EXPECT_EQ(r.ExitCode, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.Out, Banner() + "Usage: <userfile> <output> <template>\n");
    EXPECT_EQ(r.Err, "");
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(CommandLine, HelpAndVersionAreAnswersNotErrors) {
  const std::pair<const char*, std::string> cases[] = {
      {"--help", Banner() + "Usage: <userfile> <output> <template>\n"},
      {"--version", Banner()},
  };
  for (const auto& [option, out] : cases) {
    const RunResult r = RunChild(kProgram, {option});
    EXPECT_EQ(r.ExitCode, 0) << option;
    EXPECT_EQ(r.Out, out) << option;
    EXPECT_EQ(r.Err, "") << option;
  }
}

TEST(CommandLine, SuccessfulRunWritesSevenLines) {
  RunFolder f;
  const RunResult r = RunOn("1995-03-10 09:30:00", f.Args());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, SuccessConsole(f.report, f.templ));
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(TempDir::Get(f.report), "Ada Quill 03/14\r\n");
  EXPECT_EQ(f.dir.Entries(), (std::vector<std::string>{"report.txt", "t.tpl", "users.dat"}));
}

TEST(CommandLine, ShippedProgramRunsOnTheSystemClock) {
  RunFolder f;
  f.dir.Put("t.tpl", "1 ~!D\r\n");
  const RunResult r = RunChild(kProgram, f.Args());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, SuccessConsole(f.report, f.templ));
  const std::string report = TempDir::Get(f.report);
  ASSERT_GE(report.size(), 2U);
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  EXPECT_NE(report, RunFolder::kOldReport);
}

TEST(CommandLine, EmptyUserFileGivesHeaderAndFooterOnly) {
  RunFolder f;
  f.dir.Put("users.dat", "");
  f.dir.Put("t.tpl", "1 head ~&T\r\n4 ~&R\r\n9 foot ~&T\r\n");
  const RunResult r = RunOn("1995-03-10", f.Args());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, SuccessConsole(f.report, f.templ));
  EXPECT_EQ(TempDir::Get(f.report), "head 0\r\nfoot 0\r\n");
}

TEST(CommandLine, TemplateThatSetsNoSlotGivesAnEmptyReport) {
  RunFolder f;
  f.dir.Put("t.tpl", "; nothing but a comment\r\n0 zero\r\n");
  const RunResult r = RunOn("1995-03-10", f.Args());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(TempDir::Get(f.report), "");
}

struct OpenFailure {
  const char* what;  // which argument is broken
  const char* how;   // "missing" or "folder"
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.what << " " << c.how; }

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, NameTheFileAndLeaveTheOldReport) {
  RunFolder f;
  std::vector<std::string> args = f.Args();
  const std::string which = GetParam().what;
  const std::size_t index = which == "user file" ? 0 : which == "output text" ? 1 : 2;
  const std::string broken = std::string(GetParam().how) == "missing" ? f.dir.Path("nowhere/x") : f.dir.Path("sub");
  fs::create_directory(f.dir.Path("sub"));
  args[index] = broken;
  const RunResult r = RunOn("1995-03-10", args);
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Out, Banner() + "* Unable to open " + which + " \"" + broken + "\".\n");
  const std::string reason = std::string(GetParam().how) == "missing" ? "No such file or directory" : "Is a directory";
  EXPECT_EQ(r.Err, "feteroll: cannot open " + which + " \"" + broken + "\": " + reason + "\n");
  EXPECT_EQ(TempDir::Get(f.report), RunFolder::kOldReport);
  EXPECT_EQ(f.dir.Entries(), (std::vector<std::string>{"report.txt", "sub", "t.tpl", "users.dat"}));
}

INSTANTIATE_TEST_SUITE_P(EachFile, OpenFailures,
                         ::testing::Values(OpenFailure{"user file", "missing"}, OpenFailure{"user file", "folder"},
                                           OpenFailure{"output text", "missing"}, OpenFailure{"output text", "folder"},
                                           OpenFailure{"template file", "missing"},
                                           OpenFailure{"template file", "folder"}));

TEST(CommandLine, MissingUserFileCreatesNoReport) {
  TempDir dir;
  const std::string templ = dir.Put("t.tpl", "1 x\r\n");
  const RunResult r = RunOn("1995-03-10", {dir.Path("none.dat"), dir.Path("report.txt"), templ});
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"t.tpl"}));
}

TEST(CommandLine, ShortUserFileIsRunTimeError100) {
  RunFolder f;
  f.dir.Put("users.dat", std::string(694 * 2 + 1, '\0'));
  const RunResult r = RunOn("1995-03-10", f.Args());
  EXPECT_EQ(r.ExitCode, 100);
  EXPECT_EQ(r.Out, Banner() + "Compiling BIRTHDAY statistics; shouldn't take too long . . . ");
  EXPECT_EQ(r.Err,
            "feteroll: run-time error 100: the user file ends in a short record "
            "(its size is not a whole number of records)\n");
  f.ExpectOldReportAlone();
}

TEST(CommandLine, ConsoleOnAFullDeviceIsError28) {
  RunFolder f;
  RunOptions options;
  options.StdoutPath = "/dev/full";
  const RunResult r = RunOn("1995-03-10", f.Args(), options);
  EXPECT_EQ(r.ExitCode, 28);
  EXPECT_EQ(r.Err, "feteroll: run-time error 28: No space left on device\n");
  f.ExpectOldReportAlone();
}

TEST(CommandLine, ClockOutsideTheReportRangeStops) {
  RunFolder f;
  const RunResult r = RunOn("2038-01-01 00:00:01", f.Args());
  EXPECT_EQ(r.ExitCode, 102);
  EXPECT_EQ(r.Err,
            "feteroll: run-time error 102: the clock stands outside 1970-01-01 to 2037-12-31, "
            "where the report's dates are defined\n");
  f.ExpectOldReportAlone();
  EXPECT_EQ(RunOn("2037-12-31 23:59:59", f.Args()).ExitCode, 0);
}

TEST(CommandLine, LongPathsAreUsedWhole) {
  TempDir dir;
  const std::string sub = dir.Path(std::string(40, 'd'));
  fs::create_directory(sub);
  ASSERT_LT(sub.size(), 98U);
  const std::string report = sub + "/" + std::string(100 - sub.size() - 1, 'r');
  ASSERT_EQ(report.size(), 100U);
  const std::string users = dir.Put("u.dat", Users({{"h", "Ada", "", "03-14", 0}}));
  const std::string templ = dir.Put("t.tpl", "4 ~&R\r\n");
  const RunResult r = RunOn("1995-03-10", {users, report, templ});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, SuccessConsole(report, templ));
  EXPECT_EQ(TempDir::Get(report), "Ada\r\n");
}

TEST(CommandLine, ConsoleTextIsCutAt255) {
  TempDir dir;
  const std::string users = dir.Path(std::string(200, 'u'));
  const RunResult r = RunOn("1995-03-10", {users, dir.Path("r"), dir.Path("t")});
  EXPECT_EQ(r.ExitCode, 5);
  const std::string message = "* Unable to open user file \"" + users + "\".";
  EXPECT_EQ(r.Out, Banner() + message.substr(0, 255) + "\n");
}

// As an unprivileged user: files the run may not write.
class Unprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root to run the program as another user";
    }
    fs::permissions(f.dir.path(), fs::perms::all);
    for (const std::string& p : {f.users, f.report, f.templ}) {
      fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read | fs::perms::others_write);
    }
    options.Uid = 65534;
    options.Env.emplace_back("FETEROLL_TEST_CLOCK", "1995-03-10");
    // A copy of the program where the other user can reach it, wherever the
    // build folder lies.
    fs::copy_file(kFixedClockProgram, bin.Path("feteroll"));
    fs::permissions(bin.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }
  RunResult RunAsOther() { return RunChild(bin.Path("feteroll"), f.Args(), options); }

  TempDir bin;
  RunFolder f;
  RunOptions options;
};

TEST_F(Unprivileged, ReadOnlyUserFileCannotBeOpened) {
  fs::permissions(f.users, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const RunResult r = RunAsOther();
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Out, Banner() + "* Unable to open user file \"" + f.users + "\".\n");
  f.ExpectOldReportAlone();
}

TEST_F(Unprivileged, ReadOnlyReportCannotBeWritten) {
  fs::permissions(f.report, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const RunResult r = RunAsOther();
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + f.report + "\".\n");
  f.ExpectOldReportAlone();
}

TEST_F(Unprivileged, ReportInAnUnwritableFolderIsWrittenInPlace) {
  fs::permissions(f.dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const RunResult r = RunAsOther();
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Out, SuccessConsole(f.report, f.templ));
  EXPECT_EQ(TempDir::Get(f.report), "Ada Quill 03/14\r\n");
  EXPECT_EQ(f.dir.Entries(), (std::vector<std::string>{"report.txt", "t.tpl", "users.dat"}));
}

TEST_F(Unprivileged, WritableReportIsReplaced) {
  const RunResult r = RunAsOther();
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(TempDir::Get(f.report), "Ada Quill 03/14\r\n");
}

}  // namespace
}  // namespace feteroll::e2e
