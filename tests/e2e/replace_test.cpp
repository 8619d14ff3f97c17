// How the report is replaced: by a new file renamed over it or in place, and
// what a full file system, a size limit, another run, a moved or removed
// folder, a kill or a link to nothing leave of the old report.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/fed_fifo.h"
#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNpos = std::string::npos;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// A user file and template whose report is longer than a page of the disk:
// 100 lines of 68 bytes.
constexpr const char* kLongTemplate = "4 ~EL60~&R ~#M/~#D\r\n";
std::string ManyUsers() {
  std::string users;
  for (int i = 0; i < 100; ++i) {
    users += Users({{"u" + std::to_string(i), "user " + std::to_string(i), "", "03-14", 0}});
  }
  return users;
}

// A run with the call-logging library preloaded.
RunOptions Logged(const std::string& log, std::vector<std::pair<std::string, std::string>> more = {}) {
  RunOptions options;
  options.Env = Preloading(kSyscallShim);
  options.Env.emplace_back("FETEROLL_SHIM_LOG", log);
  options.Env.insert(options.Env.end(), more.begin(), more.end());
  return options;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The first line from `from` on that starts with `prefix`, or kNpos.
std::size_t Find(const std::vector<std::string>& lines, const std::string& prefix, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) {
      return i;
    }
  }
  return kNpos;
}

bool Exited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Waits until the process is blocked in flock; false when it ends first.
bool WaitsInFlock(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  while (!Exited(pid)) {
    std::ifstream in(path);
    long call = -1;
    if (in >> call && call == SYS_flock) {
      return true;
    }
    ::sched_yield();
  }
  return false;
}

TEST(Replace, ByRenameTheNewFileKeepsTheModeAndReachesTheDiskBeforeItsName) {
  const struct {
    const char* Name;
    const char* Shim;  // how the system is made to behave, or nothing
    bool Linked;       // the new file was unnamed and got its name by a link
  } cases[] = {
      {"unnamed new file", nullptr, true},
      {"named new file, as where there is no O_TMPFILE", "FETEROLL_SHIM_NO_TMPFILE", false},
      {"unnamed new file that cannot be linked: a named one instead", "FETEROLL_SHIM_NO_FLINK", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    ASSERT_EQ(::chmod(f.Report.c_str(), 0640), 0);
    const ino_t before = StatOf(f.Report).st_ino;
    TempDir logs;
    const std::string log = logs.Path("calls");
    const RunOptions options = c.Shim == nullptr ? Logged(log) : Logged(log, {{c.Shim, "1"}});
    const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
    const struct stat after = StatOf(f.Report);
    EXPECT_NE(after.st_ino, before);
    EXPECT_EQ(after.st_mode & 07777U, 0640U);
    f.ExpectNoOtherFiles();
    const std::vector<std::string> calls = Lines(log);
    const std::size_t flushed = Find(calls, "fsync " + std::to_string(after.st_ino));
    const std::size_t renamed = Find(calls, "renameat ");
    ASSERT_NE(flushed, kNpos) << ::testing::PrintToString(calls);
    ASSERT_NE(renamed, kNpos) << ::testing::PrintToString(calls);
    EXPECT_LT(flushed, renamed);
    if (c.Linked) {
      EXPECT_LT(flushed, Find(calls, "linkat "));
      EXPECT_LT(Find(calls, "linkat "), renamed);
    }
  }
}

TEST(Replace, LinkedReportIsTheSameFileLockedReservedWrittenCutAndFlushed) {
  RunFolder f;
  f.Dir.Put("report.txt", std::string(1000, 'x') + "\r\n");  // longer than the new report
  fs::create_directory(f.Dir.Path("sub"));
  const std::string other = f.Dir.Path("sub/other-name.txt");
  fs::create_hard_link(f.Report, other);
  const ino_t before = StatOf(f.Report).st_ino;
  TempDir logs;
  const RunResult r = RunOn(RunFolder::kToday, f.Args(), Logged(logs.Path("calls")));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
  EXPECT_EQ(TempDir::Get(other), RunFolder::kNewReport);
  EXPECT_EQ(StatOf(f.Report).st_ino, before);
  EXPECT_EQ(fs::hard_link_count(f.Report), 2U);
  f.ExpectNoOtherFiles({"sub"});
  const std::vector<std::string> calls = Lines(logs.Path("calls"));
  const std::string length = std::to_string(std::string(RunFolder::kNewReport).size());
  std::size_t at = 0;
  for (const std::string& step : {std::string("flock"), "fallocate " + length, "pwrite " + length,
                                  "ftruncate " + length, "fsync " + std::to_string(before)}) {
    at = Find(calls, step, at);
    ASSERT_NE(at, kNpos) << step << " in order in " << ::testing::PrintToString(calls);
  }
}

// A report that another run writes in place: this run must wait its turn,
// so two runs at once never leave a mix of both reports.
TEST(Replace, RunsAtOnceOnALinkedReportTakeTurns) {
  RunFolder f;
  fs::create_hard_link(f.Report, f.Dir.Path("other.txt"));
  const int held = ::open(f.Report.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  bool waited = false;
  bool untouched = false;
  RunOptions options;
  options.OnOutput = [&](pid_t pid, const std::string& out) {
    // The last console line is ended right before the report is written.
    if (waited || out.size() < 2 || out.compare(out.size() - 2, 2, " \n") != 0 ||
        out.find("Outputting to file") == kNpos) {
      return;
    }
    waited = WaitsInFlock(pid);
    untouched = TempDir::Get(f.Report) == RunFolder::kOldReport;
    ::flock(held, LOCK_UN);
  };
  const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
  ::close(held);
  EXPECT_TRUE(waited);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
}

TEST(Replace, FileSizeLimitReachedInPlaceLeavesTheOldReportWhole) {
  RunFolder f;
  f.Dir.Put("users.dat", ManyUsers());
  f.Dir.Put("t.tpl", kLongTemplate);
  fs::create_hard_link(f.Report, f.Dir.Path("other.txt"));
  RunOptions options;
  options.Limits = {{RLIMIT_FSIZE, 1000}};
  const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
  EXPECT_EQ(r.ExitCode, 27) << r.Err;
  EXPECT_EQ(r.Err, "feteroll: run-time error 27: File too large\n");
  EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kOldReport);
  f.ExpectNoOtherFiles({"other.txt"});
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
    fs::permissions(f.UserFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::permissions(f.Report, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
    if (GetParam() == NoRename::BindMount) {
      // In a mount namespace of its own, so no mount outlives the run.
      mounted = f.Dir.Put("mounted.txt", RunFolder::kOldReport);
      if (RunChild(kUnshare, {"--mount", "--propagation", "private", "mount", "--bind", mounted, f.Report}).ExitCode !=
          0) {
        GTEST_SKIP() << "mounting is refused here (no CAP_SYS_ADMIN?)";
      }
      return;
    }
    fs::permissions(f.Dir.Root(), GetParam() == NoRename::StickyFolder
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
                     R"(mount --bind "$1" "$2" && exec "$0" "$3" "$2" "$4")", kFixedClockProgram, mounted, f.Report,
                     f.UserFile, f.Template},
                    options);
  }

  // The report's content: the mounted file's, where the report is a mount.
  [[nodiscard]] std::string Report() const { return TempDir::Get(mounted.empty() ? f.Report : mounted); }
  [[nodiscard]] std::vector<std::string> Others() const {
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
  ASSERT_EQ(::stat(f.Report.c_str(), &before), 0);
  f.Dir.Put("users.dat", kShortUsers);
  RunResult r = Run();
  EXPECT_EQ(r.ExitCode, 100) << r.Err;
  EXPECT_EQ(r.Err, ShortRecordLine(kShortUsers.size()));
  EXPECT_EQ(Report(), RunFolder::kOldReport);
  f.ExpectOldReportAlone(Others());

  f.Dir.Put("users.dat", Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0}}));
  r = Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, SuccessConsole(f.Report, f.Template));
  EXPECT_EQ(Report(), RunFolder::kNewReport);
  f.ExpectNoOtherFiles(Others());
  struct stat after {};
  ASSERT_EQ(::stat(f.Report.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(EachReason, ReportThatCannotBeRenamedOver,
                         ::testing::Values(NoRename::UnwritableFolder, NoRename::StickyFolder, NoRename::BindMount));

// A small file system of its own (tmpfs, mounted by root), filled up.
class FullFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root to mount a small file system";
    }
    fs::create_directory(point);
  }
  void TearDown() override {
    if (mounted) {
      ::umount2(point.c_str(), MNT_DETACH);
    }
  }
  // Mounts it with the options; false when mounting is refused here.
  bool Mount(const std::string& options) {
    mounted = ::mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    return mounted;
  }
  // Makes files until no inode is left, or one file until no space is left.
  void Fill(bool inodes) const {
    for (int i = 0; inodes; ++i) {
      const int fd = ::open((point + "/fill-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) {
        ASSERT_EQ(errno, ENOSPC);
        return;
      }
      ::close(fd);
    }
    const int fd = ::open((point + "/fill").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const std::string page(4096, 'f');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    ::close(fd);
  }

  RunFolder f;
  std::string point = f.Dir.Path("fs");
  bool mounted = false;
};

// A new file that cannot be made at the open is an open failure (status 5),
// whether or not a report exists; a disk that fills up later is a run-time
// error.
TEST_F(FullFileSystem, StopsTheRunBeforeTheOldReportChangesOrGoesInPlaceWhereThatNeedsNoRoom) {
  const struct {
    const char* Name;
    bool NoInode;  // else no space
    bool Linked;
    int Status;
    bool NoReport = false;
  } cases[] = {
      {"no inode left, one name", true, false, 5},
      {"no inode left, no report yet", true, false, 5, true},
      {"no space left, one name", false, false, 28},
      {"no space left, two names", false, true, 28},
      {"no inode left, two names: written in place", true, true, 0},
  };
  f.Dir.Put("users.dat", ManyUsers());
  f.Dir.Put("t.tpl", kLongTemplate);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (mounted) {
      ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0);
    }
    if (!Mount("size=256k,nr_inodes=16")) {
      GTEST_SKIP() << "mounting is refused here (no CAP_SYS_ADMIN?)";
    }
    const std::string report = point + "/report.txt";
    if (!c.NoReport) {
      std::ofstream(report, std::ios::binary) << RunFolder::kOldReport;
    }
    if (c.Linked) {
      fs::create_hard_link(report, point + "/other.txt");
    }
    const ino_t before = StatOf(report).st_ino;
    Fill(c.NoInode);
    const std::vector<std::string> entries = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(point)) {
        names.push_back(e.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      return names;
    }();
    const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, report, f.Template});
    EXPECT_EQ(r.ExitCode, c.Status) << r.Err;
    if (c.Status == 0) {
      EXPECT_EQ(TempDir::Get(report).size(), 6800U);
      EXPECT_EQ(StatOf(report).st_ino, before);
    } else if (c.Status == 5) {
      EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + report + "\".\n");
      EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + report + "\": No space left on device\n");
    } else {
      EXPECT_EQ(r.Err, "feteroll: run-time error 28: No space left on device\n");
    }
    if (c.Status != 0) {
      EXPECT_EQ(fs::exists(report) ? TempDir::Get(report) : "(none)", c.NoReport ? "(none)" : RunFolder::kOldReport);
    }
    std::vector<std::string> now;
    for (const auto& e : fs::directory_iterator(point)) {
      now.push_back(e.path().filename().string());
    }
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, entries);
  }
}

// The user file is a FIFO that stops after a few records, so the run is
// caught in its scan; whatever kills it, SIGKILL included, nothing of its
// new report is left.
TEST(Replace, KillDuringTheScanLeavesNoFileBehind) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file, as where there is no O_TMPFILE");
    RunFolder f;
    const std::string fifo = f.Dir.Path("users.fifo");
    const FedFifo users(fifo, Users({{"a", "A", "", "03-14", 0}}), true);
    TempDir logs;
    RunOptions options = unnamed ? RunOptions{} : Logged(logs.Path("calls"), {{"FETEROLL_SHIM_NO_TMPFILE", "1"}});
    options.OnOutput = [](pid_t pid, const std::string& out) {
      if (out.find("Compiling") != kNpos) {
        ::kill(pid, SIGKILL);
      }
    };
    const RunResult r = RunOn(RunFolder::kToday, {fifo, f.Report, f.Template}, options);
    EXPECT_EQ(r.Signal, SIGKILL);
    f.ExpectOldReportAlone({"users.fifo"});
  }
}

// A signal caught in one of the new file's windows, the run stalled there by
// the shim: while the named new file is written and flushed, signals are not
// held, and one removes it and ends the run; while the unnamed one has its
// temporary name, they are held, and one ends the run once the rename is
// done; while the named one is made, they are held until its name is
// recorded for removal. No name is ever left behind.
TEST(Replace, SignalInTheNewFilesWindowsLeavesOneWholeReportAndNoOtherName) {
  const struct {
    const char* Name;
    const char* Stall;
    bool Named;
    const char* Report;
  } cases[] = {
      {"the named new file flushed: removed", "fsync", true, RunFolder::kOldReport},
      {"the unnamed new file under its temporary name: renamed first", "linkat", false, RunFolder::kNewReport},
      {"the named new file just made: its name recorded first", "create", true, RunFolder::kOldReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    TempDir logs;
    const std::string log = logs.Path("calls");
    std::vector<std::pair<std::string, std::string>> shim = {{"FETEROLL_SHIM_STALL", c.Stall}};
    if (c.Named) {
      shim.emplace_back("FETEROLL_SHIM_NO_TMPFILE", "1");
    }
    RunOptions options = Logged(log, shim);
    bool sawNewName = false;
    options.OnOutput = [&](pid_t pid, const std::string& out) {
      if (out.find("Outputting to file") == kNpos || out.back() != '\n') {
        return;
      }
      while (Find(Lines(log), "stalled") == kNpos && !Exited(pid)) {
        ::sched_yield();
      }
      sawNewName = f.Dir.Entries().size() == 4;
      ::kill(pid, SIGTERM);
    };
    const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
    EXPECT_TRUE(sawNewName);
    EXPECT_EQ(r.Signal, SIGTERM);
    EXPECT_EQ(TempDir::Get(f.Report), c.Report);
    f.ExpectNoOtherFiles();
  }
}

// A folder path longer than the system takes at once (4096 bytes): the
// report in it, named from inside, is still replaced by rename.
TEST(Replace, ReportDeeperThanAWholePathTakesIsStillReplacedByRename) {
  RunFolder f;
  const std::string step(200, 'd');
  std::string deep = f.Dir.Root().string();
  // Each folder held open, to work in it and to remove it at the end: no
  // path to it can be handed to the system whole.
  std::vector<int> folders{::open(deep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(::mkdirat(folders.back(), step.c_str(), 0700), 0);
    folders.push_back(::openat(folders.back(), step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    deep += "/" + step;
  }
  ASSERT_GT(deep.size(), 4096U);
  const int folder = folders.back();
  const auto inode = [&] {
    struct stat st {};
    ::fstatat(folder, "report.txt", &st, 0);
    return st.st_ino;
  };
  int fd = ::openat(folder, "report.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string old = RunFolder::kOldReport;
  ASSERT_EQ(::write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
  ::close(fd);
  const ino_t before = inode();
  RunOptions options;
  options.Cwd = deep;
  const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, "report.txt", f.Template}, options);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  fd = ::openat(folder, "report.txt", O_RDONLY | O_CLOEXEC);
  std::string got(64, '\0');
  got.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, got.data(), got.size()))));
  ::close(fd);
  EXPECT_EQ(got, RunFolder::kNewReport);
  EXPECT_NE(inode(), before);
  EXPECT_EQ(::unlinkat(folder, "report.txt", 0), 0);  // nothing else was left there
  for (std::size_t i = folders.size() - 1; i > 0; --i) {
    ::close(folders[i]);
    EXPECT_EQ(::unlinkat(folders[i - 1], step.c_str(), AT_REMOVEDIR), 0);
  }
  ::close(folders[0]);
}

// The template is a FIFO the test holds open, so the folder can be moved
// while the run waits for it. (One removed instead ends the run in 103: see
// the exit status table.)
TEST(Replace, FolderMovedDuringTheRunStillGetsTheReport) {
  RunFolder f;
  const std::string out = f.Dir.Path("out");
  fs::create_directory(out);
  const std::string report = out + "/report.txt";
  std::ofstream(report, std::ios::binary) << RunFolder::kOldReport;
  const ino_t before = StatOf(report).st_ino;
  FedFifo templ(f.Dir.Path("slow.tpl"), "4 ~&R ~#M/~#D\r\n", true);
  RunOptions options;
  options.OnOutput = [&](pid_t, const std::string& console) {
    if (console.find("Using template file") != kNpos && fs::exists(out)) {
      fs::rename(out, f.Dir.Path("moved"));
      templ.Release();
    }
  };
  const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, report, f.Dir.Path("slow.tpl")}, options);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string moved = f.Dir.Path("moved/report.txt");
  EXPECT_EQ(TempDir::Get(moved), RunFolder::kNewReport);
  EXPECT_NE(StatOf(moved).st_ino, before);
  EXPECT_EQ(fs::directory_iterator(f.Dir.Path("moved"))->path().filename(), "report.txt");
  f.ExpectNoOtherFiles({"moved", "slow.tpl"});
}

TEST(Replace, SymbolicLinkToNothingIsRefusedAndItsTargetNotCreated) {
  for (const std::string& target : {std::string("missing.txt"), std::string("sub/missing.txt")}) {
    SCOPED_TRACE(target);
    RunFolder f;
    fs::create_directory(f.Dir.Path("sub"));
    const std::string link = f.Dir.Path("link.txt");
    fs::create_symlink(target, link);
    fs::create_symlink("link.txt", f.Dir.Path("link-to-link.txt"));
    for (const std::string& report : {link, f.Dir.Path("link-to-link.txt")}) {
      const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, report, f.Template});
      EXPECT_EQ(r.ExitCode, 5);
      EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + report + "\".\n");
      EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + report +
                           "\": it is a symbolic link to nothing; feteroll does not create its target\n");
    }
    EXPECT_EQ(fs::read_symlink(link), target);
    f.ExpectOldReportAlone({"link-to-link.txt", "link.txt", "sub"});
    EXPECT_TRUE(fs::is_empty(f.Dir.Path("sub")));
  }
}

// Only a file feteroll can have written is replaced: one that ends its
// lines in CR LF and is no larger than the largest report.
TEST(Replace, ReportPathReplacesOnlyAFileThatCanBeAReport) {
  const std::string largest = [] {
    std::string report;
    for (int i = 0; i < 205; ++i) {
      report += std::string(255, 'r') + "\r\n";
    }
    return report;
  }();
  ASSERT_EQ(largest.size(), 52685U);
  const std::string notAReport =
      "it is not a report feteroll wrote (no line in it ends in CR LF), so it is left as it is (are the arguments in "
      "the right order?)";
  const std::string tooLarge =
      "it is not a report feteroll wrote (it is larger than the largest report, 52685 bytes), so it is left as it is "
      "(are the arguments in the right order?)";
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Refusal;  // empty: replaced
  } cases[] = {
      {"an empty file", "", ""},
      {"an earlier report", "Ada Quill 03/14\r\nBo 03/15\r\n", ""},
      {"the largest report", largest, ""},
      {"one byte more", largest + "r", tooLarge},
      {"a text list", "quill|Ada Quill|Port Tallow|03-14-65|0\n", notAReport},
      {"a Unix template", "4 ~&R ~#M/~#D\n", notAReport},
      {"a user file", Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0}}), notAReport},
      {"a line of text without an end", "notes", notAReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    f.Dir.Put("report.txt", c.Bytes);
    const RunResult r = RunOn(RunFolder::kToday, f.Args());
    if (c.Refusal.empty()) {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
    } else {
      EXPECT_EQ(r.ExitCode, 5);
      EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + f.Report + "\".\n");
      EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + f.Report + "\": " + c.Refusal + "\n");
      EXPECT_EQ(TempDir::Get(f.Report), c.Bytes);
    }
    f.ExpectNoOtherFiles();
  }
}

// The inode flags of a file or folder (chattr's), or -1 where they cannot be read.
long FlagsOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  const bool read = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  return read ? flags : -1;
}
bool SetFlags(const std::string& path, long flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int value = static_cast<int>(flags);
  const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  return set;
}

// A swap by another program right after the run's first look at the report
// path: a planted link, or a rename (which a FUSE folder makes likelier). The
// run judges what it opened and looks again where the name changed hands.
TEST(Replace, LinkPlantedRightAfterTheLookIsNotFollowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a link to another user";
  }
  const struct {
    const char* Name;
    bool OwnLink;  // the report path is the run's own link to real.txt; else the report itself
  } cases[] = {
      {"over the report: the planted link is looked at again and refused", false},
      {"over the run's own link: the link looked at is the one read and followed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir elsewhere;
    const std::string victim = elsewhere.Put("precious.txt", RunFolder::kOldReport);
    RunFolder f;
    fs::permissions(f.Dir.Root(), fs::perms::all | fs::perms::sticky_bit);
    const std::string real = f.Dir.Put("real.txt", RunFolder::kOldReport);
    if (c.OwnLink) {
      fs::remove(f.Report);
      fs::create_symlink("real.txt", f.Report);
    }
    const std::string planted = f.Dir.Path("planted");
    fs::create_symlink(victim, planted);
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    TempDir logs;
    const RunResult r =
        RunOn(RunFolder::kToday, f.Args(),
              Logged(logs.Path("calls"), {{"FETEROLL_SHIM_SWAP", "report.txt " + planted + " " + f.Report}}));
    ASSERT_NE(Find(Lines(logs.Path("calls")), "swapped"), kNpos);
    if (c.OwnLink) {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(TempDir::Get(real), RunFolder::kNewReport);
    } else {
      EXPECT_EQ(r.ExitCode, 5);
      EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + f.Report +
                           "\": it is a symbolic link in a sticky folder anyone may write to, and neither you nor the "
                           "folder's owner owns it; feteroll does not follow it\n");
      EXPECT_EQ(TempDir::Get(real), RunFolder::kOldReport);
    }
    EXPECT_EQ(TempDir::Get(victim), RunFolder::kOldReport);
    EXPECT_TRUE(fs::is_symlink(f.Report));
  }
}

TEST(Replace, ReportRenamedBetweenTheLookAndTheOpenIsLookedAtAgain) {
  const struct {
    const char* Name;
    bool Away;  // renamed away; else another report renamed over it
  } cases[] = {{"renamed away: a new report is made", true},
               {"another report renamed over it: that is replaced", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    const std::string other = c.Away ? f.Dir.Path("moved.txt") : f.Dir.Put("other.txt", "another report\r\n");
    const std::string swap = c.Away ? f.Report + " " + other : other + " " + f.Report;
    TempDir logs;
    const RunResult r = RunOn(
        RunFolder::kToday, f.Args(),
        Logged(logs.Path("calls"), {{"FETEROLL_SHIM_SWAP", "report.txt " + swap}, {"FETEROLL_SHIM_SWAP_AT", "open"}}));
    ASSERT_NE(Find(Lines(logs.Path("calls")), "swapped"), kNpos);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
    if (c.Away) {
      EXPECT_EQ(TempDir::Get(other), RunFolder::kOldReport);
      f.ExpectNoOtherFiles({"moved.txt"});
    } else {
      f.ExpectNoOtherFiles();
    }
  }
}

// What another program renames over the report path right before the run
// opens it is judged as a file of its own, never as the file looked at: a
// template (refused as the template) where a report was, notes without CR LF
// (refused by the report's rule) where a device was.
TEST(Replace, FileRenamedOverThePathRightBeforeItsOpenIsJudgedItself) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a device node";
  }
  const struct {
    const char* Name;
    bool Device;  // the path is a device (the system's null device); else a report
    const char* Reason;
  } cases[] = {
      {"the template over a report", false, "it is the template file"},
      {"notes over a device", true,
       "it is not a report feteroll wrote (no line in it ends in CR LF), so it is left as it is (are the arguments "
       "in the right order?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    if (c.Device) {
      fs::remove(f.Report);
      ASSERT_EQ(::mknod(f.Report.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }
    const std::string notes = "notes that are no report";
    const std::string swapped = c.Device ? f.Dir.Put("notes.txt", notes) : f.Template;
    const std::string before = TempDir::Get(swapped);
    TempDir logs;
    const RunResult r = RunOn(
        RunFolder::kToday, f.Args(),
        Logged(logs.Path("calls"),
               {{"FETEROLL_SHIM_SWAP", "report.txt " + swapped + " " + f.Report}, {"FETEROLL_SHIM_SWAP_AT", "open"}}));
    ASSERT_NE(Find(Lines(logs.Path("calls")), "swapped"), kNpos);
    EXPECT_EQ(r.ExitCode, 5);
    EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + f.Report + "\": " + c.Reason + "\n");
    EXPECT_EQ(TempDir::Get(f.Report), before);
  }
}

// In place on a file system that cannot reserve room (ext2, ext3): the file
// size limit is checked before the first byte; a write that fails after a
// reservation cuts the file back to its old length, so no reserved zeros
// are left.
TEST(Replace, InPlaceFailureBeforeOrAfterTheReservationKeepsTheOldReport) {
  const struct {
    const char* Name;
    const char* Shim;
    int Status;
  } cases[] = {
      {"no fallocate, file size limit", "FETEROLL_SHIM_NO_FALLOCATE", 27},
      {"a write that fails after the reservation", "FETEROLL_SHIM_PWRITE_FAILS", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    f.Dir.Put("users.dat", ManyUsers());
    f.Dir.Put("t.tpl", kLongTemplate);
    fs::create_hard_link(f.Report, f.Dir.Path("other.txt"));
    TempDir logs;
    const std::string log = logs.Path("calls");
    RunOptions options = Logged(log, {{c.Shim, "1"}});
    options.Limits = {{RLIMIT_FSIZE, 1000}};
    if (c.Status == 5) {
      options.Limits.clear();
    }
    const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
    EXPECT_EQ(r.ExitCode, c.Status);
    EXPECT_EQ(r.Err, RunErrorLine(c.Status));
    EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kOldReport);
    const std::vector<std::string> lines = Lines(log);
    EXPECT_EQ(Find(lines, "pwrite") == kNpos, c.Status == 27);
    f.ExpectNoOtherFiles({"other.txt"});
  }
}

// A file system image of `megabytes` made by `mkfs` and mounted for the
// test's length; `Skip` says why where it cannot be.
struct MountedImage {
  TempDir Disk;
  std::string Point = Disk.Path("mnt");
  std::string Skip;

  MountedImage(const std::string& mkfs, std::vector<std::string> options, std::uintmax_t megabytes) {
    if (::geteuid() != 0) {
      Skip = "needs root to mount a loop device";
      return;
    }
    const std::string image = Disk.Path("fs.img");
    fs::create_directory(Point);
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, megabytes << 20);
    options.push_back(image);
    if (RunChild(mkfs, options).ExitCode != 0) {
      Skip = mkfs + " failed (Debian packages e2fsprogs, btrfs-progs)";
      return;
    }
    const RunResult mount = RunChild("/usr/bin/mount", {"-o", "loop", image, Point});
    if (mount.ExitCode != 0) {
      Skip = "mounting a loop device is refused here: " + mount.Err;
    }
  }
  ~MountedImage() {
    if (Skip.empty()) {
      ::umount2(Point.c_str(), MNT_DETACH);
    }
  }
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;
};

// In place, the final cut of a report longer than the new one fails (EIO):
// the old report is put back whole, or where the disk takes nothing more,
// the reason says what the report holds.
TEST(Replace, InPlaceCutThatFailsPutsTheOldReportBackOrSaysWhatIsLeft) {
  std::string old;
  for (int i = 0; i < 50; ++i) {
    old += RunFolder::kOldReport;
  }
  const std::string fresh = RunFolder::kNewReport;
  const struct {
    const char* Name;
    const char* Shim;
    std::string Reason;
    std::string Report;
  } cases[] = {
      {"the old report goes back", "1", "Input/output error; the old report was put back whole", old},
      {"nothing more can be written", "2",
       "Input/output error; the report holds the " + std::to_string(fresh.size()) +
           " bytes of the new one followed by " + std::to_string(old.size() - fresh.size()) + " bytes of the old one",
       fresh + old.substr(fresh.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    f.Dir.Put("report.txt", old);
    fs::create_hard_link(f.Report, f.Dir.Path("other.txt"));
    TempDir logs;
    const RunResult r =
        RunOn(RunFolder::kToday, f.Args(), Logged(logs.Path("calls"), {{"FETEROLL_SHIM_CUT_FAILS", c.Shim}}));
    EXPECT_EQ(r.ExitCode, 5);
    EXPECT_EQ(r.Err, RunErrorLine(5, c.Reason));
    EXPECT_EQ(TempDir::Get(f.Report), c.Report);
    f.ExpectNoOtherFiles({"other.txt"});
  }
}

// A real ext4 too small for the report: the reservation fails part-way, and
// the report is cut back to its old length.
TEST(Replace, ReservationThatFailsOnAFullExt4IsCutBack) {
  RunFolder f;
  f.Dir.Put("users.dat", ManyUsers());
  f.Dir.Put("t.tpl", kLongTemplate);
  const MountedImage disk("/usr/sbin/mkfs.ext4", {"-q", "-F", "-O", "^has_journal"}, 4);
  if (!disk.Skip.empty()) {
    GTEST_SKIP() << disk.Skip;
  }
  const std::string& point = disk.Point;
  const std::string report = point + "/report.txt";
  std::ofstream(report, std::ios::binary) << RunFolder::kOldReport;
  fs::create_hard_link(report, point + "/other.txt");
  // Filled to the last block.
  {
    const int fd = ::open((point + "/fill").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const std::string block(1024, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, report, f.Template});
  EXPECT_EQ(r.ExitCode, 28) << r.Err;
  EXPECT_EQ(r.Err, RunErrorLine(28));
  EXPECT_EQ(TempDir::Get(report), RunFolder::kOldReport);
}

// A folder that keeps every name (append-only or immutable) takes no
// temporary name that could be removed again: an existing report there is
// written in place, and nothing is left.
TEST(Replace, FolderThatKeepsEveryNameIsWrittenInPlaceLeavingNothing) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a folder append-only or immutable";
  }
  const struct {
    const char* Name;
    long Flag;
    bool Report;
    int Status;
    bool Named = false;  // no O_TMPFILE
    bool Other = false;  // run by another user, who may write the folder but not list it
  } cases[] = {
      {"append-only, a report there", FS_APPEND_FL, true, 0},
      {"append-only, no report yet", FS_APPEND_FL, false, 0},
      {"append-only, no report yet, no O_TMPFILE", FS_APPEND_FL, false, 0, true},
      {"immutable, a report there", FS_IMMUTABLE_FL, true, 0},
      {"immutable, no report yet", FS_IMMUTABLE_FL, false, 5},
      {"append-only and unlisted, a report there", FS_APPEND_FL, true, 0, false, true},
      {"append-only and unlisted, no report yet", FS_APPEND_FL, false, 0, false, true},
      {"append-only and unlisted, no report yet, no O_TMPFILE", FS_APPEND_FL, false, 0, true, true},
  };
  TempDir bin;
  const std::string asOther = CopyForEveryone(bin, kFixedClockProgram);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    const std::string folder = f.Dir.Path("out");
    fs::create_directory(folder);
    const std::string report = folder + "/report.txt";
    if (c.Report) {
      std::ofstream(report, std::ios::binary) << RunFolder::kOldReport;
    }
    if (c.Other) {
      fs::permissions(f.Dir.Root(), fs::perms::all);
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec |
                                  fs::perms::others_write | fs::perms::others_exec);
      for (const std::string& p : {f.UserFile, f.Template, report}) {
        if (fs::exists(p)) {
          fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        }
      }
      // The user's own report, whose attributes a new file could take.
      ASSERT_TRUE(!c.Report || ::chown(report.c_str(), 65534, 65534) == 0);
    }
    const ino_t before = StatOf(report).st_ino;
    const long flags = FlagsOf(folder);
    if (flags < 0 || !SetFlags(folder, flags | c.Flag)) {
      GTEST_SKIP() << "the test folder's file system takes no such flag";
    }
    const struct Restore {
      std::string Folder;
      long Flags;
      ~Restore() { SetFlags(Folder, Flags); }
    } restore{folder, flags};
    TempDir logs;
    RunOptions options = c.Named ? Logged(logs.Path("calls"), {{"FETEROLL_SHIM_NO_TMPFILE", "1"}}) : RunOptions{};
    if (c.Other) {
      fs::permissions(logs.Root(), fs::perms::all);
      options.Uid = 65534;
    }
    options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
    const RunResult r = RunChild(c.Other ? asOther : kFixedClockProgram, {f.UserFile, report, f.Template}, options);
    EXPECT_EQ(r.ExitCode, c.Status) << r.Err;
    if (c.Status == 0) {
      EXPECT_EQ(TempDir::Get(report), RunFolder::kNewReport);
      if (c.Report) {
        EXPECT_EQ(StatOf(report).st_ino, before);
      }
    } else {
      EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + report + "\": Operation not permitted\n");
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, c.Status == 0 ? std::vector<std::string>{"report.txt"} : std::vector<std::string>{});
  }
}

// The new file takes the old report's user-settable inode flags.
TEST(Replace, NewFileKeepsTheOldReportsInodeFlags) {
  RunFolder f;
  const long flags = FlagsOf(f.Report);
  if (flags < 0 || !SetFlags(f.Report, flags | FS_NODUMP_FL | FS_NOATIME_FL)) {
    GTEST_SKIP() << "the test folder's file system takes no inode flags";
  }
  const ino_t before = StatOf(f.Report).st_ino;
  const RunResult r = RunOn(RunFolder::kToday, f.Args());
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(StatOf(f.Report).st_ino, before);
  EXPECT_EQ(FlagsOf(f.Report) & (FS_NODUMP_FL | FS_NOATIME_FL), FS_NODUMP_FL | FS_NOATIME_FL);
  EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
}

// The new file has exactly the old report's inode flags, on ext4 and on
// btrfs, whose no copy on write (C) and no compression (m) are kept too:
// none is lost, and none that the folder gives its new files is added.
TEST(Replace, NewFileHasExactlyTheOldReportsInodeFlags) {
  const struct {
    const char* Name;
    const char* Mkfs;
    std::uintmax_t Megabytes;
    long FolderFlags;
    long ReportFlags;
  } cases[] = {
      {"ext4: the folder's no dump", "/usr/sbin/mkfs.ext4", 8, FS_NODUMP_FL, 0},
      {"btrfs: the folder's no copy on write", "/usr/sbin/mkfs.btrfs", 120, FS_NOCOW_FL, 0},
      {"btrfs: the report's no copy on write", "/usr/sbin/mkfs.btrfs", 120, 0, FS_NOCOW_FL},
      {"btrfs: the report's no compression", "/usr/sbin/mkfs.btrfs", 120, 0, FS_NOCOMP_FL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool ext4 = std::string_view(c.Mkfs).ends_with("ext4");
    const MountedImage disk(c.Mkfs, {"-q", ext4 ? "-F" : "-f"}, c.Megabytes);
    if (!disk.Skip.empty()) {
      GTEST_SKIP() << disk.Skip;
    }
    RunFolder f;
    const std::string folder = disk.Point + "/reports";
    fs::create_directory(folder);
    const std::string report = folder + "/report.txt";
    std::ofstream(report, std::ios::binary).close();  // empty, so that C may be set
    ASSERT_TRUE(SetFlags(report, FlagsOf(report) | c.ReportFlags));
    std::ofstream(report, std::ios::binary | std::ios::app) << RunFolder::kOldReport;
    ASSERT_TRUE(SetFlags(folder, FlagsOf(folder) | c.FolderFlags));
    const long old = FlagsOf(report);
    const ino_t inode = StatOf(report).st_ino;
    const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, report, f.Template});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(StatOf(report).st_ino, inode);
    EXPECT_EQ(TempDir::Get(report), RunFolder::kNewReport);
    EXPECT_EQ(FlagsOf(report), old);
  }
}

// A new file that is to replace a report is private from the moment it is
// made (it has the old report's access only once it has its attributes); a
// new report is made as any new file.
TEST(Replace, NewFileIsMadePrivateWhereItReplacesAReport) {
  const struct {
    const char* Name;
    bool Named;
    bool Report;
    const char* Mode;
  } cases[] = {
      {"unnamed, replacing a report", false, true, "create 600"},
      {"named, replacing a report", true, true, "create 600"},
      {"unnamed, no report yet", false, false, "create 666"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    if (!c.Report) {
      fs::remove(f.Report);
    }
    TempDir logs;
    const std::string log = logs.Path("calls");
    std::vector<std::pair<std::string, std::string>> shim = {{"FETEROLL_SHIM_CREATE_LOG", "1"}};
    if (c.Named) {
      shim.emplace_back("FETEROLL_SHIM_NO_TMPFILE", "1");
    }
    const RunResult r = RunOn(RunFolder::kToday, f.Args(), Logged(log, shim));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> made;
    for (const std::string& line : Lines(log)) {
      if (line.rfind("create ", 0) == 0) {
        made.push_back(line);
      }
    }
    // Where it is named, the open first makes one to learn that the folder
    // keeps ordinary files: private too.
    const std::vector<std::string> expected =
        c.Named ? std::vector<std::string>{"create 600", c.Mode} : std::vector<std::string>{c.Mode};
    EXPECT_EQ(made, expected);
  }
}

// Without O_TMPFILE the new file has a name: a run-time error while it is
// written removes it.
TEST(Replace, RunTimeErrorRemovesTheNamedNewFile) {
  RunFolder f;
  f.Dir.Put("users.dat", ManyUsers());
  f.Dir.Put("t.tpl", kLongTemplate);
  TempDir logs;
  RunOptions options = Logged(logs.Path("calls"), {{"FETEROLL_SHIM_NO_TMPFILE", "1"}});
  options.Limits = {{RLIMIT_FSIZE, 1000}};
  const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
  EXPECT_EQ(r.ExitCode, 101) << r.Err;
  EXPECT_EQ(r.Err, RunErrorLine(101));
  f.ExpectOldReportAlone();
}

}  // namespace
}  // namespace feteroll::e2e
