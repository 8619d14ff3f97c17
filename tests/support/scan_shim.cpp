// A library the end-to-end tests preload into a run (LD_PRELOAD) to change
// the user file under its scan at a known moment, as another program could
// at any moment:
//
//   FETEROLL_SCAN_SHIM_CUT=PATH     the first pread(2) or mmap(2) of the file
//                                   PATH cuts it to nothing just before the
//                                   call goes on
//   FETEROLL_SCAN_SHIM_REGROW=FROM  the cut file then gets FROM's bytes again,
//                                   as `cp FROM PATH` gives them: right after
//                                   the read that cut it, or, after a mapping
//                                   (whose pages can then only fault), at the
//                                   next read, file mapping or munmap
//   FETEROLL_SCAN_SHIM_UNREADABLE=PATH  the first mapping of the file PATH
//                                   maps an empty file in its place, the
//                                   file itself unchanged: its pages fault
//                                   as pages the system fails to read do
//   FETEROLL_SCAN_SHIM_REGROW_AT=fstat  the regrowth a mapping left due
//                                   comes instead at the next fstat(2) of
//                                   the file, the one by which the run's
//                                   SIGBUS handler tells the fault's page
//                                   from the file's size: cp racing it
//   FETEROLL_SCAN_SHIM_SLOW=PATH    every pread(2) and mmap(2) of the file
//                                   PATH waits a millisecond first, so that
//                                   a scan lasts long enough to be stopped
//
// What it has done is shared by the run and every reader process the run
// forks: the file is cut once, whichever process reads it first.
//
// It calls nothing but the system, with no allocation: the run's own SIGBUS
// handler maps memory too, which passes through here untouched.
//
// Built without the fortified C library's inline pread, which would clash
// with the one defined here; the fortified program's own __pread_chk is
// defined here too.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

enum class Stage { Armed, RegrowDue, Done };
// In memory that the processes forked from the run share with it.
struct Shared {
  std::atomic<Stage> At{Stage::Armed};
  std::atomic<bool> Replaced{false};
};
Shared& State() {
  static Shared* const shared = [] {
    void* at = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(
        nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : new (at) Shared{};
  }();
  return *shared;
}
// Made when the library is loaded, before the run forks anything.
[[gnu::constructor]] void MakeState() { static_cast<void>(State()); }

// Whether `fd` is the file to cut (its path as /proc names it).
bool IsTheFile(int fd, const char* path) {
  std::array<char, 64> link{};
  std::array<char, PATH_MAX> target{};
  std::array<char, PATH_MAX> wanted{};
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link.data(), target.data(), target.size() - 1);
  return n > 0 && ::realpath(path, wanted.data()) != nullptr && std::strcmp(target.data(), wanted.data()) == 0;
}

// The file's bytes again, as cp writes them: cut, then written in blocks.
void Regrow() {
  const char* path = std::getenv("FETEROLL_SCAN_SHIM_CUT");
  const char* from = std::getenv("FETEROLL_SCAN_SHIM_REGROW");
  if (path == nullptr || from == nullptr) {
    return;
  }
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  const int out = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  // Off the stack: this may run in the SIGBUS handler, on its own small stack.
  static std::array<char, 65536> block{};
  for (ssize_t n = 0; in >= 0 && out >= 0 && (n = ::read(in, block.data(), block.size())) > 0;) {
    if (::write(out, block.data(), static_cast<std::size_t>(n)) != n) {
      break;
    }
  }
  ::close(in);
  ::close(out);
}

// Before a read or a mapping of `fd`: cuts the file the first time; true
// when the call cut it.
bool CutBefore(int fd) {
  const char* path = std::getenv("FETEROLL_SCAN_SHIM_CUT");
  if (fd < 0 || path == nullptr || State().At.load() != Stage::Armed || !IsTheFile(fd, path)) {
    return false;
  }
  Stage armed = Stage::Armed;
  if (!State().At.compare_exchange_strong(armed, Stage::RegrowDue)) {
    return false;
  }
  return ::truncate(path, 0) == 0;
}

bool RegrowsAtFstat() {
  const char* at = std::getenv("FETEROLL_SCAN_SHIM_REGROW_AT");
  return at != nullptr && std::strcmp(at, "fstat") == 0;
}

// A regrowth that a mapping left due.
void RegrowIfDue(bool atFstat = false) {
  if (atFstat != RegrowsAtFstat()) {
    return;
  }
  Stage due = Stage::RegrowDue;
  if (State().At.load() == Stage::RegrowDue && State().At.compare_exchange_strong(due, Stage::Done)) {
    Regrow();
  }
}

// A millisecond's wait before a read or a mapping of the slow file.
void WaitIfSlow(int fd) {
  const char* slow = std::getenv("FETEROLL_SCAN_SHIM_SLOW");
  if (fd >= 0 && slow != nullptr && IsTheFile(fd, slow)) {
    const timespec ms{0, 1'000'000};
    ::nanosleep(&ms, nullptr);
  }
}

// A read of `fd` by `read`, the C library's call.
template <typename Read>
ssize_t ReadAt(int fd, Read read) {
  WaitIfSlow(fd);
  const bool cut = CutBefore(fd);
  if (!cut && fd >= 0) {
    RegrowIfDue();
  }
  const ssize_t n = read();
  if (cut) {
    RegrowIfDue();
  }
  return n;
}

void* Map(const char* next, void* at, size_t size, int prot, int flags, int fd, off_t offset) {
  WaitIfSlow(fd);
  if (fd >= 0 && !CutBefore(fd)) {
    RegrowIfDue();
  }
  std::atomic<bool>& replaced = State().Replaced;
  const char* unreadable = std::getenv("FETEROLL_SCAN_SHIM_UNREADABLE");
  if (fd >= 0 && unreadable != nullptr && !replaced.load() && IsTheFile(fd, unreadable) && !replaced.exchange(true)) {
    const int empty = ::memfd_create("unreadable", MFD_CLOEXEC);
    void* mapped = Next<void* (*)(void*, size_t, int, int, int, off_t)>(next)(at, size, prot, flags, empty, 0);
    ::close(empty);
    return mapped;
  }
  return Next<void* (*)(void*, size_t, int, int, int, off_t)>(next)(at, size, prot, flags, fd, offset);
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* into, size_t size, off_t offset) {
  return ReadAt(fd, [&] { return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, into, size, offset); });
}
ssize_t pread64(int fd, void* into, size_t size, off_t offset) {
  return ReadAt(fd, [&] { return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, into, size, offset); });
}
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
ssize_t __pread_chk(int fd, void* into, size_t size, off_t offset, size_t room) {
  return ReadAt(fd, [&] {
    return Next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread_chk")(fd, into, size, offset, room);
  });
}
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
ssize_t __pread64_chk(int fd, void* into, size_t size, off_t offset, size_t room) {
  return ReadAt(fd, [&] {
    return Next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread64_chk")(fd, into, size, offset, room);
  });
}

void* mmap(void* at, size_t size, int prot, int flags, int fd, off_t offset) {
  return Map("mmap", at, size, prot, flags, fd, offset);
}
void* mmap64(void* at, size_t size, int prot, int flags, int fd, off_t offset) {
  return Map("mmap64", at, size, prot, flags, fd, offset);
}

int munmap(void* at, size_t size) {
  RegrowIfDue();
  return Next<int (*)(void*, size_t)>("munmap")(at, size);
}

int fstat(int fd, struct stat* st) {
  const char* path = std::getenv("FETEROLL_SCAN_SHIM_CUT");
  if (path != nullptr && State().At.load() == Stage::RegrowDue && IsTheFile(fd, path)) {
    RegrowIfDue(true);
  }
  return Next<int (*)(int, struct stat*)>("fstat")(fd, st);
}
int fstat64(int fd, struct stat64* st) {
  const char* path = std::getenv("FETEROLL_SCAN_SHIM_CUT");
  if (path != nullptr && State().At.load() == Stage::RegrowDue && IsTheFile(fd, path)) {
    RegrowIfDue(true);
  }
  return Next<int (*)(int, struct stat64*)>("fstat64")(fd, st);
}

}  // extern "C"
