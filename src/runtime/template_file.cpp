#include "runtime/template_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/stop.h"

namespace feteroll {

namespace {

constexpr std::size_t kBlock = std::size_t{16} * 1024;  // templates are small
constexpr char kCtrlZ = '\x1a';

}  // namespace

int OpenTemplateFile(const std::string& name, int& fd) {
  fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    fd = -1;
    return e;
  }
  return 0;
}

std::string ReadTemplateFile(int& fd) {
  std::string bytes;
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kBlock);
    const ssize_t n = ::read(fd, bytes.data() + at, kBlock);
    if (n < 0) {
      bytes.resize(at);
      if (errno == EINTR) {
        continue;
      }
      RunErrorStop(errno);
    }
    bytes.resize(at + static_cast<std::size_t>(n));
    if (n == 0) {
      break;
    }
    if (const std::size_t end = bytes.find(kCtrlZ, at); end != std::string::npos) {
      bytes.resize(end);
      break;
    }
  }
  const int rc = ::close(fd);
  fd = -1;
  if (rc != 0 && errno != EINTR) {
    RunErrorStop(errno);
  }
  return bytes;
}

}  // namespace feteroll
