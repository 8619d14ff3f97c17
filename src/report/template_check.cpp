// Checking a template: what the reading, expansion and slot rules do with it
// that its author may not expect. Every judgement asks the rule itself (the
// template's line reading, the expander's pieces, the token table, the slot
// choice), so that the check says what a run does.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"

namespace feteroll {

namespace {

// Whether the line's leading number was read from digits: LeadingInt gives 0
// both for "0 x" and for a line that holds no number at its front.
bool BeginsWithNumber(const BoundedText& line) {
  const ParseResult whole = ParseInt(line);
  return whole.FailPos == 0 || ParseInt(SubText(line, 1, static_cast<std::int16_t>(whole.FailPos - 1))).FailPos == 0;
}

std::string Number(std::int64_t n) { return std::to_string(n); }

// What a slot line holds between its leading number and its first blank: a
// slot's text is what follows that blank, so it is read by no one. Empty when
// the blank follows the number (or comes before it).
std::string_view TextBeforeFirstBlank(const BoundedText& line) {
  const int numberEnd = ParseInt(line).FailPos;  // the first character after the number
  const int blank = CharPos(line, ' ');
  if (numberEnd == 0 || blank <= numberEnd) {
    return {};
  }
  return View(line).substr(static_cast<std::size_t>(numberEnd) - 1, static_cast<std::size_t>(blank - numberEnd));
}

// A finding about one piece of a line, at the column it starts.
struct PieceFinding {
  int Column;
  std::string Text;
};

// The digits of a width as written, without leading zeros, are 256 or more.
bool AtLeast256(std::string_view digits) {
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  return digits.size() > 3 || (digits.size() == 3 && digits >= "256");
}

// What the first expansion pass does with a slot's text, as the template
// gives it: pairs that name no token, tildes with too few characters after
// them, widths taken modulo 256, and widths no token follows. Tilde
// sequences that token values bring in are the second pass's and are not
// judged: they come from the user file, not the template.
std::vector<PieceFinding> CheckPieces(const BoundedText& text) {
  std::vector<PieceFinding> findings;
  std::vector<PieceFinding> pendingWidths;  // widths no token has followed yet
  for (int i = 1; i <= text.Length;) {
    const LinePiece p = ReadPiece(text, i);
    const std::string_view rest = View(text).substr(static_cast<std::size_t>(i) - 1);
    const std::string written = Quoted(rest.substr(0, static_cast<std::size_t>(p.Length)));
    switch (p.Kind) {
      case PieceKind::Plain:
        if (CharAt(text, i) == '~') {
          findings.push_back({i, Quoted(rest) +
                                     " at the end of the line is no token (a token is a tilde and two characters): "
                                     "it stays as written"});
          i = text.Length;  // what follows it is the same short tail
        }
        break;
      case PieceKind::Width: {
        if (AtLeast256(rest.substr(3, static_cast<std::size_t>(p.Length) - 3))) {
          findings.push_back({i, written + " asks for a width of 256 or more: widths count modulo 256, so it sets " +
                                     Number(p.Width) + (p.Width == 0 ? ", which is no width" : "")});
        }
        pendingWidths.push_back({i, written + " does nothing: no token follows it on the line"});
        break;
      }
      case PieceKind::Copied:
        findings.push_back({i, written + " is no width (those are ~EL, ~ER and ~EC) and names no token: it stays as "
                                         "written"});
        break;
      case PieceKind::Token:
        // A pair that names no token is still justified by the widths before it.
        pendingWidths.clear();
        if (!NamesToken(p.First, p.Second)) {
          std::string why = written + " names no token: it stays as written";
          const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(p.First)));
          const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(p.Second)));
          if (NamesToken(first, second)) {
            why += " (tokens are upper case: " + Quoted(std::string{'~', first, second}) + " is one)";
          }
          findings.push_back({i, why});
        }
        break;
    }
    i += p.Length;
  }
  findings.insert(findings.end(), pendingWidths.begin(), pendingWidths.end());
  std::stable_sort(findings.begin(), findings.end(),
                   [](const PieceFinding& a, const PieceFinding& b) { return a.Column < b.Column; });
  return findings;
}

// The slots that a birthday takes only while other slots are empty, and
// when: what a finding about them says.
struct ConditionalSlot {
  int Slot;
  const char* Birthdays;  // whose line it is
  const char* While;      // the slots whose emptiness makes it theirs
};
constexpr std::array<ConditionalSlot, 2> kConditionalSlots{{
    {kTomorrowSlot, "tomorrow's birthdays", "slots 5 and 8 are empty"},
    {kNextWeekSlot, "next week's birthdays", "slot 4 is empty"},
}};

const ConditionalSlot* ConditionOf(int slot) {
  for (const ConditionalSlot& c : kConditionalSlots) {
    if (c.Slot == slot) {
      return &c;
    }
  }
  return nullptr;
}

// The kinds of day a listed birthday can fall on, each on a day of its own:
// the run is on a Wednesday in the middle of a 31-day month, so that
// tomorrow is in this week and the month's last day in neither week. On a
// Saturday tomorrow is next week's Sunday: it then takes tomorrow's slot as
// here, or next week's slot as any day of next week. A look-ahead that
// reaches past the month and next week adds the birthdays after both.
struct DayKind {
  const char* Birthdays;
  CalendarSeconds Day;
};

std::vector<TemplateFinding> CheckSlotRules(const TemplateSlots& slots, const std::array<int, kSlotCount + 1>& setOn,
                                            const CalendarRules& rules) {
  DateTime wednesday;
  wednesday.Year = 1995;
  wednesday.Month = 3;
  wednesday.Day = 15;
  const ReportWindows w = ComputeReportWindows(PackDateTime(wednesday), rules);
  const DayKind today{"today's birthdays", w.Today};
  const DayKind tomorrow{"tomorrow's birthdays", w.Tomorrow};
  const DayKind restOfWeek{"the rest of this week's birthdays", w.WeekEnd};
  std::vector<DayKind> kinds = {
      today,
      tomorrow,
      restOfWeek,
      {"next week's birthdays", w.NextWeekEnd},
      {"the rest of the month's birthdays", w.MonthEnd},
  };
  if (const CalendarSeconds after = WrapAdd(std::max(w.MonthEnd, w.NextWeekEnd), kSecondsPerDay); after <= w.AheadEnd) {
    kinds.push_back({"the look-ahead's birthdays after this month and next week", after});
  }
  const int weekSlot = EntrySlot(slots, w, restOfWeek.Day);
  std::array<bool, kSlotCount + 1> taken{};
  std::vector<TemplateFinding> findings;
  for (const DayKind& kind : kinds) {
    const int slot = EntrySlot(slots, w, kind.Day);
    taken[static_cast<std::size_t>(slot)] = true;
    // Tomorrow is a day of this week like any other unless it has a slot of its own.
    if (!IsEmpty(slots.Lines[static_cast<std::size_t>(slot)]) || (kind.Day == tomorrow.Day && slot == weekSlot)) {
      continue;
    }
    const ConditionalSlot* c = ConditionOf(slot);
    findings.push_back({std::nullopt, "no line for " + std::string(kind.Birthdays) + ": " +
                                          (c != nullptr ? std::string(c->While) + ", so they take slot " +
                                                              Number(slot) + ", which is empty too"
                                                        : "slot " + Number(slot) + " is empty")});
  }
  for (const ConditionalSlot& c : kConditionalSlots) {
    const auto k = static_cast<std::size_t>(c.Slot);
    if (!IsEmpty(slots.Lines[k]) && !taken[k]) {
      findings.push_back(
          {setOn[k], "slot " + Number(c.Slot) + " is never used: " + c.Birthdays + " take it only while " + c.While});
    }
  }
  return findings;
}

}  // namespace

std::vector<TemplateFinding> CheckTemplate(std::string_view bytes, const CalendarRules& rules) {
  std::vector<TemplateFinding> findings;
  std::array<int, kSlotCount + 1> setOn{};  // the line whose text each slot holds
  int number = 0;
  for (const std::string_view raw : RawTemplateLines(bytes)) {
    ++number;
    const auto add = [&](std::string text) { findings.push_back({number, std::move(text)}); };
    // Lines end at LF only where the template holds no CR: an LF inside a
    // line ended none.
    if (raw.find('\n') != std::string_view::npos) {
      add("holds an LF without a CR before it, which ends no line: the template holds a CR, so only CR or CR LF "
          "ends its lines, and the lines on both sides of that LF are read as one");
    }
    const BoundedText line = MakeText(raw);
    const TemplateLine read = ReadTemplateLine(line);
    if (read.Kind == TemplateLineKind::NoSlot) {
      add(read.Number == 0 && !BeginsWithNumber(line)
              ? "line ignored: it does not begin with a slot number (1 to 10)"
              : "line ignored: its slot number, " + Number(read.Number) + ", is outside 1 to 10");
    }
    if (read.Kind != TemplateLineKind::Slot) {
      continue;
    }
    const auto slot = static_cast<std::size_t>(read.Number);
    if (setOn[slot] != 0) {
      add("slot " + Number(read.Number) + " is set again: the text of line " + Number(setOn[slot]) + " is lost");
    }
    setOn[slot] = number;
    if (View(read.Text) == View(line)) {
      add("no blank follows the slot number: the whole line, the number included, is the text of slot " +
          Number(read.Number));
    } else if (const std::string_view dropped = TextBeforeFirstBlank(line); !dropped.empty()) {
      add(Quoted(dropped) +
          " between the slot number and the first blank is dropped: only what follows the blank "
          "is the text of slot " +
          Number(read.Number));
    } else if (CharAt(line, 1) == ' ') {
      add("the line begins with a blank: everything after it, the number included, is the text of slot " +
          Number(read.Number));
    }
    if (raw.size() > kMaxTextLength) {
      // UTF-8 text is cut before a character the cut would split.
      const std::size_t kept = CutLength(raw, kMaxTextLength);
      add("the line has " + Number(static_cast<std::int64_t>(raw.size())) +
          (IsUtf8Text(raw) ? " bytes: only its first " + Number(static_cast<std::int64_t>(kept)) + " are read"
                           : " characters: only its first 255 are read") +
          ", and the rest is lost");
    }
    for (PieceFinding& f : CheckPieces(read.Text)) {
      add(std::move(f.Text));
    }
  }
  if (const std::optional<TemplateSlots> slots = LoadTemplate(bytes)) {
    std::vector<TemplateFinding> ruled = CheckSlotRules(*slots, setOn, rules);
    findings.insert(findings.end(), ruled.begin(), ruled.end());
  } else {
    findings.push_back({std::nullopt,
                        "sets no slot: no line begins with a slot number from 1 to 10, so feteroll "
                        "refuses the template"});
  }
  // In line order; findings about the whole template last.
  std::stable_sort(findings.begin(), findings.end(), [](const TemplateFinding& a, const TemplateFinding& b) {
    return a.Line.has_value() && (!b.Line.has_value() || *a.Line < *b.Line);
  });
  return findings;
}

}  // namespace feteroll
