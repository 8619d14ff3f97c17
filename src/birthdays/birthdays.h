// Birthday collection: the user file's records, the report's date windows,
// the choice of users and the birthday table in date order.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "calendar/calendar.h"
#include "text/text.h"

namespace feteroll {

// The user file: records of 694 bytes; the fields read, by byte offset.
constexpr std::size_t kUserRecordSize = 694;
constexpr std::size_t kHandleOffset = 0;
constexpr std::size_t kRealNameOffset = 37;
constexpr std::size_t kLocationOffset = 105;
constexpr std::size_t kBirthDateOffset = 232;
constexpr std::size_t kFlagsOffset = 457;
constexpr std::uint8_t kFlagNotListed = 2;

// Each a midnight; a window [A, B] includes both ends.
struct ReportWindows {
  CalendarSeconds Today = 0;
  CalendarSeconds Tomorrow = 0;
  CalendarSeconds MonthStart = 0;
  CalendarSeconds MonthEnd = 0;
  CalendarSeconds WeekStart = 0;  // Sunday
  CalendarSeconds WeekEnd = 0;    // Saturday
  CalendarSeconds NextWeekStart = 0;
  CalendarSeconds NextWeekEnd = 0;
};

constexpr int kRealNameCapacity = 36;
constexpr int kHandleCapacity = 36;
constexpr int kLocationCapacity = 30;

struct BirthdayEntry {
  BoundedText RealName;
  BoundedText Handle;
  BoundedText Location;
  CalendarSeconds Time = 0;  // the birthday in the current year, 00:00
};

constexpr int kTablePlaces = 200;

// Places 1 to BirthdayCount hold the chosen birthdays; place 0 is scratch
// space, and every place above the count stays empty for the whole run.
struct BirthdayTable {
  std::array<BirthdayEntry, kTablePlaces + 1> Places{};
  std::int16_t BirthdayCount = 0;
  // Chosen users that found no place because the table was full.
  std::int32_t LeftOut = 0;
};

// The windows around the day that `now` falls on.
ReportWindows ComputeReportWindows(CalendarSeconds now);

// What the scan of the user file needs, worked out once per run: the windows,
// and the seconds at which each month 0 to 13 of the current year starts.
// A birthday's seconds are its month's start plus its day, so the scan packs
// each record's date with one multiplication.
struct BirthdayScan {
  ReportWindows Windows;
  std::array<CalendarSeconds, 14> MonthStart{};
};
BirthdayScan StartScan(const ReportWindows& windows);

// The birthday a record's birth date gives in the current year, or false
// when the user is never listed (flagged out, or a month of 14 or more).
bool BirthdayOf(const std::uint8_t* record, const BirthdayScan& scan, CalendarSeconds& time);
// True when the time lies in this month or in this or next week.
bool InReportWindows(CalendarSeconds time, const ReportWindows& windows);
// Adds the record's user to the table when the birthday falls in the windows.
void ConsiderRecord(const std::uint8_t* record, const BirthdayScan& scan, BirthdayTable& table);
// Reads the user file from start to end and adds every chosen user.
void CollectBirthdays(const std::string& name, const ReportWindows& windows, BirthdayTable& table);

void ClearBirthdays(BirthdayTable& table);
// Adds one entry, each text cut to its field's capacity; with all 200 places
// taken the entry is counted in LeftOut instead.
void AddBirthday(BirthdayTable& table, const BoundedText& RealName, const BoundedText& Handle,
                 const BoundedText& Location, CalendarSeconds Time);
// Places 1 to BirthdayCount in ascending order of Time; equal times keep
// the order in which they were added.
void SortBirthdays(BirthdayTable& table);

}  // namespace feteroll
