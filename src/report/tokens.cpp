#include "report/report.h"

namespace feteroll {

namespace {

BoundedText DateText(CalendarSeconds t) { return FormatSeconds(MakeText("%B %D"), t); }

}  // namespace

BoundedText TokenValue(char First, char Second, const TokenSources& sources) {
  const int index = sources.Position.CurrentIndex;
  static const BirthdayEntry kNoEntry{};
  const BirthdayEntry& entry =
      index >= 0 && index <= kTablePlaces ? sources.Table.Places[static_cast<std::size_t>(index)] : kNoEntry;
  DateTime d;
  UnpackSeconds(entry.Time, d);
  const ReportWindows& w = sources.Windows;
  switch (First) {
    case '#':
      switch (Second) {
        case 'M': return TwoDigit(d.Month);
        case 'D': return TwoDigit(d.Day);
        case 'Y': return TwoDigit(d.Year);
        // The weekday's own text would come from a template slot numbered
        // 11 to 17, which no template can fill: it is always empty.
        case 'W': return {};
        default: break;
      }
      break;
    case '&':
      switch (Second) {
        case 'H': return entry.Handle;
        case 'R': return entry.RealName;
        case 'L': return entry.Location;
        case 'T': return IntToStr(sources.Position.OutCount);
        default: break;
      }
      break;
    case '!':
      switch (Second) {
        case 'M': return DateText(w.MonthStart);
        case 'W': return DateText(w.WeekStart);
        case 'N': return DateText(w.NextWeekStart);
        case 'D': return DateText(w.Today);
        case 'T': return DateText(w.Tomorrow);
        case 'L': return FormatSeconds(MakeText("%B"), w.MonthStart);
        default: break;
      }
      break;
    case '@':
      switch (Second) {
        case 'M': return DateText(w.MonthEnd);
        case 'W': return DateText(w.WeekEnd);
        case 'N': return DateText(w.NextWeekEnd);
        default: break;
      }
      break;
    default: break;
  }
  BoundedText asWritten;
  AppendChar(asWritten, '~');
  AppendChar(asWritten, First);
  AppendChar(asWritten, Second);
  return asWritten;
}

}  // namespace feteroll
