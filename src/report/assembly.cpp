// The report's assembly: header lines, one line per chosen birthday by the
// slot rules, footer lines.
#include "report/report.h"

namespace feteroll {

namespace {

// What every refusal of the report path asks: a report named in the
// template's place, or the other way round, is the likeliest cause.
constexpr const char* kRightOrder = " (are the arguments in the right order?)";

void AppendLine(std::string& report, const BoundedText& line) {
  report.append(View(line));
  report.append("\r\n");
}

// Header and footer lines read the entry whose table place equals their
// slot number (empty above the count); ~&T is the entry lines written so far.
void WriteSlotLines(std::string& report, const TemplateSlots& slots, int firstSlot, int lastSlot,
                    const BirthdayTable& table, int lineCount, const ReportWindows& windows, const DateNames* names) {
  for (int k = firstSlot; k <= lastSlot; ++k) {
    const BoundedText& line = slots.Lines[static_cast<std::size_t>(k)];
    if (!IsEmpty(line)) {
      AppendLine(report, ExpandLine(line, PlaceOf(table, k), lineCount, windows, names));
    }
  }
}

}  // namespace

// Each rule overrides the ones before.
int EntrySlot(const TemplateSlots& slots, const ReportWindows& w, CalendarSeconds t) {
  const auto& s = slots.Lines;
  int slot = kDefaultSlot;
  if (w.WeekStart <= t && t <= w.WeekEnd) {
    slot = kThisWeekSlot;
  }
  if (w.NextWeekStart <= t && t <= w.NextWeekEnd && IsEmpty(s[kDefaultSlot])) {
    slot = kNextWeekSlot;
  }
  if (t == w.Today) {
    slot = kTodaySlot;
  }
  if (t == w.Tomorrow && IsEmpty(s[kNextWeekSlot]) && IsEmpty(s[kThisWeekSlot])) {
    slot = kTomorrowSlot;
  }
  return slot;
}

std::string MakeReport(const TemplateSlots& slots, const BirthdayTable& table, const ReportWindows& windows,
                       const DateNames* names) {
  std::string report;
  report.reserve(kMaxReportBytes);
  WriteSlotLines(report, slots, kFirstHeaderSlot, kLastHeaderSlot, table, 0, windows, names);
  int lineCount = 0;
  for (int i = 1; i <= table.BirthdayCount; ++i) {
    const BirthdayEntry& entry = table.Places[static_cast<std::size_t>(i)];
    const BoundedText& line = slots.Lines[static_cast<std::size_t>(EntrySlot(slots, windows, entry.Time))];
    if (!IsEmpty(line)) {
      ++lineCount;
      AppendLine(report, ExpandLine(line, entry, lineCount, windows, names));
    }
  }
  WriteSlotLines(report, slots, kFirstFooterSlot, kLastFooterSlot, table, lineCount, windows, names);
  return report;
}

std::optional<std::string> NotAReport(std::uint64_t size, std::optional<std::string_view> bytes) {
  if (size > kMaxReportBytes) {
    return "it is not a report feteroll wrote (it is larger than the largest report, " +
           std::to_string(kMaxReportBytes) + " bytes), so it is left as it is" + kRightOrder;
  }
  if (size > 0 && bytes && bytes->find("\r\n") == std::string_view::npos) {
    return "it is not a report feteroll wrote (no line in it ends in CR LF), so it is left as it is" +
           std::string(kRightOrder);
  }
  return std::nullopt;
}

bool ReadsAsTemplate(std::string_view bytes) {
  for (const BoundedText& line : TemplateLines(bytes)) {
    const TemplateLine read = ReadTemplateLine(line);
    // The slot number and a blank or a TAB right after it, as a template
    // writes them (the reader takes either).
    const ParseResult number = ParseInt(line);
    const char after = number.FailPos < 2 ? '\0' : CharAt(line, number.FailPos);
    if (read.Kind != TemplateLineKind::Slot || (after != ' ' && after != '\t')) {
      continue;
    }
    for (int at = 1; at <= read.Text.Length;) {
      const LinePiece piece = ReadPiece(read.Text, at);
      if (piece.Kind == PieceKind::Width || (piece.Kind == PieceKind::Token && NamesToken(piece.First, piece.Second))) {
        return true;
      }
      at += piece.Length;
    }
  }
  return false;
}

std::string SwappedWithTheTemplate() {
  return std::string(
             "it reads as a template (a line of it sets a slot with a token) and the template file does "
             "not, so it is left as it is") +
         kRightOrder;
}

}  // namespace feteroll
