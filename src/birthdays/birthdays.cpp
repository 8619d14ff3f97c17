#include "birthdays/birthdays.h"

#include <cstring>
#include <string_view>

#include "runtime/runtime.h"

namespace feteroll {

namespace {

// A length-prefixed text of the record, cut to the capacity of its place.
BoundedText FieldText(const std::uint8_t* record, std::size_t offset, int capacity) {
  const std::size_t length = record[offset];
  const std::size_t kept = length < static_cast<std::size_t>(capacity) ? length : static_cast<std::size_t>(capacity);
  return MakeText(std::string_view(reinterpret_cast<const char*>(record + offset + 1), kept));
}

// LeadingInt of the birth date's characters from `from` on, at most two of
// them, by the text rules (blanks, one sign, "$" for hexadecimal).
std::uint16_t BirthDateNumberByRules(const std::uint8_t* birthDate, std::int16_t from) {
  BoundedText text;
  text.Length = birthDate[0];
  std::memcpy(text.Chars.data(), birthDate + 1, text.Length);
  return static_cast<std::uint16_t>(LeadingInt(SubText(text, from, 2)));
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

ReportWindows ComputeReportWindows(CalendarSeconds now) {
  ReportWindows w;
  w.Today = WrapAdd(0, static_cast<std::int64_t>(now / kSecondsPerDay) * kSecondsPerDay);
  w.Tomorrow = WrapAdd(w.Today, kSecondsPerDay);
  DateTime d;
  UnpackSeconds(w.Today, d);
  w.WeekStart = WrapAdd(w.Today, -static_cast<std::int64_t>(d.DayOfWeek) * kSecondsPerDay);
  w.WeekEnd = WrapAdd(w.WeekStart, std::int64_t{6} * kSecondsPerDay);
  w.NextWeekStart = WrapAdd(w.WeekEnd, kSecondsPerDay);
  w.NextWeekEnd = WrapAdd(w.NextWeekStart, std::int64_t{6} * kSecondsPerDay);
  d.Day = 1;
  w.MonthStart = PackDateTime(d);
  d.Month = static_cast<std::uint16_t>(d.Month + 1);
  if (d.Month == 13) {
    d.Month = 1;
    d.Year = static_cast<std::uint16_t>(d.Year + 1);
  }
  w.MonthEnd = WrapAdd(PackDateTime(d), -kSecondsPerDay);
  return w;
}

BirthdayScan StartScan(const ReportWindows& windows) {
  BirthdayScan scan;
  scan.Windows = windows;
  DateTime d;
  UnpackSeconds(windows.Today, d);
  d.Day = 1;
  for (std::size_t month = 0; month < scan.MonthStart.size(); ++month) {
    d.Month = static_cast<std::uint16_t>(month);
    scan.MonthStart[month] = PackDateTime(d);
  }
  return scan;
}

bool BirthdayOf(const std::uint8_t* record, const BirthdayScan& scan, CalendarSeconds& time) {
  if ((record[kFlagsOffset] & kFlagNotListed) != 0) {
    return false;
  }
  const std::uint8_t* birthDate = record + kBirthDateOffset;
  const std::uint16_t month = BirthDateNumber(birthDate, 1);
  // Months of 14 and above, negative ones included (their low 16 bits are
  // 65,527 or more), name no month of any year: such a user is never listed.
  if (month >= 14) {
    return false;
  }
  // Day 0 counts as 65,535 days on, as unsigned 16-bit arithmetic has it;
  // the sum wraps modulo 2^32 exactly as packing the whole date does.
  const auto dayIndex = static_cast<std::uint16_t>(BirthDateNumber(birthDate, 4) - 1);
  time = WrapAdd(scan.MonthStart[month], static_cast<std::int64_t>(dayIndex) * kSecondsPerDay);
  return true;
}

bool InReportWindows(CalendarSeconds time, const ReportWindows& w) {
  // Non-short-circuit operators: the scan runs this for every record, and
  // the outcome is too random for branches to predict.
  const auto inMonth = static_cast<unsigned>(w.MonthStart <= time) & static_cast<unsigned>(time <= w.MonthEnd);
  const auto inWeeks = static_cast<unsigned>(w.WeekStart <= time) & static_cast<unsigned>(time <= w.NextWeekEnd);
  return (inMonth | inWeeks) != 0U;
}

void ConsiderRecord(const std::uint8_t* record, const BirthdayScan& scan, BirthdayTable& table) {
  CalendarSeconds time = 0;
  if (!BirthdayOf(record, scan, time) || !InReportWindows(time, scan.Windows)) {
    return;
  }
  if (table.BirthdayCount >= kTablePlaces) {
    ++table.LeftOut;  // no place left: spare copying the texts
    return;
  }
  AddBirthday(table, FieldText(record, kRealNameOffset, kRealNameCapacity),
              FieldText(record, kHandleOffset, kHandleCapacity), FieldText(record, kLocationOffset, kLocationCapacity),
              time);
}

void CollectBirthdays(const std::string& name, const ReportWindows& windows, BirthdayTable& table) {
  RecordFile file;
  if (const int e = OpenRecordFile(name, kUserRecordSize, file); e != 0) {
    RunErrorStop(e);
  }
  const BirthdayScan scan = StartScan(windows);
  while (!AtEndOfRecords(file)) {
    const std::uint8_t* records = nullptr;
    const std::size_t count = ReadRecords(file, records);
    for (std::size_t i = 0; i < count; ++i) {
      ConsiderRecord(records + i * kUserRecordSize, scan, table);
    }
  }
  CloseFile(file);
}

}  // namespace feteroll
