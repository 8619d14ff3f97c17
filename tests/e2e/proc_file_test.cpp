// A user file whose size reads as 0 though it holds data, as the files of
// /proc do: it is read to its end, as a stream is, not taken as empty.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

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
  const RunResult r = RunOn("1995-03-10", {"/proc/self/comm", f.report, f.templ});
  EXPECT_EQ(r.ExitCode, 100);
  EXPECT_EQ(r.Err, ShortRecordLine(std::string("feteroll-fixed-clock").substr(0, 15).size() + 1));
  f.ExpectOldReportAlone();
}

}  // namespace
}  // namespace feteroll::e2e
