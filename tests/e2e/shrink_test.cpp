// A user file that another process cuts, or cuts and writes again, while the
// program reads it.
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

const std::string kScanShim = FETEROLL_SCAN_SHIM;  // support/scan_shim.cpp, to preload

// Runs the program, on the one core the test runs on when `oneCore`: the
// child inherits the CPUs of the thread that starts it.
RunResult RunOnCores(bool oneCore, const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  RunResult r;
  std::jthread([&] {
    if (oneCore) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(::sched_getcpu(), &one);
      ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    }
    r = RunChild(program, args, options);
  }).join();
  return r;
}

// The user file is cut to a whole number of records as soon as the program
// says it is compiling, so the cut lands before, during or after the scan:
// the run ends in 0 or in 100, never in a signal (a mapped file that shrinks
// gives SIGBUS), and a failed run says the file shrank and leaves the old
// report alone. The runs repeat until one ends in 100, a bounded number of
// times: on every core the process may use, where the file is read in parts
// at once, and on one core, where its one part maps the windows that huge
// pages of the page cache hold (which ones that is, the kernel decides; the
// mapped reading's own tests cut mapped windows on purpose).
TEST(ShrinkingUserFile, ACutDuringTheScanEndsIn100AndNeverInASignal) {
  constexpr off_t kRecords = 100'000;  // 69 MB, sparse: several parts where there are cores
  constexpr off_t kCut = kRecords / 3;
  constexpr int kAttempts = 60;
  const std::string shrank = RunErrorLine(100, "the user file shrank from " + std::to_string(kRecords * 694) + " to " +
                                                   std::to_string(kCut * 694) + " bytes while it was read");
  for (const bool oneCore : {false, true}) {
    SCOPED_TRACE(oneCore ? "one core" : "every core");
    RunFolder folder;
    int cutDuringScan = 0;
    for (int attempt = 0; attempt < kAttempts && cutDuringScan == 0; ++attempt) {
      ASSERT_EQ(::truncate(folder.UserFile.c_str(), kRecords * static_cast<off_t>(kUserRecordSize)), 0);
      bool cut = false;
      RunOptions options;
      options.OnOutput = [&](pid_t, const std::string& out) {
        if (!cut && out.find("Compiling") != std::string::npos) {
          cut = true;
          ASSERT_EQ(::truncate(folder.UserFile.c_str(), kCut * static_cast<off_t>(kUserRecordSize)), 0);
        }
      };
      const RunResult r = RunOnCores(oneCore, kProgram, folder.Args(), options);
      ASSERT_EQ(r.Signal, 0) << "attempt " << attempt;
      ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 100) << "attempt " << attempt << ": " << r.ExitCode << " " << r.Err;
      if (r.ExitCode == 100) {
        ++cutDuringScan;
        EXPECT_EQ(r.Err, shrank);
        folder.ExpectOldReportAlone();
      } else {
        folder.Dir.Put("report.txt", RunFolder::kOldReport);
      }
    }
    EXPECT_GT(cutDuringScan, 0) << "no cut landed during the scan in " << kAttempts << " runs";
  }
}

// The user file is cut to nothing under the scan and then gets its bytes
// back, as `cp new.dat users.dat` during the run does (the scan shim does it
// at a known moment): at the first read of a file that is copied, at the
// first window of one that is mapped (more than 32 MiB, read on one core in
// one part, and on every core by reader processes, whichever reads first),
// and so again under a caller whose signal mask, which the run inherits,
// blocks SIGBUS. Every run ends in 100, saying that the file changed while it
// was read, never in a signal nor in an input/output error, and leaves the
// old report alone.
struct ChangedFile {
  const char* Name;
  off_t Records;
  bool SigbusBlocked;
  bool BackBeforeTheHandlerLooks = false;  // written again before the SIGBUS handler asks the size
};

TEST(ChangingUserFile, CutAndWrittenAgainDuringTheScanEndsIn100) {
  const ChangedFile cases[] = {
      {"copied", 1'000, false},
      {"mapped", 50'000, false},
      {"mapped, SIGBUS blocked by the caller", 50'000, true},
      {"mapped, back whole before the fault is looked at", 50'000, false, true},
  };
  for (const auto& [c, oneCore] : [&cases] {
         std::vector<std::pair<ChangedFile, bool>> runs;
         for (const ChangedFile& c : cases) {
           runs.emplace_back(c, true);
           runs.emplace_back(c, false);
         }
         return runs;
       }()) {
    SCOPED_TRACE(std::string(c.Name) + (oneCore ? ", one core" : ", every core"));
    RunFolder folder;
    TempDir elsewhere;
    const off_t bytes = c.Records * static_cast<off_t>(kUserRecordSize);
    const std::string fresh = elsewhere.Put("new.dat", "");
    ASSERT_EQ(::truncate(folder.UserFile.c_str(), bytes), 0);
    ASSERT_EQ(::truncate(fresh.c_str(), bytes), 0);
    RunOptions options;
    options.Env = Preloading(kScanShim);
    options.Env.insert(options.Env.end(),
                       {{"FETEROLL_SCAN_SHIM_CUT", folder.UserFile}, {"FETEROLL_SCAN_SHIM_REGROW", fresh}});
    if (c.BackBeforeTheHandlerLooks) {
      options.Env.emplace_back("FETEROLL_SCAN_SHIM_REGROW_AT", "fstat");
    }
    std::string program = kProgram;
    std::vector<std::string> args = folder.Args();
    if (c.SigbusBlocked) {
      program = "/usr/bin/python3";
      args.insert(args.begin(), {"-c",
                                 "import os, signal, sys\n"
                                 "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGBUS})\n"
                                 "os.execv(sys.argv[1], sys.argv[1:])",
                                 kProgram});
    }
    const RunResult r = RunOnCores(oneCore, program, args, options);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.ExitCode, 100);
    EXPECT_EQ(r.Err, RunErrorLine(100, "the user file changed while it was read: it was cut, and now holds " +
                                           std::to_string(bytes) + " bytes"));
    EXPECT_EQ(std::filesystem::file_size(folder.UserFile), static_cast<std::uintmax_t>(bytes));  // grown back
    folder.ExpectOldReportAlone();
  }
}

// A mapped page of the user file that the system fails to read, the file
// itself unchanged (the scan shim maps an empty file in its place), is a
// failed read: run-time error 5, the old report alone, on one core and where
// a reader process maps the page.
TEST(UnreadableUserFile, AMappedPageTheSystemFailsToReadEndsInEio) {
  for (const bool oneCore : {true, false}) {
    SCOPED_TRACE(oneCore ? "one core" : "every core");
    RunFolder folder;
    ASSERT_EQ(::truncate(folder.UserFile.c_str(), 50'000 * static_cast<off_t>(kUserRecordSize)), 0);
    RunOptions options;
    options.Env = Preloading(kScanShim);
    options.Env.emplace_back("FETEROLL_SCAN_SHIM_UNREADABLE", folder.UserFile);
    const RunResult r = RunOnCores(oneCore, kProgram, folder.Args(), options);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.ExitCode, EIO);
    EXPECT_EQ(r.Err, RunErrorLine(EIO));
    folder.ExpectOldReportAlone();
  }
}

}  // namespace
}  // namespace feteroll::e2e
