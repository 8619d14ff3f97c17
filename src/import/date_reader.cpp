// Birth dates as exports and people write them. Each form of date is a row
// of kDateForms: a function that reads the text when it is in that form and
// says nothing otherwise. The first row that reads it decides; a text no
// row reads names no day. A new form is a new row.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "import/month_names.h"
#include "import/reading.h"
#include "text/text.h"

namespace feteroll::import {

namespace {

using Kind = DateReading::Kind;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool AllDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit); }

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    value = std::min(value * 10 + (c - '0'), 99999);
  }
  return value;
}

// February 29 is a day: the month's length is that of a leap year.
constexpr std::uint16_t kLeapYear = 2000;

DateReading NoDay(std::string reason) {
  DateReading reading;
  reading.Is = Kind::NoRealDay;
  reading.Reason = std::move(reason);
  return reading;
}

// A month and day that are a day of a calendar, with the year as written;
// else why not.
DateReading DayOf(int month, int day, std::string_view year) {
  if (month < 1 || month > 12) {
    return NoDay("there is no month " + std::to_string(month));
  }
  if (day < 1 || day > DaysInMonth(static_cast<std::uint16_t>(month), kLeapYear)) {
    return NoDay(std::string(MonthName(static_cast<std::uint16_t>(month))) + " has no day " + std::to_string(day));
  }
  DateReading reading;
  reading.Is = Kind::Date;
  reading.Month = month;
  reading.Day = day;
  // Years that exporters write for "no year".
  if (year != "0000" && year != "1604") {
    reading.Year = std::string(year);
  }
  return reading;
}

// A time of day as spreadsheets write it after a date: H:MM, perhaps :SS,
// perhaps AM or PM ("0:00", "12:00 AM", "00:00:00").
bool IsClockTime(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&](std::size_t least, std::size_t most) {
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i]) && i - start < most) {
      ++i;
    }
    return i - start >= least;
  };
  if (!digits(1, 2) || i >= text.size() || text[i++] != ':' || !digits(2, 2)) {
    return false;
  }
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!digits(2, 2)) {
      return false;
    }
  }
  std::string_view rest = Trimmed(text.substr(i));
  return rest.empty() || rest == "AM" || rest == "PM" || rest == "am" || rest == "pm";
}

// A date and time: the date before a "T" or a blank that starts the time.
std::string_view DatePart(std::string_view text) {
  for (std::size_t i = 8; i + 1 < text.size(); ++i) {
    if ((text[i] == 'T' || IsBlank(text[i])) && IsDigit(text[i + 1]) && IsDigit(text[i - 1])) {
      return text.substr(0, i);
    }
  }
  return text;
}

// A short date a spreadsheet wrote with a time of day ("3/17/1985 0:00",
// "14.03.1985 00:00"): the date without it. The time never moves the day.
std::string_view WithoutClockTime(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (IsBlank(text[i]) && IsDigit(text[i - 1]) && IsClockTime(Trimmed(text.substr(i)))) {
      return Trimmed(text.substr(0, i));
    }
  }
  return text;
}

// Whether the time after a date ("T23:00:00Z", " 08:00:00-0500") is a
// moment of a time zone away from its day's start: a zone is given (Z or an
// offset) and the clock is neither midnight nor noon. Such a date-time is a
// birthday's midnight moved to UTC by a program that knew the user's zone
// (23:00Z is the next day in Berlin, 08:00Z the same day in Chicago), so its
// written date may not be the day meant. Midnight is the day's own start,
// noon the time programs write to keep a day the same in every zone; a time
// without a zone is the day's local time. Either of those keeps the date.
bool IsZonedMoment(std::string_view time) {
  std::size_t i = 0;
  int clock[3] = {0, 0, 0};
  for (int part = 0; part < 3 && i + 1 < time.size() && IsDigit(time[i]) && IsDigit(time[i + 1]); ++part) {
    clock[part] = (time[i] - '0') * 10 + (time[i + 1] - '0');
    i += 2;
    if (part < 2 && i < time.size() && time[i] == ':') {
      ++i;
    }
  }
  if (i < time.size() && (time[i] == '.' || time[i] == ',')) {
    for (++i; i < time.size() && IsDigit(time[i]); ++i) {
      if (time[i] != '0') {
        clock[2] = 1;  // a fraction of a second is off the hour too
      }
    }
  }
  const std::string_view zone = Trimmed(time.substr(i));
  const bool zoned = zone == "Z" || zone == "z" || (!zone.empty() && (zone[0] == '+' || zone[0] == '-'));
  const bool onTheHour = clock[1] == 0 && clock[2] == 0 && (clock[0] == 0 || clock[0] == 12);
  return zoned && !onTheHour;
}

// YYYY-MM-DD, YYYY/MM/DD, YYYY.MM.DD, YYYYMMDD, each perhaps with a time.
std::optional<DateReading> YearFirst(std::string_view text, DateOrder /*order*/) {
  const std::string_view date = DatePart(text);
  if (date.size() < text.size() && IsZonedMoment(text.substr(date.size() + 1))) {
    return NoDay("its time " + std::string(Trimmed(text.substr(date.size() + 1))) +
                 " is a moment that falls on another day in some time zones, and the file does not tell which: "
                 "write the day alone, YYYY-MM-DD");
  }
  if (date.size() == 8 && AllDigits(date)) {
    return DayOf(Number(date.substr(4, 2)), Number(date.substr(6, 2)), date.substr(0, 4));
  }
  const std::optional<Numbers> n = NumbersOf(date);
  if (!n || n->Parts.size() != 3 || n->Parts[0].size() != 4 || n->Separators.size() != 2 ||
      n->Separators[0] != n->Separators[1] || n->Separators[0] == ' ' || n->Parts[1].size() > 2 ||
      n->Parts[2].size() > 2) {
    return std::nullopt;
  }
  return DayOf(Number(n->Parts[1]), Number(n->Parts[2]), n->Parts[0]);
}

// --MM-DD and --MMDD, vCard's date without a year.
std::optional<DateReading> Yearless(std::string_view text, DateOrder /*order*/) {
  if (!text.starts_with("--")) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(2);
  if (rest.size() == 4 && AllDigits(rest)) {
    return DayOf(Number(rest.substr(0, 2)), Number(rest.substr(2)), "");
  }
  if (rest.size() == 5 && rest[2] == '-' && AllDigits(rest.substr(0, 2)) && AllDigits(rest.substr(3))) {
    return DayOf(Number(rest.substr(0, 2)), Number(rest.substr(3)), "");
  }
  return NoDay("names no month and day (--MM-DD, --MMDD)");
}

// One- or two-digit day and month in either order, perhaps a year of two or
// four digits, perhaps a separator after the last, perhaps a time of day:
// 3/14/1985, 14.03.85, 10.01., 3-14, 3/14/1985 0:00. Which comes first is
// the order's, else left open.
std::optional<DateReading> DayAndMonth(std::string_view text, DateOrder order) {
  const std::optional<Numbers> n = NumbersOf(WithoutClockTime(text));
  if (!n || n->Parts.size() < 2 || n->Parts.size() > 3) {
    return std::nullopt;
  }
  const std::vector<std::string_view>& p = n->Parts;
  // A separator after the last part only after a dot (10.01.).
  const bool trailing = n->Separators.size() == p.size();
  if (trailing && n->Separators.back() != '.') {
    return std::nullopt;
  }
  if (n->Separators.size() >= 2 && n->Separators[0] != n->Separators[1] && !(trailing && p.size() == 2)) {
    return std::nullopt;
  }
  if (std::all_of(p.begin(), p.end(), [](std::string_view part) { return Number(part) == 0; })) {
    DateReading none;
    none.Is = Kind::None;
    return none;
  }
  const bool yearFirst = order == DateOrder::Ymd && p.size() == 3;
  const std::string_view a = yearFirst ? p[1] : p[0];
  const std::string_view b = yearFirst ? p[2] : p[1];
  const std::string_view year = p.size() == 3 ? (yearFirst ? p[0] : p[2]) : std::string_view();
  if (a.size() > 2 || b.size() > 2 || (!year.empty() && year.size() != 2 && year.size() != 4)) {
    return std::nullopt;
  }
  if (order == DateOrder::Mdy || order == DateOrder::Ymd) {
    return DayOf(Number(a), Number(b), year);
  }
  if (order == DateOrder::Dmy) {
    return DayOf(Number(b), Number(a), year);
  }
  if (Number(a) == Number(b)) {
    return DayOf(Number(a), Number(b), year);  // the same either way
  }
  DateReading open;
  open.Is = Kind::Open;
  open.Month = Number(a);
  open.Day = Number(b);
  open.Year = std::string(year);
  return open;
}

// The words around a month name that say nothing of the date
// ("14 de marzo de 1985", "le 14 mars"), and the endings of ordinal days
// ("March 14th", "1er mai").
constexpr std::array<std::string_view, 11> kJoiningWords = {"de", "del", "di", "of", "the", "le",
                                                            "st", "nd",  "rd", "th", "er"};

std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lowered;
}

// A word beside a month's name that changes nothing: a joining word, an
// ordinal's ending, a weekday's name.
bool IsJoiningWord(std::string_view word) {
  const std::string lowered = AsciiLowered(word);
  return std::find(kJoiningWords.begin(), kJoiningWords.end(), lowered) != kJoiningWords.end() ||
         std::find(std::begin(kWeekdayNameSpellings), std::end(kWeekdayNameSpellings), lowered) !=
             std::end(kWeekdayNameSpellings);
}

int MonthNamed(std::string_view word) {
  const std::string lowered = AsciiLowered(word);
  for (const MonthNameSpelling& spelling : kMonthNameSpellings) {
    if (spelling.Name == lowered) {
      return spelling.Month;
    }
  }
  return 0;
}

// A month by name in any language of the month table (a weekday's name
// may stand before it), and one or two numbers: the day, then perhaps the year ("March 14, 1985", "14 Mar 1985",
// "14. März 1985", "14 March"); a four-digit number is the year wherever it
// stands.
std::optional<DateReading> WithMonthName(std::string_view text, DateOrder /*order*/) {
  int month = 0;
  std::vector<std::string_view> numbers;
  bool letters = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsDigit(text[i])) {
      const std::size_t start = i;
      while (i < text.size() && IsDigit(text[i])) {
        ++i;
      }
      numbers.push_back(text.substr(start, i - start));
    } else if (c >= 0x80 || std::isalpha(c) != 0) {
      const std::size_t start = i;
      while (i < text.size() &&
             (static_cast<unsigned char>(text[i]) >= 0x80 || std::isalpha(static_cast<unsigned char>(text[i])) != 0)) {
        ++i;
      }
      const std::string_view word = text.substr(start, i - start);
      letters = true;
      const int named = MonthNamed(word);
      if (named != 0 && month == 0) {
        month = named;
      } else if (!IsJoiningWord(word)) {
        return NoDay("names no day of a calendar");
      }
    } else if (IsBlank(text[i]) || text[i] == ',' || text[i] == '.' || text[i] == '-' || text[i] == '/') {
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (month == 0) {
    return letters ? std::optional(NoDay("names no day of a calendar")) : std::nullopt;
  }
  std::string_view day;
  std::string_view year;
  for (const std::string_view number : numbers) {
    // The first short number is the day; a later one, or one of four digits, the year.
    if (year.empty() && (number.size() == 4 || (number.size() == 2 && !day.empty()))) {
      year = number;
    } else if (number.size() <= 2 && day.empty()) {
      day = number;
    } else {
      return NoDay("names no day of a calendar");
    }
  }
  if (day.empty()) {
    return NoDay("has no day");
  }
  return DayOf(month, Number(day), year);
}

// A date of the Chinese or the Hebrew calendar (chinese:M-D-YYYY,
// hebrew:D-MONTH-YYYY), in its one spelling; or why that calendar has no such
// date.
std::optional<DateReading> OfOtherCalendar(std::string_view text, DateOrder /*order*/) {
  if (!NamesOtherCalendar(text)) {
    return std::nullopt;
  }
  OtherDateWritten written = WriteOtherBirthDate(text);
  if (written.Problem) {
    return NoDay(std::move(*written.Problem));
  }
  DateReading reading;
  reading.Is = Kind::OtherCalendar;
  reading.Written = std::move(written.Canonical);
  return reading;
}

// The forms, tried in this order.
struct DateForm {
  std::string_view Name;
  std::optional<DateReading> (*Read)(std::string_view text, DateOrder order);
};
constexpr DateForm kDateForms[] = {
    {"of the Chinese or the Hebrew calendar (chinese:M-D, hebrew:D-MONTH)", OfOtherCalendar},
    {"year first (YYYY-MM-DD, YYYYMMDD)", YearFirst},
    {"without a year (--MM-DD)", Yearless},
    {"day and month in numbers", DayAndMonth},
    {"with a month's name", WithMonthName},
};

}  // namespace

DateReading ReadBirthDate(std::string_view text, DateOrder order) {
  const std::string_view date = Trimmed(text);
  if (date.empty()) {
    DateReading none;
    none.Is = Kind::None;
    return none;
  }
  for (const DateForm& form : kDateForms) {
    if (std::optional<DateReading> reading = form.Read(date, order)) {
      // January 1, 4501 is Outlook's date for none, as scripts that export
      // its contacts write it ("1/1/4501 12:00:00 AM").
      if (reading->Is == Kind::Date && reading->Year == "4501" && reading->Month == 1 && reading->Day == 1) {
        reading->Is = Kind::None;
      }
      return *reading;
    }
  }
  if (AllDigits(date)) {
    return NoDay(date.size() <= 2 ? "has no day" : "has no day and month");
  }
  return NoDay("names no day of a calendar");
}

namespace {

std::string LineList(const std::vector<std::size_t>& lines) {
  std::string list = lines.size() == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < lines.size() && i < 5; ++i) {
    list += i > 0 ? ", " : "";
    list += std::to_string(lines[i]);
  }
  return list + (lines.size() > 5 ? ", ..." : "");
}

}  // namespace

std::string OpenDateReason(const std::string& shown, const std::string& whose, const OrderEvidence& evidence) {
  std::string reason = shown + " may be month first or day first: pass --date-order=mdy or dmy";
  if (evidence.DayFirstLines.empty() && evidence.MonthFirstLines.empty()) {
    return reason + " (no date of " + whose + " has a number above 12 to tell)";
  }
  reason += " (" + whose + ": day first by ";
  reason += evidence.DayFirstLines.empty() ? "no line" : LineList(evidence.DayFirstLines);
  reason += ", month first by ";
  reason += evidence.MonthFirstLines.empty() ? "no line" : LineList(evidence.MonthFirstLines);
  return reason + ")";
}

DateReading PlacedByItself(const DateReading& reading) {
  if (reading.Is != Kind::Open) {
    return reading;
  }
  if (reading.Month == 0 || reading.Day == 0) {
    return NoDay("a part of 0 is no day and no month either way");  // Excel's 1/0/1900
  }
  if (reading.Month > 12 && reading.Day <= 12) {
    return DayOf(reading.Day, reading.Month, reading.Year);
  }
  if (reading.Day > 12 && reading.Month <= 12) {
    return DayOf(reading.Month, reading.Day, reading.Year);
  }
  return reading;
}

std::optional<Numbers> NumbersOf(std::string_view text) {
  Numbers numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) {
      ++i;
    }
    if (i == start) {
      return std::nullopt;
    }
    numbers.Parts.push_back(text.substr(start, i - start));
    if (i == text.size()) {
      break;
    }
    char separator = text[i];
    if (separator != '/' && separator != '.' && separator != '-' && !IsBlank(separator)) {
      return std::nullopt;
    }
    ++i;
    while (i < text.size() && IsBlank(text[i])) {
      separator = separator == '.' ? '.' : ' ';
      ++i;
    }
    numbers.Separators.push_back(IsBlank(separator) ? ' ' : separator);
  }
  return numbers;
}

std::string FeterollDate(int month, int day, std::string_view year) {
  std::string date(View(TwoDigit(month)));
  date += '-';
  date.append(View(TwoDigit(day)));
  if (!year.empty()) {
    date += '-';
    date.append(year);
  }
  return date;
}

// A date proves an order only when it is a real day read that way: a first
// part of 85 in "85-03-14" is no day, so it proves nothing (it may be a
// year), and neither does a typo like 32/01.
void OrderEvidence::Add(const DateReading& reading, std::size_t line) {
  if (reading.Is != Kind::Open || PlacedByItself(reading).Is != Kind::Date) {
    return;
  }
  if (reading.Month > 12 && reading.Day <= 12) {
    DayFirstLines.push_back(line);
  } else if (reading.Day > 12 && reading.Month <= 12) {
    MonthFirstLines.push_back(line);
  }
}

DateOrder OrderEvidence::Proven() const {
  if (DayFirstLines.empty() == MonthFirstLines.empty()) {
    return DateOrder::Unknown;
  }
  return DayFirstLines.empty() ? DateOrder::Mdy : DateOrder::Dmy;
}

std::optional<DateOrder> DateOrderNamed(std::string_view name) {
  if (name == "mdy") {
    return DateOrder::Mdy;
  }
  if (name == "dmy") {
    return DateOrder::Dmy;
  }
  if (name == "ymd") {
    return DateOrder::Ymd;
  }
  return std::nullopt;
}

}  // namespace feteroll::import
