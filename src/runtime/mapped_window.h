// Inside the runtime only: what the user file's scan costs, the choices that
// follow from it, and the windows of the file that a reading thread maps.
//
// A scan of the user file is bounded by moving its bytes out of the page
// cache. A copy reads all of them; one core copies about a third as fast as
// the memory bus allows, so a large file is split into consecutive parts read
// at once. A mapping copies nothing and touches only the cache lines the scan
// looks at, but every page it maps costs the kernel about as much as copying
// the page: it pays only where one huge page maps a whole window with one
// fault, which is how the page cache holds a file read back from the disk in
// large blocks. A file written a little at a time stays in small pages, and
// is copied.
//
// When another program cuts the file, reading a mapped window past the new
// end raises SIGBUS in that thread; the stop handler asks CoverCutWindow
// first, which maps zeros over the rest of the window and notes the fault, so
// that the part goes on to the window's end and then fails: with 100 when the
// file was cut, as a short read does, or with EIO when the page lay in the
// file and the system could not read it. A thread that maps windows
// unblocks SIGBUS for itself while it does: a fault in a thread that blocks
// it would end the process whatever the handler says.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace feteroll::internal {

// About 128 KiB a read: large enough that the system call costs nothing
// beside the copy, small enough that the block stays in a core's L2 cache
// while the records are looked at.
inline constexpr std::size_t kBlockBytes = std::size_t{128} * 1024;
// Each reader gets at least 16 MiB, since starting a reader process costs
// about as much as reading 1 MiB; at most 12 readers: copies gain up to the
// memory bus, which 12 fill on the machines measured (15 read no faster), and
// mapped windows gain little past 8.
inline constexpr std::uint64_t kMinPartBytes = std::uint64_t{16} * 1024 * 1024;
inline constexpr std::size_t kMaxReaders = 12;
// The records are handed out in parts of at least 4 windows, 8 a reader:
// a reader that is done takes the next part nobody has taken, so that one
// that waits for a busy core, or started last, reads fewer parts and holds
// up the others by less than a part.
inline constexpr std::uint64_t kMinChunkBytes = std::uint64_t{8} * 1024 * 1024;
inline constexpr std::size_t kPartsPerReader = 2;
// A window is one huge page: 2 MiB where pages are 4 KiB (x86-64, most
// arm64 systems). Where huge pages are larger no window passes the test for
// one, and the file is copied. A window that one huge page maps is read
// without a copy and with a single fault, about twice as fast as pread;
// mapped page by page it costs more than the copy.
inline constexpr std::uint64_t kWindowBytes = std::uint64_t{2} * 1024 * 1024;
// The readers beside the calling thread are processes, not threads: every
// window replaced unmaps the one before, and the kernel then flushes that
// mapping from the TLB of every other core running a thread of the same
// process, by an interrupt that a guest of a virtual machine pays dearly (one
// thread spinning beside a mapping one slows it by a quarter, and mapping
// threads gain nothing past two). A process of its own flushes only its own
// core. A window a reader holds counts as 2 MiB of its resident memory.
// A smaller file is copied: a window that small pages hold costs the few
// windows of a small file more than mapping saves.
inline constexpr std::uint64_t kMinMappedBytes = 2 * kMinPartBytes;
// After a window that small pages hold, the next 1, 2, 4, ... 64 windows are
// copied before one is mapped again: a file in small pages costs a few
// mapped windows in all. A file read back from the disk is in small pages
// only where the read-ahead began (its first 16 windows here) and in a few
// windows further on; when the part's last window is in a huge page, the
// copies stop at 2 windows, so that little of such a file is copied.
inline constexpr std::uint64_t kMaxCopiedWindows = 64;
inline constexpr std::uint64_t kMaxCopiedWindowsBeforeHuge = 2;

// When a part tries to map a window again, after windows in small pages.
struct MapRetry {
  std::uint64_t Copied = 1;  // windows to copy, from the next one in small pages on
  std::uint64_t Most = 0;    // at most that many; 0 until a window was in small pages

  // The first window in small pages asks whether the part's last window is
  // in a huge page (`hugeAhead`, asked once); returns the windows to copy.
  [[nodiscard]] bool Asks() const { return Most == 0; }
  std::uint64_t InSmallPages(bool hugeAhead) {
    if (Most == 0) {
      Most = hugeAhead ? kMaxCopiedWindowsBeforeHuge : kMaxCopiedWindows;
    }
    const std::uint64_t copy = Copied;
    Copied = std::min(2 * Copied, Most);
    return copy;
  }
  void InAHugePage() { Copied = 1; }
};

// What the SIGBUS handler found in the calling thread's windows.
enum class WindowFault {
  None,
  Cut,         // the page lay past the file's end: the file was cut under the reader
  ReadFailed,  // the page lay in the file: the system failed to read it
};

// A stretch of address space, reserved for one part, in which its windows
// are mapped one after the other at a huge page's boundary, so that a huge
// page of the page cache can map one whole. The calling thread's window is
// what the SIGBUS handler covers; one area a thread at a time.
class WindowArea {
 public:
  explicit WindowArea(std::uint64_t page) : page_(page) {}
  ~WindowArea();
  WindowArea(const WindowArea&) = delete;
  WindowArea& operator=(const WindowArea&) = delete;

  // Reserves the area and unblocks SIGBUS in the calling thread until the
  // area is gone; false when either cannot be had (nothing is then mapped).
  bool Reserve();
  // Maps `bytes` of the file from `offset` (a window's start) in place of
  // the window before; nullptr when it cannot be mapped.
  const std::uint8_t* Map(int fd, std::uint64_t offset, std::uint64_t bytes);
  // True when one huge page maps the window: touching its first and its
  // last page takes a single fault.
  [[nodiscard]] bool HeldByOneHugePage() const;
  // The first fault the handler covered in a window of this area.
  [[nodiscard]] static WindowFault Fault();

 private:
  [[nodiscard]] std::uint64_t ReservedBytes() const { return 2 * kWindowBytes + page_; }

  std::uint64_t page_;
  sigset_t savedMask_{};  // the thread's signal mask before Reserve
  bool unblocked_ = false;
  void* reserved_ = nullptr;
  std::uint8_t* base_ = nullptr;
};

// True when the SIGBUS lay in the calling thread's mapped window: the rest of
// the window then reads as zeros. Async-signal-safe.
bool CoverCutWindow(const siginfo_t& info);

// Called by InstallStopHandlers once its handler is on SIGBUS, before any
// thread starts.
void NoteCutWindowsCovered();
// True once the stop handler covers SIGBUS: only then may a window be mapped.
// A caller that ignores SIGBUS keeps it ignored, and the fault of a cut
// window would then end the run whatever it ignores.
bool CutWindowsAreCovered();

}  // namespace feteroll::internal
