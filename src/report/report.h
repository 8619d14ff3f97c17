// Report templates: the ten template slots, the assembly of the report, the
// two-pass expansion of tilde tokens with justification, and token values.
#pragma once

#include <array>
#include <cstdint>

#include "birthdays/birthdays.h"
#include "runtime/runtime.h"
#include "text/text.h"

namespace feteroll {

constexpr int kSlotCount = 10;

// Slots 1 to 10 (index 0 unused): 1-3 header lines, 4 a birthday's default
// line, 5 this week, 6 today, 7 tomorrow, 8 next week, 9-10 footer lines.
struct TemplateSlots {
  std::array<BoundedText, kSlotCount + 1> Slot{};
};

// Where the report stands while a line is written: the slot number (header
// and footer lines) or table place (entry lines) whose entry the tokens
// read, and the number of entry lines written so far.
struct ReportPosition {
  std::int16_t CurrentIndex = 0;
  std::int16_t OutCount = 0;
};

// Everything a token's value is read from.
struct TokenSources {
  const BirthdayTable& Table;
  const ReportWindows& Windows;
  const ReportPosition& Position;
};

// Reads the template to its end into the slots it names; the file stays open.
void LoadTemplate(TextFile& file, TemplateSlots& slots);
// Writes the header lines, one line per birthday chosen by the slot rules,
// and the footer lines; the file stays open.
void WriteReport(OutputTextFile& report, const TemplateSlots& slots, const BirthdayTable& table,
                 const ReportWindows& windows, ReportPosition& position);

// The line after two expansion passes.
BoundedText ExpandLine(const BoundedText& Line, const TokenSources& sources);
// Exactly Width characters: the text filled with blanks behind it, or cut.
BoundedText PadRight(const BoundedText& Text, int Width);
// Exactly Width characters: blanks in front of the text, or the text cut.
BoundedText PadLeft(const BoundedText& Text, int Width);
// The text with (Width - length) div 2 blanks in front; never cut.
BoundedText CenterText(const BoundedText& Text, int Width);

// The value of the token "~" First Second; a pair that names no token comes
// back as written.
BoundedText TokenValue(char First, char Second, const TokenSources& sources);

}  // namespace feteroll
