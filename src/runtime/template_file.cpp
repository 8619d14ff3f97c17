#include "runtime/template_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "runtime/file_location.h"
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

FoundTemplate FindTemplateFile(const std::string& name) {
  FoundTemplate found;
  found.Name = name;
  found.Path.Reset(AboveStandardDescriptors(::open(name.c_str(), O_PATH | O_CLOEXEC)));
  if (!found.Path.IsOpen() || ::fstat(found.Path.Get(), &found.Stat) != 0) {
    found.Error = errno;
    found.Path.Reset();
  }
  return found;
}

int OpenFoundTemplate(FoundTemplate& found, UniqueFd& fd) {
  if (found.Error != 0) {
    return found.Error;
  }
  // Opened through its descriptor's name in /proc: the file found, whatever
  // has its name by now. Without /proc, by its name, which must still name
  // the file found.
  struct stat st {};
  int e = internal::OpenForReading("/proc/self/fd/" + std::to_string(found.Path.Get()), fd, st);
  if (e == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
    e = internal::OpenForReading(found.Name, fd, st);
  }
  found.Path.Reset();
  if (e == 0 && !internal::SameInode(st, found.Stat)) {
    fd.Reset();
    return ENOENT;
  }
  return e;
}

std::string ReadTemplateFileOrStop(UniqueFd& fd) {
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
