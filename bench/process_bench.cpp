// feteroll-bench: times the real program against the physical limits.
//
//   feteroll-bench FETEROLL MKUSERS TEMPLATE NOOP [RUNS [BASELINE]]
//
// Generates user files of 10,000 and 1,000,000 records (a realistic mix, by
// feteroll-mkusers), warms the page cache, then runs `feteroll` and
// `cat FILE > /dev/null` alternately RUNS times (at least 5) on each file and
// prints the median wall times, their ratio and the peak resident memory. It
// also times a run on an empty user file against NOOP, a program that only
// exits: the cost of starting a process. The files lie in the temporary folder
// (TMPDIR); each run writes its report once on tmpfs and once on that disk.
// BASELINE, another build of feteroll (an earlier commit's), is timed in the
// same rounds, with its report on tmpfs, so the two compare within one run.
// Every child inherits the CPU mask: under `taskset -c 0` all of them run on
// one core.
#include <fcntl.h>
#include <sched.h>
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

// Runs the commands in turn, `runs` rounds, and gives each one's median
// time and peak RSS.
std::vector<Sample> Alternate(const std::vector<std::vector<std::string>>& commands, int runs) {
  std::vector<std::vector<double>> times(commands.size());
  std::vector<Sample> result(commands.size());
  for (const auto& command : commands) {
    Time(command);  // one untimed run of each, so all start warm
  }
  for (int i = 0; i < runs; ++i) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      const Sample sample = Time(commands[c]);
      times[c].push_back(sample.Seconds);
      result[c].PeakKiB = std::max(result[c].PeakKiB, sample.PeakKiB);
    }
  }
  for (std::size_t c = 0; c < commands.size(); ++c) {
    result[c].Seconds = Median(times[c]);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: feteroll-bench FETEROLL MKUSERS TEMPLATE NOOP [RUNS [BASELINE]]\n");
    return 2;
  }
  const std::string feteroll = fs::absolute(argv[1]).string();
  const std::string mkusers = fs::absolute(argv[2]).string();
  const std::string templ = fs::absolute(argv[3]).string();
  const std::string noop = fs::absolute(argv[4]).string();
  const int runs = std::max(5, argc > 5 ? std::atoi(argv[5]) : 9);
  const std::string baseline = argc > 6 && argv[6][0] != '\0' ? fs::absolute(argv[6]).string() : std::string();

  std::string pattern = (fs::temp_directory_path() / "feteroll-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  const std::string report = (dir / "report.txt").string();
  const std::string cat = "/bin/cat";

  // The report's fsync and rename are the disk's cost, not the program's:
  // each run is timed with the report on tmpfs, where the target is judged,
  // and with it on the disk beside the user files.
  const bool haveShm = fs::is_directory("/dev/shm");
  const std::string memReport = haveShm ? "/dev/shm/feteroll-bench-" + std::to_string(getpid()) + ".txt" : report;

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  std::printf("feteroll benchmark: %d alternating runs each, medians, on %d CPUs; files in %s, report %s\n", runs,
              CPU_COUNT(&cpus), dir.c_str(), haveShm ? "on tmpfs (and on disk)" : "on disk");
  if (!baseline.empty()) {
    std::printf("baseline: %s\n", baseline.c_str());
  }
  std::printf("\n%-10s %12s %12s %8s %14s %10s %12s", "records", "feteroll s", "cat s", "ratio", "on disk s", "ratio",
              "peak RSS KiB");
  std::printf(baseline.empty() ? "\n" : " %12s %9s\n", "baseline s", "vs it");
  long peak10k = 0;
  long peak1m = 0;
  double ratio1m = 0;
  double vsBaseline10k = 0;
  for (const long records : {10000L, 1000000L}) {
    const std::string users = (dir / ("users-" + std::to_string(records) + ".dat")).string();
    Time({mkusers, "--random", std::to_string(records), users});
    Warm(users);
    std::vector<std::vector<std::string>> commands = {
        {feteroll, users, memReport, templ}, {cat, users}, {feteroll, users, report, templ}};
    if (!baseline.empty()) {
      commands.push_back({baseline, users, memReport, templ});
    }
    const auto t = Alternate(commands, runs);
    std::printf("%-10ld %12.4f %12.4f %8.3f %14.4f %10.3f %12ld", records, t[0].Seconds, t[1].Seconds,
                t[0].Seconds / t[1].Seconds, t[2].Seconds, t[2].Seconds / t[1].Seconds, t[0].PeakKiB);
    if (!baseline.empty()) {
      std::printf(" %12.4f %9.3f", t[3].Seconds, t[0].Seconds / t[3].Seconds);
    }
    std::printf("\n");
    (records == 10000 ? peak10k : peak1m) = std::max(t[0].PeakKiB, t[2].PeakKiB);
    if (records == 10000 && !baseline.empty()) {
      vsBaseline10k = t[0].Seconds / t[3].Seconds;
    }
    if (records == 1000000) {
      ratio1m = t[0].Seconds / t[1].Seconds;
    }
    fs::remove(users);
  }

  const std::string empty = (dir / "empty.dat").string();
  std::ofstream(empty).close();
  std::vector<std::vector<std::string>> emptyCommands = {
      {feteroll, empty, memReport, templ}, {noop}, {feteroll, empty, report, templ}};
  if (!baseline.empty()) {
    emptyCommands.push_back({baseline, empty, memReport, templ});
  }
  const auto e = Alternate(emptyCommands, std::max(runs, 21));
  if (haveShm) {
    fs::remove(memReport);
  }
  std::printf(
      "\nempty user file: feteroll %.5f s, on disk %.5f s; a process that only exits %.5f s; "
      "ratios %.2f and %.2f\n",
      e[0].Seconds, e[2].Seconds, e[1].Seconds, e[0].Seconds / e[1].Seconds, e[2].Seconds / e[1].Seconds);
  const double startRatio = e[0].Seconds / e[1].Seconds;
  if (!baseline.empty()) {
    std::printf("empty user file, baseline: %.5f s; feteroll takes %.3f x its time\n", e[3].Seconds,
                e[0].Seconds / e[3].Seconds);
  }

  const double grow = static_cast<double>(peak1m - peak10k) / 1024.0;
  std::printf(
      "\ntargets: 1M ratio %.3f (at most 0.50, aim 0.33): %s; peak RSS %.1f and %.1f MiB (at most 8): %s; "
      "growth %.2f MiB (under 1): %s; empty run %.2f x process start (at most 1.3): %s\n",
      ratio1m, ratio1m <= 0.50 ? "met" : "MISSED", static_cast<double>(peak10k) / 1024.0,
      static_cast<double>(peak1m) / 1024.0, std::max(peak10k, peak1m) <= 8L * 1024 ? "met" : "MISSED", grow,
      grow < 1.0 ? "met" : "MISSED", startRatio, startRatio <= 1.3 ? "met" : "MISSED");
  if (!baseline.empty()) {
    std::printf("against the baseline (at most 1.0, within the noise): 10,000 records %.3f, empty file %.3f\n",
                vsBaseline10k, e[0].Seconds / e[3].Seconds);
  }
  fs::remove_all(dir);
  return 0;
}
