// Inside the runtime only: the new file a replace writes before it takes
// the old file's name.
//
// Where the file system allows, it is unnamed (O_TMPFILE): it has no name
// until the commit gives it one right before the rename, so nothing is left
// behind whatever ends the run, SIGKILL included. Elsewhere it is a named
// file ".feteroll-report-XXXXXX" beside the old one, made as late as
// possible; until it is renamed, its name is the one an error stop, an exit
// or an ending signal removes: the first named file registers that clean-up
// with the stops (AtEveryStop) itself.
#pragma once

#include <sys/types.h>

#include <string>

#include "runtime/descriptor.h"

namespace feteroll::internal {

struct TemporaryFile {
  UniqueFd Fd;
  bool Named = false;  // it has a name in the folder, which Discard removes
  std::string Name;    // that name, while it has one
};

// Makes an unnamed file in the folder, mode as for any new file (the umask
// or the folder's default ACL narrow it). 0, or the errno: EOPNOTSUPP when
// the folder cannot hold an unnamed file.
[[nodiscard]] int MakeUnnamed(int folder, mode_t mode, TemporaryFile& file);
// Makes a named temporary file in the folder and records its name for the
// stops; 0 or the errno.
[[nodiscard]] int MakeNamed(int folder, mode_t mode, TemporaryFile& file);
// Gives the file `name` in the folder, replacing what had that name, under
// held signals: an unnamed file first gets a temporary name, then is renamed.
// 0, or the errno of the step that failed (ENOENT for an unnamed file that
// the system gives no way to name, with neither linking by descriptor nor
// /proc); on failure no name of the file is left behind.
[[nodiscard]] int TakeName(TemporaryFile& file, int folder, const std::string& name);
// Gives an unnamed file `name` in the folder, which no file may have yet: for
// a folder that keeps every name it holds (append-only), where a temporary
// name could never be taken back. 0 or the errno (EEXIST when the name is
// taken).
[[nodiscard]] int TakeNewName(TemporaryFile& file, int folder, const std::string& name);
// Closes the file and removes its name, if it has one.
void Discard(TemporaryFile& file);
// Whether the folder keeps ordinary files, where it takes no unnamed one: a
// named file is made there, written, read back, renamed and removed. 0 or
// the errno of the step that failed.
[[nodiscard]] int ProbeNamedFile(int folder, int (*probe)(int fd));

}  // namespace feteroll::internal
