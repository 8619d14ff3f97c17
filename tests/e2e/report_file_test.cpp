// What happens to the report file and its neighbours on every failure.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/fed_fifo.h"
#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;

// The console's last line end is the last thing that can fail before the
// report is replaced: a log that reaches the file size limit just there
// stops the run with the old report in place.
TEST(ReportFile, ConsoleThatFailsAtTheLastLineEndKeepsTheOldReport) {
  RunFolder f;
  const std::string console = SuccessConsole(f.report, f.templ);
  const rlim_t limit = 4096;
  const std::string log = f.dir.Put("log", std::string(limit - (console.size() - 1), 'x'));
  RunOptions options;
  options.StdoutPath = log;
  options.Append = true;
  options.Limits = {{RLIMIT_FSIZE, limit}};
  const RunResult r = RunOn("1995-03-10", f.Args(), options);
  EXPECT_EQ(r.ExitCode, 27);
  EXPECT_EQ(r.Err, RunErrorLine(27));
  EXPECT_EQ(TempDir::Get(log).size(), limit);
  f.ExpectOldReportAlone({"log"});
}

TEST(ReportFile, SameFileAsUserFileOrTemplateIsRefused) {
  RunFolder f;
  fs::create_hard_link(f.users, f.dir.Path("users-hard"));
  fs::create_symlink("users.dat", f.dir.Path("users-soft"));
  fs::create_symlink(f.templ, f.dir.Path("t-soft"));
  const std::string usersBefore = TempDir::Get(f.users);
  const std::string templBefore = TempDir::Get(f.templ);
  for (const std::string& report : {f.users, f.dir.Path("users-hard"), f.dir.Path("users-soft"), f.templ,
                                    f.dir.Path("t-soft"), f.dir.Path("./users.dat")}) {
    const RunResult r = RunOn("1995-03-10", {f.users, report, f.templ});
    EXPECT_EQ(r.ExitCode, 5) << report;
    EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + report + "\".\n");
  }
  EXPECT_EQ(TempDir::Get(f.users), usersBefore);
  EXPECT_EQ(TempDir::Get(f.templ), templBefore);
  EXPECT_TRUE(fs::is_symlink(f.dir.Path("users-soft")));
  EXPECT_EQ(f.dir.Entries().size(), 6U);  // no temporary file left anywhere
}

TEST(ReportFile, SymbolicLinkToTheReportStaysALink) {
  RunFolder f;
  fs::create_symlink("report.txt", f.dir.Path("current"));
  const RunResult r = RunOn("1995-03-10", {f.users, f.dir.Path("current"), f.templ});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(fs::is_symlink(f.dir.Path("current")));
  EXPECT_EQ(TempDir::Get(f.report), "Ada Quill 03/14\r\n");
}

TEST(ReportFile, ExistingReportKeepsItsPermissions) {
  RunFolder f;
  fs::permissions(f.report, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(RunOn("1995-03-10", f.Args()).ExitCode, 0);
  EXPECT_EQ(fs::status(f.report).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A new report gets 0666 less the umask (the tests run with the caller's umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(RunOn("1995-03-10", {f.users, f.dir.Path("fresh.txt"), f.templ}).ExitCode, 0);
  EXPECT_EQ(static_cast<unsigned>(fs::status(f.dir.Path("fresh.txt")).permissions()), 0666U & ~mask);
}

TEST(ReportFile, DevicesAndFifosAreWrittenDirectly) {
  RunFolder f;
  EXPECT_EQ(RunOn("1995-03-10", {f.users, "/dev/null", f.templ}).ExitCode, 0);
  const std::string fifo = f.dir.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string seen;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    seen.assign(std::istreambuf_iterator<char>(in), {});
  });
  const RunResult r = RunOn("1995-03-10", {f.users, fifo, f.templ});
  reader.join();
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(seen, "Ada Quill 03/14\r\n");
}

// The template is a FIFO that stops half-way, so the run is caught while its
// report is open: the new file exists but has no name yet, so nothing is
// there to see, and every ending signal ends the run as that signal does
// with nothing left behind.
TEST(ReportFile, EndingSignalsRemoveTheUnfinishedReport) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGRTMIN + 1, SIGRTMAX}) {
    RunFolder f;
    const FedFifo slow(f.dir.Path("slow.tpl"), "4 ~&R", true);
    RunOptions options;
    options.Limits = {{RLIMIT_CORE, 0}};  // SIGQUIT dumps no core into the build folder
    bool sent = false;
    bool sawOnlyItsFiles = false;
    options.OnOutput = [&](pid_t pid, const std::string& out) {
      if (!sent && out.find("Using template file") != std::string::npos) {
        sawOnlyItsFiles = f.dir.Entries().size() == 4;
        ::kill(pid, sig);
        sent = true;
      }
    };
    const RunResult r = RunOn("1995-03-10", {f.users, f.report, f.dir.Path("slow.tpl")}, options);
    EXPECT_TRUE(sawOnlyItsFiles) << strsignal(sig);
    EXPECT_EQ(r.Signal, sig) << strsignal(sig) << ": " << r.Err;
    EXPECT_EQ(TempDir::Get(f.report), RunFolder::kOldReport);
    EXPECT_EQ(f.dir.Entries(), (std::vector<std::string>{"report.txt", "slow.tpl", "t.tpl", "users.dat"}))
        << strsignal(sig);
  }
}

}  // namespace
}  // namespace feteroll::e2e
