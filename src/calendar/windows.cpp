// The report's date windows: today, tomorrow, this week (Sunday to Saturday,
// or Monday to Sunday), next week and this month, each bounded by midnights.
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
  return w;
}

}  // namespace feteroll
