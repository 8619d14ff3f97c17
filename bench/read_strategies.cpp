// feteroll-bench-read: times ways of reading a user file from the page cache.
//
//   feteroll-bench-read FILE [RUNS [single]]
//
// Each way reads every whole record of FILE and looks at the bytes the scan
// looks at (the flag byte and the birth date's digits), inside one process,
// so that no process start is counted: read(2) of 256 KiB blocks in one
// thread (the reader before the parted one), pread(2) of 128 KiB blocks of
// whole records in N threads each reading a consecutive part (the parted
// reader's first way), pread of 128 KiB at page boundaries (how feteroll
// copies), mmap(2) of 2 MiB windows anywhere in N threads, and mmap of 2 MiB
// windows at 2 MiB boundaries, the bytes asked for 32 records ahead (how
// feteroll maps a file that huge pages hold), the same with another thread
// of the process spinning on a CPU of its own (what replacing a window costs
// while another thread runs: the kernel interrupts that thread's CPU to flush
// its TLB), each part mapped whole at once (no window is replaced, but
// the whole file ends up resident in the process), and the 2 MiB windows in
// N processes forked for the run, one part each (how feteroll reads a large
// file: a window replaced in a process of its own interrupts no other core).
// The ways take turns RUNS times
// (at least 3); the medians are printed. How fast each is depends on how the
// page cache holds FILE: run it on a file as written and on one read back
// from the disk. FILE must not change while it runs: the mappings here are
// not guarded against a file that shrinks.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kRecord = 694;
constexpr std::size_t kFlags = 457;
constexpr std::size_t kBirthDate = 232;

// What the scan reads of a record, summed so the compiler keeps the loads.
unsigned Look(const std::uint8_t* record) {
  return record[kFlags] + record[kBirthDate + 1] + record[kBirthDate + 2] + record[kBirthDate + 4] +
         record[kBirthDate + 5];
}

struct File {
  int Fd = -1;
  std::uint64_t Records = 0;
};

unsigned ReadBlocks(const File& file) {
  const std::size_t blockRecords = std::size_t{256} * 1024 / kRecord;
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(blockRecords * kRecord);
  unsigned sum = 0;
  ::lseek(file.Fd, 0, SEEK_SET);
  for (std::uint64_t r = 0; r < file.Records;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(blockRecords, file.Records - r));
    if (::read(file.Fd, block.get(), want * kRecord) != static_cast<ssize_t>(want * kRecord)) {
      std::perror("read");
      std::exit(1);
    }
    for (std::size_t i = 0; i < want; ++i) {
      sum += Look(block.get() + i * kRecord);
    }
    r += want;
  }
  return sum;
}

unsigned PreadPart(const File& file, std::uint64_t first, std::uint64_t end, std::uint8_t* block) {
  const std::size_t blockRecords = std::size_t{128} * 1024 / kRecord;
  unsigned sum = 0;
  for (std::uint64_t r = first; r < end;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(blockRecords, end - r));
    if (::pread(file.Fd, block, want * kRecord, static_cast<off_t>(r * kRecord)) !=
        static_cast<ssize_t>(want * kRecord)) {
      std::perror("pread");
      std::exit(1);
    }
    for (std::size_t i = 0; i < want; ++i) {
      sum += Look(block + i * kRecord);
    }
    r += want;
  }
  return sum;
}

// 128 KiB at page boundaries; a record cut by a block's end is completed in
// front of the next (the block has a page of room before it).
template <std::size_t kKiB>
unsigned AlignedPreadPart(const File& file, std::uint64_t first, std::uint64_t end, std::uint8_t* area) {
  const std::uint64_t page = 4096;
  const std::size_t blockBytes = kKiB * 1024;
  std::uint8_t* block = area + page;
  unsigned sum = 0;
  std::uint64_t next = first * kRecord;
  const std::uint64_t stop = end * kRecord;
  std::uint64_t at = next / page * page;
  const std::uint8_t* record = block + (next - at);
  while (next < stop) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, stop - at));
    if (::pread(file.Fd, block, want, static_cast<off_t>(at)) != static_cast<ssize_t>(want)) {
      std::perror("pread");
      std::exit(1);
    }
    const std::uint64_t read = at + want;
    for (; next + kRecord <= read; next += kRecord, record += kRecord) {
      sum += Look(record);
    }
    const auto rest = static_cast<std::size_t>(read - next);
    std::memmove(block - rest, block + want - rest, rest);
    record = block - rest;
    at = read;
  }
  return sum;
}

// 2 MiB windows at 2 MiB boundaries of the file and of the address space,
// each replacing the one before, so that one huge page of the page cache can
// map a window whole.
unsigned HugeMapPart(const File& file, std::uint64_t first, std::uint64_t end, std::uint8_t* /*block*/) {
  const std::uint64_t window = std::uint64_t{2} * 1024 * 1024;
  const std::uint64_t page = 4096;
  const std::uint64_t fileBytes = (file.Records * kRecord + page - 1) / page * page;
  void* reserved = ::mmap(nullptr, 2 * window + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  const auto misaligned = reinterpret_cast<std::uintptr_t>(reserved) % window;
  std::uint8_t* base = static_cast<std::uint8_t*>(reserved) + (misaligned == 0 ? 0 : window - misaligned);
  unsigned sum = 0;
  for (std::uint64_t r = first; r < end;) {
    const std::uint64_t from = r * kRecord / window * window;
    const std::uint64_t length = std::min(window + page, fileBytes - from);
    if (::mmap(base, length, PROT_READ, MAP_SHARED | MAP_FIXED, file.Fd, static_cast<off_t>(from)) == MAP_FAILED) {
      std::perror("mmap");
      std::exit(1);
    }
    const std::uint64_t upTo = std::min(end, (from + window + kRecord - 1) / kRecord);
    for (; r < upTo; ++r) {
      const std::uint8_t* record = base + (r * kRecord - from);
      __builtin_prefetch(record + 32 * kRecord + kBirthDate);
      __builtin_prefetch(record + 32 * kRecord + kFlags);
      sum += Look(record);
    }
  }
  ::munmap(reserved, 2 * window + page);
  return sum;
}

// The part mapped at once and read through: one mmap and one munmap a part,
// so no window is replaced while the others read, but every page of the part
// stays mapped, and counts as resident memory, until the part is done.
unsigned MapWholePart(const File& file, std::uint64_t first, std::uint64_t end, std::uint8_t* /*block*/) {
  const std::uint64_t window = std::uint64_t{2} * 1024 * 1024;
  const std::uint64_t page = 4096;
  const std::uint64_t from = first * kRecord / window * window;
  const std::uint64_t to =
      std::min((file.Records * kRecord + page - 1) / page * page, (end * kRecord + page) / page * page);
  void* reserved = ::mmap(nullptr, to - from + window, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  const auto misaligned = reinterpret_cast<std::uintptr_t>(reserved) % window;
  std::uint8_t* base = static_cast<std::uint8_t*>(reserved) + (misaligned == 0 ? 0 : window - misaligned);
  if (::mmap(base, to - from, PROT_READ, MAP_SHARED | MAP_FIXED, file.Fd, static_cast<off_t>(from)) == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  unsigned sum = 0;
  for (std::uint64_t r = first; r < end; ++r) {
    const std::uint8_t* record = base + (r * kRecord - from);
    __builtin_prefetch(record + 32 * kRecord + kBirthDate);
    __builtin_prefetch(record + 32 * kRecord + kFlags);
    sum += Look(record);
  }
  ::munmap(reserved, to - from + window);
  return sum;
}

unsigned MapPart(const File& file, std::uint64_t first, std::uint64_t end, std::uint8_t* /*block*/) {
  const std::uint64_t window = std::uint64_t{2} * 1024 * 1024;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  unsigned sum = 0;
  std::uint64_t r = first;
  while (r < end) {
    // The window starts at the page holding record r and ends before the
    // first record that does not fit in it.
    const std::uint64_t from = r * kRecord / page * page;
    const std::uint64_t upTo = std::min(end, (from + window) / kRecord);
    const std::uint64_t length = upTo * kRecord - from;
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.Fd, static_cast<off_t>(from));
    if (map == MAP_FAILED) {
      std::perror("mmap");
      std::exit(1);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(map);
    for (; r < upTo; ++r) {
      sum += Look(bytes + (r * kRecord - from));
    }
    ::munmap(map, length);
  }
  return sum;
}

using Part = unsigned (*)(const File&, std::uint64_t, std::uint64_t, std::uint8_t*);

// Splits the records into `threads` parts; the calling thread reads the first.
// With `spinning`, one more thread spins meanwhile, touching nothing.
unsigned InParts(const File& file, Part part, std::size_t threads, bool spinning = false) {
  std::atomic<bool> done{false};
  std::jthread spinner;
  if (spinning) {
    spinner = std::jthread([&done] {
      while (!done.load(std::memory_order_relaxed)) {
      }
    });
  }
  const std::size_t blockBytes = std::size_t{132} * 1024;  // 128 KiB and a page of room before it
  const auto blocks = std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes * threads);
  std::vector<unsigned> sums(threads, 0);
  const auto run = [&](std::size_t p) {
    sums[p] = part(file, file.Records * p / threads, file.Records * (p + 1) / threads, blocks.get() + p * blockBytes);
  };
  {
    std::vector<std::jthread> others;
    for (std::size_t p = 1; p < threads; ++p) {
      others.emplace_back(run, p);
    }
    run(0);
  }
  done = true;
  unsigned sum = 0;
  for (const unsigned s : sums) {
    sum += s;
  }
  return sum;
}

// Splits the records into `processes` parts; the calling process reads the
// first and forks one process for each other, which hands its sum back
// through memory shared with the caller.
unsigned InProcesses(const File& file, Part part, std::size_t processes) {
  void* shared =
      ::mmap(nullptr, processes * sizeof(unsigned), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  auto* sums = static_cast<unsigned*>(shared);
  const std::size_t blockBytes = std::size_t{132} * 1024;
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes);
  std::vector<pid_t> others;
  for (std::size_t p = 1; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      sums[p] = part(file, file.Records * p / processes, file.Records * (p + 1) / processes, block.get());
      ::_exit(0);
    }
    if (pid < 0) {
      std::perror("fork");
      std::exit(1);
    }
    others.push_back(pid);
  }
  sums[0] = part(file, 0, file.Records / processes, block.get());
  for (const pid_t pid : others) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || status != 0) {
      std::fprintf(stderr, "a reading process failed\n");
      std::exit(1);
    }
  }
  unsigned sum = 0;
  for (std::size_t p = 0; p < processes; ++p) {
    sum += sums[p];
  }
  ::munmap(shared, processes * sizeof(unsigned));
  return sum;
}

std::string Processes(std::size_t n) { return std::to_string(n) + (n == 1 ? " process" : " processes"); }

struct Way {
  std::string Name;
  std::function<unsigned(const File&)> Read;
  std::vector<double> Millis;
};

std::string Threads(std::size_t n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: feteroll-bench-read FILE [RUNS [single]]\n");
    return 2;
  }
  // `single`: only the ways of one thread, once each unless RUNS says more.
  const bool single = argc > 3 && std::string(argv[3]) == "single";
  const int runs = std::max(single ? 1 : 3, argc > 2 ? std::atoi(argv[2]) : 9);
  File file;
  file.Fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  file.Records = static_cast<std::uint64_t>(st.st_size) / kRecord;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ::sched_getaffinity(0, sizeof cpus, &cpus);
  const auto cores = single ? std::size_t{1} : static_cast<std::size_t>(CPU_COUNT(&cpus));

  std::vector<Way> ways;
  ways.push_back({"read 256 KiB, 1 thread", ReadBlocks, {}});
  // The parted ways, each in the thread counts the machine has cores for.
  const struct {
    const char* Name;
    Part Read;
    std::vector<std::size_t> Threads;
  } parted[] = {
      {"pread 128 KiB, ", PreadPart, {1, 2, 4, 6, 8, 12, 15, 16, cores}},
      {"pread at page boundaries, ", AlignedPreadPart<128>, {1, 2, 4, 8, 12, 15, 16, cores}},
      {"pread at page boundaries 64 KiB, ", AlignedPreadPart<64>, {1, 4, 8, 12, 15, 16, cores}},
      {"mmap 2 MiB windows, ", MapPart, {1, 2, 4, 8}},
      {"mmap 2 MiB at 2 MiB, ", HugeMapPart, {1, 2, 4, 8}},
      {"mmap each part whole, ", MapWholePart, {1, 2, 4, 8, 15, 16, cores}},
  };
  for (const auto& way : parted) {
    std::vector<std::size_t> counts = way.Threads;
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    for (const std::size_t threads : counts) {
      if (threads <= cores) {
        ways.push_back({way.Name + Threads(threads),
                        [part = way.Read, threads](const File& f) { return InParts(f, part, threads); },
                        {}});
      }
    }
  }
  for (const std::size_t processes : {2, 4, 8, 12, 15}) {
    if (processes <= cores && !single) {
      ways.push_back({"mmap 2 MiB at 2 MiB, " + Processes(processes),
                      [processes](const File& f) { return InProcesses(f, HugeMapPart, processes); },
                      {}});
    }
  }
  if (cores >= 2) {
    ways.push_back({"mmap 2 MiB at 2 MiB, 1 thread and a spinning one",
                    [](const File& f) { return InParts(f, HugeMapPart, 1, true); },
                    {}});
  }
  const unsigned expected = ReadBlocks(file);  // also warms the page cache
  for (int i = 0; i < runs; ++i) {
    for (Way& way : ways) {
      const auto start = std::chrono::steady_clock::now();
      const unsigned sum = way.Read(file);
      way.Millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (sum != expected) {
        std::fprintf(stderr, "%s read other bytes\n", way.Name.c_str());
        return 1;
      }
    }
  }
  std::printf("%llu records on %zu CPUs, %d runs each, medians:\n", static_cast<unsigned long long>(file.Records),
              cores, runs);
  for (Way& way : ways) {
    std::sort(way.Millis.begin(), way.Millis.end());
    std::printf("  %-50s %8.2f ms\n", way.Name.c_str(), way.Millis[way.Millis.size() / 2]);
  }
  ::close(file.Fd);
  return 0;
}
