// Listing over the 28-year cycle: the first listing of a record and the days
// that list it as their own birthday, against the calendar itself.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"

namespace feteroll {
namespace {

namespace chr = std::chrono;

std::string Text(const DateTime& d) {
  return std::to_string(d.Year) + "-" + std::to_string(d.Month) + "-" + std::to_string(d.Day);
}

// The day of each cycle year that a yearly rule gives: `inYear` names it.
template <typename InYear>
std::vector<std::string> EveryYear(InYear inYear) {
  std::vector<std::string> days;
  for (int y = kCycleFirstYear; y < kCycleFirstYear + kCycleYears; ++y) {
    const chr::year_month_day d{inYear(chr::year{y})};
    days.push_back(std::to_string(int{d.year()}) + "-" + std::to_string(unsigned{d.month()}) + "-" +
                   std::to_string(unsigned{d.day()}));
  }
  return days;
}

// The cycles of both leap-day choices, each worked out once.
struct Cycles {
  ListingCycle March1{{LeapDay::March1}, {}};
  ListingCycle February28{{LeapDay::February28}, {}};
  ListingCycle& For(LeapDay leap) { return leap == LeapDay::March1 ? March1 : February28; }
};

std::vector<std::string> TodayTexts(const std::string& birthDate, LeapDay leap, Cycles& cycles,
                                    std::uint8_t flags = 0) {
  const UserRecordBytes record = MakeUserRecord({"h", "r", "l", birthDate, flags});
  std::vector<std::string> texts;
  for (const DateTime& d : TodayListings(record.data(), cycles.For(leap))) {
    texts.push_back(Text(d));
  }
  return texts;
}

TEST(Listing, TodayListingsFollowTheCalendarForEachLeapDayChoice) {
  Cycles cycle;
  const auto dayOfYear = [](int n) { return [n](chr::year y) { return chr::sys_days{y / 1 / 1} + chr::days{n - 1}; }; };
  const auto leapOr = [](chr::month_day otherwise) {
    return [otherwise](chr::year y) {
      return y.is_leap() ? chr::sys_days{y / 2 / 29} : chr::sys_days{y / otherwise.month() / otherwise.day()};
    };
  };
  struct Case {
    std::string BirthDate;
    LeapDay Leap;
    std::vector<std::string> Days;
  };
  const std::vector<Case> cases = {
      {"03-14-65", LeapDay::March1, EveryYear([](chr::year y) { return chr::sys_days{y / 3 / 14}; })},
      {"02-29", LeapDay::March1, EveryYear(leapOr(chr::March / 1))},
      {"02-29", LeapDay::February28, EveryYear(leapOr(chr::February / 28))},
      // Days past a month's end: the same day of the year every year.
      {"02-30", LeapDay::February28, EveryYear(dayOfYear(61))},
      {"04-31", LeapDay::March1, EveryYear([](chr::year y) { return chr::sys_days{y / 5 / 1}; })},
      {"14-01", LeapDay::March1, {}},
      {"03-00", LeapDay::March1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TodayTexts(c.BirthDate, c.Leap, cycle), c.Days) << c.BirthDate;
  }
  EXPECT_EQ(TodayTexts("03-14", LeapDay::March1, cycle, kFlagNotListed), std::vector<std::string>{});
  // Month 13 is January of the year after, which only a week that starts in
  // December reaches: not on a January 1 that is a Sunday.
  const std::vector<std::string> january = TodayTexts("13-01", LeapDay::March1, cycle);
  EXPECT_EQ(january.size(), static_cast<std::size_t>(kCycleYears - 4));
  for (const std::string& day : january) {
    const int year = std::stoi(day.substr(0, 4));
    EXPECT_EQ(day, std::to_string(year) + "-1-1");
    EXPECT_NE(chr::weekday{chr::sys_days{chr::year{year} / 1 / 1}}, chr::Sunday) << day;
  }
}

TEST(Listing, FirstListingIsTheFirstDayOfTheCycleThatListsTheUser) {
  ListingCycle cycle;
  const auto first = [&](const std::string& date, std::uint8_t flags = 0) -> std::string {
    const UserRecordBytes record = MakeUserRecord({"h", "r", "l", date, flags});
    const std::optional<DateTime> listed = FirstListing(record.data(), cycle);
    return listed ? Text(*listed) : "never";
  };
  EXPECT_EQ(first("03-14"), "1996-3-14");
  EXPECT_EQ(first("02-30"), "1996-3-1");
  EXPECT_EQ(first("00-05"), "1996-1-5");  // month 0 is read as January
  EXPECT_EQ(first("13-01"), "1996-1-1");
  EXPECT_EQ(first("12-99"), "never");
  EXPECT_EQ(first("03-14", kFlagNotListed), "never");
}

TEST(Listing, AppendUserRecordAppendsTheMadeRecord) {
  std::string bytes = "x";
  AppendUserRecord(bytes, {"h", "r", "l", "03-14", 1});
  const UserRecordBytes record = MakeUserRecord({"h", "r", "l", "03-14", 1});
  EXPECT_EQ(bytes, "x" + std::string(reinterpret_cast<const char*>(record.data()), record.size()));
}

}  // namespace
}  // namespace feteroll
