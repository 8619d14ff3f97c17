// Inside the runtime only: opening an input file (the user file, the
// template) the one way both need.
#pragma once

#include <sys/stat.h>

#include <string>

#include "runtime/descriptor.h"

namespace feteroll::internal {

// Opens `name` for reading only, again after an interruption (a FIFO's open
// waits for its writer), and fills `st` from the open file; a folder is
// refused with EISDIR. Returns 0 with `fd` open, or the errno with `fd` closed.
int OpenForReading(const std::string& name, UniqueFd& fd, struct stat& st);

}  // namespace feteroll::internal
