// Birth dates in the Chinese and the Hebrew calendar: reading, the one
// spelling, the checks, and the Gregorian day of each year's birthday.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/calendar.h"
#include "calendar/chinese_years.h"

namespace feteroll {

namespace {

constexpr std::string_view kChinesePrefix = "chinese:";
constexpr std::string_view kHebrewPrefix = "hebrew:";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) {
      return false;
    }
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of 1 to `most` digits at the front of `text`, taken off it.
std::optional<int> TakeNumber(std::string_view& text, std::size_t most) {
  std::size_t n = 0;
  int value = 0;
  while (n < text.size() && n < most && IsDigit(text[n])) {
    value = value * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0 || (n < text.size() && IsDigit(text[n]))) {
    return std::nullopt;
  }
  text.remove_prefix(n);
  return value;
}

// "-YYYY" at the end, or nothing at all; false for anything else.
bool TakeYear(std::string_view text, std::uint16_t& year) {
  if (text.empty()) {
    year = 0;
    return true;
  }
  if (text.size() != 5 || text[0] != '-') {
    return false;
  }
  text.remove_prefix(1);
  const std::optional<int> value = TakeNumber(text, 4);
  if (!value || *value == 0) {
    return false;
  }
  year = static_cast<std::uint16_t>(*value);
  return true;
}

// ---- The Chinese calendar ----

const chinese_table::Year* ChineseYear(std::int32_t year) {
  if (year < chinese_table::kFirstYear || year > chinese_table::kLastYear) {
    return nullptr;
  }
  return &chinese_table::kYears[static_cast<std::size_t>(year - chinese_table::kFirstYear)];
}

// The place of a month among the year's 12 or 13, from 0; a leap month the
// year lacks is its regular month.
int ChineseMonthIndex(const chinese_table::Year& year, int month, bool leap) {
  const int l = year.LeapMonth;
  return month - 1 + ((l != 0 && (month > l || (leap && month == l))) ? 1 : 0);
}

int ChineseMonthDays(const chinese_table::Year& year, int index) {
  return ((year.LongMonths >> index) & 1U) != 0 ? 30 : 29;
}

std::int32_t ChineseBirthday(const chinese_table::Year& year, const OtherBirthDate& date) {
  const int index = ChineseMonthIndex(year, date.Month, date.LeapMonth);
  std::int32_t day = year.NewYear;
  for (int i = 0; i < index; ++i) {
    day += ChineseMonthDays(year, i);
  }
  const int length = ChineseMonthDays(year, index);
  return day + (date.Day > length ? length : date.Day) - 1;
}

// ---- The Hebrew calendar (the arithmetic of the molad and the four
// postponements, as "Calendrical Calculations" writes it) ----

constexpr std::int64_t kHebrewEpoch = -1373427 - 719163;  // 1 Tishrei AM 1, from 1970-01-01

bool HebrewLeap(std::int64_t year) { return (7 * year + 1) % 19 < 7; }

std::int64_t HebrewElapsedDays(std::int64_t year) {
  const std::int64_t months = (235 * year - 234) / 19;
  const std::int64_t parts = 12084 + 13753 * months;
  std::int64_t day = 29 * months + parts / 25920;
  if ((3 * (day + 1)) % 7 < 3) {
    ++day;
  }
  return day;
}

std::int64_t HebrewNewYear(std::int64_t year) {
  const std::int64_t before = HebrewElapsedDays(year - 1);
  const std::int64_t start = HebrewElapsedDays(year);
  const std::int64_t after = HebrewElapsedDays(year + 1);
  std::int64_t delay = 0;
  if (after - start == 356) {
    delay = 2;
  } else if (start - before == 382) {
    delay = 1;
  }
  return kHebrewEpoch + start + delay;
}

int HebrewMonthDays(std::int64_t year, int month) {
  const std::int64_t length = HebrewNewYear(year + 1) - HebrewNewYear(year);
  switch (month) {
    case 2:
    case 4:
    case 6:
    case 10:
    case 13: return 29;
    case 8: return length % 10 == 5 ? 30 : 29;  // a long Cheshvan
    case 9: return length % 10 == 3 ? 29 : 30;  // a short Kislev
    case 12: return HebrewLeap(year) ? 30 : 29;
    default: return 30;
  }
}

int HebrewMonthsInYear(std::int64_t year) { return HebrewLeap(year) ? 13 : 12; }

// The day of a date the year has; a day past its month's end counts on.
std::int64_t HebrewDay(std::int64_t year, int month, int day) {
  std::int64_t days = HebrewNewYear(year) + day - 1;
  if (month < 7) {
    for (int m = 7; m <= HebrewMonthsInYear(year); ++m) {
      days += HebrewMonthDays(year, m);
    }
    for (int m = 1; m < month; ++m) {
      days += HebrewMonthDays(year, m);
    }
  } else {
    for (int m = 7; m < month; ++m) {
      days += HebrewMonthDays(year, m);
    }
  }
  return days;
}

// Whether the birth fell in a leap year: its year's, or, with no year, what
// the month's name says (only the two Adars of a leap year are so named).
bool BornInLeapYear(const OtherBirthDate& date) { return date.Year != 0 ? HebrewLeap(date.Year) : date.LeapMonth; }

std::int32_t HebrewBirthday(const OtherBirthDate& date, std::int32_t year) {
  const bool bornLeap = BornInLeapYear(date);
  int month = date.Month;
  int day = date.Day;
  if ((month == 12 && !bornLeap) || (month == 13 && bornLeap)) {
    month = HebrewMonthsInYear(year);  // the year's last month, Adar or Adar II
  } else if (month == 8 && day == 30 && HebrewMonthDays(year, 8) == 29) {
    month = 9;
    day = 1;
  } else if (month == 9 && day == 30 && HebrewMonthDays(year, 9) == 29) {
    month = 10;
    day = 1;
  } else if (month == 12 && day == 30 && bornLeap && !HebrewLeap(year)) {
    month = 1;
    day = 1;
  }
  return static_cast<std::int32_t>(HebrewDay(year, month, day));
}

struct HebrewMonthName {
  std::string_view Folded;  // lower case, no blanks or apostrophes
  std::uint8_t Month;
  bool Leap;
};
constexpr std::array<HebrewMonthName, 33> kHebrewMonthNames = {{
    {"nisan", 1, false},    {"nissan", 1, false},  {"iyyar", 2, false},       {"iyar", 2, false},
    {"sivan", 3, false},    {"tamuz", 4, false},   {"tammuz", 4, false},      {"av", 5, false},
    {"ab", 5, false},       {"elul", 6, false},    {"tishrei", 7, false},     {"tishri", 7, false},
    {"cheshvan", 8, false}, {"heshvan", 8, false}, {"marcheshvan", 8, false}, {"marheshvan", 8, false},
    {"kislev", 9, false},   {"tevet", 10, false},  {"teves", 10, false},      {"tebeth", 10, false},
    {"shvat", 11, false},   {"shevat", 11, false}, {"sebat", 11, false},      {"adar", 12, false},
    {"adari", 12, true},    {"adar1", 12, true},   {"adarrishon", 12, true},  {"adaraleph", 12, true},
    {"adarii", 13, true},   {"adar2", 13, true},   {"adarsheni", 13, true},   {"adarbet", 13, true},
    {"veadar", 13, true},
}};
constexpr std::array<std::string_view, 14> kHebrewCanonicalNames = {"",      "Nisan", "Iyyar",   "Sivan",    "Tamuz",
                                                                    "Av",    "Elul",  "Tishrei", "Cheshvan", "Kislev",
                                                                    "Tevet", "Shvat", "Adar",    "Adar II"};

std::optional<OtherBirthDate> ReadChinese(std::string_view rest) {
  OtherBirthDate date;
  date.Calendar = BirthCalendar::Chinese;
  if (!rest.empty() && Lower(rest.front()) == 'l') {
    date.LeapMonth = true;
    rest.remove_prefix(1);
  }
  const std::optional<int> month = TakeNumber(rest, 2);
  if (!month || rest.empty() || rest.front() != '-') {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  const std::optional<int> day = TakeNumber(rest, 2);
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 30 || !TakeYear(rest, date.Year)) {
    return std::nullopt;
  }
  date.Month = static_cast<std::uint8_t>(*month);
  date.Day = static_cast<std::uint8_t>(*day);
  return date;
}

std::optional<OtherBirthDate> ReadHebrew(std::string_view rest) {
  OtherBirthDate date;
  date.Calendar = BirthCalendar::Hebrew;
  const std::optional<int> day = TakeNumber(rest, 2);
  if (!day || *day < 1 || *day > 30 || rest.empty() || rest.front() != '-') {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  // The month runs to a "-YYYY" at the end, or to the end.
  std::string_view name = rest;
  std::string_view year;
  if (const std::size_t dash = rest.rfind('-'); dash != std::string_view::npos) {
    name = rest.substr(0, dash);
    year = rest.substr(dash);
  }
  if (!TakeYear(year, date.Year)) {
    return std::nullopt;
  }
  std::string folded;
  for (const char c : name) {
    if (c != ' ' && c != '\'') {
      folded += Lower(c);
    }
  }
  for (const HebrewMonthName& known : kHebrewMonthNames) {
    if (known.Folded == folded) {
      date.Month = known.Month;
      date.LeapMonth = known.Leap;
      date.Day = static_cast<std::uint8_t>(*day);
      return date;
    }
  }
  return std::nullopt;
}

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (!IsDigit(c)) {
      return false;
    }
  }
  return !text.empty();
}

int Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
  }
  return value;
}

bool FoldedEquals(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && StartsWithFolded(text, lower);
}

}  // namespace

std::int32_t DaysFromCivil(std::int32_t year, std::int32_t month, std::int32_t day) {
  // Years from March on, so that February's leap day ends a year.
  const std::int64_t y = std::int64_t{year} - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int32_t>(era * 146097 + dayOfEra - 719468);
}

DateTime CivilFromDays(std::int32_t days) {
  const std::int64_t z = std::int64_t{days} + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  DateTime date;
  date.Day = static_cast<std::uint16_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
  date.Month = static_cast<std::uint16_t>(mp < 10 ? mp + 3 : mp - 9);
  date.Year = static_cast<std::uint16_t>(yearOfEra + era * 400 + (date.Month <= 2 ? 1 : 0));
  date.DayOfWeek = static_cast<std::uint16_t>((days % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return date;
}

bool NamesOtherCalendar(std::string_view text) {
  return StartsWithFolded(text, kChinesePrefix) || StartsWithFolded(text, kHebrewPrefix);
}

std::optional<OtherBirthDate> ReadOtherBirthDate(std::string_view text) {
  if (StartsWithFolded(text, kChinesePrefix)) {
    return ReadChinese(text.substr(kChinesePrefix.size()));
  }
  if (StartsWithFolded(text, kHebrewPrefix)) {
    return ReadHebrew(text.substr(kHebrewPrefix.size()));
  }
  return std::nullopt;
}

std::string CanonicalBirthDate(const OtherBirthDate& date) {
  std::string text;
  if (date.Calendar == BirthCalendar::Chinese) {
    text = std::string(kChinesePrefix) + (date.LeapMonth ? "L" : "") + std::to_string(date.Month) + "-" +
           std::to_string(date.Day);
  } else {
    const std::string_view month = date.Month == 12 && date.LeapMonth ? "Adar I" : kHebrewCanonicalNames[date.Month];
    text = std::string(kHebrewPrefix) + std::to_string(date.Day) + "-" + std::string(month);
  }
  if (date.Year != 0) {
    // Four digits, as the forms are read: a Hebrew year below 1000 that an
    // Apple card can name keeps its leading zeros.
    const std::string year = std::to_string(date.Year);
    text += '-';
    text.append(year.size() < 4 ? 4 - year.size() : 0, '0');
    text += year;
  }
  return text;
}

std::optional<std::string> OtherDateProblem(const OtherBirthDate& date) {
  const std::string year = std::to_string(date.Year);
  if (date.Calendar == BirthCalendar::Chinese) {
    if (date.Month < 1 || date.Month > 12 || date.Day < 1 || date.Day > 30) {
      return "the Chinese calendar has no month " + std::to_string(date.Month) + ", day " + std::to_string(date.Day);
    }
    if (date.Year == 0) {
      return std::nullopt;
    }
    const chinese_table::Year* info = ChineseYear(date.Year);
    if (info == nullptr) {
      return "the Chinese calendar's table holds the years " + std::to_string(chinese_table::kFirstYear) + " to " +
             std::to_string(chinese_table::kLastYear) + ", not " + year;
    }
    if (date.LeapMonth && info->LeapMonth != date.Month) {
      return "the Chinese year " + year + " has no leap month " + std::to_string(date.Month) +
             (info->LeapMonth != 0 ? " (its leap month follows month " + std::to_string(info->LeapMonth) + ")"
                                   : " (it has no leap month)");
    }
    const int index = ChineseMonthIndex(*info, date.Month, date.LeapMonth);
    if (date.Day > ChineseMonthDays(*info, index)) {
      return std::string(date.LeapMonth ? "the leap month " : "month ") + std::to_string(date.Month) +
             " of the Chinese year " + year + " has 29 days";
    }
    return std::nullopt;
  }
  if (date.Month < 1 || date.Month > 13 || date.Day < 1 || date.Day > 30) {
    return "the Hebrew calendar has no such month or day";
  }
  const std::string month(date.Month == 12 && date.LeapMonth ? "Adar I" : kHebrewCanonicalNames[date.Month]);
  // Months of 29 days in every year; Adar has 30 only as a leap year's Adar I.
  const bool alwaysShort = date.Month == 2 || date.Month == 4 || date.Month == 6 || date.Month == 10 ||
                           date.Month == 13 || (date.Month == 12 && !date.LeapMonth);
  if (date.Day == 30 && alwaysShort) {
    return month + " has 29 days";
  }
  if (date.Year == 0) {
    return std::nullopt;
  }
  if (date.Month >= 12 && date.LeapMonth != HebrewLeap(date.Year)) {
    return date.LeapMonth ? "the Hebrew year " + year + " is no leap year: it has one Adar, written Adar"
                          : "the Hebrew year " + year + " is a leap year: write Adar I or Adar II";
  }
  if (date.Day == 30 && HebrewMonthDays(date.Year, date.Month) == 29) {
    return month + " of the Hebrew year " + year + " has 29 days";
  }
  return std::nullopt;
}

OtherDateWritten WriteOtherBirthDate(std::string_view typed) {
  const std::string_view text = TrimmedBlanks(typed);
  const std::optional<OtherBirthDate> date = ReadOtherBirthDate(text);
  if (!date) {
    return {"",
            "it is none of the forms chinese:M-D, chinese:M-D-YYYY (a leap month as chinese:L4-15), "
            "hebrew:D-MONTH and hebrew:D-MONTH-YYYY"};
  }
  if (std::optional<std::string> problem = OtherDateProblem(*date)) {
    return {"", std::move(problem)};
  }
  return {CanonicalBirthDate(*date), std::nullopt};
}

std::optional<OtherBirthDate> ReadAppleAlternateBirthday(std::string_view calscale, std::string_view value) {
  const bool chinese = FoldedEquals(calscale, "chinese");
  if (!chinese && !FoldedEquals(calscale, "hebrew")) {
    return std::nullopt;
  }
  std::string text(TrimmedBlanks(value));
  std::optional<std::size_t> leapAt;
  if (const std::size_t at = text.find_first_of("Ll"); chinese && at != std::string::npos) {
    leapAt = at;
    text.erase(at, 1);
  }
  if (!chinese && text.size() == 9 && text.front() == '-' && text[1] != '-') {
    text.erase(0, 1);
  }
  OtherBirthDate date;
  date.Calendar = chinese ? BirthCalendar::Chinese : BirthCalendar::Hebrew;
  std::size_t monthAt = 0;
  std::int32_t year = 0;
  const std::string_view digits(text);
  if (text.size() == 6 && text.starts_with("--") && AllDigits(digits.substr(2))) {
    monthAt = 2;
  } else if (chinese && text.size() == 12 && AllDigits(digits)) {
    const int cycle = Digits(digits.substr(0, 4));
    const int inCycle = Digits(digits.substr(4, 4));
    if (cycle < 1 || inCycle < 1 || inCycle > 60) {
      return std::nullopt;
    }
    year = (cycle - 1) * 60 + inCycle - 1 - 2636;  // cycle 78, year 1: 1984
    monthAt = 8;
  } else if (!chinese && text.size() == 8 && AllDigits(digits)) {
    year = Digits(digits.substr(0, 4));
    monthAt = 4;
  } else {
    return std::nullopt;
  }
  if ((leapAt && *leapAt != monthAt && *leapAt != monthAt + 2) || year < 0 || (monthAt != 2 && year == 0)) {
    return std::nullopt;
  }
  const int month = Digits(digits.substr(monthAt, 2));
  const int day = Digits(digits.substr(monthAt + 2, 2));
  if (day < 1 || day > 30) {
    return std::nullopt;
  }
  date.Year = static_cast<std::uint16_t>(year);
  date.Day = static_cast<std::uint8_t>(day);
  date.LeapMonth = leapAt.has_value();
  if (chinese) {
    date.Month = static_cast<std::uint8_t>(month);
    return month >= 1 && month <= 12 ? std::optional(date) : std::nullopt;
  }
  if (month >= 1 && month <= 5) {
    date.Month = static_cast<std::uint8_t>(month + 6);  // Tishrei to Shvat
  } else if (month == 6) {
    date.Month = 12;  // Adar I
    date.LeapMonth = true;
  } else if (month == 7) {
    // Adar, or Adar II in a leap year; without a year the two keep one
    // birthday, the year's last month.
    date.LeapMonth = year != 0 && HebrewLeap(year);
    date.Month = date.LeapMonth ? 13 : 12;
  } else if (month >= 8 && month <= 13) {
    date.Month = static_cast<std::uint8_t>(month - 7);  // Nisan to Elul
  } else {
    return std::nullopt;
  }
  return date;
}

std::string ColumnBirthDate(BirthCalendar calendar, std::string_view value) {
  const std::string_view text = TrimmedBlanks(value);
  if (text.empty() || NamesOtherCalendar(text)) {
    return std::string(text);
  }
  std::string date(text);
  if (calendar == BirthCalendar::Chinese) {
    if (const std::size_t at = date.find("\u95f0"); at != std::string::npos) {  // 闰, a leap month
      date.erase(at, std::string_view("\u95f0").size());
      date.insert(at, 1, 'L');
    }
    if (date.size() > 5 && AllDigits(std::string_view(date).substr(0, 4)) && date[4] == '-') {
      date = date.substr(5) + "-" + date.substr(0, 4);  // YYYY-MM-DD
    }
    return std::string(kChinesePrefix) + date;
  }
  if (date.find('-') == std::string::npos) {
    // "14 Adar II 5784": the day, the month's words, the year.
    const std::size_t first = date.find(' ');
    const std::size_t last = date.rfind(' ');
    if (first != std::string::npos) {
      const bool year = last > first && AllDigits(std::string_view(date).substr(last + 1));
      const std::string day = date.substr(0, first);
      const std::string month(
          TrimmedBlanks(std::string_view(date).substr(first + 1, (year ? last : date.size()) - first - 1)));
      std::string joined = day;
      joined += '-';
      joined += month;
      if (year) {
        joined += '-';
        joined += date.substr(last + 1);
      }
      date = std::move(joined);
    }
  }
  return std::string(kHebrewPrefix) + date;
}

std::vector<std::int32_t> OtherBirthdaysBetween(const OtherBirthDate& date, std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> days;
  for (std::int32_t year = first; year <= last; ++year) {
    const YearBirthdays found = OtherBirthdaysIn(date, year);
    days.insert(days.end(), found.Days.begin(), found.Days.begin() + found.Count);
  }
  return days;
}

std::optional<std::int32_t> BirthdayInCalendarYear(const OtherBirthDate& date, std::int32_t calendarYear) {
  if (date.Calendar == BirthCalendar::Hebrew) {
    return HebrewBirthday(date, calendarYear);
  }
  const chinese_table::Year* info = ChineseYear(calendarYear);
  if (info == nullptr) {
    return std::nullopt;
  }
  return ChineseBirthday(*info, date);
}

YearBirthdays OtherBirthdaysIn(const OtherBirthDate& date, std::int32_t gregorianYear) {
  // The two calendar years that share days with the Gregorian one: the
  // Chinese years that begin in the year before and in this one, the Hebrew
  // years that begin in the autumn before and in this autumn.
  const std::int32_t first = date.Calendar == BirthCalendar::Chinese ? gregorianYear - 1 : gregorianYear + 3760;
  const std::int32_t start = DaysFromCivil(gregorianYear, 1, 1);
  const std::int32_t end = DaysFromCivil(gregorianYear + 1, 1, 1);
  YearBirthdays found;
  for (std::int32_t year = first; year <= first + 1; ++year) {
    const std::optional<std::int32_t> day = BirthdayInCalendarYear(date, year);
    if (day && *day >= start && *day < end) {
      found.Days[static_cast<std::size_t>(found.Count)] = *day;
      found.CalendarYears[static_cast<std::size_t>(found.Count)] = year;
      ++found.Count;
    }
  }
  return found;
}

std::optional<std::int32_t> CalendarYearOf(BirthCalendar calendar, std::int32_t day) {
  const std::int32_t gregorian = CivilFromDays(day).Year;
  if (calendar == BirthCalendar::Hebrew) {
    return day < HebrewNewYear(gregorian + 3761) ? gregorian + 3760 : gregorian + 3761;
  }
  const chinese_table::Year* info = ChineseYear(gregorian);
  if (info == nullptr) {
    return std::nullopt;
  }
  if (day >= info->NewYear) {
    return gregorian;
  }
  return ChineseYear(gregorian - 1) != nullptr ? std::optional<std::int32_t>(gregorian - 1) : std::nullopt;
}

}  // namespace feteroll
