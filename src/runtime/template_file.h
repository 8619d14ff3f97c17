// The template file: opened at the start of the run, read at its turn.
#pragma once

#include <string>

#include "runtime/descriptor.h"

namespace feteroll {

// Opens the template for reading; 0 or the system's error number (EISDIR for
// a folder, which Linux would let one open).
int OpenTemplateFile(const std::string& name, UniqueFd& fd);
// The template's bytes up to its first Ctrl-Z (nothing after it is read), and
// closes it. A failed read ends the run with the system's error number.
std::string ReadTemplateFile(UniqueFd& fd);

}  // namespace feteroll
