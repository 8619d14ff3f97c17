// A locale's date names for --locale, read from CLDR through ICU by the
// locale module, which only this loads: a run without --locale loads no ICU.
#pragma once

#include <string>
#include <variant>

#include "calendar/calendar.h"

namespace feteroll {

// Why a locale gives no names: the tag names none ICU has (a usage error),
// or the module could not be loaded or failed.
struct LocaleProblem {
  bool UnknownTag = false;
  std::string Text;
};

// The names of the locale that tag names (BCP 47, "pt-BR", or POSIX,
// "ru_RU.UTF-8"), from the module installed with the running program: beside
// it (the build tree) or in the install's library folder next to its bin.
std::variant<DateNames, LocaleProblem> LoadDateNames(const std::string& tag);
// The same from the module at that path.
std::variant<DateNames, LocaleProblem> LoadDateNames(const std::string& tag, const std::string& module);

}  // namespace feteroll
