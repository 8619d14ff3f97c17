// Writing the report: through a console stream, directly to a device, by a
// temporary file renamed over the old report, or over the old report in place.
#include "runtime/report_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/pending_report.h"
#include "runtime/stop.h"

namespace feteroll {

namespace {

// The unfinished report of the run, for error stops and signal handlers:
// state the whole process shares, kept where signal handlers may read it.
char g_pendingPath[PATH_MAX + 64];
volatile std::sig_atomic_t g_hasPending = 0;

constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at, for a link whose final target
// does not exist yet: writing through it creates that target.
int FollowDanglingLinks(std::string& path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISLNK(st.st_mode)) {
      return 0;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      return errno;
    }
    target.resize(static_cast<std::size_t>(n));
    if (target.front() == '/') {
      path = target;
    } else {
      path = DirectoryOf(path).append("/").append(target);
    }
  }
  return ELOOP;
}

// The console descriptor whose file this is, or -1.
int ConsoleFdOf(const struct stat& st) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat console {};
    if (::fstat(fd, &console) == 0 && console.st_dev == st.st_dev && console.st_ino == st.st_ino) {
      return fd;
    }
  }
  return -1;
}

// Six letters for a temporary file's name, from the kernel's random source
// (or, should that fail, the clock and the process number).
std::string RandomLetters() {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    timespec ticks{};
    ::clock_gettime(CLOCK_MONOTONIC, &ticks);
    auto seed = static_cast<unsigned long>(ticks.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(seed);
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      b ^= static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string letters;
  for (const unsigned char b : bytes) {
    letters += kLetters[b % kLetters.size()];
  }
  return letters;
}

// A descriptor the report is written through never takes the number of a
// standard descriptor the caller closed (`>&-`, `2>&-`): console and error
// lines written there would land in the report. Moves it above them; -1 with
// errno set on failure (the descriptor is then closed).
int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int e = errno;
  ::close(fd);
  errno = e;
  return moved;
}

// Makes the temporary file in the folder with the given mode, which the
// umask or the folder's default ACL then narrows as for any new file; signals
// are held until its name is recorded, so none can leave it behind.
int MakeTemporary(const std::string& folder, unsigned mode, std::string& name, int& fd) {
  const HeldSignals held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + "/.feteroll-report-" + RandomLetters();
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EEXIST) {
      break;
    }
  }
  if (fd >= 0 && (fd = AboveStandardDescriptors(fd)) < 0) {
    const int e = errno;
    ::unlink(name.c_str());
    return e;
  }
  if (fd < 0) {
    return errno;
  }
  if (!internal::SetPendingReport(name.c_str())) {
    ::close(fd);
    ::unlink(name.c_str());
    fd = -1;
    return ENAMETOOLONG;
  }
  return 0;
}

// Writes the bytes at the descriptor's offset (or at `offset` when it is not
// negative). A regular file that stores fewer bytes than asked is full or at
// its size limit: error 101.
void WriteOut(int fd, std::string_view bytes, bool regular, off_t offset = -1) {
  while (!bytes.empty()) {
    const ssize_t n =
        offset < 0 ? ::write(fd, bytes.data(), bytes.size()) : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      RunErrorStop(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (offset >= 0) {
      offset += n;
    }
    if (!bytes.empty() && regular) {
      RunErrorStop(kErrorShortWrite);
    }
  }
}

void CheckOk(int rc) {
  if (rc != 0) {
    RunErrorStop(errno);
  }
}

void CloseOrStop(int& fd) {
  const int rc = ::close(fd);
  fd = -1;
  if (rc != 0 && errno != EINTR) {
    RunErrorStop(errno);
  }
}

// The names of a file's extended attributes; false when they cannot be read.
bool AttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  const ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size < 0) {
    return errno == ENOTSUP;  // a file system without attributes: there are none
  }
  std::string list(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ::flistxattr(fd, list.data(), list.size());
  if (got < 0) {
    return false;
  }
  list.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    names.push_back(list.substr(at, end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return true;
}

bool CopyAttributes(int from, int to) {
  std::vector<std::string> wanted;
  std::vector<std::string> present;
  if (!AttributeNames(from, wanted) || !AttributeNames(to, present)) {
    return false;
  }
  // What the new file got on its own (a folder's default ACL) but the old one lacks.
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  for (const std::string& name : wanted) {
    const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) {
      return false;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (got < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return false;
    }
  }
  return true;
}

// Gives the new file the old one's owner, group, extended attributes and mode
// bits (owner and group first: changing them clears set-ID bits); false when
// any of them cannot be kept.
bool KeepAttributes(int newFd, int oldFd, const struct stat& old) {
  struct stat now {};
  if (::fstat(newFd, &now) != 0) {
    return false;
  }
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(newFd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  if (!CopyAttributes(oldFd, newFd) || ::fchmod(newFd, old.st_mode & 07777U) != 0) {
    return false;
  }
  return ::fstat(newFd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
         (now.st_mode & 07777U) == (old.st_mode & 07777U);
}

}  // namespace

namespace internal {

bool SetPendingReport(const char* path) {
  const std::size_t n = std::strlen(path);
  if (n >= sizeof g_pendingPath) {
    return false;
  }
  g_hasPending = 0;
  std::memcpy(g_pendingPath, path, n + 1);
  g_hasPending = 1;
  return true;
}

void ClearPendingReport() { g_hasPending = 0; }

void DiscardPendingReport() {
  if (g_hasPending != 0) {
    ::unlink(g_pendingPath);
    g_hasPending = 0;
  }
}

}  // namespace internal

AtomicReport::~AtomicReport() {
  DiscardTemporary();
  for (int* fd : {&existingFd_, &temporaryFd_}) {
    if (*fd >= 0) {
      ::close(*fd);
    }
  }
  if (ownsStream_ && streamFd_ >= 0) {
    ::close(streamFd_);
  }
}

void AtomicReport::DiscardTemporary() {
  if (temporaryFd_ >= 0) {
    ::close(temporaryFd_);
    temporaryFd_ = -1;
  }
  if (!temporary_.empty()) {
    const HeldSignals held;
    ::unlink(temporary_.c_str());
    internal::ClearPendingReport();
    temporary_.clear();
  }
}

void AtomicReport::OpenStream(int fd) {
  mode_ = Mode::Stream;
  streamFd_ = fd;
  struct stat st {};
  streamRegular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int AtomicReport::Open(const std::string& path) {
  if (path.empty()) {
    return ENOENT;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      return errno;
    }
    // A new report, or a symbolic link to one: made beside its final name.
    target_ = path;
    if (const int e = FollowDanglingLinks(target_); e != 0) {
      return e;
    }
    // Made as any new file is, 0666 less the umask or as the folder's
    // default ACL says, so it needs no mode of its own afterwards.
    if (const int e = MakeTemporary(DirectoryOf(target_), 0666, temporary_, temporaryFd_); e != 0) {
      return e;
    }
    mode_ = Mode::Replace;
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    return EISDIR;
  }
  // The console's own file: writing it as a pipe would get it keeps the
  // lines already there (a log appended to) and the order of the messages.
  if (const int console = ConsoleFdOf(st); console >= 0) {
    OpenStream(console);
    return 0;
  }
  const int fd = AboveStandardDescriptors(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd < 0) {
    return errno;
  }
  if (::fstat(fd, &existing_) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  if (!S_ISREG(existing_.st_mode)) {
    OpenStream(fd);
    ownsStream_ = true;
    return 0;
  }
  existingFd_ = fd;
  mode_ = Mode::InPlace;
  if (existing_.st_nlink != 1) {
    return 0;  // a rename would split the links
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return 0;
  }
  target_ = resolved;
  std::free(resolved);
  // A folder that takes no new file leaves the report to be written in place.
  // The temporary file stays private until Commit gives it the old report's
  // owner and mode.
  if (MakeTemporary(DirectoryOf(target_), 0600, temporary_, temporaryFd_) == 0) {
    mode_ = Mode::Replace;
  } else {
    temporary_.clear();
  }
  return 0;
}

void AtomicReport::Write(std::string_view bytes) { bytes_.append(bytes); }

void AtomicReport::Commit() {
  switch (mode_) {
    case Mode::Closed: return;
    case Mode::Stream:
      WriteOut(streamFd_, bytes_, streamRegular_);
      if (ownsStream_) {
        CloseOrStop(streamFd_);
      }
      break;
    case Mode::Replace: {
      WriteOut(temporaryFd_, bytes_, true);
      if (existingFd_ >= 0) {
        if (!KeepAttributes(temporaryFd_, existingFd_, existing_)) {
          DiscardTemporary();
          CommitInPlace();
          break;
        }
      }
      CheckOk(::fsync(temporaryFd_));
      CloseOrStop(temporaryFd_);
      bool renamed = false;
      {
        const HeldSignals held;
        renamed = ::rename(temporary_.c_str(), target_.c_str()) == 0;
        if (renamed) {
          // The data reached the disk before the rename, so whichever name a
          // crash leaves, it names a whole report: the old one or the new one.
          internal::ClearPendingReport();
          temporary_.clear();
        }
      }
      if (!renamed) {
        // A rename the system refuses (a sticky folder, a bind-mounted
        // report): an existing report is written in place instead.
        const int e = errno;
        DiscardTemporary();
        if (existingFd_ < 0) {
          RunErrorStop(e);
        }
        CommitInPlace();
        break;
      }
      if (existingFd_ >= 0) {
        CloseOrStop(existingFd_);
      }
      break;
    }
    case Mode::InPlace: CommitInPlace(); break;
  }
  mode_ = Mode::Closed;
}

void AtomicReport::CommitInPlace() {
  // No signal cuts the old report's new text in two.
  const HeldSignals held;
  WriteOut(existingFd_, bytes_, true, 0);
  CheckOk(::ftruncate(existingFd_, static_cast<off_t>(bytes_.size())));
  CheckOk(::fsync(existingFd_));
  CloseOrStop(existingFd_);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace feteroll
