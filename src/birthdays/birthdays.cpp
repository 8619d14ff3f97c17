#include "birthdays/birthdays.h"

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

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// LeadingInt of the birth date's characters from `from` on, at most two of
// them, in its low 16 bits. Two plain digits, the common case, are read
// directly; everything else goes through the text rules.
std::uint16_t BirthDateNumber(const std::uint8_t* birthDate, std::int16_t from) {
  const std::uint8_t length = birthDate[0];
  if (length >= from + 1 && IsDigit(birthDate[from]) && IsDigit(birthDate[from + 1])) {
    return static_cast<std::uint16_t>((birthDate[from] - '0') * 10 + (birthDate[from + 1] - '0'));
  }
  BoundedText text;
  text.Length = length;
  for (int i = 0; i < length; ++i) {
    text.Chars[static_cast<std::size_t>(i)] = static_cast<char>(birthDate[1 + i]);
  }
  return static_cast<std::uint16_t>(LeadingInt(SubText(text, from, 2)));
}

}  // namespace

ReportWindows ComputeReportWindows(CalendarSeconds now) {
  ReportWindows w;
  w.Today = WrapAdd(0, static_cast<std::int64_t>(now / kSecondsPerDay) * kSecondsPerDay);
  w.Tomorrow = WrapAdd(w.Today, kSecondsPerDay);
  DateTime d;
  UnpackSeconds(w.Today, d);
  w.WeekStart = WrapAdd(w.Today, -static_cast<std::int64_t>(d.DayOfWeek) * kSecondsPerDay);
  w.WeekEnd = WrapAdd(w.WeekStart, 6 * kSecondsPerDay);
  w.NextWeekStart = WrapAdd(w.WeekEnd, kSecondsPerDay);
  w.NextWeekEnd = WrapAdd(w.NextWeekStart, 6 * kSecondsPerDay);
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

bool BirthdayOf(const std::uint8_t* record, const DateTime& today, CalendarSeconds& time) {
  if ((record[kFlagsOffset] & kFlagNotListed) != 0) {
    return false;
  }
  const std::uint8_t* birthDate = record + kBirthDateOffset;
  DateTime d = today;
  d.Month = BirthDateNumber(birthDate, 1);
  // Months of 14 and above, negative ones included (their low 16 bits are
  // 65,527 or more), name no month of any year: such a user is never listed.
  if (d.Month >= 14) {
    return false;
  }
  d.Day = BirthDateNumber(birthDate, 4);
  time = PackDateTime(d);
  return true;
}

bool InReportWindows(CalendarSeconds time, const ReportWindows& w) {
  return (w.MonthStart <= time && time <= w.MonthEnd) || (w.WeekStart <= time && time <= w.NextWeekEnd);
}

void ConsiderRecord(const std::uint8_t* record, const DateTime& today, const ReportWindows& windows,
                    BirthdayTable& table) {
  CalendarSeconds time = 0;
  if (BirthdayOf(record, today, time) && InReportWindows(time, windows)) {
    AddBirthday(table, FieldText(record, kRealNameOffset, kRealNameCapacity),
                FieldText(record, kHandleOffset, kHandleCapacity),
                FieldText(record, kLocationOffset, kLocationCapacity), time);
  }
}

void CollectBirthdays(const std::string& name, const ReportWindows& windows, BirthdayTable& table) {
  RecordFile file;
  if (const int e = OpenRecordFile(name, kUserRecordSize, file); e != 0) {
    RunErrorStop(e);
  }
  DateTime today;
  UnpackSeconds(windows.Today, today);
  while (!AtEndOfRecords(file)) {
    ConsiderRecord(ReadRecord(file), today, windows, table);
  }
  CloseFile(file);
}

}  // namespace feteroll
