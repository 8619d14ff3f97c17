#include "runtime/file_location.h"

#include <fcntl.h>
#include <sys/stat.h>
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
  return 0;
}

}  // namespace

int LocateNewFile(const std::string& path, FileLocation& location) {
  if (const int e = Split(AT_FDCWD, path, location); e != 0) {
    return e;
  }
  return location.Name.empty() ? EISDIR : 0;
}

int LocateExistingFile(const std::string& path, FileLocation& location) {
  if (const int e = Split(AT_FDCWD, path, location); e != 0) {
    return e;
  }
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::fstatat(location.Folder.Get(), location.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) {
      return 0;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(location.Folder.Get(), location.Name.c_str(), target.data(), target.size());
    if (n < 0) {
      return errno;
    }
    target.resize(static_cast<std::size_t>(n));
    if (const int e = Split(location.Folder.Get(), target, location); e != 0) {
      return e;
    }
  }
  return ELOOP;
}

}  // namespace feteroll::internal
