// A run changes nothing but the report's content: not the report's other
// names, owner, mode or attributes, not the logs its console goes to, not
// the folder around it, whatever the report's path is and however the run
// ends.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fed_fifo.h"
#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToday = "1995-03-10";
// What RunFolder's user file and template give on that day.
constexpr const char* kNewReport = "Ada Quill 03/14\r\n";
const std::string kShortRecordError = ShortRecordLine(kShortUsers.size());

TEST(KeepFiles, ReportNamingAConsoleStreamGoesThroughIt) {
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
    const RunResult r = RunOn(kToday, {f.users, c.report, templ}, options);
    EXPECT_EQ(r.ExitCode, c.missingTemplate ? 5 : 0);
    const std::string out = c.missingTemplate ? Banner() + "* Unable to open template file \"" + templ + "\".\n"
                                              : SuccessConsole(c.report, templ);
    const std::string err =
        c.missingTemplate ? "feteroll: cannot open template file \"" + templ + "\": No such file or directory\n" : "";
    const std::string report = c.missingTemplate ? "" : kNewReport;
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
TEST(KeepFiles, NewReportTakesTheFoldersDefaultAcl) {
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
  const RunResult r = RunOn(kToday, {f.users, report, f.templ});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  struct stat made {};
  struct stat expected {};
  ASSERT_EQ(::stat(report.c_str(), &made), 0);
  ASSERT_EQ(::stat(reference.c_str(), &expected), 0);
  EXPECT_EQ(made.st_mode & 07777, expected.st_mode & 07777);
  EXPECT_EQ(Attributes(report), Attributes(reference));
  EXPECT_FALSE(Attributes(report).empty());
}

TEST(KeepFiles, RootReplacingAnotherUsersReportKeepsOwnerModeAndAttributes) {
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
    const RunResult r = RunOn(kToday, f.Args());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(TempDir::Get(f.report), kNewReport);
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

// A writable report whose name a new file cannot take: it is written in
// place, and a run that fails before writing leaves it as it was.
enum class NoRename { UnwritableFolder, StickyFolder, BindMount };

void PrintTo(NoRename how, std::ostream* os) {
  *os << (how == NoRename::UnwritableFolder ? "unwritable folder"
          : how == NoRename::StickyFolder   ? "another user's report in a sticky folder"
                                            : "bind-mounted report");
}

class ReportThatCannotBeRenamedOver : public ::testing::TestWithParam<NoRename> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root (to run as another user, or to mount)";
    }
    // The user file is opened for reading and writing: every user may.
    fs::permissions(f.users, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::permissions(f.report, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    options.Env.emplace_back("FETEROLL_TEST_CLOCK", kToday);
    if (GetParam() == NoRename::BindMount) {
      // In a mount namespace of its own, so no mount outlives the run.
      mounted = f.dir.Put("mounted.txt", RunFolder::kOldReport);
      if (RunChild(kUnshare, {"--mount", "--propagation", "private", "mount", "--bind", mounted, f.report}).ExitCode !=
          0) {
        GTEST_SKIP() << "mounting is refused here (no CAP_SYS_ADMIN?)";
      }
      return;
    }
    fs::permissions(f.dir.path(), GetParam() == NoRename::StickyFolder
                                      ? fs::perms::all | fs::perms::sticky_bit
                                      : fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    program = CopyForEveryone(bin, kFixedClockProgram);
    options.Uid = 65534;
  }

  RunResult Run() {
    if (GetParam() != NoRename::BindMount) {
      return RunChild(program, f.Args(), options);
    }
    return RunChild(kUnshare,
                    {"--mount", "--propagation", "private", "/bin/sh", "-c",
                     R"(mount --bind "$1" "$2" && exec "$0" "$3" "$2" "$4")", kFixedClockProgram, mounted, f.report,
                     f.users, f.templ},
                    options);
  }

  // The report's content: the mounted file's, where the report is a mount.
  std::string Report() const { return TempDir::Get(mounted.empty() ? f.report : mounted); }
  std::vector<std::string> Others() const {
    return mounted.empty() ? std::vector<std::string>{} : std::vector<std::string>{"mounted.txt"};
  }

  static inline const std::string kUnshare = "/usr/bin/unshare";
  TempDir bin;
  RunFolder f;
  RunOptions options;
  std::string program;
  std::string mounted;
};

TEST_P(ReportThatCannotBeRenamedOver, IsWrittenInPlaceAndKeptOnFailure) {
  struct stat before {};
  ASSERT_EQ(::stat(f.report.c_str(), &before), 0);
  f.dir.Put("users.dat", kShortUsers);
  RunResult r = Run();
  EXPECT_EQ(r.ExitCode, 100) << r.Err;
  EXPECT_EQ(r.Err, kShortRecordError);
  EXPECT_EQ(Report(), RunFolder::kOldReport);
  f.ExpectOldReportAlone(Others());

  f.dir.Put("users.dat", Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0}}));
  r = Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, SuccessConsole(f.report, f.templ));
  EXPECT_EQ(Report(), kNewReport);
  f.ExpectNoOtherFiles(Others());
  struct stat after {};
  ASSERT_EQ(::stat(f.report.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(EachReason, ReportThatCannotBeRenamedOver,
                         ::testing::Values(NoRename::UnwritableFolder, NoRename::StickyFolder, NoRename::BindMount));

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
TEST(KeepFiles, SigtermAtStartUpNeverLeavesTheTemporaryFile) {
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
    const RunResult r = RunOn(kToday, {fifo, f.report, f.templ}, options);
    ASSERT_EQ(r.Signal, SIGTERM) << "run " << run << ": " << r.Err;
    ASSERT_EQ(TempDir::Get(f.report), RunFolder::kOldReport) << "run " << run;
    ASSERT_EQ(f.dir.Entries(), (std::vector<std::string>{"report.txt", "t.tpl", "users.dat", "users.fifo"}))
        << "run " << run;
  }
}

TEST(KeepFiles, UserFileThatIsAStreamIsReadToItsEnd) {
  // Larger than a pipe holds and than one block of the reader, with a
  // birthday at the start, in the middle and in the last record.
  std::string users;
  for (int i = 0; i < 600; ++i) {
    const char* date = i == 0 ? "03-12" : i == 300 ? "03-14" : i == 599 ? "03-16" : "07-04";
    users += Users({{"u" + std::to_string(i), "user " + std::to_string(i), "", date, 0}});
  }
  const std::string report = "user 0 03/12\r\nuser 300 03/14\r\nuser 599 03/16\r\n";
  enum class Kind { Regular, Fifo, Pipe };
  for (const Kind kind : {Kind::Regular, Kind::Fifo, Kind::Pipe}) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (kind == Kind::Regular ? "regular file"
                                            : kind == Kind::Fifo  ? "FIFO"
                                                                  : "pipe")
                                        << (whole ? "" : " ending in a short record"));
      RunFolder f;
      const std::string bytes = whole ? users : users + "tail";
      RunOptions options;
      std::optional<FedFifo> fifo;
      std::string name = f.dir.Put("users.dat", bytes);
      if (kind == Kind::Fifo) {
        name = f.dir.Path("users.fifo");
        fifo.emplace(name, bytes);
      } else if (kind == Kind::Pipe) {
        name = "/dev/fd/0";
        options.Input = bytes;
      }
      const RunResult r = RunOn(kToday, {name, f.report, f.templ}, options);
      if (whole) {
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(TempDir::Get(f.report), report);
      } else {
        EXPECT_EQ(r.ExitCode, 100);
        EXPECT_EQ(r.Err, ShortRecordLine(bytes.size()));
        EXPECT_EQ(TempDir::Get(f.report), RunFolder::kOldReport);
      }
      fifo.reset();
      f.ExpectNoOtherFiles(kind == Kind::Fifo ? std::vector<std::string>{"users.fifo"} : std::vector<std::string>{});
    }
  }
}

TEST(KeepFiles, EmptyNameIsRefusedBeforeAnyScanning) {
  const char* const what[] = {"user file", "output text", "template file"};
  for (std::size_t i = 0; i < 3; ++i) {
    RunFolder f;
    f.dir.Put("users.dat", kShortUsers);  // scanning it would stop with error 100
    std::vector<std::string> args = f.Args();
    args[i] = "";
    const RunResult r = RunOn(kToday, args);
    EXPECT_EQ(r.ExitCode, 5) << what[i];
    EXPECT_EQ(r.Out, Banner() + "* Unable to open " + what[i] + " \"\".\n");
    EXPECT_EQ(r.Err, std::string("feteroll: cannot open ") + what[i] + " \"\": the name is empty\n");
    f.ExpectOldReportAlone();
  }
}

// A run whose caller closed a standard descriptor: the user file must not
// take its number, or the error line would be written into the database.
TEST(KeepFiles, ClosedStandardDescriptorsNeverLeadIntoTheUserFile) {
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{2}, {1, 2}, {0, 1, 2}}) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    RunFolder f;
    f.dir.Put("users.dat", kShortUsers);
    RunOptions options;
    options.Closed = closed;
    const RunResult r = RunOn(kToday, f.Args(), options);
    // 100 for the short record, or 9 (EBADF) when the console itself is closed.
    EXPECT_EQ(r.ExitCode, closed.size() == 1 ? 100 : 9);
    EXPECT_EQ(TempDir::Get(f.users), kShortUsers);
    f.ExpectOldReportAlone();
  }
  // A closed standard input names no file: /dev/stdin is then missing, not
  // an empty user file.
  RunFolder f;
  RunOptions options;
  options.Closed = {0};
  const RunResult r = RunOn(kToday, {"/dev/stdin", f.report, f.templ}, options);
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Err, "feteroll: cannot open user file \"/dev/stdin\": No such file or directory\n");
  f.ExpectOldReportAlone();
}

TEST(KeepFiles, SmallStackIsEnough) {
  RunFolder f;
  std::string users;
  for (int i = 0; i < 300; ++i) {
    users +=
        Users({{"u" + std::to_string(i), "user " + std::to_string(i), "", "03-" + std::to_string(10 + i % 20), 0}});
  }
  f.dir.Put("users.dat", users);
  const RunResult unlimited = RunOn(kToday, f.Args());
  ASSERT_EQ(unlimited.ExitCode, 0) << unlimited.Err;
  const std::string report = TempDir::Get(f.report);
  f.dir.Put("report.txt", RunFolder::kOldReport);
  RunOptions options;
  options.Limits = {{RLIMIT_STACK, 131072}};
  const RunResult r = RunOn(kToday, f.Args(), options);
  EXPECT_EQ(r.ExitCode, 0) << "signal " << r.Signal << ": " << r.Err;
  EXPECT_EQ(TempDir::Get(f.report), report);
}

// Limits from too small to load the program at all to enough for the run:
// whatever the first allocation that fails (even the one that copies the
// arguments), the run ends with a status and leaves the report, never dies
// of a signal.
TEST(KeepFiles, NoAddressSpaceLimitEndsTheRunBySignal) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit lets it start";
  }
  RunFolder f;
  for (rlim_t limit = rlim_t{2} << 20; limit <= rlim_t{5} << 20; limit += 16384) {
    RunOptions options;
    options.Limits = {{RLIMIT_AS, limit}, {RLIMIT_CORE, 0}};
    const RunResult r = RunChild(kProgram, f.Args(), options);
    ASSERT_EQ(r.Signal, 0) << "limit " << limit << ": " << r.Err;
    // 127: the loader could not map the C library, before the program ran.
    ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 12 || r.ExitCode == 127) << "limit " << limit << ": " << r.ExitCode;
    f.ExpectNoOtherFiles();
  }
}

TEST(KeepFiles, RunTimeErrorStartsALineOfItsOwnOnAConsoleSharedWithStdout) {
  enum class Console { TwoPipes, OnePipe, OneFile };
  for (const Console console : {Console::TwoPipes, Console::OnePipe, Console::OneFile}) {
    SCOPED_TRACE(static_cast<int>(console));
    RunFolder f;
    f.dir.Put("users.dat", kShortUsers);
    RunOptions options;
    options.StderrToStdout = console != Console::TwoPipes;
    if (console == Console::OneFile) {
      options.StdoutPath = f.dir.Path("console.log");
    }
    const RunResult r = RunOn(kToday, f.Args(), options);
    EXPECT_EQ(r.ExitCode, 100);
    switch (console) {
      case Console::TwoPipes:
        EXPECT_EQ(r.Out, Progress());
        EXPECT_EQ(r.Err, kShortRecordError);
        break;
      case Console::OnePipe: EXPECT_EQ(r.Out, Progress() + "\n" + kShortRecordError); break;
      case Console::OneFile: EXPECT_EQ(TempDir::Get(f.dir.Path("console.log")), Progress() + "\n" + kShortRecordError);
    }
    f.ExpectOldReportAlone(console == Console::OneFile ? std::vector<std::string>{"console.log"}
                                                       : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace feteroll::e2e
