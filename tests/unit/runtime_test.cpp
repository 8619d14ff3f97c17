#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace feteroll {
namespace {

namespace fs = std::filesystem;

class RuntimeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "feteroll-rt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

std::vector<std::string> AllLines(TextFile& file) {
  std::vector<std::string> lines;
  while (!AtEndOfText(file)) {
    lines.emplace_back(View(ReadTextLine(file)));
  }
  return lines;
}

TEST(ReadTextLine, LineEnds) {
  TextFile file = TextFileFromBytes("a\rb\r\nc\nd\r\r\ne");
  EXPECT_EQ(AllLines(file), (std::vector<std::string>{"a", "b", "c\nd", "", "e"}));
  TextFile lfOnly = TextFileFromBytes("x\ny\n");
  EXPECT_EQ(AllLines(lfOnly), (std::vector<std::string>{"x\ny\n"}));
  TextFile empty = TextFileFromBytes("");
  EXPECT_TRUE(AtEndOfText(empty));
  TextFile trailing = TextFileFromBytes("only\r\n");
  EXPECT_EQ(AllLines(trailing), (std::vector<std::string>{"only"}));
}

TEST(ReadTextLine, CtrlZEndsTheFileAndStaysUnread) {
  TextFile file = TextFileFromBytes("one\r\ntw\x1ao\r\nthree");
  EXPECT_EQ(AllLines(file), (std::vector<std::string>{"one", "tw"}));
  EXPECT_TRUE(AtEndOfText(file));
  EXPECT_EQ(std::string(View(ReadTextLine(file))), "");
}

TEST_F(RuntimeFiles, LongLinesAreCutAndLinesCrossBlocks) {
  // A line of 100,000 characters crosses the reader's blocks; its rest is skipped.
  std::string bytes = "1 " + std::string(100000, 'x') + "\r\n2 next\r";
  bytes += std::string(70000, 'y') + "\r\nlast";
  TextFile file;
  ASSERT_EQ(OpenTextFile(Put("t.tpl", bytes), file), 0);
  const auto lines = AllLines(file);
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0], "1 " + std::string(253, 'x'));
  EXPECT_EQ(lines[1], "2 next");
  EXPECT_EQ(lines[2], std::string(255, 'y'));
  EXPECT_EQ(lines[3], "last");
  CloseFile(file);
}

TEST_F(RuntimeFiles, OpenFailuresReturnTheErrorNumber) {
  TextFile text;
  RecordFile records;
  EXPECT_EQ(OpenTextFile((dir_ / "missing").string(), text), ENOENT);
  EXPECT_EQ(OpenRecordFile((dir_ / "missing").string(), 694, records), ENOENT);
  EXPECT_EQ(OpenTextFile(dir_.string(), text), EISDIR);
  EXPECT_EQ(OpenRecordFile(dir_.string(), 694, records), EISDIR);
  OutputTextFile out;
  EXPECT_EQ(CreateTextFile(dir_.string(), out), EISDIR);
  EXPECT_EQ(CreateTextFile((dir_ / "no" / "such").string(), out), ENOENT);
}

TEST_F(RuntimeFiles, RecordsAreReadInOrderAcrossBlocks) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) {
    std::string record(694, static_cast<char>(i % 251));
    record[0] = static_cast<char>(i / 251);
    bytes += record;
  }
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(Put("users.dat", bytes), 694, file), 0);
  int n = 0;
  while (!AtEndOfRecords(file)) {
    const std::uint8_t* r = ReadRecord(file);
    ASSERT_EQ(r[0], n / 251);
    ASSERT_EQ(r[693], n % 251);
    ++n;
  }
  EXPECT_EQ(n, 1000);
  CloseFile(file);
}

TEST_F(RuntimeFiles, AShortRecordIsRunTimeError100) {
  const std::string path = Put("short.dat", std::string(694 * 3 + 1, 'x'));
  EXPECT_EXIT(
      {
        RecordFile file;
        OpenRecordFile(path, 694, file);
        while (!AtEndOfRecords(file)) {
          ReadRecord(file);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(100), "run-time error 100: the user file ends in a short record");
}

TEST_F(RuntimeFiles, AReportReplacesTheOldFileOnlyWhenClosed) {
  const std::string path = Put("report.txt", "old report\r\n");
  ::chmod(path.c_str(), 0640);
  OutputTextFile out;
  ASSERT_EQ(CreateTextFile(path, out), 0);
  WriteTextLine(out, MakeText("new"));
  WriteTextLine(out, MakeText(""));
  EXPECT_EQ(Get(path), "old report\r\n");
  EXPECT_EQ(Entries().size(), 2U);  // the report and its temporary file
  CloseFile(out);
  EXPECT_EQ(Get(path), "new\r\n\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777U, 0640U);
}

TEST_F(RuntimeFiles, ANewReportGetsTheUsualPermissions) {
  const mode_t old = ::umask(027);
  OutputTextFile out;
  const std::string path = (dir_ / "new.txt").string();
  ASSERT_EQ(CreateTextFile(path, out), 0);
  CloseFile(out);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777U, 0640U);
  EXPECT_EQ(Get(path), "");
}

TEST_F(RuntimeFiles, AnExitBeforeTheCloseLeavesTheOldReport) {
  const std::string path = Put("report.txt", "keep me");
  EXPECT_EXIT(
      {
        OutputTextFile out;
        CreateTextFile(path, out);
        WriteTextLine(out, MakeText("half"));
        ExitProgram(5);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(Get(path), "keep me");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"report.txt"}));
}

TEST_F(RuntimeFiles, ASymbolicLinkStaysALink) {
  const std::string target = Put("real.txt", "old");
  const std::string link = (dir_ / "link.txt").string();
  fs::create_symlink("real.txt", link);
  const std::string dangling = (dir_ / "dangling.txt").string();
  fs::create_symlink("created.txt", dangling);
  for (const std::string& path : {link, dangling}) {
    OutputTextFile out;
    ASSERT_EQ(CreateTextFile(path, out), 0);
    WriteTextLine(out, MakeText("new"));
    CloseFile(out);
    EXPECT_TRUE(fs::is_symlink(path));
  }
  EXPECT_EQ(Get(target), "new\r\n");
  EXPECT_EQ(Get((dir_ / "created.txt").string()), "new\r\n");
}

TEST_F(RuntimeFiles, SameFileSeesThroughLinks) {
  const std::string a = Put("a", "x");
  const std::string b = (dir_ / "b").string();
  fs::create_hard_link(a, b);
  const std::string c = (dir_ / "c").string();
  fs::create_symlink(a, c);
  EXPECT_TRUE(SameFile(a, b));
  EXPECT_TRUE(SameFile(a, c));
  EXPECT_FALSE(SameFile(a, Put("d", "x")));
  EXPECT_FALSE(SameFile(a, (dir_ / "missing").string()));
}

TEST(RunErrorText, NamesTheNumberAndItsMeaning) {
  EXPECT_EQ(RunErrorText(101),
            "feteroll: run-time error 101: a disk write stored fewer bytes than asked (disk full or file size limit)");
  EXPECT_EQ(RunErrorText(28), "feteroll: run-time error 28: No space left on device");
}

TEST(WriteTextLine, EndsLinesWithCrLf) {
  OutputTextFile out;
  WriteTextLine(out, MakeText("a"));
  WriteTextLine(out, MakeText(std::string(300, 'b')));
  CloseFile(out);
  EXPECT_EQ(out.Memory, "a\r\n" + std::string(255, 'b') + "\r\n");
}

}  // namespace
}  // namespace feteroll
