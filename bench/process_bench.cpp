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
// (TMPDIR); each run writes its report once on tmpfs and once on that disk.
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

  // The report's fsync and rename are the disk's cost, not the program's:
  // each run is timed with the report on tmpfs, where the target is judged,
  // and with it on the disk beside the user files.
  const bool haveShm = fs::is_directory("/dev/shm");
  const std::string memReport = haveShm ? "/dev/shm/feteroll-bench-" + std::to_string(getpid()) + ".txt" : report;

  std::printf("feteroll benchmark: %d alternating runs each, medians; files in %s, report %s\n\n", runs, dir.c_str(),
              haveShm ? "on tmpfs (and on disk)" : "on disk");
  std::printf("%-10s %12s %12s %8s %14s %10s %12s\n", "records", "feteroll s", "cat s", "ratio", "on disk s", "ratio",
              "peak RSS KiB");
  long peak10k = 0;
  long peak1m = 0;
  double ratio1m = 0;
  for (const long records : {10000L, 1000000L}) {
    const std::string users = (dir / ("users-" + std::to_string(records) + ".dat")).string();
    Time({mkusers, "--random", std::to_string(records), users});
    Warm(users);
    const auto t =
        Alternate({{feteroll, users, memReport, templ}, {cat, users}, {feteroll, users, report, templ}}, runs);
    std::printf("%-10ld %12.4f %12.4f %8.3f %14.4f %10.3f %12ld\n", records, t[0].Seconds, t[1].Seconds,
                t[0].Seconds / t[1].Seconds, t[2].Seconds, t[2].Seconds / t[1].Seconds, t[0].PeakKiB);
    (records == 10000 ? peak10k : peak1m) = std::max(t[0].PeakKiB, t[2].PeakKiB);
    if (records == 1000000) {
      ratio1m = t[0].Seconds / t[1].Seconds;
    }
    fs::remove(users);
  }

  const std::string empty = (dir / "empty.dat").string();
  std::ofstream(empty).close();
  const auto e =
      Alternate({{feteroll, empty, memReport, templ}, {noop}, {feteroll, empty, report, templ}}, std::max(runs, 21));
  if (haveShm) {
    fs::remove(memReport);
  }
  std::printf(
      "\nempty user file: feteroll %.5f s, on disk %.5f s; a process that only exits %.5f s; "
      "ratios %.2f and %.2f\n",
      e[0].Seconds, e[2].Seconds, e[1].Seconds, e[0].Seconds / e[1].Seconds, e[2].Seconds / e[1].Seconds);
  const double startRatio = e[0].Seconds / e[1].Seconds;

  const double grow = static_cast<double>(peak1m - peak10k) / 1024.0;
  std::printf(
      "\ntargets: 1M ratio %.3f (at most 1.10): %s; peak RSS %.1f and %.1f MiB (at most 8): %s; "
      "growth %.2f MiB (under 1): %s; empty run %.2f x process start (at most 2): %s\n",
      ratio1m, ratio1m <= 1.10 ? "met" : "MISSED", static_cast<double>(peak10k) / 1024.0,
      static_cast<double>(peak1m) / 1024.0, std::max(peak10k, peak1m) <= 8L * 1024 ? "met" : "MISSED", grow,
      grow < 1.0 ? "met" : "MISSED", startRatio, startRatio <= 2.0 ? "met" : "MISSED");
  fs::remove_all(dir);
  return 0;
}
