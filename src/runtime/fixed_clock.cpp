// A clock for test builds of the program: it stands at the moment named by
// FETEROLL_TEST_CLOCK ("YYYY-MM-DD HH:MM:SS", or "YYYY-MM-DD" for midnight)
// and falls back to the system clock when that is unset. Linked instead of
// the system clock into test binaries only; the shipped program never reads
// the environment.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/clock.h"

namespace feteroll {

DateTime ReadSystemClock() {
  const char* fixed = std::getenv("FETEROLL_TEST_CLOCK");
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (fixed == nullptr || std::sscanf(fixed, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 3) {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec > 59 ? 59 : local.tm_sec;
  }
  // The weekday as the system computes it for that date.
  struct tm date {};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_hour = 12;
  const time_t at = ::timegm(&date);
  struct tm back {};
  ::gmtime_r(&at, &back);
  DateTime r;
  r.Year = static_cast<std::uint16_t>(year);
  r.Month = static_cast<std::uint16_t>(month);
  r.Day = static_cast<std::uint16_t>(day);
  r.DayOfWeek = static_cast<std::uint16_t>(back.tm_wday);
  r.Hour = static_cast<std::uint16_t>(hour);
  r.Min = static_cast<std::uint16_t>(minute);
  r.Sec = static_cast<std::uint16_t>(second);
  return r;
}

}  // namespace feteroll
