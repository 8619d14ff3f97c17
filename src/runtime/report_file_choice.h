// Inside the runtime only: how the report writer chooses its way, as two
// functions that make no system call. The open learns what it can of the
// report path into `PathFacts`, step by step: `ChooseWay` names the next step
// to take (a look at the file, an open, a new file) until it names the way
// to write, or a refusal. At the commit, a step that fails asks `FallBack`
// what to do instead.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "runtime/file_location.h"

namespace feteroll::internal {

// What the open has learned of the report path. An `std::optional` that is
// empty is a step not taken yet; an int holds 0 or the step's errno.
struct PathFacts {
  PathEnd End = PathEnd::Nothing;  // what the look-up ended at
  std::string LinkName;            // Unsafe(Folder)Link: the link
  // File: what the look-up opened (S_IFREG, S_IFDIR ... of st_mode).
  mode_t Type = 0;
  bool Magic = false;               // a link of /proc to a pipe, socket, terminal or nameless file
  std::optional<std::string> Kept;  // the reason of the kept file it is
  bool Console = false;             // the file standard output or standard error writes to
  bool Pseudo = false;              // on proc, sysfs and the like (File: the file's; Nothing: the folder's)
  // A device or FIFO opened for writing, or an existing report opened for
  // writing (and reading where it may be).
  std::optional<int> OpenError;
  bool SameFile = true;  // what was opened is what was looked up, a regular file where it was one
  bool Readable = false;
  // An existing report read from its start (ESPIPE: it cannot seek) up to
  // the rule's limit and one byte.
  std::optional<int> ReadError;
  bool HoldsMore = false;                  // it read more bytes than its size says
  std::optional<std::string> RuleRefusal;  // why the rule leaves it as it is
  bool ReadByRule = false;                 // the rule reads what a file holds (a `ReadLimit`)
  // The folder, and the existing report.
  bool KeepsEveryName = false;  // append-only or immutable
  nlink_t Links = 1;
  // The new file, made at the open: 0, EOPNOTSUPP where the folder takes no
  // unnamed file (a named one is made at the commit), or the errno.
  std::optional<int> NewFileError;
  bool AttributesKept = true;  // it took the old report's owner, mode, attributes and flags
  // A file made in the folder was written, read back (and renamed, where it
  // was a named one): 0 or the errno.
  int ProbeError = 0;
  int FolderAccessError = 0;  // may the run make a named file in the folder (where one is made later)
};

// What the open does next, or how the commit writes.
enum class Next {
  Refuse,           // `Reason` says why; the path is left as it is
  LookAgain,        // the name changed hands: the path is looked up again
  OpenDevice,       // open the device or FIFO for writing
  OpenExisting,     // open the existing report and read it
  MakeNewFile,      // make the new file (unnamed where it can be) and probe the folder with it
  ThroughConsole,   // write: through the console's own descriptor
  ToDevice,         // write: to the device or FIFO opened
  ByRename,         // write: the new file, renamed over the old report (or named as a new one)
  NamedLater,       // write: as ByRename, with a named new file made at the commit
  NamedOnce,        // write: as ByRename for a new report, given its name at once (a folder that keeps every name)
  UnderItsOwnName,  // write: a new report made under its name at once (such a folder, no unnamed file)
  InPlace,          // write: over the old report, locked, reserved, cut and flushed
};
struct Choice {
  Next Step = Next::Refuse;
  std::string Reason;  // Refuse: one line of the error report
};

// The next step for what is known. Reasons of a refusal: the system's (the
// errno's text) or the writer's own, one for each of: a link to nothing; an
// unsafe link at the end; an unsafe link in the folder part; a folder; a
// kept file; a file only a descriptor reaches; a block device; a file or a
// folder of a pseudo file system; a file that cannot be read, cannot seek
// or holds more than its size says; the rule's refusal; a folder whose file
// system keeps no ordinary file (the probe's errno); a name that changed
// hands too often (`LookedTooOften`).
Choice ChooseWay(const PathFacts& facts);
// Why a path that changed hands at every look is left as it is.
std::string LookedTooOften();

// The steps at the commit that may fail and fall back.
enum class CommitStep { MakeNamed, KeepAttributes, TakeName, TakeNewName };
enum class Then {
  Stop,             // end the run with `Error`
  InPlace,          // write the old report over in place (nothing of it has changed)
  MakeNamed,        // the unnamed file cannot be named: make a named one
  UnderItsOwnName,  // the new report's name is still free: make it under that name
};
struct Fallback {
  Then Do = Then::Stop;
  int Error = 0;  // Stop: the run-time error (kErrorFolderRemoved among them)
};
// What follows a failed step: `error` is its errno (0 for KeepAttributes),
// `replaces` whether an old report exists, `unnamed` whether the new file
// has no name, `folderGone` whether the folder was removed. In place only
// where the old report is whole and a new file cannot stand for it: several
// links, attributes it cannot be given, a folder it may not be made in
// (EACCES, EPERM), a rename the system refuses (EACCES, EPERM, EXDEV,
// EBUSY). Any other failure stops the run with the old report whole.
Fallback FallBack(CommitStep step, int error, bool replaces, bool unnamed, bool folderGone);

}  // namespace feteroll::internal
