// The shipped programs on a system clock that libfaketime (Debian package
// faketime) stops at a moment of the test's choosing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "e2e/fixture.h"

namespace feteroll::e2e {

// libfaketime's path, where it is installed.
inline std::optional<std::string> FakeTimeLibrary() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (const auto& dir : fs::directory_iterator("/usr/lib", ignored)) {
    const fs::path library = dir.path() / "faketime/libfaketime.so.1";
    if (fs::exists(library, ignored)) {
      return library.string();
    }
  }
  return std::nullopt;
}

// The environment of a run whose system clock stands at `moment`
// ("YYYY-MM-DD HH:MM:SS[.fraction]") in UTC.
inline std::vector<std::pair<std::string, std::string>> FakedClockAt(const std::string& library,
                                                                     const std::string& moment) {
  std::vector<std::pair<std::string, std::string>> env = Preloading(library);
  env.insert(env.end(), {{"FAKETIME", moment}, {"TZ", "UTC"}});
  return env;
}

}  // namespace feteroll::e2e
