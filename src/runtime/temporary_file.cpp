// The new file of a replace: unnamed where the file system allows, named
// otherwise, and the one name the stops remove.
#include "runtime/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "runtime/held_signals.h"
#include "runtime/stop.h"

namespace feteroll::internal {

namespace {

// The run's named temporary file, for error stops and signal handlers: state
// the whole process shares, kept where a signal handler may read it. The
// folder is the descriptor the report file holds for the whole run.
int g_pendingFolder = -1;
std::array<char, 64> g_pendingName{};
volatile std::sig_atomic_t g_hasPending = 0;

constexpr std::string_view kPrefix = ".feteroll-report-";
constexpr int kAttempts = 100;

// A fresh name: the prefix and six letters from the kernel's random source
// (or, should that fail, the clock and the process number).
std::string RandomName() {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    timespec ticks{};
    ::clock_gettime(CLOCK_MONOTONIC, &ticks);
    auto seed = static_cast<unsigned long>(ticks.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20);
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string name(kPrefix);
  for (const unsigned char b : bytes) {
    name += kLetters[b % kLetters.size()];
  }
  return name;
}

// Removes the named temporary file of the run, if any: called by error
// stops, exits and signal handlers, so async-signal-safe.
void DiscardPendingTemporary() {
  if (g_hasPending != 0) {
    ::unlinkat(g_pendingFolder, g_pendingName.data(), 0);
    g_hasPending = 0;
  }
}

// Records the file's new name, for Discard and for every stop. Signals are
// held by the caller while the name changes.
void SetPending(int folder, const std::string& name, TemporaryFile& file) {
  static bool registered = false;
  if (!registered) {
    AtEveryStop(DiscardPendingTemporary);
    registered = true;
  }
  file.Name = name;
  file.Named = true;
  g_hasPending = 0;
  g_pendingFolder = folder;
  std::memcpy(g_pendingName.data(), name.c_str(), name.size() + 1);
  g_hasPending = 1;
}

// Links the unnamed file under `name` in the folder: by its descriptor where
// the system allows that (Linux 6.10 on, or CAP_DAC_READ_SEARCH), else
// through its name in /proc. 0 or the errno.
int Link(int fd, int folder, const std::string& name) {
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
    return 0;
  }
  if (errno == EEXIST) {
    return errno;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int Hold(int fd, TemporaryFile& file) {
  fd = AboveStandardDescriptors(fd);
  if (fd < 0) {
    return errno;
  }
  file.Fd.Reset(fd);
  return 0;
}

}  // namespace

int MakeUnnamed(int folder, mode_t mode, TemporaryFile& file) {
  const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) {
    // Kernels that do not know O_TMPFILE see O_DIRECTORY and say EISDIR.
    return errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
  }
  if (const int e = Hold(fd, file); e != 0) {
    return e;
  }
  file.Named = false;
  return 0;
}

int MakeNamed(int folder, mode_t mode, TemporaryFile& file) {
  // No signal comes between making the file and recording its name.
  const HeldSignals held;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = RandomName();
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
      continue;
    }
    if (fd < 0) {
      return errno;
    }
    SetPending(folder, name, file);
    if (const int e = Hold(fd, file); e != 0) {
      Discard(file);
      return e;
    }
    return 0;
  }
  return EEXIST;
}

int TakeName(TemporaryFile& file, int folder, const std::string& name) {
  const HeldSignals held;
  for (int attempt = 0; !file.Named && attempt < kAttempts; ++attempt) {
    const std::string temporary = RandomName();
    if (const int e = Link(file.Fd.Get(), folder, temporary); e == 0) {
      SetPending(folder, temporary, file);
    } else if (e != EEXIST) {
      return e;
    }
  }
  if (!file.Named) {
    return EEXIST;
  }
  if (::renameat(folder, file.Name.c_str(), folder, name.c_str()) != 0) {
    const int e = errno;
    Discard(file);
    return e;
  }
  g_hasPending = 0;
  file.Named = false;
  file.Name.clear();
  return 0;
}

int TakeNewName(TemporaryFile& file, int folder, const std::string& name) {
  return file.Named ? EEXIST : Link(file.Fd.Get(), folder, name);
}

void Discard(TemporaryFile& file) {
  file.Fd.Reset();
  if (file.Named) {
    const HeldSignals held;
    DiscardPendingTemporary();
    file.Named = false;
    file.Name.clear();
  }
}

int ProbeNamedFile(int folder, int (*probe)(int fd)) {
  TemporaryFile file;
  if (const int e = MakeNamed(folder, 0600, file); e != 0) {
    return e;
  }
  int e = probe(file.Fd.Get());
  if (e == 0) {
    const HeldSignals held;
    // Never over another file: a file system that cannot promise that
    // (EINVAL) is not asked.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const std::string renamed = RandomName();
      if (::renameat2(folder, file.Name.c_str(), folder, renamed.c_str(), RENAME_NOREPLACE) == 0) {
        SetPending(folder, renamed, file);
        break;
      }
      if (errno != EEXIST) {
        e = errno == EINVAL ? 0 : errno;
        break;
      }
    }
  }
  Discard(file);
  return e;
}

}  // namespace feteroll::internal
