#include "runtime/open_for_reading.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace feteroll::internal {

int OpenForReading(const std::string& name, int& fd, struct stat& st) {
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno;
  }
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    fd = -1;
    return e;
  }
  return 0;
}

}  // namespace feteroll::internal
