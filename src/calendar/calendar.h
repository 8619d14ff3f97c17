// Calendar seconds, calendar fields, the weekday, the clock and date
// formatting by %-codes.
//
// CalendarSeconds counts seconds since 1970-01-01 00:00:00 local time in a
// signed 32-bit number; every day has 86,400 seconds, every year divisible by
// 4 is a leap year, and sums wrap modulo 2^32.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace feteroll {

using CalendarSeconds = std::int32_t;

struct DateTime {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Min = 0;
  std::uint16_t Sec = 0;
  std::uint16_t Sec100 = 0;
  std::uint16_t DayOfWeek = 0;  // 0 = Sunday
};

constexpr CalendarSeconds kSecondsPerDay = 86400;

// Wrapping arithmetic on CalendarSeconds: computed in unsigned 32 bits.
constexpr CalendarSeconds WrapAdd(CalendarSeconds a, std::int64_t b) {
  return static_cast<CalendarSeconds>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Weekday by the Gregorian congruence, 0 = Sunday.
std::uint8_t DayOfWeek(std::int32_t Day, std::int32_t Month, std::int32_t Year);
// Seconds of the record's Year, Month, Day, Hour, Min and Sec; no field is
// validated, and values beyond their ranges count on.
CalendarSeconds PackDateTime(DateTime record);
// Fields of t; Sec100 keeps its value.
void UnpackSeconds(CalendarSeconds t, DateTime& record);
// All eight fields from one reading of the local clock.
void ReadClock(DateTime& record);
// The clock runs the report only from 1970-01-01 to 2037-12-31: beyond that
// the report's date boundaries would wrap.
bool ClockInRange(const DateTime& clock);
// The current local time in whole seconds. A clock outside the range above
// ends the run with run-time error 102.
CalendarSeconds NowSeconds();

// Decimal text of Value, left-filled with "0" to Width characters.
BoundedText ZeroPad(std::int16_t Value, std::int16_t Width);
BoundedText FormatDate(const BoundedText& Format, DateTime record);
BoundedText FormatSeconds(const BoundedText& Format, CalendarSeconds t);

}  // namespace feteroll
