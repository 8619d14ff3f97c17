// feteroll-bench: times the real program against the physical limits.
//
//   feteroll-bench FETEROLL MKUSERS TEMPLATE NOOP [RUNS]
//
// Generates user files of 10,000 and 1,000,000 records (a realistic mix, by
// feteroll-mkusers), warms the page cache, then runs `feteroll` and
// `cat FILE > /dev/null` alternately RUNS times (at least 5) on each file and
// prints the median wall times, their ratio and the peak resident memory. It
// also times a run on an empty user file against NOOP, a program that only
// exits: the cost of starting a process. The files lie in the temporary folder
// (TMPDIR), the report of the empty run also on tmpfs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Sample {
  double Seconds = 0;
  long PeakKiB = 0;
};

// Runs argv with stdout to /dev/null; wall time and the child's peak RSS.
Sample Time(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", args[0], status);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Warm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

struct Pair {
  double A = 0;
  double B = 0;
  long PeakA = 0;
};

// Runs the two commands alternately and gives their medians.
Pair Alternate(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs) {
  std::vector<double> ta;
  std::vector<double> tb;
  long peak = 0;
  Time(a);  // one untimed run of each, so both start warm
  Time(b);
  for (int i = 0; i < runs; ++i) {
    const Sample sa = Time(a);
    ta.push_back(sa.Seconds);
    peak = std::max(peak, sa.PeakKiB);
    tb.push_back(Time(b).Seconds);
  }
  return {Median(ta), Median(tb), peak};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: feteroll-bench FETEROLL MKUSERS TEMPLATE NOOP [RUNS]\n");
    return 2;
  }
  const std::string feteroll = fs::absolute(argv[1]).string();
  const std::string mkusers = fs::absolute(argv[2]).string();
  const std::string templ = fs::absolute(argv[3]).string();
  const std::string noop = fs::absolute(argv[4]).string();
  const int runs = std::max(5, argc > 5 ? std::atoi(argv[5]) : 9);

  std::string pattern = (fs::temp_directory_path() / "feteroll-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  const std::string report = (dir / "report.txt").string();
  const std::string cat = "/bin/cat";

  std::printf("feteroll benchmark: %d alternating runs each, medians; files in %s\n\n", runs, dir.c_str());
  std::printf("%-12s %12s %12s %8s %12s\n", "records", "feteroll s", "cat s", "ratio", "peak RSS KiB");
  long peak10k = 0;
  long peak1m = 0;
  double ratio1m = 0;
  for (const long records : {10000L, 1000000L}) {
    const std::string users = (dir / ("users-" + std::to_string(records) + ".dat")).string();
    Time({mkusers, "--random", std::to_string(records), users});
    Warm(users);
    const Pair p = Alternate({feteroll, users, report, templ}, {cat, users}, runs);
    std::printf("%-12ld %12.4f %12.4f %8.3f %12ld\n", records, p.A, p.B, p.A / p.B, p.PeakA);
    (records == 10000 ? peak10k : peak1m) = p.PeakA;
    if (records == 1000000) {
      ratio1m = p.A / p.B;
    }
    fs::remove(users);
  }

  // The empty-file run measures what the program costs beyond starting a
  // process. Its report's fsync and rename are the disk's cost, so it is
  // timed twice: with the report in memory (tmpfs), and on the disk.
  const std::string empty = (dir / "empty.dat").string();
  std::ofstream(empty).close();
  const bool haveShm = fs::is_directory("/dev/shm");
  const std::string shmReport = haveShm ? "/dev/shm/feteroll-bench-" + std::to_string(getpid()) + ".txt" : report;
  const Pair start = Alternate({feteroll, empty, shmReport, templ}, {noop}, std::max(runs, 21));
  const Pair onDisk = Alternate({feteroll, empty, report, templ}, {noop}, std::max(runs, 21));
  if (haveShm) {
    fs::remove(shmReport);
  }
  std::printf("\nempty user file, report %s: feteroll %.5f s, process that only exits %.5f s, ratio %.2f\n",
              haveShm ? "on tmpfs" : "on disk", start.A, start.B, start.A / start.B);
  std::printf("empty user file, report on disk (fsync and rename included): feteroll %.5f s, ratio %.2f\n", onDisk.A,
              onDisk.A / onDisk.B);

  const double grow = static_cast<double>(peak1m - peak10k) / 1024.0;
  std::printf(
      "\ntargets: 1M ratio %.3f (at most 1.10): %s; peak RSS %.1f and %.1f MiB (at most 8): %s; "
      "growth %.2f MiB (under 1): %s; empty run %.2f x process start (at most 2): %s\n",
      ratio1m, ratio1m <= 1.10 ? "met" : "MISSED", static_cast<double>(peak10k) / 1024.0,
      static_cast<double>(peak1m) / 1024.0, std::max(peak10k, peak1m) <= 8L * 1024 ? "met" : "MISSED", grow,
      grow < 1.0 ? "met" : "MISSED", start.A / start.B, start.A / start.B <= 2.0 ? "met" : "MISSED");
  fs::remove_all(dir);
  return 0;
}
