// The real program's command line, its console text, and the files a run
// that fails at the start keeps. (Each exit status has a row in
// exit_status_test.cpp.)
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, ShippedProgramRunsOnTheSystemClock) {
  RunFolder f;
  f.Dir.Put("t.tpl", "1 ~!D\r\n");
  const RunResult r = RunChild(kProgram, f.Args());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, SuccessConsole(f.Report, f.Template));
  const std::string report = TempDir::Get(f.Report);
  ASSERT_GE(report.size(), 2U);
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  EXPECT_NE(report, RunFolder::kOldReport);
}

TEST(CommandLine, EmptyUserFileGivesHeaderAndFooterOnly) {
  RunFolder f;
  f.Dir.Put("users.dat", "");
  f.Dir.Put("t.tpl", "1 head ~&T\r\n4 ~&R\r\n9 foot ~&T\r\n");
  EXPECT_EQ(f.ReportOn("1995-03-10").SucceededQuietly(), "head 0\r\nfoot 0\r\n");
}

// A file in which no line sets a slot is no template: often a report or a
// list named in its place. The run stops once it is read, with status 5 and
// one line on stderr, and every file stays as it was: no report is made (nor
// one created where there was none: a row of the exit status table).
TEST(CommandLine, TemplateThatSetsNoSlotIsRefusedAndEveryFileKept) {
  const struct {
    const char* Name;
    std::string Templ;  // what the template argument holds
  } cases[] = {
      {"an empty template", ""},
      {"comments and slots out of range", "; comment\r\n0 zero\r\n11 x\r\n-3 x\r\n;4 x\r\n\r\n"},
      {"Unix comments", "; one\n; two\n"},
      {"a text list", "# handle|real name|location|birth date|flags\nquill|Ada Quill|Port Tallow|03-14-65|0\n"},
      {"an old report", RunFolder::kOldReport},
  };
  for (const auto& c : cases) {
    RunFolder f;
    const std::vector<std::string> args = f.Args();
    f.Dir.Put("t.tpl", c.Templ);
    const std::string users = TempDir::Get(f.UserFile);
    const std::string templ = TempDir::Get(f.Template);
    const RunResult r = RunOn("1995-03-10", args);
    EXPECT_EQ(r.ExitCode, 5) << c.Name;
    EXPECT_EQ(r.Out, Progress() + "\nUsing template file " + args[2] + "\n") << c.Name;
    EXPECT_EQ(r.Err, "feteroll: template file \"" + args[2] +
                         "\" sets no slot: no line of it begins with a slot number from 1 to 10 (are the arguments "
                         "in the right order?)\n")
        << c.Name;
    EXPECT_EQ(TempDir::Get(f.UserFile), users) << c.Name;
    EXPECT_EQ(TempDir::Get(f.Template), templ) << c.Name;
    f.ExpectOldReportAlone();
  }
}

// The report and the template named the wrong way round: an old report
// that reads as a template beside a "template" that does not is refused at
// the open, before the scan, and every file is kept. Beside a real template
// it is replaced: a user named "~&R" makes such a report line.
TEST(CommandLine, ReportPathThatReadsAsATemplateBesideOneThatDoesNotIsRefused) {
  const std::string shipped = TempDir::Get(kSourceDir + "/examples/plain.tpl");
  // Its lines begin "03/14": read as a template, they set slots.
  const std::string shippedReport = TempDir::Get(kSourceDir + "/examples/plain.report.txt");
  // The same template with a TAB after each slot number, which the reader takes too.
  std::string tabbed = shipped;
  for (std::size_t at = 0; at < tabbed.size(); at = tabbed.find('\n', at) + 1) {
    const std::size_t digits = tabbed.find_first_not_of("0123456789", at);
    if (digits > at && digits < tabbed.size() && tabbed[digits] == ' ') {
      tabbed[digits] = '\t';
    }
    if (tabbed.find('\n', at) == std::string::npos) {
      break;
    }
  }
  ASSERT_NE(tabbed, shipped);
  const struct {
    const char* Name;
    std::string AtReport;  // what the report path holds
    std::string AtTemplate;
    bool Refused;
  } cases[] = {
      {"the shipped template and its report swapped", shipped, shippedReport, true},
      {"the shipped template with TABs and its report swapped", tabbed, shippedReport, true},
      {"the shipped template with TABs beside a report that reads as one", "4 ~&R 03/14\r\n", tabbed, false},
      {"a width sequence and a list swapped", "1 ~EL20\r\n", "quill|Ada Quill\n", true},
      {"a report line of a user named 4 ~&R", "4 ~&R 03/14\r\n", "4 ~&R ~#M/~#D\r\n", false},
      {"no blank after the number", "4~&R\r\n", RunFolder::kOldReport, false},
      {"a pair the expander does not know", "4 ~zz\r\n", RunFolder::kOldReport, false},
      {"a number out of range", "11 ~&R\r\n", RunFolder::kOldReport, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    f.Dir.Put("report.txt", c.AtReport);
    f.Dir.Put("t.tpl", c.AtTemplate);
    const RunResult r = RunOn(RunFolder::kToday, f.Args());
    if (c.Refused) {
      EXPECT_EQ(r.ExitCode, 5);
      EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + f.Report + "\".\n");
      EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + f.Report +
                           "\": it reads as a template (a line of it sets a slot with a token) and the template file "
                           "does not, so it is left as it is (are the arguments in the right order?)\n");
      EXPECT_EQ(TempDir::Get(f.Report), c.AtReport);
    } else {
      // Replaced, or refused later for a template that sets no slot: never
      // at the open.
      EXPECT_NE(r.Out.find("Using template file"), std::string::npos) << r.Err;
    }
    EXPECT_EQ(TempDir::Get(f.Template), c.AtTemplate);
    f.ExpectNoOtherFiles();
  }
}

// Where a template sets a slot, even one that only empties it, it is used:
// such a report is empty, and replaces the old one.
TEST(CommandLine, TemplateThatOnlyEmptiesASlotGivesAnEmptyReport) {
  RunFolder f;
  f.Dir.Put("t.tpl", "; nothing but an empty slot\r\n3 \r\n");
  EXPECT_EQ(f.ReportOn("1995-03-10").SucceededQuietly(), "");
}

// A template's lines end at LF when it holds no CR (a Unix text file), else
// at CR or CR LF: the same lines give the same report in every form. Where a
// CR ends lines, an LF that follows no CR ends none, and the run warns once
// on stderr; what it prints, writes and returns stays as it was.
TEST(CommandLine, TemplatesOfEitherLineEndGiveTheSameReport) {
  const std::string same = "head\r\nAda Quill\r\nfoot\r\n";  // for Ada Quill, born 03-14
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Report;
    bool Warned;
  } cases[] = {
      {"Unix", "1 head\n4 ~&R\n9 foot\n", same, false},
      {"Unix, no LF at the end", "1 head\n; note\n\n4 ~&R\n9 foot", same, false},
      {"Unix, CR LF after a Ctrl-Z", "1 head\n4 ~&R\n9 foot\n\x1a\r\n5 x\r\n", same, false},
      {"CR LF", "1 head\r\n4 ~&R\r\n9 foot\r\n", same, false},
      {"CR alone", "1 head\r4 ~&R\r9 foot\r", same, false},
      {"CR LF, LF after a Ctrl-Z", "1 head\r\n4 ~&R\r\n9 foot\r\n\x1a\n5 x\n", same, false},
      {"no line end at all", "4 ~&R", "Ada Quill\r\n", false},
      {"mixed", "1 head\r\n4 ~&R\n9 foot\r\n", "head\r\nAda Quill\n9 foot\r\n", true},
      {"Unix with one CR", "1 head\n4 ~&R\r9 foot\n", "head\n4 Ada Quill\r\nfoot\n\r\n", true},
      {"a leading LF", "\n1 head\r\n4 ~&R\r\n", "Ada Quill\r\n", true},
      {"an LF after CR LF", "1 head\r\n\n4 ~&R\r\n", "head\r\n", true},
  };
  for (const auto& c : cases) {
    RunFolder f;
    f.Dir.Put("t.tpl", c.Bytes);
    const RunResult r = RunOn("1995-03-10", f.Args());
    EXPECT_EQ(r.ExitCode, 0) << c.Name;
    EXPECT_EQ(r.Out, SuccessConsole(f.Report, f.Template)) << c.Name;
    EXPECT_EQ(TempDir::Get(f.Report), c.Report) << c.Name;
    const std::string warning = "feteroll: warning: template file \"" + f.Template +
                                "\" mixes line ends: it holds a CR, so only CR or CR LF ends its lines, and lines "
                                "that end in LF alone run together\n";
    EXPECT_EQ(r.Err, c.Warned ? warning : "") << c.Name;
  }
}

// One argument made unusable, and the reason the run gives for it.
struct OpenFailure {
  std::size_t Index;  // 0 the user file, 1 the report, 2 the template
  const char* How;
  const char* Reason;
};

// Makes what `how` names in the folder and gives the argument that names it.
std::string Broken(const RunFolder& f, const std::string& how) {
  if (how == "missing") {
    return f.Dir.Path("nowhere/x");
  }
  if (how == "folder") {
    fs::create_directory(f.Dir.Path("sub"));
    return f.Dir.Path("sub");
  }
  if (how == "empty") {
    return "";
  }
  const std::string& target = how.find("user file") != std::string::npos ? f.UserFile : f.Template;
  if (how.rfind("a hard link", 0) == 0) {
    fs::create_hard_link(target, f.Dir.Path("link"));
    return f.Dir.Path("link");
  }
  if (how.rfind("a symlink", 0) == 0) {
    fs::create_symlink(target, f.Dir.Path("link"));
    return f.Dir.Path("link");
  }
  return target;  // the very name
}

TEST(CommandLine, OpenFailuresNameTheFileAndTheReasonAndLeaveEveryFile) {
  const char* const what[] = {"user file", "output text", "template file"};
  const OpenFailure cases[] = {
      {0, "missing", "No such file or directory"},
      {0, "folder", "Is a directory"},
      {0, "empty", "the name is empty"},
      {1, "missing", "No such file or directory"},
      {1, "folder", "Is a directory"},
      {1, "empty", "the name is empty"},
      {1, "the user file", "it is the user file"},
      {1, "a hard link to the user file", "it is the user file"},
      {1, "a symlink to the user file", "it is the user file"},
      {1, "the template", "it is the template file"},
      {1, "a hard link to the template", "it is the template file"},
      {1, "a symlink to the template", "it is the template file"},
      {2, "missing", "No such file or directory"},
      {2, "folder", "Is a directory"},
      {2, "empty", "the name is empty"},
  };
  for (const OpenFailure& c : cases) {
    RunFolder f;
    const std::string users = TempDir::Get(f.UserFile);
    const std::string templ = TempDir::Get(f.Template);
    std::vector<std::string> args = f.Args();
    args[c.Index] = Broken(f, c.How);
    const std::string name = std::string(what[c.Index]) + " \"" + args[c.Index] + "\"";
    const RunResult r = RunOn("1995-03-10", args);
    EXPECT_EQ(r.ExitCode, 5) << c.How;
    EXPECT_EQ(r.Out, Banner() + "* Unable to open " + name + ".\n") << c.How;
    EXPECT_EQ(r.Err, "feteroll: cannot open " + name + ": " + c.Reason + "\n") << c.How;
    EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kOldReport) << c.How;
    EXPECT_EQ(TempDir::Get(f.UserFile), users) << c.How;
    EXPECT_EQ(TempDir::Get(f.Template), templ) << c.How;
    for (const std::string& entry : f.Dir.Entries()) {
      EXPECT_TRUE(entry == "report.txt" || entry == "t.tpl" || entry == "users.dat" || entry == "sub" ||
                  entry == "link")
          << c.How << ": " << entry << " was left";
    }
  }
}

TEST(CommandLine, EmptyNameIsRefusedBeforeAnyScanning) {
  const char* const what[] = {"user file", "output text", "template file"};
  for (std::size_t i = 0; i < 3; ++i) {
    RunFolder f;
    f.Dir.Put("users.dat", kShortUsers);  // scanning it would stop with error 100
    std::vector<std::string> args = f.Args();
    args[i] = "";
    const RunResult r = RunOn(RunFolder::kToday, args);
    EXPECT_EQ(r.ExitCode, 5) << what[i];
    EXPECT_EQ(r.Out, Banner() + "* Unable to open " + what[i] + " \"\".\n");
    EXPECT_EQ(r.Err, std::string("feteroll: cannot open ") + what[i] + " \"\": the name is empty\n");
    f.ExpectOldReportAlone();
  }
}

// A run whose caller closed a standard descriptor: the user file must not
// take its number, or the error line would be written into the database.
TEST(CommandLine, ClosedStandardDescriptorsNeverLeadIntoTheUserFile) {
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{2}, {1, 2}, {0, 1, 2}}) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    RunFolder f;
    f.Dir.Put("users.dat", kShortUsers);
    RunOptions options;
    options.Closed = closed;
    const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
    // 100 for the short record, or 9 (EBADF) when the console itself is closed.
    EXPECT_EQ(r.ExitCode, closed.size() == 1 ? 100 : 9);
    EXPECT_EQ(TempDir::Get(f.UserFile), kShortUsers);
    f.ExpectOldReportAlone();
  }
  // Standard input and error closed: the user file takes descriptor 0, and
  // the new report's file never takes 2, where the warning about the
  // template's line ends goes.
  {
    RunFolder f;
    f.Dir.Put("t.tpl", "4 ~&R ~#M/~#D\r\n; a note that ends in LF alone\n");
    RunOptions options;
    options.Closed = {0, 2};
    const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
    f.ExpectNoOtherFiles();
  }
  // A closed standard input names no file: /dev/stdin is then missing, not
  // an empty user file.
  RunFolder f;
  RunOptions options;
  options.Closed = {0};
  const RunResult r = RunOn(RunFolder::kToday, {"/dev/stdin", f.Report, f.Template}, options);
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Err, "feteroll: cannot open user file \"/dev/stdin\": No such file or directory\n");
  f.ExpectOldReportAlone();
}

TEST(CommandLine, RunTimeErrorStartsALineOfItsOwnOnAConsoleSharedWithStdout) {
  enum class Console { TwoPipes, OnePipe, OneFile };
  for (const Console console : {Console::TwoPipes, Console::OnePipe, Console::OneFile}) {
    SCOPED_TRACE(static_cast<int>(console));
    RunFolder f;
    f.Dir.Put("users.dat", kShortUsers);
    RunOptions options;
    options.StderrToStdout = console != Console::TwoPipes;
    if (console == Console::OneFile) {
      options.StdoutPath = f.Dir.Path("console.log");
    }
    const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
    EXPECT_EQ(r.ExitCode, 100);
    const std::string error = ShortRecordLine(kShortUsers.size());
    switch (console) {
      case Console::TwoPipes:
        EXPECT_EQ(r.Out, Progress());
        EXPECT_EQ(r.Err, error);
        break;
      case Console::OnePipe: EXPECT_EQ(r.Out, Progress() + "\n" + error); break;
      case Console::OneFile: EXPECT_EQ(TempDir::Get(f.Dir.Path("console.log")), Progress() + "\n" + error);
    }
    f.ExpectOldReportAlone(console == Console::OneFile ? std::vector<std::string>{"console.log"}
                                                       : std::vector<std::string>{});
  }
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

// As an unprivileged user: files the run may not use.
class Unprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root to run the program as another user";
    }
    OpenToAll(f);
    options.Uid = 65534;
    options.Env.emplace_back("FETEROLL_TEST_CLOCK", "1995-03-10");
    program = CopyForEveryone(bin, kFixedClockProgram);
  }
  // The folder and its files, open to everyone to read and write.
  static void OpenToAll(const RunFolder& folder) {
    fs::permissions(folder.Dir.Root(), fs::perms::all);
    for (const std::string& p : {folder.UserFile, folder.Report, folder.Template}) {
      fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read | fs::perms::others_write);
    }
  }
  RunResult RunAsOther(const std::vector<std::string>& args) { return RunChild(program, args, options); }
  RunResult RunAsOther() { return RunAsOther(f.Args()); }

  TempDir bin;
  std::string program;
  RunFolder f;
  RunOptions options;
};

TEST_F(Unprivileged, FilesTheUserMayNotUseAreRefusedWithTheSystemsReason) {
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  constexpr auto kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const std::string denied = "Permission denied";
  const struct {
    std::size_t Index;
    const char* What;
    bool NewReport;   // a report not yet there, in a folder of these permissions
    fs::perms Perms;  // of the file, or of the folder for a new report
    std::string Reason;
    bool NoTmpfile = false;  // on a file system without unnamed files
  } cases[] = {
      // feteroll asks for write access to the user file, and says why.
      {0, "user file", false, kReadOnly,
       denied + ": feteroll needs write access to the user file, though it never writes it; feteroll-preview reads "
                "it without"},
      {0, "user file", false, kOwnerOnly, denied},
      {1, "output text", false, kReadOnly, denied},
      {1, "output text", true, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec, denied},
      {1, "output text", true, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec, denied, true},
      {2, "template file", false, kOwnerOnly, denied},
  };
  for (const auto& c : cases) {
    RunFolder g;
    OpenToAll(g);
    std::vector<std::string> args = g.Args();
    if (c.NewReport) {
      args[1] = g.Dir.Path("new.txt");
      fs::permissions(g.Dir.Root(), c.Perms);
    } else {
      fs::permissions(args[c.Index], c.Perms);
    }
    RunOptions shimmed = options;
    if (c.NoTmpfile) {
      const auto preload = Preloading(CopyForEveryone(bin, kSyscallShim));
      shimmed.Env.insert(shimmed.Env.end(), preload.begin(), preload.end());
      shimmed.Env.emplace_back("FETEROLL_SHIM_NO_TMPFILE", "1");
    }
    const RunResult r = RunChild(program, args, shimmed);
    const std::string name = std::string(c.What) + " \"" + args[c.Index] + "\"";
    EXPECT_EQ(r.ExitCode, 5) << name;
    EXPECT_EQ(r.Out, Banner() + "* Unable to open " + name + ".\n");
    EXPECT_EQ(r.Err, "feteroll: cannot open " + name + ": " + c.Reason + "\n");
    g.ExpectOldReportAlone();
  }
}

TEST_F(Unprivileged, ReportInAnUnwritableFolderIsWrittenInPlace) {
  fs::permissions(f.Dir.Root(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const RunResult r = RunAsOther();
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Out, SuccessConsole(f.Report, f.Template));
  EXPECT_EQ(TempDir::Get(f.Report), "Ada Quill 03/14\r\n");
  EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"report.txt", "t.tpl", "users.dat"}));
}

// Root's report, open to everyone to write, in a folder everyone may write:
// a new file could not be given root as its owner, so the report is written
// in place and stays root's, with its mode.
TEST_F(Unprivileged, AnotherUsersWritableReportKeepsItsOwnerAndModeInPlace) {
  ASSERT_EQ(::chmod(f.Report.c_str(), 0666), 0);
  struct stat before {};
  ASSERT_EQ(::stat(f.Report.c_str(), &before), 0);
  const RunResult r = RunAsOther();
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(TempDir::Get(f.Report), "Ada Quill 03/14\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(f.Report.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 0U);
  EXPECT_EQ(after.st_gid, 0U);
  EXPECT_EQ(after.st_mode & 07777U, 0666U);
  EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"report.txt", "t.tpl", "users.dat"}));
}

}  // namespace
}  // namespace feteroll::e2e
