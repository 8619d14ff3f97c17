// The calendar export in-process: the events of each kind of birth date
// against feteroll's own listing on every day of its clock, the line
// folding and the text escaping, and the events and notes of records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "calendar/calendar.h"
#include "ics_export.h"

namespace feteroll::users {
namespace {

namespace chr = std::chrono;
using ::testing::HasSubstr;

std::string Text(int year, int month, int day) {
  return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
}

ListingCycle CycleOf(LeapDay leap) {
  ListingCycle cycle;
  cycle.Rules.Leap = leap;
  return cycle;
}

std::vector<YearlyEvent> EventsOf(const std::string& birthDate, ListingCycle& cycle) {
  const UserRecordBytes record = MakeUserRecord({"h", "r", "l", birthDate, 0});
  return YearlyEvents(TodayListings(record.data(), cycle));
}

// The days an event falls on up to the clock's end, as RFC 5545 expands
// FREQ=YEARLY;INTERVAL=n with EXDATEs: a year whose date does not exist
// gives no day.
std::set<std::string> Expanded(const std::vector<YearlyEvent>& events) {
  std::set<std::string> days;
  for (const YearlyEvent& e : events) {
    for (int year = e.Year; year <= 2037; year += e.Interval) {
      const bool skipped = std::find(e.Skipped.begin(), e.Skipped.end(), year) != e.Skipped.end();
      if (!skipped && chr::year_month_day{chr::year{year}, chr::month(e.Month), chr::day(e.Day)}.ok()) {
        days.insert(Text(year, e.Month, e.Day));
      }
    }
  }
  return days;
}

// Every day of the clock from 1970-01-02 (the epoch's own day starts no
// event) to 2037-12-31 that lists each record as that day's birthday, each
// day decided as feteroll decides it, with no cycle in between.
std::vector<std::set<std::string>> ListedOverTheClock(const std::vector<UserRecordBytes>& records, LeapDay leap) {
  CalendarRules rules;
  rules.Leap = leap;
  std::vector<std::set<std::string>> listed(records.size());
  for (chr::sys_days day = chr::sys_days{chr::year{1970} / 1 / 2}; day <= chr::sys_days{chr::year{2037} / 12 / 31};
       day += chr::days{1}) {
    const chr::year_month_day ymd{day};
    DateTime now;
    now.Year = static_cast<std::uint16_t>(int{ymd.year()});
    now.Month = static_cast<std::uint16_t>(unsigned{ymd.month()});
    now.Day = static_cast<std::uint16_t>(unsigned{ymd.day()});
    const MonthStartTable starts = MakeMonthStartTable(ComputeReportWindows(PackDateTime(now), rules), false, rules);
    for (std::size_t i = 0; i < records.size(); ++i) {
      CalendarSeconds time = 0;
      if (ListedBirthday(records[i].data(), starts, time) && time == starts.Windows.Today) {
        listed[i].insert(Text(now.Year, now.Month, now.Day));
      }
    }
  }
  return listed;
}

// Every month 0 to 14 with every day 0 to 33, and days far past a month's
// end: the events fall on exactly the days feteroll lists, for each leap-day
// choice.
TEST(IcsExport, EventsFallOnEveryDayFeterollListsOverItsClock) {
  std::vector<std::string> dates;
  for (int month = 0; month <= 14; ++month) {
    for (const int day : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 27, 28, 29, 30, 31, 32, 33, 40, 59, 60, 99}) {
      char text[8];
      std::snprintf(text, sizeof text, "%02d-%02d", month, day);
      dates.emplace_back(text);
    }
  }
  std::vector<UserRecordBytes> records;
  records.reserve(dates.size());
  for (const std::string& date : dates) {
    records.push_back(MakeUserRecord({"h", "r", "l", date, 0}));
  }
  for (const LeapDay leap : {LeapDay::March1, LeapDay::February28}) {
    ListingCycle cycle = CycleOf(leap);
    const std::vector<std::set<std::string>> listed = ListedOverTheClock(records, leap);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::vector<YearlyEvent> events = YearlyEvents(TodayListings(records[i].data(), cycle));
      EXPECT_EQ(Expanded(events), listed[i]) << dates[i] << (leap == LeapDay::March1 ? " mar1" : " feb28");
      for (std::size_t e = 0; e < events.size(); ++e) {
        EXPECT_TRUE(events[e].Interval == 1 || events[e].Interval == 4) << dates[i];
        const bool inOrder =
            e == 0 || events[e - 1].Month * 100 + events[e - 1].Day < events[e].Month * 100 + events[e].Day;
        EXPECT_TRUE(inOrder) << dates[i] << ": one event per date, in date order";
      }
    }
  }
}

// The forms of the events: a plain rule where one fits, a rule every 4th
// year for the leap years, and a yearly rule with the years it skips.
TEST(IcsExport, EventFormsForEachKindOfDate) {
  std::vector<int> leapYears;
  std::vector<int> sundayNewYears;  // from 1971 on
  for (int year = 1970; year <= 2037; ++year) {
    if (chr::year{year}.is_leap()) {
      leapYears.push_back(year);
    }
    if (year > 1971 && chr::weekday{chr::sys_days{chr::year{year} / 1 / 1}} == chr::Sunday) {
      sundayNewYears.push_back(year);
    }
  }
  struct Case {
    std::string BirthDate;
    LeapDay Leap;
    std::vector<YearlyEvent> Events;
  };
  const std::vector<Case> cases = {
      {"03-14-65", LeapDay::March1, {{1970, 3, 14, 1, {}}}},
      {"04-31", LeapDay::March1, {{1970, 5, 1, 1, {}}}},
      {"12-31", LeapDay::March1, {{1970, 12, 31, 1, {}}}},
      // Not on the epoch's day: some programs read its midnight in UTC as 0,
      // no date.
      {"01-01", LeapDay::March1, {{1971, 1, 1, 1, {}}}},
      // February 29 in the leap years, March 1 (or February 28) in the others.
      {"02-29-88", LeapDay::March1, {{1972, 2, 29, 4, {}}, {1970, 3, 1, 1, leapYears}}},
      {"02-29", LeapDay::February28, {{1970, 2, 28, 1, leapYears}, {1972, 2, 29, 4, {}}}},
      // The 61st day of the year.
      {"02-30", LeapDay::March1, {{1972, 3, 1, 4, {}}, {1970, 3, 2, 1, leapYears}}},
      // January of the year after, which only a week that starts in
      // December reaches: not on a January 1 that is a Sunday.
      {"13-01", LeapDay::March1, {{1971, 1, 1, 1, sundayNewYears}}},
      {"14-01", LeapDay::March1, {}},
      {"03-00", LeapDay::March1, {}},
  };
  for (const Case& c : cases) {
    ListingCycle cycle = CycleOf(c.Leap);
    EXPECT_EQ(EventsOf(c.BirthDate, cycle), c.Events) << c.BirthDate;
  }
}

// The lines of a folded text without their folds; fails on a line that
// breaks the rules.
std::string Unfolded(const std::string& folded) {
  std::string line;
  std::size_t from = 0;
  while (from < folded.size()) {
    const std::size_t end = folded.find("\r\n", from);
    EXPECT_NE(end, std::string::npos) << "no CR LF at the end";
    if (end == std::string::npos) {
      break;
    }
    const std::string_view part = std::string_view(folded).substr(from, end - from);
    EXPECT_LE(part.size(), 75U) << part;
    EXPECT_EQ(part.find_first_of("\r\n"), std::string_view::npos);
    EXPECT_EQ(part.starts_with(' '), from > 0) << "a line that goes on starts with one blank";
    line += from == 0 ? part : part.substr(1);
    from = end + 2;
  }
  return line;
}

TEST(IcsExport, FoldingKeepsEveryLineWithin75BytesAndEveryCharacterWhole) {
  const std::string wide = "山";  // 3 bytes
  std::string wides;
  for (int i = 0; i < 60; ++i) {
    wides += wide;
  }
  struct Case {
    std::string What;
    std::string Line;
  };
  const std::vector<Case> cases = {
      {"short", "SUMMARY:Ada"},
      {"75 bytes", std::string(75, 'a')},
      {"76 bytes", std::string(76, 'a')},
      {"two folds", std::string(75 + 74 + 1, 'a')},
      {"many folds", std::string(1000, 'a')},
      {"3-byte characters", "DESCRIPTION:" + wides},
      {"4-byte characters", "X:" + std::string(40, 'e') + "😀😀😀😀😀😀😀😀😀😀"},
      // Bytes of no UTF-8 character are cut where the room ends.
      {"continuation bytes only", std::string(300, '\x80')},
      {"a lead byte and no end", "X" + std::string(80, '\xE5')},
  };
  for (const Case& c : cases) {
    const std::string folded = FoldedLine(c.Line);
    EXPECT_EQ(Unfolded(folded), c.Line) << c.What;
    if (IsValidUtf8(c.Line)) {
      EXPECT_EQ(folded.find("\r\n \x80"), std::string::npos) << c.What;
      for (std::size_t at = folded.find("\r\n "); at != std::string::npos; at = folded.find("\r\n ", at + 1)) {
        EXPECT_FALSE((static_cast<unsigned char>(folded[at + 3]) & 0xC0) == 0x80)
            << c.What << ": a fold inside a character";
      }
    }
  }
  // Lines of 75 bytes, 75 (a blank and 74) and the rest.
  const std::string twice = FoldedLine(std::string(75 + 74 + 10, 'a'));
  EXPECT_EQ(twice, std::string(75, 'a') + "\r\n " + std::string(74, 'a') + "\r\n " + std::string(10, 'a') + "\r\n");
}

TEST(IcsExport, EscapingKeepsEveryTextCharacterAndDropsControls) {
  struct Case {
    std::string Text;
    std::string Escaped;
  };
  const std::vector<Case> cases = {
      {"Köln; Rhein, \\ \"x\"", "Köln\\; Rhein\\, \\\\ \"x\""},
      {"two\nlines", "two\\nlines"},
      {"a\tb", "a\tb"},
      {"cr\r\x01\x1f\x7f end", "cr end"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapedText(c.Text), c.Escaped) << c.Text;
  }
}

std::string RecordBytes(const UserFields& user) {
  const UserRecordBytes record = MakeUserRecord(user);
  return {reinterpret_cast<const char*>(record.data()), record.size()};
}

// A February 29 user has two events, the second's UID after the first's;
// two same records get UIDs of their own; a note names a user by handle,
// else by real name; a text is judged empty as the calendar shows it.
TEST(IcsExport, RecordsGiveEventsWithUidsOfTheirOwnAndNotesThatNameTheUser) {
  IcsOptions options;
  options.Stamp = "20260101T000000Z";
  options.Version = "2.0.0";
  const std::string records = RecordBytes({"leap", "Leap", "", "02-29", 0}) + RecordBytes({"", "Ada", "", "14-01", 0}) +
                              RecordBytes({"", "Bo", "", "03-14", kFlagNotListed}) +
                              RecordBytes({"", "", "", "03-14", kFlagNotListed}) +
                              RecordBytes({"h", "", "Port", "03-14", 0}) + RecordBytes({"h", "", "Port", "03-14", 0});
  std::vector<std::string> notes;
  const std::string ics = IcsCalendar(records + "short", options, notes);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "record 2 (real name \"Ada\"): feteroll lists birth date \"14-01\" on no day as that day's "
                       "birthday: left out",
                       "record 3 (real name \"Bo\"): its flags keep the user off every report: left out",
                       "record 4: its flags keep the user off every report: left out"}));
  std::vector<std::string> uids;
  for (std::size_t at = ics.find("\r\nUID:"); at != std::string::npos; at = ics.find("\r\nUID:", at + 1)) {
    uids.push_back(ics.substr(at + 6, ics.find("\r\n", at + 2) - at - 6));
  }
  ASSERT_EQ(uids.size(), 4U);
  EXPECT_EQ(uids[1], uids[0].substr(0, 16) + ".0301@feteroll-users");
  EXPECT_EQ(uids[3], uids[2].substr(0, 16) + "-2@feteroll-users");
  EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), 4U);
  EXPECT_THAT(ics, HasSubstr("\r\nSUMMARY:h\r\nDESCRIPTION:h\\, Port\r\n"));
  EXPECT_TRUE(ics.ends_with("END:VEVENT\r\nEND:VCALENDAR\r\n"));
  // A text of control characters alone is shown as the empty text it is.
  const std::string controls =
      IcsCalendar(RecordBytes({"\x01", "\x02\x7f", "Port", "03-14", 0}) + RecordBytes({"h2", "\x07", "", "03-14", 0}),
                  options, notes);
  EXPECT_THAT(controls, HasSubstr("\r\nSUMMARY:\r\nDESCRIPTION:Port\r\n"));
  EXPECT_THAT(controls, HasSubstr("\r\nSUMMARY:h2\r\nDESCRIPTION:h2\r\n"));
}

// A birth date of the Chinese or the Hebrew calendar: an event of a single
// day for each of its birthdays from 1970-01-02 to 2037, no rule (calcurse
// takes no RDATE), the first under the record's UID and each other after it
// with its date; one its calendar lacks is left out with a note.
TEST(IcsExport, OtherCalendarsGiveAnEventOnEachBirthdaysOwnDay) {
  IcsOptions options;
  options.Stamp = "20260101T000000Z";
  options.Version = "2.0.0";
  const struct {
    std::string BirthDate;
    std::size_t Events;
    std::string First;
    std::string Last;
  } kCases[] = {
      // The days as hebcal and python3-lunardate give them. 1970-01-01 is
      // 23 Tevet 5730: the epoch's day starts no event.
      {"hebrew:23-Tevet", 68, "19710120", "20371231"},
      {"chinese:1-1-1987", 68, "19700206", "20370215"},
      // Month 11, day 29: twice in some Gregorian years, none in others.
      {"chinese:11-29", 68, "19700106", "20370114"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.BirthDate);
    std::vector<std::string> notes;
    const std::string ics = IcsCalendar(RecordBytes({"u", "U", "", c.BirthDate, 0}), options, notes);
    EXPECT_EQ(notes, std::vector<std::string>{});
    std::vector<std::string> uids;
    std::vector<std::string> starts;
    for (std::size_t at = ics.find("\r\nUID:"); at != std::string::npos; at = ics.find("\r\nUID:", at + 1)) {
      uids.push_back(ics.substr(at + 6, ics.find("\r\n", at + 2) - at - 6));
      const std::size_t start = ics.find("DTSTART;VALUE=DATE:", at) + 19;
      starts.push_back(ics.substr(start, 8));
    }
    ASSERT_EQ(uids.size(), c.Events);
    EXPECT_EQ(starts.front(), c.First);
    EXPECT_EQ(starts.back(), c.Last);
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    for (std::size_t i = 1; i < uids.size(); ++i) {
      EXPECT_EQ(uids[i], uids[0].substr(0, 16) + "." + starts[i] + "@feteroll-users");
    }
    EXPECT_EQ(ics.find("RRULE"), std::string::npos);
    EXPECT_EQ(ics.find("RDATE"), std::string::npos);
  }
  std::vector<std::string> notes;
  EXPECT_EQ(IcsCalendar(RecordBytes({"never", "", "", "chinese:L7-1-1987", 0}), options, notes).find("VEVENT"),
            std::string::npos);
  EXPECT_EQ(notes, std::vector<std::string>{"record 1 (\"never\"): feteroll lists birth date \"chinese:L7-1-1987\" "
                                            "on no day as that day's birthday: left out"});
}

}  // namespace
}  // namespace feteroll::users
