// Dates and ordinals in the run's language: the program's own English, or
// the names a locale gave.
#include <cstddef>
#include <cstdint>
#include <string>

#include "calendar/calendar.h"

namespace feteroll {

namespace {

bool HasLocale(const DateNames* names) { return names != nullptr && !names->Locale.empty(); }

// A month and day that unpacking gives lie within the lists; anything else
// names nothing.
const std::string* MonthDay(const DateNames& names, const DateTime& d) {
  if (d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Day > 31) {
    return nullptr;
  }
  return &names.MonthDays[d.Month - 1U][d.Day - 1U];
}

}  // namespace

BoundedText MonthDayText(const DateNames* names, CalendarSeconds t) {
  if (!HasLocale(names)) {
    return FormatSeconds(MakeText("%B %D"), t);
  }
  DateTime d;
  UnpackSeconds(t, d);
  const std::string* text = MonthDay(*names, d);
  return text == nullptr ? BoundedText{} : MakeText(*text);
}

BoundedText MonthText(const DateNames* names, CalendarSeconds t) {
  if (!HasLocale(names)) {
    return FormatSeconds(MakeText("%B"), t);
  }
  DateTime d;
  UnpackSeconds(t, d);
  return d.Month >= 1 && d.Month <= 12 ? MakeText(names->StandaloneMonths[d.Month - 1U]) : BoundedText{};
}

BoundedText OrdinalText(const DateNames* names, int n) {
  if (n < 0 || n > kLargestOrdinal) {
    return IntToStr(n);
  }
  if (HasLocale(names)) {
    return static_cast<std::size_t>(n) < names->Ordinals.size() ? MakeText(names->Ordinals[static_cast<std::size_t>(n)])
                                                                : IntToStr(n);
  }
  // English: "th" for 11 to 13 in every hundred, else by the last digit.
  BoundedText text = IntToStr(n);
  const int tens = n % 100;
  const int last = n % 10;
  const bool teen = tens >= 11 && tens <= 13;
  Append(text, teen || last == 0 || last > 3 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : "rd");
  return text;
}

}  // namespace feteroll
