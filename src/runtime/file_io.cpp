/*
 * Moves byte runs through a descriptor with retried system calls; failures come back as values,
 * and the two stopping functions turn them into the end of the run.
 */
#include "runtime/file_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/stop.h"

namespace feteroll::internal {

// The whole `limit` is allocated before reading, however short the file; pread leaves the
// descriptor's offset alone.
std::optional<std::string> ReadUpTo(int fd, std::uint64_t limit) {
  std::string head(static_cast<std::size_t>(limit), '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n == 0) {
      break;
    }
    if (n < 0 && errno != EINTR) {
      return std::nullopt;
    }
    // An interrupted read (-1) adds 0, so the same position is tried again.
    got += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  }
  head.resize(got);
  return head;
}

int WriteAll(int fd, std::string_view bytes, bool regular, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n =
        offset < 0 ? ::write(fd, bytes.data(), bytes.size()) : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // Negative stays negative, keeping to write; 100 becomes 130 after 30 bytes.
    offset = offset < 0 ? offset : offset + n;
    if (!bytes.empty() && regular) {
      return kErrorShortWrite;
    }
  }
  return 0;
}

void WriteAllOrStop(int fd, std::string_view bytes, bool regular, off_t offset) {
  if (const int e = WriteAll(fd, bytes, regular, offset); e != 0) {
    RunErrorStop(e);
  }
}

// Call it straight after the system call, before errno can change.
void StopUnlessZero(int rc) {
  if (rc != 0) {
    RunErrorStop(errno);
  }
}

}  // namespace feteroll::internal
