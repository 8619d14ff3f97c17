// User files that are no plain files: a pipe or a FIFO, and a file whose
// size reads as 0 though it holds data, as the files of /proc do. Each is
// read to its end, not taken as empty.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fed_fifo.h"
#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

TEST(StreamUserFile, IsReadToItsEnd) {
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
      std::string name = f.Dir.Put("users.dat", bytes);
      if (kind == Kind::Fifo) {
        name = f.Dir.Path("users.fifo");
        fifo.emplace(name, bytes);
      } else if (kind == Kind::Pipe) {
        name = "/dev/fd/0";
        options.Input = bytes;
      }
      const RunResult r = RunOn(RunFolder::kToday, {name, f.Report, f.Template}, options);
      if (whole) {
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(TempDir::Get(f.Report), report);
      } else {
        EXPECT_EQ(r.ExitCode, 100);
        EXPECT_EQ(r.Err, ShortRecordLine(bytes.size()));
        EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kOldReport);
      }
      fifo.reset();
      f.ExpectNoOtherFiles(kind == Kind::Fifo ? std::vector<std::string>{"users.fifo"} : std::vector<std::string>{});
    }
  }
}

// A process whose environment is `bytes` (which end in a NUL byte), as
// /proc/PID/environ gives it back; ended with the test.
class EnvironmentHolder {
 public:
  explicit EnvironmentHolder(const std::string& bytes) {
    std::vector<std::string> strings;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = bytes.find('\0', at);
      strings.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    std::vector<char*> envp;
    envp.reserve(strings.size());
    for (std::string& s : strings) {
      envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    EXPECT_EQ(::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, envp.data()), 0);
    // The spawn returns once the new program is loading, a moment before
    // its environment is in place.
    for (int wait = 0; wait < 1000 && TempDir::Get(Path()).empty(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~EnvironmentHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  EnvironmentHolder(const EnvironmentHolder&) = delete;
  EnvironmentHolder& operator=(const EnvironmentHolder&) = delete;
  [[nodiscard]] std::string Path() const { return "/proc/" + std::to_string(pid_) + "/environ"; }

 private:
  pid_t pid_ = -1;
};

TEST(ProcUserFile, IsReadToItsEndAndListsItsUsers) {
  const std::string users = Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0},
                                   {"moss", "Bo Moss", "Eskerfield", "07-04", 0},
                                   {"fern", "Cy Fern", "Stonebury", "03-12", 0}});
  const EnvironmentHolder holder(users);
  struct stat st {};
  ASSERT_EQ(::stat(holder.Path().c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 0);
  ASSERT_EQ(TempDir::Get(holder.Path()), users);

  TempDir dir;
  const std::string templ = dir.Put("t.tpl", "4 ~&R ~#M/~#D\r\n");
  const RunResult fromProc = RunChild(kPreviewProgram, {"1995-03-10", holder.Path(), templ});
  const RunResult fromFile = RunChild(kPreviewProgram, {"1995-03-10", dir.Put("u.dat", users), templ});
  EXPECT_EQ(fromProc.ExitCode, 0) << fromProc.Err;
  EXPECT_EQ(fromProc.Out, "Cy Fern 03/12\r\nAda Quill 03/14\r\n");
  EXPECT_EQ(fromProc.Out, fromFile.Out);
}

// The program's own name, "feteroll" and a line end: 9 bytes, no whole
// record, so the run stops with 100 and names the size, and the report is
// kept; taken as empty, it would have been replaced by an empty listing.
TEST(ProcUserFile, ThatEndsInAShortRecordStopsWith100) {
  RunFolder f;
  const RunResult r = RunOn("1995-03-10", {"/proc/self/comm", f.Report, f.Template});
  EXPECT_EQ(r.ExitCode, 100);
  EXPECT_EQ(r.Err, ShortRecordLine(std::string("feteroll-fixed-clock").substr(0, 15).size() + 1));
  f.ExpectOldReportAlone();
}

}  // namespace
}  // namespace feteroll::e2e
