/*
 * Formats a date by copying the format's plain characters and replacing each "%" and the character
 * after it with text drawn from a DateTime. FormatSeconds unpacks its seconds first and then takes
 * the same path through FormatDate, which asks CodeText for one code at a time. Names come from
 * fixed tables through a bounds-checked lookup, and numbers go through ZeroPad, which MonthName's
 * callers don't need. No state is kept between calls.
 */
#include <array>
#include <string_view>

#include "calendar/calendar.h"

namespace feteroll {

namespace {

// The empty entry at index 0 lets a month number from 1 to 12 index the table directly, and makes
// month 0 name nothing.
constexpr std::array<std::string_view, 13> kMonthNames = {"",        "January",  "February", "March",  "April",
                                                          "May",     "June",     "July",     "August", "September",
                                                          "October", "November", "December"};
constexpr std::array<std::string_view, 13> kShortMonthNames = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 2> kHalfDayLetters = {"a", "p"};

// A field outside its name table (never produced by unpacking) names nothing.
template <std::size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& table, unsigned index) {
  return index < N ? table[index] : std::string_view{};
}

BoundedText Pad(std::uint16_t value, std::int16_t width) { return ZeroPad(static_cast<std::int16_t>(value), width); }

// The text a %-code stands for; a character that is no code gives "%" and
// the character back.
BoundedText CodeText(char code, const DateTime& r) {
  switch (code) {
    case 'a': return MakeText(NameOf(kShortDayNames, r.DayOfWeek));
    case 'b': return MakeText(r.Month == 0 ? std::string_view{} : NameOf(kShortMonthNames, r.Month));
    case 'B': return MakeText(MonthName(r.Month));
    case 'd': return Pad(r.Day, 2);
    case 'D': return Pad(r.Day, 0);
    case 'h': return Pad(r.Hour, 2);
    case 'I': {
      // Hours 0 and 12 both leave 0 and are written as 12, while 13 gives 1; width 0 means no
      // leading zero.
      const auto h = static_cast<std::uint16_t>(r.Hour % 12);
      return Pad(h == 0 ? 12 : h, 0);
    }
    case 'm': return Pad(r.Month, 2);
    case 'n': return Pad(r.Min, 2);
    // Hours 0 to 11 divide to 0, "a", and 12 to 23 to 1, "p"; hour 24 would index past the table
    // and give empty text.
    case 'p': return MakeText(NameOf(kHalfDayLetters, r.Hour / 12U));
    case 's': return Pad(r.Sec, 2);
    case 'w': return Pad(r.DayOfWeek, 0);
    case 'y': return Pad(static_cast<std::uint16_t>(r.Year % 100), 2);
    case 'Y': return Pad(r.Year, 4);
    // A doubled "%" also ends here, so "%%" comes out as two characters, not one.
    default: {
      BoundedText t = MakeText("%");
      AppendChar(t, code);
      return t;
    }
  }
}

}  // namespace

std::string_view MonthName(std::uint16_t month) { return NameOf(kMonthNames, month); }

BoundedText ZeroPad(std::int16_t value, std::int16_t width) {
  const BoundedText digits = IntToStr(value);
  BoundedText s;
  // The width is a minimum: 7 at width 2 becomes "07", while 123 at width 2 stays whole.
  for (int i = digits.Length; i < width && s.Length < kMaxTextLength; ++i) {
    AppendChar(s, '0');
  }
  Append(s, digits);
  return s;
}

BoundedText FormatDate(const BoundedText& format, DateTime record) {
  BoundedText result;
  const std::string_view codes = View(format);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != '%') {
      AppendChar(result, codes[i]);
    } else if (i + 1 < codes.size()) {
      // Steps onto the code character so that the loop doesn't copy it again as plain text.
      ++i;
      Append(result, CodeText(codes[i], record));
    } else {
      // A "%" that ends the format stands for itself.
      AppendChar(result, '%');
    }
  }
  return result;
}

BoundedText FormatSeconds(const BoundedText& format, CalendarSeconds t) {
  DateTime record;
  UnpackSeconds(t, record);
  return FormatDate(format, record);
}

}  // namespace feteroll
