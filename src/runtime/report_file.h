// The report file, written so that a run never damages what the user had.
// feteroll-users writes its user file through it too.
//
// Open looks the path up once and decides everything on what it opened;
// Commit, at the very end of the run, writes the bytes the way Open chose:
//  - to a stream: the file standard output or standard error writes to goes
//    through that descriptor, in order with the console lines; any other
//    character device or FIFO is opened and written directly;
//  - by rename: a new file is made in the report's folder (unnamed where the
//    file system allows, so that nothing is left behind even by SIGKILL),
//    given the old report's owner, group, extended attributes, mode and inode
//    flags, written, flushed to the disk, and renamed over the old report;
//  - in place, only for the reasons `FallsBackToInPlace` lists: the old
//    report is locked (flock), its new length reserved (fallocate), then
//    written, cut to its length and flushed.
//
// Error handling. Open and Commit fail in one way each:
//  - Open returns nothing when the path can be written, else the reason it
//    cannot (one line of the error report, which the caller ends with status
//    5): the system's reason, the rule's, or the writer's own (a symbolic
//    link to nothing, a link another user planted in a shared sticky folder,
//    a block device, a file of a pseudo file system or a new one in its
//    folder, a file that cannot be read, one of the `KeptFile`s). A new file
//    that cannot be made at the open, or (where the folder takes no unnamed
//    file) may not be made there, is such a failure too, whether or not a
//    report exists. Open never
//    ends the run and never changes the file at the path.
//  - Commit writes, or ends the run with its run-time error (RunErrorStop):
//    101 for a short write to a regular file, 103 for a folder removed during
//    the run, else the system's error number. The old report is then whole,
//    except after a write the system failed part-way in place on a file
//    system that cannot reserve room (see the manual's CAVEATS).
// A replace that the system refuses at one of the listed steps falls back to
// in place there and then, before anything of the old report has changed.
//
// Every step works on what was opened: links are read from the link opened,
// the file opened must be the one looked at (else the path is looked at
// again), and every later step works on the folder held open at the open,
// so a folder renamed during the run is still the folder the run named.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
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
// is, or nothing. With a `ReadLimit`, a file that is not empty and cannot be
// read is left as it is without asking.
struct ReplaceRule {
  std::uint64_t ReadLimit = 0;
  std::optional<std::string> (*Refuses)(std::uint64_t size, std::optional<std::string_view> head) = nullptr;
};

// A file the run holds open that the report path must not be (the user file,
// the template), as its descriptor (-1 for none), and the reason given when
// it is.
struct KeptFile {
  int Fd = -1;
  std::string_view Reason;
};

class ReportFile {
 public:
  // Prepares the path; nothing, or why it cannot be written (see above).
  std::optional<std::string> Open(const std::string& path, const ReplaceRule& rule,
                                  std::span<const KeptFile> kept = {});
  // The report goes to an open descriptor (standard output), which `owned`
  // holds when the report file is to close it.
  void OpenStream(int fd, UniqueFd owned = UniqueFd());
  // The first bytes of the existing report that the rule read (up to its
  // `ReadLimit`), when there is one and it could be read.
  [[nodiscard]] const std::optional<std::string>& ExistingHead() const { return head_; }
  // Writes the bytes out the chosen way and makes them the report (see
  // above for how it fails).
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
    bool LinkOnly = false;  // a new report in a folder that keeps every name: named once, at once
  };
  struct InPlace {
    UniqueFd Report;
  };
  std::optional<std::string> OpenFound(internal::LookedUp& found, const ReplaceRule& rule,
                                       std::span<const KeptFile> kept, bool& lookAgain);
  std::optional<std::string> OpenNew(internal::FileLocation at);
  std::optional<std::string> OpenExisting(internal::LookedUp& found, const ReplaceRule& rule, bool& lookAgain);
  void Replace(ByRename& way, std::string_view bytes);

  std::variant<std::monostate, ToStream, ByRename, InPlace> way_;
  std::optional<std::string> head_;
};

}  // namespace feteroll
