// feteroll-bench: times the real program against the physical limits.
//
//   feteroll-bench FETEROLL MKUSERS TEMPLATE NOOP RSS [RUNS [BASELINE]]
//
// Generates user files of 10,000 and 1,000,000 records (a realistic mix, by
// feteroll-mkusers), warms the page cache, then runs `feteroll` and
// `cat FILE > /dev/null` alternately RUNS times (at least 5) on each file and
// prints the median wall times and their ratio. The 1,000,000-record file is
// timed twice: as written, which leaves it in the page cache's small pages,
// and after it was dropped from the page cache and read back from the disk,
// which leaves it in large (on many systems huge) pages. It also times a run
// on an empty user file against NOOP, a program that only exits: the cost of
// starting a process. RSS (feteroll-bench-rss) gives each program's own peak
// resident memory, at 1,000,000 records and at 2,000,000. The files lie in
// the temporary folder (TMPDIR); each run writes its report once on tmpfs and
// once on that disk. BASELINE, another build of feteroll (an earlier
// commit's), is timed in the same rounds, with its report on tmpfs, so the
// two compare within one run. Every child inherits the CPU mask: under
// `taskset -c 0` all of them run on one core. The last lines set each figure
// beside its target.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs argv with stdout to /dev/null, or to `out` when given; the wall time.
double Time(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", args[0], status);
    std::exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Reads the file through, as cat does (128 KiB reads, sequential read-ahead).
void Warm(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buffer(std::size_t{128} * 1024);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

// Writes the file's dirty pages out, so that no writing back of them runs
// beside the timed runs, and reads it through; with `readBack`, drops it
// from the page cache first and reads it back from the disk.
void Settle(const std::string& path, bool readBack) {
  const int fd = open(path.c_str(), O_RDONLY);
  fdatasync(fd);
  if (readBack) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  close(fd);
  Warm(path);
}

// Writes `from` twice over into `to`.
void Twice(const std::string& from, const std::string& to) {
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(from, std::ios::binary);
    out << in.rdbuf();
  }
}

// Runs the commands in turn, `runs` rounds, and gives each one's median
// time.
std::vector<double> Alternate(const std::vector<std::vector<std::string>>& commands, int runs) {
  std::vector<std::vector<double>> times(commands.size());
  for (const auto& command : commands) {
    Time(command);  // one untimed run of each, so all start warm
  }
  for (int i = 0; i < runs; ++i) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      times[c].push_back(Time(commands[c]));
    }
  }
  std::vector<double> medians;
  medians.reserve(times.size());
  for (const auto& t : times) {
    medians.push_back(Median(t));
  }
  return medians;
}

// The program's own peak resident memory, in MiB, through RSS.
double PeakMiB(const std::string& rss, std::vector<std::string> command, const std::string& scratch) {
  command.insert(command.begin(), rss);
  Time(command, scratch);
  std::ifstream in(scratch);
  long kib = 0;
  in >> kib;
  return static_cast<double>(kib) / 1024.0;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: feteroll-bench FETEROLL MKUSERS TEMPLATE NOOP RSS [RUNS [BASELINE]]\n");
    return 2;
  }
  const std::string feteroll = fs::absolute(argv[1]).string();
  const std::string mkusers = fs::absolute(argv[2]).string();
  const std::string templ = fs::absolute(argv[3]).string();
  const std::string noop = fs::absolute(argv[4]).string();
  const std::string rss = fs::absolute(argv[5]).string();
  const int runs = std::max(5, argc > 6 ? std::atoi(argv[6]) : 9);
  const std::string baseline = argc > 7 && argv[7][0] != '\0' ? fs::absolute(argv[7]).string() : std::string();

  std::string pattern = (fs::temp_directory_path() / "feteroll-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  const std::string report = (dir / "report.txt").string();
  const std::string scratch = (dir / "rss.txt").string();
  const std::string cat = "/bin/cat";

  // The report's fsync and rename are the disk's cost, not the program's:
  // each run is timed with the report on tmpfs, where the target is judged,
  // and with it on the disk beside the user files.
  const bool haveShm = fs::is_directory("/dev/shm");
  const std::string memReport = haveShm ? "/dev/shm/feteroll-bench-" + std::to_string(getpid()) + ".txt" : report;

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  const int used = CPU_COUNT(&cpus);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("feteroll benchmark: %d alternating runs each, medians, on %d of %ld CPUs; files in %s, report %s\n",
              runs, used, online, dir.c_str(), haveShm ? "on tmpfs (and on disk)" : "on disk");
  if (!baseline.empty()) {
    std::printf("baseline: %s\n", baseline.c_str());
  }
  std::printf("\n%-10s %-11s %11s %11s %7s %11s %7s", "records", "page cache", "feteroll s", "cat s", "ratio",
              "on disk s", "ratio");
  std::printf(baseline.empty() ? "\n" : " %11s %7s\n", "baseline s", "vs it");

  struct Row {
    long Records;
    bool ReadBack;
  };
  double vsBaseline10k = 0;
  std::array<double, 2> ratio1m{};  // as written, read back
  double peak1m = 0;
  const std::string users1m = (dir / "users-1000000.dat").string();
  for (const Row row : {Row{10000, false}, Row{1000000, false}, Row{1000000, true}}) {
    const std::string users = (dir / ("users-" + std::to_string(row.Records) + ".dat")).string();
    if (!row.ReadBack) {
      Time({mkusers, "--random", std::to_string(row.Records), users});
    }
    Settle(users, row.ReadBack);
    std::vector<std::vector<std::string>> commands = {
        {feteroll, users, memReport, templ}, {cat, users}, {feteroll, users, report, templ}};
    if (!baseline.empty()) {
      commands.push_back({baseline, users, memReport, templ});
    }
    const auto t = Alternate(commands, runs);
    std::printf("%-10ld %-11s %11.4f %11.4f %7.3f %11.4f %7.3f", row.Records, row.ReadBack ? "read back" : "as written",
                t[0], t[1], t[0] / t[1], t[2], t[2] / t[1]);
    if (!baseline.empty()) {
      std::printf(" %11.4f %7.3f", t[3], t[0] / t[3]);
    }
    std::printf("\n");
    if (row.Records == 10000) {
      vsBaseline10k = baseline.empty() ? 0 : t[0] / t[3];
      fs::remove(users);
    } else {
      ratio1m[row.ReadBack ? 1 : 0] = t[0] / t[1];
      if (!row.ReadBack) {
        peak1m = PeakMiB(rss, {feteroll, users, memReport, templ}, scratch);
      }
    }
  }
  // Twice as many records: the peak must not grow with them.
  const std::string users2m = (dir / "users-2000000.dat").string();
  Twice(users1m, users2m);
  fs::remove(users1m);
  Settle(users2m, false);
  const double peak2m = PeakMiB(rss, {feteroll, users2m, memReport, templ}, scratch);
  fs::remove(users2m);
  std::printf("\npeak resident memory: %.2f MiB at 1,000,000 records, %.2f MiB at 2,000,000\n", peak1m, peak2m);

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
  const double startRatio = e[0] / e[1];
  std::printf(
      "empty user file: feteroll %.5f s, on disk %.5f s; a process that only exits %.5f s; ratios %.2f and %.2f\n",
      e[0], e[2], e[1], startRatio, e[2] / e[1]);
  if (!baseline.empty()) {
    std::printf("empty user file, baseline: %.5f s; feteroll takes %.3f x its time\n", e[3], e[0] / e[3]);
  }

  // The scan's target depends on the CPUs the run has: one, two, or every
  // core of the machine; other counts have none of their own.
  std::printf("\ntargets, on %d of %ld CPUs:\n", used, online);
  const char* names[] = {"as written", "read back"};
  for (std::size_t i = 0; i < ratio1m.size(); ++i) {
    const double r = ratio1m[i];
    if (used == 1) {
      std::printf("  1,000,000 records, %-10s %.3f x cat, at most 1.00 (aim 0.90): %s\n", names[i], r,
                  Verdict(r <= 1.00));
    } else if (used == 2) {
      std::printf("  1,000,000 records, %-10s %.3f x cat, at most 0.80: %s\n", names[i], r, Verdict(r <= 0.80));
    } else if (used == online) {
      std::printf("  1,000,000 records, %-10s %.3f x cat, at most 0.40 (aim 0.33): %s\n", names[i], r,
                  Verdict(r <= 0.40));
    } else {
      std::printf("  1,000,000 records, %-10s %.3f x cat (targets are set for 1, 2 and every CPU)\n", names[i], r);
    }
  }
  const double grow = peak2m - peak1m;
  std::printf("  peak resident memory %.2f MiB, at most 8: %s; growth to 2,000,000 records %.2f MiB, under 0.5: %s\n",
              std::max(peak1m, peak2m), Verdict(std::max(peak1m, peak2m) <= 8.0), grow, Verdict(grow < 0.5));
  std::printf("  empty user file %.2f x a process that only exits, at most 1.3: %s\n", startRatio,
              Verdict(startRatio <= 1.3));
  if (!baseline.empty()) {
    std::printf("  10,000 records %.3f x the baseline's time, at most 1.00: %s\n", vsBaseline10k,
                Verdict(vsBaseline10k <= 1.00));
  }
  fs::remove_all(dir);
  return 0;
}
