// The report writer's steps on the system: what the open looks at, and the
// two ways of writing that need no new file.
#include "runtime/report_file_steps.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/file_io.h"
#include "runtime/held_signals.h"
#include "runtime/stop.h"

namespace feteroll::internal {

namespace {

// The largest old report an in-place write keeps a copy of, to put back
// should the write fail part-way.
constexpr std::uint64_t kPutBackLimit = std::uint64_t{64} << 20;

// Writes the old report's bytes back over an in-place write that failed
// part-way; whether it is whole again.
bool PutBack(int fd, const std::optional<std::string>& old) {
  return old && WriteAll(fd, *old, true, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(old->size())) == 0 &&
         ::fsync(fd) == 0;
}

[[noreturn]] void PutBackStop(int error) {
  RunErrorStop(error, std::string(std::strerror(error)) + "; the old report was put back whole");
}

}  // namespace

bool OnPseudoFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) {
    return false;
  }
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC: return true;
    default: return false;
  }
}

// The flags are read through the folder's lookup descriptor (statx), which
// needs no right to list the folder. Where statx does not say, the folder is
// opened for reading to ask; false where that fails.
bool FolderKeepsEveryName(int folder) {
  constexpr std::uint64_t kKeeps = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  struct statx sx {};
  if (::statx(folder, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & kKeeps) == kKeeps) {
    return (sx.stx_attributes & kKeeps) != 0;
  }
  const UniqueFd opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  return opened.IsOpen() && ::ioctl(opened.Get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (static_cast<unsigned>(flags) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

int ConsoleFdOf(const struct stat& st) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat console {};
    if (::fstat(fd, &console) == 0 && SameInode(console, st)) {
      return fd;
    }
  }
  return -1;
}

int ReadToItsEnd(int fd, std::uint64_t limit, std::string& bytes) {
  bytes.clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return errno;
  }
  std::array<char, 4096> block{};
  while (bytes.size() <= limit) {
    const std::size_t want = std::min<std::uint64_t>(block.size(), limit + 1 - bytes.size());
    const ssize_t n = ::read(fd, block.data(), want);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (n == 0) {
      break;
    }
    bytes.append(block.data(), static_cast<std::size_t>(n));
  }
  return 0;
}

int ProbeNewFile(int fd) {
  char back = 0;
  if (const int e = WriteAll(fd, "x", true, 0); e != 0) {
    return e == kErrorShortWrite ? EIO : e;
  }
  const ssize_t n = ::pread(fd, &back, 1, 0);
  if (n < 0) {
    return errno;
  }
  if (n != 1 || back != 'x') {
    return EIO;
  }
  return ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

// Runs at once on one report take turns (the lock is held to the end of the
// flush), and the new length is reserved first, so that a full disk, a quota
// or a file size limit stops the run while the old report is still whole.
// Where the file system cannot reserve, the file size limit is still checked
// before the first byte. A write or a cut that fails after that puts the old
// report back, read under the lock.
void WriteInPlaceOrStop(UniqueFd& report, std::string_view bytes) {
  // Waiting for another run's turn can still be ended by a signal.
  while (::flock(report.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      RunErrorStop(errno);
    }
  }
  const HeldSignals held;
  struct stat before {};
  StopUnlessZero(::fstat(report.Get(), &before));
  const auto oldSize = static_cast<std::uint64_t>(before.st_size);
  const std::optional<std::string> old = oldSize <= kPutBackLimit ? ReadUpTo(report.Get(), oldSize) : std::nullopt;
  const auto length = static_cast<off_t>(bytes.size());
  int rc = 0;
  while (length > 0 && (rc = ::fallocate(report.Get(), 0, 0, length)) != 0 && errno == EINTR) {
  }
  if (rc != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) {
    // A file system without fallocate: the one limit known beforehand.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(length) > limit.rlim_cur) {
      RunErrorStop(EFBIG);
    }
  } else if (rc != 0) {
    const int e = errno;
    // A reservation that failed part-way may have lengthened the file.
    StopUnlessZero(::ftruncate(report.Get(), before.st_size));
    RunErrorStop(e);
  }
  if (const int e = WriteAll(report.Get(), bytes, true, 0); e != 0) {
    // How much was written is not known: the old bytes go back, else the
    // file is cut back to its old length at least.
    if (PutBack(report.Get(), old)) {
      PutBackStop(e);
    }
    StopUnlessZero(::ftruncate(report.Get(), before.st_size));
    RunErrorStop(e);
  }
  if (::ftruncate(report.Get(), length) != 0) {
    const int e = errno;
    if (PutBack(report.Get(), old)) {
      PutBackStop(e);
    }
    RunErrorStop(e, std::string(std::strerror(e)) + "; the report holds the " + std::to_string(bytes.size()) +
                        " bytes of the new one followed by " +
                        std::to_string(oldSize - std::min<std::uint64_t>(oldSize, bytes.size())) +
                        " bytes of the old one");
  }
  StopUnlessZero(::fsync(report.Get()));
  StopUnlessZero(report.Close());
}

// A failure during the write leaves what was written; that folder allows no less.
void WriteUnderItsOwnNameOrStop(const FileLocation& at, std::string_view bytes) {
  UniqueFd fd(AboveStandardDescriptors(
      ::openat(at.Folder.Get(), at.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)));
  if (!fd.IsOpen()) {
    RunErrorStop(errno);
  }
  WriteAllOrStop(fd.Get(), bytes, true);
  StopUnlessZero(::fsync(fd.Get()));
  StopUnlessZero(fd.Close());
}

}  // namespace feteroll::internal
