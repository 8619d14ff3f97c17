/*
 * Checks the conversion of seconds counted from 1970-01-01 into date fields and back, first at
 * chosen moments and then in bulk. At builds the fields for packing and ExpectFields checks what
 * unpacking gives, so the table tests pin each direction alone. The bulk tests chain the two,
 * which would not show an error both directions shared; the daily one therefore also compares the
 * fields with std::chrono.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>

#include "calendar/calendar.h"

namespace feteroll {
namespace {

// Stores the numbers unchecked, so a test can hand day 0, month 13 or hour 25 to PackDateTime.
// DayOfWeek is not set here.
DateTime At(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
  DateTime d;
  d.Year = static_cast<std::uint16_t>(year);
  d.Month = static_cast<std::uint16_t>(month);
  d.Day = static_cast<std::uint16_t>(day);
  d.Hour = static_cast<std::uint16_t>(hour);
  d.Min = static_cast<std::uint16_t>(min);
  d.Sec = static_cast<std::uint16_t>(sec);
  return d;
}

void ExpectFields(CalendarSeconds t, int year, int month, int day, int hour, int min, int sec, int dow) {
  DateTime d;
  UnpackSeconds(t, d);
  EXPECT_EQ(d.Year, year) << t;
  EXPECT_EQ(d.Month, month) << t;
  EXPECT_EQ(d.Day, day) << t;
  EXPECT_EQ(d.Hour, hour) << t;
  EXPECT_EQ(d.Min, min) << t;
  EXPECT_EQ(d.Sec, sec) << t;
  EXPECT_EQ(d.DayOfWeek, dow) << t;
}

// The arguments run day, month, year, the reverse of At, and 0 is Sunday: 2000-01-01 gives 6, a
// Saturday.
TEST(DayOfWeek, FollowsTheGregorianCongruence) {
  EXPECT_EQ(DayOfWeek(1, 1, 1970), 4);
  EXPECT_EQ(DayOfWeek(1, 3, 2000), 3);  // negative remainder corrected
  EXPECT_EQ(DayOfWeek(1, 1, 2000), 6);
  EXPECT_EQ(DayOfWeek(10, 3, 1995), 5);
  EXPECT_EQ(DayOfWeek(1, 3, 1900), 4);  // 1900 is no Gregorian leap year
}

TEST(UnpackSeconds, DocumentedMoments) {
  ExpectFields(0, 1970, 1, 1, 0, 0, 0, 4);
  ExpectFields(86399, 1970, 1, 1, 23, 59, 59, 4);
  ExpectFields(86400, 1970, 1, 2, 0, 0, 0, 5);
  ExpectFields(951782400, 2000, 2, 29, 0, 0, 0, 2);
  ExpectFields(951868800, 2000, 3, 1, 0, 0, 0, 3);
  // The years 1970 to 1972 hold 365 + 365 + 366 days, so day 1095, counted from 0, is still
  // December 31.
  ExpectFields(94608000, 1972, 12, 31, 0, 0, 0, 0);
  ExpectFields(94694400, 1973, 1, 1, 0, 0, 0, 1);
  ExpectFields(2147483647, 2038, 1, 19, 3, 14, 7, 2);
  ExpectFields(1367256704, 2013, 4, 29, 17, 31, 44, 1);
}

TEST(UnpackSeconds, NegativeSecondsGiveTheMomentBefore1970) {
  ExpectFields(-1, 1969, 12, 31, 23, 59, 59, 3);
  ExpectFields(-3 * 86400, 1969, 12, 29, 0, 0, 0, 1);
  ExpectFields(-2147483647 - 1, 1901, 12, 13, 20, 45, 52, 5);
}

TEST(PackDateTime, DocumentedEdges) {
  EXPECT_EQ(PackDateTime(At(2000, 2, 29)), 951782400);
  EXPECT_EQ(PackDateTime(At(1972, 12, 31)), 94608000);
  EXPECT_EQ(PackDateTime(At(1970, 1, 1, 25, 61, 61)), 93721);
  // One second past 2147483647 wraps round to the lowest 32-bit value.
  EXPECT_EQ(PackDateTime(At(2038, 1, 19, 3, 14, 8)), -2147483647 - 1);
  // Day 0 counts as 65535 days after the first of the month: 65535 * 86400 = 5662224000, less
  // 2^32, is 1367256704.
  EXPECT_EQ(PackDateTime(At(1970, 1, 0)), 1367256704);
  EXPECT_EQ(PackDateTime(At(1995, 3, 0)), -2133694592);
  EXPECT_EQ(PackDateTime(At(1995, 13, 1)), 820454400);
  EXPECT_EQ(PackDateTime(At(1996, 13, 1)), 852076800);
  EXPECT_EQ(PackDateTime(At(1995, 0, 1)), PackDateTime(At(1995, 1, 1)));
  EXPECT_EQ(PackDateTime(At(1995, 2, 30)), 794102400);
  EXPECT_EQ(PackDateTime(At(1995, 2, 30)), PackDateTime(At(1995, 3, 2)));
  // Months beyond 13 keep counting into the following years.
  EXPECT_EQ(PackDateTime(At(1995, 14, 1)), PackDateTime(At(1996, 2, 1)));
}

TEST(PackDateTime, IgnoresDayOfWeek) {
  DateTime a = At(1995, 3, 10, 12, 30, 15);
  DateTime b = a;
  b.DayOfWeek = 3;
  EXPECT_EQ(PackDateTime(a), PackDateTime(b));
}

// Over every day from 1970 to 2038 the fields agree with the proleptic
// Gregorian calendar (std::chrono) and pack back to the same seconds.
TEST(PackAndUnpack, RoundTripOverEveryDay) {
  using namespace std::chrono;
  const sys_days first{year{1970} / 1 / 1};
  const sys_days last{year{2038} / 1 / 19};
  for (sys_days day = first; day <= last; day += days{1}) {
    const std::int64_t t64 =
        static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + std::int64_t{11} * 3600 + 7;
    // 2038-01-19 begins at 2147472000, and 11:00:07 on it lies past the largest value, so January
    // 18 is the last day checked. The sum is held in 64 bits so that the excess shows before the
    // cast.
    if (t64 > 2147483647) {
      break;
    }
    const auto t = static_cast<CalendarSeconds>(t64);
    const year_month_day ymd{day};
    DateTime d;
    UnpackSeconds(t, d);
    ASSERT_EQ(d.Year, static_cast<int>(ymd.year()));
    ASSERT_EQ(d.Month, static_cast<unsigned>(ymd.month()));
    ASSERT_EQ(d.Day, static_cast<unsigned>(ymd.day()));
    ASSERT_EQ(d.DayOfWeek, weekday{day}.c_encoding());
    ASSERT_EQ(d.Hour, 11);
    ASSERT_EQ(d.Sec, 7);
    ASSERT_EQ(PackDateTime(d), t);
  }
}

TEST(PackAndUnpack, RoundTripOverSampledSeconds) {
  std::uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    // Unsigned arithmetic wraps at 2^32, so each run draws the same sequence; the mask below keeps
    // 31 bits, which leaves t at zero or above.
    x = x * 1664525U + 1013904223U;
    const auto t = static_cast<CalendarSeconds>(x & 0x7FFFFFFFU);
    DateTime d;
    UnpackSeconds(t, d);
    ASSERT_EQ(PackDateTime(d), t);
  }
  DateTime d;
  UnpackSeconds(2147483647, d);
  EXPECT_EQ(PackDateTime(d), 2147483647);
}

// The month lengths agree with std::chrono from 1970 to 2037; February has
// 29 days in every year divisible by 4, as packing counts it.
TEST(DaysInMonth, AreTheCalendarsMonthLengths) {
  using namespace std::chrono;
  for (int y = 1970; y <= 2037; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      const unsigned last = static_cast<unsigned>(year_month_day_last{year{y}, month_day_last{month{m}}}.day());
      ASSERT_EQ(DaysInMonth(static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(y)), last) << y << "-" << m;
    }
  }
  EXPECT_EQ(DaysInMonth(2, 2100), 29);
  EXPECT_EQ(DaysInMonth(0, 1996), 0);
  EXPECT_EQ(DaysInMonth(13, 1996), 0);
}

TEST(ClockInRange, OnlyTheYearsTheReportCanWorkWith) {
  EXPECT_TRUE(ClockInRange(At(1970, 1, 1)));
  EXPECT_TRUE(ClockInRange(At(2037, 12, 31, 23, 59, 59)));
  EXPECT_FALSE(ClockInRange(At(1969, 12, 31, 23, 59, 59)));
  // The limit is the whole year, although the seconds themselves reach to January 19, 2038.
  EXPECT_FALSE(ClockInRange(At(2038, 1, 1)));
}

}  // namespace
}  // namespace feteroll
