// The mapped windows of the user file and the SIGBUS cover for a cut one.
#include "runtime/mapped_window.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>

namespace feteroll::internal {

namespace {

// The window the calling thread has mapped, [Begin, End), for the SIGBUS
// handler: the file it maps and the file offset of Begin, and the first fault
// the handler covered. Every reading thread has its own; the handler runs in
// the thread that touched the page.
struct WindowWatch {
  std::atomic<std::uintptr_t> Begin{0};
  std::atomic<std::uintptr_t> End{0};
  std::atomic<std::uintptr_t> Page{4096};
  std::atomic<int> Fd{-1};
  std::atomic<std::uint64_t> Offset{0};
  std::atomic<WindowFault> Fault{WindowFault::None};
};
constinit thread_local WindowWatch g_threadWindow;

// Whether the stop handler covers a SIGBUS: set once, before any thread starts.
bool g_busHandled = false;

long Faults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

WindowArea::~WindowArea() {
  g_threadWindow.Begin.store(0);
  g_threadWindow.End.store(0);
  if (reserved_ != nullptr) {
    ::munmap(reserved_, ReservedBytes());
  }
  if (unblocked_) {
    ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
  }
}

bool WindowArea::Reserve() {
  // A caller may hand the run a mask that blocks SIGBUS; a fault it blocks
  // ends the process at once, so this thread takes it while it maps.
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  if (::pthread_sigmask(SIG_UNBLOCK, &bus, &savedMask_) != 0) {
    return false;
  }
  unblocked_ = true;
  void* at = ::mmap(nullptr, ReservedBytes(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) {
    return false;
  }
  reserved_ = at;
  const auto misaligned = reinterpret_cast<std::uintptr_t>(at) % kWindowBytes;
  base_ = static_cast<std::uint8_t*>(at) + (misaligned == 0 ? 0 : kWindowBytes - misaligned);
  g_threadWindow.Page.store(page_);
  g_threadWindow.Fault.store(WindowFault::None);
  return true;
}

const std::uint8_t* WindowArea::Map(int fd, std::uint64_t offset, std::uint64_t bytes) {
  g_threadWindow.End.store(0);
  if (reserved_ == nullptr) {
    return nullptr;
  }
  if (::mmap(base_, bytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(offset)) == MAP_FAILED) {
    // The failed call may have removed the window before: hold the room
    // again, or else give the area up, so that nothing another thread
    // maps there is ever unmapped.
    if (::mmap(base_, kWindowBytes + page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1,
               0) == MAP_FAILED) {
      reserved_ = nullptr;
    }
    return nullptr;
  }
  g_threadWindow.Fd.store(fd);
  g_threadWindow.Offset.store(offset);
  g_threadWindow.Begin.store(reinterpret_cast<std::uintptr_t>(base_));
  g_threadWindow.End.store(reinterpret_cast<std::uintptr_t>(base_) + bytes);
  return base_;
}

// Small pages take one fault for each (the kernel maps at most a few dozen
// small pages around a fault), and so do pages not in the page cache yet
// (each a major fault, which reads them from the disk; copies read ahead
// further).
bool WindowArea::HeldByOneHugePage() const {
  const long before = Faults();
  const volatile std::uint8_t* bytes = base_;
  static_cast<void>(bytes[0]);
  static_cast<void>(bytes[kWindowBytes - page_]);
  return Faults() - before <= 1;
}

WindowFault WindowArea::Fault() { return g_threadWindow.Fault.load(); }

bool CoverCutWindow(const siginfo_t& info) {
  // An address that holds no page of the file (BUS_ADRERR), in this thread's
  // window: the file was cut, or the page could not be read, which its size
  // tells apart. From that page on the window reads as zeros; the scan sees
  // the fault once the window is done.
  if (info.si_code != BUS_ADRERR) {
    return false;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(info.si_addr);
  const std::uintptr_t begin = g_threadWindow.Begin.load();
  const std::uintptr_t end = g_threadWindow.End.load();
  if (address < begin || address >= end) {
    return false;
  }
  const std::uintptr_t intoPage = address % g_threadWindow.Page.load();
  void* page = static_cast<std::uint8_t*>(info.si_addr) - intoPage;
  const std::uint64_t pageOffset = g_threadWindow.Offset.load() + (address - intoPage - begin);
  struct stat st {};
  const bool inFile =
      ::fstat(g_threadWindow.Fd.load(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > pageOffset;
  if (::mmap(page, end - (address - intoPage), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
      MAP_FAILED) {
    return false;
  }
  WindowFault none = WindowFault::None;
  g_threadWindow.Fault.compare_exchange_strong(none, inFile ? WindowFault::ReadFailed : WindowFault::Cut);
  return true;
}

void NoteCutWindowsCovered() { g_busHandled = true; }

bool CutWindowsAreCovered() { return g_busHandled; }

}  // namespace feteroll::internal
