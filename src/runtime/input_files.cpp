// Reading the user file (fixed-size records) and the template (text lines).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/runtime.h"

namespace feteroll {

namespace {

constexpr std::size_t kTextBlock = std::size_t{16} * 1024;  // templates are small
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1a';

// Opens a file and refuses a folder, which Linux lets one open for reading.
int OpenExisting(const std::string& name, int flags, int& fd) {
  fd = ::open(name.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    fd = -1;
    return e;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return EISDIR;
  }
  return 0;
}

// read(2) that retries on EINTR and ends the run on any other failure.
std::size_t ReadSome(int fd, void* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      RunErrorStop(errno);
    }
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    const int rc = ::close(fd);
    fd = -1;
    if (rc != 0 && errno != EINTR) {
      RunErrorStop(errno);
    }
  }
}

// Makes sure at least one unread character is in the buffer, if the file has one.
bool FillText(TextFile& file) {
  if (file.Pos < file.End) {
    return true;
  }
  if (file.Drained || file.Fd < 0) {
    return false;
  }
  file.Buffer.resize(kTextBlock);
  file.Pos = 0;
  file.End = ReadSome(file.Fd, file.Buffer.data(), file.Buffer.size());
  if (file.End == 0) {
    file.Drained = true;
    return false;
  }
  return true;
}

}  // namespace

int OpenRecordFile(const std::string& name, std::size_t size, RecordFile& file) {
  int fd = -1;
  if (const int e = OpenExisting(name, O_RDWR, fd); e != 0) {
    return e;
  }
  struct stat st {};
  ::fstat(fd, &st);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  file.Fd = fd;
  file.RecordSize = size;
  file.Size = static_cast<std::uint64_t>(st.st_size);
  file.Position = 0;
  // About 256 KiB, a whole number of records: large reads, and a record never
  // straddles two blocks unless the file is short.
  file.BlockSize = size * std::max<std::size_t>(1, (std::size_t{256} * 1024) / size);
  file.Block.reset(new std::uint8_t[file.BlockSize]);
  file.BlockPos = 0;
  file.BlockEnd = 0;
  return 0;
}

bool AtEndOfRecords(const RecordFile& file) { return file.Position >= file.Size; }

std::size_t ReadRecords(RecordFile& file, const std::uint8_t*& first) {
  if (file.BlockEnd - file.BlockPos < file.RecordSize) {
    const std::size_t kept = file.BlockEnd - file.BlockPos;
    std::memmove(file.Block.get(), file.Block.get() + file.BlockPos, kept);
    file.BlockPos = 0;
    file.BlockEnd = kept;
    while (file.BlockEnd < file.RecordSize) {
      const std::size_t n = ReadSome(file.Fd, file.Block.get() + file.BlockEnd, file.BlockSize - file.BlockEnd);
      if (n == 0) {
        RunErrorStop(kErrorShortRecord);
      }
      file.BlockEnd += n;
    }
  }
  // Whole records in the block, but none past the size the file had when it
  // was opened: that is where the records end.
  const std::size_t inBlock = (file.BlockEnd - file.BlockPos) / file.RecordSize;
  const std::uint64_t left = file.Size > file.Position ? file.Size - file.Position : 0;
  const std::size_t count = std::max<std::size_t>(
      1, std::min<std::size_t>(inBlock, static_cast<std::size_t>((left + file.RecordSize - 1) / file.RecordSize)));
  first = file.Block.get() + file.BlockPos;
  file.BlockPos += count * file.RecordSize;
  file.Position += count * file.RecordSize;
  return count;
}

const std::uint8_t* ReadRecord(RecordFile& file) {
  const std::uint8_t* record = nullptr;
  if (file.BlockEnd - file.BlockPos >= file.RecordSize) {
    record = file.Block.get() + file.BlockPos;
    file.BlockPos += file.RecordSize;
    file.Position += file.RecordSize;
    return record;
  }
  // Refill through the block reader, then hand out its first record alone.
  const std::size_t count = ReadRecords(file, record);
  file.BlockPos -= (count - 1) * file.RecordSize;
  file.Position -= (count - 1) * file.RecordSize;
  return record;
}

void CloseFile(RecordFile& file) {
  CloseFd(file.Fd);
  file.Block.reset();
  file.BlockSize = 0;
}

int OpenTextFile(const std::string& name, TextFile& file) {
  int fd = -1;
  if (const int e = OpenExisting(name, O_RDONLY, fd); e != 0) {
    return e;
  }
  file = TextFile{};
  file.Fd = fd;
  return 0;
}

TextFile TextFileFromBytes(std::string_view bytes) {
  TextFile file;
  file.Buffer.assign(bytes.begin(), bytes.end());
  file.End = bytes.size();
  file.Drained = true;
  return file;
}

bool AtEndOfText(TextFile& file) { return !FillText(file) || file.Buffer[file.Pos] == kCtrlZ; }

BoundedText ReadTextLine(TextFile& file) {
  BoundedText line;
  while (FillText(file)) {
    const char c = file.Buffer[file.Pos];
    if (c == kCtrlZ) {
      return line;
    }
    ++file.Pos;
    if (c == kCr) {
      if (FillText(file) && file.Buffer[file.Pos] == kLf) {
        ++file.Pos;
      }
      return line;
    }
    AppendChar(line, c);  // past 255 characters the rest of the line is skipped
  }
  return line;
}

void CloseFile(TextFile& file) {
  if (file.Fd >= 0) {
    CloseFd(file.Fd);
  }
  file.Buffer.clear();
  file.Pos = file.End = 0;
}

}  // namespace feteroll
