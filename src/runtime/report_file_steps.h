// Inside the runtime only: the report writer's steps that touch the system,
// each one call of the way `ChooseWay` chose (see report_file.h).
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "runtime/descriptor.h"
#include "runtime/file_location.h"

namespace feteroll::internal {

// Whether the file is on a file system whose files are the system's own
// (proc, sysfs, cgroup, debugfs and the like).
[[nodiscard]] bool OnPseudoFileSystem(int fd);
// Whether the folder keeps every name it holds (append-only or immutable).
[[nodiscard]] bool FolderKeepsEveryName(int folder);
// The console descriptor whose file this is, or -1.
[[nodiscard]] int ConsoleFdOf(const struct stat& st);
// Reads the open file from its start, up to `limit` bytes and one more:
// 0 or the errno (ESPIPE where it cannot seek).
[[nodiscard]] int ReadToItsEnd(int fd, std::uint64_t limit, std::string& bytes);
// Writes a byte to the new file, reads it back and takes it off again: 0 or
// the errno (EIO for a byte that does not come back).
[[nodiscard]] int ProbeNewFile(int fd);

// Writes the existing report over in place, or ends the run: the old report
// is then whole, or the run-time error's reason says what it holds.
void WriteInPlaceOrStop(UniqueFd& report, std::string_view bytes);
// Writes a new report under its own name in a folder that keeps every name,
// or ends the run.
void WriteUnderItsOwnNameOrStop(const FileLocation& at, std::string_view bytes);

}  // namespace feteroll::internal
