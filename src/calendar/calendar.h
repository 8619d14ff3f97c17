// Calendar seconds, calendar fields, the weekday, the report's date windows
// and date formatting by %-codes. Pure arithmetic: nothing here reads the
// clock or touches the system.
//
// CalendarSeconds counts seconds since 1970-01-01 00:00:00 local time in a
// signed 32-bit number; every day has 86,400 seconds, every year divisible by
// 4 is a leap year, and sums wrap modulo 2^32.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace feteroll {

using CalendarSeconds = std::int32_t;

// A local date and time, as the clock gives it or as seconds unpack to.
struct DateTime {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Min = 0;
  std::uint16_t Sec = 0;
  std::uint16_t DayOfWeek = 0;  // 0 = Sunday
};

constexpr CalendarSeconds kSecondsPerDay = 86400;

// Wrapping arithmetic on CalendarSeconds: computed in unsigned 32 bits.
constexpr CalendarSeconds WrapAdd(CalendarSeconds a, std::int64_t b) {
  return static_cast<CalendarSeconds>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Weekday by the Gregorian congruence, 0 = Sunday.
std::uint8_t DayOfWeek(std::int32_t day, std::int32_t month, std::int32_t year);
// Seconds of the record's Year, Month, Day, Hour, Min and Sec; no field is
// validated, and values beyond their ranges count on.
CalendarSeconds PackDateTime(DateTime record);
// Fields of t, its weekday included.
void UnpackSeconds(CalendarSeconds t, DateTime& record);
// The days of a month, 1 to 12, in a year (February has 29 in every year
// divisible by 4); 0 for any other month.
std::uint8_t DaysInMonth(std::uint16_t month, std::uint16_t year);
// The report runs only on a clock from 1970-01-01 to 2037-12-31: beyond that
// its date boundaries would wrap.
bool ClockInRange(const DateTime& clock);
// The midnight of 2037-12-31, the last day of that clock.
CalendarSeconds LastClockDay();

// A date written "YYYY-MM-DD", from 1970-01-01 to 2037-12-31, into d's Year,
// Month, Day and DayOfWeek; nothing, or why it is not one (d then unchanged).
std::optional<std::string> ParseDate(std::string_view text, DateTime& d);
// A time of day written "HH:MM" or "HH:MM:SS" into d's Hour, Min and Sec
// (Sec 0 for "HH:MM"); nothing, or why it is not one (d then unchanged).
std::optional<std::string> ParseTime(std::string_view text, DateTime& d);

// The choices a run may make about its calendar; the defaults are the
// program's own rules.
//  - LeapDay: where the birthday of a user born on February 29 falls in a
//    year that is not a leap year: March 1 (day 29 of February counts on, as
//    every day past a month's end does) or February 28.
//  - WeekStart: the first day of this week and of next week.
//  - Ahead: a look-ahead of that many days (0 to kMaxAhead) after today,
//    a window of its own beside the month and the weeks; kNoAhead, the
//    default, for none.
enum class LeapDay { March1, February28 };
enum class WeekStart { Sunday, Monday };
constexpr std::int16_t kMaxAhead = 366;
constexpr std::int16_t kNoAhead = -1;
struct CalendarRules {
  LeapDay Leap = LeapDay::March1;
  WeekStart Week = WeekStart::Sunday;
  std::int16_t Ahead = kNoAhead;
};

// The report's date windows around one day. Each is a midnight; a window
// [A, B] includes both ends.
struct ReportWindows {
  CalendarSeconds Today = 0;
  CalendarSeconds Tomorrow = 0;
  CalendarSeconds MonthStart = 0;
  CalendarSeconds MonthEnd = 0;
  CalendarSeconds WeekStart = 0;  // Sunday, or Monday by the rules
  CalendarSeconds WeekEnd = 0;    // Saturday, or Sunday
  CalendarSeconds NextWeekStart = 0;
  CalendarSeconds NextWeekEnd = 0;
  // The look-ahead's last day: today plus the rules' Ahead days, never past
  // 2037-12-31 (the last day the clock may show, beyond which dates wrap).
  // Without a look-ahead it is the day before today, an empty window.
  CalendarSeconds AheadEnd = -kSecondsPerDay;
};
// The windows around the day that `now` falls on, the weeks starting on the
// rules' first day of the week.
ReportWindows ComputeReportWindows(CalendarSeconds now, const CalendarRules& rules = {});

// "January" to "December" for months 1 to 12; empty for any other.
std::string_view MonthName(std::uint16_t month);
// Decimal text of value, left-filled with "0" to width characters.
BoundedText ZeroPad(std::int16_t value, std::int16_t width);
BoundedText FormatDate(const BoundedText& format, DateTime record);
BoundedText FormatSeconds(const BoundedText& format, CalendarSeconds t);

// The names a report's dates are written with in one language (--locale),
// as the locale module reads them from CLDR through ICU, for the Gregorian
// calendar. An empty Locale is the program's own English, and the lists are
// then unused.
struct DateNames {
  std::string Locale;                             // the ICU locale the tag named
  std::array<std::string, 12> Months;             // January first, as inside a date ("марта")
  std::array<std::string, 12> StandaloneMonths;   // January first, a month alone ("март")
  std::array<std::string, 7> Weekdays;            // Sunday first, as inside a date
  std::array<std::string, 7> StandaloneWeekdays;  // Sunday first, a weekday alone
  // Every day of a leap year by the locale's month-and-day pattern (CLDR
  // skeleton MMMMd: "14 mars", "14. März", "3月14日"): [month - 1][day - 1].
  std::array<std::array<std::string, 31>, 12> MonthDays;
  std::vector<std::string> Ordinals;  // [n]: n by the locale's ordinal rules ("38.", "38e"), n to kLargestOrdinal
};
// The largest age a birthday can reach: a birth year 0000, a birthday in 2038.
constexpr int kLargestOrdinal = 2038;
// The "%B %D" of t ("March 14"), or its month and day in the names' language.
BoundedText MonthDayText(const DateNames* names, CalendarSeconds t);
// The "%B" of t ("March"), or its month's stand-alone name in the names'
// language.
BoundedText MonthText(const DateNames* names, CalendarSeconds t);
// n as an ordinal in the names' language, for n from 0 to kLargestOrdinal;
// a number outside that range (no age is) is written in decimal digits.
// Without names (null or no Locale), English: "1st", "2nd", "11th", "112th".
BoundedText OrdinalText(const DateNames* names, int n);

}  // namespace feteroll

// ---- Birth dates kept in the Chinese or the Hebrew calendar ----
//
// A birth date's text may name its calendar: "chinese:M-D", "chinese:M-D-YYYY"
// (a leap month as "chinese:L4-15"; YYYY is the Gregorian year in which the
// birth's Chinese year began) or "hebrew:D-MONTH", "hebrew:D-MONTH-YYYY"
// (YYYY the Hebrew year). Such a birthday moves every Gregorian year; these
// functions say where it falls. The Chinese months come from the table made
// at build time of python3-lunardate's (Chinese years 1900 to 2099); the
// Hebrew calendar is arithmetic. Days are counted from 1970-01-01.
namespace feteroll {

enum class BirthCalendar : std::uint8_t { Chinese, Hebrew };

// Hebrew months are numbered as the Hebcal libraries number them: 1 Nisan to
// 6 Elul, 7 Tishrei to 11 Shvat, 12 Adar (Adar I in a leap year), 13 Adar II.
// LeapMonth is, for a Chinese date, a leap month; for a Hebrew one, a month of
// a leap year's two Adars (Adar I is Month 12 with LeapMonth, plain Adar is
// Month 12 without). Year 0 stands for a date that gives no year.
struct OtherBirthDate {
  BirthCalendar Calendar = BirthCalendar::Chinese;
  std::uint8_t Month = 0;
  std::uint8_t Day = 0;
  bool LeapMonth = false;
  std::uint16_t Year = 0;
};

// Whether the text begins "chinese:" or "hebrew:" (in any case): a text that
// feteroll then reads as a date of that calendar, or not at all. A date that
// begins so was never listed by the program's own forms (it reads month 0).
bool NamesOtherCalendar(std::string_view text);
// The date such a text writes, its letters in any case, the month names in
// their usual spellings (Heshvan, Shevat, Iyar, Tammuz, Adar 1, ...), numbers
// with leading zeros; nothing for a text of any other shape. Whether the
// calendar has the date is OtherDateProblem's to say.
std::optional<OtherBirthDate> ReadOtherBirthDate(std::string_view text);
// The one spelling written into a user file: "chinese:L4-15-1987",
// "hebrew:14-Adar II-5784".
std::string CanonicalBirthDate(const OtherBirthDate& date);
// Why the calendar has no such date (a leap month in a year without it, day
// 30 of a month that has 29, a year beyond the table), or nothing.
std::optional<std::string> OtherDateProblem(const OtherBirthDate& date);

// What `feteroll-users make` writes for a birth date typed in these forms
// (blanks around it aside): its one spelling, or why it writes none (a text
// of no such form, a date the calendar lacks).
struct OtherDateWritten {
  std::string Canonical;
  std::optional<std::string> Problem;
};
OtherDateWritten WriteOtherBirthDate(std::string_view typed);

// The date of a vCard's X-ALTBDAY as Apple's Contacts writes it: with
// CALSCALE=chinese, "CCCCYYYYMMDD" (the 60-year cycle, the year in it, the
// month, the day; cycle 78, year 1 is 1984) or "--MMDD", a leap month with an
// "L" before or after its month; with CALSCALE=hebrew, "-YYYYMMDD", "YYYYMMDD"
// or "--MMDD", the months counted from Tishrei (6 Adar I, 7 Adar or Adar II,
// 8 Nisan, 13 Elul). Nothing for any other calendar or shape.
std::optional<OtherBirthDate> ReadAppleAlternateBirthday(std::string_view calscale, std::string_view value);

// A CSV column's birth date of a calendar ("Lunar Birthday", "Hebrew
// Birthday"): the text of the forms above, "chinese:" or "hebrew:" put in
// front where the value has none. A Chinese value written year first
// (YYYY-MM-DD) is turned around, a leap month written "闰" reads as "L", and a
// Hebrew one written with blanks ("14 Adar II 5784") takes hyphens.
std::string ColumnBirthDate(BirthCalendar calendar, std::string_view value);

// The day of the birthday in one year of its own calendar (a Chinese year
// named by the Gregorian year it begins in, or a Hebrew year), by the
// customs: a Chinese leap-month birthday in a year without that leap month
// falls on the same day of the regular month, day 30 of a month of 29 days on
// its day 29; a Hebrew one by the birthday rules of the Hebcal libraries
// (getBirthdayOrAnniversary). Nothing for a Chinese year beyond the table.
std::optional<std::int32_t> BirthdayInCalendarYear(const OtherBirthDate& date, std::int32_t calendarYear);

// The birthdays that fall in one Gregorian year: none, one, or two (a Chinese
// birthday late in month 11 or in month 12, a Hebrew one in Tevet, can fall
// twice), earliest first, each with the calendar year it belongs to.
struct YearBirthdays {
  std::array<std::int32_t, 2> Days{};
  std::array<std::int32_t, 2> CalendarYears{};
  int Count = 0;
};
YearBirthdays OtherBirthdaysIn(const OtherBirthDate& date, std::int32_t gregorianYear);

// The birthdays of the Gregorian years from `first` to `last`, in order.
std::vector<std::int32_t> OtherBirthdaysBetween(const OtherBirthDate& date, std::int32_t first, std::int32_t last);

// The year of the calendar that a day belongs to (a Chinese year by the
// Gregorian year it began in); nothing beyond the Chinese table.
std::optional<std::int32_t> CalendarYearOf(BirthCalendar calendar, std::int32_t day);

// Days from 1970-01-01 to a Gregorian date, and back (every year in the
// Gregorian rule, so far from the program's own range too).
std::int32_t DaysFromCivil(std::int32_t year, std::int32_t month, std::int32_t day);
DateTime CivilFromDays(std::int32_t days);
// The day, from 1970-01-01, that a moment falls on.
constexpr std::int32_t DayOf(CalendarSeconds t) {
  return static_cast<std::int32_t>((std::int64_t{t} - (t < 0 ? kSecondsPerDay - 1 : 0)) / kSecondsPerDay);
}

}  // namespace feteroll
