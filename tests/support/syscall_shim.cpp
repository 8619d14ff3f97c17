// A library the end-to-end tests preload into a run (LD_PRELOAD) to see the
// order in which it calls the system on the way to the disk, and to make the
// system behave as some file systems do. Each call goes on to the C
// library's own after its line is logged.
//
//   FETEROLL_SHIM_LOG=FILE     appends one line per call: "fsync INODE",
//                              "flock", "fallocate LENGTH", "pwrite LENGTH",
//                              "ftruncate LENGTH", "linkat NAME",
//                              "renameat FROM TO", "open-unnamed"
//   FETEROLL_SHIM_NO_TMPFILE=1 an unnamed file (O_TMPFILE) cannot be made:
//                              EOPNOTSUPP, as on a file system without them
//   FETEROLL_SHIM_NO_FLINK=1   an unnamed file cannot be linked, neither by
//                              its descriptor nor through /proc: ENOENT, as
//                              on an older system without /proc
//   FETEROLL_SHIM_STALL=fsync  the first fsync logs "stalled" and waits up to
//                              ten seconds for a signal to end the run
//                              before it goes on
//   FETEROLL_SHIM_STALL=linkat the same after the first linkat has linked,
//                              where signals are held: until one is pending
//   FETEROLL_SHIM_STALL=create the same right after the named new file
//                              (".feteroll-report-*") is made, before its
//                              name can have been recorded
//   FETEROLL_SHIM_CREATE_LOG=1 logs "create MODE" (octal) for each file made
//                              by openat (O_CREAT or O_TMPFILE)
//   FETEROLL_SHIM_NO_FALLOCATE=1  fallocate fails with EOPNOTSUPP, as on
//                              ext2 or ext3
//   FETEROLL_SHIM_PWRITE_FAILS=1  every pwrite fails with EIO
//   FETEROLL_SHIM_CUT_FAILS=1  an ftruncate that would shorten the file fails
//                              with EIO, as a disk that fails at the cut
//   FETEROLL_SHIM_CUT_FAILS=2  the same, and every pwrite after it fails too
//   FETEROLL_SHIM_SWAP="NAME FROM TO"  once, right after the first look-up
//                              of a path whose last name is NAME (stat, or
//                              openat with O_PATH), renames FROM to TO: another
//                              program swapping the file under the run
//   FETEROLL_SHIM_SWAP_AT=open with FETEROLL_SHIM_SWAP: instead right before
//                              the first open of NAME for writing
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void Log(const std::string& line) {
  const char* path = std::getenv("FETEROLL_SHIM_LOG");
  if (path == nullptr) {
    return;
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
  }
}

std::string Inode(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? std::to_string(st.st_ino) : "?";
}

bool Set(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

// The hooks of the writer's tests: a file's mode at its making, a swap
// right after a look-up.
void LogCreation(int flags, mode_t mode) {
  if (Set("FETEROLL_SHIM_CREATE_LOG", "1") && ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)) {
    char octal[16];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
    Log(std::string("create ") + octal);
  }
}

void Swap(const char* path, bool atOpen) {
  static bool swapped = false;
  const char* swap = std::getenv("FETEROLL_SHIM_SWAP");
  if (swap == nullptr || swapped || path == nullptr || Set("FETEROLL_SHIM_SWAP_AT", "open") != atOpen) {
    return;
  }
  // "NAME FROM TO": when a path ending in NAME is looked up, FROM is renamed to TO.
  const std::string order = swap;
  const std::size_t one = order.find(' ');
  const std::size_t two = order.find(' ', one + 1);
  const std::string name = order.substr(0, one);
  const std::string last = std::strrchr(path, '/') == nullptr ? path : std::strrchr(path, '/') + 1;
  if (one == std::string::npos || two == std::string::npos || last != name) {
    return;
  }
  swapped = true;
  const std::string from = order.substr(one + 1, two - one - 1);
  const std::string to = order.substr(two + 1);
  Log(::rename(from.c_str(), to.c_str()) == 0 ? "swapped" : "swap failed");
}

// Whether a cut has failed, for FETEROLL_SHIM_CUT_FAILS=2.
bool& CutFailed() {
  static bool failed = false;
  return failed;
}

// Logs "stalled" and waits up to ten seconds for a signal: where the run
// holds its signals, until one is pending; else the signal ends the run here.
void StallForASignal() {
  Log("stalled");
  sigset_t pending;
  for (int i = 0; i < 1000; ++i) {
    sigemptyset(&pending);
    if (::sigpending(&pending) == 0 && sigisemptyset(&pending) == 0) {
      break;
    }
    ::usleep(10000);
  }
}

int OpenAt(const char* next, int dirfd, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    Log("open-unnamed");
    if (Set("FETEROLL_SHIM_NO_TMPFILE", "1")) {
      errno = EOPNOTSUPP;
      return -1;
    }
  }
  LogCreation(flags, mode);
  if ((flags & (O_WRONLY | O_RDWR)) != 0 && (flags & O_CREAT) == 0) {
    Swap(path, true);
  }
  const int fd = Next<int (*)(int, const char*, int, ...)>(next)(dirfd, path, flags, mode);
  if ((flags & O_PATH) != 0) {
    Swap(path, false);
  }
  static bool stalled = false;
  if (fd >= 0 && (flags & O_CREAT) != 0 && std::strncmp(path, ".feteroll-report-", 17) == 0 &&
      Set("FETEROLL_SHIM_STALL", "create") && !stalled) {
    stalled = true;
    StallForASignal();
  }
  return fd;
}

// The mode argument follows the flags only when they create a file.
int OpenAtWith(const char* next, int dirfd, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  return OpenAt(next, dirfd, path, flags, mode);
}

}  // namespace

extern "C" {

int fsync(int fd) {
  Log("fsync " + Inode(fd));
  static bool stalled = false;
  if (Set("FETEROLL_SHIM_STALL", "fsync") && !stalled) {
    stalled = true;
    Log("stalled");
    for (int i = 0; i < 1000; ++i) {
      ::usleep(10000);
    }
  }
  return Next<int (*)(int)>("fsync")(fd);
}

int flock(int fd, int operation) {
  Log("flock");
  return Next<int (*)(int, int)>("flock")(fd, operation);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  Log("fallocate " + std::to_string(length));
  if (Set("FETEROLL_SHIM_NO_FALLOCATE", "1")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return Next<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}
int fallocate64(int fd, int mode, off_t offset, off_t length) { return fallocate(fd, mode, offset, length); }

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  Log("pwrite " + std::to_string(size));
  if (Set("FETEROLL_SHIM_PWRITE_FAILS", "1") || (CutFailed() && Set("FETEROLL_SHIM_CUT_FAILS", "2"))) {
    errno = EIO;
    return -1;
  }
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, size, offset);
}
ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t offset) { return pwrite(fd, bytes, size, offset); }

int ftruncate(int fd, off_t length) {
  Log("ftruncate " + std::to_string(length));
  struct stat st {};
  if (std::getenv("FETEROLL_SHIM_CUT_FAILS") != nullptr && ::fstat(fd, &st) == 0 && length < st.st_size) {
    CutFailed() = true;
    errno = EIO;
    return -1;
  }
  return Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}
int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  Log(std::string("linkat ") + newpath);
  if (Set("FETEROLL_SHIM_NO_FLINK", "1") && ((flags & AT_EMPTY_PATH) != 0 || std::strncmp(oldpath, "/proc/", 6) == 0)) {
    errno = ENOENT;
    return -1;
  }
  const int rc =
      Next<int (*)(int, const char*, int, const char*, int)>("linkat")(olddirfd, oldpath, newdirfd, newpath, flags);
  static bool stalled = false;
  if (rc == 0 && Set("FETEROLL_SHIM_STALL", "linkat") && !stalled) {
    stalled = true;
    StallForASignal();  // the run holds its signals here
  }
  return rc;
}

int stat(const char* path, struct stat* st) {
  const int rc = Next<int (*)(const char*, struct stat*)>("stat")(path, st);
  Swap(path, false);
  return rc;
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  Log(std::string("renameat ") + oldpath + " " + newpath);
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(olddirfd, oldpath, newdirfd, newpath);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAtWith("openat", dirfd, path, flags, args);
  va_end(args);
  return fd;
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAtWith("openat64", dirfd, path, flags, args);
  va_end(args);
  return fd;
}
// The fortified C library's own names for openat without a mode.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
int __openat_2(int dirfd, const char* path, int flags) { return OpenAt("__openat_2", dirfd, path, flags, 0); }
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
int __openat64_2(int dirfd, const char* path, int flags) { return OpenAt("__openat64_2", dirfd, path, flags, 0); }

}  // extern "C"
