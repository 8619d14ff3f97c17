// Loading the locale module and taking its names.
#include "runtime/date_names.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/locale_module.h"

namespace feteroll {

namespace {

// Where the module lies beside the program: the build tree puts it in the
// program's folder, an install in its library folder.
constexpr std::string_view kModuleName = "feteroll-locale.so";
constexpr std::string_view kFromBinFolder = FETEROLL_LOCALE_MODULE_FROM_BIN;

// Both candidates are built from the running program's own path, so the current directory and PATH
// play no part. An empty list means that path could not be read.
std::vector<std::string> ModulePaths() {
  std::array<char, 4096> exe{};
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (length <= 0) {
    return {};
  }
  // readlink adds no terminating null, so the length it returned sets the end of the string.
  std::string folder(exe.data(), static_cast<std::size_t>(length));
  // Keeps the slash: "/opt/x/bin/prog" becomes "/opt/x/bin/", to which the names below are
  // appended directly.
  folder.erase(folder.rfind('/') + 1);
  return {folder + std::string(kModuleName), folder + std::string(kFromBinFolder) + "/" + std::string(kModuleName)};
}

// The list of names a text of the module's list goes to; empty for a list
// of another shape.
std::span<std::string> ListOf(DateNames& names, int list) {
  switch (list) {
    case ListMonth: return names.Months;
    case ListStandaloneMonth: return names.StandaloneMonths;
    case ListWeekday: return names.Weekdays;
    case ListStandaloneWeekday: return names.StandaloneWeekdays;
    case ListOrdinal: return names.Ordinals;
    default: return {};
  }
}

// The callback LoadDateNames hands to the module, called with one text at a time; `sink` is that
// function's result variant. The text is copied by its length, so it needs no terminating null.
void Take(void* sink, int list, int index, const char* text, std::size_t length) {
  auto& r = *static_cast<std::variant<DateNames, LocaleProblem>*>(sink);
  std::string value(text, length);
  // A problem replaces all names gathered so far. Names that come after it are dropped below,
  // since the variant no longer holds DateNames.
  if (list == ListProblem) {
    r = LocaleProblem{false, std::move(value)};
    return;
  }
  auto* names = std::get_if<DateNames>(&r);
  if (names == nullptr || index < 0) {
    return;
  }
  const auto i = static_cast<std::size_t>(index);
  // Empty for ListId, ListMonthDay and unknown lists, so the last branch stores nothing for them.
  const std::span<std::string> named = ListOf(*names, list);
  if (list == ListId) {
    names->Locale = std::move(value);
  } else if (list == ListMonthDay && i < names->MonthDays.size() * names->MonthDays[0].size()) {
    // The index runs through rows of 31: index 40 goes to row 1, column 9, both counted from 0.
    names->MonthDays[i / 31][i % 31] = std::move(value);
  } else if (i < named.size()) {
    named[i] = std::move(value);
  }
}

}  // namespace

std::variant<DateNames, LocaleProblem> LoadDateNames(const std::string& tag, const std::string& module) {
  // The module stays loaded to the end of the run: ICU keeps its data.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return LocaleProblem{false, "cannot load the locale module: " + std::string(why != nullptr ? why : module)};
  }
  auto* const names = reinterpret_cast<LocaleNamesFunction>(::dlsym(handle, kLocaleNamesFunction));
  if (names == nullptr) {
    return LocaleProblem{false, "the locale module " + module + " has no " + kLocaleNamesFunction};
  }
  std::variant<DateNames, LocaleProblem> result{DateNames{}};
  // Take never grows a list, so the room must be there before the call; the extra element makes
  // kLargestOrdinal itself a valid index.
  std::get<DateNames>(result).Ordinals.resize(kLargestOrdinal + 1);
  const int given = names(tag.c_str(), kLargestOrdinal, &result, Take);
  if (given == kLocaleUnknown) {
    if (auto* problem = std::get_if<LocaleProblem>(&result)) {
      problem->UnknownTag = true;
    }
  } else if (given != kLocaleNamesGiven && std::holds_alternative<DateNames>(result)) {
    // Only when the module reported no problem of its own, whose text would say more.
    result = LocaleProblem{false, "the locale module failed"};
  }
  return result;
}

// The first readable candidate decides: if it fails to load, the other is not tried.
std::variant<DateNames, LocaleProblem> LoadDateNames(const std::string& tag) {
  const std::vector<std::string> paths = ModulePaths();
  for (const std::string& path : paths) {
    if (::access(path.c_str(), R_OK) == 0) {
      return LoadDateNames(tag, path);
    }
  }
  // ModulePaths gives either no path or two, so paths[1] exists whenever the list is not empty.
  return LocaleProblem{false, "cannot find the locale module " + std::string(kModuleName) + " (looked for " +
                                  (paths.empty() ? std::string("the program's folder") : paths[0] + ", " + paths[1]) +
                                  ")"};
}

}  // namespace feteroll
