/*
 * Checks how date fields become text through percent codes, and the month names and zero padding
 * that go with them. Most format tests take the same sample date, change one field where needed
 * and compare the text that Fmt returns. The last test starts from seconds instead and so covers
 * unpacking and formatting together.
 */
#include <gtest/gtest.h>

#include <string>

#include "calendar/calendar.h"

namespace feteroll {
namespace {

std::string Fmt(const std::string& format, DateTime d) { return std::string(View(FormatDate(MakeText(format), d))); }

// The single-digit month, day, minute and second tell padded codes from plain ones ("%d" gives 05,
// "%D" gives 5), and hour 14 tells "%h" from "%I", which gives 2.
DateTime Sample() {
  DateTime d;  // 1995-03-05 14:07:09, a Sunday
  d.Year = 1995;
  d.Month = 3;
  d.Day = 5;
  d.Hour = 14;
  d.Min = 7;
  d.Sec = 9;
  d.DayOfWeek = 0;
  return d;
}

// Case matters: "%h" is the hour, while "%H" is no code and comes back whole, percent sign
// included. "%%" also stays as two signs.
TEST(FormatDate, EveryCodeOfTheTable) {
  const DateTime d = Sample();
  const std::pair<const char*, const char*> cases[] = {
      {"%a", "Sun"}, {"%b", "Mar"}, {"%B", "March"}, {"%d", "05"}, {"%D", "5"},  {"%h", "14"}, {"%I", "2"},
      {"%m", "03"},  {"%n", "07"},  {"%p", "p"},     {"%s", "09"}, {"%w", "0"},  {"%y", "95"}, {"%Y", "1995"},
      {"%%", "%%"},  {"%q", "%q"},  {"%H", "%H"},    {"%A", "%A"}, {"%M", "%M"}, {"%S", "%S"}, {"%W", "%W"}};
  for (const auto& [format, expected] : cases) {
    EXPECT_EQ(Fmt(format, d), expected) << format;
  }
  EXPECT_EQ(Fmt("%B %D", d), "March 5");
  EXPECT_EQ(Fmt("no codes", d), "no codes");
  EXPECT_EQ(Fmt("", d), "");
  EXPECT_EQ(Fmt("50%", d), "50%");  // a trailing "%" stands for itself
}

TEST(MonthName, NamesTheTwelveMonthsAndNothingElse) {
  const char* const names[] = {"",     "January", "February",  "March",   "April",    "May",      "June",
                               "July", "August",  "September", "October", "November", "December", ""};
  // Months 0 and 13 lie just outside the year and give an empty name.
  for (std::uint16_t m = 0; m <= 13; ++m) {
    EXPECT_EQ(MonthName(m), names[m]) << m;
  }
}

TEST(FormatDate, TwelveHourClockAndHalfDay) {
  DateTime d = Sample();
  const std::tuple<int, const char*, const char*> hours[] = {
      {0, "12", "a"}, {11, "11", "a"}, {12, "12", "p"}, {13, "1", "p"}, {23, "11", "p"}};
  for (const auto& [hour, twelve, half] : hours) {
    d.Hour = static_cast<std::uint16_t>(hour);
    EXPECT_EQ(Fmt("%I", d), twelve) << hour;
    EXPECT_EQ(Fmt("%p", d), half) << hour;
  }
}

// "%y" keeps the last two digits, and "%Y" fills up to four but lets a fifth stand.
TEST(FormatDate, YearsArePaddedNeverCut) {
  DateTime d = Sample();
  d.Year = 2005;
  EXPECT_EQ(Fmt("%y", d), "05");
  d.Year = 2000;
  EXPECT_EQ(Fmt("%y", d), "00");
  d.Year = 995;
  EXPECT_EQ(Fmt("%Y", d), "0995");
  d.Year = 12345;
  EXPECT_EQ(Fmt("%Y", d), "12345");
}

TEST(FormatDate, ResultIsCutAt255) {
  std::string format;
  // Each "%B " takes 3 bytes in the format and 6 in the result, so 150 bytes of format would grow
  // to 300.
  for (int i = 0; i < 50; ++i) {
    format += "%B ";
  }
  const BoundedText r = FormatDate(MakeText(format), Sample());
  EXPECT_EQ(r.Length, 255);
  EXPECT_EQ(std::string(View(r)).substr(0, 12), "March March ");
}

TEST(ZeroPad, FillsWithZerosNeverCuts) {
  EXPECT_EQ(std::string(View(ZeroPad(5, 2))), "05");
  EXPECT_EQ(std::string(View(ZeroPad(5, 0))), "5");
  EXPECT_EQ(std::string(View(ZeroPad(5, -3))), "5");
  EXPECT_EQ(std::string(View(ZeroPad(123, 2))), "123");
  // The minus sign counts towards the width and the zeros go in front of it.
  EXPECT_EQ(std::string(View(ZeroPad(-5, 4))), "00-5");
}

TEST(FormatSeconds, UnpacksFirst) {
  EXPECT_EQ(std::string(View(FormatSeconds(MakeText("%B %D"), 0))), "January 1");
  EXPECT_EQ(std::string(View(FormatSeconds(MakeText("%B %D"), 819849600))), "December 25");  // 1995-12-25
  // The added 3723 seconds are 1 hour, 2 minutes and 3 seconds.
  EXPECT_EQ(std::string(View(FormatSeconds(MakeText("%a %Y-%m-%d %h:%n:%s"), 951782400 + 3723))),
            "Tue 2000-02-29 01:02:03");
}

}  // namespace
}  // namespace feteroll
