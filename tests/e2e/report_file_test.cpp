// The report path: what a run writes there and how it treats the path's
// kind, links, owner, mode and attributes; and that no failure, an ending
// signal included, leaves a file behind or changes the old report.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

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
  const std::string console = SuccessConsole(f.Report, f.Template);
  const rlim_t limit = 4096;
  const std::string log = f.Dir.Put("log", std::string(limit - (console.size() - 1), 'x'));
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
    const char* Report;  // "/dev/stdout" or "/dev/stderr", sent to the log
    bool Append;         // `>> log`, or `> log`
    bool MissingTemplate;
  };
  for (const Case c :
       {Case{"/dev/stdout", true, false}, Case{"/dev/stderr", true, false}, Case{"/dev/stdout", false, false},
        Case{"/dev/stdout", true, true}, Case{"/dev/stderr", true, true}}) {
    SCOPED_TRACE(std::string(c.Report) + (c.Append ? " >>" : " >") + (c.MissingTemplate ? ", template missing" : ""));
    RunFolder f;
    const bool viaStderr = std::string(c.Report) == "/dev/stderr";
    const std::string log = f.Dir.Put("log", "an old line\n");
    RunOptions options;
    (viaStderr ? options.StderrPath : options.StdoutPath) = log;
    options.Append = c.Append;
    const std::string templ = c.MissingTemplate ? f.Dir.Path("missing.tpl") : f.Template;
    const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, c.Report, templ}, options);
    EXPECT_EQ(r.ExitCode, c.MissingTemplate ? 5 : 0);
    const std::string out = c.MissingTemplate ? Banner() + "* Unable to open template file \"" + templ + "\".\n"
                                              : SuccessConsole(c.Report, templ);
    const std::string err =
        c.MissingTemplate ? "feteroll: cannot open template file \"" + templ + "\": No such file or directory\n" : "";
    const std::string report = c.MissingTemplate ? "" : RunFolder::kNewReport;
    const std::string before = c.Append ? "an old line\n" : "";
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

// The console's file, its name removed since the shell opened it, is still
// the console's: the report goes through the stream.
TEST(ReportFile, ReportNamingAConsoleStreamWhoseFileLostItsNameGoesThroughIt) {
  RunFolder f;
  const std::string log = f.Dir.Put("log", "an old line\n");
  fs::create_hard_link(log, f.Dir.Path("kept"));
  RunOptions options;
  options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
  const RunResult r = RunChild("/bin/sh",
                               {"-c", R"(exec >>"$1" && rm "$1" && exec "$0" "$2" /dev/stdout "$3")",
                                kFixedClockProgram, log, f.UserFile, f.Template},
                               options);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(TempDir::Get(f.Dir.Path("kept")),
            "an old line\n" + SuccessConsole("/dev/stdout", f.Template) + RunFolder::kNewReport);
  f.ExpectOldReportAlone({"kept"});
}

// The console's file is a regular file: a write of the report that it takes
// only in part (here, up to a file size limit) is the short write of a
// regular file, run-time error 101.
TEST(ReportFile, ConsoleFileThatTakesPartOfTheReportEndsIn101) {
  RunFolder f;
  std::string users;
  for (int i = 0; i < 100; ++i) {
    users += Users({{"u" + std::to_string(i), "user " + std::to_string(i), "", "03-14", 0}});
  }
  f.Dir.Put("users.dat", users);
  f.Dir.Put("t.tpl", "4 ~EL60~&R ~#M/~#D\r\n");  // 100 lines of 68 bytes
  TempDir out;
  RunOptions options;
  options.StdoutPath = out.Path("console");
  options.Limits = {{RLIMIT_FSIZE, 2000}};
  const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, "/dev/stdout", f.Template}, options);
  EXPECT_EQ(r.ExitCode, 101);
  EXPECT_EQ(r.Err, RunErrorLine(101));
  EXPECT_EQ(fs::file_size(out.Path("console")), 2000U);
  f.ExpectOldReportAlone();
}

// Any other file a descriptor holds, named as /dev/fd/N, whose name was
// removed since it was opened: no new report could take a name it has, so
// it is refused and left as it is.
TEST(ReportFile, DescriptorsFileThatLostItsNameIsRefused) {
  RunFolder f;
  const std::string held = f.Dir.Put("held.txt", RunFolder::kOldReport);
  fs::create_hard_link(held, f.Dir.Path("kept"));
  RunOptions options;
  options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
  const RunResult r = RunChild("/bin/sh",
                               {"-c", R"(exec 3<>"$1" && rm "$1" && exec "$0" "$2" /dev/fd/3 "$3")", kFixedClockProgram,
                                held, f.UserFile, f.Template},
                               options);
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Err,
            "feteroll: cannot open output text \"/dev/fd/3\": it is a file that no longer has the name it was "
            "opened by; feteroll cannot replace it\n");
  EXPECT_EQ(TempDir::Get(f.Dir.Path("kept")), RunFolder::kOldReport);
  f.ExpectOldReportAlone({"kept"});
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
  const std::string folder = f.Dir.Path("shared");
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
  const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, report, f.Template});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  struct stat made {};
  struct stat expected {};
  ASSERT_EQ(::stat(report.c_str(), &made), 0);
  ASSERT_EQ(::stat(reference.c_str(), &expected), 0);
  EXPECT_EQ(made.st_mode & 07777, expected.st_mode & 07777);
  EXPECT_EQ(Attributes(report), Attributes(reference));
  EXPECT_FALSE(Attributes(report).empty());
}

// A report that replaces one keeps the old report's access: the folder's
// default ACL, which a new file takes, never widens it.
TEST(ReportFile, ReplacedReportKeepsItsAccessNotTheFoldersDefaultAcl) {
  const std::string setfacl = "/usr/bin/setfacl";
  if (::access(setfacl.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "setfacl is not installed (Debian package acl)";
  }
  RunFolder f;
  ASSERT_EQ(::chmod(f.Report.c_str(), 0640), 0);
  const RunResult acl = RunChild(setfacl, {"-d", "-m", "u:1234:rwx,g::rwx,o::rwx", f.Dir.Root().string()});
  if (acl.ExitCode != 0) {
    GTEST_SKIP() << "the test folder's file system takes no ACL: " << acl.Err;
  }
  const auto before = Attributes(f.Report);
  struct stat old {};
  ASSERT_EQ(::stat(f.Report.c_str(), &old), 0);
  const RunResult r = RunOn(RunFolder::kToday, f.Args());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  struct stat now {};
  ASSERT_EQ(::stat(f.Report.c_str(), &now), 0);
  EXPECT_NE(now.st_ino, old.st_ino);  // replaced by a new file
  EXPECT_EQ(now.st_mode & 07777U, 0640U);
  EXPECT_EQ(Attributes(f.Report), before);
  EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
}

TEST(ReportFile, RootReplacingAnotherUsersReportKeepsOwnerModeAndAttributes) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the report to another user";
  }
  for (const unsigned mode : {06750U, 02640U}) {
    SCOPED_TRACE(mode);
    RunFolder f;
    ASSERT_EQ(::chown(f.Report.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(f.Report.c_str(), mode), 0);
    if (::setxattr(f.Report.c_str(), "user.origin", "nightly", 7, 0) != 0) {
      GTEST_SKIP() << "the test folder's file system keeps no user attributes: " << std::strerror(errno);
    }
    const auto attributes = Attributes(f.Report);
    struct stat before {};
    ASSERT_EQ(::stat(f.Report.c_str(), &before), 0);
    const RunResult r = RunOn(RunFolder::kToday, f.Args());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
    struct stat st {};
    ASSERT_EQ(::stat(f.Report.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before.st_ino);  // replaced by a new file, not written in place
    EXPECT_EQ(st.st_uid, 65534U);
    EXPECT_EQ(st.st_gid, 65534U);
    EXPECT_EQ(st.st_mode & 07777U, mode);
    EXPECT_EQ(Attributes(f.Report), attributes);
    f.ExpectNoOtherFiles();
  }
}

TEST(ReportFile, SameFileAsUserFileOrTemplateIsRefused) {
  RunFolder f;
  fs::create_hard_link(f.UserFile, f.Dir.Path("users-hard"));
  fs::create_symlink("users.dat", f.Dir.Path("users-soft"));
  fs::create_symlink(f.Template, f.Dir.Path("t-soft"));
  const std::string usersBefore = TempDir::Get(f.UserFile);
  const std::string templBefore = TempDir::Get(f.Template);
  for (const std::string& report : {f.UserFile, f.Dir.Path("users-hard"), f.Dir.Path("users-soft"), f.Template,
                                    f.Dir.Path("t-soft"), f.Dir.Path("./users.dat")}) {
    const RunResult r = RunOn("1995-03-10", {f.UserFile, report, f.Template});
    EXPECT_EQ(r.ExitCode, 5) << report;
    EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + report + "\".\n");
  }
  EXPECT_EQ(TempDir::Get(f.UserFile), usersBefore);
  EXPECT_EQ(TempDir::Get(f.Template), templBefore);
  EXPECT_TRUE(fs::is_symlink(f.Dir.Path("users-soft")));
  EXPECT_EQ(f.Dir.Entries().size(), 6U);  // no temporary file left anywhere
}

// In a sticky folder anyone may write to (/tmp), a link is followed only
// when the run's user or the folder's owner owns it, as the system's own
// protection does, however that is set: another user's planted link leads
// the run nowhere.
TEST(ReportFile, LinkInASharedStickyFolderIsFollowedOnlyAsTheSystemWould) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a link to another user";
  }
  const struct {
    const char* Name;
    uid_t LinkOwner;
    bool Sticky;
    bool Followed;
    uid_t FolderOwner = 0;
  } cases[] = {
      {"another user's link in a sticky shared folder", 65534, true, false},
      {"the run's user's own link there", 0, true, true},
      {"the run's user's own link in another user's sticky shared folder", 0, true, true, 65534},
      {"the folder owner's link in the folder", 65534, true, true, 65534},
      {"a third user's link in another user's sticky shared folder", 65533, true, false, 65534},
      {"another user's link in a shared folder that is not sticky", 65534, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir elsewhere;
    const std::string victim = elsewhere.Put("precious.txt", RunFolder::kOldReport);
    RunFolder f;
    fs::permissions(f.Dir.Root(), fs::perms::all | (c.Sticky ? fs::perms::sticky_bit : fs::perms::none));
    ASSERT_EQ(::chown(f.Dir.Root().c_str(), c.FolderOwner, c.FolderOwner), 0);
    const std::string link = f.Dir.Path("current.txt");
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
    const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, link, f.Template});
    if (c.Followed) {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(TempDir::Get(victim), RunFolder::kNewReport);
    } else {
      EXPECT_EQ(r.ExitCode, 5);
      EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + link + "\".\n");
      EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + link +
                           "\": it is a symbolic link in a sticky folder anyone may write to, and neither you nor "
                           "the folder's owner owns it; feteroll does not follow it\n");
      EXPECT_EQ(TempDir::Get(victim), RunFolder::kOldReport);
    }
    EXPECT_EQ(elsewhere.Entries(), (std::vector<std::string>{"precious.txt"}));
    f.ExpectOldReportAlone({"current.txt"});
  }
}

// The rule holds for every link on the way, in the folder part of the path
// as at its end, for both programs: another user's link in a sticky shared
// folder leads neither run into the folder it names, for an old file or a
// new one, however deep it lies.
TEST(ReportFile, LinkInTheFolderPartIsFollowedOnlyAsTheSystemWould) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a link to another user";
  }
  const struct {
    const char* Name;
    const char* Path;  // under the run folder: pub is shared and sticky, secret is root's
    bool Followed;
  } cases[] = {
      {"another user's folder link, to an old file", "pub/sub/notes.txt", false},
      {"another user's folder link, to a new file", "pub/sub/new.txt", false},
      {"another user's folder link, deeper", "pub/sub/inner/notes.txt", false},
      {"reached through the run's own link first", "mine/sub/new.txt", false},
      {"another user's folder link named by the folder's text", "pub/../pub/sub/new.txt", false},
      {"the run's own folder link", "pub/own/new.txt", true},
  };
  const std::string reason =
      "its folder part goes through a symbolic link (\"sub\") in a sticky folder anyone may write to, and neither "
      "you nor the folder's owner owns it; ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunFolder f;
    fs::create_directories(f.Dir.Path("secret/inner"));
    f.Dir.Put("secret/notes.txt", RunFolder::kOldReport);
    f.Dir.Put("secret/inner/notes.txt", RunFolder::kOldReport);
    fs::create_directory(f.Dir.Path("pub"));
    fs::permissions(f.Dir.Path("pub"), fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory_symlink("../secret", f.Dir.Path("pub/sub"));
    ASSERT_EQ(::lchown(f.Dir.Path("pub/sub").c_str(), 65534, 65534), 0);
    fs::create_directory_symlink("../secret", f.Dir.Path("pub/own"));
    fs::create_directory_symlink("pub", f.Dir.Path("mine"));
    const std::string path = f.Dir.Path(c.Path);
    const std::string target = f.Dir.Path("secret/" + fs::path(c.Path).filename().string());
    const std::string inner = f.Dir.Path("secret/inner/notes.txt");
    const RunResult r = RunOn(RunFolder::kToday, {"-q", f.UserFile, path, f.Template});
    const RunResult make = RunChild(kUsersProgram, {"make", f.Dir.Put("list.txt", "ada|Ada|Here|03-14|0\n"),
                                                    f.Dir.Path(fs::path(c.Path).parent_path() / "u.dat")});
    if (c.Followed) {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(TempDir::Get(target), RunFolder::kNewReport);
      EXPECT_EQ(make.ExitCode, 0) << make.Err;
      EXPECT_TRUE(fs::exists(f.Dir.Path("secret/u.dat")));
      continue;
    }
    EXPECT_EQ(r.ExitCode, 5);
    EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + path + "\": " + reason + "feteroll does not follow it\n");
    EXPECT_NE(make.ExitCode, 0);
    EXPECT_THAT(make.Err, ::testing::HasSubstr(reason + "feteroll-users does not follow it"));
    EXPECT_EQ(TempDir::Get(f.Dir.Path("secret/notes.txt")), RunFolder::kOldReport);
    EXPECT_EQ(TempDir::Get(inner), RunFolder::kOldReport);
    EXPECT_FALSE(fs::exists(f.Dir.Path("secret/new.txt")));
    EXPECT_FALSE(fs::exists(f.Dir.Path("secret/u.dat")));
    EXPECT_FALSE(fs::exists(f.Dir.Path("secret/inner/u.dat")));
  }
}

// Only a file that can be judged is replaced: a file of a pseudo file
// system (its size says nothing), a block device, and a file that is not
// empty and cannot be read are refused at the open and left as they are.
TEST(ReportFile, FileThatCannotBeJudgedIsRefusedAtTheOpen) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a device node and to run as another user";
  }
  const std::string pseudo =
      "it is a file of the system's own (on proc, sysfs or the like), not a report; it is left "
      "as it is";
  const struct {
    const char* Name;
    std::string Report;  // "" for the folder's write-only notes
    std::string Reason;
  } cases[] = {
      // The run's own name, which it could only change for itself.
      {"a proc file", "/proc/self/comm", pseudo},
      {"a sysfs file", "/sys/kernel/profiling", pseudo},
      // Nothing is made there either: the system's folders take no report.
      {"a new file in proc", "/proc/self/feteroll-report.txt",
       "it is in a folder of the system's own (on proc, sysfs or the like), where no report can be made"},
      {"a new file in sysfs", "/sys/kernel/feteroll-report.txt",
       "it is in a folder of the system's own (on proc, sysfs or the like), where no report can be made"},
      {"a block device", "block", "it is a block device (a disk or a part of one), not a report; it is left as it is"},
      {"write-only notes without CR LF", "",
       "it cannot be read, so feteroll cannot tell whether it is a file it wrote; it is left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir bin;
    RunFolder f;
    const std::string program = CopyForEveryone(bin, kFixedClockProgram);
    std::string report = c.Report;
    if (report.starts_with('/') &&
        !fs::exists(report.ends_with("/feteroll-report.txt") ? fs::path(report).parent_path() : fs::path(report))) {
      continue;  // no such file system mounted here
    }
    RunOptions options;
    options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
    if (report == "block") {
      report = f.Dir.Path("block");
      // A loop device number that no test attaches: nothing could be written.
      ASSERT_EQ(::mknod(report.c_str(), S_IFBLK | 0600, ::makedev(7, 250)), 0);
    } else if (report.empty()) {
      // Another user's notes: root could read them, so the run is theirs.
      f.Dir.Put("report.txt", "notes");
      ASSERT_EQ(::chown(f.Report.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(f.Report.c_str(), 0200), 0);
      fs::permissions(f.UserFile,
                      fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
      fs::permissions(f.Dir.Root(), fs::perms::all);
      options.Uid = 65534;
      report = f.Report;
    }
    const RunResult r = RunChild(program, {f.UserFile, report, f.Template}, options);
    EXPECT_EQ(r.ExitCode, 5) << r.Err;
    EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + report + "\".\n");
    EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + report + "\": " + c.Reason + "\n");
    if (c.Report.empty()) {
      ASSERT_EQ(::chmod(f.Report.c_str(), 0600), 0);
      EXPECT_EQ(TempDir::Get(f.Report), "notes");
    }
  }
}

// A file system the test mounts for its length, or why it cannot.
struct Mounted {
  std::string Point;
  std::string Skip;
  bool Fuse = false;  // unmounted as a FUSE mount is

  Mounted(std::string point, const std::vector<std::string>& mount, bool fuse = false)
      : Point(std::move(point)), Fuse(fuse) {
    const RunResult r = RunChild(mount.front(), {mount.begin() + 1, mount.end()});
    if (r.ExitCode != 0) {
      Skip = mount.front() + " is refused here: " + r.Err;
    }
  }
  ~Mounted() {
    if (Skip.empty()) {
      ::umount2(Point.c_str(), Fuse ? MNT_DETACH : 0);
    }
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
};

// A file is judged by what it holds, whatever its size says: the control
// files of FUSE (size 0, holding a number) cannot seek as a file does and
// are refused at the open. A new report is made only where a file made in
// its folder is an ordinary one: in mqueue, hugetlbfs, fusectl and devpts,
// none is, and the run ends at the open with status 5.
TEST(ReportFile, FileOrFolderOfASystemFileSystemIsRefusedAtTheOpen) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount";
  }
  TempDir mounts;
  fs::create_directories(mounts.Path("fuse/source"));
  for (const char* point : {"fuse/point", "fusectl", "mqueue", "hugetlbfs"}) {
    fs::create_directories(mounts.Path(point));
  }
  // A FUSE mount of the project's own (bindfs) gives fusectl a connection.
  const Mounted fuse(mounts.Path("fuse/point"),
                     {"/usr/bin/bindfs", mounts.Path("fuse/source"), mounts.Path("fuse/point")}, true);
  const Mounted fusectl(mounts.Path("fusectl"), {"/usr/bin/mount", "-t", "fusectl", "fusectl", mounts.Path("fusectl")});
  const Mounted mqueue(mounts.Path("mqueue"), {"/usr/bin/mount", "-t", "mqueue", "mqueue", mounts.Path("mqueue")});
  const Mounted huge(mounts.Path("hugetlbfs"),
                     {"/usr/bin/mount", "-t", "hugetlbfs", "hugetlbfs", mounts.Path("hugetlbfs")});
  std::string control;
  if (fuse.Skip.empty() && fusectl.Skip.empty()) {
    for (const auto& e : fs::directory_iterator(mounts.Path("fusectl"))) {
      control = (e.path() / "congestion_threshold").string();
    }
  }
  const std::string seek =
      "it cannot seek as a file does (a file of the system's own?), so feteroll cannot tell whether it is a file it "
      "wrote; it is left as it is";
  const auto none = [](const char* error) {
    return std::string("a file made in its folder cannot be written, read back and renamed as an ordinary file is (") +
           error + "), so no report can be made there";
  };
  const struct {
    const char* Name;
    std::string Skip;  // why the file system is not there
    std::string Report;
    std::string Reason;
  } cases[] = {
      {"a FUSE control file", fuse.Skip + fusectl.Skip, control, seek},
      {"a new file in fusectl", fusectl.Skip, mounts.Path("fusectl/new.txt"), none("Permission denied")},
      {"a new file in mqueue", mqueue.Skip, mounts.Path("mqueue/new.txt"), none("Invalid argument")},
      {"a new file in hugetlbfs", huge.Skip, mounts.Path("hugetlbfs/new.txt"), none("Invalid argument")},
      {"a new file in devpts", fs::is_directory("/dev/pts") ? "" : "no /dev/pts", "/dev/pts/feteroll-new.txt",
       none("Permission denied")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Skip.empty() || c.Report.empty()) {
      std::cout << "[ SKIPPED  ] " << c.Name << ": " << (c.Skip.empty() ? "no FUSE connection" : c.Skip) << "\n";
      continue;
    }
    RunFolder f;
    const std::string before = c.Report == control ? TempDir::Get(control) : "";
    const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, c.Report, f.Template});
    EXPECT_EQ(r.ExitCode, 5) << r.Err;
    EXPECT_EQ(r.Out, Banner() + "* Unable to open output text \"" + c.Report + "\".\n");
    EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + c.Report + "\": " + c.Reason + "\n");
    if (c.Report == control) {
      EXPECT_EQ(TempDir::Get(control), before);
    } else {
      EXPECT_FALSE(fs::exists(c.Report));
    }
  }
}

// The run under `script` (Debian package bsdutils), which gives it a
// terminal for standard output and standard error; nothing when script is
// missing. The terminal turns each LF into CR LF.
std::optional<RunResult> OnATerminal(const std::vector<std::string>& args) {
  if (!fs::exists("/usr/bin/script")) {
    return std::nullopt;
  }
  std::string command = "'" + kFixedClockProgram + "'";
  for (const std::string& arg : args) {
    command += " '" + arg + "'";
  }
  RunOptions options;
  options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
  return RunChild("/usr/bin/script", {"-qefc", command, "/dev/null"}, options);
}

// A terminal is shown text: feteroll's own console and error lines, and a
// report whose path is the terminal, show the bytes that could drive it as
// \xHH and the controls of the text's direction as \u{...}. To a pipe or
// a file every byte passes.
TEST(ReportFile, TerminalIsShownTextInTheConsoleLinesAndAtTheReportPath) {
  const std::string hostile = "\x1b[2J\xe2\x80\xae";
  const std::string shown = "\\x1B[2J\\u{202E}";
  RunFolder f;
  f.Dir.Put("users.dat", Users({{"eve", "Eve" + hostile, "", "03-14", 0}}));
  const std::string report = f.Dir.Path("r" + hostile + ".txt");
  const std::string templ = f.Dir.Path("t" + hostile + ".tpl");
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::string Shown;   // on the terminal
    std::string Passed;  // the same on a pipe
  } cases[] = {
      {"the report's name in a console line",
       {f.UserFile, report, f.Template},
       "Outputting to file " + f.Dir.Path("r" + shown + ".txt"),
       "Outputting to file " + report},
      {"a report path that is the terminal",
       {f.UserFile, "/dev/stdout", f.Template},
       "Eve" + shown + " 03/14",
       "Eve" + hostile + " 03/14"},
      {"a name in an error line",
       {f.UserFile, report, templ},
       "cannot open template file \"" + f.Dir.Path("t" + shown + ".tpl"),
       "cannot open template file \"" + templ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<RunResult> terminal = OnATerminal(c.Args);
    if (!terminal) {
      GTEST_SKIP() << "script is not installed (Debian package bsdutils)";
    }
    EXPECT_THAT(terminal->Out, ::testing::HasSubstr(c.Shown));
    EXPECT_EQ(terminal->Out.find(hostile), std::string::npos);
    const RunResult piped = RunOn(RunFolder::kToday, c.Args);
    EXPECT_THAT(piped.Out + piped.Err, ::testing::HasSubstr(c.Passed));
  }
  EXPECT_EQ(TempDir::Get(report), "Eve" + hostile + " 03/14\r\n");
}

TEST(ReportFile, SymbolicLinkToTheReportStaysALink) {
  RunFolder f;
  fs::create_symlink("report.txt", f.Dir.Path("current"));
  const RunResult r = RunOn("1995-03-10", {f.UserFile, f.Dir.Path("current"), f.Template});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(fs::is_symlink(f.Dir.Path("current")));
  EXPECT_EQ(TempDir::Get(f.Report), "Ada Quill 03/14\r\n");
}

// Links are followed as many times as the system follows them, 40, and no
// more: a chain one longer is refused with the system's reason.
TEST(ReportFile, ChainOfLinksIsFollowedAsFarAsTheSystemFollowsOne) {
  for (const int links : {40, 41}) {
    SCOPED_TRACE(links);
    RunFolder f;
    std::string to = "report.txt";
    for (int i = 1; i <= links; ++i) {
      const std::string name = "link" + std::to_string(i);
      fs::create_symlink(to, f.Dir.Path(name));
      to = name;
    }
    const std::string path = f.Dir.Path(to);
    const RunResult r = RunOn(RunFolder::kToday, {f.UserFile, path, f.Template});
    if (links == 40) {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kNewReport);
    } else {
      EXPECT_EQ(r.ExitCode, 5);
      EXPECT_EQ(r.Err, "feteroll: cannot open output text \"" + path + "\": Too many levels of symbolic links\n");
      EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kOldReport);
    }
  }
}

TEST(ReportFile, ExistingReportKeepsItsPermissions) {
  RunFolder f;
  fs::permissions(f.Report, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(RunOn("1995-03-10", f.Args()).ExitCode, 0);
  EXPECT_EQ(fs::status(f.Report).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A new report gets 0666 less the umask (the tests run with the caller's umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(RunOn("1995-03-10", {f.UserFile, f.Dir.Path("fresh.txt"), f.Template}).ExitCode, 0);
  EXPECT_EQ(static_cast<unsigned>(fs::status(f.Dir.Path("fresh.txt")).permissions()), 0666U & ~mask);
}

TEST(ReportFile, DevicesAndFifosAreWrittenDirectly) {
  RunFolder f;
  EXPECT_EQ(RunOn("1995-03-10", {f.UserFile, "/dev/null", f.Template}).ExitCode, 0);
  const std::string fifo = f.Dir.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string seen;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    seen.assign(std::istreambuf_iterator<char>(in), {});
  });
  const RunResult r = RunOn("1995-03-10", {f.UserFile, fifo, f.Template});
  reader.join();
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(seen, "Ada Quill 03/14\r\n");
}

// A pipe named through /proc (/dev/fd/3, as a process substitution names
// one) is opened through, as the system follows it, and written as any FIFO.
TEST(ReportFile, PipeNamedThroughItsDescriptorIsWrittenDirectly) {
  RunFolder f;
  const std::string out = f.Dir.Path("piped");
  RunOptions options;
  options.Env.emplace_back("FETEROLL_TEST_CLOCK", RunFolder::kToday);
  const RunResult r = RunChild("/bin/sh",
                               {"-c", R"("$0" "$1" /dev/fd/3 "$2" 3>&1 >/dev/null | cat >"$3")", kFixedClockProgram,
                                f.UserFile, f.Template, out},
                               options);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(TempDir::Get(out), RunFolder::kNewReport);
  f.ExpectOldReportAlone({"piped"});
}

// The template is a FIFO that stops half-way, so the run is caught while its
// report is open: the new file exists but has no name yet, so nothing is
// there to see, and every ending signal ends the run as that signal does
// with nothing left behind.
TEST(ReportFile, EndingSignalsRemoveTheUnfinishedReport) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGRTMIN + 1, SIGRTMAX}) {
    RunFolder f;
    const FedFifo slow(f.Dir.Path("slow.tpl"), "4 ~&R", true);
    RunOptions options;
    options.Limits = {{RLIMIT_CORE, 0}};  // SIGQUIT dumps no core into the build folder
    bool sent = false;
    bool sawOnlyItsFiles = false;
    options.OnOutput = [&](pid_t pid, const std::string& out) {
      if (!sent && out.find("Using template file") != std::string::npos) {
        sawOnlyItsFiles = f.Dir.Entries().size() == 4;
        ::kill(pid, sig);
        sent = true;
      }
    };
    const RunResult r = RunOn("1995-03-10", {f.UserFile, f.Report, f.Dir.Path("slow.tpl")}, options);
    EXPECT_TRUE(sawOnlyItsFiles) << strsignal(sig);
    EXPECT_EQ(r.Signal, sig) << strsignal(sig) << ": " << r.Err;
    EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kOldReport);
    EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"report.txt", "slow.tpl", "t.tpl", "users.dat"}))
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
  const std::string fifo = f.Dir.Path("users.fifo");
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
    const RunResult r = RunOn(RunFolder::kToday, {fifo, f.Report, f.Template}, options);
    ASSERT_EQ(r.Signal, SIGTERM) << "run " << run << ": " << r.Err;
    ASSERT_EQ(TempDir::Get(f.Report), RunFolder::kOldReport) << "run " << run;
    ASSERT_EQ(f.Dir.Entries(), (std::vector<std::string>{"report.txt", "t.tpl", "users.dat", "users.fifo"}))
        << "run " << run;
  }
}

}  // namespace
}  // namespace feteroll::e2e
