// Report templates: the ten template slots, the assembly of the report, the
// two-pass expansion of tilde tokens with justification, and token values.
// The report is made as text here; reading the template file and writing the
// report file are the runtime's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "birthdays/birthdays.h"
#include "calendar/calendar.h"
#include "text/text.h"

namespace feteroll {

// The slot numbers and what each slot's line is for.
constexpr int kFirstHeaderSlot = 1;
constexpr int kLastHeaderSlot = 3;
constexpr int kDefaultSlot = 4;  // a birthday's line when no other rule applies
constexpr int kThisWeekSlot = 5;
constexpr int kTodaySlot = 6;
constexpr int kTomorrowSlot = 7;  // only while the this-week and next-week slots are empty
constexpr int kNextWeekSlot = 8;  // only while the default slot is empty
constexpr int kFirstFooterSlot = 9;
constexpr int kLastFooterSlot = 10;
constexpr int kSlotCount = 10;

// The text of each slot 1 to 10 (index 0 unused); an empty text writes no line.
struct TemplateSlots {
  std::array<BoundedText, kSlotCount + 1> Lines{};
};

// The template's lines. A Ctrl-Z ends the file. Before it, a template with
// no CR and at least one LF is a Unix text file, whose lines end at LF; in
// any other each line ends at a CR, which an LF right after it belongs to,
// and an LF elsewhere is an ordinary character. A last line without its end
// is still a line; each line keeps its first 255 characters.
std::vector<BoundedText> TemplateLines(std::string_view bytes);
// The same lines as the file holds them, before the cut at 255 characters.
std::vector<std::string_view> RawTemplateLines(std::string_view bytes);
// What one template line is: empty, a comment (";" first), a line without a
// slot number from 1 to 10 (skipped), or the assignment of a slot.
enum class TemplateLineKind { Empty, Comment, NoSlot, Slot };
struct TemplateLine {
  TemplateLineKind Kind = TemplateLineKind::Empty;
  std::int32_t Number = 0;  // NoSlot and Slot: the line's leading number
  BoundedText Text;         // Slot: the text it assigns to that slot
};
TemplateLine ReadTemplateLine(const BoundedText& line);
// The slots the template's lines assign; a later line for a slot wins.
// Nothing when no line assigns a slot (none has a leading number from 1 to
// 10): such a file is not a template, and a report made from it would only
// replace a good one with nothing.
std::optional<TemplateSlots> LoadTemplate(std::string_view bytes);
// True when a template whose lines end at CR (it holds a CR before its first
// Ctrl-Z) also holds an LF that follows no CR: lines that end in that LF
// alone run together with the next.
bool HasLoneLineFeed(std::string_view bytes);

// The largest report: 200 birthday lines and five header and footer lines,
// each of at most 255 characters and CR LF.
constexpr std::uint64_t kMaxReportBytes = std::uint64_t{kTablePlaces + kSlotCount / 2} * (kMaxTextLength + 2);
// Why an existing file cannot be a report feteroll wrote, or nothing: it is
// larger than the largest report, or not empty and without a CR LF. `bytes`
// is its content where it could be read (a file only the caller's writes
// reach is judged by its size).
std::optional<std::string> NotAReport(std::uint64_t size, std::optional<std::string_view> bytes);
// True when a line of the bytes, read as the template reader reads it, sets a
// slot (a number from 1 to 10 with a blank or a TAB right after it) with a token or a
// width sequence the expander knows: what a template holds and a report
// hardly ever does.
bool ReadsAsTemplate(std::string_view bytes);
// Why a report path that reads as a template, beside a template file that
// does not, is left as it is: the two were most likely named the wrong way
// round.
std::string SwappedWithTheTemplate();

// The slot whose text is a birthday's line when it falls at t (an empty text
// gives no line).
int EntrySlot(const TemplateSlots& slots, const ReportWindows& windows, CalendarSeconds t);
// The report's bytes: the header lines, one line per birthday chosen by the
// slot rules, and the footer lines, each ending in CR LF. Dates and
// ordinals are in the names' language (--locale), English without them.
std::string MakeReport(const TemplateSlots& slots, const BirthdayTable& table, const ReportWindows& windows,
                       const DateNames* names = nullptr);

// What an expansion pass reads at one position of a line.
enum class PieceKind {
  Plain,   // one character, copied (a tilde too, when fewer than two characters follow it)
  Width,   // "~EL", "~ER" or "~EC" and the digits right after it: sets a pending width
  Copied,  // "~E" and any other character: copied, the pending widths kept
  Token,   // "~" and two characters: replaced by TokenValue, justified
};
struct LinePiece {
  PieceKind Kind = PieceKind::Plain;
  int Length = 1;  // the characters it covers
  char First = 0;  // Width, Copied and Token: the two characters after the tilde
  char Second = 0;
  std::uint8_t Width = 0;  // Width: the width it sets, its digits' value modulo 256 (0 is none)
};
// The piece that starts at position `at` (1 to the line's length).
LinePiece ReadPiece(const BoundedText& line, int at);

// The line after two expansion passes. `entry` is the birthday its tokens
// read, `lineCount` the value of ~&T.
BoundedText ExpandLine(const BoundedText& line, const BirthdayEntry& entry, int lineCount, const ReportWindows& windows,
                       const DateNames* names = nullptr);
// Exactly width characters: the text filled with blanks behind it, or cut.
// UTF-8 text is counted in columns (TextColumns) and loses whole clusters of
// characters, blanks standing in for the columns a dropped wide one leaves
// short.
BoundedText PadRight(const BoundedText& text, int width);
// Exactly width characters: blanks in front of the text, or the text cut;
// UTF-8 text as with PadRight.
BoundedText PadLeft(const BoundedText& text, int width);
// The text with (width - length) div 2 blanks in front, the length of UTF-8
// text in columns; cut only where that passes 255 bytes, as a join is.
BoundedText CenterText(const BoundedText& text, int width);

// What a token's value is made of: the birthday its line reads (an empty,
// unchosen one on a header or footer line whose place holds none), the
// value of ~&T, the run's windows and the language of its dates (null for
// the program's English).
struct TokenContext {
  const BirthdayEntry& Entry;
  int LineCount;
  const ReportWindows& Windows;
  const DateNames* Names;
};
// One token: "~" First Second, what it stands for, and its value.
struct TokenSpec {
  char First;
  char Second;
  std::string_view Meaning;
  BoundedText (*Value)(const TokenContext&);
};
// Every token the expander knows, the one list of them.
std::span<const TokenSpec> Tokens();

// The value of the token "~" first second; a pair that names no token comes
// back as written.
BoundedText TokenValue(char first, char second, const BirthdayEntry& entry, int lineCount, const ReportWindows& windows,
                       const DateNames* names = nullptr);
// True when "~" first second is a token (TokenValue does not give it back as
// written).
bool NamesToken(char first, char second);

// What --check says of a template: a line it skips, a slot set twice, a
// line cut, a tilde sequence that does not do what it seems to, a lone LF,
// and what the slot rules leave out, under the run's calendar rules (its
// weeks, and the birthdays its look-ahead adds). `Line` is the template
// line (from 1) a finding is about, none for the whole template; the
// findings are in line order, those about the whole template last.
struct TemplateFinding {
  std::optional<int> Line;
  std::string Text;
};
std::vector<TemplateFinding> CheckTemplate(std::string_view bytes, const CalendarRules& rules = {});

}  // namespace feteroll
