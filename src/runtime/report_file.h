// The report file, written so that a run never damages what the user had.
// feteroll-users writes its user file through it too. This header is the one
// full account of the writer; the manual pages and the README tell the user
// what follows from it.
//
// Calling sequence and states (as a lock file is used):
//
//   ReportFile out;                       // closed
//   reason = out.Open(path, rule, kept);  // open, a way chosen; or a reason (still closed)
//   ... the run reads, and may end at any point:
//       an uncommitted report changes nothing, and its new file goes with it
//   out.CommitOrStop(bytes);              // committed (closed again), or the run ends
//
// OpenStream(fd) opens onto a descriptor instead (standard output).
//
// The open looks the path up once (file_location.h: every link, in the
// folder part as at the end, under the rule of sticky shared folders), then
// learns what it needs, one step at a time, of what it opened: the file's
// kind, whether it is a file the run holds (`KeptFile`) or the console's,
// what it holds (read from its start up to the rule's limit and one byte,
// whatever its size says: a file that cannot be read, cannot seek or holds
// more than its size says is refused), its links, its folder's flags, and
// whether a new file can be made in the folder and be written, read back
// and renamed there. `ChooseWay` (report_file_choice.h, no system call)
// turns what it learned into the next step or the way to write:
//  - through a stream: the console's own file through its descriptor, in
//    order with the console lines; any other device or FIFO opened and
//    written directly; a terminal is shown the bytes that could drive it in
//    a visible form (ShownToTerminal), a descriptor given to OpenStream
//    every byte;
//  - by rename: a new file made at the open (unnamed where the file system
//    allows, so that nothing is left behind even by SIGKILL; else a named
//    one made at the commit), given the old report's owner, group, extended
//    attributes, inode flags and mode, written, flushed to the disk, and
//    renamed over the old report;
//  - in place, where a new file cannot stand for the old report (several
//    links, attributes a new file cannot be given, a folder that keeps every
//    name or takes no new file, a rename the system refuses at the commit):
//    the old report is locked (flock), its new length reserved (fallocate),
//    then written, cut to its length and flushed.
//
// Failures:
//  - Open returns nothing when the path can be written, else the reason it
//    cannot: one line of the error report, which the caller ends with status
//    5. Open never ends the run and never changes the file at the path.
//  - CommitOrStop writes, or ends the run with its run-time error
//    (RunErrorStop): 101 for a short write to a regular file, 103 for a
//    folder removed during the run, else the system's error number. The old
//    report is then whole (a step that fails before it changes falls back as
//    `FallBack` says). In place, a write or a cut that fails after the first
//    byte puts the old report back; where even that fails, the reason says
//    that the report holds the new bytes followed by how many old ones.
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

#include "runtime/descriptor.h"
#include "runtime/file_location.h"
#include "runtime/report_file_choice.h"
#include "runtime/temporary_file.h"

namespace feteroll {

// What an existing regular file at the path must be for the writer to
// replace it: `Refuses` gets its size and, where the rule reads
// (`ReadLimit` > 0), what it holds from its start, up to `ReadLimit` bytes
// and one more, and says why it is left as it is, or nothing.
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
  [[nodiscard]] std::optional<std::string> Open(const std::string& path, const ReplaceRule& rule,
                                                std::span<const KeptFile> kept = {});
  // The report goes to an open descriptor (standard output), which `owned`
  // holds when the report file is to close it.
  void OpenStream(int fd, UniqueFd owned = UniqueFd());
  // What the existing report held, as the rule read it, when there is one.
  [[nodiscard]] const std::optional<std::string>& ExistingHead() const { return head_; }
  // Writes the bytes out the chosen way and makes them the report, or ends
  // the run (see above).
  void CommitOrStop(std::string_view bytes);

 private:
  // One look at the path: a way chosen, a reason, or a name that changed hands.
  struct Outcome {
    bool LookAgain = false;
    std::optional<std::string> Reason;
  };
  Outcome OpenOnce(const std::string& path, const ReplaceRule& rule, std::span<const KeptFile> kept);
  void Learn(internal::Next step, internal::PathFacts& facts, const ReplaceRule& rule);
  void ReplaceOrStop(std::string_view bytes);
  void FallBackOrStop(const internal::Fallback& fallback, std::string_view bytes);

  internal::Next way_ = internal::Next::Refuse;  // Refuse: closed
  int streamFd_ = -1;
  UniqueFd owned_;  // the device, FIFO or old report opened
  bool regular_ = false;
  bool terminal_ = false;        // a report path that is a terminal: shown as text
  internal::FileLocation at_;    // the report's folder and its name there
  internal::LookedUp found_;     // what the look-up ended at
  internal::TemporaryFile new_;  // the new file of a replace
  struct stat oldStat_ {};
  std::optional<std::string> head_;
};

}  // namespace feteroll
