// The report file, written so that a run never damages what the user had.
//
// Open decides how the report will be written, before anything is read:
//  - a path naming the file standard output or standard error writes to is
//    written through that stream, in order with the console lines;
//  - any other device or FIFO is opened and written directly;
//  - a new report, or an existing one that the new file can replace in all
//    but content (same owner and group, mode bits, extended attributes, one
//    link, a folder that takes a new file), is written to a temporary file
//    beside it, which Commit renames over it;
//  - any other existing report (several links, an owner that cannot be kept,
//    an unwritable or sticky folder, a bind mount) is written over in place
//    by Commit: write, truncate to its length, fsync.
// Until Commit, the old report is untouched; any failure, exit or ending
// signal removes the temporary file. Only a failure during an in-place write
// can damage the old report.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace feteroll {

class AtomicReport {
 public:
  AtomicReport() = default;
  // An uncommitted report removes its temporary file.
  ~AtomicReport();
  AtomicReport(const AtomicReport&) = delete;
  AtomicReport& operator=(const AtomicReport&) = delete;

  // Prepares the report at `path`; 0 or the system's error number (EISDIR
  // for a folder). An existing report is opened for writing at once, which
  // proves it may be written.
  int Open(const std::string& path);
  // The report goes to an open descriptor (standard output) as it is.
  void OpenStream(int fd);
  // Adds bytes to the report, which is held in memory until Commit.
  void Write(std::string_view bytes);
  // Writes the report out and makes it the report. A failure ends the run
  // with its run-time error: 101 for a short write to a regular file, else
  // the system's error number.
  void Commit();

 private:
  enum class Mode { Closed, Stream, Replace, InPlace };
  void DiscardTemporary();
  void CommitInPlace();

  Mode mode_ = Mode::Closed;
  int streamFd_ = -1;  // Stream: where the report goes
  bool ownsStream_ = false;
  bool streamRegular_ = false;
  int temporaryFd_ = -1;  // Replace: the temporary file
  std::string temporary_;
  std::string target_;   // Replace: the name it is renamed to
  int existingFd_ = -1;  // the existing report, opened for writing
  struct stat existing_ {};
  std::string bytes_;
};

// True when both paths name one existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace feteroll
