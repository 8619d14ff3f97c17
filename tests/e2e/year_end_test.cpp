// The weeks across the year end, through the fixed-clock program and the
// preview: where this week starts in the year before or next week ends in
// the year after, a birthday outside the windows in today's year is placed
// in that other year and listed when it falls in the windows there.
//
// The expected listings are worked out with std::chrono's calendar, which
// agrees with the program's leap rule (every year divisible by 4) on every
// year the clock may show.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "e2e/fixture.h"
#include "support/model.h"

namespace feteroll::e2e {
namespace {

namespace chr = std::chrono;

// Every date token in the header, every birthday with its placed date and a
// mark of its slot (t today, w this week, m any other listed day), and the
// count in the footer. Slot 4 serves next week (slot 8 is empty).
constexpr const char* kTemplate =
    "1 ~!D|~!T|~!W|~@W|~!N|~@N|~!M|~@M|~!L\r\n"
    "4 ~&H ~#Y-~#M-~#D m\r\n"
    "5 ~&H ~#Y-~#M-~#D w\r\n"
    "6 ~&H ~#Y-~#M-~#D t\r\n"
    "9 ~&T\r\n";

std::string UserFileOf(const std::vector<std::string>& dates) {
  std::string bytes;
  for (const std::string& date : dates) {
    bytes += UsersBorn({{date, date}});  // the handle is the birth date
  }
  return bytes;
}

// Named days, each with a small user file (the handle is the birth date, in
// file order) and its report written out by hand.
struct NamedDay {
  const char* Date;
  const char* Time;  // "" for midnight
  std::vector<std::string> Users;
  std::string Report;
};

TEST(YearEnd, NamedDaysGiveTheReportsWorkedOutByHand) {
  const NamedDay cases[] = {
      // Thursday: this week Sunday 12-24 to 12-30, next week 12-31 to 1996-01-06.
      {"1995-12-28",
       "",
       {"01-03", "13-03", "12-24", "01-07", "12-32", "13-05", "01-05", "12-23"},
       "December 28|December 29|December 24|December 30|December 31|January 6|December 1|December 31|December\r\n"
       "12-23 1995-12-23 m\r\n12-24 1995-12-24 w\r\n12-32 1996-01-01 m\r\n01-03 1996-01-03 m\r\n"
       "13-03 1996-01-03 m\r\n13-05 1996-01-05 m\r\n01-05 1996-01-05 m\r\n7\r\n"},
      // Tuesday: this week Sunday 1995-12-31 to 01-06, next week 01-07 to 01-13.
      {"1996-01-02",
       "00:00",
       {"12-31", "12-30", "13-20", "01-06", "12-32", "01-02", "13-32", "01-13", "01-14"},
       "January 2|January 3|December 31|January 6|January 7|January 13|January 1|January 31|January\r\n"
       "12-31 1995-12-31 w\r\n12-32 1996-01-01 w\r\n01-02 1996-01-02 t\r\n01-06 1996-01-06 w\r\n"
       "01-13 1996-01-13 m\r\n01-14 1996-01-14 m\r\n13-20 1996-01-20 m\r\n7\r\n"},
      // Thursday: this week Sunday 1969-12-28 to 1970-01-03.
      {"1970-01-01",
       "00:00:00",
       {"12-31", "12-27", "12-28", "13-01", "01-10", "12-32", "14-01"},
       "January 1|January 2|December 28|January 3|January 4|January 10|January 1|January 31|January\r\n"
       "12-28 1969-12-28 w\r\n12-31 1969-12-31 w\r\n13-01 1970-01-01 t\r\n12-32 1970-01-01 t\r\n"
       "01-10 1970-01-10 m\r\n5\r\n"},
      // The last second: next week ends on 2038-01-09.
      {"2037-12-31",
       "23:59:59",
       {"01-09", "01-10", "13-02", "12-26", "12-01", "12-31", "12-32"},
       "December 31|January 1|December 27|January 2|January 3|January 9|December 1|December 31|December\r\n"
       "12-01 2037-12-01 m\r\n12-26 2037-12-26 m\r\n12-31 2037-12-31 t\r\n12-32 2038-01-01 w\r\n"
       "13-02 2038-01-02 w\r\n01-09 2038-01-09 m\r\n6\r\n"},
  };
  for (const NamedDay& c : cases) {
    const std::string users = UserFileOf(c.Users);
    const std::string when = std::string(c.Date) + (*c.Time == '\0' ? "" : " ") + c.Time;
    EXPECT_EQ(ReportOf(when, users, kTemplate).SucceededQuietly(), c.Report) << when;
    EXPECT_EQ(PreviewOf(c.Date, c.Time, users, kTemplate).SucceededQuietly(), c.Report) << when;
  }
}

// The expected report by the calendar: every birth date is "MM-DD" with
// month 1 to 14 and day 1 to 32.
struct BirthDate {
  std::string Text;
  unsigned Month;
  unsigned Day;
};

std::optional<chr::sys_days> Placed(const BirthDate& b, chr::year year) {
  if (b.Month > 13) {
    return std::nullopt;
  }
  // Month 13 is January of the next year; days past a month's end run on.
  const chr::year_month month = year / chr::January + chr::months{b.Month - 1};
  return chr::sys_days{month / 1} + chr::days{b.Day - 1};
}

std::string MonthName(chr::sys_days day) {
  static const char* const kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  return kNames[static_cast<unsigned>(chr::year_month_day{day}.month()) - 1];
}

// "December 31", as the date tokens write a day.
std::string MonthDay(chr::sys_days day) {
  return MonthName(day) + " " + std::to_string(static_cast<unsigned>(chr::year_month_day{day}.day()));
}

std::string IsoDate(chr::sys_days day) {
  const chr::year_month_day d{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return text;
}

std::string ExpectedReport(const std::vector<BirthDate>& dates, chr::sys_days today) {
  const chr::year_month_day ymd{today};
  const chr::sys_days weekStart = today - (chr::weekday{today} - chr::Sunday);
  const chr::sys_days weekEnd = weekStart + chr::days{6};
  const chr::sys_days nextEnd = weekStart + chr::days{13};
  const chr::sys_days monthStart{ymd.year() / ymd.month() / 1};
  const chr::sys_days monthEnd{ymd.year() / ymd.month() / chr::last};
  const auto inWindows = [&](std::optional<chr::sys_days> day) {
    return day && ((monthStart <= *day && *day <= monthEnd) || (weekStart <= *day && *day <= nextEnd));
  };
  const chr::year before = chr::year_month_day{weekStart}.year();
  const chr::year other = before != ymd.year() ? before : chr::year_month_day{nextEnd}.year();

  std::vector<std::pair<chr::sys_days, std::string>> listed;
  for (const BirthDate& b : dates) {
    std::optional<chr::sys_days> day = Placed(b, ymd.year());
    if (!inWindows(day)) {
      day = Placed(b, other);
    }
    if (inWindows(day)) {
      listed.emplace_back(*day, b.Text);
    }
  }
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string report = MonthDay(today) + "|" + MonthDay(today + chr::days{1}) + "|" + MonthDay(weekStart) + "|" +
                       MonthDay(weekEnd) + "|" + MonthDay(weekEnd + chr::days{1}) + "|" + MonthDay(nextEnd) + "|" +
                       MonthDay(monthStart) + "|" + MonthDay(monthEnd) + "|" + MonthName(today) + "\r\n";
  for (const auto& [day, text] : listed) {
    const char* mark = day == today ? "t" : weekStart <= day && day <= weekEnd ? "w" : "m";
    report += text + " " + IsoDate(day) + " " + mark + "\r\n";
  }
  return report + std::to_string(listed.size()) + "\r\n";
}

// Every month 1 to 14 with every day 1 to 32, in a shuffled file order, so
// that equal dates ("01-03", "13-03" in late December) meet in either order.
std::vector<BirthDate> AllBirthDates() {
  std::vector<BirthDate> dates;
  for (unsigned m = 1; m <= 14; ++m) {
    for (unsigned d = 1; d <= 32; ++d) {
      char text[8];
      std::snprintf(text, sizeof text, "%02u-%02u", m, d);
      dates.push_back({text, m, d});
    }
  }
  std::shuffle(dates.begin(), dates.end(), std::mt19937(1995));
  return dates;
}

// December 25 to January 7 around the end of years whose December 31 falls
// on each weekday in turn: every day of the two weeks on every weekday. Then
// the first week of 1970 and the last of 2037, the clock's two ends.
std::vector<chr::sys_days> RunDays() {
  std::vector<chr::sys_days> days;
  std::array<bool, 7> seen{};
  for (int y = 1995; std::find(seen.begin(), seen.end(), false) != seen.end(); ++y) {
    const chr::sys_days newYearsEve{chr::year{y} / 12 / 31};
    bool& weekday = seen[chr::weekday{newYearsEve}.c_encoding()];
    if (weekday) {
      continue;
    }
    weekday = true;
    for (int k = -6; k <= 7; ++k) {
      days.push_back(newYearsEve + chr::days{k});
    }
  }
  for (int k = 0; k < 7; ++k) {
    days.push_back(chr::sys_days{chr::year{1970} / 1 / 1} + chr::days{k});
    days.push_back(chr::sys_days{chr::year{2037} / 12 / 31} - chr::days{k});
  }
  return days;
}

TEST(YearEnd, LastAndFirstWeeksOfManyYearsMatchTheCalendar) {
  const std::vector<BirthDate> dates = AllBirthDates();
  std::vector<std::string> texts;
  texts.reserve(dates.size());
  for (const BirthDate& b : dates) {
    texts.push_back(b.Text);
  }
  const std::string users = UserFileOf(texts);
  // The time of day changes nothing: each day at its first and last second.
  const char* const times[] = {"00:00:00", "23:59:59"};
  int turn = 0;
  for (const chr::sys_days day : RunDays()) {
    const std::string date = IsoDate(day);
    const std::string time = times[turn++ % 2];
    const std::string expected = ExpectedReport(dates, day);
    ASSERT_EQ(ReportOf(date + " " + time, users, kTemplate).SucceededQuietly(), expected) << date << " " << time;
    ASSERT_EQ(PreviewOf(date, time, users, kTemplate).SucceededQuietly(), expected) << date << " " << time;
  }
}

// Both leap-day choices with both week starts, 2025 to 2029, through the
// preview, against the model: every day of the weeks around the end of
// February and of each year end, with a user born on February 29 among
// its neighbours. Each slot's line says its slot; three templates between
// them give every slot a use (slot 7 only while 5 and 8 are empty, slot 8
// only while 4 is), and the February 29 user is seen in each of them.
TEST(LeapDayAndWeekStart, ReportsFrom2025To2029MatchTheModel) {
  const std::string users = UsersBorn({{"leap", "02-29-80"},
                                       {"feb28", "02-28"},
                                       {"mar01", "03-01-1990"},
                                       {"mar07", "03-07"},
                                       {"dec31", "12-31"},
                                       {"jan01", "01-01"}});
  const std::string header = "1 ~!D|~!T|~!W|~@W|~!N|~@N|~!M|~@M\r\n";
  const std::array<std::string, 3> templates = {
      header + "4 S4 ~&H ~#Y-~#M-~#D ~#A\r\n5 S5 ~&H ~#Y-~#M-~#D\r\n6 S6 ~&H ~#Y-~#M-~#D\r\n",
      header + "4 S4 ~&H ~#Y-~#M-~#D\r\n6 S6 ~&H ~#Y-~#M-~#D\r\n7 S7 ~&H ~#Y-~#M-~#D\r\n",
      header + "5 S5 ~&H ~#Y-~#M-~#D\r\n6 S6 ~&H ~#Y-~#M-~#D\r\n8 S8 ~&H ~#Y-~#M-~#D ~#A\r\n"};
  TempDir dir;
  const std::string u = dir.Put("u.dat", users);
  std::array<std::string, 3> t;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    t[i] = dir.Put("t" + std::to_string(i) + ".tpl", templates[i]);
  }
  for (const bool feb28 : {false, true}) {
    for (const bool monday : {false, true}) {
      std::vector<std::string> options;
      if (feb28) {
        options.emplace_back("--leap-day=feb28");
      }
      if (monday) {
        options.emplace_back("--week-start=monday");
      }
      std::array<bool, 9> leapInSlot{};
      for (int y = 2025; y <= 2029; ++y) {
        const chr::year year{y};
        std::vector<std::pair<chr::sys_days, std::size_t>> runs;  // each day with how many templates
        for (chr::sys_days d{year / 2 / 17}; d <= chr::sys_days{year / 3 / 10}; d += chr::days{1}) {
          runs.emplace_back(d, templates.size());
        }
        for (chr::sys_days d{year / 12 / 21}; d <= chr::sys_days{(year + chr::years{1}) / 1 / 8}; d += chr::days{1}) {
          runs.emplace_back(d, 1);
        }
        for (const auto& [day, count] : runs) {
          const chr::year_month_day ymd{day};
          model::Fields clock;
          clock.Year = static_cast<std::uint16_t>(static_cast<int>(ymd.year()));
          clock.Month = static_cast<std::uint16_t>(static_cast<unsigned>(ymd.month()));
          clock.Day = static_cast<std::uint16_t>(static_cast<unsigned>(ymd.day()));
          char date[32];
          std::snprintf(date, sizeof date, "%04d-%02d-%02d", clock.Year, clock.Month, clock.Day);
          for (std::size_t k = 0; k < count; ++k) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {date, u, t[k]});
            const RunResult r = RunChild(kPreviewProgram, args);
            const std::optional<std::string> expected = model::Report(users, templates[k], clock, {feb28, monday});
            ASSERT_EQ(r.ExitCode, 0) << date << ": " << r.Err;
            ASSERT_EQ(r.Out, expected.value_or("")) << date << ::testing::PrintToString(args);
            for (int slot = 4; slot <= 8; ++slot) {
              leapInSlot[static_cast<std::size_t>(slot)] =
                  leapInSlot[static_cast<std::size_t>(slot)] ||
                  r.Out.find("S" + std::to_string(slot) + " leap ") != std::string::npos;
            }
          }
        }
      }
      for (int slot = 4; slot <= 8; ++slot) {
        EXPECT_TRUE(leapInSlot[static_cast<std::size_t>(slot)])
            << "the February 29 user is never in slot " << slot << (feb28 ? " with feb28" : "")
            << (monday ? " with monday" : "");
      }
    }
  }
}

}  // namespace
}  // namespace feteroll::e2e
