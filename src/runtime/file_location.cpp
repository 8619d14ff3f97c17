#include "runtime/file_location.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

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

// One name of a path still to be walked.
struct Step {
  std::string Name;
  bool FromLink = false;  // a link's text gave it
};

// Puts the names of `path` on the walk, its first name last (taken first);
// empty names and "." are left out, since they stay where the walk is.
void Push(const std::string& path, bool fromLink, std::vector<Step>& rest) {
  std::vector<Step> names;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at && path.compare(at, end - at, ".") != 0) {
      names.push_back({path.substr(at, end - at), fromLink});
    }
    at = end + 1;
  }
  // A path of no name but "." or "/" ends at its folder itself.
  if (names.empty() && rest.empty()) {
    names.push_back({".", fromLink});
  }
  rest.insert(rest.end(), names.rbegin(), names.rend());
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
  if (path.empty()) {
    return ENOENT;
  }
  if (path.back() == '/') {
    return EISDIR;
  }
  // The names still to be walked, the next one last; each says whether a
  // link's text gave it.
  std::vector<Step> rest;
  Push(path, false, rest);
  if (const int e = OpenFolder(AT_FDCWD, path.front() == '/' ? "/" : ".", found.At.Folder); e != 0) {
    return e;
  }
  for (int hop = 0;;) {
    const Step step = std::move(rest.back());
    rest.pop_back();
    const bool last = rest.empty();
    const int folder = found.At.Folder.Get();
    UniqueFd object(AboveStandardDescriptors(::openat(folder, step.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
    if (!object.IsOpen()) {
      if (errno != ENOENT) {
        return errno;
      }
      if (!last && !step.FromLink) {
        return ENOENT;
      }
      // A link to a name, or into a folder, that does not exist leads to nothing.
      found.At.Name = step.Name;
      found.End = !step.FromLink ? PathEnd::Nothing : PathEnd::Dangling;
      return 0;
    }
    struct stat st {};
    if (::fstat(object.Get(), &st) != 0) {
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (last) {
        found.At.Name = step.Name;
        found.Object = std::move(object);
        found.Stat = st;
        found.End = PathEnd::File;
        return 0;
      }
      if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
      }
      found.At.Folder = std::move(object);
      continue;
    }
    if (++hop > kMaxLinks) {
      return ELOOP;
    }
    struct stat folderStat {};
    if (::fstat(folder, &folderStat) != 0) {
      return errno;
    }
    if (!MayFollow(st, folderStat)) {
      found.At.Name = step.Name;
      found.End = last ? PathEnd::UnsafeLink : PathEnd::UnsafeFolderLink;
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
    if (last && OpenedThroughProc(folder, step.Name, target, found)) {
      found.At.Name = step.Name;
      return 0;
    }
    if (target.empty()) {
      return ENOENT;
    }
    // A link at the end whose text ends in a slash names a folder.
    if (last && target.back() == '/') {
      return EISDIR;
    }
    if (target.front() == '/') {
      if (const int e = OpenFolder(AT_FDCWD, "/", found.At.Folder); e != 0) {
        return e;
      }
    }
    Push(target, true, rest);
  }
}

}  // namespace feteroll::internal
