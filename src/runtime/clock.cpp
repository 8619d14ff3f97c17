// The system clock: local date and time from a single reading.
#include <ctime>

#include "runtime/runtime.h"

namespace feteroll {

ClockReading ReadSystemClock() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  ::localtime_r(&now.tv_sec, &local);
  ClockReading r;
  r.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
  r.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
  r.Day = static_cast<std::uint16_t>(local.tm_mday);
  r.DayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  r.Hour = static_cast<std::uint16_t>(local.tm_hour);
  r.Min = static_cast<std::uint16_t>(local.tm_min);
  // A leap second shows as second 59.
  r.Sec = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  r.Sec100 = static_cast<std::uint16_t>(now.tv_nsec / 10000000);
  return r;
}

}  // namespace feteroll
