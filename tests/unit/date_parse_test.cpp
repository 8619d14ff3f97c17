// The preview's date and time arguments: what each text gives, or why it is
// refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "calendar/calendar.h"

namespace feteroll {
namespace {

// The tests compare these reasons word for word with what ParseDate returns, so a change of
// wording there must be made here too.
constexpr const char* kNotADate = "it is not YYYY-MM-DD";
constexpr const char* kNoSuchDay = "there is no such day";
constexpr const char* kOutOfRange = "the report's dates are defined from 1970-01-01 to 2037-12-31";

// The fields a text sets, as "YYYY-MM-DD w" or "HH:MM:SS", or the reason it
// is refused; a refused text leaves every field as it was.
std::string ParsedDate(const std::string& text) {
  DateTime d;
  // No accepted date has the year 1111, so finding it afterwards shows that nothing was written.
  // Hour 7 shows in the same way that an accepted date leaves the time of day alone.
  d.Year = 1111;
  d.Hour = 7;
  const DateTime before = d;
  // An empty result means the text was accepted; otherwise it holds the reason.
  if (const auto why = ParseDate(text, d)) {
    EXPECT_EQ(d.Year, before.Year) << text;
    EXPECT_EQ(d.Month, before.Month) << text;
    EXPECT_EQ(d.Day, before.Day) << text;
    EXPECT_EQ(d.DayOfWeek, before.DayOfWeek) << text;
    return *why;
  }
  EXPECT_EQ(d.Hour, 7) << text << ": the time of day was changed";
  char fields[32];
  std::snprintf(fields, sizeof fields, "%04d-%02d-%02d %d", d.Year, d.Month, d.Day, d.DayOfWeek);
  return fields;
}

// Mirrors ParsedDate with the roles swapped: the time fields start at 07:08:09 and must survive a
// refusal, and the year must survive an accepted time.
std::string ParsedTime(const std::string& text) {
  DateTime d;
  d.Year = 1995;
  d.Hour = 7;
  d.Min = 8;
  d.Sec = 9;
  if (const auto why = ParseTime(text, d)) {
    // Folds the three fields into one number, 7 * 10000 + 8 * 100 + 9 = 70809, so a single
    // comparison covers them.
    EXPECT_EQ(d.Hour * 10000 + d.Min * 100 + d.Sec, 70809) << text;
    return *why;
  }
  EXPECT_EQ(d.Year, 1995) << text << ": the date was changed";
  char fields[32];
  std::snprintf(fields, sizeof fields, "%02d:%02d:%02d", d.Hour, d.Min, d.Sec);
  return fields;
}

TEST(ParseDate, ReadsYearMonthDayInTheReportsRange) {
  // The expected side is a std::string so that contents are compared, not pointers. The digit
  // after an accepted date is the weekday, which ParseDate works out itself: 1995-03-10 gives 5, a
  // Friday. "1995-03-+1" has the right length but is refused because a sign is not a digit.
  const std::pair<const char*, std::string> cases[] = {
      {"1995-03-10", "1995-03-10 5"},
      {"1970-01-01", "1970-01-01 4"},
      {"2037-12-31", "2037-12-31 4"},
      {"1996-02-29", "1996-02-29 4"},
      {"2000-02-29", "2000-02-29 2"},
      {"1995-02-29", kNoSuchDay},  // not divisible by 4
      {"1995-04-31", kNoSuchDay},
      {"1995-00-10", kNoSuchDay},
      {"1995-13-01", kNoSuchDay},
      {"1995-01-00", kNoSuchDay},
      {"1995-01-32", kNoSuchDay},
      {"1969-12-31", kOutOfRange},
      {"2038-01-01", kOutOfRange},
      {"0000-01-01", kOutOfRange},
      {"1995-3-10", kNotADate},
      {"95-03-10", kNotADate},
      {"1995/03/10", kNotADate},
      {"1995-03-10x", kNotADate},
      {"1995-03-1", kNotADate},
      {"1995-03-+1", kNotADate},
      {" 1995-03-10", kNotADate},
      {"1995-03-10 12:00", kNotADate},
      {"", kNotADate},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParsedDate(text), expected) << text;
  }
}

TEST(ParseTime, ReadsHoursMinutesAndSeconds) {
  constexpr const char* kNotATime = "it is not HH:MM or HH:MM:SS";
  constexpr const char* kNoSuchTime = "there is no such time of day";
  // Seconds may be left out and are then set to 0, not kept at the 9 ParsedTime starts with.
  // Fields of the right shape but past 23:59:59, such as 24:00, get the other reason.
  const std::pair<const char*, std::string> cases[] = {
      {"12:34", "12:34:00"},     {"00:00", "00:00:00"},      {"23:59:59", "23:59:59"},
      {"09:05:07", "09:05:07"},  {"24:00", kNoSuchTime},     {"12:60", kNoSuchTime},
      {"12:00:60", kNoSuchTime}, {"9:30", kNotATime},        {"1200", kNotATime},
      {"12:00:5", kNotATime},    {"12:00:00:00", kNotATime}, {"12-00", kNotATime},
      {"12:00-00", kNotATime},   {"12:0x", kNotATime},       {"", kNotATime},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParsedTime(text), expected) << text;
  }
}

}  // namespace
}  // namespace feteroll
