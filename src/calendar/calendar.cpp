#include "calendar/calendar.h"

#include <array>

namespace feteroll {

namespace {

bool IsLeap(std::int64_t year) { return year % 4 == 0; }

// Days before each month of a year; index 12 is the whole year.
constexpr std::array<std::array<std::int32_t, 13>, 2> kDaysBeforeMonth = {{
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
}};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) {
    --q;
  }
  return q;
}

// Days from 1970-01-01 to the first of January of the year, counting every
// year divisible by 4 as a leap year. Years before 1970 give negative counts.
std::int64_t DaysBeforeYear(std::int64_t year) {
  return 365 * (year - 1970) + FloorDiv(year - 1, 4) - 492;  // 492 leap years up to 1969
}

}  // namespace

std::uint8_t DayOfWeek(std::int32_t day, std::int32_t month, std::int32_t year) {
  // Signed arithmetic with truncating division, as the congruence is written;
  // the inputs come from calendar fields, far from any overflow.
  if (month < 3) {
    month += 10;
    year -= 1;
  } else {
    month -= 2;
  }
  const std::int32_t century = year / 100;
  const std::int32_t yearOfCentury = year % 100;
  std::int32_t w = (day + (26 * month - 2) / 10 + yearOfCentury + yearOfCentury / 4 + century / 4 - 2 * century) % 7;
  if (w < 0) {
    w += 7;
  }
  return static_cast<std::uint8_t>(w);
}

// PackDateTime computes in closed form what counting month by month and year
// by year from 1970 gives: the day is d := Day - 1 in unsigned 16 bits (so
// day 0 is 65,535), months 0 and 1 add nothing, month 13 adds the whole
// year. Two choices of this program for inputs that have no meaning:
//  - a month of 14 or more keeps counting on into the following years, so
//    month 14 packs like February of the next year (the birthday collector
//    never lists such a month, whatever it packs to);
//  - a year before 1970 counts backwards by the same leap rule.
// The sum is taken modulo 2^32, so late moments wrap to negative values.
CalendarSeconds PackDateTime(DateTime record) {
  const std::int64_t dayIndex = static_cast<std::uint16_t>(record.Day - 1);
  const std::int64_t monthsBefore = record.Month == 0 ? 0 : record.Month - 1;
  const std::int64_t year = record.Year + monthsBefore / 12;
  const std::int64_t monthIndex = monthsBefore % 12;
  const std::int64_t days =
      DaysBeforeYear(year) + kDaysBeforeMonth[IsLeap(year) ? 1 : 0][static_cast<std::size_t>(monthIndex)] + dayIndex;
  const std::int64_t seconds = ((days * 24 + record.Hour) * 60 + record.Min) * 60 + record.Sec;
  return static_cast<CalendarSeconds>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// Negative seconds unpack to the moment before 1970 by the same leap rule,
// with its true weekday: the week of 1970-01-01 starts in 1969.
void UnpackSeconds(CalendarSeconds t, DateTime& record) {
  const std::int64_t days = FloorDiv(t, kSecondsPerDay);
  const std::int64_t secondOfDay = static_cast<std::int64_t>(t) - days * kSecondsPerDay;
  record.Sec = static_cast<std::uint16_t>(secondOfDay % 60);
  record.Min = static_cast<std::uint16_t>(secondOfDay / 60 % 60);
  record.Hour = static_cast<std::uint16_t>(secondOfDay / 3600);

  // Four-year cycles from 1968-01-01, each a leap year and three common ones.
  const std::int64_t sinceCycleBase = days + 731;  // 1968 has 366 days, 1969 365
  const std::int64_t cycle = FloorDiv(sinceCycleBase, 1461);
  std::int64_t dayOfCycle = sinceCycleBase - cycle * 1461;
  std::int64_t year = 1968 + 4 * cycle;
  if (dayOfCycle >= 366) {
    dayOfCycle -= 366;
    year += 1 + dayOfCycle / 365;
    dayOfCycle %= 365;
  }
  const auto& before = kDaysBeforeMonth[IsLeap(year) ? 1 : 0];
  std::size_t month = 1;
  while (before[month] <= dayOfCycle) {
    ++month;
  }
  record.Year = static_cast<std::uint16_t>(year);
  record.Month = static_cast<std::uint16_t>(month);
  record.Day = static_cast<std::uint16_t>(dayOfCycle - before[month - 1] + 1);
  record.DayOfWeek = DayOfWeek(record.Day, record.Month, record.Year);
}

std::uint8_t DaysInMonth(std::uint16_t month, std::uint16_t year) {
  if (month < 1 || month > 12) {
    return 0;
  }
  const auto& before = kDaysBeforeMonth[IsLeap(year) ? 1 : 0];
  return static_cast<std::uint8_t>(before[month] - before[month - 1]);
}

bool ClockInRange(const DateTime& clock) { return clock.Year >= 1970 && clock.Year <= 2037; }

CalendarSeconds LastClockDay() {
  DateTime last;
  last.Year = 2037;
  last.Month = 12;
  last.Day = 31;
  return PackDateTime(last);
}

}  // namespace feteroll
