// A user file large enough to be read in several parts at once: the parts'
// tables are joined in file order, so the report lists the first 200 chosen
// users of the whole file and counts the rest, exactly as a plain scan does.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "e2e/fixture.h"
#include "support/model.h"

namespace feteroll::e2e {
namespace {

// 60,000 records (41 MB): read in four parts where there are two cores or
// more, by the run and a reader process; the last part begins at record
// 45,000 or before.
struct PartedFile {
  const char* Name;
  bool (*Chosen)(int record);
  int LeftOut;
};

TEST(PartedScan, JoinsThePartsInFileOrder) {
  const PartedFile cases[] = {
      // One chosen every 250 records: the first 200 reach into every part.
      {"chosen throughout", [](int i) { return i % 250 == 0; }, 40},
      // 50 in the first part, 300 in the last: that part alone chooses more
      // than its table holds, and its own left-out count joins the total.
      {"one part alone chooses more than 200", [](int i) { return i < 50 || (i >= 59'000 && i < 59'300); }, 150},
  };
  const std::string templ = "1 ~&T ~&H\r\n4 ~&H ~#M-~#D ~#A\r\n5 ~&H ~#M-~#D ~#A\r\n6 ~&H ~#M-~#D ~#A\r\n9 ~&T\r\n";
  for (const PartedFile& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string users;
    users.reserve(std::size_t{60'000} * kUserRecordSize);
    for (int i = 0; i < 60'000; ++i) {
      char date[12];
      std::snprintf(date, sizeof date, "03-%02d-%02d", 1 + (i / 250) % 28, (i / 250) % 100);
      users += Users({{"u" + std::to_string(i), "Name " + std::to_string(i), "", c.Chosen(i) ? date : "07-01", 0}});
    }
    TempDir dir;
    const std::vector<std::string> args = {dir.Put("u.dat", users), dir.Path("r.txt"), dir.Put("t.tpl", templ)};
    const RunResult r = RunOn("1995-03-10 08:00:00", args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("\n* " + std::to_string(c.LeftOut) +
                         " more chosen users were left out: the birthday table holds 200.\n"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(std::optional(TempDir::Get(args[1])), model::Report(users, templ, {1995, 3, 10, 8, 0, 0}));
  }
}

// A signal that ends the run in the middle of a scan by reader processes
// (the scan shim slows every read, so that the scan lasts) ends it as that
// signal does, leaves the old report alone and leaves no reader behind: each
// is killed with the run. The test reaps the orphaned readers to see it.
TEST(PartedScan, ASignalEndsTheRunAndEveryReaderWithIt) {
  cpu_set_t cpus;
  ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
  if (CPU_COUNT(&cpus) < 2) {
    GTEST_SKIP() << "one core: no reader process";
  }
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    RunFolder folder;
    ASSERT_EQ(::truncate(folder.UserFile.c_str(), 100'000 * static_cast<off_t>(kUserRecordSize)), 0);
    RunOptions options;
    options.Env = Preloading(FETEROLL_SCAN_SHIM);
    options.Env.emplace_back("FETEROLL_SCAN_SHIM_SLOW", folder.UserFile);
    bool sent = false;
    options.OnOutput = [&](pid_t pid, const std::string& out) {
      if (!sent && out.find("Compiling") != std::string::npos) {
        sent = true;
        ::usleep(100'000);  // the readers are reading by then
        ::kill(pid, sig);
      }
    };
    const RunResult r = RunChild(kProgram, folder.Args(), options);
    EXPECT_EQ(r.Signal, sig) << r.Err;
    folder.ExpectOldReportAlone();
    int readers = 0;
    for (int wait = 0; wait < 5000; ++wait) {
      int status = 0;
      const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
      if (reaped < 0) {
        break;  // no child left
      }
      if (reaped > 0) {
        ++readers;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a reader ended otherwise";
      } else {
        ::usleep(1000);
      }
    }
    EXPECT_GT(readers, 0);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a reader outlived the run by 5 s";
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace feteroll::e2e
