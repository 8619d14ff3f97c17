// Shared pieces of the end-to-end tests: the binaries, the console texts of
// a run, and a folder holding a user file, a template and an old report.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "birthdays/user_record.h"
#include "e2e/process.h"
#include "runtime/stop.h"

namespace feteroll::e2e {

inline const std::string kProgram = FETEROLL_BIN;
inline const std::string kFixedClockProgram = FETEROLL_FIXED_CLOCK_BIN;

inline std::string Banner() {
  return "\nFETEROLL v2.00 - User Birthday Listing Compiler\n"
         "Lists this month's, this week's and next week's birthdays through a template.\n\n";
}

// The seven console lines of a successful run.
inline std::string SuccessConsole(const std::string& report, const std::string& templ) {
  return Banner() + "Compiling BIRTHDAY statistics; shouldn't take too long . . . \n" + "Using template file " + templ +
         "\n" + "Outputting to file " + report + " . . . \n";
}

inline std::string Users(std::initializer_list<UserFields> users) { return RecordsAsBytes(users); }

// The standard-error line of run-time error n, as the program formats it.
inline std::string RunErrorLine(int n, std::string_view reason = {}, std::string_view program = "feteroll") {
  return RunErrorText(n, reason, program) + "\n";
}
// The line of a user file whose records end short after `bytes` bytes.
inline std::string ShortRecordLine(std::size_t bytes, std::string_view program = "feteroll") {
  return RunErrorLine(100,
                      "the user file ends in a short record: " + std::to_string(bytes) +
                          " bytes is not a whole number of 694-byte records; are the arguments in the right order?",
                      program);
}

// Runs the fixed-clock program on the date.
inline RunResult RunOn(const std::string& when, const std::vector<std::string>& args, RunOptions options = {}) {
  options.Env.emplace_back("FETEROLL_TEST_CLOCK", when);
  return RunChild(kFixedClockProgram, args, options);
}

struct RunFolder {
  TempDir dir;
  std::string users;
  std::string report;
  std::string templ;
  static constexpr const char* kOldReport = "the old report\r\n";

  RunFolder()
      : users(dir.Put("users.dat", Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0}}))),
        report(dir.Put("report.txt", kOldReport)),
        templ(dir.Put("t.tpl", "4 ~&R ~#M/~#D\r\n")) {}

  std::vector<std::string> Args() const { return {users, report, templ}; }

  // The folder holds its three files and `more`, nothing else (no temporary file).
  void ExpectNoOtherFiles(std::vector<std::string> more = {}) const {
    more.insert(more.end(), {"report.txt", "t.tpl", "users.dat"});
    std::sort(more.begin(), more.end());
    EXPECT_EQ(dir.Entries(), more);
  }
  // The old report is untouched and nothing else was left in the folder.
  void ExpectOldReportAlone(std::vector<std::string> more = {}) const {
    EXPECT_EQ(TempDir::Get(report), kOldReport);
    ExpectNoOtherFiles(std::move(more));
  }
};

// A copy of the program in `bin` that any user may run, wherever the build
// folder lies.
inline std::string CopyForEveryone(const TempDir& bin, const std::string& program) {
  namespace fs = std::filesystem;
  const std::string copy = bin.Path(fs::path(program).filename().string());
  fs::copy_file(program, copy);
  fs::permissions(bin.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  return copy;
}

// A FIFO that a thread of the test feeds to the run that reads it: `bytes`,
// and then, when held, nothing more until Release, so the run waits in its
// read. Whatever no run read is drained at the end, so the thread never
// stays blocked, not even when no run opened the FIFO.
class FedFifo {
 public:
  FedFifo(const std::string& path, std::string bytes, bool hold = false) : path_(path), released_(!hold) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
      throw std::runtime_error("mkfifo " + path);
    }
    if (!hold) {
      release_.set_value();
    }
    feeder_ = std::thread([this, bytes = std::move(bytes), released = release_.get_future()] {
      // A run that stops reading fails the write (EPIPE) rather than
      // signalling the test process.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) {
          break;
        }
        at += static_cast<std::size_t>(n);
      }
      released.wait();
      ::close(fd);
      done_ = true;
    });
  }
  ~FedFifo() {
    Release();
    // Opened for reading and writing, it never waits, and it lets a feeder
    // waiting for a reader go on.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    std::array<char, 4096> sink{};
    while (!done_) {
      if (::read(fd, sink.data(), sink.size()) <= 0) {
        std::this_thread::yield();
      }
    }
    feeder_.join();
    ::close(fd);
  }
  FedFifo(const FedFifo&) = delete;
  FedFifo& operator=(const FedFifo&) = delete;
  // Lets a held FIFO come to its end.
  void Release() {
    if (!released_) {
      released_ = true;
      release_.set_value();
    }
  }

 private:
  std::string path_;
  bool released_;
  std::promise<void> release_;
  std::atomic<bool> done_ = false;
  std::thread feeder_;
};

}  // namespace feteroll::e2e
