#include "runtime/template_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "runtime/open_for_reading.h"
#include "runtime/stop.h"

namespace feteroll {

namespace {

// Templates are small: one page is read at a time into a block on the stack
// and appended, so a short template costs one page of text and none of
// zeroed buffer.
constexpr std::size_t kBlock = 4096;
constexpr char kCtrlZ = '\x1a';

}  // namespace

int OpenTemplateFile(const std::string& name, UniqueFd& fd) {
  struct stat st {};
  return internal::OpenForReading(name, fd, st);
}

std::string ReadTemplateFile(UniqueFd& fd) {
  std::string bytes;
  std::array<char, kBlock> block;
  for (;;) {
    const ssize_t n = ::read(fd.Get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      RunErrorStop(errno);
    }
    if (n == 0) {
      break;
    }
    const std::string_view got(block.data(), static_cast<std::size_t>(n));
    if (const std::size_t end = got.find(kCtrlZ); end != std::string_view::npos) {
      bytes.append(got.substr(0, end));
      break;
    }
    bytes.append(got);
  }
  if (const int e = fd.Close(); e != 0) {
    RunErrorStop(e);
  }
  return bytes;
}

}  // namespace feteroll
