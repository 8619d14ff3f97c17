// A user file that another process cuts while the program reads it.
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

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
      RunResult r;
      // The child inherits the CPUs of the thread that starts it.
      std::jthread([&] {
        if (oneCore) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(::sched_getcpu(), &one);
          ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        }
        r = RunChild(kProgram, folder.Args(), options);
      }).join();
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

}  // namespace
}  // namespace feteroll::e2e
