// Reading the user file: one thread per part, each part mapped 2 MiB at a
// time where huge pages of the page cache hold it (runtime/mapped_window.h,
// which says why) and copied with pread(2) where they do not.
#include "runtime/user_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/mapped_window.h"
#include "runtime/open_for_reading.h"
#include "runtime/stop.h"

namespace feteroll {

namespace {

using Visit = std::function<void(std::size_t, const std::uint8_t*, std::size_t)>;

using internal::kBlockBytes;
using internal::kMaxMappingThreads;
using internal::kMaxThreads;
using internal::kMinMappedBytes;
using internal::kMinPartBytes;
using internal::kPartsPerThread;
using internal::kWindowBytes;
using internal::WindowArea;

std::size_t BlockRecords(std::size_t recordSize) { return std::max<std::size_t>(1, kBlockBytes / recordSize); }

std::unique_ptr<std::uint8_t[]> NewBlock(std::size_t bytes) {
  return std::make_unique_for_overwrite<std::uint8_t[]>(bytes);  // the reads fill it
}

// A block for copies: room in front for the start of a record that the
// block before cut (whole pages, so that the block starts on a page), then
// whole pages of the file.
struct CopyBlock {
  std::size_t Front = 0;
  std::size_t Read = 0;
  [[nodiscard]] std::size_t Bytes() const { return Front + Read; }
};
CopyBlock CopyBlockFor(std::size_t recordSize, std::size_t page) {
  const std::size_t front = (recordSize + page - 1) / page * page;
  return {front, std::max(kBlockBytes / page * page, front)};
}

std::uint64_t PageBytes() { return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); }

// The cores this process may run on.
std::size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1U, std::thread::hardware_concurrency());  // more CPUs than cpu_set_t holds
}

// Reads `size` bytes at `offset` unless the file ends first; `got` is the
// number read. Returns 0 or the errno.
int ReadAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Lowers `first` to `part` unless a part before it failed already.
void NoteFailure(std::atomic<std::size_t>& first, std::size_t part) {
  std::size_t seen = first.load();
  while (part < seen && !first.compare_exchange_weak(seen, part)) {
  }
}

// What a part returns when the file was cut under it (a read came up short,
// or a mapped window lay past the file's end): the end of the scan says how
// the file changed.
constexpr int kCutUnderTheScan = -1;
// What a part returns when a mapped page that lay inside the file, as the
// SIGBUS handler saw its size, could not be read: EIO, unless the file
// changed since it was opened (see ScanEnd).
constexpr int kWindowUnreadable = -2;

// The records of a part that its thread has not taken yet, [Claimed, End).
// Its thread claims them a block or a window at a time; a thread that has
// run out of work moves End down and reads the later half itself, as the
// part numbered Number + Span / 2. A part holds the numbers [Number, Number +
// Span): the numbers of the tails that may still be taken from it, so that
// parts in number order stay in file order.
struct PartRange {
  std::mutex Lock;
  std::uint64_t Claimed = 0;
  std::uint64_t End = 0;
  std::size_t Span = 0;  // 0: no such part (yet)
  bool Owned = false;    // a thread reads it

  // Claims the records up to `upTo`, as far as the part reaches; returns the
  // end of the records claimed so far.
  std::uint64_t Claim(std::uint64_t upTo) {
    const std::scoped_lock hold(Lock);
    Claimed = std::max(Claimed, std::min(upTo, End));
    return Claimed;
  }
  std::uint64_t EndNow() {
    const std::scoped_lock hold(Lock);
    return End;
  }
};

// The scan's shared state: every part's range, by part number, and the
// first part that failed.
struct Scan {
  const UserFile& File;
  std::size_t RecordSize;
  std::size_t Page;
  Mapping Map;
  const Visit& Handle;
  std::vector<PartRange> Ranges;
  std::vector<int> Results;
  std::atomic<std::size_t> FirstFailed;
};

// One part's reading: its records and its thread's block for copies.
struct Part {
  Scan& Shared;
  std::size_t Number;
  std::uint8_t* Block;  // CopyBlockFor(RecordSize, Page).Bytes(), on a page's boundary

  [[nodiscard]] PartRange& Range() const { return Shared.Ranges[Number]; }
  [[nodiscard]] bool EarlierPartFailed() const { return Shared.FirstFailed.load(std::memory_order_relaxed) < Number; }
  // Fails the part with `result` (not 0).
  [[nodiscard]] int Fail(int result) const {
    NoteFailure(Shared.FirstFailed, Number);
    return result;
  }
  // The first record that starts at or after byte `offset` (at most the
  // file's last record's end).
  [[nodiscard]] std::uint64_t RecordFrom(std::uint64_t offset) const {
    return std::min(Shared.File.Size / Shared.RecordSize, (offset + Shared.RecordSize - 1) / Shared.RecordSize);
  }
};

// Copies the part's records from `from` on, up to `to` or the part's end,
// with pread, a block at a time, and hands out the whole records of each;
// stops early when a part before this one has failed. `stopped` is the record
// it stopped before. The reads start at a page's boundary, as the page cache
// holds the file: a read that starts inside a page costs a page more. A
// record cut by a block's end is completed in front of the next block; the
// records a block begins are claimed before it is read.
int CopyRecords(const Part& part, std::uint64_t from, std::uint64_t to, std::uint64_t& stopped) {
  const std::size_t size = part.Shared.RecordSize;
  const std::size_t page = part.Shared.Page;
  const CopyBlock layout = CopyBlockFor(size, page);
  std::uint8_t* const block = part.Block + layout.Front;
  std::uint64_t next = from * size;       // the next record's first byte
  std::uint64_t at = next / page * page;  // the file offset of block[0]
  const std::uint8_t* record = block + (next - at);
  stopped = from;
  while (!part.EarlierPartFailed()) {
    const std::uint64_t claimed = part.Range().Claim(std::min(to, part.RecordFrom(at + layout.Read)));
    if (claimed * size <= next) {
      break;  // no record left to read
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(layout.Read, claimed * size - at));
    std::size_t got = 0;
    const int e = ReadAt(part.Shared.File.Fd.Get(), block, want, at, got);
    const std::uint64_t read = at + got;
    const std::size_t whole = read > next ? static_cast<std::size_t>((read - next) / size) : 0;
    if (whole > 0) {
      part.Shared.Handle(part.Number, record, whole);
    }
    next += whole * size;
    stopped = next / size;
    if (e != 0 || got < want) {
      return part.Fail(e != 0 ? e : kCutUnderTheScan);  // the file ends before the size it had when opened
    }
    const auto rest = static_cast<std::size_t>(read - next);
    std::memmove(block - rest, block + got - rest, rest);
    record = block - rest;
    at = read;
  }
  return 0;
}

// Reads the part's records: each window that lies wholly in the file is
// mapped and handed out in place where the scan maps, the rest is copied.
int ReadPart(const Part& part) {
  const Scan& scan = part.Shared;
  const std::uint64_t page = scan.Page;
  const std::size_t size = scan.RecordSize;
  WindowArea area(page);
  const bool mapping = scan.Map != Mapping::Never && size <= page && kWindowBytes % page == 0 &&
                       (scan.Map == Mapping::Always || internal::CutWindowsAreCovered()) && area.Reserve();
  const std::uint64_t fileBytes = (scan.File.Size + page - 1) / page * page;
  std::uint64_t r = 0;
  {
    const std::scoped_lock hold(part.Range().Lock);
    r = part.Range().Claimed;
  }
  std::uint64_t mapFrom = r;  // the record from which a window is mapped again
  internal::MapRetry retry;
  while (!part.EarlierPartFailed()) {
    const std::uint64_t window = r * size / kWindowBytes * kWindowBytes;
    const bool inFile = window + kWindowBytes <= scan.File.Size;
    if (mapping && inFile && r >= mapFrom) {
      const std::uint64_t next = part.Range().Claim(part.RecordFrom(window + kWindowBytes));
      if (next <= r) {
        break;
      }
      // A window and one page more, for the record that runs over its end.
      const std::uint64_t bytes = std::min(kWindowBytes + page, fileBytes - window);
      const std::uint8_t* records = area.Map(scan.File.Fd.Get(), window, bytes);
      const bool inPlace = records != nullptr && (scan.Map == Mapping::Always || area.HeldByOneHugePage());
      if (inPlace) {
        scan.Handle(part.Number, records + (r * size - window), static_cast<std::size_t>(next - r));
      }
      bool hugeAhead = false;
      if (!inPlace && retry.Asks()) {
        // The part's last whole window, tried once.
        std::uint64_t last = std::min(part.Range().EndNow() * size, scan.File.Size) / kWindowBytes * kWindowBytes;
        last = last + kWindowBytes <= scan.File.Size ? last : last - std::min(last, kWindowBytes);
        hugeAhead =
            last > window && area.Map(scan.File.Fd.Get(), last, kWindowBytes) != nullptr && area.HeldByOneHugePage();
      }
      // A fault, even in a window only tried, means the file under the scan
      // is not the one it began to read, or could not be read.
      if (const internal::WindowFault fault = WindowArea::Fault(); fault != internal::WindowFault::None) {
        return part.Fail(fault == internal::WindowFault::Cut ? kCutUnderTheScan : kWindowUnreadable);
      }
      if (inPlace) {
        r = next;
        retry.InAHugePage();
        continue;
      }
      mapFrom = part.RecordFrom(window + retry.InSmallPages(hugeAhead) * kWindowBytes);
    }
    const std::uint64_t to = mapping && inFile ? std::max(mapFrom, r + 1) : std::numeric_limits<std::uint64_t>::max();
    std::uint64_t stopped = r;
    if (const int e = CopyRecords(part, r, to, stopped); e != 0) {
      return e;
    }
    if (stopped == r) {
      break;  // the part's records are all read
    }
    r = stopped;
  }
  return 0;
}

// A tail is worth taking from a part while it holds a window's records or
// more: taking it costs a thread about what reading a tenth of that does.
constexpr std::uint64_t kMinTailBytes = kWindowBytes;

// Takes the later half of the part that has the most records left, as a new
// part; returns its number, or Ranges.size() when no part has enough left.
// A mapped scan cuts at a window's boundary, so that both halves map whole
// windows.
std::size_t TakeTail(Scan& scan) {
  const std::size_t none = scan.Ranges.size();
  std::size_t victim = none;
  std::uint64_t most = 0;
  for (std::size_t n = 0; n < none; ++n) {
    PartRange& range = scan.Ranges[n];
    const std::scoped_lock hold(range.Lock);
    if (range.Span >= 2 && range.End - range.Claimed > most && n < scan.FirstFailed.load()) {
      victim = n;
      most = range.End - range.Claimed;
    }
  }
  if (victim == none) {
    return none;
  }
  PartRange& from = scan.Ranges[victim];
  const std::scoped_lock hold(from.Lock);
  const std::uint64_t size = scan.RecordSize;
  std::uint64_t cut = (from.Claimed + (from.End - from.Claimed) / 2) * size;
  if (scan.Map != Mapping::Never) {
    cut = (cut + kWindowBytes - 1) / kWindowBytes * kWindowBytes;
  }
  const std::uint64_t mid = (cut + size - 1) / size;
  if (from.Span < 2 || mid >= from.End || (from.End - mid) * size < kMinTailBytes ||
      (mid - from.Claimed) * size < kMinTailBytes / 2) {
    return none;
  }
  const std::size_t number = victim + from.Span / 2;
  PartRange& tail = scan.Ranges[number];
  const std::scoped_lock holdTail(tail.Lock);
  tail.Claimed = mid;
  tail.End = from.End;
  tail.Span = from.Span - from.Span / 2;
  tail.Owned = true;
  from.End = mid;
  from.Span /= 2;
  return number;
}

// Takes the share numbered `preferred` when no thread reads it yet, else
// the first share that no thread reads (its thread started late, or could not
// be started), else a tail of the part with the most left; returns its number,
// or Ranges.size() when nothing is left worth taking.
std::size_t TakeWork(Scan& scan, std::size_t preferred) {
  const auto take = [&scan](std::size_t n) {
    PartRange& range = scan.Ranges[n];
    const std::scoped_lock hold(range.Lock);
    if (range.Span == 0 || range.Owned) {
      return false;
    }
    range.Owned = true;
    return true;
  };
  if (preferred < scan.Ranges.size() && take(preferred)) {
    return preferred;
  }
  for (std::size_t n = 0; n < scan.Ranges.size(); ++n) {
    if (take(n)) {
      return n;
    }
  }
  return TakeTail(scan);
}

// A thread's work: its own share unless another thread took it first, then
// any share no thread reads, then tails taken from the parts with the most
// left, until none is worth taking.
void ReadParts(Scan& scan, std::size_t share, std::uint8_t* block) {
  for (std::size_t number = TakeWork(scan, share); number < scan.Ranges.size();
       number = TakeWork(scan, scan.Ranges.size())) {
    scan.Results[number] = ReadPart(Part{scan, number, block});
    if (scan.Results[number] != 0) {
      return;
    }
  }
}

// How a user file's records ended short: the reasons of run-time error 100.
enum class ShortEnd {
  NotWhole,  // `bytes` is not a whole number of records
  Shrank,    // the file shrank from `bytes` to `now` during the scan
  Changed,   // the file was cut during the scan and holds `now` bytes again
};

// The words of run-time error 100, all of them.
std::string ShortRecordReason(ShortEnd how, std::uint64_t bytes, std::size_t recordSize, std::uint64_t now = 0) {
  switch (how) {
    case ShortEnd::NotWhole: break;
    case ShortEnd::Shrank:
      return "the user file shrank from " + std::to_string(bytes) + " to " + std::to_string(now) +
             " bytes while it was read";
    case ShortEnd::Changed:
      return "the user file changed while it was read: it was cut, and now holds " + std::to_string(now) + " bytes";
  }
  return "the user file ends in a short record: " + std::to_string(bytes) + " bytes is not a whole number of " +
         std::to_string(recordSize) + "-byte records; are the arguments in the right order?";
}

// A stream has no size: read it to its end, keeping a partial record for the
// next read.
ScanResult ReadStream(int fd, std::size_t recordSize, const Visit& visit) {
  const std::size_t blockBytes = BlockRecords(recordSize) * recordSize;
  const auto block = NewBlock(blockBytes);
  std::size_t held = 0;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.get() + held, blockBytes - held);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {errno, {}};
    }
    if (n == 0) {
      return held == 0 ? ScanResult{}
                       : ScanResult{kErrorShortRecord, ShortRecordReason(ShortEnd::NotWhole, total, recordSize)};
    }
    held += static_cast<std::size_t>(n);
    total += static_cast<std::uint64_t>(n);
    const std::size_t whole = held / recordSize;
    if (whole > 0) {
      visit(0, block.get(), whole);
      held -= whole * recordSize;
      std::memmove(block.get(), block.get() + whole * recordSize, held);
    }
  }
}

// What the first failing part's result, or the tail's, means for the whole
// scan. A read that raced with another program cutting the file may have
// been handed zeros instead of a short count; a file smaller now than when it
// was opened was cut, whatever the reads said. A file cut under the scan and
// as large again by its end (`cp new.dat users.dat`) changed all the same:
// the records read may come from either file.
ScanResult ScanEnd(const UserFile& file, std::size_t recordSize, int result) {
  struct stat st {};
  const bool known = ::fstat(file.Fd.Get(), &st) == 0;
  const auto now = known ? static_cast<std::uint64_t>(st.st_size) : file.Size;
  if (result == kWindowUnreadable) {
    // The handler judged the page by the size the file had at the fault: a
    // file cut and written again before it looked (cp, racing the scan)
    // reads as one whose page failed. A file that changed since it was
    // opened was cut under the scan; only an unchanged one failed to read.
    const bool changed = known && (now != file.Size || st.st_ctim.tv_sec != file.Changed.tv_sec ||
                                   st.st_ctim.tv_nsec != file.Changed.tv_nsec);
    result = changed ? kCutUnderTheScan : EIO;
  }
  if (known && now < file.Size && (result == 0 || result == kErrorShortRecord || result == kCutUnderTheScan)) {
    return {kErrorShortRecord, ShortRecordReason(ShortEnd::Shrank, file.Size, recordSize, now)};
  }
  if (result == kCutUnderTheScan) {
    return {kErrorShortRecord, ShortRecordReason(ShortEnd::Changed, file.Size, recordSize, now)};
  }
  if (result == kErrorShortRecord) {
    return {kErrorShortRecord, ShortRecordReason(ShortEnd::NotWhole, file.Size, recordSize)};
  }
  return {result, {}};
}

}  // namespace

int WriteAccessRefused(const std::string& name) {
  struct stat named {};
  if ((::stat(name.c_str(), &named) == 0 && S_ISDIR(named.st_mode)) ||
      ::faccessat(AT_FDCWD, name.c_str(), R_OK, AT_EACCESS) != 0) {
    return 0;
  }
  return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
}

int OpenUserFile(const std::string& name, UserFile& file) {
  file = UserFile{};
  // Opened for reading alone: the run never writes to it, and no stray write
  // (an error line on a standard descriptor the caller closed, whose number
  // the file took) can reach it. A FIFO opened for writing as well would also
  // count its reader as a writer, and a read would then wait for ever instead
  // of ending when the real writer closes.
  struct stat st {};
  if (const int e = internal::OpenForReading(name, file.Fd, st); e != 0) {
    return e;
  }
  // A file of /proc says it has 0 bytes and holds data: read as a stream,
  // it gives them; an empty file ends at the first read all the same.
  file.Stream = !S_ISREG(st.st_mode) || st.st_size == 0;
  file.Size = file.Stream ? 0 : static_cast<std::uint64_t>(st.st_size);
  file.Changed = st.st_ctim;
  if (file.Size >= kMinPartBytes) {
    // Larger read-ahead when the file is not in the page cache; not worth a
    // system call for a small file.
    ::posix_fadvise(file.Fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return 0;
}

UserFileScan PlanUserFileScan(const UserFile& file, std::size_t recordSize) {
  UserFileScan scan;
  if (file.Stream) {
    return scan;
  }
  if (file.Size >= 2 * kMinPartBytes) {
    // Never more threads than records, however large a record is.
    const std::uint64_t bySize = std::min(file.Size / kMinPartBytes, file.Size / recordSize);
    scan.Threads = std::min(UsableCores(), static_cast<std::size_t>(std::min<std::uint64_t>(bySize, kMaxThreads)));
    scan.Parts = scan.Threads == 1 ? 1 : scan.Threads * kPartsPerThread;
  }
  if (file.Size >= kMinMappedBytes && scan.Threads <= kMaxMappingThreads) {
    scan.Map = Mapping::WhileHuge;
  }
  return scan;
}

ScanResult ReadUserRecords(const UserFile& file, std::size_t recordSize, const UserFileScan& scan, const Visit& visit) {
  if (file.Stream) {
    return ReadStream(file.Fd.Get(), recordSize, visit);
  }
  // Records end at the size the file had when it was opened.
  const std::uint64_t records = file.Size / recordSize;
  const int tail = file.Size % recordSize == 0 ? 0 : kErrorShortRecord;
  if (records == 0) {
    return ScanEnd(file, recordSize, tail);
  }
  const std::size_t parts = std::max<std::size_t>(scan.Parts, 1);
  const std::size_t asked = scan.Threads == 0 ? parts : std::clamp<std::size_t>(scan.Threads, 1, parts);
  const auto threads = static_cast<std::size_t>(std::min<std::uint64_t>(records, asked));
  const std::size_t span = parts / threads;  // each thread's first part and the numbers of its tails
  // Every thread's block comes from one allocation made here: a thread that
  // allocated its own would set up a malloc arena of its own, and mapping
  // memory holds up the page faults of the threads already reading. A part
  // that maps all its windows never touches its block.
  const std::size_t page = PageBytes();
  const std::size_t blockBytes = CopyBlockFor(recordSize, page).Bytes();
  const auto blocks = NewBlock(blockBytes * threads + page);
  std::uint8_t* const first = blocks.get() + (page - reinterpret_cast<std::uintptr_t>(blocks.get()) % page);
  Scan shared{file,   recordSize, page, scan.Map, visit, std::vector<PartRange>(parts), std::vector<int>(parts, 0),
              {parts}};
  for (std::size_t t = 0; t < threads; ++t) {
    PartRange& range = shared.Ranges[t * span];
    range.Claimed = records * t / threads;
    range.End = records * (t + 1) / threads;
    range.Span = t + 1 < threads ? span : parts - t * span;
  }
  {
    std::vector<std::jthread> others;
    others.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        others.emplace_back([&shared, t, span, at = first + t * blockBytes] { ReadParts(shared, t * span, at); });
      } catch (const std::system_error&) {
        break;  // no thread to be had (a process limit): the threads started read the rest
      }
    }
    ReadParts(shared, 0, first);
  }  // joins the threads
  const std::size_t failed = shared.FirstFailed.load();
  return ScanEnd(file, recordSize, failed < parts ? shared.Results[failed] : tail);
}

void CloseUserFile(UserFile& file) { file.Fd.Reset(); }

}  // namespace feteroll
