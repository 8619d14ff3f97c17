#include "report/report.h"

namespace feteroll {

void LoadTemplate(TextFile& file, TemplateSlots& slots) {
  while (!AtEndOfText(file)) {
    const BoundedText line = ReadTextLine(file);
    if (IsEmpty(line) || CharAt(line, 1) == ';') {
      continue;
    }
    const std::int32_t n = LeadingInt(line);
    if (n < 1 || n > kSlotCount) {
      continue;
    }
    // The text after the first blank; the whole line when there is none.
    const int blank = CharPos(line, ' ');
    slots.Slot[static_cast<std::size_t>(n)] = SubText(line, static_cast<std::int16_t>(blank + 1), kMaxTextLength);
  }
}

namespace {

void WriteSlotLine(OutputTextFile& report, const TemplateSlots& slots, int k, const TokenSources& sources,
                   ReportPosition& position) {
  position.CurrentIndex = static_cast<std::int16_t>(k);
  const BoundedText& line = slots.Slot[static_cast<std::size_t>(k)];
  if (!IsEmpty(line)) {
    WriteTextLine(report, ExpandLine(line, sources));
  }
}

// The slot text for a birthday at time t; each rule overrides the ones before.
const BoundedText& EntryLine(const TemplateSlots& slots, const ReportWindows& w, CalendarSeconds t) {
  const auto& s = slots.Slot;
  const BoundedText* line = &s[4];
  if (w.WeekStart <= t && t <= w.WeekEnd) {
    line = &s[5];
  }
  if (w.NextWeekStart <= t && t <= w.NextWeekEnd && IsEmpty(s[4])) {
    line = &s[8];
  }
  if (t == w.Today) {
    line = &s[6];
  }
  if (t == w.Tomorrow && IsEmpty(s[8]) && IsEmpty(s[5])) {
    line = &s[7];
  }
  return *line;
}

}  // namespace

void WriteReport(OutputTextFile& report, const TemplateSlots& slots, const BirthdayTable& table,
                 const ReportWindows& windows, ReportPosition& position) {
  const TokenSources sources{table, windows, position};
  for (int k = 1; k <= 3; ++k) {
    WriteSlotLine(report, slots, k, sources, position);
  }
  for (int i = 1; i <= table.BirthdayCount; ++i) {
    position.CurrentIndex = static_cast<std::int16_t>(i);
    const BoundedText& line = EntryLine(slots, windows, table.Places[static_cast<std::size_t>(i)].Time);
    if (!IsEmpty(line)) {
      ++position.OutCount;
      WriteTextLine(report, ExpandLine(line, sources));
    }
  }
  for (int k = 9; k <= 10; ++k) {
    WriteSlotLine(report, slots, k, sources, position);
  }
}

}  // namespace feteroll
