#include "runtime/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "runtime/stop.h"

namespace feteroll {

int OpenUserFile(const std::string& name, UserFile& file) {
  // A pipe or FIFO opened for writing too would count this run among its
  // writers and never come to its end: streams are opened for reading alone.
  struct stat named {};
  const bool stream = ::stat(name.c_str(), &named) == 0 && (S_ISFIFO(named.st_mode) || S_ISSOCK(named.st_mode));
  const int fd = ::open(name.c_str(), (stream ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return e;
  }
  file.Fd = fd;
  file.Stream = !S_ISREG(st.st_mode);
  file.Size = file.Stream ? 0 : static_cast<std::uint64_t>(st.st_size);
  if (!file.Stream) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return 0;
}

std::size_t UserFileParts(const UserFile& /*file*/, std::size_t /*recordSize*/) { return 1; }

int ReadUserRecords(const UserFile& file, std::size_t recordSize, std::size_t /*parts*/,
                    const std::function<void(std::size_t, const std::uint8_t*, std::size_t)>& visit) {
  // About 256 KiB, a whole number of records.
  const std::size_t blockSize = recordSize * std::max<std::size_t>(1, (std::size_t{256} * 1024) / recordSize);
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize]);
  std::uint64_t left = file.Size;
  std::size_t kept = 0;
  for (;;) {
    std::size_t want = blockSize - kept;
    if (!file.Stream) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
      if (want == 0 && kept == 0) {
        return 0;
      }
    }
    ssize_t n = 0;
    if (want > 0) {
      n = ::read(file.Fd, block.get() + kept, want);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        return errno;
      }
    }
    if (n == 0) {
      // The end of a stream, or of a regular file that came up short of the
      // size it had (it shrank while it was read).
      return kept == 0 && left == 0 ? 0 : kErrorShortRecord;
    }
    if (!file.Stream) {
      left -= static_cast<std::uint64_t>(n);
    }
    const std::size_t have = kept + static_cast<std::size_t>(n);
    const std::size_t count = have / recordSize;
    if (count > 0) {
      visit(0, block.get(), count);
    }
    kept = have - count * recordSize;
    std::memmove(block.get(), block.get() + count * recordSize, kept);
  }
}

void CloseUserFile(UserFile& file) {
  if (file.Fd >= 0) {
    ::close(file.Fd);
    file.Fd = -1;
  }
}

}  // namespace feteroll
