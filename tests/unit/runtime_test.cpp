/*
 * Checks how templates and user files are read, how a report replaces the file at its path, and
 * how run-time errors and a fixed clock come out. The file tests work on real files in a folder of
 * their own: a file is opened first, which yields an error number or a reason, and only then read
 * or committed. For a report, Open settles whether the path may be taken and CommitOrStop puts the
 * bytes there, so several tests look at the folder between the two. The decisions behind those
 * steps, ChooseWay and FallBack, are run from tables of facts without touching a file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/report.h"
#include "runtime/clock.h"
#include "runtime/file_location.h"
#include "runtime/report_file.h"
#include "runtime/report_file_choice.h"
#include "runtime/stop.h"
#include "runtime/template_file.h"
#include "runtime/user_file.h"
#include "unit/file_fixture.h"

namespace feteroll {
namespace {

namespace fs = std::filesystem;

// The suites of the runtime's files, each in a fresh folder.
using FileOpenTest = feteroll::testing::FileTest;
using TemplateFileTest = feteroll::testing::FileTest;
using UserFileTest = feteroll::testing::FileTest;
using ReportFileTest = feteroll::testing::FileTest;

// The split is done by the program's own TemplateLines, so its line ends and its cut at 255
// characters are what the tests see. Each line is copied into a string of its own, because the
// view is only good while the line it looks into exists.
std::vector<std::string> AllLines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (const BoundedText& line : TemplateLines(bytes)) {
    lines.emplace_back(View(line));
  }
  return lines;
}

TEST_F(TemplateFileTest, LongLinesAreCutAndLinesCrossBlocks) {
  // A line of 100,000 characters crosses the reader's blocks; its rest is skipped.
  std::string bytes = "1 " + std::string(100000, 'x') + "\r\n2 next\r";
  bytes += std::string(70000, 'y') + "\r\nlast";
  UniqueFd fd;
  ASSERT_EQ(OpenTemplateFile(Put("t.tpl", bytes), fd), 0);
  const auto lines = AllLines(ReadTemplateFileOrStop(fd));
  // The last line has no line end and still counts as the fourth.
  ASSERT_EQ(lines.size(), 4U);
  // The cut at 255 characters includes the "1 " in front, which leaves 253 of the x's.
  EXPECT_EQ(lines[0], "1 " + std::string(253, 'x'));
  EXPECT_EQ(lines[1], "2 next");
  EXPECT_EQ(lines[2], std::string(255, 'y'));
  EXPECT_EQ(lines[3], "last");
}

// The Ctrl-Z stands at offset 10010, after 5 + 10000 + 5 bytes. What comes back is everything
// before it, including the unfinished line "2 b", and nothing from behind it.
TEST_F(TemplateFileTest, CtrlZInALaterBlockEndsTheTemplateThere) {
  const std::string before = "1 a\r\n" + std::string(10000, 'z') + "\r\n2 b";
  UniqueFd fd;
  ASSERT_EQ(OpenTemplateFile(Put("t.tpl", before + "\x1a" + "\r\n3 after"), fd), 0);
  EXPECT_EQ(ReadTemplateFileOrStop(fd), before);
}

// The two readers return an errno value, with 0 for success, while ReportFile::Open returns a
// reason as text, with nullopt for success. A folder must be refused at the open: on Linux a
// read-only open of a folder succeeds, so that call alone would not tell.
TEST_F(FileOpenTest, OpenFailuresReturnTheErrorNumber) {
  UniqueFd text;
  UserFile users;
  EXPECT_EQ(OpenTemplateFile((dir_ / "missing").string(), text), ENOENT);
  EXPECT_EQ(OpenUserFile((dir_ / "missing").string(), users), ENOENT);
  EXPECT_EQ(OpenTemplateFile(dir_.string(), text), EISDIR);
  EXPECT_EQ(OpenUserFile(dir_.string(), users), EISDIR);
  ReportFile out;
  EXPECT_EQ(out.Open(dir_.string(), {}), std::strerror(EISDIR));
  EXPECT_EQ(out.Open((dir_ / "no" / "such").string(), {}), std::strerror(ENOENT));
}

TEST_F(UserFileTest, RecordsAreReadInOrderAcrossBlocks) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) {
    // The record's number is split over its first and last byte, so a block boundary that shifts
    // or drops bytes shows at either end. Record 600 has 600 / 251 = 2 in front and 600 % 251 = 98
    // behind.
    std::string record(694, static_cast<char>(i % 251));
    record[0] = static_cast<char>(i / 251);
    bytes += record;
  }
  UserFile file;
  ASSERT_EQ(OpenUserFile(Put("users.dat", bytes), file), 0);
  int n = 0;
  // The reader hands over records in batches, so n runs on across the calls and checks the order
  // over the whole file. An ASSERT in here leaves only the lambda, not the test; the count after
  // the read catches records that were passed over.
  const int e = ReadUserRecords(file, 694, {}, [&](std::size_t, const std::uint8_t* records, std::size_t count) {
                  for (std::size_t i = 0; i < count; ++i, ++n) {
                    const std::uint8_t* r = records + i * 694;
                    ASSERT_EQ(r[0], n / 251);
                    ASSERT_EQ(r[693], n % 251);
                  }
                }).Error;
  EXPECT_EQ(e, 0);
  EXPECT_EQ(n, 1000);
  CloseUserFile(file);
}

// Mode 0640 is set on the old report so that a copied mode can be told from a default one.
TEST_F(ReportFileTest, AReportIsReplacedByANewFileOnlyAtTheCommit) {
  const std::string path = Put("report.txt", "old report\r\n");
  ::chmod(path.c_str(), 0640);
  struct stat before {};
  ::stat(path.c_str(), &before);
  ReportFile out;
  ASSERT_EQ(out.Open(path, {}), std::nullopt);
  // Opening must leave the old bytes alone; a reader sees them until the commit.
  EXPECT_EQ(Get(path), "old report\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));  // the new file has no name yet
  out.CommitOrStop("new\r\n\r\n");
  EXPECT_EQ(Get(path), "new\r\n\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));
  struct stat after {};
  ::stat(path.c_str(), &after);
  // A different inode shows that a new file took over the name and the old one was not rewritten;
  // its permissions still have to be those of the old report.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777U, 0640U);
}

TEST_F(ReportFileTest, ANewReportGetsTheUsualPermissions) {
  // A new file's usual mode is 0666 less the mask, here 0666 & ~027 = 0640. The mask belongs to
  // the whole process, so the old one is kept to be put back.
  const mode_t old = ::umask(027);
  ReportFile out;
  const std::string path = (dir_ / "new.txt").string();
  ASSERT_EQ(out.Open(path, {}), std::nullopt);
  out.CommitOrStop("");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777U, 0640U);
  // An empty report still makes a file, one of no bytes.
  EXPECT_EQ(Get(path), "");
}

TEST_F(ReportFileTest, AnExitBeforeTheCloseLeavesTheOldReport) {
  const std::string path = Put("report.txt", "keep me");
  // The statement runs in a child process, so ExitProgram ends the child and the folder can be
  // examined here afterwards. Code 5 is reached only with the report open; a failed open ends with
  // 1 and fails the test.
  EXPECT_EXIT(
      {
        ReportFile out;
        if (out.Open(path, {})) {
          ExitProgram(1);
        }
        ExitProgram(5);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(Get(path), "keep me");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));
}

TEST_F(ReportFileTest, ALinkToAFileReplacesItsTargetAndALinkToNothingIsRefused) {
  const std::string target = Put("real.txt", "old");
  const std::string link = (dir_ / "link.txt").string();
  // The link's text is relative, so it has to be read from the link's own folder, not from the
  // working directory.
  fs::create_symlink("real.txt", link);
  ReportFile out;
  ASSERT_EQ(out.Open(link, {}), std::nullopt);
  out.CommitOrStop("new\r\n");
  // The link itself survives and the file it leads to gets the new bytes; a rename onto the link's
  // own name would have replaced the link.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Get(target), "new\r\n");

  const std::string dangling = (dir_ / "dangling.txt").string();
  fs::create_symlink("created.txt", dangling);
  ReportFile refused;
  EXPECT_EQ(refused.Open(dangling, {}), "it is a symbolic link to nothing; feteroll does not create its target");
  EXPECT_FALSE(fs::exists(dir_ / "created.txt"));
  EXPECT_TRUE(fs::is_symlink(dangling));
}

TEST_F(ReportFileTest, TheRuleDecidesWhichExistingFileIsReplaced) {
  // A static variable can be used in the lambda without a capture, and it keeps what the rule was
  // last given.
  static std::optional<std::string> seen;
  const ReplaceRule rule{4, [](std::uint64_t size, std::optional<std::string_view> head) -> std::optional<std::string> {
                           seen = head ? std::string(*head) : "unread";
                           return size > 5 ? std::optional<std::string>("too large") : std::nullopt;
                         }};
  ReportFile out;
  // With a limit of 4, the rule gets the full size 6 and a head of only 5 bytes. It refuses
  // because 6 > 5, and the file stays as it was.
  EXPECT_EQ(out.Open(Put("big.txt", "123456"), rule), "too large");
  EXPECT_EQ(seen, "12345");  // the limit and one byte: enough to tell a file that is larger
  EXPECT_EQ(Get((dir_ / "big.txt").string()), "123456");
  // The same object can be opened again after a refusal. This file is shorter than the limit, so
  // the head is all of it.
  EXPECT_EQ(out.Open(Put("small.txt", "12"), rule), std::nullopt);
  EXPECT_EQ(seen, "12");
}

// A path that ends at a kept file, by any name or link, is refused with that
// file's reason; another file with the same bytes is not.
TEST_F(ReportFileTest, OpenRefusesAKeptFileByAnyName) {
  const std::string a = Put("a", "x\r\n");
  fs::create_hard_link(a, dir_ / "b");
  fs::create_symlink(a, dir_ / "c");
  const UniqueFd held(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  // A kept file is recognised by its open descriptor, not by its path, which is why the hard link
  // and the symbolic link are caught too. An entry with descriptor -1 matches nothing and must not
  // stop the search.
  const KeptFile kept[] = {{-1, "unused"}, {held.Get(), "it is kept"}};
  for (const std::string name : {"a", "b", "c"}) {
    ReportFile out;
    EXPECT_EQ(out.Open((dir_ / name).string(), {}, kept), "it is kept") << name;
  }
  ReportFile other;
  EXPECT_EQ(other.Open(Put("d", "x\r\n"), {}, kept), std::nullopt);
}

// The one look-up of a path: through the links at its end, each read
// relative to its own folder, to the last name, or to what the path lacks.
TEST_F(FileOpenTest, LookUpPathEndsWhereTheLinksLead) {
  Put("a", "x");
  fs::create_directory(dir_ / "sub");
  // "two" leads through "one" to "a", and "sub/up" climbs out of its own folder to the same file,
  // so all of these must end at one inode. "loop" points at itself and can only end in ELOOP.
  fs::create_symlink("a", dir_ / "one");
  fs::create_symlink("one", dir_ / "two");
  fs::create_symlink("../a", dir_ / "sub" / "up");
  fs::create_symlink("nowhere/x", dir_ / "dangling");
  fs::create_symlink("loop", dir_ / "loop");
  // A missing last name or a link to nothing is a result, with error 0, because the caller decides
  // what to do about it. A path that ends in a slash names the folder, and a path that goes
  // through a plain file fails with ENOTDIR.
  const struct {
    const char* Path;
    int Error;
    internal::PathEnd End;
    const char* Name;  // the last name, links followed (nullptr: not asked)
  } cases[] = {
      {"a", 0, internal::PathEnd::File, "a"},
      {"two", 0, internal::PathEnd::File, "a"},
      {"sub/up", 0, internal::PathEnd::File, "a"},
      {"missing", 0, internal::PathEnd::Nothing, "missing"},
      {"dangling", 0, internal::PathEnd::Dangling, nullptr},
      {"sub/", EISDIR, internal::PathEnd::Nothing, ""},
      {"a/b", ENOTDIR, internal::PathEnd::Nothing, ""},
      {"loop", ELOOP, internal::PathEnd::Nothing, ""},
  };
  struct stat a {};
  ASSERT_EQ(::stat((dir_ / "a").c_str(), &a), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    internal::LookedUp found;
    EXPECT_EQ(internal::LookUpPath((dir_ / c.Path).string(), found), c.Error);
    // After an error the rest of the result is not examined; the End and Name in those rows are
    // only there to fill the columns.
    if (c.Error != 0) {
      continue;
    }
    EXPECT_EQ(found.End, c.End);
    if (c.Name != nullptr) {
      EXPECT_EQ(found.At.Name, c.Name);
    }
    if (c.End == internal::PathEnd::File) {
      EXPECT_TRUE(internal::SameInode(found.Stat, a));
    }
  }
}

// The writer's choice, one row per reason it refuses, looks again or takes a
// way: from what the open learned, without the system.
TEST(ChooseWay, TakesTheNextStepOrAWayForWhatTheOpenLearned) {
  using internal::Next;
  using internal::PathEnd;
  using internal::PathFacts;
  // An existing report the rule read and took, on its way to a new file.
  const auto report = [] {
    // These facts pass each check up to the making of the new file, which has not been tried yet.
    // A row that changes one of them therefore shows what that one fact decides.
    PathFacts f;
    f.End = PathEnd::File;
    f.Type = S_IFREG;
    f.OpenError = 0;
    f.Readable = true;
    f.ReadByRule = true;
    f.ReadError = 0;
    return f;
  };
  // An existing report after the attempt to make its new file: 0 for success, otherwise the errno
  // of the attempt.
  const auto made = [&](int e) {
    PathFacts f = report();
    f.NewFileError = e;
    return f;
  };
  // Facts for a path where no file exists yet. An e of -1 stands for an attempt not made, which
  // the loop below turns into an empty optional; probe is the error met when trying out a file in
  // that folder.
  const auto fresh = [](int e, int probe = 0) {
    PathFacts f;
    f.NewFileError = e;
    f.ProbeError = probe;
    return f;
  };
  // The facts come in by value, so a change touches the row's own copy only.
  const auto with = [](PathFacts f, auto change) {
    change(f);
    return f;
  };
  // An empty open means the device has not been opened yet. The chooser first asks for that, then
  // judges the outcome when it is called again.
  const auto device = [](std::optional<int> open, bool same = true, bool magic = false) {
    PathFacts f;
    f.End = PathEnd::File;
    f.Type = S_IFCHR;
    f.OpenError = open;
    f.SameFile = same;
    f.Magic = magic;
    return f;
  };
  const std::string unsafe =
      " in a sticky folder anyone may write to, and neither you nor the folder's owner owns it; "
      "feteroll does not follow it";
  const std::string judge = "feteroll cannot tell whether it is a file it wrote; it is left as it is";
  const std::string probe =
      "a file made in its folder cannot be written, read back and renamed as an ordinary file is (";
  // An empty optional is a fact not learned yet, and the answer is then the step that learns it. A
  // plain report goes from OpenExisting to MakeNewFile to ByRename as its fields fill up. If no
  // new file can be made, the existing report is written in place for EACCES or EPERM, but ENOSPC
  // refuses it; with no report there yet, there is nothing to write in place.
  const struct {
    const char* Name;
    PathFacts Facts;
    Next Step;
    std::string Reason;
  } cases[] = {
      // The look-up's end.
      {"a new report: its file made first", fresh(-1), Next::MakeNewFile, ""},
      {"a link to nothing", with(PathFacts{}, [](PathFacts& f) { f.End = PathEnd::Dangling; }), Next::Refuse,
       "it is a symbolic link to nothing; feteroll does not create its target"},
      {"an unsafe link at the end", with(PathFacts{}, [](PathFacts& f) { f.End = PathEnd::UnsafeLink; }), Next::Refuse,
       "it is a symbolic link" + unsafe},
      {"an unsafe link in the folder part",
       with(PathFacts{},
            [](PathFacts& f) {
              f.End = PathEnd::UnsafeFolderLink;
              f.LinkName = "sub";
            }),
       Next::Refuse, "its folder part goes through a symbolic link (\"sub\")" + unsafe},
      // What it ends at.
      {"a folder", with(report(), [](PathFacts& f) { f.Type = S_IFDIR; }), Next::Refuse, std::strerror(EISDIR)},
      {"a kept file", with(report(), [](PathFacts& f) { f.Kept = "it is the user file"; }), Next::Refuse,
       "it is the user file"},
      {"the console's file", with(report(), [](PathFacts& f) { f.Console = true; }), Next::ThroughConsole, ""},
      {"a nameless file through /proc", with(report(), [](PathFacts& f) { f.Magic = true; }), Next::Refuse,
       "it is a file that no longer has the name it was opened by; feteroll cannot replace it"},
      {"a block device", with(report(), [](PathFacts& f) { f.Type = S_IFBLK; }), Next::Refuse,
       "it is a block device (a disk or a part of one), not a report; it is left as it is"},
      {"a file of proc", with(report(), [](PathFacts& f) { f.Pseudo = true; }), Next::Refuse,
       "it is a file of the system's own (on proc, sysfs or the like), not a report; it is left as it is"},
      {"a new file in proc", with(fresh(-1), [](PathFacts& f) { f.Pseudo = true; }), Next::Refuse,
       "it is in a folder of the system's own (on proc, sysfs or the like), where no report can be made"},
      // A device or FIFO.
      {"a device, not yet opened", device(std::nullopt), Next::OpenDevice, ""},
      {"a device opened", device(0), Next::ToDevice, ""},
      {"a device without a reader", device(ENXIO), Next::Refuse, std::strerror(ENXIO)},
      {"a device whose name changed hands", device(ENOENT), Next::LookAgain, ""},
      {"a device swapped for another", device(0, false), Next::LookAgain, ""},
      {"a /proc link to a pipe that closed", device(ENOENT, true, true), Next::Refuse, std::strerror(ENOENT)},
      // An existing report, judged by what it holds.
      {"a report, not yet opened", with(report(), [](PathFacts& f) { f.OpenError.reset(); }), Next::OpenExisting, ""},
      {"a report that may not be written", with(report(), [](PathFacts& f) { f.OpenError = EACCES; }), Next::Refuse,
       std::strerror(EACCES)},
      {"a report whose name changed hands", with(report(), [](PathFacts& f) { f.OpenError = ELOOP; }), Next::LookAgain,
       ""},
      {"a report swapped for another file", with(report(), [](PathFacts& f) { f.SameFile = false; }), Next::LookAgain,
       ""},
      {"a report that may not be read", with(report(), [](PathFacts& f) { f.Readable = false; }), Next::Refuse,
       "it cannot be read, so " + judge},
      {"a report whose read fails", with(report(), [](PathFacts& f) { f.ReadError = EIO; }), Next::Refuse,
       "it cannot be read, so " + judge},
      {"a file that cannot seek", with(report(), [](PathFacts& f) { f.ReadError = ESPIPE; }), Next::Refuse,
       "it cannot seek as a file does (a file of the system's own?), so " + judge},
      {"a file that holds more than its size", with(report(), [](PathFacts& f) { f.HoldsMore = true; }), Next::Refuse,
       "it holds more than its size says (a file of the system's own?), so " + judge},
      {"the rule's refusal", with(report(), [](PathFacts& f) { f.RuleRefusal = "no CR LF"; }), Next::Refuse,
       "no CR LF"},
      {"an unread file where the rule reads nothing",
       with(report(), [](PathFacts& f) { f.Readable = f.ReadByRule = false; }), Next::MakeNewFile, ""},
      // Its way.
      {"a folder that keeps every name", with(report(), [](PathFacts& f) { f.KeepsEveryName = true; }), Next::InPlace,
       ""},
      {"several links", with(report(), [](PathFacts& f) { f.Links = 2; }), Next::InPlace, ""},
      {"a report: its new file made", report(), Next::MakeNewFile, ""},
      {"a new file made", made(0), Next::ByRename, ""},
      {"no unnamed file there", made(EOPNOTSUPP), Next::NamedLater, ""},
      {"a folder that takes no new file", made(EACCES), Next::InPlace, ""},
      {"a folder the system keeps it from", made(EPERM), Next::InPlace, ""},
      {"attributes a new file cannot be given", with(made(0), [](PathFacts& f) { f.AttributesKept = false; }),
       Next::InPlace, ""},
      {"no free inode beside a report", made(ENOSPC), Next::Refuse, std::strerror(ENOSPC)},
      {"a folder that keeps no ordinary file, beside a report",
       with(made(0), [](PathFacts& f) { f.ProbeError = EINVAL; }), Next::Refuse,
       probe + "Invalid argument), so feteroll leaves it as it is"},
      {"a probe without room says nothing", with(made(0), [](PathFacts& f) { f.ProbeError = ENOSPC; }), Next::ByRename,
       ""},
      // A new report's way.
      {"a new report", fresh(0), Next::ByRename, ""},
      {"a new report, no unnamed file", fresh(EOPNOTSUPP), Next::NamedLater, ""},
      {"a new report, no free inode", fresh(ENOSPC), Next::Refuse, std::strerror(ENOSPC)},
      {"a new report in a folder it may not write",
       with(fresh(EOPNOTSUPP), [](PathFacts& f) { f.FolderAccessError = EACCES; }), Next::Refuse,
       std::strerror(EACCES)},
      {"a new report where no file is ordinary (mqueue)", fresh(EOPNOTSUPP, EINVAL), Next::Refuse,
       probe + "Invalid argument), so no report can be made there"},
      {"a new report where files cannot be made (devpts)", fresh(EOPNOTSUPP, EACCES), Next::Refuse,
       probe + "Permission denied), so no report can be made there"},
      {"a new report, a file size limit of nothing", fresh(0, EFBIG), Next::ByRename, ""},
      {"a new report in an append-only folder", with(fresh(0), [](PathFacts& f) { f.KeepsEveryName = true; }),
       Next::NamedOnce, ""},
      {"the same, no unnamed file", with(fresh(EOPNOTSUPP), [](PathFacts& f) { f.KeepsEveryName = true; }),
       Next::UnderItsOwnName, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PathFacts facts = c.Facts;
    // The marker -1 is not an errno, so it has to be gone before the chooser sees the facts.
    if (facts.NewFileError == -1) {
      facts.NewFileError.reset();
    }
    const internal::Choice choice = internal::ChooseWay(facts);
    EXPECT_EQ(choice.Step, c.Step);
    // The reason is compared for accepted rows too, where it must be empty.
    EXPECT_EQ(choice.Reason, c.Reason);
  }
  EXPECT_EQ(internal::LookedTooOften(),
            "it was replaced or moved each time it was opened; feteroll leaves it as it is");
}

// What follows a step of the commit that fails.
TEST(FallBack, GoesInPlaceOnlyWhereTheOldReportIsWholeAndANewFileCannotStand) {
  using internal::CommitStep;
  using internal::Then;
  // Writing in place needs an old report, so the same EPERM on a rename means InPlace when
  // Replaces is set and Stop when it is not. Lack of room stops the run in either case. ENOENT on
  // taking the name is told apart by the flags: the folder is gone, or an unnamed file can't be
  // given a name and a named one is made, or a named file has vanished and the run stops.
  const struct {
    const char* Name;
    CommitStep Step;
    int Error;
    bool Replaces;
    bool Unnamed;
    bool Gone;
    Then Do;
    int Stop;
  } cases[] = {
      {"named file refused beside a report", CommitStep::MakeNamed, EACCES, true, false, false, Then::InPlace, 0},
      {"named file refused, a new report", CommitStep::MakeNamed, EACCES, false, false, false, Then::Stop, EACCES},
      {"named file without room", CommitStep::MakeNamed, ENOSPC, true, false, false, Then::Stop, ENOSPC},
      {"attributes not kept", CommitStep::KeepAttributes, 0, true, false, false, Then::InPlace, 0},
      {"attributes asked of a new report", CommitStep::KeepAttributes, 0, false, false, false, Then::Stop, EPERM},
      {"rename refused", CommitStep::TakeName, EPERM, true, false, false, Then::InPlace, 0},
      {"rename across mounts", CommitStep::TakeName, EXDEV, true, false, false, Then::InPlace, 0},
      {"a bind-mounted report", CommitStep::TakeName, EBUSY, true, false, false, Then::InPlace, 0},
      {"rename refused, a new report", CommitStep::TakeName, EPERM, false, false, false, Then::Stop, EPERM},
      {"rename without room", CommitStep::TakeName, ENOSPC, true, false, false, Then::Stop, ENOSPC},
      {"the folder removed", CommitStep::TakeName, ENOENT, true, true, true, Then::Stop, kErrorFolderRemoved},
      {"an unnamed file with no way to name it", CommitStep::TakeName, ENOENT, true, true, false, Then::MakeNamed, 0},
      {"a named file gone", CommitStep::TakeName, ENOENT, true, false, false, Then::Stop, ENOENT},
      {"named at once: no way to name it", CommitStep::TakeNewName, ENOENT, false, true, false, Then::UnderItsOwnName,
       0},
      {"named at once: the name taken", CommitStep::TakeNewName, EEXIST, false, true, false, Then::Stop, EEXIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const internal::Fallback f = internal::FallBack(c.Step, c.Error, c.Replaces, c.Unnamed, c.Gone);
    EXPECT_EQ(f.Do, c.Do);
    // Error is meaningful only together with Stop, so for the other outcomes 0 is compared in its
    // place. Attributes that a new report can't be given arrive with error 0 and stop with EPERM.
    EXPECT_EQ(f.Do == Then::Stop ? f.Error : 0, c.Stop);
  }
}

// The one line of a run-time error: the program, the number, and the reason
// given or the number's own; a reason too long for the line is cut.
TEST(RunErrorText, NamesTheNumberAndItsMeaning) {
  // 101 and 102 have texts of the program's own, while 28 and 12 are system error numbers and take
  // the system's wording.
  EXPECT_EQ(RunErrorText(101),
            "feteroll: run-time error 101: a disk write stored fewer bytes than asked (disk full or file size limit)");
  EXPECT_EQ(RunErrorText(28), "feteroll: run-time error 28: No space left on device");
  EXPECT_EQ(RunErrorText(12), "feteroll: run-time error 12: Cannot allocate memory");
  EXPECT_EQ(RunErrorText(102),
            "feteroll: run-time error 102: the clock stands outside 1970-01-01 to 2037-12-31, where the report's "
            "dates are defined");
  // A given reason takes the place of the number's own text, and the third argument replaces the
  // program's name in front.
  EXPECT_EQ(RunErrorText(100, "the user file shrank", "feteroll-preview"),
            "feteroll-preview: run-time error 100: the user file shrank");
  // The text before the reason has 30 characters, so 481 of the 600 remain and the whole line
  // comes to 511.
  EXPECT_EQ(RunErrorText(100, std::string(600, 'x')), "feteroll: run-time error 100: " + std::string(481, 'x'));
}

TEST_F(ReportFileTest, AnUncommittedReportRemovesItsTemporaryFile) {
  const std::string path = Put("report.txt", "keep me");
  {
    // The inner block ends the object's life without a commit, so its destructor has to do the
    // tidying before the checks below.
    ReportFile out;
    ASSERT_EQ(out.Open(path, {}), std::nullopt);
    // While the report is open, the old file is the only entry in the folder.
    EXPECT_EQ(Entries().size(), 1U);
  }
  EXPECT_EQ(Get(path), "keep me");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));
}

TEST(FixedClock, StandsAtTheNamedMomentWithItsWeekday) {
  ::setenv("FETEROLL_TEST_CLOCK", "1995-03-10 13:45:30", 1);
  // ReadSystemClock takes the moment from the environment variable, which is removed right after
  // so that later tests in this process don't inherit it.
  const DateTime now = ReadSystemClock();
  ::unsetenv("FETEROLL_TEST_CLOCK");
  // The weekday is not in the variable's text and has to be worked out: 1995-03-10 was a Friday, 5
  // when Sunday is 0.
  EXPECT_EQ(std::vector<int>({now.Year, now.Month, now.Day, now.Hour, now.Min, now.Sec, now.DayOfWeek}),
            std::vector<int>({1995, 3, 10, 13, 45, 30, 5}));
}

}  // namespace
}  // namespace feteroll
