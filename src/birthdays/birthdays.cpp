#include "birthdays/birthdays.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace feteroll {

namespace {

// A length-prefixed text of the record, cut to the capacity of its place:
// the whole text decides how the cut falls (before a character of UTF-8 text
// that it would split).
BoundedText FieldText(const std::uint8_t* record, std::size_t offset, int capacity) {
  const std::string_view whole = RecordText(record, offset, kMaxTextLength);
  return MakeText(whole.substr(0, CutLength(whole, static_cast<std::size_t>(capacity))));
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

// BirthdayInYear, inline for the scan, which places every candidate.
inline CalendarSeconds PlacedInYear(std::uint16_t month, std::uint16_t day, const YearStarts& year) {
  const auto days = static_cast<std::int64_t>(static_cast<std::uint16_t>(day - 1)) * kSecondsPerDay;
  const bool leapDay = month == 2 && day == 29;
  return WrapAdd(year.Month[month], days - (leapDay ? year.LeapDayBack : 0));
}

// The birthday of a month and a day as the birth date gives them (each the
// low 16 bits of its number), in the first year and window that lists it
// (ListedBirthday). False when none does.
inline bool ListedOn(std::uint16_t month, std::uint16_t day, const MonthStartTable& starts, CalendarSeconds& time) {
  // Months of 14 and above, negative ones included (their low 16 bits are
  // 65,527 or more), name no month of any year: such a user is never listed.
  if (month >= 14) {
    return false;
  }
  const ReportWindows& w = starts.Windows;
  const CalendarSeconds thisYear = PlacedInYear(month, day, starts.ThisYear);
  const CalendarSeconds otherYear = PlacedInYear(month, day, starts.OtherYear);
  // Where the weeks stay in today's year, the other year is today's again.
  const bool inThisYear = InReportWindows(thisYear, w);
  const bool inOtherYear = InReportWindows(otherYear, w);
  // Without a look-ahead (the same for every record of the run, so the
  // branch is always foreseen) the windows alone decide.
  if (w.AheadEnd < w.Today) {
    time = inThisYear ? thisYear : otherYear;
    return (static_cast<unsigned>(inThisYear) | static_cast<unsigned>(inOtherYear)) != 0U;
  }
  const CalendarSeconds nextYear = PlacedInYear(month, day, starts.NextYear);
  const bool aheadThisYear = InLookAhead(thisYear, w);
  const bool aheadNextYear = thisYear < w.Today && InLookAhead(nextYear, w);
  time = inThisYear ? thisYear : inOtherYear ? otherYear : aheadThisYear ? thisYear : nextYear;
  return (static_cast<unsigned>(inThisYear) | static_cast<unsigned>(inOtherYear) |
          static_cast<unsigned>(aheadThisYear) | static_cast<unsigned>(aheadNextYear)) != 0U;
}

// Whether the record's user may be listed, from the flags byte and a plain
// birth date alone, without a branch the scan cannot predict: false only when
// the user is surely not listed. A date of another form is left to
// ListedBirthday.
inline bool MayBeListed(const std::uint8_t* record, const MonthStartTable& starts) {
  const std::uint8_t* date = record + kBirthDateOffset;
  const unsigned month1 = date[1] - unsigned{'0'};
  const unsigned month2 = date[2] - unsigned{'0'};
  const unsigned day1 = date[4] - unsigned{'0'};
  const unsigned day2 = date[5] - unsigned{'0'};
  const bool plain = (static_cast<unsigned>(starts.HasPlainDates) & static_cast<unsigned>(date[0] >= 5) &
                      static_cast<unsigned>(month1 <= 9) & static_cast<unsigned>(month2 <= 9) &
                      static_cast<unsigned>(day1 <= 9) & static_cast<unsigned>(day2 <= 9)) != 0U;
  const unsigned month = std::min(month1 * 10 + month2, 14U);
  const unsigned index = plain ? month * 100 + day1 * 10 + day2 : 0;
  const bool flagged = (record[kFlagsOffset] & kFlagNotListed) != 0;
  return (static_cast<unsigned>(!flagged) &
          (static_cast<unsigned>(!plain) | static_cast<unsigned>(starts.PlainDateListed[index]))) != 0U;
}

}  // namespace

YearStarts MakeYearStarts(std::uint16_t year, const CalendarRules& rules) {
  YearStarts starts;
  DateTime first;
  first.Year = year;
  first.Day = 1;
  for (std::size_t month = 0; month < starts.Month.size(); ++month) {
    first.Month = static_cast<std::uint16_t>(month);
    starts.Month[month] = PackDateTime(first);
  }
  starts.LeapDayBack = rules.Leap == LeapDay::February28 && DaysInMonth(2, year) == 28 ? kSecondsPerDay : 0;
  return starts;
}

CalendarSeconds BirthdayInYear(std::uint16_t month, std::uint16_t day, const YearStarts& year) {
  return PlacedInYear(month, day, year);
}

MonthStartTable MakeMonthStartTable(const ReportWindows& windows, bool withPlainDates, const CalendarRules& rules) {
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
  starts.ThisYear = MakeYearStarts(today.Year, rules);
  starts.OtherYear = MakeYearStarts(otherYear, rules);
  starts.NextYear = MakeYearStarts(static_cast<std::uint16_t>(today.Year + 1), rules);
  starts.HasPlainDates = withPlainDates;
  for (std::uint16_t month = 0; withPlainDates && month < 14; ++month) {
    for (std::uint16_t day = 0; day < 100; ++day) {
      CalendarSeconds time = 0;
      starts.PlainDateListed[std::size_t{month} * 100 + day] = ListedOn(month, day, starts, time);
    }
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

bool InLookAhead(CalendarSeconds time, const ReportWindows& w) {
  return (static_cast<unsigned>(w.Today <= time) & static_cast<unsigned>(time <= w.AheadEnd)) != 0U;
}

bool ListedOtherBirthday(std::string_view birthDate, const MonthStartTable& starts, CalendarSeconds& time) {
  const std::optional<OtherBirthDate> date = ReadOtherBirthDate(birthDate);
  if (!date || OtherDateProblem(*date)) {
    return false;
  }
  DateTime today;
  UnpackSeconds(starts.Windows.Today, today);
  DateTime other;
  UnpackSeconds(starts.OtherYear.Month[1], other);
  const auto year = [&](std::uint16_t y) { return OtherBirthdaysIn(*date, y); };
  const auto first = [&](const YearBirthdays& found, auto&& in) {
    for (int i = 0; i < found.Count; ++i) {
      const CalendarSeconds day = WrapAdd(0, std::int64_t{found.Days[static_cast<std::size_t>(i)]} * kSecondsPerDay);
      if (in(day)) {
        time = day;
        return true;
      }
    }
    return false;
  };
  const auto inWindows = [&](CalendarSeconds day) { return InReportWindows(day, starts.Windows); };
  const auto inAhead = [&](CalendarSeconds day) { return InLookAhead(day, starts.Windows); };
  // The windows first, today's year before the other year the weeks reach
  // into (two birthdays of one year lie too far apart for the windows to
  // reach both); then the look-ahead's first birthday from today on, which
  // ends before the year after today's does. Without a look-ahead its
  // window is empty, and the year after is not worked out.
  const YearBirthdays thisYear = year(today.Year);
  const bool ahead = starts.Windows.Today <= starts.Windows.AheadEnd;
  return first(thisYear, inWindows) || (other.Year != today.Year && first(year(other.Year), inWindows)) ||
         (ahead && (first(thisYear, inAhead) || first(year(static_cast<std::uint16_t>(today.Year + 1)), inAhead)));
}

bool ListedBirthday(const std::uint8_t* record, const MonthStartTable& starts, CalendarSeconds& time) {
  if ((record[kFlagsOffset] & kFlagNotListed) != 0) {
    return false;
  }
  const std::uint8_t* birthDate = record + kBirthDateOffset;
  // Only a date that begins with a c or an h can name another calendar: one
  // test of a byte lets every other date by.
  if ((birthDate[1] | 0x20U) == 'c' || (birthDate[1] | 0x20U) == 'h') {
    const std::string_view text = RecordText(record, kBirthDateOffset, kMaxTextLength);
    if (NamesOtherCalendar(text)) {
      return ListedOtherBirthday(text, starts, time);
    }
  }
  return ListedOn(BirthDateNumber(birthDate, kBirthMonthAt), BirthDateNumber(birthDate, kBirthDayAt), starts, time);
}

void ConsiderRecord(const std::uint8_t* record, const MonthStartTable& starts, BirthdayTable& table) {
  CalendarSeconds time = 0;
  if (!ListedBirthday(record, starts, time)) {
    return;
  }
  table.ChosenToday += time == starts.Windows.Today ? 1 : 0;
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
  // First the records that may be listed are picked out, with no branch
  // on their contents, then only those are looked at closely. The bytes
  // looked at are asked for some records ahead: records straight from the
  // page cache come from memory, not from a cache.
  constexpr std::size_t kGroup = 256;
  constexpr std::size_t kAhead = 32;
  std::array<std::uint16_t, kGroup> picked;
  for (std::size_t first = 0; first < count; first += kGroup) {
    const std::uint8_t* group = records + first * kUserRecordSize;
    const std::size_t size = std::min(kGroup, count - first);
    std::size_t picks = 0;
    const std::size_t ahead = std::min(size, count - std::min(count, first + kAhead));
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint8_t* record = group + i * kUserRecordSize;
      if (i < ahead) {
        __builtin_prefetch(record + kAhead * kUserRecordSize + kBirthDateOffset);
        __builtin_prefetch(record + kAhead * kUserRecordSize + kFlagsOffset);
      }
      picked[picks] = static_cast<std::uint16_t>(i);
      picks += MayBeListed(record, starts) ? 1 : 0;
    }
    for (std::size_t p = 0; p < picks; ++p) {
      ConsiderRecord(group + std::size_t{picked[p]} * kUserRecordSize, starts, table);
    }
  }
}

}  // namespace feteroll
