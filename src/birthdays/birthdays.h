// Birthday collection: the choice of users by the report's date windows from
// the user file's records (their layout is user_record.h), and the birthday
// table in date order. It works on records already in memory; how they were
// read is the runtime's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "birthdays/user_record.h"
#include "calendar/calendar.h"
#include "text/text.h"

namespace feteroll {

// An entry whose birth date gives no year has no age.
constexpr std::int16_t kNoAge = -1;

struct BirthdayEntry {
  BoundedText RealName;
  BoundedText Handle;
  BoundedText Location;
  CalendarSeconds Time = 0;   // the birthday at 00:00 in the year it was placed in
  std::int16_t Age = kNoAge;  // the age reached on that birthday (AgeOnBirthday)
  bool Chosen = false;        // a chosen user's (AddBirthday); an empty place's is not
};

// The age reached on the birthday at `birthday`, from the run of digits that
// starts at the birth date's 7th character (after "MM-DD-") and ends at the
// first character that is no digit or at the end of the text (its length
// byte: characters beyond it are absent). With Y the birthday's year, two
// digits YY give (Y - YY) mod 100 and four digits YYYY give Y - YYYY when
// YYYY is at most Y; anything else gives kNoAge. A date of the Chinese or the
// Hebrew calendar that gives its year counts that calendar's years.
std::int16_t AgeOnBirthday(const BoundedText& birthDate, CalendarSeconds birthday);

constexpr int kTablePlaces = 200;

// Places 1 to BirthdayCount hold the chosen birthdays (place 0 is unused),
// and every place above the count is empty for the whole run (PlaceOf).
// The places are stored as they are filled: a run that chooses few users
// touches little memory.
struct BirthdayTable {
  std::vector<BirthdayEntry> Places = std::vector<BirthdayEntry>(1);
  std::int16_t BirthdayCount = 0;
  // Chosen users that found no place because the table was full.
  std::int32_t LeftOut = 0;
  // Chosen users whose birthday is on the windows' day (their line is the
  // today slot's), those left out included (ConsiderRecord counts them).
  std::int32_t ChosenToday = 0;
};
// The entry at a place from 0 to 200: an empty one above the count.
const BirthdayEntry& PlaceOf(const BirthdayTable& table, int place);

// Where a birthday of each month 0 to 13 falls in one year: the seconds at
// which the month starts in that year (a birthday's seconds are its month's
// start plus its day, so each record's date costs one multiplication), and
// for month 2, day 29 the day it moves back to February 28 in a year that
// is not a leap year (LeapDayBack: a day's seconds, or none), by the rules'
// leap day; otherwise it counts on to March 1.
struct YearStarts {
  std::array<CalendarSeconds, 14> Month{};
  CalendarSeconds LeapDayBack = 0;
};
YearStarts MakeYearStarts(std::uint16_t year, const CalendarRules& rules);
// The one decision of where the birthday of a birth date's month and day
// (each the low 16 bits of its number, a month below 14) falls in the year
// of `year`. Day 0 counts as 65,535 days on, as unsigned 16-bit arithmetic
// has it, and the sum wraps modulo 2^32 exactly as packing the whole date
// does.
CalendarSeconds BirthdayInYear(std::uint16_t month, std::uint16_t day, const YearStarts& year);

// What choosing users needs, worked out once per run: the windows, and the
// years a birthday may be placed in: today's year, the other year the weeks
// reach into (the year before when this week starts in it, the year after
// when next week ends in it, otherwise today's year again) and the year
// after today's, which only the look-ahead reaches.
//
// The scan decides most records from the flags byte and the birth date's
// digits alone: for a date that begins with two digits, a separator and two
// more, PlainDateListed[100 * min(month, 14) + day] says whether a user born
// on it is listed (row 14 stands for months 14 to 99: never). Working the
// table out costs about what it saves on 2,000 records, so a smaller user
// file, an empty one and a stream (whose length is not known, and which
// comes no faster than it is decided) are decided record by record.
struct MonthStartTable {
  ReportWindows Windows;
  YearStarts ThisYear;
  YearStarts OtherYear;
  YearStarts NextYear;
  bool HasPlainDates = false;
  std::array<bool, std::size_t{15} * 100> PlainDateListed{};
};
constexpr std::uint64_t kRecordsWorthPlainDates = 2000;
MonthStartTable MakeMonthStartTable(const ReportWindows& windows, bool withPlainDates = true,
                                    const CalendarRules& rules = {});

// The birthday a record's date gives when the user is listed, the first of:
// placed in today's year, in this month or this or next week; placed in the
// other year, in this or next week; placed in today's year, in the
// look-ahead; placed in the year after, in the look-ahead, when it is before
// today in today's year. So the look-ahead only adds users: every user
// listed without it is listed on the same day with it. False when the user
// is not listed (flagged out, a month of 14 or more, or in no window).
bool ListedBirthday(const std::uint8_t* record, const MonthStartTable& starts, CalendarSeconds& time);
// ListedBirthday for a birth date in the Chinese or the Hebrew calendar
// (NamesOtherCalendar), in the same order: its birthday in today's year, or
// in the other year, that lies in a window; else its first birthday from
// today on in the look-ahead (today's year or the year after). False when
// none does or the calendar has no such date (OtherDateProblem).
bool ListedOtherBirthday(std::string_view birthDate, const MonthStartTable& starts, CalendarSeconds& time);
// True when the time lies in this month or in this or next week.
bool InReportWindows(CalendarSeconds time, const ReportWindows& windows);
// True when the time lies from today through the look-ahead's last day.
bool InLookAhead(CalendarSeconds time, const ReportWindows& windows);
// Adds the record's user to the table when listed.
void ConsiderRecord(const std::uint8_t* record, const MonthStartTable& starts, BirthdayTable& table);
// ConsiderRecord for `count` records that follow each other in memory.
void ConsiderRecords(const std::uint8_t* records, std::size_t count, const MonthStartTable& starts,
                     BirthdayTable& table);

void ClearBirthdays(BirthdayTable& table);
// Sets aside room for every place now, so that filling the table never
// allocates: a table filled by a thread of its own then calls no malloc,
// which would set up an arena for that thread and hold up the page faults
// of the others. The room is not touched until places fill.
void ReserveBirthdays(BirthdayTable& table);
// Adds one entry, each text cut to its field's capacity; with all 200 places
// taken the entry is counted in LeftOut instead.
void AddBirthday(BirthdayTable& table, const BoundedText& realName, const BoundedText& handle,
                 const BoundedText& location, CalendarSeconds time, std::int16_t age = kNoAge);
// A table as bytes, for a part of the user file read in a process of its
// own: SaveBirthdays writes at most kSavedBirthdaysBytes and returns how
// many; LoadBirthdays makes the table those bytes give, keeping at most
// `keep` entries and counting the rest in LeftOut, as AppendTable would
// behind tables that hold kTablePlaces - keep already.
constexpr std::size_t kSavedBirthdaysBytes =
    16 + std::size_t{kTablePlaces} * (sizeof(CalendarSeconds) + sizeof(std::int16_t) + 3 * sizeof(BoundedText));
std::size_t SaveBirthdays(const BirthdayTable& table, std::uint8_t* into);
void LoadBirthdays(const std::uint8_t* bytes, std::size_t size, int keep, BirthdayTable& table);
// Appends the entries of a table collected from a later part of the user
// file, as if its records had been considered here one by one (its
// ChosenToday included).
void AppendTable(BirthdayTable& table, const BirthdayTable& later);
// Places 1 to BirthdayCount in ascending order of Time; equal times keep
// the order in which they were added.
void SortBirthdays(BirthdayTable& table);

}  // namespace feteroll

// ---- Listing over the whole calendar ----
//
// Weekdays and leap years come round again after 28 years, so what feteroll
// does with a record on the days of the 28 years from kCycleFirstYear on is
// what it does on every day of its clock.
namespace feteroll {

constexpr std::uint16_t kCycleFirstYear = 1996;  // a leap year
constexpr int kCycleYears = 28;
constexpr int kCycleDays = kCycleYears * 365 + kCycleYears / 4;

// What choosing users needs on each day of the cycle under the run's
// calendar rules, worked out when first asked for (one table a day, from
// kCycleFirstYear-01-01 on).
struct ListingCycle {
  CalendarRules Rules;
  std::vector<MonthStartTable> Tables;
};
const std::vector<MonthStartTable>& CycleTables(ListingCycle& cycle);

// The birthday (Year, Month, Day) that the first day of the cycle to list the
// record's user lists; nothing when no day lists the user.
std::optional<DateTime> FirstListing(const std::uint8_t* record, ListingCycle& cycle);

// The days of the cycle, in order, on which the record's user is listed as
// that day's own birthday (in the report's today slot), by the cycle's rules.
std::vector<DateTime> TodayListings(const std::uint8_t* record, ListingCycle& cycle);

// A birth date of the Chinese or the Hebrew calendar (NamesOtherCalendar)
// comes round on other days each year, so the cycle does not tell its days:
// the days from 1970 to 2037, in order, on which its user is listed as that
// day's own birthday, which are all its birthdays of those years. None for a
// text that feteroll reads as no date.
std::vector<DateTime> OtherCalendarListings(std::string_view birthDate);

}  // namespace feteroll
