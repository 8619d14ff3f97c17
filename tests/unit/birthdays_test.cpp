#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "support/listing.h"
#include "support/midnight.h"

namespace feteroll {
namespace {

using testing::Midnight;

ReportWindows WindowsOn(int year, int month, int day) {
  return ComputeReportWindows(Midnight(year, month, day) + 45296);
}

// The handles of the users listed on the windows' day, in table order.
std::vector<std::string> Listed(const ReportWindows& w, const std::vector<UserFields>& users) {
  std::vector<UserRecordBytes> records;
  records.reserve(users.size());
  for (const UserFields& user : users) {
    records.push_back(MakeUserRecord(user));
  }
  return testing::ListedHandles(w, records);
}

bool IsListed(const ReportWindows& w, const std::string& birthDate, std::uint8_t flags = 0) {
  return !Listed(w, {{"h", "r", "l", birthDate, flags}}).empty();
}

TEST(ComputeReportWindows, FridayInMarch) {
  const ReportWindows w = WindowsOn(1995, 3, 10);
  EXPECT_EQ(w.Today, Midnight(1995, 3, 10));
  EXPECT_EQ(w.Tomorrow, Midnight(1995, 3, 11));
  EXPECT_EQ(w.WeekStart, Midnight(1995, 3, 5));
  EXPECT_EQ(w.WeekEnd, Midnight(1995, 3, 11));
  EXPECT_EQ(w.NextWeekStart, Midnight(1995, 3, 12));
  EXPECT_EQ(w.NextWeekEnd, Midnight(1995, 3, 18));
  EXPECT_EQ(w.MonthStart, Midnight(1995, 3, 1));
  EXPECT_EQ(w.MonthEnd, Midnight(1995, 3, 31));
}

TEST(ComputeReportWindows, WeekEdgesAndYearEnd) {
  const ReportWindows sunday = WindowsOn(1995, 3, 12);
  EXPECT_EQ(sunday.WeekStart, sunday.Today);
  const ReportWindows saturday = WindowsOn(1995, 3, 11);
  EXPECT_EQ(saturday.WeekEnd, saturday.Today);
  EXPECT_EQ(saturday.Tomorrow, saturday.NextWeekStart);
  const ReportWindows december = WindowsOn(1995, 12, 28);
  EXPECT_EQ(december.MonthEnd, Midnight(1995, 12, 31));
  EXPECT_EQ(december.WeekStart, Midnight(1995, 12, 24));
  EXPECT_EQ(december.NextWeekEnd, Midnight(1996, 1, 6));
  EXPECT_EQ(WindowsOn(1996, 2, 10).MonthEnd, Midnight(1996, 2, 29));
  EXPECT_EQ(WindowsOn(1995, 2, 10).MonthEnd, Midnight(1995, 2, 28));
  // The first days of 1970 have their week start in 1969.
  EXPECT_EQ(WindowsOn(1970, 1, 1).WeekStart, -4 * 86400);
}

// Weeks from Monday: this week is the Monday on or before today to the
// Sunday after it, next week the seven days after that; the month and the
// days stay as they are.
TEST(ComputeReportWindows, WeeksFromMonday) {
  const CalendarRules monday{LeapDay::March1, WeekStart::Monday};
  struct Row {
    int Year, Month, Day;      // today
    int StartMonth, StartDay;  // this week's Monday, in today's year or the one before
    int StartYear;
  };
  const Row rows[] = {
      {1995, 3, 10, 3, 6, 1995},   // a Friday
      {1995, 3, 12, 3, 6, 1995},   // a Sunday: the week's last day
      {1995, 3, 13, 3, 13, 1995},  // a Monday: the week's first
      {1996, 1, 2, 1, 1, 1996},    // a Tuesday after a Monday new year
      {2028, 1, 1, 12, 27, 2027},  // a Saturday: the week began in December
      {1970, 1, 1, 12, 29, 1969},  // the week of the clock's first day starts in 1969
  };
  for (const Row& row : rows) {
    const ReportWindows w = ComputeReportWindows(Midnight(row.Year, row.Month, row.Day) + 45296, monday);
    const ReportWindows sunday = WindowsOn(row.Year, row.Month, row.Day);
    const CalendarSeconds start = Midnight(row.StartYear, row.StartMonth, row.StartDay);
    EXPECT_EQ(w.WeekStart, start) << row.Year << "-" << row.Month << "-" << row.Day;
    EXPECT_EQ(w.WeekEnd, start + 6 * kSecondsPerDay);
    EXPECT_EQ(w.NextWeekStart, start + 7 * kSecondsPerDay);
    EXPECT_EQ(w.NextWeekEnd, start + 13 * kSecondsPerDay);
    EXPECT_EQ(w.Today, sunday.Today);
    EXPECT_EQ(w.Tomorrow, sunday.Tomorrow);
    EXPECT_EQ(w.MonthStart, sunday.MonthStart);
    EXPECT_EQ(w.MonthEnd, sunday.MonthEnd);
  }
}

// Where "02-29" falls by each leap-day choice: February 29 in a leap year
// either way, March 1 or February 28 in a common one, whatever form the
// date is written in. No other date moves.
TEST(CollectBirthdays, TheLeapDayChoicePlacesFebruaryTwentyNinth) {
  struct Row {
    int Year, Month, Day;  // today
    const char* Date;
    LeapDay Leap;
    int PlacedYear, PlacedMonth, PlacedDay;
  };
  const Row rows[] = {
      {2025, 2, 25, "02-29", LeapDay::March1, 2025, 3, 1},
      {2025, 2, 25, "02-29", LeapDay::February28, 2025, 2, 28},
      {2028, 2, 25, "02-29", LeapDay::March1, 2028, 2, 29},
      {2028, 2, 25, "02-29", LeapDay::February28, 2028, 2, 29},
      {2025, 2, 25, "02-29-64", LeapDay::February28, 2025, 2, 28},
      {2025, 2, 25, " 2-29", LeapDay::February28, 2025, 2, 28},
      {2025, 2, 25, "02-30", LeapDay::February28, 2025, 3, 2},
      {2025, 2, 25, "02-28", LeapDay::February28, 2025, 2, 28},
      {2025, 2, 25, "03-01", LeapDay::February28, 2025, 3, 1},
  };
  for (const Row& row : rows) {
    const ReportWindows w = WindowsOn(row.Year, row.Month, row.Day);
    const MonthStartTable starts = MakeMonthStartTable(w, true, {row.Leap, WeekStart::Sunday});
    const auto record = MakeUserRecord({"h", "r", "l", row.Date, 0});
    CalendarSeconds time = 0;
    ASSERT_TRUE(ListedBirthday(record.data(), starts, time)) << row.Year << " " << row.Date;
    EXPECT_EQ(time, Midnight(row.PlacedYear, row.PlacedMonth, row.PlacedDay)) << row.Year << " " << row.Date;
  }
}

TEST(CollectBirthdays, ChoosesByMonthAndWeeksOnAFridayInMarch) {
  const ReportWindows w = WindowsOn(1995, 3, 10);
  const std::pair<const char*, bool> cases[] = {
      {"03-14", true},  {"03-31", true},  {"02-28", false},   {"02-29", true},   {"02-30", true},
      {"04-31", false}, {"03-01", true},  {"03-14-65", true}, {"03/14", true},   {"  -14", false},
      {"3-14", true},   {"", false},      {"14-03", false},   {"-1-03", false},  {"xx-yy", false},
      {"00-00", false}, {"03-00", false}, {"12-10", false},   {"65535-1", false}};
  for (const auto& [date, listed] : cases) {
    EXPECT_EQ(IsListed(w, date), listed) << '"' << date << '"';
  }
}

TEST(CollectBirthdays, FlagBitTwoDropsTheUser) {
  const ReportWindows w = WindowsOn(1995, 3, 10);
  EXPECT_FALSE(IsListed(w, "03-14", 2));
  EXPECT_FALSE(IsListed(w, "03-14", 3));
  EXPECT_TRUE(IsListed(w, "03-14", 1));
  EXPECT_TRUE(IsListed(w, "03-14", 0xFD));
}

TEST(CollectBirthdays, OddBirthDateForms) {
  // "  -14" is January 14, "3-14" is month 3 and day 4.
  EXPECT_TRUE(IsListed(WindowsOn(1995, 1, 20), "  -14"));
  BirthdayTable table;
  ClearBirthdays(table);
  const ReportWindows w = WindowsOn(1995, 3, 10);
  const MonthStartTable starts = MakeMonthStartTable(w);
  auto record = MakeUserRecord({"h", "r", "l", "3-14", 0});
  ConsiderRecord(record.data(), starts, table);
  ASSERT_EQ(table.BirthdayCount, 1);
  EXPECT_EQ(table.Places[1].Time, Midnight(1995, 3, 4));
  // The length byte is trusted: a birth date of length 4 has a one-character day.
  record = MakeUserRecord({"h", "r", "l", "03-14", 0});
  record[kBirthDateOffset] = 4;
  ConsiderRecord(record.data(), starts, table);
  ASSERT_EQ(table.BirthdayCount, 2);
  EXPECT_EQ(table.Places[2].Time, Midnight(1995, 3, 1));
}

TEST(CollectBirthdays, WeeksAcrossTheYearEndReachIntoTheOtherYear) {
  const ReportWindows thursday = WindowsOn(1995, 12, 28);
  EXPECT_TRUE(IsListed(thursday, "13-03"));
  EXPECT_TRUE(IsListed(thursday, "01-03"));
  EXPECT_FALSE(IsListed(thursday, "01-07"));
  EXPECT_TRUE(IsListed(thursday, "12-24"));
  const ReportWindows tuesday = WindowsOn(1996, 1, 2);
  EXPECT_TRUE(IsListed(tuesday, "12-31"));
  EXPECT_FALSE(IsListed(tuesday, "12-30"));
  EXPECT_TRUE(IsListed(tuesday, "01-06"));
  // "01-03" placed in 1996 sorts beside "13-03", which is 1996-01-03 already;
  // equal dates keep file order. "12-31" on 1996-01-02 is 1995-12-31.
  EXPECT_EQ(Listed(thursday, {{"jan", "", "", "01-03"}, {"m13", "", "", "13-03"}, {"dec", "", "", "12-29"}}),
            (std::vector<std::string>{"dec", "jan", "m13"}));
  BirthdayTable table;
  ClearBirthdays(table);
  const MonthStartTable starts = MakeMonthStartTable(tuesday);
  const auto record = MakeUserRecord({"h", "r", "l", "12-31", 0});
  ConsiderRecord(record.data(), starts, table);
  ASSERT_EQ(table.BirthdayCount, 1);
  EXPECT_EQ(table.Places[1].Time, Midnight(1995, 12, 31));
  // On 1970-01-01 the week starts in 1969: "12-31" is 1969-12-31, before 1970.
  ClearBirthdays(table);
  ConsiderRecord(record.data(), MakeMonthStartTable(WindowsOn(1970, 1, 1)), table);
  ASSERT_EQ(table.BirthdayCount, 1);
  EXPECT_EQ(table.Places[1].Time, -kSecondsPerDay);
}

// A block of records is decided as the records are one by one: the scan's
// quick look at a plain birth date passes over only users that are surely
// not listed. Every two-digit month and day, plain and in other forms, on
// days around the year's and the clock's ends.
TEST(CollectBirthdays, ABlockOfRecordsIsDecidedAsOneRecordAtATime) {
  std::vector<UserRecordBytes> records;
  for (int month = 0; month < 100; ++month) {
    for (int day = 0; day < 100; ++day) {
      char date[8];
      std::snprintf(date, sizeof date, "%02d-%02d", month, day);
      records.push_back(MakeUserRecord({"h", "r", "l", date, static_cast<std::uint8_t>(day % 7 == 3 ? 2 : 0)}));
      if (day % 10 == 4) {
        for (const int length : {0, 1, 2, 3, 4}) {  // the day cut short by the length byte
          records.push_back(MakeUserRecord({"h", "r", "l", date, 0}));
          records.back()[kBirthDateOffset] = static_cast<std::uint8_t>(length);
        }
        date[1] = ' ';
        records.push_back(MakeUserRecord({"h", "r", "l", date, 0}));
        date[1] = static_cast<char>('0' + month % 10);
        date[4] = '/';
        records.push_back(MakeUserRecord({"h", "r", "l", date, 0}));
      }
    }
  }
  for (const char* odd : {"3-14", "+3-14", "$C-1F", " 3-1", "12-1x", "1x-12", "-1-03", "03-3a", "0a-10", "9:-10"}) {
    records.push_back(MakeUserRecord({"h", "r", "l", odd, 0}));
  }
  std::vector<std::uint8_t> block;
  for (const auto& record : records) {
    block.insert(block.end(), record.begin(), record.end());
  }
  const int days[][3] = {{1995, 3, 10}, {1995, 12, 28}, {1996, 1, 2},  {1996, 2, 29},
                         {1970, 1, 1},  {2037, 12, 31}, {2000, 6, 30}, {1999, 12, 31}};
  for (const auto& day : days) {
    SCOPED_TRACE(::testing::Message() << day[0] << "-" << day[1] << "-" << day[2]);
    const MonthStartTable starts = MakeMonthStartTable(WindowsOn(day[0], day[1], day[2]));
    BirthdayTable oneByOne;
    ClearBirthdays(oneByOne);
    for (const auto& record : records) {
      const int before = oneByOne.BirthdayCount + oneByOne.LeftOut;
      ConsiderRecord(record.data(), starts, oneByOne);
      BirthdayTable alone;
      ClearBirthdays(alone);
      ConsiderRecords(record.data(), 1, starts, alone);
      ASSERT_EQ(alone.BirthdayCount, oneByOne.BirthdayCount + oneByOne.LeftOut - before)
          << '"' << std::string(reinterpret_cast<const char*>(record.data() + kBirthDateOffset + 1), 5)
          << "\" of length " << int{record[kBirthDateOffset]};
    }
    BirthdayTable together;
    ClearBirthdays(together);
    ConsiderRecords(block.data(), records.size(), starts, together);
    // A small user file's block, decided without the table of plain dates.
    BirthdayTable withoutTable;
    ClearBirthdays(withoutTable);
    ConsiderRecords(block.data(), records.size(), MakeMonthStartTable(WindowsOn(day[0], day[1], day[2]), false),
                    withoutTable);
    EXPECT_GT(oneByOne.LeftOut, 0);
    for (const BirthdayTable* block : {&together, &withoutTable}) {
      EXPECT_EQ(block->BirthdayCount, oneByOne.BirthdayCount);
      EXPECT_EQ(block->LeftOut, oneByOne.LeftOut);
      for (int place = 1; place <= block->BirthdayCount; ++place) {
        EXPECT_EQ(PlaceOf(*block, place).Time, PlaceOf(oneByOne, place).Time) << "place " << place;
      }
    }
  }
}

TEST(BirthdayTable, SortsByDateKeepingFileOrderForTies) {
  const ReportWindows w = WindowsOn(1995, 3, 10);
  EXPECT_EQ(Listed(w, {{"A", "", "", "03-14"}, {"B", "", "", "03-03"}, {"C", "", "", "03-14"}, {"D", "", "", "03-01"}}),
            (std::vector<std::string>{"D", "B", "A", "C"}));
  EXPECT_EQ(Listed(w, {{"x1", "", "", "03-20"}, {"x2", "", "", "03-20"}, {"x3", "", "", "03-20"}}),
            (std::vector<std::string>{"x1", "x2", "x3"}));
}

TEST(BirthdayTable, CutsTextsToTheirCapacities) {
  BirthdayTable table;
  ClearBirthdays(table);
  AddBirthday(table, MakeText(std::string(40, 'r')), MakeText(std::string(37, 'h')), MakeText(std::string(31, 'l')),
              77);
  ASSERT_EQ(table.BirthdayCount, 1);
  EXPECT_EQ(table.Places[1].RealName.Length, 36);
  EXPECT_EQ(table.Places[1].Handle.Length, 36);
  EXPECT_EQ(table.Places[1].Location.Length, 30);
  EXPECT_EQ(table.Places[1].Time, 77);
}

TEST(BirthdayTable, KeepsTheFirst200AndCountsTheRest) {
  BirthdayTable table;
  ClearBirthdays(table);
  for (int i = 0; i < 250; ++i) {
    AddBirthday(table, MakeText(std::to_string(i)), {}, {}, 1000 - i);
  }
  EXPECT_EQ(table.BirthdayCount, 200);
  EXPECT_EQ(table.LeftOut, 50);
  SortBirthdays(table);
  EXPECT_EQ(std::string(View(table.Places[1].RealName)), "199");
  EXPECT_EQ(std::string(View(table.Places[200].RealName)), "0");
  for (int i = 2; i <= 200; ++i) {
    ASSERT_LE(table.Places[static_cast<std::size_t>(i - 1)].Time, table.Places[static_cast<std::size_t>(i)].Time);
  }
}

// A part's table saved as bytes and loaded back, keeping only the entries
// the tables before it leave room for, joins as AppendTable joins the table
// itself: the same places, texts cut as they were, ages, times and counts.
TEST(BirthdayTable, SavedAndLoadedItJoinsAsItselfBehindTheTablesBefore) {
  const auto part = [](int entries, int leftOut, int today, int seed) {
    BirthdayTable t;
    ClearBirthdays(t);
    for (int i = 0; i < entries; ++i) {
      const std::string name = i % 7 == 0 ? std::string(300, 'n') : "name " + std::to_string(seed + i);
      AddBirthday(t, MakeText(name), MakeText(i % 5 == 0 ? "h\xC3\xA9ll\xC3\xB8" : ""),
                  MakeText(std::string(static_cast<std::size_t>(i % 40), 'l')), 1000 * seed + i,
                  static_cast<std::int16_t>(i % 3 == 0 ? kNoAge : i));
    }
    t.LeftOut = leftOut;
    t.ChosenToday = today;
    return t;
  };
  const std::vector<BirthdayTable> parts = {part(150, 0, 3, 1), part(200, 20, 5, 2), part(0, 0, 0, 3),
                                            part(10, 0, 1, 4)};
  BirthdayTable joined = parts[0];
  BirthdayTable loaded;
  ClearBirthdays(loaded);
  std::vector<std::uint8_t> bytes(kSavedBirthdaysBytes);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (p > 0) {
      AppendTable(joined, parts[p]);
    }
    const std::size_t size = SaveBirthdays(parts[p], bytes.data());
    ASSERT_LE(size, kSavedBirthdaysBytes);
    BirthdayTable back;
    LoadBirthdays(bytes.data(), size, kTablePlaces - loaded.BirthdayCount, back);
    AppendTable(loaded, back);
  }
  ASSERT_EQ(loaded.BirthdayCount, joined.BirthdayCount);
  EXPECT_EQ(loaded.LeftOut, joined.LeftOut);
  EXPECT_EQ(loaded.LeftOut, 180);
  EXPECT_EQ(loaded.ChosenToday, 9);
  const auto same = [](const BoundedText& a, const BoundedText& b) {
    return a == b && std::memcmp(&a.Whole, &b.Whole, sizeof a.Whole) == 0;  // cut as it was
  };
  for (int place = 1; place <= kTablePlaces; ++place) {
    const BirthdayEntry& a = PlaceOf(loaded, place);
    const BirthdayEntry& b = PlaceOf(joined, place);
    ASSERT_TRUE(same(a.RealName, b.RealName) && same(a.Handle, b.Handle) && same(a.Location, b.Location) &&
                a.Time == b.Time && a.Age == b.Age && a.Chosen == b.Chosen)
        << "place " << place;
  }
  // A full table of the longest texts fits the room a part has.
  BirthdayTable longest;
  ClearBirthdays(longest);
  for (int i = 0; i < kTablePlaces; ++i) {
    AddBirthday(longest, MakeText(std::string(255, 'r')), MakeText(std::string(255, 'h')),
                MakeText(std::string(255, 'l')), i);
  }
  EXPECT_LE(SaveBirthdays(longest, bytes.data()), kSavedBirthdaysBytes);
}

TEST(BirthdayTable, PlacesAboveTheCountStayEmpty) {
  BirthdayTable table;
  ClearBirthdays(table);
  AddBirthday(table, MakeText("b"), MakeText("b"), MakeText("b"), 20);
  AddBirthday(table, MakeText("a"), MakeText("a"), MakeText("a"), 10);
  SortBirthdays(table);
  EXPECT_EQ(std::string(View(table.Places[1].RealName)), "a");
  EXPECT_EQ(table.Places.size(), 3U);  // nothing stored past the count
  for (int i = 3; i <= 200; ++i) {
    const BirthdayEntry& e = PlaceOf(table, i);
    ASSERT_TRUE(IsEmpty(e.RealName) && IsEmpty(e.Handle) && IsEmpty(e.Location) && e.Time == 0) << i;
  }
}

}  // namespace
}  // namespace feteroll

namespace feteroll {
namespace {

// Where the look-ahead places a birthday, over a year's end, a leap day and
// the clock's last year: in today's year from today on, else in the next
// year when the days reach into it; never past 2037-12-31; a user the other
// windows list keeps their day; 0 days is today alone.
TEST(CollectBirthdays, TheLookAheadPlacesBirthdaysInTheNextDays) {
  struct Row {
    int Year, Month, Day;  // today
    std::int16_t Ahead;
    const char* BirthDate;
    LeapDay Leap;
    int ListedYear, ListedMonth, ListedDay;  // 0: not listed
  };
  constexpr LeapDay kMar1 = LeapDay::March1;
  constexpr LeapDay kFeb28 = LeapDay::February28;
  const Row rows[] = {
      {2026, 12, 28, 18, "01-15", kMar1, 2027, 1, 15},  // into the next year
      {2026, 12, 28, 17, "01-15", kMar1, 0, 0, 0},      // one day short
      {2027, 1, 20, 366, "12-30", kMar1, 2027, 12, 30},
      {2026, 1, 2, 365, "12-29", kMar1, 2025, 12, 29},  // this week's keeps its day
      {2027, 3, 30, 21, "04-20", kMar1, 2027, 4, 20},
      {2027, 3, 30, 20, "04-20", kMar1, 0, 0, 0},
      {2027, 3, 30, 0, "04-20", kMar1, 0, 0, 0},
      {2027, 4, 20, 366, "03-29", kMar1, 2028, 3, 29},  // before today: next year's
      {2027, 4, 20, 366, "04-19", kMar1, 2027, 4, 19},  // this month's keeps its day
      {2027, 2, 20, 8, "02-29", kFeb28, 2027, 2, 28},
      {2027, 2, 20, 8, "02-29", kMar1, 0, 0, 0},
      {2027, 2, 20, 9, "02-29", kMar1, 2027, 3, 1},
      {2027, 4, 20, 366, "02-29", kMar1, 2028, 2, 29},  // next year is a leap year
      {2028, 4, 20, 366, "02-29", kFeb28, 2029, 2, 28},
      {2037, 12, 20, 366, "12-31", kMar1, 2037, 12, 31},
      {2037, 12, 20, 366, "01-20", kMar1, 0, 0, 0},  // 2038 is past the clock
      {2037, 6, 10, 366, "05-31", kMar1, 0, 0, 0},
      {2037, 12, 31, 0, "12-31", kMar1, 2037, 12, 31},
  };
  for (const Row& row : rows) {
    const CalendarRules rules{row.Leap, WeekStart::Sunday, row.Ahead};
    const ReportWindows w = ComputeReportWindows(Midnight(row.Year, row.Month, row.Day) + 45296, rules);
    const MonthStartTable starts = MakeMonthStartTable(w, true, rules);
    const auto record = MakeUserRecord({"h", "r", "l", row.BirthDate, 0});
    CalendarSeconds time = 0;
    const std::string on = std::to_string(row.Year) + "-" + std::to_string(row.Month) + "-" + std::to_string(row.Day) +
                           " +" + std::to_string(row.Ahead) + " " + row.BirthDate;
    ASSERT_EQ(ListedBirthday(record.data(), starts, time), row.ListedYear != 0) << on;
    if (row.ListedYear != 0) {
      EXPECT_EQ(time, Midnight(row.ListedYear, row.ListedMonth, row.ListedDay)) << on;
    }
  }
}

}  // namespace
}  // namespace feteroll
