// The value of each tilde token.
#include "report/report.h"

namespace feteroll {

namespace {

// The token's value; `known` is false, and the value empty, for a pair
// that names no token. The value is made in the caller's text, with no
// copy in between.
BoundedText KnownTokenValue(char first, char second, const BirthdayEntry& entry, int lineCount, const ReportWindows& w,
                            const DateNames* names, bool& known) {
  known = true;
  // The run's language chooses the month and day names: "%B %D" and "%B"
  // in English, the locale's month-and-day and stand-alone month with
  // --locale.
  const auto dateText = [names](CalendarSeconds t) { return MonthDayText(names, t); };
  // The birthday's date, worked out only for the tokens that show it.
  const auto date = [&entry] {
    DateTime d;
    UnpackSeconds(entry.Time, d);
    return d;
  };
  switch (first) {
    case '#':
      switch (second) {
        case 'M': return TwoDigit(date().Month);
        case 'D': return TwoDigit(date().Day);
        case 'Y': return TwoDigit(date().Year);
        case 'A': return entry.Age == kNoAge ? BoundedText{} : IntToStr(entry.Age);
        // The weekday's own text would come from a template slot numbered
        // 11 to 17, which no template can fill: it is always empty.
        case 'W': return BoundedText{};
        default: break;
      }
      break;
    case '&':
      switch (second) {
        case 'H': return entry.Handle;
        case 'R': return entry.RealName;
        case 'L': return entry.Location;
        case 'T': return IntToStr(lineCount);
        default: break;
      }
      break;
    case '!':
      switch (second) {
        case 'M': return dateText(w.MonthStart);
        case 'W': return dateText(w.WeekStart);
        case 'N': return dateText(w.NextWeekStart);
        case 'D': return dateText(w.Today);
        case 'T': return dateText(w.Tomorrow);
        case 'L': return MonthText(names, w.MonthStart);
        default: break;
      }
      break;
    case '@':
      switch (second) {
        case 'M': return dateText(w.MonthEnd);
        case 'W': return dateText(w.WeekEnd);
        case 'N': return dateText(w.NextWeekEnd);
        default: break;
      }
      break;
    default: break;
  }
  known = false;
  return {};
}

}  // namespace

BoundedText TokenValue(char first, char second, const BirthdayEntry& entry, int lineCount, const ReportWindows& w,
                       const DateNames* names) {
  bool known = false;
  BoundedText value = KnownTokenValue(first, second, entry, lineCount, w, names, known);
  if (!known) {
    AppendChar(value, '~');
    AppendChar(value, first);
    AppendChar(value, second);
  }
  return value;
}

bool NamesToken(char first, char second) {
  bool known = false;
  KnownTokenValue(first, second, BirthdayEntry{}, 0, ReportWindows{}, nullptr, known);
  return known;
}

}  // namespace feteroll
