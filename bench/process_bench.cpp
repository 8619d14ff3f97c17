// feteroll-bench: times the real program against the physical limits.
//
//   feteroll-bench FETEROLL MKUSERS TEMPLATE NOOP RSS READ [RUNS [BASELINE]]
//
// Generates a user file of 1,000,000 records (a realistic mix, by
// feteroll-mkusers) and times `feteroll` and `cat FILE > /dev/null` in turn,
// RUNS times each (at least 5), on 1, 2, 4, 8 and 15 CPUs (as many of those
// as the process may use, and all of them), in two states of the page cache:
// as written, which leaves the file in small pages, and dropped from the page
// cache and read back from the disk, which leaves much of it in large folios
// (2 MiB huge pages on many systems). BASELINE, another build of feteroll (an
// earlier commit's), is timed in the same rounds. READ (feteroll-bench-read)
// gives the fastest ways of reading the file inside one process, in each
// state; RSS (feteroll-bench-rss) each count's peak resident memory, at
// 1,000,000 records and at 2,000,000; NOOP, a program that only exits, the
// cost of starting a process, beside a run on an empty user file. The files
// lie in the temporary folder (TMPDIR), the report on tmpfs. The last lines
// set each figure beside its target, `met` or `not met`.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// How many of the file's whole 2 MiB windows one huge page of the page cache
// holds, as feteroll tells it: mapped at a 2 MiB boundary, the window's first
// and last page take a single fault.
std::pair<int, int> HugeWindows(const std::string& path) {
  constexpr std::uint64_t kWindow = std::uint64_t{2} * 1024 * 1024;
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  fstat(fd, &st);
  void* area = mmap(nullptr, 2 * kWindow, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  const auto misaligned = reinterpret_cast<std::uintptr_t>(area) % kWindow;
  volatile std::uint8_t* base = static_cast<std::uint8_t*>(area) + (misaligned == 0 ? 0 : kWindow - misaligned);
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const auto faults = [] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
  };
  int huge = 0;
  int windows = 0;
  for (std::uint64_t at = 0; at + kWindow <= static_cast<std::uint64_t>(st.st_size); at += kWindow, ++windows) {
    if (mmap(const_cast<std::uint8_t*>(base), kWindow, PROT_READ, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(at)) ==
        MAP_FAILED) {
      break;
    }
    const long before = faults();
    static_cast<void>(base[0]);
    static_cast<void>(base[kWindow - page]);
    huge += faults() - before <= 1 ? 1 : 0;
  }
  munmap(area, 2 * kWindow);
  close(fd);
  return {huge, windows};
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
// time; `between` runs after each round.
std::vector<double> Alternate(const std::vector<std::vector<std::string>>& commands, int runs,
                              const std::function<void()>& between = {}) {
  std::vector<std::vector<double>> times(commands.size());
  for (const auto& command : commands) {
    Time(command);  // one untimed run of each, so all start warm
  }
  for (int i = 0; i < runs; ++i) {
    // Each round starts with the next command: a command run right after
    // another (or after `between`) pays for what that one left behind.
    for (std::size_t k = 0; k < commands.size(); ++k) {
      const std::size_t c = (static_cast<std::size_t>(i) + k) % commands.size();
      times[c].push_back(Time(commands[c]));
    }
    if (between) {
      between();
    }
  }
  std::vector<double> medians;
  medians.reserve(times.size());
  for (const auto& t : times) {
    medians.push_back(Median(t));
  }
  return medians;
}

// The program's own peak resident memory, in MiB, through RSS: the median
// of five runs, since how many parts a run's threads take over from each
// other (a birthday table each) varies from run to run.
double PeakMiB(const std::string& rss, std::vector<std::string> command, const std::string& scratch) {
  command.insert(command.begin(), rss);
  std::vector<double> peaks;
  for (int i = 0; i < 5; ++i) {
    Time(command, scratch);
    std::ifstream in(scratch);
    long kib = 0;
    in >> kib;
    peaks.push_back(static_cast<double>(kib) / 1024.0);
  }
  return Median(peaks);
}

// The ways of reading and their medians in ms, as feteroll-bench-read
// prints them ("  NAME   12.3 ms").
std::map<std::string, double> InOneProcess(const std::string& read, const std::string& users, int runs,
                                           const std::string& scratch, bool single = false) {
  std::vector<std::string> command{read, users, std::to_string(runs)};
  if (single) {
    command.emplace_back("single");
  }
  Time(command, scratch);
  std::map<std::string, double> ways;
  std::ifstream in(scratch);
  for (std::string line; std::getline(in, line);) {
    const std::size_t ms = line.rfind(" ms");
    if (line.rfind("  ", 0) != 0 || ms == std::string::npos || ms + 3 != line.size()) {
      continue;
    }
    const std::size_t number = line.find_last_of(' ', ms - 1);
    std::string name = line.substr(2, number - 2);
    name.erase(name.find_last_not_of(' ') + 1);
    ways[name] = std::stod(line.substr(number + 1, ms - number - 1));
  }
  return ways;
}

// The CPUs the process may use, and a set of the last `count` of them.
std::vector<int> UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      cpus.push_back(cpu);
    }
  }
  return cpus;
}
// Runs this process, and so every child it starts, on the last `count` of `cpus`.
void PinTo(const std::vector<int>& cpus, std::size_t count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (std::size_t i = cpus.size() - count; i < cpus.size(); ++i) {
    CPU_SET(cpus[i], &set);
  }
  sched_setaffinity(0, sizeof set, &set);
}
std::string CpuList(const std::vector<int>& cpus, std::size_t count) {
  const int first = cpus[cpus.size() - count];
  const int last = cpus.back();
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

const char* Verdict(bool met) { return met ? "met" : "not met"; }

std::string Machine() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) {
      return line.substr(line.find(':') + 2);
    }
  }
  return "unknown CPU";
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

struct State {
  const char* Name;
  bool ReadBack;
};
constexpr std::array<State, 2> kStates{{{"as written", false}, {"read back", true}}};

// One count of CPUs in one state: the medians, s.
struct Cell {
  double Feteroll = 0;
  double Cat = 0;
  double Baseline = 0;
  [[nodiscard]] double Ratio() const { return Feteroll / Cat; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: feteroll-bench FETEROLL MKUSERS TEMPLATE NOOP RSS READ [RUNS [BASELINE]]\n");
    return 2;
  }
  const std::string feteroll = fs::absolute(argv[1]).string();
  const std::string mkusers = fs::absolute(argv[2]).string();
  const std::string templ = fs::absolute(argv[3]).string();
  const std::string noop = fs::absolute(argv[4]).string();
  const std::string rss = fs::absolute(argv[5]).string();
  const std::string read = fs::absolute(argv[6]).string();
  const int runs = std::max(5, argc > 7 ? std::atoi(argv[7]) : 9);
  const std::string baseline = argc > 8 && argv[8][0] != '\0' ? fs::absolute(argv[8]).string() : std::string();

  std::string pattern = (fs::temp_directory_path() / "feteroll-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  const std::string scratch = (dir / "out.txt").string();
  const std::string cat = "/bin/cat";
  const bool haveShm = fs::is_directory("/dev/shm");
  const std::string report =
      haveShm ? "/dev/shm/feteroll-bench-" + std::to_string(getpid()) + ".txt" : (dir / "report.txt").string();

  const std::vector<int> cpus = UsableCpus();
  std::vector<std::size_t> counts;
  for (const std::size_t n : {1, 2, 4, 8, 15}) {
    if (n < cpus.size()) {
      counts.push_back(n);
    }
  }
  counts.push_back(cpus.size());  // every CPU
  const std::size_t every = cpus.size();

  std::printf("feteroll benchmark: %d alternating runs each, medians; %s, %zu of %ld CPUs; load %.2f\n", runs,
              Machine().c_str(), cpus.size(), sysconf(_SC_NPROCESSORS_ONLN), LoadAverage());
  std::printf("files in %s, report %s\n", dir.c_str(), haveShm ? "on tmpfs" : "on disk");
  if (!baseline.empty()) {
    std::printf("baseline: %s\n", baseline.c_str());
  }

  const std::string users1m = (dir / "users-1000000.dat").string();
  Time({mkusers, "--random", "1000000", users1m});
  std::map<std::pair<bool, std::size_t>, Cell> cells;
  std::map<std::pair<bool, std::size_t>, std::array<double, 2>> peaks;  // MiB at 1,000,000 and 2,000,000 records
  std::array<std::map<std::string, double>, 2> single;                  // in one process on one CPU, by state
  std::map<std::string, double> everyCore;                              // in one process on every CPU, read back

  std::printf("\n1,000,000 records, %.0f MB; x cat is feteroll's time over cat's\n",
              static_cast<double>(fs::file_size(users1m)) / 1e6);
  std::printf("%-11s %-7s %11s %9s %7s", "page cache", "CPUs", "feteroll ms", "cat ms", "x cat");
  std::printf(baseline.empty() ? "\n" : " %11s %7s %7s\n", "baseline ms", "x cat", "vs it");
  for (const State state : kStates) {
    Settle(users1m, state.ReadBack);
    const auto [huge, windows] = HugeWindows(users1m);
    std::printf("%s: %d of %d windows of 2 MiB in huge pages\n", state.Name, huge, windows);
    for (const std::size_t n : counts) {
      PinTo(cpus, n);
      std::vector<std::vector<std::string>> commands = {{feteroll, users1m, report, templ}, {cat, users1m}};
      if (!baseline.empty()) {
        commands.push_back({baseline, users1m, report, templ});
      }
      // On one CPU the ways of one thread in one process take their turn in
      // each round too: the fastest is a target's measure.
      std::map<std::string, std::vector<double>> ways;
      const auto t = Alternate(commands, runs, [&] {
        if (n == 1) {
          for (const auto& [name, ms] : InOneProcess(read, users1m, 1, scratch, true)) {
            ways[name].push_back(ms);
          }
        }
      });
      for (const auto& [name, ms] : ways) {
        single[state.ReadBack ? 1 : 0][name] = Median(ms);
      }
      Cell& cell = cells[{state.ReadBack, n}];
      cell = {t[0], t[1], baseline.empty() ? 0 : t[2]};
      std::printf("%-11s %-7s %11.2f %9.2f %7.3f", "", CpuList(cpus, n).c_str(), 1e3 * t[0], 1e3 * t[1], cell.Ratio());
      if (!baseline.empty()) {
        std::printf(" %11.2f %7.3f %7.3f", 1e3 * t[2], t[2] / t[1], t[0] / t[2]);
      }
      std::printf("\n");
      peaks[{state.ReadBack, n}][0] = PeakMiB(rss, {feteroll, users1m, report, templ}, scratch);
    }
    if (state.ReadBack) {
      PinTo(cpus, every);
      everyCore = InOneProcess(read, users1m, runs, scratch);
    }
    PinTo(cpus, every);
  }

  // Twice as many records: the peak must not grow with them.
  const std::string users2m = (dir / "users-2000000.dat").string();
  Twice(users1m, users2m);
  for (const State state : kStates) {
    Settle(users2m, state.ReadBack);
    for (const std::size_t n : counts) {
      PinTo(cpus, n);
      peaks[{state.ReadBack, n}][1] = PeakMiB(rss, {feteroll, users2m, report, templ}, scratch);
    }
    PinTo(cpus, every);
  }
  fs::remove(users2m);
  std::printf("\npeak resident memory, MiB, at 1,000,000 / 2,000,000 records:\n%-7s", "CPUs");
  for (const State state : kStates) {
    std::printf(" %17s", state.Name);
  }
  std::printf("\n");
  double peakMost = 0;
  double growthMost = -1e9;
  for (const std::size_t n : counts) {
    std::printf("%-7s", CpuList(cpus, n).c_str());
    for (const State state : kStates) {
      const auto& p = peaks[{state.ReadBack, n}];
      std::printf("      %5.2f / %5.2f", p[0], p[1]);
      peakMost = std::max({peakMost, p[0], p[1]});
      growthMost = std::max(growthMost, p[1] - p[0]);
    }
    std::printf("\n");
  }

  std::printf("\nin one process (feteroll-bench-read), ms:\n");
  const auto fastestSingle = [&](std::size_t state) {
    std::pair<std::string, double> best{"", 1e300};
    for (const auto& [name, ms] : single[state]) {
      if (name.size() >= 8 && name.compare(name.size() - 8, 8, "1 thread") == 0 && ms < best.second) {
        best = {name, ms};
      }
    }
    return best;
  };
  for (std::size_t s = 0; s < kStates.size(); ++s) {
    const auto [name, ms] = fastestSingle(s);
    std::printf("  %s, 1 CPU: the fastest single thread is %s, %.2f ms\n", kStates[s].Name, name.c_str(), ms);
  }
  std::printf("  read back, every CPU:");
  for (const auto& [name, ms] : everyCore) {
    if (name.rfind("pread 128 KiB, ", 0) == 0) {
      std::printf(" %s %.2f;", name.substr(15).c_str(), ms);
    }
  }
  std::printf("\n");

  // 10,000 records on every CPU, against the baseline.
  const std::string users10k = (dir / "users-10000.dat").string();
  Time({mkusers, "--random", "10000", users10k});
  Settle(users10k, false);
  std::vector<std::vector<std::string>> small = {{feteroll, users10k, report, templ}, {cat, users10k}};
  if (!baseline.empty()) {
    small.push_back({baseline, users10k, report, templ});
  }
  const auto s = Alternate(small, runs);
  std::printf("\n10,000 records, every CPU: feteroll %.3f ms, cat %.3f ms, %.3f x cat", 1e3 * s[0], 1e3 * s[1],
              s[0] / s[1]);
  if (!baseline.empty()) {
    std::printf("; baseline %.3f ms, feteroll takes %.3f x its time", 1e3 * s[2], s[0] / s[2]);
  }
  std::printf("\n");

  // The empty run is process start: pinned to one CPU, many rounds.
  const std::string empty = (dir / "empty.dat").string();
  std::ofstream(empty).close();
  PinTo(cpus, 1);
  std::vector<std::vector<std::string>> emptyCommands = {{feteroll, empty, report, templ}, {noop}};
  if (!baseline.empty()) {
    emptyCommands.push_back({baseline, empty, report, templ});
  }
  const auto e = Alternate(emptyCommands, std::max(runs, 101));
  PinTo(cpus, every);
  const double startRatio = e[0] / e[1];
  std::printf("empty user file, CPU %s: feteroll %.4f ms, a process that only exits %.4f ms: %.3f x",
              CpuList(cpus, 1).c_str(), 1e3 * e[0], 1e3 * e[1], startRatio);
  if (!baseline.empty()) {
    std::printf("; baseline %.4f ms, %.3f x", 1e3 * e[2], e[2] / e[1]);
  }
  std::printf("\n");
  if (haveShm) {
    fs::remove(report);
  }

  std::printf("\ntargets, on %zu CPUs (load now %.2f):\n", every, LoadAverage());
  const auto ratio = [&](bool readBack, std::size_t n) { return cells[{readBack, n}].Ratio(); };
  if (every >= 2) {
    std::printf("  large folios, 2 CPUs: %.3f x cat, at most 0.40: %s\n", ratio(true, 2),
                Verdict(ratio(true, 2) <= 0.40));
  }
  std::printf("  large folios, every CPU (%zu): %.3f x cat, at most 0.25: %s\n", every, ratio(true, every),
              Verdict(ratio(true, every) <= 0.25));
  // Up to the memory bus each added CPU gains: the bus is full at the
  // thread count past which pread in one process gains less than 10 %.
  std::size_t bus = every;
  for (const std::size_t n : counts) {
    const auto at = everyCore.find("pread 128 KiB, " + std::to_string(n) + (n == 1 ? " thread" : " threads"));
    double best = 1e300;
    for (const auto& [name, ms] : everyCore) {
      if (name.rfind("pread 128 KiB, ", 0) == 0) {
        best = std::min(best, ms);
      }
    }
    if (at != everyCore.end() && at->second <= 1.10 * best) {
      bus = n;
      break;
    }
  }
  bool gaining = true;
  std::printf(
      "  large folios, each added CPU gains up to the memory bus (pread in one process within 10 %% of its "
      "best from %zu threads):",
      bus);
  for (std::size_t i = 1; i < counts.size(); ++i) {
    const double before = ratio(true, counts[i - 1]);
    const double now = ratio(true, counts[i]);
    // Up to the bus a step must gain 3 %; past it, lose no more than 3 %.
    const bool ok = counts[i] <= bus ? now <= 0.97 * before : now <= 1.03 * before;
    gaining = gaining && ok;
    std::printf(" %zu->%zu %.3f->%.3f%s", counts[i - 1], counts[i], before, now, ok ? "" : " (no)");
  }
  std::printf(": %s\n", Verdict(gaining));
  const auto [wayName, wayMs] = fastestSingle(0);
  const double vsWay = 1e3 * cells[{false, 1}].Feteroll / wayMs;
  std::printf("  4 KiB pages, 1 CPU: %.2f ms, %.3f x the fastest single thread in one process (%s), at most 1.03: %s\n",
              1e3 * cells[{false, 1}].Feteroll, vsWay, wayName.c_str(), Verdict(vsWay <= 1.03));
  std::printf("  4 KiB pages, every CPU (%zu): %.3f x cat, at most 0.30: %s\n", every, ratio(false, every),
              Verdict(ratio(false, every) <= 0.30));
  std::printf("  empty user file %.3f x a process that only exits, at most 1.2: %s\n", startRatio,
              Verdict(startRatio <= 1.2));
  std::printf(
      "  peak resident memory %.2f MiB at most, at most 8: %s; growth to 2,000,000 records %.2f MiB at most, "
      "under 0.5: %s\n",
      peakMost, Verdict(peakMost <= 8.0), growthMost, Verdict(growthMost < 0.5));
  fs::remove_all(dir);
  return 0;
}
