// The template file: opened at the start of the run, read at its turn.
#pragma once

#include <sys/stat.h>

#include <string>

#include "runtime/descriptor.h"

namespace feteroll {

// Opens the template for reading; 0 or the system's error number (EISDIR for
// a folder, which Linux would let one open).
[[nodiscard]] int OpenTemplateFile(const std::string& name, UniqueFd& fd);

// The template of a run, looked up once: first found (without opening it for
// reading, which for a FIFO waits for its writer), so that the report path
// can be told apart from it, then opened at its turn, the very file found.
struct FoundTemplate {
  std::string Name;
  UniqueFd Path;  // opened for lookups only (O_PATH), or closed
  int Error = 0;  // why it could not be found
  struct stat Stat {};
};
FoundTemplate FindTemplateFile(const std::string& name);
// Opens the template found for reading, as OpenTemplateFile does; 0 or the
// system's error number (the one of finding it first).
[[nodiscard]] int OpenFoundTemplate(FoundTemplate& found, UniqueFd& fd);
// The template's bytes up to its first Ctrl-Z (nothing after it is read), and
// closes it. A failed read ends the run with the system's error number.
[[nodiscard]] std::string ReadTemplateFileOrStop(UniqueFd& fd);

}  // namespace feteroll
