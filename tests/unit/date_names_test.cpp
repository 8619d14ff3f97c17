// The dates and ordinals of a run's language: the program's own English
// without names, the names' own texts with them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "calendar/calendar.h"

namespace feteroll {
namespace {

CalendarSeconds On(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  DateTime d;
  d.Year = year;
  d.Month = month;
  d.Day = day;
  return PackDateTime(d);
}

std::string Str(const BoundedText& t) { return std::string(View(t)); }

TEST(DateNames, WithoutNamesEnglishAsTheDateFormatsGiveIt) {
  const DateNames english;  // no Locale
  for (const DateNames* none : {static_cast<const DateNames*>(nullptr), &english}) {
    EXPECT_EQ(Str(MonthDayText(none, On(1995, 3, 1))), "March 1");
    EXPECT_EQ(Str(MonthDayText(none, On(1996, 12, 25))), "December 25");
    EXPECT_EQ(Str(MonthText(none, On(1995, 2, 28))), "February");
  }
  const std::pair<int, const char*> ordinals[] = {
      {0, "0th"},     {1, "1st"},     {2, "2nd"},     {3, "3rd"},       {4, "4th"},       {11, "11th"},
      {12, "12th"},   {13, "13th"},   {21, "21st"},   {22, "22nd"},     {23, "23rd"},     {101, "101st"},
      {111, "111th"}, {112, "112th"}, {113, "113th"}, {1000, "1000th"}, {2038, "2038th"}, {-1, "-1"}};
  for (const auto& [n, text] : ordinals) {
    EXPECT_EQ(Str(OrdinalText(nullptr, n)), text) << n;
  }
}

// With names every date reads its own place in the lists: the day's
// month-and-day text, the month's stand-alone name, n's ordinal.
TEST(DateNames, WithNamesEachTextFromItsPlace) {
  DateNames names;
  names.Locale = "test";
  for (int month = 1; month <= 12; ++month) {
    names.StandaloneMonths[month - 1] = "m" + std::to_string(month);
    for (int day = 1; day <= 31; ++day) {
      names.MonthDays[month - 1][day - 1] = std::to_string(day) + "." + std::to_string(month);
    }
  }
  for (int n = 0; n <= kLargestOrdinal; ++n) {
    names.Ordinals.push_back(std::to_string(n) + "e");
  }
  const std::pair<CalendarSeconds, const char*> days[] = {
      {On(1970, 1, 1), "1.1"}, {On(1996, 2, 29), "29.2"}, {On(1995, 3, 14), "14.3"}, {On(2037, 12, 31), "31.12"}};
  for (const auto& [t, text] : days) {
    EXPECT_EQ(Str(MonthDayText(&names, t)), text);
  }
  EXPECT_EQ(Str(MonthText(&names, On(1995, 3, 14))), "m3");
  EXPECT_EQ(Str(MonthText(&names, On(2037, 12, 1))), "m12");
  EXPECT_EQ(Str(OrdinalText(&names, 0)), "0e");
  EXPECT_EQ(Str(OrdinalText(&names, 38)), "38e");
  EXPECT_EQ(Str(OrdinalText(&names, kLargestOrdinal)), "2038e");
  EXPECT_EQ(Str(OrdinalText(&names, kLargestOrdinal + 1)), "2039");
  // Names without their ordinals (none loaded) give the digits.
  names.Ordinals.clear();
  EXPECT_EQ(Str(OrdinalText(&names, 38)), "38");
}

}  // namespace
}  // namespace feteroll
