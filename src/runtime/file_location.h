// Inside the runtime only: where the file a path names lives, as a folder
// held open and a name in it, so that every later step works on that folder
// even when it is moved, and no path is ever put together from strings.
#pragma once

#include <string>

#include "runtime/descriptor.h"

namespace feteroll::internal {

struct FileLocation {
  UniqueFd Folder;   // opened for lookups only (O_PATH)
  std::string Name;  // one name in the folder
};

// The folder of a file that does not exist yet, and its name: 0 or the errno
// (EISDIR for a path that ends in a slash).
int LocateNewFile(const std::string& path, FileLocation& location);
// The folder and name of the file a path ends at, through the symbolic links
// at its end, each link read relative to the folder it is in: 0 or the errno.
int LocateExistingFile(const std::string& path, FileLocation& location);

}  // namespace feteroll::internal
