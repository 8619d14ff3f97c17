#include "runtime/file_location.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace feteroll::internal {

namespace {

constexpr int kMaxLinks = 40;  // as many as the system follows

// Opens `folder` (relative to `from`) for lookups: 0 or the errno.
int OpenFolder(int from, const std::string& folder, UniqueFd& fd) {
  const int opened = AboveStandardDescriptors(::openat(from, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (opened < 0) {
    return errno;
  }
  fd.Reset(opened);
  return 0;
}

// Cuts a path at its last slash into its folder ("." when there is none)
// and the name in it, and opens the folder relative to `from`.
int Split(int from, const std::string& path, FileLocation& location) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  UniqueFd fd;
  if (const int e = OpenFolder(from, folder, fd); e != 0) {
    return e;
  }
  location.Folder = std::move(fd);
  location.Name = slash == std::string::npos ? path : path.substr(slash + 1);
  return location.Name.empty() ? EISDIR : 0;
}

// The system's rule for links in sticky folders anyone may write to (/tmp):
// such a link is followed only when the run's user or the folder's owner
// owns it, so that no other user can plant one there.
bool MayFollow(const struct stat& link, const struct stat& folder) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// A link of /proc (/proc/self/fd/N, what /dev/stdout leads to) that stands
// for a pipe, a socket, a terminal, or a file no longer under the name it
// holds (removed, renamed): it is opened through, as the system follows it.
// A file or a folder still under that name is followed by the name, as any
// other link.
bool OpenedThroughProc(int folder, const std::string& name, const std::string& target, LookedUp& found) {
  struct statfs fs {};
  if (::fstatfs(folder, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
    return false;
  }
  UniqueFd object(AboveStandardDescriptors(::openat(folder, name.c_str(), O_PATH | O_CLOEXEC)));
  struct stat st {};
  if (!object.IsOpen() || ::fstat(object.Get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return false;
  }
  struct stat named {};
  if (S_ISREG(st.st_mode) && ::fstatat(folder, target.c_str(), &named, 0) == 0 && SameInode(named, st)) {
    return false;
  }
  found.Object = std::move(object);
  found.Stat = st;
  found.Magic = true;
  found.End = PathEnd::File;
  return true;
}

}  // namespace

int LookUpPath(const std::string& path, LookedUp& found) {
  found = LookedUp{};
  if (const int e = Split(AT_FDCWD, path, found.At); e != 0) {
    return e;
  }
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    const int folder = found.At.Folder.Get();
    UniqueFd object(AboveStandardDescriptors(::openat(folder, found.At.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
    if (!object.IsOpen()) {
      if (errno != ENOENT) {
        return errno;
      }
      found.End = hop == 0 ? PathEnd::Nothing : PathEnd::Dangling;
      return 0;
    }
    struct stat st {};
    if (::fstat(object.Get(), &st) != 0) {
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) {
      found.Object = std::move(object);
      found.Stat = st;
      found.End = PathEnd::File;
      return 0;
    }
    if (hop == kMaxLinks) {
      break;
    }
    struct stat folderStat {};
    if (::fstat(folder, &folderStat) != 0) {
      return errno;
    }
    if (!MayFollow(st, folderStat)) {
      found.End = PathEnd::UnsafeLink;
      return 0;
    }
    // The link read is the one opened and checked above, not whatever has
    // its name by now.
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(object.Get(), "", target.data(), target.size());
    if (n < 0) {
      return errno;
    }
    target.resize(static_cast<std::size_t>(n));
    if (OpenedThroughProc(folder, found.At.Name, target, found)) {
      return 0;
    }
    FileLocation next;
    if (const int e = Split(folder, target, next); e != 0) {
      // A link into a folder that does not exist leads to nothing too.
      if (e == ENOENT) {
        found.End = PathEnd::Dangling;
        return 0;
      }
      return e;
    }
    found.At = std::move(next);
  }
  return ELOOP;
}

}  // namespace feteroll::internal
