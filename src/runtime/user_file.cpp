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
#include <memory>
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
using internal::kMaxCopiedWindows;
using internal::kMaxMappedParts;
using internal::kMaxParts;
using internal::kMinMappedBytes;
using internal::kMinPartBytes;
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

// One part's reading: its records, its block for copies, and the scan's
// shared note of the first part that failed.
struct Part {
  const UserFile& File;
  std::size_t RecordSize;
  std::size_t Page;
  std::size_t Number;
  std::uint64_t First = 0;  // records
  std::uint64_t End = 0;
  std::uint8_t* Block;  // CopyBlockFor(RecordSize, Page).Bytes(), on a page's boundary
  const Visit& Handle;
  std::atomic<std::size_t>& FirstFailed;

  [[nodiscard]] bool EarlierPartFailed() const { return FirstFailed.load(std::memory_order_relaxed) < Number; }
  // Fails the part with `result` (not 0).
  [[nodiscard]] int Fail(int result) const {
    NoteFailure(FirstFailed, Number);
    return result;
  }
  // The first record that starts at or after byte `offset`, or End.
  [[nodiscard]] std::uint64_t RecordFrom(std::uint64_t offset) const {
    return std::min(End, (offset + RecordSize - 1) / RecordSize);
  }
};

// Copies records [from, to) of the part with pread, a block at a time, and
// hands out the whole records of each; stops early when a part before this
// one has failed. The reads start at a page's boundary, as the page cache
// holds the file: a read that starts inside a page costs a page more. A
// record cut by a block's end is completed in front of the next block.
int CopyRecords(const Part& part, std::uint64_t from, std::uint64_t to) {
  const std::size_t size = part.RecordSize;
  const CopyBlock layout = CopyBlockFor(size, part.Page);
  std::uint8_t* const block = part.Block + layout.Front;
  std::uint64_t next = from * size;  // the next record's first byte
  const std::uint64_t end = to * size;
  std::uint64_t at = next / part.Page * part.Page;  // the file offset of block[0]
  const std::uint8_t* record = block + (next - at);
  while (next < end && !part.EarlierPartFailed()) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(layout.Read, end - at));
    std::size_t got = 0;
    const int e = ReadAt(part.File.Fd.Get(), block, want, at, got);
    const std::uint64_t read = at + got;
    const std::size_t whole = read > next ? static_cast<std::size_t>((read - next) / size) : 0;
    if (whole > 0) {
      part.Handle(part.Number, record, whole);
    }
    if (e != 0 || got < want) {
      return part.Fail(e != 0 ? e : kCutUnderTheScan);  // the file ends before the size it had when opened
    }
    next += whole * size;
    const auto rest = static_cast<std::size_t>(read - next);
    std::memmove(block - rest, block + got - rest, rest);
    record = block - rest;
    at = read;
  }
  return 0;
}

// Reads the part's records: each window that lies wholly in the file is
// mapped and handed out in place where `map` allows it, the rest is copied.
int ReadPart(const Part& part, Mapping map) {
  const std::uint64_t page = part.Page;
  WindowArea area(page);
  const bool mapping = map != Mapping::Never && part.RecordSize <= page && kWindowBytes % page == 0 &&
                       (map == Mapping::Always || internal::CutWindowsAreCovered()) && area.Reserve();
  const std::uint64_t fileBytes = (part.File.Size + page - 1) / page * page;
  std::uint64_t mapFrom = part.First;  // the record from which a window is mapped again
  std::uint64_t copiedWindows = 1;     // how many windows to copy after one in small pages
  for (std::uint64_t r = part.First; r < part.End && !part.EarlierPartFailed();) {
    const std::uint64_t window = r * part.RecordSize / kWindowBytes * kWindowBytes;
    const bool inFile = window + kWindowBytes <= part.File.Size;
    if (mapping && inFile && r >= mapFrom) {
      // A window and one page more, for the record that runs over its end.
      const std::uint64_t bytes = std::min(kWindowBytes + page, fileBytes - window);
      const std::uint8_t* records = area.Map(part.File.Fd.Get(), window, bytes);
      const bool inPlace = records != nullptr && (map == Mapping::Always || area.HeldByOneHugePage());
      const std::uint64_t next = part.RecordFrom(window + kWindowBytes);
      if (inPlace) {
        part.Handle(part.Number, records + (r * part.RecordSize - window), static_cast<std::size_t>(next - r));
      }
      // A fault, even in a window only tried, means the file under the scan
      // is not the one it began to read, or could not be read.
      if (const internal::WindowFault fault = WindowArea::Fault(); fault != internal::WindowFault::None) {
        return part.Fail(fault == internal::WindowFault::Cut ? kCutUnderTheScan : kWindowUnreadable);
      }
      if (inPlace) {
        r = next;
        copiedWindows = 1;
        continue;
      }
      mapFrom = part.RecordFrom(window + copiedWindows * kWindowBytes);
      copiedWindows = std::min(2 * copiedWindows, kMaxCopiedWindows);
    }
    const std::uint64_t to = mapping && inFile ? std::max(mapFrom, r + 1) : part.End;
    if (const int e = CopyRecords(part, r, to); e != 0) {
      return e;
    }
    r = to;
  }
  return 0;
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
    // Never more parts than records, however large a record is.
    const std::uint64_t bySize = std::min(file.Size / kMinPartBytes, file.Size / recordSize);
    scan.Parts =
        std::min({UsableCores(), kMaxParts, static_cast<std::size_t>(std::min<std::uint64_t>(bySize, kMaxParts))});
  }
  if (file.Size >= kMinMappedBytes && scan.Parts <= kMaxMappedParts) {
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
  const auto parts =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(records, 1, std::max<std::size_t>(scan.Parts, 1)));
  if (records == 0) {
    return ScanEnd(file, recordSize, tail);
  }
  // Every part's block comes from one allocation made here: a thread that
  // allocated its own would set up a malloc arena of its own, and mapping
  // memory holds up the page faults of the threads already reading. A part
  // that maps all its windows never touches its block.
  const std::size_t page = PageBytes();
  const std::size_t blockBytes = CopyBlockFor(recordSize, page).Bytes();
  const auto blocks = NewBlock(blockBytes * parts + page);
  std::uint8_t* const first = blocks.get() + (page - reinterpret_cast<std::uintptr_t>(blocks.get()) % page);
  std::atomic<std::size_t> firstFailed{parts};
  const auto readPart = [&](std::size_t number) {
    const Part part{file,
                    recordSize,
                    page,
                    number,
                    records * number / parts,
                    records * (number + 1) / parts,
                    first + number * blockBytes,
                    visit,
                    firstFailed};
    return ReadPart(part, scan.Map);
  };
  if (parts == 1) {
    const int e = readPart(0);
    return ScanEnd(file, recordSize, e != 0 ? e : tail);
  }

  std::vector<int> results(parts, 0);
  std::vector<std::size_t> here{0};  // the parts the calling thread reads
  {
    std::vector<std::jthread> threads;
    threads.reserve(parts - 1);
    for (std::size_t part = 1; part < parts; ++part) {
      try {
        threads.emplace_back([&, part] { results[part] = readPart(part); });
      } catch (const std::system_error&) {
        here.push_back(part);  // no thread to be had (a process limit): read it here
      }
    }
    for (const std::size_t part : here) {
      results[part] = readPart(part);
    }
  }  // joins the threads
  const std::size_t failed = firstFailed.load();
  return ScanEnd(file, recordSize, failed < parts ? results[failed] : tail);
}

void CloseUserFile(UserFile& file) { file.Fd.Reset(); }

}  // namespace feteroll
