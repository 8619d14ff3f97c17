// An open file descriptor with one owner, closed when the owner goes: every
// file the program opens is held by one.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace feteroll {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and holds `fd` instead. A close that
  // fails is not reported: where the close of a written file matters, the
  // owner closes it with Close.
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }
  // Closes the descriptor; 0 or the close's errno (an interrupted close has
  // still closed it on Linux, so EINTR counts as closed).
  [[nodiscard]] int Close();

 private:
  int fd_ = -1;
};

// A descriptor the program writes through never has the number of a standard
// descriptor the caller closed (`>&-`, `2>&-`): console and error lines
// written there would land in the file. Moves it above them; -1 with errno
// set on failure (the descriptor is then closed).
[[nodiscard]] inline int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int e = errno;
  ::close(fd);
  errno = e;
  return moved;
}

inline int UniqueFd::Close() {
  const int fd = Release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    return errno;
  }
  return 0;
}

}  // namespace feteroll
