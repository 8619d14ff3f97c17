// The value of each tilde token, from one table: the expander, --check and
// the tests that hold the manual to it all read it.
#include <array>
#include <cstdint>
#include <span>

#include "report/report.h"

namespace feteroll {

namespace {

// "%B %D" in English, the locale's month-and-day with --locale.
BoundedText DateText(const TokenContext& c, CalendarSeconds t) { return MonthDayText(c.Names, t); }

// Unpacks the entry's packed time into calendar fields for the month, day and year tokens. It does
// not look at Chosen, so on a header or footer line without a birthday those tokens still show
// whatever date the empty entry's time unpacks to.
DateTime BirthdayDate(const BirthdayEntry& entry) {
  DateTime d;
  UnpackSeconds(entry.Time, d);
  return d;
}

using Context = TokenContext;

// Each token's value, made in the caller's text with no copy in between.
constexpr auto kTokens = std::to_array<TokenSpec>({
    {'&', 'R', "the user's real name", [](const Context& c) { return c.Entry.RealName; }},
    {'&', 'H', "the user's handle", [](const Context& c) { return c.Entry.Handle; }},
    {'&', 'L', "the user's location", [](const Context& c) { return c.Entry.Location; }},
    {'#', 'M', "the birthday's month, two digits",
     [](const Context& c) { return TwoDigit(BirthdayDate(c.Entry).Month); }},
    {'#', 'D', "the birthday's day, two digits", [](const Context& c) { return TwoDigit(BirthdayDate(c.Entry).Day); }},
    {'#', 'Y', "the year the birthday was placed in",
     [](const Context& c) { return TwoDigit(BirthdayDate(c.Entry).Year); }},
    {'#', 'A', "the age reached on the birthday",
     [](const Context& c) { return c.Entry.Age == kNoAge ? BoundedText{} : IntToStr(c.Entry.Age); }},
    {'#', 'O', "the age as an ordinal",
     [](const Context& c) { return c.Entry.Age == kNoAge ? BoundedText{} : OrdinalText(c.Names, c.Entry.Age); }},
    {'#', 'U', "the days from today to the birthday",
     [](const Context& c) {
       // Both times are widened to 64 bits before the subtraction, so the difference cannot
       // overflow. The division drops any part of a day: 259200 seconds give 3, and 86399 give 0.
       // An entry that was not chosen gives an empty text, because its time is no real birthday to
       // count to.
       return c.Entry.Chosen ? IntToStr(static_cast<std::int32_t>(
                                   (std::int64_t{c.Entry.Time} - std::int64_t{c.Windows.Today}) / kSecondsPerDay))
                             : BoundedText{};
     }},
    // The weekday's own text would come from a template slot numbered 11 to
    // 17, which no template can fill: it is always empty.
    {'#', 'W', "always empty", [](const Context&) { return BoundedText{}; }},
    {'&', 'T', "the number of the birthday line", [](const Context& c) { return IntToStr(c.LineCount); }},
    {'!', 'D', "today", [](const Context& c) { return DateText(c, c.Windows.Today); }},
    {'!', 'T', "tomorrow", [](const Context& c) { return DateText(c, c.Windows.Tomorrow); }},
    {'!', 'W', "this week's first day", [](const Context& c) { return DateText(c, c.Windows.WeekStart); }},
    {'@', 'W', "this week's last day", [](const Context& c) { return DateText(c, c.Windows.WeekEnd); }},
    {'!', 'N', "next week's first day", [](const Context& c) { return DateText(c, c.Windows.NextWeekStart); }},
    {'@', 'N', "next week's last day", [](const Context& c) { return DateText(c, c.Windows.NextWeekEnd); }},
    {'!', 'M', "the month's first day", [](const Context& c) { return DateText(c, c.Windows.MonthStart); }},
    {'@', 'M', "the month's last day", [](const Context& c) { return DateText(c, c.Windows.MonthEnd); }},
    {'!', 'L', "the month's name", [](const Context& c) { return MonthText(c.Names, c.Windows.MonthStart); }},
});

// Compares both characters exactly, case included, so 'r' does not find the 'R' entry; CheckPieces
// relies on this when it retries a pair in upper case. The pointer is into the constant table and
// stays valid; null means no token has that pair.
const TokenSpec* FindToken(char first, char second) {
  for (const TokenSpec& token : kTokens) {
    if (token.First == first && token.Second == second) {
      return &token;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const TokenSpec> Tokens() { return kTokens; }

BoundedText TokenValue(char first, char second, const BirthdayEntry& entry, int lineCount, const ReportWindows& w,
                       const DateNames* names) {
  if (const TokenSpec* token = FindToken(first, second)) {
    // The context holds references and lasts only for this call, so a Value function must return
    // its text and keep nothing of the context.
    return token->Value(TokenContext{entry, lineCount, w, names});
  }
  // The tilde is put back too, so after the first pass the second one reads the same pair again
  // and leaves it alike: "~EL5~xy" becomes "~xy" and two blanks, then stays so.
  BoundedText value;
  AppendChar(value, '~');
  AppendChar(value, first);
  AppendChar(value, second);
  return value;
}

// Asks the table rather than the value, since a known token such as ~#W may have an empty one.
bool NamesToken(char first, char second) { return FindToken(first, second) != nullptr; }

}  // namespace feteroll
