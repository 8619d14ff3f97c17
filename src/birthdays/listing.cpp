/*
 * Replays the birthday choice over a 28-year cycle of days to tell when one record's user is
 * listed. The first query fills the cycle's tables and later ones reuse them; dates of another
 * calendar skip the cycle.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "birthdays/birthdays.h"

namespace feteroll {

// Tables are built once, so changing Rules afterwards has no effect until Tables is emptied.
const std::vector<MonthStartTable>& CycleTables(ListingCycle& cycle) {
  if (cycle.Tables.empty()) {
    DateTime first;
    first.Year = kCycleFirstYear;
    first.Month = 1;
    first.Day = 1;
    const CalendarSeconds start = PackDateTime(first);
    cycle.Tables.reserve(kCycleDays);
    // 28 * 365 + 7 makes 10,227 days, 1996-01-01 through 2023-12-31.
    for (int i = 0; i < kCycleDays; ++i) {
      // Choosing one record needs no table of plain dates.
      const CalendarSeconds day = WrapAdd(start, std::int64_t{i} * kSecondsPerDay);
      cycle.Tables.push_back(
          MakeMonthStartTable(ComputeReportWindows(day, cycle.Rules), /*withPlainDates=*/false, cycle.Rules));
    }
  }
  return cycle.Tables;
}

std::optional<DateTime> FirstListing(const std::uint8_t* record, ListingCycle& cycle) {
  CalendarSeconds time = 0;
  for (const MonthStartTable& starts : CycleTables(cycle)) {
    // The birthday may lie off the table's own day: January 15 is already listed by January 1's
    // month window.
    if (ListedBirthday(record, starts, time)) {
      DateTime listed;
      UnpackSeconds(time, listed);
      return listed;
    }
  }
  return std::nullopt;
}

std::vector<DateTime> TodayListings(const std::uint8_t* record, ListingCycle& cycle) {
  std::vector<DateTime> days;
  CalendarSeconds time = 0;
  for (const MonthStartTable& starts : CycleTables(cycle)) {
    // The windows list a birthday on many days; the comparison keeps the one it falls on.
    if (ListedBirthday(record, starts, time) && time == starts.Windows.Today) {
      DateTime day;
      UnpackSeconds(time, day);
      days.push_back(day);
    }
  }
  return days;
}

std::vector<DateTime> OtherCalendarListings(std::string_view birthDate) {
  std::vector<DateTime> days;
  const std::optional<OtherBirthDate> date = ReadOtherBirthDate(birthDate);
  // The empty case is tested first because OtherDateProblem needs a date to look at.
  if (!date || OtherDateProblem(*date)) {
    return days;
  }
  for (const std::int32_t day : OtherBirthdaysBetween(*date, 1970, 2037)) {
    days.push_back(CivilFromDays(day));
  }
  return days;
}

}  // namespace feteroll
