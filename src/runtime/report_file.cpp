// Writing the report: through a stream, by a new file renamed over the old
// report, or over the old report in place.
#include "runtime/report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/file_attributes.h"
#include "runtime/stop.h"

namespace feteroll {

namespace {

constexpr int kMaxLinks = 40;  // as the system follows at most 40 symbolic links

// The steps of a replace whose failure may mean writing in place instead.
enum class Step { CountLinks, MakeNewFile, KeepAttributes, TakeName };

// The one list of reasons an existing report is written over in place
// instead of replaced: several links (a rename would part them); a folder
// that takes no new file for lack of permission; attributes (owner, group,
// mode, extended attributes) the new file cannot be given; a rename the
// system refuses (a sticky folder, a bind-mounted report). Any other failure
// (no space, no inode, no descriptor, a read-only file system ...) is a
// run-time error, with the old report whole.
struct Failure {
  Step At;
  int Error;
};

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
bool IsNoUnnamedFile(const Failure& f) { return f.At == Step::MakeNewFile && f.Error == EOPNOTSUPP; }

std::optional<std::string> Reason(int error) { return std::string(std::strerror(error)); }

// A path cut at its last slash: the folder ("." when there is none) and the
// name in it.
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return {".", path};
  }
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Opens `folder` (relative to `from`) for the later steps; 0 or the errno.
int OpenFolder(int from, const std::string& folder, UniqueFd& fd) {
  const int opened = AboveStandardDescriptors(::openat(from, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (opened < 0) {
    return errno;
  }
  fd.Reset(opened);
  return 0;
}

// The folder and the name of the file a path ends at, through symbolic
// links at its end, each link read relative to the folder it is in: no path
// is put together, so no length limit of a whole path applies.
int Locate(const std::string& path, UniqueFd& folder, std::string& name) {
  auto [folderPath, last] = Split(path);
  if (const int e = OpenFolder(AT_FDCWD, folderPath, folder); e != 0) {
    return e;
  }
  name = std::move(last);
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) {
      return 0;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(folder.Get(), name.c_str(), target.data(), target.size());
    if (n < 0) {
      return errno;
    }
    target.resize(static_cast<std::size_t>(n));
    auto [targetFolder, targetName] = Split(target);
    UniqueFd next;
    if (const int e = OpenFolder(folder.Get(), targetFolder, next); e != 0) {
      return e;
    }
    folder = std::move(next);
    name = std::move(targetName);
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

// The first `limit` bytes of the file (fewer when it is shorter), or nothing
// when it cannot be read.
std::optional<std::string> ReadHead(int fd, std::uint64_t limit) {
  std::string head(static_cast<std::size_t>(limit), '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head;
}

// Makes the new file, unnamed or named, in the folder, and gives it the old
// report's attributes when it replaces one (`old` open); nothing, or the
// step that failed.
std::optional<Failure> MakeNewFile(int folder, internal::TemporaryFile& file, const UniqueFd& old,
                                   const struct stat& oldStat, bool named) {
  // A new report is made as any new file is: 0666 less the umask, or as the
  // folder's default ACL says. One that replaces a report stays private
  // until it has the old report's attributes.
  const mode_t mode = old.IsOpen() ? 0600 : 0666;
  if (const int e = named ? internal::MakeNamed(folder, mode, file) : internal::MakeUnnamed(folder, mode, file);
      e != 0) {
    return Failure{Step::MakeNewFile, e};
  }
  if (old.IsOpen() && !internal::KeepAttributes(file.Fd.Get(), old.Get(), oldStat)) {
    internal::Discard(file);
    return Failure{Step::KeepAttributes, EPERM};
  }
  return std::nullopt;
}

// Writes the bytes at the descriptor's offset, or from `offset` on when it is
// not negative. A regular file that stores fewer bytes than asked is full or
// at its size limit: error 101.
void WriteOut(int fd, std::string_view bytes, bool regular, off_t offset = -1) {
  while (!bytes.empty()) {
    const ssize_t n =
        offset < 0 ? ::write(fd, bytes.data(), bytes.size()) : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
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
  CheckOk(::fstat(report.Get(), &before));
  const auto length = static_cast<off_t>(bytes.size());
  if (length > 0) {
    int rc = 0;
    while ((rc = ::fallocate(report.Get(), 0, 0, length)) != 0 && errno == EINTR) {
    }
    // A file system without fallocate is written as it is.
    if (rc != 0 && errno != EOPNOTSUPP) {
      const int e = errno;
      // A reservation that failed part-way may have lengthened the file.
      if (::ftruncate(report.Get(), before.st_size) != 0) {
        RunErrorStop(errno);
      }
      RunErrorStop(e);
    }
  }
  WriteOut(report.Get(), bytes, true, 0);
  CheckOk(::ftruncate(report.Get(), length));
  CheckOk(::fsync(report.Get()));
  CheckOk(report.Close());
}

}  // namespace

std::optional<std::string> ReportFile::Open(const std::string& path, const ReplaceRule& rule) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      return Reason(errno);
    }
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return std::string("it is a symbolic link to nothing; ") + ProgramName() + " does not create its target";
    }
    auto [folderPath, name] = Split(path);
    ByRename way;
    way.Name = std::move(name);
    if (way.Name.empty()) {
      return Reason(EISDIR);
    }
    if (const int e = OpenFolder(AT_FDCWD, folderPath, way.Folder); e != 0) {
      return Reason(e);
    }
    if (const auto failure = MakeNewFile(way.Folder.Get(), way.New, way.Old, way.OldStat, false);
        failure && !IsNoUnnamedFile(*failure)) {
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
    const int fd = AboveStandardDescriptors(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) {
      return Reason(errno);
    }
    OpenStream(fd, UniqueFd(fd));
    return std::nullopt;
  }
  UniqueFd folder;
  std::string name;
  if (const int e = Locate(path, folder, name); e != 0) {
    return Reason(e);
  }
  return OpenRegular(std::move(folder), std::move(name), rule);
}

std::optional<std::string> ReportFile::OpenRegular(UniqueFd folder, std::string name, const ReplaceRule& rule) {
  // Opened for writing at once, which proves it may be written; for reading
  // too where it may be, so that the rule can look at it.
  constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(folder.Get(), name.c_str(), O_RDWR | kFlags);
  const bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(folder.Get(), name.c_str(), O_WRONLY | kFlags);
  }
  ByRename way{std::move(folder), std::move(name), {}, UniqueFd(AboveStandardDescriptors(fd)), {}};
  if (!way.Old.IsOpen() || ::fstat(way.Old.Get(), &way.OldStat) != 0) {
    return Reason(errno);
  }
  const auto size = static_cast<std::uint64_t>(way.OldStat.st_size);
  const std::optional<std::string> head =
      readable ? ReadHead(way.Old.Get(), std::min(size, rule.ReadLimit)) : std::nullopt;
  if (const char* refusal = rule.Refuses == nullptr ? nullptr : rule.Refuses(size, head)) {
    return std::string(refusal);
  }
  std::optional<Failure> failure;
  if (way.OldStat.st_nlink > 1) {
    failure = Failure{Step::CountLinks, 0};
  } else if (failure = MakeNewFile(way.Folder.Get(), way.New, way.Old, way.OldStat, false);
             failure && IsNoUnnamedFile(*failure)) {
    failure.reset();  // the new file is made, named, at the commit
  }
  if (failure) {
    if (!FallsBackToInPlace(*failure)) {
      RunErrorStop(failure->Error);
    }
    way_ = InPlace{std::move(way.Old)};
  } else {
    way_ = std::move(way);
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
    WriteOut(stream->Fd, bytes, stream->Regular);
    CheckOk(stream->Owned.Close());
  } else if (auto* rename = std::get_if<ByRename>(&way_)) {
    Replace(*rename, bytes);
  } else if (auto* inPlace = std::get_if<InPlace>(&way_)) {
    WriteInPlace(inPlace->Report, bytes);
  }
  way_ = std::monostate{};
}

void ReportFile::Replace(ByRename& way, std::string_view bytes) {
  // A replace the system refuses for one of the listed reasons writes the
  // old report in place; any other failure stops the run.
  const auto inPlaceOrStop = [&](const Failure& failure) {
    if (!way.Old.IsOpen() || !FallsBackToInPlace(failure)) {
      RunErrorStop(failure.Error);
    }
    WriteInPlace(way.Old, bytes);
  };
  // Where the folder takes no unnamed file, the named one is made now, as
  // late as it can be.
  if (!way.New.Fd.IsOpen()) {
    if (const auto failure = MakeNewFile(way.Folder.Get(), way.New, way.Old, way.OldStat, true)) {
      inPlaceOrStop(*failure);
      return;
    }
  }
  WriteOut(way.New.Fd.Get(), bytes, true);
  // The data reaches the disk before the name does, so whichever name a
  // crash leaves, it names a whole report: the old one or the new one.
  CheckOk(::fsync(way.New.Fd.Get()));
  if (const int e = internal::TakeName(way.New, way.Folder.Get(), way.Name); e != 0) {
    struct stat folder {};
    if (e == ENOENT && ::fstat(way.Folder.Get(), &folder) == 0 && folder.st_nlink == 0) {
      RunErrorStop(kErrorFolderRemoved);
    }
    inPlaceOrStop(Failure{Step::TakeName, e});
    return;
  }
  internal::Discard(way.New);
  CheckOk(way.Old.Close());
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace feteroll
