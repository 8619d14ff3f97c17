// Writing the report: through a stream, by a new file renamed over the old
// report, or over the old report in place.
#include "runtime/report_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/file_attributes.h"
#include "runtime/file_io.h"
#include "runtime/held_signals.h"
#include "runtime/stop.h"

namespace feteroll {

using internal::StopUnlessZero;
using internal::WriteAllOrStop;

namespace {

// How often a path whose name changes hands while it is opened is looked at.
constexpr int kLooks = 8;

// The steps of a replace whose failure may mean writing in place instead.
enum class Step { KeepEveryName, CountLinks, MakeNewFile, KeepAttributes, TakeName };
struct Failure {
  Step At;
  int Error;
};

// The one list of reasons an existing report is written over in place
// instead of replaced: a folder that keeps every name it holds (append-only
// or immutable: a rename would leave the new file's temporary name behind
// for good); several links (a rename would part them); a folder
// that takes no new file for lack of permission; attributes (owner, group,
// mode, extended attributes) the new file cannot be given; a rename the
// system refuses (a sticky folder, a bind-mounted report). Any other failure
// (no space, no inode, no descriptor, a read-only file system ...) is a
// run-time error, with the old report whole.
bool FallsBackToInPlace(const Failure& f) {
  switch (f.At) {
    case Step::KeepEveryName:
    case Step::CountLinks:
    case Step::KeepAttributes: return true;
    case Step::MakeNewFile: return f.Error == EACCES || f.Error == EPERM;
    case Step::TakeName: return f.Error == EACCES || f.Error == EPERM || f.Error == EXDEV || f.Error == EBUSY;
  }
  return false;
}

// The folder takes no unnamed file that can later be named: a named one is
// made instead, at the commit.
bool NoUnnamedFile(const std::optional<Failure>& f) {
  return f && f->At == Step::MakeNewFile && f->Error == EOPNOTSUPP;
}

std::optional<std::string> Reason(int error) { return std::string(std::strerror(error)); }

// Whether the file is on a file system whose files are the system's own
// (proc, sysfs, cgroup, debugfs and the like): what such a file holds and
// how large it says it is tell nothing about a report.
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

// Whether the folder keeps every name it holds (its append-only or immutable
// flag): no name can be taken from it, so a replace would leave its new
// file's temporary name behind. The flags are read through the folder's
// lookup descriptor (statx), which needs no right to list the folder: a
// folder the run may write but not read is told too. Where statx does not
// say, the folder is opened for reading to ask; false where that fails.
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

// The console descriptor whose file this is, or -1.
int ConsoleFdOf(const struct stat& st) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat console {};
    if (::fstat(fd, &console) == 0 && internal::SameInode(console, st)) {
      return fd;
    }
  }
  return -1;
}

// Writes the existing report over in place. Runs at once on one report take
// turns (the lock is held to the end of the flush), and the new length is
// reserved first, so that a full disk, a quota or a file size limit stops the
// run while the old report is still whole. Where the file system cannot
// reserve, the file size limit is still checked before the first byte. A
// write that fails after that cuts the file back to its old length, so no
// reserved zeros are left at its end. Only a crash of the machine or SIGKILL
// during the write itself, or a write the system fails part-way on a file
// system that cannot reserve, can leave it mixed.
void WriteInPlace(UniqueFd& report, std::string_view bytes) {
  // Waiting for another run's turn can still be ended by a signal.
  while (::flock(report.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      RunErrorStop(errno);
    }
  }
  const HeldSignals held;
  struct stat before {};
  StopUnlessZero(::fstat(report.Get(), &before));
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
  if (const int e = internal::WriteAll(report.Get(), bytes, true, 0); e != 0) {
    StopUnlessZero(::ftruncate(report.Get(), before.st_size));
    RunErrorStop(e);
  }
  StopUnlessZero(::ftruncate(report.Get(), length));
  StopUnlessZero(::fsync(report.Get()));
  StopUnlessZero(report.Close());
}

// Writes a new report under its own name in a folder that keeps every name
// (append-only), where no temporary name could be taken back. A failure
// during the write leaves what was written; that folder allows no less.
void WriteUnderItsOwnName(const internal::FileLocation& at, std::string_view bytes) {
  UniqueFd fd(AboveStandardDescriptors(
      ::openat(at.Folder.Get(), at.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)));
  if (!fd.IsOpen()) {
    RunErrorStop(errno);
  }
  WriteAllOrStop(fd.Get(), bytes, true);
  StopUnlessZero(::fsync(fd.Get()));
  StopUnlessZero(fd.Close());
}

// Makes the new file of a replace, unnamed or named, and gives it the old
// report's attributes where it replaces one; nothing, or the step that
// failed. A new report is made as any new file is (0666 less the umask, or as
// the folder's default ACL says); one that replaces a report stays private
// until it has the old report's attributes.
std::optional<Failure> MakeNewFile(internal::FileLocation& at, internal::TemporaryFile& file, const UniqueFd& old,
                                   const struct stat& oldStat, bool named) {
  const mode_t mode = old.IsOpen() ? 0600 : 0666;
  const int folder = at.Folder.Get();
  if (const int e = named ? internal::MakeNamed(folder, mode, file) : internal::MakeUnnamed(folder, mode, file)) {
    return Failure{Step::MakeNewFile, e};
  }
  if (old.IsOpen() && !internal::KeepAttributes(file.Fd.Get(), old.Get(), oldStat)) {
    internal::Discard(file);
    return Failure{Step::KeepAttributes, 0};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReportFile::Open(const std::string& path, const ReplaceRule& rule,
                                            std::span<const KeptFile> kept) {
  // A name that changes hands between its lookup and its open (a rename by
  // another program, which a FUSE folder makes likelier) is looked at again.
  for (int look = 0; look < kLooks; ++look) {
    internal::LookedUp found;
    if (const int e = internal::LookUpPath(path, found)) {
      return Reason(e);
    }
    bool lookAgain = false;
    auto reason = OpenFound(found, rule, kept, lookAgain);
    if (!lookAgain) {
      return reason;
    }
  }
  return std::string("it was replaced or moved each time it was opened; ") + ProgramName() + " leaves it as it is";
}

std::optional<std::string> ReportFile::OpenFound(internal::LookedUp& found, const ReplaceRule& rule,
                                                 std::span<const KeptFile> kept, bool& lookAgain) {
  switch (found.End) {
    case internal::PathEnd::Nothing: return OpenNew(std::move(found.At));
    case internal::PathEnd::Dangling:
      return std::string("it is a symbolic link to nothing; ") + ProgramName() + " does not create its target";
    case internal::PathEnd::UnsafeLink:
      return std::string(
                 "it is a symbolic link in a sticky folder anyone may write to, and neither you nor the folder's "
                 "owner owns it; ") +
             ProgramName() + " does not follow it";
    case internal::PathEnd::UnsafeFolderLink:
      return "its folder part goes through a symbolic link (\"" + found.At.Name +
             "\") in a sticky folder anyone may write to, and neither you nor the folder's owner owns it; " +
             ProgramName() + " does not follow it";
    case internal::PathEnd::File: break;
  }
  const struct stat& st = found.Stat;
  if (S_ISDIR(st.st_mode)) {
    return Reason(EISDIR);
  }
  for (const KeptFile& file : kept) {
    struct stat other {};
    if (file.Fd >= 0 && ::fstat(file.Fd, &other) == 0 && internal::SameInode(st, other)) {
      return std::string(file.Reason);
    }
  }
  // The console's own file: writing it as a pipe would get it keeps the
  // lines already there (a log appended to) and the order of the messages.
  if (const int console = ConsoleFdOf(st); console >= 0) {
    OpenStream(console);
    return std::nullopt;
  }
  // A file that only a descriptor still reaches, under no name a new report
  // could take.
  if (found.Magic && S_ISREG(st.st_mode)) {
    return std::string("it is a file that no longer has the name it was opened by; ") + ProgramName() +
           " cannot replace it";
  }
  if (S_ISBLK(st.st_mode)) {
    return std::string("it is a block device (a disk or a part of one), not a report; it is left as it is");
  }
  if (!S_ISREG(st.st_mode)) {
    // A link of /proc is opened through, as the system follows it; any other
    // name must still be the very file looked at.
    const int follow = found.Magic ? 0 : O_NOFOLLOW;
    UniqueFd device(AboveStandardDescriptors(
        ::openat(found.At.Folder.Get(), found.At.Name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | follow)));
    struct stat opened {};
    if (!device.IsOpen() || ::fstat(device.Get(), &opened) != 0) {
      lookAgain = !found.Magic && (errno == ENOENT || errno == ELOOP);
      return Reason(errno);
    }
    if (!internal::SameInode(opened, st)) {
      lookAgain = true;
      return std::nullopt;
    }
    const int fd = device.Get();
    OpenStream(fd, std::move(device));
    return std::nullopt;
  }
  if (OnPseudoFileSystem(found.Object.Get())) {
    return std::string(
        "it is a file of the system's own (on proc, sysfs or the like), not a report; it is left as it is");
  }
  return OpenExisting(found, rule, lookAgain);
}

std::optional<std::string> ReportFile::OpenNew(internal::FileLocation at) {
  // Such a folder may let a file be named, and then hold the system's own.
  if (OnPseudoFileSystem(at.Folder.Get())) {
    return std::string(
        "it is in a folder of the system's own (on proc, sysfs or the like), where no report can be made");
  }
  ByRename way;
  way.At = std::move(at);
  way.LinkOnly = FolderKeepsEveryName(way.At.Folder.Get());
  const auto failure = MakeNewFile(way.At, way.New, way.Old, way.OldStat, false);
  if (failure && !NoUnnamedFile(failure)) {
    return Reason(failure->Error);
  }
  // The named file is made at the commit; whether the run may make one in
  // the folder at all is known now, as it is where an unnamed one is made.
  if (failure && ::faccessat(way.At.Folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return Reason(errno);
  }
  way_ = std::move(way);
  return std::nullopt;
}

std::optional<std::string> ReportFile::OpenExisting(internal::LookedUp& found, const ReplaceRule& rule,
                                                    bool& lookAgain) {
  ByRename way;
  way.At = std::move(found.At);
  // Opened for writing at once, which proves it may be written; for reading
  // too where it may be, so that the rule can look at it. It must be the
  // file looked at: a name taken over by another file since is looked at
  // again.
  constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(way.At.Folder.Get(), way.At.Name.c_str(), O_RDWR | kFlags);
  bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(way.At.Folder.Get(), way.At.Name.c_str(), O_WRONLY | kFlags);
  }
  way.Old.Reset(AboveStandardDescriptors(fd));
  if (!way.Old.IsOpen() || ::fstat(way.Old.Get(), &way.OldStat) != 0) {
    lookAgain = errno == ENOENT || errno == ELOOP;
    return Reason(errno);
  }
  if (!internal::SameInode(way.OldStat, found.Stat) || !S_ISREG(way.OldStat.st_mode)) {
    lookAgain = true;
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(way.OldStat.st_size);
  std::optional<std::string> head;
  if (readable) {
    head = internal::ReadUpTo(way.Old.Get(), std::min(size, rule.ReadLimit));
    readable = head.has_value();
  }
  // A rule that reads the file cannot judge one it may not read: left as it is.
  if (rule.ReadLimit > 0 && size > 0 && !readable) {
    return std::string("it cannot be read, so ") + ProgramName() +
           " cannot tell whether it is a file it wrote; it is left as it is";
  }
  if (auto refusal = rule.Refuses == nullptr ? std::nullopt : rule.Refuses(size, head)) {
    return refusal;
  }
  head_ = std::move(head);
  std::optional<Failure> failure;
  if (FolderKeepsEveryName(way.At.Folder.Get())) {
    failure = Failure{Step::KeepEveryName, 0};
  } else if (way.OldStat.st_nlink > 1) {
    failure = Failure{Step::CountLinks, 0};
  } else if (failure = MakeNewFile(way.At, way.New, way.Old, way.OldStat, false); NoUnnamedFile(failure)) {
    failure.reset();
  }
  if (!failure) {
    way_ = std::move(way);
  } else if (FallsBackToInPlace(*failure)) {
    way_ = InPlace{std::move(way.Old)};
  } else {
    // The new file cannot be made here and now: as for a report that does
    // not exist yet, the path cannot be opened.
    return Reason(failure->Error);
  }
  return std::nullopt;
}

void ReportFile::OpenStream(int fd, UniqueFd owned) {
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  way_ = ToStream{fd, std::move(owned), regular};
}

void ReportFile::Commit(std::string_view bytes) {
  if (auto* stream = std::get_if<ToStream>(&way_)) {
    WriteAllOrStop(stream->Fd, bytes, stream->Regular);
    StopUnlessZero(stream->Owned.Close());
  } else if (auto* rename = std::get_if<ByRename>(&way_)) {
    Replace(*rename, bytes);
  } else if (auto* inPlace = std::get_if<InPlace>(&way_)) {
    WriteInPlace(inPlace->Report, bytes);
  }
  way_ = std::monostate{};
}

void ReportFile::Replace(ByRename& way, std::string_view bytes) {
  // A step the system refuses for one of the listed reasons writes the old
  // report in place; any other failure stops the run.
  const auto inPlaceOrStop = [&](const Failure& failure) {
    if (!way.Old.IsOpen() || !FallsBackToInPlace(failure)) {
      RunErrorStop(failure.Error);
    }
    WriteInPlace(way.Old, bytes);
  };
  // A new report in a folder that keeps every name, where there is no
  // unnamed file: a temporary name could never be taken back, so it is made
  // under its own name.
  if (way.LinkOnly && !way.New.Fd.IsOpen()) {
    return WriteUnderItsOwnName(way.At, bytes);
  }
  // Where the folder takes no unnamed file, the named one is made now, as
  // late as it can be.
  if (!way.New.Fd.IsOpen()) {
    if (const auto failure = MakeNewFile(way.At, way.New, way.Old, way.OldStat, true)) {
      return inPlaceOrStop(*failure);
    }
  }
  WriteAllOrStop(way.New.Fd.Get(), bytes, true);
  // The data reaches the disk before the name does, so whichever name a
  // crash leaves, it names a whole report: the old one or the new one.
  StopUnlessZero(::fsync(way.New.Fd.Get()));
  const bool unnamed = !way.New.Named;
  // A folder that keeps every name gets the new report under its own name
  // at once: a temporary name there could never be taken back.
  if (way.LinkOnly && unnamed) {
    const int e = internal::TakeNewName(way.New, way.At.Folder.Get(), way.At.Name);
    internal::Discard(way.New);
    if (e == ENOENT) {
      return WriteUnderItsOwnName(way.At, bytes);
    }
    if (e != 0) {
      RunErrorStop(e);
    }
    return;
  }
  if (const int e = internal::TakeName(way.New, way.At.Folder.Get(), way.At.Name)) {
    struct stat folder {};
    if (e == ENOENT && ::fstat(way.At.Folder.Get(), &folder) == 0 && folder.st_nlink == 0) {
      RunErrorStop(kErrorFolderRemoved);
    }
    // An unnamed file the system gives no way to name: a named one, then.
    if (e == ENOENT && unnamed) {
      internal::Discard(way.New);
      return Replace(way, bytes);
    }
    return inPlaceOrStop(Failure{Step::TakeName, e});
  }
  internal::Discard(way.New);
  StopUnlessZero(way.Old.Close());
}

}  // namespace feteroll
