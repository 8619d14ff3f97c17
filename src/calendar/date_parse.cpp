// Reading a date and a time of day written as numbers: "YYYY-MM-DD" and
// "HH:MM" or "HH:MM:SS".
#include "calendar/calendar.h"

namespace feteroll {

namespace {

// A number of exactly `digits` digits from text[at].
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits) {
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    // The end of the text is tested before the character is read, so a short text gives nothing
    // instead of a read past its end. Signs and spaces are refused too.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::string> ParseDate(std::string_view text, DateTime& d) {
  const auto year = Digits(text, 0, 4);
  const auto month = Digits(text, 5, 2);
  const auto day = Digits(text, 8, 2);
  // The length is tested first because text[4] and text[7] may be read only once ten characters
  // are known to exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !year || !month || !day) {
    return "it is not YYYY-MM-DD";
  }
  // The month's own length decides: 2023-02-29 is refused, 2024-02-29 passes.
  if (*month < 1 || *month > 12 || *day < 1 ||
      *day > DaysInMonth(static_cast<std::uint16_t>(*month), static_cast<std::uint16_t>(*year))) {
    return "there is no such day";
  }
  // Working on a copy keeps d whole if the range test fails, and carries its Hour, Min and Sec
  // over.
  DateTime date = d;
  date.Year = static_cast<std::uint16_t>(*year);
  date.Month = static_cast<std::uint16_t>(*month);
  date.Day = static_cast<std::uint16_t>(*day);
  if (!ClockInRange(date)) {
    return "the report's dates are defined from 1970-01-01 to 2037-12-31";
  }
  date.DayOfWeek = DayOfWeek(date.Day, date.Month, date.Year);
  d = date;
  return std::nullopt;
}

std::optional<std::string> ParseTime(std::string_view text, DateTime& d) {
  const auto hour = Digits(text, 0, 2);
  const auto minute = Digits(text, 3, 2);
  // Without seconds this is 0; lengths other than 5 and 8 also get 0 here but are refused by the
  // next test.
  const auto second = text.size() == 8 ? Digits(text, 6, 2) : std::optional<int>(0);
  if ((text.size() != 5 && text.size() != 8) || text[2] != ':' || (text.size() == 8 && text[5] != ':') || !hour ||
      !minute || !second) {
    return "it is not HH:MM or HH:MM:SS";
  }
  // The day ends at 23:59:59, so "24:00" and a second of 60 are refused.
  if (*hour > 23 || *minute > 59 || *second > 59) {
    return "there is no such time of day";
  }
  d.Hour = static_cast<std::uint16_t>(*hour);
  d.Min = static_cast<std::uint16_t>(*minute);
  d.Sec = static_cast<std::uint16_t>(*second);
  return std::nullopt;
}

}  // namespace feteroll
