// Writing the report: to a temporary file that replaces the report only once
// it is complete, or directly to a device or FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "runtime/pending_report.h"
#include "runtime/runtime.h"

namespace feteroll {

namespace {

constexpr std::size_t kFlushAt = std::size_t{64} * 1024;
constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at, for a link whose final target
// does not exist yet: writing through it creates that target.
int FollowDanglingLinks(std::string& path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISLNK(st.st_mode)) {
      return 0;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      return errno;
    }
    target.resize(static_cast<std::size_t>(n));
    if (target.front() == '/') {
      path = target;
    } else {
      path = DirectoryOf(path).append("/").append(target);
    }
  }
  return ELOOP;
}

bool IsConsoleFile(const struct stat& st) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat console {};
    if (::fstat(fd, &console) == 0 && console.st_dev == st.st_dev && console.st_ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

unsigned CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666U & ~static_cast<unsigned>(mask);
}

int OpenDirect(const std::string& name, OutputTextFile& file) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return errno;
  }
  struct stat st {};
  ::fstat(fd, &st);
  file.Mode = OutputTextFile::Kind::Direct;
  file.Fd = fd;
  file.Regular = S_ISREG(st.st_mode);
  return 0;
}

int OpenReplacement(const std::string& target, unsigned permissions, OutputTextFile& file) {
  std::string temporary = DirectoryOf(target) + "/.feteroll-report-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  if (!internal::SetPendingReport(temporary.c_str())) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return ENAMETOOLONG;
  }
  file.Mode = OutputTextFile::Kind::Replace;
  file.Fd = fd;
  file.Regular = true;
  file.Target = target;
  file.Temporary = temporary;
  file.Permissions = permissions;
  return 0;
}

// Writes out what is pending. A regular file that stores fewer bytes than
// asked is full (or at its size limit): error 101.
void Flush(OutputTextFile& file) {
  if (file.Mode == OutputTextFile::Kind::Memory) {
    file.Memory += file.Pending;
    file.Pending.clear();
    return;
  }
  std::size_t done = 0;
  while (done < file.Pending.size()) {
    const ssize_t n = ::write(file.Fd, file.Pending.data() + done, file.Pending.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      RunErrorStop(errno);
    }
    done += static_cast<std::size_t>(n);
    if (done < file.Pending.size() && file.Regular) {
      RunErrorStop(kErrorShortWrite);
    }
  }
  file.Pending.clear();
}

void CheckOk(int rc) {
  if (rc != 0) {
    RunErrorStop(errno);
  }
}

}  // namespace

int CreateTextFile(const std::string& name, OutputTextFile& file) {
  file = OutputTextFile{};
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return EISDIR;
    }
    if (!S_ISREG(st.st_mode) || IsConsoleFile(st)) {
      return OpenDirect(name, file);
    }
    // Prove the report may be written before anything else happens to it.
    const int probe = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
      return errno;
    }
    ::close(probe);
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
      return errno;
    }
    const std::string target(resolved);
    std::free(resolved);
    return OpenReplacement(target, st.st_mode & 07777U, file);
  }
  if (errno != ENOENT) {
    return errno;
  }
  std::string target = name;
  if (const int e = FollowDanglingLinks(target); e != 0) {
    return e;
  }
  return OpenReplacement(target, CreationMode(), file);
}

void WriteTextLine(OutputTextFile& file, const BoundedText& text) {
  file.Pending.append(View(text));
  file.Pending.append("\r\n");
  if (file.Pending.size() >= kFlushAt) {
    Flush(file);
  }
}

void CloseFile(OutputTextFile& file) {
  Flush(file);
  if (file.Mode == OutputTextFile::Kind::Memory) {
    return;
  }
  if (file.Mode == OutputTextFile::Kind::Replace) {
    CheckOk(::fchmod(file.Fd, file.Permissions));
    CheckOk(::fsync(file.Fd));
  }
  const int rc = ::close(file.Fd);
  file.Fd = -1;
  if (rc != 0 && errno != EINTR) {
    RunErrorStop(errno);
  }
  if (file.Mode == OutputTextFile::Kind::Replace) {
    CheckOk(::rename(file.Temporary.c_str(), file.Target.c_str()));
    // The data reached the disk before the rename, so whichever name a crash
    // leaves, it names a whole report: the old one or the new one.
    internal::ClearPendingReport();
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace feteroll
