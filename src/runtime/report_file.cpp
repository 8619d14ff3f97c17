// Writing the report: the open learns what the path is, `ChooseWay` decides,
// and the commit writes the way chosen.
#include "runtime/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/file_attributes.h"
#include "runtime/file_io.h"
#include "runtime/report_file_steps.h"
#include "runtime/stop.h"
#include "text/text.h"

namespace feteroll {

using internal::Next;
using internal::StopUnlessZero;

namespace {

// How often a path whose name changes hands while it is opened is looked at.
constexpr int kLooks = 8;

}  // namespace

std::optional<std::string> ReportFile::Open(const std::string& path, const ReplaceRule& rule,
                                            std::span<const KeptFile> kept) {
  // A name that changes hands between its lookup and its open (a rename by
  // another program, which a FUSE folder makes likelier) is looked at again.
  for (int look = 0; look < kLooks; ++look) {
    Outcome outcome = OpenOnce(path, rule, kept);
    if (!outcome.LookAgain) {
      return std::move(outcome.Reason);
    }
  }
  return internal::LookedTooOften();
}

ReportFile::Outcome ReportFile::OpenOnce(const std::string& path, const ReplaceRule& rule,
                                         std::span<const KeptFile> kept) {
  owned_.Reset();
  internal::Discard(new_);
  head_.reset();
  if (const int e = internal::LookUpPath(path, found_)) {
    return {false, std::strerror(e)};
  }
  internal::PathFacts facts;
  facts.End = found_.End;
  facts.LinkName = found_.At.Name;
  facts.ReadByRule = rule.ReadLimit > 0;
  if (found_.End == internal::PathEnd::File) {
    const struct stat& st = found_.Stat;
    facts.Type = st.st_mode & S_IFMT;
    facts.Magic = found_.Magic;
    for (const KeptFile& file : kept) {
      struct stat other {};
      if (file.Fd >= 0 && ::fstat(file.Fd, &other) == 0 && internal::SameInode(st, other)) {
        facts.Kept = std::string(file.Reason);
        break;
      }
    }
    facts.Console = internal::ConsoleFdOf(st) >= 0;
    facts.Pseudo = S_ISREG(st.st_mode) && internal::OnPseudoFileSystem(found_.Object.Get());
  } else if (found_.End == internal::PathEnd::Nothing) {
    facts.Pseudo = internal::OnPseudoFileSystem(found_.At.Folder.Get());
  }
  for (;;) {
    const internal::Choice choice = internal::ChooseWay(facts);
    switch (choice.Step) {
      case Next::Refuse:
      case Next::LookAgain:
        owned_.Reset();
        internal::Discard(new_);
        head_.reset();
        return {choice.Step == Next::LookAgain, choice.Reason};
      case Next::OpenDevice:
      case Next::OpenExisting:
      case Next::MakeNewFile: Learn(choice.Step, facts, rule); break;
      case Next::ThroughConsole:
      case Next::ToDevice: {
        UniqueFd device = std::move(owned_);
        const int fd = choice.Step == Next::ToDevice ? device.Get() : internal::ConsoleFdOf(found_.Stat);
        OpenStream(fd, std::move(device));
        // A report path that is a terminal is shown the report as text.
        terminal_ = ::isatty(fd) == 1;
        return {};
      }
      default:
        at_ = std::move(found_.At);
        way_ = choice.Step;
        return {};
    }
  }
}

// Takes the step the choice named and records what it learned.
void ReportFile::Learn(Next step, internal::PathFacts& facts, const ReplaceRule& rule) {
  const int folder = found_.At.Folder.Get();
  const char* name = found_.At.Name.c_str();
  if (step == Next::OpenDevice) {
    // A link of /proc is opened through, as the system follows it; any other
    // name must still be the very file looked at.
    const int follow = found_.Magic ? 0 : O_NOFOLLOW;
    owned_.Reset(AboveStandardDescriptors(::openat(folder, name, O_WRONLY | O_NOCTTY | O_CLOEXEC | follow)));
    struct stat opened {};
    facts.OpenError = !owned_.IsOpen() || ::fstat(owned_.Get(), &opened) != 0 ? errno : 0;
    facts.SameFile = internal::SameInode(opened, found_.Stat);
  } else if (step == Next::OpenExisting) {
    // Opened for writing at once, which proves it may be written; for
    // reading too where it may be, so that it can be judged.
    constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folder, name, O_RDWR | kFlags);
    facts.Readable = fd >= 0;
    if (fd < 0 && errno == EACCES) {
      fd = ::openat(folder, name, O_WRONLY | kFlags);
    }
    owned_.Reset(AboveStandardDescriptors(fd));
    facts.OpenError = !owned_.IsOpen() || ::fstat(owned_.Get(), &oldStat_) != 0 ? errno : 0;
    facts.SameFile = internal::SameInode(oldStat_, found_.Stat) && S_ISREG(oldStat_.st_mode);
    if (*facts.OpenError != 0 || !facts.SameFile) {
      return;
    }
    const auto size = static_cast<std::uint64_t>(oldStat_.st_size);
    if (facts.Readable) {
      // What it holds, whatever its size says; a rule that does not read
      // still learns whether it seeks and ends where its size says.
      std::string bytes;
      facts.ReadError = internal::ReadToItsEnd(owned_.Get(), rule.ReadLimit > 0 ? rule.ReadLimit : 0, bytes);
      facts.HoldsMore =
          rule.ReadLimit > 0 ? bytes.size() > size : ::pread(owned_.Get(), bytes.data(), 1, oldStat_.st_size) > 0;
      if (*facts.ReadError == 0 && rule.ReadLimit > 0) {
        head_ = std::move(bytes);
      }
    }
    if (rule.Refuses != nullptr) {
      facts.RuleRefusal = rule.Refuses(size, head_);
    }
    facts.Links = oldStat_.st_nlink;
    facts.KeepsEveryName = internal::FolderKeepsEveryName(folder);
  } else {
    const bool replaces = owned_.IsOpen();
    if (!replaces) {
      facts.KeepsEveryName = internal::FolderKeepsEveryName(folder);
    }
    // A new report is made as any new file is (0666 less the umask, or as the
    // folder's default ACL says); one that replaces a report stays private
    // until it has the old report's attributes.
    const int e = internal::MakeUnnamed(folder, replaces ? 0600 : 0666, new_);
    facts.NewFileError = e;
    if (e == 0 && replaces && !internal::KeepAttributes(new_.Fd.Get(), owned_.Get(), oldStat_)) {
      facts.AttributesKept = false;
      internal::Discard(new_);
    } else if (e == 0) {
      facts.ProbeError = internal::ProbeNewFile(new_.Fd.Get());
    } else if (e == EOPNOTSUPP) {
      // The named file is made at the commit; whether the run may make one
      // in the folder, and whether the folder keeps it as a file, is known now.
      facts.FolderAccessError = ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0 ? errno : 0;
      if (facts.FolderAccessError == 0 && !facts.KeepsEveryName) {
        facts.ProbeError = internal::ProbeNamedFile(folder, internal::ProbeNewFile);
      }
    }
  }
}

void ReportFile::OpenStream(int fd, UniqueFd owned) {
  struct stat st {};
  regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  streamFd_ = fd;
  terminal_ = false;
  owned_ = std::move(owned);
  way_ = Next::ToDevice;
}

void ReportFile::CommitOrStop(std::string_view bytes) {
  switch (way_) {
    case Next::ToDevice:
      internal::WriteAllOrStop(streamFd_, terminal_ ? ShownToTerminal(bytes) : bytes, regular_);
      StopUnlessZero(owned_.Close());
      break;
    case Next::InPlace: internal::WriteInPlaceOrStop(owned_, bytes); break;
    case Next::UnderItsOwnName: internal::WriteUnderItsOwnNameOrStop(at_, bytes); break;
    case Next::ByRename:
    case Next::NamedLater:
    case Next::NamedOnce: ReplaceOrStop(bytes); break;
    default: break;
  }
  way_ = Next::Refuse;
}

void ReportFile::FallBackOrStop(const internal::Fallback& fallback, std::string_view bytes) {
  if (fallback.Do == internal::Then::InPlace) {
    internal::WriteInPlaceOrStop(owned_, bytes);
  } else if (fallback.Do == internal::Then::UnderItsOwnName) {
    internal::WriteUnderItsOwnNameOrStop(at_, bytes);
  } else {
    RunErrorStop(fallback.Error);
  }
}

void ReportFile::ReplaceOrStop(std::string_view bytes) {
  using internal::CommitStep;
  const bool replaces = owned_.IsOpen();
  const int folder = at_.Folder.Get();
  // A second round only with a named file, where the unnamed one could not
  // be named.
  for (int round = 0; round < 2; ++round) {
    // Where the folder takes no unnamed file, the named one is made now, as
    // late as it can be.
    if (!new_.Fd.IsOpen()) {
      if (const int e = internal::MakeNamed(folder, replaces ? 0600 : 0666, new_)) {
        return FallBackOrStop(FallBack(CommitStep::MakeNamed, e, replaces, false, false), bytes);
      }
      if (replaces && !internal::KeepAttributes(new_.Fd.Get(), owned_.Get(), oldStat_)) {
        internal::Discard(new_);
        return FallBackOrStop(FallBack(CommitStep::KeepAttributes, 0, replaces, false, false), bytes);
      }
    }
    internal::WriteAllOrStop(new_.Fd.Get(), bytes, true);
    // The data reaches the disk before the name does, so whichever name a
    // crash leaves, it names a whole report: the old one or the new one.
    StopUnlessZero(::fsync(new_.Fd.Get()));
    const bool unnamed = !new_.Named;
    const bool once = way_ == Next::NamedOnce;
    const int e = once ? internal::TakeNewName(new_, folder, at_.Name) : internal::TakeName(new_, folder, at_.Name);
    if (e == 0 || once) {
      internal::Discard(new_);
    }
    if (e == 0) {
      StopUnlessZero(owned_.Close());
      return;
    }
    struct stat st {};
    const bool gone = ::fstat(folder, &st) == 0 && st.st_nlink == 0;
    const internal::Fallback fallback =
        FallBack(once ? CommitStep::TakeNewName : CommitStep::TakeName, e, replaces, unnamed, gone);
    if (fallback.Do != internal::Then::MakeNamed) {
      return FallBackOrStop(fallback, bytes);
    }
    internal::Discard(new_);
  }
  RunErrorStop(ENOENT);
}

}  // namespace feteroll
