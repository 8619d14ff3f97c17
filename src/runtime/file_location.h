// Inside the runtime only: where the file a path names lives, as a folder
// held open and a name in it, so that every later step works on that folder
// even when it is moved, and no path is ever put together from strings.
#pragma once

#include <sys/stat.h>

#include <string>

#include "runtime/descriptor.h"

namespace feteroll::internal {

struct FileLocation {
  UniqueFd Folder;   // opened for lookups only (O_PATH)
  std::string Name;  // one name in the folder
};

// What a path ends at, looked up once, through the symbolic links at its end.
enum class PathEnd {
  Nothing,           // no file has the name: it is to be made at `At`
  Dangling,          // a symbolic link to nothing
  UnsafeLink,        // a link at the end the system would not follow for this user (see LookUpPath)
  UnsafeFolderLink,  // the same, in the folder part of the path
  File,              // `Object` is what the path ends at
};
struct LookedUp {
  FileLocation At;  // the folder and the last name, links followed
  PathEnd End = PathEnd::Nothing;
  UniqueFd Object;      // File: the file itself, opened for lookups only (O_PATH)
  struct stat Stat {};  // File: of `Object`
  bool Magic = false;   // File: `At` is a link of /proc to a pipe, socket, terminal or nameless file
};

// Looks the path up once, one name at a time from its start: each name is
// opened as it is (never following it), and a symbolic link, in the folder
// part as at the end, is read from what was opened and followed relative to
// its own folder. A link in a sticky folder that anyone may write to is
// followed only when it belongs to the run's user or to the folder's owner,
// as the system does for its own protected links, whatever it is set to do.
// 0 or the errno (EISDIR for a path that ends in a slash, ENOTDIR for a
// folder part that is not a folder, ELOOP past 40 links).
[[nodiscard]] int LookUpPath(const std::string& path, LookedUp& found);

// Whether `a` and `b` are one file (same device and inode).
inline bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace feteroll::internal
