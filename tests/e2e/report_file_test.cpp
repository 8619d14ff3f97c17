// The report path: what a run writes there and how it treats the path's
// kind, links, owner, mode and attributes; and that no failure, an ending
// signal included, leaves a file behind or changes the old report.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

TEST(ReportFile, ReportNamingAConsoleStreamGoesThroughIt) {
  struct Case {
    const char* report;  // "/dev/stdout" or "/dev/stderr", sent to the log
    bool append;         // `>> log`, or `> log`
    bool missingTemplate;
  };
  for (const Case c :
       {Case{"/dev/stdout", true, false}, Case{"/dev/stderr", true, false}, Case{"/dev/stdout", false, false},
        Case{"/dev/stdout", true, true}, Case{"/dev/stderr", true, true}}) {
    SCOPED_TRACE(std::string(c.report) + (c.append ? " >>" : " >") + (c.missingTemplate ? ", template missing" : ""));
    RunFolder f;
    const bool viaStderr = std::string(c.report) == "/dev/stderr";
    const std::string log = f.dir.Put("log", "an old line\n");
    RunOptions options;
    (viaStderr ? options.StderrPath : options.StdoutPath) = log;
    options.Append = c.append;
    const std::string templ = c.missingTemplate ? f.dir.Path("missing.tpl") : f.templ;
    const RunResult r = RunOn(RunFolder::kToday, {f.users, c.report, templ}, options);
    EXPECT_EQ(r.ExitCode, c.missingTemplate ? 5 : 0);
    const std::string out = c.missingTemplate ? Banner() + "* Unable to open template file \"" + templ + "\".\n"
                                              : SuccessConsole(c.report, templ);
    const std::string err =
        c.missingTemplate ? "feteroll: cannot open template file \"" + templ + "\": No such file or directory\n" : "";
    const std::string report = c.missingTemplate ? "" : RunFolder::kNewReport;
    const std::string before = c.append ? "an old line\n" : "";
    if (viaStderr) {
      EXPECT_EQ(r.Out, out);
      EXPECT_EQ(TempDir::Get(log), before + err + report);
    } else {
      EXPECT_EQ(TempDir::Get(log), before + out + report);
      EXPECT_EQ(r.Err, err);
    }
    f.ExpectOldReportAlone({"log"});
  }
}

// Attribute names and values of a file, in the order the system lists them.
std::vector<std::pair<std::string, std::string>> Attributes(const std::string& path) {
  std::string names(4096, '\0');
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  names.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  std::vector<std::pair<std::string, std::string>> all;
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    all.emplace_back(name, value);
  }
  return all;
}

// A new report is made as any new file in its folder is: where the folder
// has a default ACL, that ACL, not the umask, sets its access, as for a file
// the shell's `>` makes there.
TEST(ReportFile, NewReportTakesTheFoldersDefaultAcl) {
  const std::string setfacl = "/usr/bin/setfacl";
  if (::access(setfacl.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "setfacl is not installed (Debian package acl)";
  }
  RunFolder f;
  const std::string folder = f.dir.Path("shared");
  fs::create_directory(folder);
  const RunResult acl = RunChild(setfacl, {"-d", "-m", "u:1234:rwx,g::rwx,o::r-x", folder});
  if (acl.ExitCode != 0) {
    GTEST_SKIP() << "the test folder's file system takes no ACL: " << acl.Err;
  }
  const std::string reference = folder + "/by-the-shell";
  const int fd = ::open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string report = folder + "/report.txt";
  const RunResult r = RunOn(RunFolder::kToday, {f.users, report, f.templ});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  struct stat made {};
  struct stat expected {};
  ASSERT_EQ(::stat(report.c_str(), &made), 0);
  ASSERT_EQ(::stat(reference.c_str(), &expected), 0);
  EXPECT_EQ(made.st_mode & 07777, expected.st_mode & 07777);
  EXPECT_EQ(Attributes(report), Attributes(reference));
  EXPECT_FALSE(Attributes(report).empty());
}

TEST(ReportFile, RootReplacingAnotherUsersReportKeepsOwnerModeAndAttributes) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the report to another user";
  }
  for (const unsigned mode : {06750U, 02640U}) {
    SCOPED_TRACE(mode);
    RunFolder f;
    ASSERT_EQ(::chown(f.report.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(f.report.c_str(), mode), 0);
    if (::setxattr(f.report.c_str(), "user.origin", "nightly", 7, 0) != 0) {
      GTEST_SKIP() << "the test folder's file system keeps no user attributes: " << std::strerror(errno);
    }
    const auto attributes = Attributes(f.report);
    struct stat before {};
    ASSERT_EQ(::stat(f.report.c_str(), &before), 0);
    const RunResult r = RunOn(RunFolder::kToday, f.Args());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(TempDir::Get(f.report), RunFolder::kNewReport);
    struct stat st {};
    ASSERT_EQ(::stat(f.report.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before.st_ino);  // replaced by a new file, not written in place
    EXPECT_EQ(st.st_uid, 65534U);
    EXPECT_EQ(st.st_gid, 65534U);
    EXPECT_EQ(st.st_mode & 07777U, mode);
    EXPECT_EQ(Attributes(f.report), attributes);
    f.ExpectNoOtherFiles();
  }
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

// Opens the writing end of the FIFO as soon as the run has opened its
// reading end; -1 when the run ended first.
int WriterOnceTheRunReads(const std::string& fifo, pid_t pid) {
  for (;;) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) {
      return fd;
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
      return -1;
    }
    ::sched_yield();
  }
}

// The user file is a FIFO: the run waits in its open until the test opens
// the other end, so a SIGTERM sent a growing number of steps later reaches it
// at every point of the start-up that follows, the making of the temporary
// report among them.
TEST(ReportFile, SigtermAtStartUpNeverLeavesTheTemporaryFile) {
  RunFolder f;
  const std::string fifo = f.dir.Path("users.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int run = 0; run < 300; ++run) {
    RunOptions options;
    options.OnOutput = [&, fifo, started = false](pid_t pid, const std::string&) mutable {
      if (started) {
        return;
      }
      started = true;
      const int fd = WriterOnceTheRunReads(fifo, pid);
      for (int step = 0; step < run * 4; ++step) {
        ::sched_yield();
      }
      ::kill(pid, SIGTERM);
      ::close(fd);
    };
    const RunResult r = RunOn(RunFolder::kToday, {fifo, f.report, f.templ}, options);
    ASSERT_EQ(r.Signal, SIGTERM) << "run " << run << ": " << r.Err;
    ASSERT_EQ(TempDir::Get(f.report), RunFolder::kOldReport) << "run " << run;
    ASSERT_EQ(f.dir.Entries(), (std::vector<std::string>{"report.txt", "t.tpl", "users.dat", "users.fifo"}))
        << "run " << run;
  }
}

}  // namespace
}  // namespace feteroll::e2e
