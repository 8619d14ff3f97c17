/*
 * Opens an input file, then checks it through the descriptor, so the type tested is that of the
 * very file opened.
 */
#include "runtime/open_for_reading.h"

#include <fcntl.h>

#include <cerrno>

namespace feteroll::internal {

int OpenForReading(const std::string& name, UniqueFd& fd, struct stat& st) {
  int opened = -1;
  do {
    opened = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  fd.Reset(opened);
  if (!fd.IsOpen()) {
    return errno;
  }
  if (::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    // Taken before Reset, since closing the descriptor could overwrite errno.
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    fd.Reset();
    return e;
  }
  return 0;
}

}  // namespace feteroll::internal
