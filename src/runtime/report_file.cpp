// Writing the report: through a stream, by a new file renamed over the old
// report, or over the old report in place.
#include "runtime/report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/file_attributes.h"
#include "runtime/file_io.h"
#include "runtime/stop.h"

namespace feteroll {

using internal::StopUnlessZero;
using internal::WriteAllOrStop;

namespace {

// The steps of a replace whose failure may mean writing in place instead.
enum class Step { CountLinks, MakeNewFile, KeepAttributes, TakeName };
struct Failure {
  Step At;
  int Error;
};

// The one list of reasons an existing report is written over in place
// instead of replaced: several links (a rename would part them); a folder
// that takes no new file for lack of permission; attributes (owner, group,
// mode, extended attributes) the new file cannot be given; a rename the
// system refuses (a sticky folder, a bind-mounted report). Any other failure
// (no space, no inode, no descriptor, a read-only file system ...) is a
// run-time error, with the old report whole.
bool FallsBackToInPlace(const Failure& f) {
  switch (f.At) {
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

// Writes the existing report over in place. Runs at once on one report take
// turns (the lock is held to the end of the flush), and the new length is
// reserved first, so that a full disk, a quota or a file size limit stops the
// run while the old report is still whole. Only a crash of the machine or
// SIGKILL during the write itself can leave it mixed.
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
  // A file system without fallocate is written as it is.
  if (rc != 0 && errno != EOPNOTSUPP) {
    const int e = errno;
    // A reservation that failed part-way may have lengthened the file.
    StopUnlessZero(::ftruncate(report.Get(), before.st_size));
    RunErrorStop(e);
  }
  WriteAllOrStop(report.Get(), bytes, true, 0);
  StopUnlessZero(::ftruncate(report.Get(), length));
  StopUnlessZero(::fsync(report.Get()));
  StopUnlessZero(report.Close());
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

std::optional<std::string> ReportFile::Open(const std::string& path, const ReplaceRule& rule) {
  ByRename way;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      return Reason(errno);
    }
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return std::string("it is a symbolic link to nothing; ") + ProgramName() + " does not create its target";
    }
    if (const int e = internal::LocateNewFile(path, way.At)) {
      return Reason(e);
    }
    if (const auto failure = MakeNewFile(way.At, way.New, way.Old, way.OldStat, false);
        failure && !NoUnnamedFile(failure)) {
      return Reason(failure->Error);
    }
    way_ = std::move(way);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    return Reason(EISDIR);
  }
  // The console's own file: writing it as a pipe would get it keeps the
  // lines already there (a log appended to) and the order of the messages.
  if (const int console = ConsoleFdOf(st); console >= 0) {
    OpenStream(console);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    UniqueFd device(AboveStandardDescriptors(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)));
    if (!device.IsOpen()) {
      return Reason(errno);
    }
    const int fd = device.Get();
    OpenStream(fd, std::move(device));
    return std::nullopt;
  }
  if (const int e = internal::LocateExistingFile(path, way.At)) {
    return Reason(e);
  }
  return OpenExisting(std::move(way), rule);
}

std::optional<std::string> ReportFile::OpenExisting(ByRename way, const ReplaceRule& rule) {
  // Opened for writing at once, which proves it may be written; for reading
  // too where it may be, so that the rule can look at it.
  constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(way.At.Folder.Get(), way.At.Name.c_str(), O_RDWR | kFlags);
  const bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(way.At.Folder.Get(), way.At.Name.c_str(), O_WRONLY | kFlags);
  }
  way.Old.Reset(AboveStandardDescriptors(fd));
  if (!way.Old.IsOpen() || ::fstat(way.Old.Get(), &way.OldStat) != 0) {
    return Reason(errno);
  }
  const auto size = static_cast<std::uint64_t>(way.OldStat.st_size);
  const auto head = readable ? internal::ReadUpTo(way.Old.Get(), std::min(size, rule.ReadLimit)) : std::nullopt;
  if (auto refusal = rule.Refuses == nullptr ? std::nullopt : rule.Refuses(size, head)) {
    return refusal;
  }
  std::optional<Failure> failure;
  if (way.OldStat.st_nlink > 1) {
    failure = Failure{Step::CountLinks, 0};
  } else if (failure = MakeNewFile(way.At, way.New, way.Old, way.OldStat, false); NoUnnamedFile(failure)) {
    failure.reset();
  }
  if (!failure) {
    way_ = std::move(way);
  } else if (FallsBackToInPlace(*failure)) {
    way_ = InPlace{std::move(way.Old)};
  } else {
    RunErrorStop(failure->Error);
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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace feteroll
