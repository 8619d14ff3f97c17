// The report writer's choice of its way, and of the fallback after a failed
// step: decisions only, no system call.
#include "runtime/report_file_choice.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "runtime/stop.h"

namespace feteroll::internal {

namespace {

Choice Refuse(std::string reason) { return {Next::Refuse, std::move(reason)}; }
Choice Refuse(int error) { return Refuse(std::strerror(error)); }
Choice Take(Next step) { return {step, {}}; }

std::string Program() { return ProgramName(); }

std::string UnsafeLink(const PathFacts& f) {
  const std::string rest = " in a sticky folder anyone may write to, and neither you nor the folder's owner owns it; " +
                           Program() + " does not follow it";
  return f.End == PathEnd::UnsafeLink ? "it is a symbolic link" + rest
                                      : "its folder part goes through a symbolic link (\"" + f.LinkName + "\")" + rest;
}

// A file made in the folder that failed the probe for want of room (a full
// disk, a quota, a file size limit) says nothing of the file system: the
// commit meets that failure with the old report whole.
bool NotOrdinary(int probe) { return probe != 0 && probe != ENOSPC && probe != EDQUOT && probe != EFBIG; }

// A name another program took over between the look and the open.
bool ChangedHands(int error) { return error == ENOENT || error == ELOOP; }

// The new report: where the folder's file system keeps ordinary files, and
// the run may make one there.
Choice ChooseNew(const PathFacts& f) {
  if (f.Pseudo) {
    return Refuse("it is in a folder of the system's own (on proc, sysfs or the like), where no report can be made");
  }
  if (!f.NewFileError) {
    return Take(Next::MakeNewFile);
  }
  const bool named = *f.NewFileError == EOPNOTSUPP;
  if (!named && *f.NewFileError != 0) {
    return Refuse(*f.NewFileError);
  }
  if (named && f.FolderAccessError != 0) {
    return Refuse(f.FolderAccessError);
  }
  if (NotOrdinary(f.ProbeError)) {
    return Refuse("a file made in its folder cannot be written, read back and renamed as an ordinary file is (" +
                  std::string(std::strerror(f.ProbeError)) + "), so no report can be made there");
  }
  if (f.KeepsEveryName) {
    return Take(named ? Next::UnderItsOwnName : Next::NamedOnce);
  }
  return Take(named ? Next::NamedLater : Next::ByRename);
}

// An existing regular file: judged by what it holds, then replaced, or
// written in place where a new file cannot stand for it.
Choice ChooseExisting(const PathFacts& f) {
  if (f.Pseudo) {
    return Refuse("it is a file of the system's own (on proc, sysfs or the like), not a report; it is left as it is");
  }
  if (!f.OpenError) {
    return Take(Next::OpenExisting);
  }
  if (*f.OpenError != 0) {
    return ChangedHands(*f.OpenError) ? Take(Next::LookAgain) : Refuse(*f.OpenError);
  }
  if (!f.SameFile) {
    return Take(Next::LookAgain);
  }
  const std::string leftAlone = Program() + " cannot tell whether it is a file it wrote; it is left as it is";
  if (f.ReadByRule && (!f.Readable || (f.ReadError && *f.ReadError != 0 && *f.ReadError != ESPIPE))) {
    return Refuse("it cannot be read, so " + leftAlone);
  }
  if (f.ReadError && *f.ReadError == ESPIPE) {
    return Refuse("it cannot seek as a file does (a file of the system's own?), so " + leftAlone);
  }
  if (f.HoldsMore) {
    return Refuse("it holds more than its size says (a file of the system's own?), so " + leftAlone);
  }
  if (f.RuleRefusal) {
    return Refuse(*f.RuleRefusal);
  }
  if (f.KeepsEveryName || f.Links > 1) {
    return Take(Next::InPlace);
  }
  if (!f.NewFileError) {
    return Take(Next::MakeNewFile);
  }
  const int e = *f.NewFileError;
  if (e == EACCES || e == EPERM || !f.AttributesKept) {
    return Take(Next::InPlace);
  }
  if (e != 0 && e != EOPNOTSUPP) {
    // The new file cannot be made here and now: as for a new report, the
    // path cannot be opened.
    return Refuse(e);
  }
  if (NotOrdinary(f.ProbeError)) {
    return Refuse("a file made in its folder cannot be written, read back and renamed as an ordinary file is (" +
                  std::string(std::strerror(f.ProbeError)) + "), so " + Program() + " leaves it as it is");
  }
  return Take(e == EOPNOTSUPP ? Next::NamedLater : Next::ByRename);
}

}  // namespace

Choice ChooseWay(const PathFacts& f) {
  switch (f.End) {
    case PathEnd::Nothing: return ChooseNew(f);
    case PathEnd::Dangling:
      return Refuse("it is a symbolic link to nothing; " + Program() + " does not create its target");
    case PathEnd::UnsafeLink:
    case PathEnd::UnsafeFolderLink: return Refuse(UnsafeLink(f));
    case PathEnd::File: break;
  }
  if (S_ISDIR(f.Type)) {
    return Refuse(EISDIR);
  }
  if (f.Kept) {
    return Refuse(*f.Kept);
  }
  // The console's own file: writing it as a pipe would get it keeps the
  // lines already there (a log appended to) and the order of the messages.
  if (f.Console) {
    return Take(Next::ThroughConsole);
  }
  if (f.Magic && S_ISREG(f.Type)) {
    return Refuse("it is a file that no longer has the name it was opened by; " + Program() + " cannot replace it");
  }
  if (S_ISBLK(f.Type)) {
    return Refuse("it is a block device (a disk or a part of one), not a report; it is left as it is");
  }
  if (S_ISREG(f.Type)) {
    return ChooseExisting(f);
  }
  if (!f.OpenError) {
    return Take(Next::OpenDevice);
  }
  if (*f.OpenError != 0) {
    return !f.Magic && ChangedHands(*f.OpenError) ? Take(Next::LookAgain) : Refuse(*f.OpenError);
  }
  return Take(f.SameFile ? Next::ToDevice : Next::LookAgain);
}

std::string LookedTooOften() {
  return "it was replaced or moved each time it was opened; " + Program() + " leaves it as it is";
}

Fallback FallBack(CommitStep step, int error, bool replaces, bool unnamed, bool folderGone) {
  const bool refused = error == EACCES || error == EPERM;
  switch (step) {
    case CommitStep::MakeNamed: return replaces && refused ? Fallback{Then::InPlace} : Fallback{Then::Stop, error};
    // A new report has no attributes to keep: asked, the run stops, never
    // with status 0.
    case CommitStep::KeepAttributes: return replaces ? Fallback{Then::InPlace} : Fallback{Then::Stop, EPERM};
    case CommitStep::TakeName:
      if (error == ENOENT && folderGone) {
        return {Then::Stop, kErrorFolderRemoved};
      }
      // An unnamed file the system gives no way to name: a named one, then.
      if (error == ENOENT && unnamed) {
        return {Then::MakeNamed};
      }
      return replaces && (refused || error == EXDEV || error == EBUSY) ? Fallback{Then::InPlace}
                                                                       : Fallback{Then::Stop, error};
    case CommitStep::TakeNewName:
      return error == ENOENT ? Fallback{Then::UnderItsOwnName} : Fallback{Then::Stop, error};
  }
  return {Then::Stop, error};
}

}  // namespace feteroll::internal
