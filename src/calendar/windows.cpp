// The report's date windows: today, tomorrow, this week (Sunday to Saturday,
// or Monday to Sunday), next week, this month and the look-ahead, each
// bounded by midnights.
#include <algorithm>
#include <cstdint>

#include "calendar/calendar.h"

namespace feteroll {

ReportWindows ComputeReportWindows(CalendarSeconds now, const CalendarRules& rules) {
  ReportWindows w;
  w.Today = WrapAdd(0, static_cast<std::int64_t>(now / kSecondsPerDay) * kSecondsPerDay);
  w.Tomorrow = WrapAdd(w.Today, kSecondsPerDay);
  DateTime d;
  UnpackSeconds(w.Today, d);
  // Days since the week's first day: the weekday itself from Sunday, one
  // less from Monday, a Sunday being the sixth day of a Monday week.
  const std::int64_t intoWeek = rules.Week == WeekStart::Monday ? (d.DayOfWeek + 6) % 7 : d.DayOfWeek;
  w.WeekStart = WrapAdd(w.Today, -intoWeek * kSecondsPerDay);
  w.WeekEnd = WrapAdd(w.WeekStart, std::int64_t{6} * kSecondsPerDay);
  w.NextWeekStart = WrapAdd(w.WeekEnd, kSecondsPerDay);
  w.NextWeekEnd = WrapAdd(w.NextWeekStart, std::int64_t{6} * kSecondsPerDay);
  d.Day = 1;
  w.MonthStart = PackDateTime(d);
  d.Month = static_cast<std::uint16_t>(d.Month + 1);
  if (d.Month == 13) {
    d.Month = 1;
    d.Year = static_cast<std::uint16_t>(d.Year + 1);
  }
  w.MonthEnd = WrapAdd(PackDateTime(d), -kSecondsPerDay);
  // Today is at most the clock's last day, so the sum is computed without
  // wrapping and the end is never before today.
  w.AheadEnd = rules.Ahead >= 0
                   ? static_cast<CalendarSeconds>(std::min<std::int64_t>(
                         std::int64_t{w.Today} + std::int64_t{rules.Ahead} * kSecondsPerDay, LastClockDay()))
                   : WrapAdd(w.Today, -kSecondsPerDay);
  return w;
}

}  // namespace feteroll
