// feteroll-preview: the report the program would write at a moment named on
// the command line, on standard output and nowhere else.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/random_runs.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;

// A call that is refused before any file is opened: what the first stderr
// line names ("" when the usage line stands alone).
struct BadCall {
  std::vector<std::string> Args;
  std::string Problem;
};

TEST(PreviewCommandLine, BadDatesTimesAndArgumentCountsAreUsageErrors) {
  TempDir dir;  // neither file exists: the command line is judged first
  const std::string u = dir.Path("u.dat");
  const std::string t = dir.Path("t.tpl");
  const BadCall cases[] = {
      {{}, ""},
      {{"-h"}, ""},
      {{"--help", u}, ""},
      {{"1995-03-10", u}, ""},
      {{"1995-03-10", "12:00", u, t, "x"}, ""},
      {{"1995-3-10", u, t}, R"(bad date "1995-3-10")"},
      {{"95-03-10", u, t}, R"(bad date "95-03-10")"},
      {{"1995/03/10", u, t}, R"(bad date "1995/03/10")"},
      {{"1995-03-10x", u, t}, R"(bad date "1995-03-10x")"},
      {{"1995-03-10 12:00", u, t}, R"(bad date "1995-03-10 12:00")"},
      {{"", u, t}, R"(bad date "")"},
      {{"1995-00-10", u, t}, R"(bad date "1995-00-10")"},
      {{"1995-13-01", u, t}, R"(bad date "1995-13-01")"},
      {{"1995-01-00", u, t}, R"(bad date "1995-01-00")"},
      {{"1995-04-31", u, t}, R"(bad date "1995-04-31")"},
      {{"1995-02-29", u, t}, R"(bad date "1995-02-29")"},
      {{"1969-12-31", u, t}, R"(bad date "1969-12-31")"},
      {{"2038-01-01", u, t}, R"(bad date "2038-01-01")"},
      {{"1969-12-31", "23:59", u, t}, R"(bad date "1969-12-31")"},
      {{"1995-03-10", "24:00", u, t}, R"(bad time "24:00")"},
      {{"1995-03-10", "12:60", u, t}, R"(bad time "12:60")"},
      {{"1995-03-10", "12:00:60", u, t}, R"(bad time "12:00:60")"},
      {{"1995-03-10", "1200", u, t}, R"(bad time "1200")"},
      {{"1995-03-10", "9:30", u, t}, R"(bad time "9:30")"},
      {{"1995-03-10", "12:00:5", u, t}, R"(bad time "12:00:5")"},
      {{"1995-03-10", "12:00:00:00", u, t}, R"(bad time "12:00:00:00")"},
      {{"1995-03-10", "", u, t}, R"(bad time "")"},
  };
  for (const BadCall& c : cases) {
    const RunResult r = RunChild(kPreviewProgram, c.Args);
    const std::string call = ::testing::PrintToString(c.Args);
    EXPECT_EQ(r.ExitCode, 2) << call;
    EXPECT_EQ(r.Out, "") << call;
    if (c.Problem.empty()) {
      EXPECT_EQ(r.Err, kPreviewUsage) << call;
      continue;
    }
    // "feteroll-preview: bad date "X": <why>", then the usage line.
    const std::string head = "feteroll-preview: " + c.Problem + ": ";
    const std::size_t end = r.Err.find('\n');
    ASSERT_NE(end, std::string::npos) << call;
    EXPECT_EQ(r.Err.substr(0, head.size()), head) << call;
    EXPECT_GT(end, head.size()) << call << ": the reason is missing";
    EXPECT_EQ(r.Err.substr(end + 1), kPreviewUsage) << call;
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// Runs the preview on `date` [time] and the fixed-clock program at the same
// moment on the same files, and gives both results and the program's report.
struct BothRuns {
  std::string Templ;  // the template's path
  RunResult Preview;
  RunResult Program;
  std::string Report;
};

BothRuns RunBoth(const std::string& date, const std::string& time, const std::string& users, const std::string& templ) {
  TempDir dir;
  const ReportRun preview = PreviewOf(dir, date, time, users, templ);
  // The fixed clock reads "YYYY-MM-DD HH:MM:SS"; HH:MM means second 0.
  const std::string clock = date + " " + (time.empty() ? "00:00:00" : time.size() == 5 ? time + ":00" : time);
  const ReportRun program = ReportOf(dir, clock, users, templ);
  return {preview.Template, preview.Run, program.Run, program.Report};
}

TEST(Preview, EdgeDatesAndTimeFormsGiveTheProgramsReport) {
  const std::string users = UsersBorn({{"leap", "02-29"}, {"mar", "03-01"}, {"eve", "12-31"}, {"jan", "01-01"}});
  const std::string templ = "1 ~!D ~!W\r\n4 ~&H ~#Y-~#M-~#D\r\n5 ~&H this week\r\n6 ~&H today\r\n";
  const std::pair<const char*, const char*> moments[] = {
      {"1996-02-29", ""},         {"2000-02-29", "12:00"},    {"1995-02-28", "23:59:59"},
      {"1970-01-01", "00:00:00"}, {"2037-12-31", "23:59:59"}, {"2036-12-31", "00:00"},
  };
  for (const auto& [date, time] : moments) {
    const BothRuns runs = RunBoth(date, time, users, templ);
    EXPECT_EQ(runs.Preview.ExitCode, 0) << date << " " << time << ": " << runs.Preview.Err;
    EXPECT_EQ(runs.Program.ExitCode, 0) << date << " " << time;
    EXPECT_NE(runs.Report, "") << date << " " << time;
    EXPECT_EQ(runs.Preview.Out, runs.Report) << date << " " << time;
    EXPECT_EQ(runs.Preview.Err, "") << date << " " << time;
  }
}

// The preview writes the report alone to stdout; what the program says of
// users left out goes to stderr instead, before the program's own warnings,
// and every line there names the preview.
std::string PreviewStderr(const BothRuns& runs) {
  std::string err;
  const std::size_t at = runs.Program.Out.find("\n* ");
  if (at != std::string::npos) {
    err = "feteroll-preview: " + runs.Program.Out.substr(at + 3, runs.Program.Out.find('\n', at + 1) - at - 2);
  }
  for (std::size_t line = 0; line < runs.Program.Err.size();) {
    const std::size_t end = runs.Program.Err.find('\n', line);
    const std::string text = runs.Program.Err.substr(line, end == std::string::npos ? end : end + 1 - line);
    err += text.rfind("feteroll: ", 0) == 0 ? "feteroll-preview: " + text.substr(10) : text;
    line = end == std::string::npos ? runs.Program.Err.size() : end + 1;
  }
  return err;
}

TEST(Preview, RandomDatesAndInputsGiveTheFixedClockProgramsReport) {
  feteroll::testing::RandomInputs random(1222);
  for (int i = 0; i < 120; ++i) {
    const RandomRun c = NextRandomRun(random);
    const std::string& text = c.ClockText;
    // The time as HH:MM:SS, as HH:MM, or left out for midnight.
    const std::string time = i % 3 == 0 ? text.substr(11) : i % 3 == 1 ? text.substr(11, 5) : "";
    const BothRuns runs = RunBoth(text.substr(0, 10), time, c.Users, c.Template);
    // Both refuse a template that sets no slot, the preview printing nothing.
    ASSERT_EQ(runs.Program.ExitCode, model::Report(c.Users, c.Template, c.Clock) ? 0 : 5) << "case " << i;
    ASSERT_EQ(runs.Preview.ExitCode, runs.Program.ExitCode) << "case " << i << ": " << runs.Preview.Err;
    ASSERT_EQ(runs.Preview.Out, runs.Report) << "case " << i << " on " << text.substr(0, 10) << " " << time;
    ASSERT_EQ(runs.Preview.Err, PreviewStderr(runs)) << "case " << i;
  }
}

TEST(Preview, LeftOutUsersAndLineFeedWarningGoToStandardError) {
  std::string users;
  for (int i = 0; i < 230; ++i) {
    users += UsersBorn({{"u" + std::to_string(i), "03-20"}});
  }
  const BothRuns runs = RunBoth("1995-03-10", "", users, "4 ~&H\n9 ~&T\r\n");
  ASSERT_EQ(runs.Preview.ExitCode, 0);
  EXPECT_EQ(runs.Preview.Out, runs.Report);
  EXPECT_EQ(runs.Preview.Err,
            "feteroll-preview: 30 more chosen users were left out: the birthday table holds 200.\n"
            "feteroll-preview: warning: template file \"" +
                runs.Templ +
                "\" mixes line ends: it holds a CR, so only CR or CR LF ends its lines, and lines that end in "
                "LF alone run together\n");
  EXPECT_EQ(runs.Preview.Err, PreviewStderr(runs));
}

TEST(Preview, TemplateThatSetsNoSlotIsRefused) {
  for (const std::string templ : {"", "; only a comment\n", "the old report\r\n"}) {
    const BothRuns runs = RunBoth("1995-03-10", "", UsersBorn({{"h", "03-14"}}), templ);
    EXPECT_EQ(runs.Preview.ExitCode, 5) << templ;
    EXPECT_EQ(runs.Preview.Out, "") << templ;
    EXPECT_EQ(runs.Preview.Err, "feteroll-preview: template file \"" + runs.Templ +
                                    "\" sets no slot: no line of it begins with a slot number from 1 to 10 (are the "
                                    "arguments in the right order?)\n")
        << templ;
    EXPECT_EQ(runs.Preview.Err, PreviewStderr(runs)) << templ;
  }
}

// The preview only reads: a user file the user may read but not write (the
// installed examples, say) is previewed as for its owner. feteroll itself
// refuses it.
TEST(Preview, ReadsAUserFileTheUserMayNotWrite) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the preview as another user";
  }
  TempDir bin;
  const std::string preview = CopyForEveryone(bin, kPreviewProgram);
  TempDir dir;
  fs::permissions(dir.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string users = dir.Put("u.dat", Users({{"h", "Ada", "", "03-14", 0}}));
  const std::string templ = dir.Put("t.tpl", "4 ~&R\r\n");
  fs::permissions(users,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(templ,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  RunOptions other;
  other.Uid = 65534;
  const RunResult r = RunChild(preview, {"1995-03-10", users, templ}, other);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "Ada\r\n");
  EXPECT_EQ(r.Err, "");
}

// Open failures: status 5, the reason on stderr, nothing on stdout.
TEST(Preview, FilesThatCannotBeOpenedAreNamedWithTheReason) {
  struct Case {
    std::size_t Index;  // 0 the user file, 1 the template
    const char* How;
    const char* Reason;
  };
  const Case cases[] = {
      {0, "missing", "No such file or directory"}, {0, "folder", "Is a directory"}, {0, "empty", "the name is empty"},
      {1, "missing", "No such file or directory"}, {1, "folder", "Is a directory"}, {1, "empty", "the name is empty"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> files = {dir.Put("u.dat", UsersBorn({{"h", "03-14"}})), dir.Put("t.tpl", "4 x\r\n")};
    const std::string how = c.How;
    files[c.Index] = how == "missing" ? dir.Path("nowhere/x") : how == "folder" ? dir.Root().string() : "";
    const RunResult r = RunChild(kPreviewProgram, {"1995-03-10", "09:00", files[0], files[1]});
    const std::string what = c.Index == 0 ? "user file" : "template file";
    EXPECT_EQ(r.ExitCode, 5) << what << " " << how;
    EXPECT_EQ(r.Out, "") << what << " " << how;
    EXPECT_EQ(r.Err, "feteroll-preview: cannot open " + what + " \"" + files[c.Index] + "\": " + c.Reason + "\n");
  }
}

// --check in a folder that holds the template alone (as "t.tpl", when the
// case has one): its findings on stdout, named by the path as given, and no
// file written or changed.
struct CheckCall {
  std::vector<std::string> Args;
  std::optional<std::string> Templ;
  int Status;
  std::string Out;
  std::string Err;
};

TEST(PreviewCheck, FindingsOnStandardOutputAndNothingWritten) {
  const std::string cannotOpen = "feteroll-preview: cannot open template file ";
  const CheckCall cases[] = {
      {{"--check", "t.tpl"}, "; birthdays\r\n4 ~EL20~&R ~#M/~#D\r\n5 ~&R this week\r\n6 ~&R today\r\n", 0, "", ""},
      {{"--check", "t.tpl"}, "4 ~EL20~&R\n5 ~&R\n6 ~&R\n\x1a\n~&r", 0, "", ""},
      // The look-ahead's birthdays past the month and next week take slot 4
      // too: a look-ahead that reaches them says so.
      {{"--ahead=17", "--check", "t.tpl"},
       "5 ~&R\r\n6 ~&R\r\n8 ~&R\r\n",
       1,
       "t.tpl: no line for the rest of the month's birthdays: slot 4 is empty\n"
       "t.tpl: no line for the look-ahead's birthdays after this month and next week: slot 4 is empty\n",
       ""},
      {{"--ahead=16", "--check", "t.tpl"},
       "5 ~&R\r\n6 ~&R\r\n8 ~&R\r\n",
       1,
       "t.tpl: no line for the rest of the month's birthdays: slot 4 is empty\n",
       ""},
      {{"--ahead=366", "--check", "t.tpl"}, "4 ~&R\r\n5 ~&R\r\n6 ~&R\r\n", 0, "", ""},
      {{"--check", "t.tpl"},
       "4 ~&r\r\nheader\r\n4 ~EL5\r\n",
       1,
       "t.tpl:1: \"~&r\" names no token: it stays as written (tokens are upper case: \"~&R\" is one)\n"
       "t.tpl:2: line ignored: it does not begin with a slot number (1 to 10)\n"
       "t.tpl:3: slot 4 is set again: the text of line 1 is lost\n"
       "t.tpl:3: \"~EL5\" does nothing: no token follows it on the line\n"
       "t.tpl: no line for today's birthdays: slot 6 is empty\n"
       "t.tpl: no line for tomorrow's birthdays: slots 5 and 8 are empty, so they take slot 7, which is empty too\n"
       "t.tpl: no line for the rest of this week's birthdays: slot 5 is empty\n",
       ""},
      {{"--check", "t.tpl"},
       "4 ~&R\r\n5 ~&R\r\n6~#M/~#D ~&R\r\n9 " + std::string(254, '-') + "\r\n",
       1,
       "t.tpl:3: \"~#M/~#D\" between the slot number and the first blank is dropped: only what follows the blank "
       "is the text of slot 6\n"
       "t.tpl:4: the line has 256 characters: only its first 255 are read, and the rest is lost\n",
       ""},
      {{"--check", "t.tpl"},
       "the old report\r\n",
       1,
       "t.tpl:1: line ignored: it does not begin with a slot number (1 to 10)\n"
       "t.tpl: sets no slot: no line begins with a slot number from 1 to 10, so feteroll refuses the template\n",
       ""},
      {{"--check", "nowhere.tpl"}, std::nullopt, 5, "", cannotOpen + "\"nowhere.tpl\": No such file or directory\n"},
      {{"--check", "."}, std::nullopt, 5, "", cannotOpen + "\".\": Is a directory\n"},
      {{"--check", ""}, std::nullopt, 5, "", cannotOpen + "\"\": the name is empty\n"},
      {{"--check"}, std::nullopt, 2, "", kPreviewUsage},
      {{"--check", "t.tpl", "u.dat"}, "4 x\r\n", 2, "", kPreviewUsage},
  };
  for (const CheckCall& c : cases) {
    TempDir dir;
    if (c.Templ) {
      dir.Put("t.tpl", *c.Templ);
    }
    RunOptions in;
    in.Cwd = dir.Root().string();
    const RunResult r = RunChild(kPreviewProgram, c.Args, in);
    const std::string call = ::testing::PrintToString(c.Args);
    EXPECT_EQ(r.ExitCode, c.Status) << call;
    EXPECT_EQ(r.Out, c.Out) << call;
    EXPECT_EQ(r.Err, c.Err) << call;
    EXPECT_EQ(dir.Entries(), c.Templ ? std::vector<std::string>{"t.tpl"} : std::vector<std::string>{}) << call;
    if (c.Templ) {
      EXPECT_EQ(TempDir::Get(dir.Path("t.tpl")), *c.Templ) << call;
    }
  }
}

// The shipped templates do what they seem to.
TEST(PreviewCheck, ExampleTemplatesHaveNoFinding) {
  for (const auto& entry : fs::directory_iterator(fs::path(kSourceDir) / "examples")) {
    if (entry.path().extension() == ".tpl") {
      const RunResult r = RunChild(kPreviewProgram, {"--check", entry.path().string()});
      EXPECT_EQ(r.ExitCode, 0) << entry.path();
      EXPECT_EQ(r.Out + r.Err, "") << entry.path();
    }
  }
}

// The preview's standard output under `script` (Debian package bsdutils),
// which gives it a terminal; nothing when script is missing.
std::optional<RunResult> OnATerminal(const std::vector<std::string>& args) {
  if (!fs::exists("/usr/bin/script")) {
    return std::nullopt;
  }
  std::string command = "'" + kPreviewProgram + "'";
  for (const std::string& arg : args) {
    command += " '" + arg + "'";
  }
  return RunChild("/usr/bin/script", {"-qefc", command, "/dev/null"});
}

// A name that holds control sequences drives no terminal that looks at the
// preview: they are shown as \xHH there, unless --raw passes them; a pipe
// gets every byte as the report holds it.
TEST(PreviewTerminal, AHostileNameIsShownToATerminalAndPassedWholeToAPipe) {
  TempDir dir;
  const std::string hostile =
      "\x1b]2;owned\x07\x1b[2JEve \xc2\x9b"
      "1m";
  const std::string u = dir.Put("u.dat", Users({{"eve", hostile, "", "03-14", 0}}));
  const std::string t = dir.Put("t.tpl", "4 ~&R\r\n");
  const RunResult piped = RunChild(kPreviewProgram, {"1995-03-10", u, t});
  EXPECT_EQ(piped.ExitCode, 0);
  EXPECT_EQ(piped.Out, hostile + "\r\n");
  const std::optional<RunResult> shown = OnATerminal({"1995-03-10", u, t});
  if (!shown) {
    GTEST_SKIP() << "script is not installed (Debian package bsdutils)";
  }
  EXPECT_EQ(shown->ExitCode, 0) << shown->Err;
  // The terminal turns each LF into CR LF.
  EXPECT_EQ(shown->Out, "\\x1B]2;owned\\x07\\x1B[2JEve \\xC2\\x9B1m\r\r\n");
  const std::optional<RunResult> raw = OnATerminal({"--raw", "1995-03-10", u, t});
  EXPECT_EQ(raw->Out, hostile + "\r\r\n");
}

}  // namespace
}  // namespace feteroll::e2e
