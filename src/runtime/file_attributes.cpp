#include "runtime/file_attributes.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace feteroll::internal {

namespace {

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

// The inode flags a user may set (chattr), btrfs's no copy on write (C) and
// no compression (m) among them, less the two that would keep the run itself
// from writing the file. Both of btrfs's may change only while the file is
// empty, as the new file is when it gets them.
constexpr unsigned kKeptFlags =
    (FS_FL_USER_MODIFIABLE | FS_NOCOW_FL | FS_NOCOMP_FL) & ~unsigned{FS_IMMUTABLE_FL | FS_APPEND_FL};

// Gives the new file the old one's user-settable inode flags (no dump, no
// access time, synchronous writes ...), and takes off those it got from its
// folder that the old one lacks. A file system without inode flags has none
// to keep.
bool CopyInodeFlags(int from, int to) {
  int old = 0;
  if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0) {
    return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL;
  }
  int now = 0;
  if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0) {
    return (static_cast<unsigned>(old) & kKeptFlags) == 0;
  }
  const unsigned wanted = (static_cast<unsigned>(now) & ~kKeptFlags) | (static_cast<unsigned>(old) & kKeptFlags);
  if (wanted == static_cast<unsigned>(now)) {
    return true;
  }
  int set = static_cast<int>(wanted);
  return ::ioctl(to, FS_IOC_SETFLAGS, &set) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, &now) == 0 &&
         (static_cast<unsigned>(now) & kKeptFlags) == (static_cast<unsigned>(old) & kKeptFlags);
}

}  // namespace

bool KeepAttributes(int newFd, int oldFd, const struct stat& old) {
  struct stat now {};
  if (::fstat(newFd, &now) != 0) {
    return false;
  }
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(newFd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  if (!CopyAttributes(oldFd, newFd) || !CopyInodeFlags(oldFd, newFd) || ::fchmod(newFd, old.st_mode & 07777U) != 0) {
    return false;
  }
  return ::fstat(newFd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
         (now.st_mode & 07777U) == (old.st_mode & 07777U);
}

}  // namespace feteroll::internal
