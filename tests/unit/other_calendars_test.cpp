// Birth dates in the Chinese and the Hebrew calendar. The expected days were
// asked of python3-lunardate and of @hebcal/hdate's getBirthdayOrAnniversary;
// tests/e2e/other_calendars_check.py compares whole ranges through the preview.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "birthdays/birthdays.h"
#include "calendar/calendar.h"

namespace feteroll {
namespace {

// Month and day are padded to two digits and the year is written as it comes, so day 20855 reads
// "2027-02-06", the spelling the expected columns use.
std::string Iso(std::int32_t days) {
  const DateTime d = CivilFromDays(days);
  const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return std::to_string(d.Year) + "-" + two(d.Month) + "-" + two(d.Day);
}

// An unreadable text fails the test but still returns a default date, so the caller's remaining
// rows run. EXPECT is needed here because gtest's ASSERT macros return without a value and so only
// work in void functions.
OtherBirthDate Read(std::string_view text) {
  const std::optional<OtherBirthDate> date = ReadOtherBirthDate(text);
  EXPECT_TRUE(date.has_value()) << text;
  return date.value_or(OtherBirthDate{});
}

TEST(OtherCalendars, CivilDaysRoundTrip) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  // Worked through: 57 years of 365 days make 20805, the 14 leap days from 1972 to 2024 bring
  // 20819, and 31 days of January plus 5 of February bring 20855.
  EXPECT_EQ(DaysFromCivil(2027, 2, 6), 20855);
  EXPECT_EQ(DaysFromCivil(1900, 3, 1) - DaysFromCivil(1900, 2, 28), 1);  // no leap day in 1900
  // Steps of 37 days are longer than any month, so the day of the month keeps shifting. The range
  // spans about 219 years on each side of 1970, which takes in 1800, 1900 and 2100 without a leap
  // day and 2000 with one.
  for (std::int32_t day = -80000; day < 80000; day += 37) {
    const DateTime d = CivilFromDays(day);
    ASSERT_EQ(DaysFromCivil(d.Year, d.Month, d.Day), day);
  }
  // Weekdays count from Sunday as 0, so the Thursday of 1970-01-01 is 4.
  EXPECT_EQ(CivilFromDays(0).DayOfWeek, 4);
  // The second before midnight belongs to the day before, so the division has to round down; C++
  // integer division alone would give 0 here.
  EXPECT_EQ(DayOf(-1), -1);
  EXPECT_EQ(DayOf(kSecondsPerDay), 1);
}

TEST(OtherCalendars, ReadsTheFormsAndWritesOneSpelling) {
  // Case, leading zeros of day and month, and variant month spellings are accepted and levelled
  // out. A year needs exactly four digits, so both 87 and 05784 are refused. Days are held to 30
  // by form alone; whether a given month really has a day 30 is a separate question that
  // OtherDateProblem answers.
  const struct {
    std::string_view Text;
    std::string_view Canonical;  // empty: not a date of these forms
  } kCases[] = {
      {"chinese:4-15", "chinese:4-15"},
      {"Chinese:04-05-1987", "chinese:4-5-1987"},
      {"chinese:L6-1-1987", "chinese:L6-1-1987"},
      {"CHINESE:l6-01", "chinese:L6-1"},
      {"hebrew:14-Adar", "hebrew:14-Adar"},
      {"hebrew:14-adar 1-5784", "hebrew:14-Adar I-5784"},
      {"hebrew:14-AdarII", "hebrew:14-Adar II"},
      {"hebrew:1-Heshvan-5730", "hebrew:1-Cheshvan-5730"},
      {"hebrew:3-Sh'vat", "hebrew:3-Shvat"},
      {"hebrew:3-Shevat", "hebrew:3-Shvat"},
      {"hebrew:9-Iyar", "hebrew:9-Iyyar"},
      {"hebrew:17-Tammuz-5700", "hebrew:17-Tamuz-5700"},
      {"HEBREW:09-tishri", "hebrew:9-Tishrei"},
      {"chinese:13-1", ""},
      {"chinese:0-1", ""},
      {"chinese:4-31", ""},
      {"chinese:4-15-87", ""},
      {"chinese:4-15-", ""},
      {"chinese:4/15", ""},
      {"chinese:123-1", ""},
      {"chinese: 4-15", ""},
      {"hebrew:14-Adar III", ""},
      {"hebrew:31-Nisan", ""},
      {"hebrew:Nisan-14", ""},
      {"hebrew:14-Nisan-05784", ""},
      {"lunar:4-15", ""},
      {"04-15-1987", ""},
  };
  for (const auto& c : kCases) {
    const std::optional<OtherBirthDate> date = ReadOtherBirthDate(c.Text);
    // A refused text becomes an empty string, so one comparison covers both the accepted and the
    // refused rows.
    EXPECT_EQ(date ? CanonicalBirthDate(*date) : "", c.Canonical) << c.Text;
  }
  // Only the calendar's name and its colon count here, not the date behind them: junk after
  // "Hebrew:" still names the calendar.
  EXPECT_TRUE(NamesOtherCalendar("Hebrew:junk"));
  EXPECT_FALSE(NamesOtherCalendar("hebre"));
  EXPECT_FALSE(NamesOtherCalendar("12-24-1950"));
}

TEST(OtherCalendars, ReadsAppleCardsAndCsvColumns) {
  const struct {
    std::string_view Calscale;
    std::string_view Value;
    std::string_view Canonical;  // empty: none
  } kApple[] = {
      {"chinese", "007800040415", "chinese:4-15-1987"},  // cycle 78, year 4
      {"CHINESE", "007700600101", "chinese:1-1-1983"},
      {"chinese", "0078000406L01", "chinese:L6-1-1987"},
      {"chinese", "00780004L0601", "chinese:L6-1-1987"},
      {"chinese", "--0415", "chinese:4-15"},
      {"chinese", "--04L15", "chinese:L4-15"},
      {"chinese", "007800610415", ""},  // year 61 of a cycle
      {"chinese", "0078000L40615", ""},
      {"chinese", "20240215", ""},
      {"hebrew", "-57500718", "hebrew:18-Adar-5750"},  // months from Tishrei: 7 is Adar
      {"hebrew", "57840714", "hebrew:14-Adar II-5784"},
      {"hebrew", "-57840614", "hebrew:14-Adar I-5784"},
      {"hebrew", "--0130", "hebrew:30-Tishrei"},
      {"hebrew", "--0815", "hebrew:15-Nisan"},
      {"hebrew", "--1329", "hebrew:29-Elul"},
      {"hebrew", "--1401", ""},
      // A year below 1000 keeps four digits, the form the record is read in.
      {"hebrew", "-02620202", "hebrew:2-Cheshvan-0262"},
      {"islamic", "-14450101", ""},
  };
  for (const auto& c : kApple) {
    const std::optional<OtherBirthDate> date = ReadAppleAlternateBirthday(c.Calscale, c.Value);
    EXPECT_EQ(date ? CanonicalBirthDate(*date) : "", c.Canonical) << c.Calscale << ":" << c.Value;
  }
  // A column's value gets its calendar's name in front, unless it already names one, which then
  // wins over the column. A date with the year first is turned round, but its zeros stay
  // ("1987-04-15" becomes "chinese:04-15-1987"): this step doesn't yet bring the text to its
  // canonical spelling.
  const struct {
    BirthCalendar Calendar;
    std::string_view Value;
    std::string_view Text;
  } kColumns[] = {
      {BirthCalendar::Chinese, " 4-15 ", "chinese:4-15"},
      {BirthCalendar::Chinese, "1987-04-15", "chinese:04-15-1987"},
      {BirthCalendar::Chinese, "\u95f06-1", "chinese:L6-1"},
      {BirthCalendar::Chinese, "hebrew:1-Nisan", "hebrew:1-Nisan"},
      {BirthCalendar::Hebrew, "18 Adar 5750", "hebrew:18-Adar-5750"},
      {BirthCalendar::Hebrew, "14 Adar II", "hebrew:14-Adar II"},
      {BirthCalendar::Hebrew, "14-Adar II-5784", "hebrew:14-Adar II-5784"},
      {BirthCalendar::Hebrew, "", ""},
  };
  for (const auto& c : kColumns) {
    EXPECT_EQ(ColumnBirthDate(c.Calendar, c.Value), c.Text) << c.Value;
  }
  EXPECT_EQ(WriteOtherBirthDate(" chinese:04-15 ").Canonical, "chinese:4-15");
  // The form is readable, so the refusal comes from the calendar, and it is reported in Problem
  // using the canonical month name.
  EXPECT_EQ(WriteOtherBirthDate("hebrew:30-Iyar").Problem.value_or(""), "Iyyar has 29 days");
}

TEST(OtherCalendars, RefusesDatesTheCalendarLacks) {
  const struct {
    std::string_view Text;
    bool Lacking;
  } kCases[] = {
      {"chinese:L6-1-1987", false},                                    // 1987's leap month follows month 6
      {"chinese:L7-1-1987", true},        {"chinese:L4-15", false},    // no year: some year has it
      {"chinese:L4-15-2027", true},                                    // 2027 has no leap month
      {"chinese:3-30-2027", true},                                     // month 3 of 2027 has 29 days
      {"chinese:4-30-2027", false},       {"chinese:1-1-1899", true},  // beyond the table
      {"chinese:1-1-1900", false},        {"hebrew:30-Iyyar", true},
      {"hebrew:30-Adar", true},           {"hebrew:30-Adar I", false},
      {"hebrew:30-Adar II", true},        {"hebrew:14-Adar-5784", true},      // a leap year: Adar I or Adar II
      {"hebrew:14-Adar I-5783", true},                                        // a common year
      {"hebrew:14-Adar II-5784", false},  {"hebrew:30-Cheshvan-5781", true},  // a short Cheshvan
      {"hebrew:30-Cheshvan-5780", false}, {"hebrew:30-Kislev-5781", true},    // a short Kislev
      {"hebrew:30-Kislev-5780", false},
  };
  for (const auto& c : kCases) {
    // Read fails the test on an unreadable text, so a row can't pass as lacking merely because it
    // was misspelt.
    EXPECT_EQ(OtherDateProblem(Read(c.Text)).has_value(), c.Lacking) << c.Text;
  }
  EXPECT_EQ(OtherDateProblem(Read("chinese:L7-1-1987")).value_or(""),
            "the Chinese year 1987 has no leap month 7 (its leap month follows month 6)");
}

TEST(OtherCalendars, PlacesEachYearsBirthdayByTheCustoms) {
  // CalendarYear is the calendar's own year, so month 12 of Chinese 2027 falls in January 2028.
  // When day 30 is missing, the Chinese rows fall back to day 29 of the same month, while the
  // Hebrew rows move on to the first of the next month.
  const struct {
    std::string_view Text;
    std::int32_t CalendarYear;
    std::string_view Day;
  } kCases[] = {
      {"chinese:1-1", 2027, "2027-02-06"},   // the Observatory's New Year, not the astronomical Feb 7
      {"chinese:L6-1", 1987, "1987-07-26"},  // the leap month of 1987 follows month 6
      {"chinese:6-1", 1987, "1987-06-26"},
      {"chinese:L6-15", 2027, "2027-07-18"},  // no leap month: the regular month 6
      {"chinese:3-30", 2027, "2027-05-05"},   // month 3 of 2027 has 29 days: day 29
      {"chinese:12-30", 2027, "2028-01-25"},
      {"hebrew:1-Tishrei", 5785, "2024-10-03"},
      {"hebrew:1-Tishrei", 5730, "1969-09-13"},
      {"hebrew:30-Adar I-5774", 5780, "2020-03-26"},  // a common year: 1 Nisan
      {"hebrew:30-Adar I-5784", 5787, "2027-03-09"},
      {"hebrew:14-Adar-5783", 5784, "2024-03-24"},     // born in Adar: Adar II of a leap year
      {"hebrew:14-Adar II-5784", 5785, "2025-03-14"},  // Adar of a common year
      {"hebrew:14-Adar I-5784", 5785, "2025-03-14"},
      {"hebrew:14-Adar I-5784", 5787, "2027-02-21"},
      {"hebrew:30-Cheshvan-5780", 5781, "2020-11-17"},  // 1 Kislev
      {"hebrew:30-Cheshvan-5780", 5783, "2022-11-24"},
      {"hebrew:30-Kislev-5780", 5781, "2020-12-16"},  // 1 Tevet
      {"hebrew:30-Kislev-5780", 5782, "2021-12-04"},
      {"hebrew:15-Nisan-5730", 5787, "2027-04-22"},
  };
  for (const auto& c : kCases) {
    const std::optional<std::int32_t> day = BirthdayInCalendarYear(Read(c.Text), c.CalendarYear);
    ASSERT_TRUE(day.has_value()) << c.Text;
    EXPECT_EQ(Iso(*day), c.Day) << c.Text << " in " << c.CalendarYear;
    // The way back must give the same calendar year, also for birthdays that were moved to a
    // substitute day.
    EXPECT_EQ(CalendarYearOf(Read(c.Text).Calendar, *day), c.CalendarYear) << c.Text;
  }
  EXPECT_FALSE(BirthdayInCalendarYear(Read("chinese:1-1"), 2100).has_value());
}

TEST(OtherCalendars, AGregorianYearHoldsNoneOneOrTwoBirthdays) {
  // Twelve lunar months take about 354 days, so a date early in January can come round again in
  // December: 2024-01-01 plus 354 days is 2024-12-20. A leap month makes the next gap longer,
  // which is how 2025 is passed over altogether.
  const struct {
    std::string_view Text;
    std::int32_t Year;
    std::string_view Days;
  } kCases[] = {
      {"chinese:11-20", 2024, "2024-01-01 2024-12-20"},
      {"chinese:11-20", 2025, ""},
      {"chinese:11-20", 2027, "2027-12-17"},
      {"hebrew:10-Tevet-5730", 2026, "2026-12-20"},
      {"hebrew:10-Tevet-5730", 2025, "2025-01-10 2025-12-30"},
  };
  for (const auto& c : kCases) {
    const YearBirthdays found = OtherBirthdaysIn(Read(c.Text), c.Year);
    std::string days;
    // Only the first Count entries of Days hold birthdays. The joined text also checks that they
    // come in date order.
    for (int i = 0; i < found.Count; ++i) {
      days += (i > 0 ? " " : "") + Iso(found.Days[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(days, c.Days) << c.Text << " in " << c.Year;
  }
}

TEST(OtherCalendars, AgesCountTheCalendarsYears) {
  // AgeOnBirthday takes seconds, hence the factor on the day number.
  const auto age = [](std::string_view birthDate, int year, int month, int day) {
    return AgeOnBirthday(MakeText(birthDate), DaysFromCivil(year, month, day) * kSecondsPerDay);
  };
  // The age is the difference of calendar years: 2027 - 1987 = 40 here, and 5785 - 5730 = 55 for
  // the Hebrew row below. A birth date without a year, or a birthday before the birth, gives
  // kNoAge.
  EXPECT_EQ(age("chinese:1-1-1987", 2027, 2, 6), 40);
  EXPECT_EQ(age("chinese:12-1-1987", 1988, 1, 19), 0);  // still the Chinese year 1987
  EXPECT_EQ(age("chinese:1-1", 2027, 2, 6), kNoAge);
  EXPECT_EQ(age("hebrew:1-Tishrei-5730", 2024, 10, 3), 55);
  EXPECT_EQ(age("hebrew:1-Tishrei-5790", 2024, 10, 3), kNoAge);  // before the birth
  EXPECT_EQ(age("hebrew:1-Tishrei-5785", 2024, 10, 3), 0);
}

TEST(OtherCalendars, TheChoiceListsTheBirthdayTheWindowsReach) {
  // 2024-12-31: this month is December, next week ends on 2025-01-11.
  const MonthStartTable starts =
      MakeMonthStartTable(ComputeReportWindows(DaysFromCivil(2024, 12, 31) * kSecondsPerDay));
  // The rows sit on the windows' edges: 2025-01-11 is the last day of next week and is listed, the
  // day after is not. An unreadable or impossible date leaves the record unlisted.
  const struct {
    std::string_view BirthDate;
    std::string_view Listed;  // empty: not listed
  } kCases[] = {
      {"chinese:11-20", "2024-12-20"},         // of the two in 2024, the one in December
      {"hebrew:10-Tevet-5730", "2025-01-10"},  // in the year after, next week
      {"hebrew:11-Tevet", "2025-01-11"},
      {"hebrew:12-Tevet", ""},  // past next week's end
      {"chinese:12-1", "2024-12-31"},
      {"chinese:L7-1-1987", ""},  // a date the calendar lacks
      {"chinese:nonsense", ""},
  };
  for (const auto& c : kCases) {
    // The pointer passed to ListedBirthday points into this string, so the string has to live
    // until the call returns.
    const std::string record = RecordsAsBytes({{"h", "R", "L", std::string(c.BirthDate), 0}});
    CalendarSeconds time = 0;
    const bool listed = ListedBirthday(reinterpret_cast<const std::uint8_t*>(record.data()), starts, time);
    EXPECT_EQ(listed ? Iso(DayOf(time)) : "", c.Listed) << c.BirthDate;
  }
}

TEST(OtherCalendars, ARecordKeepsTheWholeDate) {
  // These 23 characters are well past the 10 of a Gregorian date; a date in another calendar must
  // not be cut to that length, while the plain one below is.
  const std::string date = "hebrew:30-Cheshvan-5780";
  const UserRecordBytes record = MakeUserRecord({"h", "R", "L", date, 0});
  EXPECT_EQ(RecordText(record.data(), kBirthDateOffset, kMaxTextLength), date);
  const UserRecordBytes plain = MakeUserRecord({"h", "R", "L", "12-24-1950 and more", 0});
  EXPECT_EQ(RecordText(plain.data(), kBirthDateOffset, kMaxTextLength), "12-24-1950");
}

}  // namespace
}  // namespace feteroll
