#include "birthdays/birthdays.h"

namespace feteroll {

namespace {

// A length-prefixed text of the record, cut to the capacity of its place.
BoundedText FieldText(const std::uint8_t* record, std::size_t offset, int capacity) {
  return MakeText(RecordText(record, offset, static_cast<std::size_t>(capacity)));
}

// The same number in its low 16 bits. Two plain digits, the common case, are
// read directly: the user file is scanned record by record, and this keeps
// the scan as fast as reading the file.
inline std::uint16_t BirthDateNumber(const std::uint8_t* birthDate, std::int16_t from) {
  const unsigned tens = birthDate[from] - unsigned{'0'};
  const unsigned ones = birthDate[from + 1] - unsigned{'0'};
  if (birthDate[0] >= from + 1 && tens <= 9 && ones <= 9) {
    return static_cast<std::uint16_t>(tens * 10 + ones);
  }
  return BirthDateNumberByRules(birthDate, from);
}

}  // namespace

MonthStartTable MakeMonthStartTable(const ReportWindows& windows) {
  MonthStartTable starts;
  starts.Windows = windows;
  DateTime today;
  UnpackSeconds(windows.Today, today);
  DateTime week;
  UnpackSeconds(windows.WeekStart, week);
  DateTime nextWeek;
  UnpackSeconds(windows.NextWeekEnd, nextWeek);
  // The weeks reach into at most one other year: the year before in the
  // first days of January, the year after in the last days of December.
  std::uint16_t otherYear = today.Year;
  if (week.Year != today.Year) {
    otherYear = week.Year;
  } else if (nextWeek.Year != today.Year) {
    otherYear = nextWeek.Year;
  }
  DateTime first;
  first.Day = 1;
  for (std::size_t month = 0; month < starts.ThisYear.size(); ++month) {
    first.Month = static_cast<std::uint16_t>(month);
    first.Year = today.Year;
    starts.ThisYear[month] = PackDateTime(first);
    first.Year = otherYear;
    starts.OtherYear[month] = PackDateTime(first);
  }
  return starts;
}

bool InReportWindows(CalendarSeconds time, const ReportWindows& w) {
  // Non-short-circuit operators: the scan runs this for every record, and
  // the outcome is too random for branches to predict.
  const auto inMonth = static_cast<unsigned>(w.MonthStart <= time) & static_cast<unsigned>(time <= w.MonthEnd);
  const auto inWeeks = static_cast<unsigned>(w.WeekStart <= time) & static_cast<unsigned>(time <= w.NextWeekEnd);
  return (inMonth | inWeeks) != 0U;
}

bool ListedBirthday(const std::uint8_t* record, const MonthStartTable& starts, CalendarSeconds& time) {
  if ((record[kFlagsOffset] & kFlagNotListed) != 0) {
    return false;
  }
  const std::uint8_t* birthDate = record + kBirthDateOffset;
  const std::uint16_t month = BirthDateNumber(birthDate, kBirthMonthAt);
  // Months of 14 and above, negative ones included (their low 16 bits are
  // 65,527 or more), name no month of any year: such a user is never listed.
  if (month >= 14) {
    return false;
  }
  // Day 0 counts as 65,535 days on, as unsigned 16-bit arithmetic has it;
  // the sum wraps modulo 2^32 exactly as packing the whole date does.
  const auto days = static_cast<std::int64_t>(static_cast<std::uint16_t>(BirthDateNumber(birthDate, kBirthDayAt) - 1)) *
                    kSecondsPerDay;
  const CalendarSeconds thisYear = WrapAdd(starts.ThisYear[month], days);
  const CalendarSeconds otherYear = WrapAdd(starts.OtherYear[month], days);
  // Today's year first; the other year only for a birthday outside every
  // window in today's year. Where the weeks stay in today's year both are
  // the same moment.
  const bool inThisYear = InReportWindows(thisYear, starts.Windows);
  time = inThisYear ? thisYear : otherYear;
  return inThisYear || InReportWindows(otherYear, starts.Windows);
}

void ConsiderRecord(const std::uint8_t* record, const MonthStartTable& starts, BirthdayTable& table) {
  CalendarSeconds time = 0;
  if (!ListedBirthday(record, starts, time)) {
    return;
  }
  if (table.BirthdayCount >= kTablePlaces) {
    ++table.LeftOut;  // no place left: spare copying the texts
    return;
  }
  AddBirthday(table, FieldText(record, kRealNameOffset, kRealNameCapacity),
              FieldText(record, kHandleOffset, kHandleCapacity), FieldText(record, kLocationOffset, kLocationCapacity),
              time, AgeOnBirthday(FieldText(record, kBirthDateOffset, kMaxTextLength), time));
}

void ConsiderRecords(const std::uint8_t* records, std::size_t count, const MonthStartTable& starts,
                     BirthdayTable& table) {
  for (std::size_t i = 0; i < count; ++i) {
    ConsiderRecord(records + i * kUserRecordSize, starts, table);
  }
}

}  // namespace feteroll
