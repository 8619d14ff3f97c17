// Reading the user file: parts handed out to the calling thread and reader
// processes (or threads), each part mapped 2 MiB at a time where huge pages
// of the page cache hold it (runtime/mapped_window.h, which says why) and
// copied with pread(2) where they do not.
#include "runtime/user_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/held_signals.h"
#include "runtime/mapped_window.h"
#include "runtime/open_for_reading.h"
#include "runtime/stop.h"

namespace feteroll {

namespace {

using Visit = std::function<void(std::size_t, const std::uint8_t*, std::size_t)>;

using internal::kBlockBytes;
using internal::kMaxReaders;
using internal::kMinChunkBytes;
using internal::kMinMappedBytes;
using internal::kMinPartBytes;
using internal::kPartsPerReader;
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

// The records of a part that its reader has not read yet, [Claimed, End):
// its reader claims them a block or a window at a time. Only that reader
// touches them: a reader in a process of its own claims them in its own copy.
struct PartRange {
  std::uint64_t Claimed = 0;
  std::uint64_t End = 0;

  // Claims the records up to `upTo`, as far as the part reaches; returns the
  // end of the records claimed so far.
  std::uint64_t Claim(std::uint64_t upTo) {
    Claimed = std::max(Claimed, std::min(upTo, End));
    return Claimed;
  }
};

// How far a part is: taken by a reader, then done (read to its end, failed,
// or stopped early behind a part that failed), its result and, read in a
// process of its own, its saved state.
enum class Step : int { Waiting, Taken, Done };
struct PartSlot {
  std::atomic<Step> At{Step::Waiting};
  int Result = 0;
  bool Saved = false;  // by a reader process, SavedBytes at the part's state area
  std::size_t SavedBytes = 0;
};

// What every reader of the scan sees: the next part to take, the first part
// that failed, every part's slot and, for readers in processes of their own,
// the room for the state each saves. For those it lies in one mapping shared
// with them; where none can be had, in the caller's own memory, and the
// scan's readers are threads.
class SharedScanState {
 public:
  SharedScanState(std::size_t parts, std::size_t stateBytes, bool forProcesses)
      : parts_(parts), stateBytes_((stateBytes + 63) / 64 * 64) {
    const std::size_t slots = sizeof(Header) + parts * sizeof(PartSlot);
    slotBytes_ = (slots + 63) / 64 * 64;
    bytes_ = slotBytes_ + parts * stateBytes_;
    void* at = forProcesses
                   ? ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                   : MAP_FAILED;
    if (at != MAP_FAILED) {
      base_ = static_cast<std::uint8_t*>(at);
    } else {
      own_ = std::make_unique<std::uint8_t[]>(slotBytes_);
      base_ = own_.get();
    }
    header_ = new (base_) Header{};
    header_->FirstFailed.store(parts);
    slots_ = reinterpret_cast<PartSlot*>(base_ + sizeof(Header));
    for (std::size_t n = 0; n < parts; ++n) {
      new (&slots_[n]) PartSlot{};
    }
  }
  ~SharedScanState() {
    if (own_ == nullptr) {
      ::munmap(base_, bytes_);
    }
  }
  SharedScanState(const SharedScanState&) = delete;
  SharedScanState& operator=(const SharedScanState&) = delete;

  // Whether reader processes share it.
  [[nodiscard]] bool Shared() const { return own_ == nullptr; }
  [[nodiscard]] std::size_t Parts() const { return parts_; }
  std::atomic<std::size_t>& Next() { return header_->Next; }
  std::atomic<std::size_t>& FirstFailed() { return header_->FirstFailed; }
  PartSlot& Slot(std::size_t part) { return slots_[part]; }
  [[nodiscard]] std::uint8_t* StateOf(std::size_t part) const { return base_ + slotBytes_ + part * stateBytes_; }

 private:
  struct Header {
    std::atomic<std::size_t> Next{0};
    std::atomic<std::size_t> FirstFailed{0};
  };
  std::size_t parts_;
  std::size_t stateBytes_;
  std::size_t slotBytes_ = 0;
  std::size_t bytes_ = 0;
  std::unique_ptr<std::uint8_t[]> own_;
  std::uint8_t* base_ = nullptr;
  Header* header_ = nullptr;
  PartSlot* slots_ = nullptr;
};

// The scan as a reader sees it: the file, how its parts are read, their
// ranges (a process's own copy) and the state all readers share.
struct Scan {
  const UserFile& File;
  std::size_t RecordSize;
  std::size_t Page;
  Mapping Map;
  const Visit& Handle;
  std::vector<PartRange> Ranges;
  SharedScanState& State;
};

// One part's reading: its records and its thread's block for copies.
struct Part {
  Scan& Shared;
  std::size_t Number;
  std::uint8_t* Block;  // CopyBlockFor(RecordSize, Page).Bytes(), on a page's boundary

  [[nodiscard]] PartRange& Range() const { return Shared.Ranges[Number]; }
  [[nodiscard]] bool EarlierPartFailed() const {
    return Shared.State.FirstFailed().load(std::memory_order_relaxed) < Number;
  }
  // Fails the part with `result` (not 0). The slot holds the result before
  // the parts after this one can see the failure and stop early, so that it
  // stands even when a reader process dies before it finishes the part.
  [[nodiscard]] int Fail(int result) const {
    Shared.State.Slot(Number).Result = result;
    NoteFailure(Shared.State.FirstFailed(), Number);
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
  std::uint64_t r = part.Range().Claimed;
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
        std::uint64_t last = std::min(part.Range().End * size, scan.File.Size) / kWindowBytes * kWindowBytes;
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

// A reader's work: the next part no reader has taken, until none is left
// or a part before it failed. A reader process saves the state of each part
// it read, the failed one too, before it marks the part done.
void ReadParts(Scan& scan, std::uint8_t* block, const PartState* saving) {
  SharedScanState& state = scan.State;
  for (;;) {
    const std::size_t number = state.Next().fetch_add(1);
    if (number >= state.Parts() || number > state.FirstFailed().load()) {
      return;
    }
    PartSlot& slot = state.Slot(number);
    slot.At.store(Step::Taken);
    slot.Result = ReadPart(Part{scan, number, block});
    if (saving != nullptr) {
      slot.SavedBytes = saving->Save(number, state.StateOf(number));
      slot.Saved = true;
    }
    slot.At.store(Step::Done);
    if (slot.Result != 0) {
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
    // Never more readers than records, however large a record is.
    const std::uint64_t bySize = std::min(file.Size / kMinPartBytes, file.Size / recordSize);
    scan.Threads = std::min(UsableCores(), static_cast<std::size_t>(std::min<std::uint64_t>(bySize, kMaxReaders)));
    if (scan.Threads > 1) {
      scan.Parts = static_cast<std::size_t>(std::clamp<std::uint64_t>(
          std::min(file.Size / kMinChunkBytes, file.Size / recordSize), scan.Threads, scan.Threads * kPartsPerReader));
      scan.By = Workers::Processes;
    }
  }
  if (file.Size >= kMinMappedBytes) {
    scan.Map = Mapping::WhileHuge;
  }
  return scan;
}

namespace {

// The first record of each of `parts` consecutive parts of `records`; a part
// of a window or more starts at a window's boundary, so that no window is
// mapped by two parts.
std::vector<PartRange> SplitRecords(std::uint64_t records, std::size_t recordSize, std::size_t parts) {
  const bool inWindows = records * recordSize / parts >= kWindowBytes;
  const auto start = [&](std::size_t n) -> std::uint64_t {
    if (n == parts) {
      return records;
    }
    const std::uint64_t first = records * n / parts;
    if (!inWindows) {
      return first;
    }
    const std::uint64_t window = first * recordSize / kWindowBytes * kWindowBytes;
    return (window + recordSize - 1) / recordSize;
  };
  std::vector<PartRange> ranges(parts);
  for (std::size_t n = 0; n < parts; ++n) {
    ranges[n].Claimed = start(n);
    ranges[n].End = start(n + 1);
  }
  return ranges;
}

// The cores the readers start on: the calling thread's first, then the
// others it may run on in turn. A process just forked waits on its parent's
// core, or on one that another reader just took, and may stay there for
// milliseconds beside it: longer than a reader reads. So the caller places
// each reader on its core as soon as it is forked, and once all are, lets
// each move on from there as the system sees fit.
struct ReaderCores {
  cpu_set_t Allowed{};
  std::vector<int> Order;

  ReaderCores() {
    CPU_ZERO(&Allowed);
    if (::sched_getaffinity(0, sizeof Allowed, &Allowed) != 0) {
      return;
    }
    const int here = ::sched_getcpu();
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &Allowed)) {
        Order.push_back(c);
      }
    }
    const auto at = std::find(Order.begin(), Order.end(), here);
    std::rotate(Order.begin(), at == Order.end() ? Order.begin() : at, Order.end());
  }
  void Place(pid_t reader, std::size_t r) const {
    if (Order.size() >= 2) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(Order[r % Order.size()], &one);
      ::sched_setaffinity(reader, sizeof one, &one);
    }
  }
  void Free(pid_t reader) const {
    if (Order.size() >= 2) {
      ::sched_setaffinity(reader, sizeof Allowed, &Allowed);
    }
  }
};

// A reader process: reads parts as a thread would, saving each, and ends
// with the run that forked it (which may have ended before it got here).
[[noreturn]] void ReaderProcess(Scan& scan, std::uint8_t* block, const PartState& state, pid_t run) {
  BecomeReaderProcess();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The first the system's memory killer takes, before the run: the run
  // then reads the reader's part again, where it would itself have died.
  if (const int fd = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC); fd >= 0) {
    [[maybe_unused]] const ssize_t wrote = ::write(fd, "1000", 4);
    ::close(fd);
  }
  if (::getppid() == run) {
    try {
      ReadParts(scan, block, &state);
    } catch (...) {
      ::_exit(1);  // the run reads the part again
    }
  }
  ::_exit(0);
}

}  // namespace

ScanResult ReadUserRecords(const UserFile& file, std::size_t recordSize, const UserFileScan& scan, const Visit& visit,
                           const PartState* state) {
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
  const auto readers = static_cast<std::size_t>(std::min<std::uint64_t>(records, asked));
  const bool forked = scan.By == Workers::Processes && state != nullptr && readers > 1;
  // Every reader's block comes from one allocation made here: a thread that
  // allocated its own would set up a malloc arena of its own, and mapping
  // memory holds up the page faults of the threads already reading. A part
  // that maps all its windows never touches its block.
  const std::size_t page = PageBytes();
  const std::size_t blockBytes = CopyBlockFor(recordSize, page).Bytes();
  const auto blocks = NewBlock(blockBytes * readers + page);
  std::uint8_t* const first = blocks.get() + (page - reinterpret_cast<std::uintptr_t>(blocks.get()) % page);
  SharedScanState shared(parts, forked ? state->Bytes : 0, forked);
  const bool processes = forked && shared.Shared();
  Scan reading{file, recordSize, page, scan.Map, visit, SplitRecords(records, recordSize, parts), shared};
  if (processes) {
    const pid_t run = ::getpid();
    const ReaderCores cores;
    std::vector<pid_t> others;
    others.reserve(readers - 1);
    for (std::size_t r = 1; r < readers; ++r) {
      pid_t pid = 0;
      {
        // Born with the ending signals held, which it keeps: until it has
        // made itself a reader, one would run the run's handlers in it.
        const HeldSignals held;
        pid = ::fork();
        if (pid == 0) {
          ReaderProcess(reading, first + r * blockBytes, *state, run);
        }
      }
      if (pid < 0) {
        break;  // no process to be had (a process limit): the readers started read the rest
      }
      cores.Place(pid, r);
      others.push_back(pid);
    }
    for (const pid_t pid : others) {
      cores.Free(pid);
    }
    ReadParts(reading, first, state);
    for (const pid_t pid : others) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  } else {
    std::vector<std::jthread> others;
    others.reserve(readers - 1);
    for (std::size_t r = 1; r < readers; ++r) {
      try {
        others.emplace_back([&reading, at = first + r * blockBytes] { ReadParts(reading, at, nullptr); });
      } catch (const std::system_error&) {
        break;  // no thread to be had (a process limit): the threads started read the rest
      }
    }
    ReadParts(reading, first, nullptr);
  }  // joins the threads
  // The scan's end, in part order: the first part that failed decides, also
  // where its reader process died before it handed the part back (a file
  // read again might no longer show why it failed). A part that a reader
  // process took and did not finish (it was killed, or ran out of memory)
  // is read here, from its start: what the process made of it stayed in the
  // process. A part that stopped early did so behind a failed one, and is
  // never reached.
  std::size_t failed = parts;
  shared.FirstFailed().store(parts);
  for (std::size_t n = 0; n < parts && failed == parts; ++n) {
    PartSlot& slot = shared.Slot(n);
    if (slot.At.load() != Step::Done && slot.Result == 0) {
      slot.Saved = false;
      slot.Result = ReadPart(Part{reading, n, first});
      slot.At.store(Step::Done);
    }
    failed = slot.Result != 0 ? n : parts;
  }
  for (std::size_t n = 0; processes && n < failed; ++n) {
    if (shared.Slot(n).Saved) {
      state->Load(n, shared.StateOf(n), shared.Slot(n).SavedBytes);
    }
  }
  return ScanEnd(file, recordSize, failed < parts ? shared.Slot(failed).Result : tail);
}

void CloseUserFile(UserFile& file) { file.Fd.Reset(); }

}  // namespace feteroll
