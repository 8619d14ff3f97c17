// The report file, written so that a run never damages what the user had.
// feteroll-users writes its user file through it too.
//
// Open looks at the path before anything is read and picks the way the
// bytes will go; Commit, at the very end of the run, writes them that way:
//  - to a stream: the file standard output or standard error writes to goes
//    through that descriptor, in order with the console lines; any other
//    device or FIFO is opened and written directly;
//  - by rename: a new file is made in the report's folder (unnamed where the
//    file system allows, so that nothing is left behind even by SIGKILL),
//    given the old report's owner, group, extended attributes and mode,
//    written, flushed to the disk, and renamed over the old report;
//  - in place, only for the reasons `FallsBackToInPlace` lists: the old
//    report is locked (flock), its new length reserved (fallocate), then
//    written, cut to its length and flushed.
// The way is chosen in `ReportFile::Open`; a replace that the system refuses
// at one of the listed steps (a folder that takes no new file, attributes
// that cannot be kept, a rename refused) falls back to in place there and
// then, before anything of the old report has changed. Every other failure
// is a run-time error that leaves the old report whole.
//
// Every later step works on the folder held open at the open, so a folder
// renamed during the run is still the folder the run named.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/descriptor.h"
#include "runtime/file_location.h"
#include "runtime/temporary_file.h"

namespace feteroll {

// What an existing regular file at the path must be for the writer to
// replace it: `Refuses` gets its size and, when it could be read, its first
// `ReadLimit` bytes (all of it when smaller), and says why it is left as it
// is, or nothing.
struct ReplaceRule {
  std::uint64_t ReadLimit = 0;
  std::optional<std::string> (*Refuses)(std::uint64_t size, std::optional<std::string_view> head) = nullptr;
};

class ReportFile {
 public:
  // Prepares the path; nothing, or why it cannot be written (a reason for
  // one line of the error report): the system's reason, the rule's, or that
  // it is a symbolic link to nothing (its target is never created).
  std::optional<std::string> Open(const std::string& path, const ReplaceRule& rule);
  // The report goes to an open descriptor (standard output), which `owned`
  // holds when the report file is to close it.
  void OpenStream(int fd, UniqueFd owned = UniqueFd());
  // Writes the bytes out the chosen way and makes them the report. A failure
  // ends the run with its run-time error: 101 for a short write to a regular
  // file, 103 for a folder removed during the run, else the system's error
  // number.
  void Commit(std::string_view bytes);

 private:
  struct ToStream {
    int Fd = -1;
    UniqueFd Owned;  // a device or FIFO opened here
    bool Regular = false;
  };
  struct ByRename {
    internal::FileLocation At;    // the report's folder and its name there
    internal::TemporaryFile New;  // not yet made where the folder takes no unnamed file
    UniqueFd Old;                 // the existing report, if any
    struct stat OldStat {};
  };
  struct InPlace {
    UniqueFd Report;
  };
  std::optional<std::string> OpenExisting(ByRename way, const ReplaceRule& rule);
  void Replace(ByRename& way, std::string_view bytes);

  std::variant<std::monostate, ToStream, ByRename, InPlace> way_;
};

// True when both paths name one existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace feteroll
