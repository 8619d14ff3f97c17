// Runs under the resource limits a caller may set: a small stack is enough,
// and no limit on the address space ends a run by a signal. (The statuses of
// a run out of memory, 12, and of a file size limit, 27 and 101, are rows of
// the exit status table.)
#include <sys/resource.h>

#include <string>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

TEST(Limits, SmallStackIsEnough) {
  RunFolder f;
  std::string users;
  for (int i = 0; i < 300; ++i) {
    users +=
        Users({{"u" + std::to_string(i), "user " + std::to_string(i), "", "03-" + std::to_string(10 + i % 20), 0}});
  }
  f.Dir.Put("users.dat", users);
  const RunResult unlimited = RunOn(RunFolder::kToday, f.Args());
  ASSERT_EQ(unlimited.ExitCode, 0) << unlimited.Err;
  const std::string report = TempDir::Get(f.Report);
  f.Dir.Put("report.txt", RunFolder::kOldReport);
  RunOptions options;
  options.Limits = {{RLIMIT_STACK, 131072}};
  const RunResult r = RunOn(RunFolder::kToday, f.Args(), options);
  EXPECT_EQ(r.ExitCode, 0) << "signal " << r.Signal << ": " << r.Err;
  EXPECT_EQ(TempDir::Get(f.Report), report);
}

// Limits from too small to load the program at all to enough for the run:
// whatever the first allocation that fails (even the one that copies the
// arguments), the run ends with a status and leaves the report, never dies
// of a signal.
TEST(Limits, NoAddressSpaceLimitEndsTheRunBySignal) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit lets it start";
  }
  RunFolder f;
  for (rlim_t limit = rlim_t{2} << 20; limit <= rlim_t{5} << 20; limit += 16384) {
    RunOptions options;
    options.Limits = {{RLIMIT_AS, limit}, {RLIMIT_CORE, 0}};
    const RunResult r = RunChild(kProgram, f.Args(), options);
    ASSERT_EQ(r.Signal, 0) << "limit " << limit << ": " << r.Err;
    // 127: the loader could not map the C library, before the program ran.
    ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 12 || r.ExitCode == 127) << "limit " << limit << ": " << r.ExitCode;
    f.ExpectNoOtherFiles();
  }
}

}  // namespace
}  // namespace feteroll::e2e
