// The system clock: local date and time from a single reading.
#include <chrono>
#include <ctime>

#include "runtime/runtime.h"

namespace feteroll {

ClockReading ReadSystemClock() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
  struct tm local {};
  ::localtime_r(&seconds, &local);
  ClockReading r;
  r.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
  r.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
  r.Day = static_cast<std::uint16_t>(local.tm_mday);
  r.DayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  r.Hour = static_cast<std::uint16_t>(local.tm_hour);
  r.Min = static_cast<std::uint16_t>(local.tm_min);
  // A leap second shows as second 59.
  r.Sec = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  const auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() / 10;
  r.Sec100 = static_cast<std::uint16_t>(hundredths < 0 ? 0 : hundredths > 99 ? 99 : hundredths);
  return r;
}

}  // namespace feteroll
