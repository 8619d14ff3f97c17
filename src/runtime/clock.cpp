// The system clock: local date and time from a single reading.
#include <chrono>
#include <ctime>

#include "runtime/clock.h"

namespace feteroll {

DateTime ReadSystemClock() {
  // Whole seconds rounded down: a moment before 1970 with a fraction belongs
  // to the second before, never to 1970-01-01 00:00:00.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  struct tm local {};
  ::localtime_r(&seconds, &local);
  DateTime r;
  r.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
  r.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
  r.Day = static_cast<std::uint16_t>(local.tm_mday);
  r.DayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  r.Hour = static_cast<std::uint16_t>(local.tm_hour);
  r.Min = static_cast<std::uint16_t>(local.tm_min);
  // A leap second shows as second 59.
  r.Sec = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return r;
}

}  // namespace feteroll
