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
  const auto lines = AllLines(ReadTemplateFile(fd));
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0], "1 " + std::string(253, 'x'));
  EXPECT_EQ(lines[1], "2 next");
  EXPECT_EQ(lines[2], std::string(255, 'y'));
  EXPECT_EQ(lines[3], "last");
}

TEST_F(TemplateFileTest, CtrlZInALaterBlockEndsTheTemplateThere) {
  const std::string before = "1 a\r\n" + std::string(10000, 'z') + "\r\n2 b";
  UniqueFd fd;
  ASSERT_EQ(OpenTemplateFile(Put("t.tpl", before + "\x1a" + "\r\n3 after"), fd), 0);
  EXPECT_EQ(ReadTemplateFile(fd), before);
}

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
    std::string record(694, static_cast<char>(i % 251));
    record[0] = static_cast<char>(i / 251);
    bytes += record;
  }
  UserFile file;
  ASSERT_EQ(OpenUserFile(Put("users.dat", bytes), file), 0);
  int n = 0;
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

TEST_F(ReportFileTest, AReportIsReplacedByANewFileOnlyAtTheCommit) {
  const std::string path = Put("report.txt", "old report\r\n");
  ::chmod(path.c_str(), 0640);
  struct stat before {};
  ::stat(path.c_str(), &before);
  ReportFile out;
  ASSERT_EQ(out.Open(path, {}), std::nullopt);
  EXPECT_EQ(Get(path), "old report\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));  // the new file has no name yet
  out.CommitOrStop("new\r\n\r\n");
  EXPECT_EQ(Get(path), "new\r\n\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777U, 0640U);
}

TEST_F(ReportFileTest, ANewReportGetsTheUsualPermissions) {
  const mode_t old = ::umask(027);
  ReportFile out;
  const std::string path = (dir_ / "new.txt").string();
  ASSERT_EQ(out.Open(path, {}), std::nullopt);
  out.CommitOrStop("");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777U, 0640U);
  EXPECT_EQ(Get(path), "");
}

TEST_F(ReportFileTest, AnExitBeforeTheCloseLeavesTheOldReport) {
  const std::string path = Put("report.txt", "keep me");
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
  fs::create_symlink("real.txt", link);
  ReportFile out;
  ASSERT_EQ(out.Open(link, {}), std::nullopt);
  out.CommitOrStop("new\r\n");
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
  static std::optional<std::string> seen;
  const ReplaceRule rule{4, [](std::uint64_t size, std::optional<std::string_view> head) -> std::optional<std::string> {
                           seen = head ? std::string(*head) : "unread";
                           return size > 5 ? std::optional<std::string>("too large") : std::nullopt;
                         }};
  ReportFile out;
  EXPECT_EQ(out.Open(Put("big.txt", "123456"), rule), "too large");
  EXPECT_EQ(seen, "12345");  // the limit and one byte: enough to tell a file that is larger
  EXPECT_EQ(Get((dir_ / "big.txt").string()), "123456");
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
  fs::create_symlink("a", dir_ / "one");
  fs::create_symlink("one", dir_ / "two");
  fs::create_symlink("../a", dir_ / "sub" / "up");
  fs::create_symlink("nowhere/x", dir_ / "dangling");
  fs::create_symlink("loop", dir_ / "loop");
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

// The one line of a run-time error: the program, the number, and the reason
// given or the number's own; a reason too long for the line is cut.
TEST(RunErrorText, NamesTheNumberAndItsMeaning) {
  EXPECT_EQ(RunErrorText(101),
            "feteroll: run-time error 101: a disk write stored fewer bytes than asked (disk full or file size limit)");
  EXPECT_EQ(RunErrorText(28), "feteroll: run-time error 28: No space left on device");
  EXPECT_EQ(RunErrorText(12), "feteroll: run-time error 12: Cannot allocate memory");
  EXPECT_EQ(RunErrorText(102),
            "feteroll: run-time error 102: the clock stands outside 1970-01-01 to 2037-12-31, where the report's "
            "dates are defined");
  EXPECT_EQ(RunErrorText(100, "the user file shrank", "feteroll-preview"),
            "feteroll-preview: run-time error 100: the user file shrank");
  EXPECT_EQ(RunErrorText(100, std::string(600, 'x')), "feteroll: run-time error 100: " + std::string(481, 'x'));
}

TEST_F(ReportFileTest, AnUncommittedReportRemovesItsTemporaryFile) {
  const std::string path = Put("report.txt", "keep me");
  {
    ReportFile out;
    ASSERT_EQ(out.Open(path, {}), std::nullopt);
    EXPECT_EQ(Entries().size(), 1U);
  }
  EXPECT_EQ(Get(path), "keep me");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));
}

TEST(FixedClock, StandsAtTheNamedMomentWithItsWeekday) {
  ::setenv("FETEROLL_TEST_CLOCK", "1995-03-10 13:45:30", 1);
  const DateTime now = ReadSystemClock();
  ::unsetenv("FETEROLL_TEST_CLOCK");
  EXPECT_EQ(std::vector<int>({now.Year, now.Month, now.Day, now.Hour, now.Min, now.Sec, now.DayOfWeek}),
            std::vector<int>({1995, 3, 10, 13, 45, 30, 5}));
}

}  // namespace
}  // namespace feteroll
