// One user for every day of the year (02-29 included) and a few malformed
// dates, collected on many days around the year end, month ends, each weekday
// and the end of February. The expected listing is derived from std::chrono
// and the plain rule: a birthday placed in the current year is listed when it
// falls in the current month, or from this week's first day (Sunday, or
// Monday) to next week's last; where those weeks reach into the year before
// or after, a birthday not listed in the current year is placed in that year
// and listed when it falls in the weeks there; the list is in date order,
// ties in file order. "02-29" in a common year is March 1, or February 28
// where the run chooses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "support/listing.h"

namespace feteroll {
namespace {

namespace chr = std::chrono;

struct Calibration {
  std::vector<UserRecordBytes> Records;
  std::vector<std::string> Dates;  // birth date text of each record
};

Calibration MakeCalibration() {
  Calibration c;
  for (unsigned m = 1; m <= 12; ++m) {
    const unsigned last =
        static_cast<unsigned>(chr::year_month_day_last{chr::year{2000}, chr::month_day_last{chr::month{m}}}.day());
    for (unsigned d = 1; d <= last; ++d) {
      char text[8];
      std::snprintf(text, sizeof text, "%02u-%02u", m, d);
      c.Dates.emplace_back(text);
    }
  }
  for (const char* odd : {"", "00-00", "13-45", "14-01", "-1-05", "02-30", "04-31", "xx-yy"}) {
    c.Dates.emplace_back(odd);
  }
  for (std::size_t i = 0; i < c.Dates.size(); ++i) {
    c.Records.push_back(MakeUserRecord({"u" + std::to_string(i), "", "", c.Dates[i], 0}));
  }
  return c;
}

// The day a well-formed "MM-DD" stands for in the year, days past the end of
// the month running on into the next (but February 29 of a common year on
// February 28 where `feb28`); nothing for anything else.
std::optional<chr::sys_days> Placed(const std::string& text, chr::year year, bool feb28) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (text.size() != 5 || text[2] != '-' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) {
    return std::nullopt;
  }
  const int m = std::stoi(text.substr(0, 2));
  const int d = std::stoi(text.substr(3, 2));
  if (m < 1 || m > 12 || d < 1) {
    return std::nullopt;
  }
  if (feb28 && m == 2 && d == 29 && !year.is_leap()) {
    return chr::sys_days{year / 2 / 28};
  }
  return chr::sys_days{year / chr::month{static_cast<unsigned>(m)} / 1} + chr::days{d - 1};
}

std::vector<std::string> Expected(const Calibration& c, chr::sys_days today, const CalendarRules& rules = {}) {
  const chr::year_month_day ymd{today};
  const chr::weekday first = rules.Week == WeekStart::Monday ? chr::Monday : chr::Sunday;
  const chr::sys_days weekStart = today - (chr::weekday{today} - first);
  const bool feb28 = rules.Leap == LeapDay::February28;
  const chr::sys_days weekEnd = weekStart + chr::days{13};
  const chr::sys_days monthStart{ymd.year() / ymd.month() / 1};
  const chr::sys_days monthEnd{ymd.year() / ymd.month() / chr::last};
  std::vector<std::pair<chr::sys_days, std::size_t>> chosen;
  const auto inWindows = [&](chr::sys_days day) {
    return (monthStart <= day && day <= monthEnd) || (weekStart <= day && day <= weekEnd);
  };
  const chr::year weekYear = chr::year_month_day{weekStart}.year();
  const chr::year otherYear = weekYear != ymd.year() ? weekYear : chr::year_month_day{weekEnd}.year();
  for (std::size_t i = 0; i < c.Dates.size(); ++i) {
    if (const auto day = Placed(c.Dates[i], ymd.year(), feb28); day && inWindows(*day)) {
      chosen.emplace_back(*day, i);
    } else if (const auto other = Placed(c.Dates[i], otherYear, feb28); other && inWindows(*other)) {
      chosen.emplace_back(*other, i);
    }
  }
  std::stable_sort(chosen.begin(), chosen.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::string> handles;
  handles.reserve(chosen.size());
  for (const auto& [day, i] : chosen) {
    handles.push_back("u" + std::to_string(i));
  }
  return handles;
}

std::vector<std::string> Actual(const Calibration& c, chr::sys_days today, const CalendarRules& rules = {}) {
  const auto now = static_cast<CalendarSeconds>(today.time_since_epoch().count() * 86400 + 12 * 3600L);
  return testing::ListedHandles(ComputeReportWindows(now, rules), c.Records, rules);
}

std::vector<chr::sys_days> RunDays() {
  std::vector<chr::sys_days> days;
  for (const int y : {1995, 1996, 2000, 2023, 2024, 2026, 2037}) {
    const chr::year year{y};
    // December 24 to January 7 across the turn of the year.
    for (chr::sys_days d = chr::sys_days{(year - chr::years{1}) / 12 / 24}; d <= chr::sys_days{year / 1 / 7};
         d += chr::days{1}) {
      days.push_back(d);
    }
    for (unsigned m = 1; m <= 12; ++m) {
      days.emplace_back(year / chr::month{m} / chr::last);
      days.emplace_back(year / chr::month{m} / 1);
    }
    // A whole week in the middle of the year: every weekday.
    for (unsigned d = 10; d <= 16; ++d) {
      days.emplace_back(year / 6 / chr::day{d});
    }
    days.emplace_back(year / 2 / 28);
    days.emplace_back(year / 3 / 1);
    if (year.is_leap()) {
      days.emplace_back(year / 2 / 29);
    }
  }
  return days;
}

TEST(Calibration, ListingMatchesTheCalendarOnEveryRunDay) {
  const Calibration c = MakeCalibration();
  for (const chr::sys_days day : RunDays()) {
    const chr::year_month_day ymd{day};
    ASSERT_EQ(Actual(c, day), Expected(c, day))
        << static_cast<int>(ymd.year()) << "-" << static_cast<unsigned>(ymd.month()) << "-"
        << static_cast<unsigned>(ymd.day());
  }
}

// Both leap-day choices with both week starts, on every day of February
// and March and of the weeks around each year end from 2025 to 2029 (2028
// a leap year).
TEST(Calibration, BothChoicesOfLeapDayAndWeekStartFrom2025To2029) {
  const Calibration c = MakeCalibration();
  std::vector<chr::sys_days> days;
  for (int y = 2025; y <= 2029; ++y) {
    const chr::year year{y};
    for (chr::sys_days d = chr::sys_days{year / 1 / 25}; d <= chr::sys_days{year / 3 / 31}; d += chr::days{1}) {
      days.push_back(d);
    }
    for (chr::sys_days d = chr::sys_days{year / 12 / 18}; d <= chr::sys_days{(year + chr::years{1}) / 1 / 10};
         d += chr::days{1}) {
      days.push_back(d);
    }
  }
  for (const LeapDay leap : {LeapDay::March1, LeapDay::February28}) {
    for (const WeekStart week : {WeekStart::Sunday, WeekStart::Monday}) {
      const CalendarRules rules{leap, week};
      for (const chr::sys_days day : days) {
        const chr::year_month_day ymd{day};
        ASSERT_EQ(Actual(c, day, rules), Expected(c, day, rules))
            << static_cast<int>(ymd.year()) << "-" << static_cast<unsigned>(ymd.month()) << "-"
            << static_cast<unsigned>(ymd.day()) << (leap == LeapDay::February28 ? " feb28" : " mar1")
            << (week == WeekStart::Monday ? " monday" : " sunday");
      }
    }
  }
}

// The surprising cases, by name.
TEST(Calibration, FebruaryTwentyNinthInACommonYearIsMarchFirst) {
  const Calibration c = MakeCalibration();
  const auto listed = Actual(c, chr::sys_days{chr::year{1995} / 3 / 1});
  // u59 is "02-29" (January has 31 days, February 29 in the calibration year).
  const auto feb29 = std::find(listed.begin(), listed.end(), "u59");
  const auto mar01 = std::find(listed.begin(), listed.end(), "u60");
  ASSERT_NE(feb29, listed.end());
  ASSERT_NE(mar01, listed.end());
  EXPECT_EQ(mar01 - feb29, 1);  // the same day, file order kept
}

TEST(Calibration, WeeksAcrossTheYearEndListBirthdaysOfTheOtherYear) {
  const Calibration c = MakeCalibration();
  // Thursday 1995-12-28: next week runs to 1996-01-06, so January 1 to 6
  // (u0 to u5) follow December's 31, in date order.
  const auto december = Actual(c, chr::sys_days{chr::year{1995} / 12 / 28});
  ASSERT_EQ(december.size(), 37U);
  EXPECT_EQ(std::vector<std::string>(december.end() - 6, december.end()),
            (std::vector<std::string>{"u0", "u1", "u2", "u3", "u4", "u5"}));
  // Tuesday 1996-01-02: this week started on 1995-12-31 (u365, "12-31"),
  // which comes first, before January's 31.
  const auto january = Actual(c, chr::sys_days{chr::year{1996} / 1 / 2});
  ASSERT_EQ(january.size(), 32U);
  EXPECT_EQ(january.front(), "u365");
}

}  // namespace
}  // namespace feteroll
