// vCard 2.1, 3.0 and 4.0 in: folded lines, several cards a file, parameters,
// quoted-printable and the charsets 2.1 names. FN (else N) is the real name,
// the first NICKNAME the handle, the locality of the first ADR the location,
// BDAY the birth date.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/reading.h"

namespace feteroll::import {

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One content line, unfolded: NAME;PARAM=VALUE;...:VALUE.
struct Property {
  std::size_t Line = 0;
  std::string Name;                                         // upper case, without its group
  std::vector<std::pair<std::string, std::string>> Params;  // names upper case
  std::string Value;

  [[nodiscard]] std::optional<std::string> Param(std::string_view name) const {
    for (const auto& [key, value] : Params) {
      if (key == name) {
        return value;
      }
    }
    return std::nullopt;
  }
};

// The pieces of a text between the separators that stand outside double
// quotes (a parameter's value may hold ":" and ";" in quotes).
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == separator && !quoted) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::optional<Property> Parse(std::string_view line, std::size_t number) {
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < line.size() && colon == std::string_view::npos; ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == ':' && !quoted) {
      colon = i;
    }
  }
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  Property property;
  property.Line = number;
  property.Value = std::string(line.substr(colon + 1));
  const std::vector<std::string_view> head = SplitOutsideQuotes(line.substr(0, colon), ';');
  const std::size_t dot = head[0].rfind('.');
  property.Name = Upper(Trimmed(dot == std::string_view::npos ? head[0] : head[0].substr(dot + 1)));
  for (std::size_t i = 1; i < head.size(); ++i) {
    const std::size_t equals = head[i].find('=');
    if (equals == std::string_view::npos) {
      // vCard 2.1 names some parameters by their value alone.
      const std::string value = Upper(Trimmed(head[i]));
      const bool encoding = value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT" || value == "7BIT";
      property.Params.emplace_back(encoding ? "ENCODING" : "TYPE", value);
      continue;
    }
    std::string_view value = Trimmed(head[i].substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    property.Params.emplace_back(Upper(Trimmed(head[i].substr(0, equals))), std::string(value));
  }
  return property;
}

// The content lines of the file, unfolded, with the line each starts on: a
// line that starts with a blank or a tab goes on the one before, and so does
// the line after a quoted-printable value's soft line break ("=" at its end).
// Whether a value is quoted-printable is told by its name and parameters,
// before the first ":" outside double quotes; each line is looked through
// once, however often it is folded.
std::vector<std::pair<std::size_t, std::string>> ContentLines(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::size_t scanned = 0;  // how far the last line is looked through for its ":"
  bool quoted = false;
  bool headEnded = false;
  bool quotedPrintable = false;
  for (const auto& [number, line] : LinesOf(text)) {
    const bool softBreak = headEnded && quotedPrintable && !lines.empty() && lines.back().second.ends_with('=');
    if (softBreak) {
      lines.back().second.pop_back();
      lines.back().second.append(line);
    } else if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      lines.back().second.append(line.substr(1));
    } else {
      lines.emplace_back(number, std::string(line));
      scanned = 0;
      quoted = false;
      headEnded = false;
      quotedPrintable = false;
    }
    const std::string& last = lines.back().second;
    for (; !headEnded && scanned < last.size(); ++scanned) {
      if (last[scanned] == '"') {
        quoted = !quoted;
      } else if (last[scanned] == ':' && !quoted) {
        headEnded = true;
        quotedPrintable =
            Upper(std::string_view(last).substr(0, scanned)).find("QUOTED-PRINTABLE") != std::string::npos;
      }
    }
  }
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

std::string QuotedPrintable(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The value's bytes, its encoding and its charset undone; a charset that
// cannot be read gets a warning and the bytes as they are.
std::string Decoded(const Property& property, Run& run) {
  std::string bytes = property.Value;
  const std::string encoding = Upper(property.Param("ENCODING").value_or(""));
  if (encoding == "QUOTED-PRINTABLE") {
    bytes = QuotedPrintable(bytes);
  }
  const std::string charset = Upper(property.Param("CHARSET").value_or("UTF-8"));
  if (charset != "UTF-8" && charset != "US-ASCII") {
    if (auto converted = ConvertToUtf8(bytes, charset)) {
      return *converted;
    }
    run.Warn(property.Line, property.Name + " is not in its charset " + Quoted(charset) +
                                " or that charset is unknown: its bytes are written as they are");
  }
  return bytes;
}

// The pieces between unescaped separators, each with its escapes undone
// (\n or \N a line break, \, \; and \\ the character itself).
std::vector<std::string> Components(std::string_view value, char separator) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      if (next == 'n' || next == 'N') {
        pieces.back() += '\n';
      } else if (next == ',' || next == ';' || next == '\\') {
        pieces.back() += next;
      } else {
        pieces.back() += c;
        pieces.back() += next;
      }
    } else if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

std::string Text(std::string_view value) { return std::string(Trimmed(Components(value, '\0')[0])); }

// N: family;given;additional;prefixes;suffixes, each perhaps a list, as
// "prefixes given additional family suffixes".
std::string NameOfParts(std::string_view value) {
  std::vector<std::string> parts = Components(value, ';');
  parts.resize(5);
  std::string name;
  for (const std::size_t i : {3, 1, 2, 0, 4}) {
    for (const std::string& piece : Components(parts[i], ',')) {
      const std::string_view word = Trimmed(piece);
      if (!word.empty()) {
        if (!name.empty()) {
          name += ' ';
        }
        name += word;
      }
    }
  }
  return name;
}

struct Card {
  std::size_t Line = 0;
  std::vector<Property> Properties;

  [[nodiscard]] const Property* First(std::string_view name) const {
    for (const Property& p : Properties) {
      if (p.Name == name) {
        return &p;
      }
    }
    return nullptr;
  }
};

bool IsText(const Property& bday) { return Upper(bday.Param("VALUE").value_or("")) == "TEXT"; }

// The birth date as the date reader reads it, a year that stands for none
// (Apple's X-APPLE-OMIT-YEAR names it) left out.
DateReading GregorianReading(const Property& bday, DateOrder order) {
  DateReading reading = ReadBirthDate(bday.Value, order);
  const std::optional<std::string> omitted = bday.Param("X-APPLE-OMIT-YEAR");
  if (omitted && reading.Year == Trimmed(*omitted)) {
    reading.Year.clear();
  }
  return reading;
}

// A birth date of the Chinese or the Hebrew calendar as Apple's Contacts
// writes it (X-ALTBDAY;CALSCALE=chinese:007800040415), in its one spelling.
DateReading AppleAlternateReading(const Property& altBday, DateOrder /*order*/) {
  DateReading reading;
  if (Trimmed(altBday.Value).empty()) {
    reading.Is = DateReading::Kind::None;
    return reading;
  }
  const std::optional<OtherBirthDate> date =
      ReadAppleAlternateBirthday(altBday.Param("CALSCALE").value_or(""), Trimmed(altBday.Value));
  if (!date) {
    reading.Reason = "it is no Chinese or Hebrew date as Apple writes them";
  } else if (std::optional<std::string> problem = OtherDateProblem(*date)) {
    reading.Reason = std::move(*problem);
  } else {
    reading.Is = DateReading::Kind::OtherCalendar;
    reading.Written = CanonicalBirthDate(*date);
  }
  return reading;
}

// The properties that hold a birth date, each with its reader: of those a
// card has, the first with a value is read, and the others are noted.
struct BirthDateProperty {
  std::string_view Name;
  DateReading (*Read)(const Property& property, DateOrder order);
};
constexpr BirthDateProperty kBirthDateProperties[] = {
    {"BDAY", GregorianReading},
    {"X-ALTBDAY", AppleAlternateReading},
};

// A card's birth-date properties in the table's order, with their readers.
struct FoundBirthDate {
  const Property* Is = nullptr;
  DateReading (*Read)(const Property& property, DateOrder order) = nullptr;
};
std::vector<FoundBirthDate> BirthDatesOf(const Card& card) {
  std::vector<FoundBirthDate> found;
  for (const BirthDateProperty& row : kBirthDateProperties) {
    if (const Property* p = card.First(row.Name)) {
      found.push_back({p, row.Read});
    }
  }
  // The first with a value is the card's birthday.
  const auto given =
      std::find_if(found.begin(), found.end(), [](const FoundBirthDate& f) { return !Trimmed(f.Is->Value).empty(); });
  if (given != found.end()) {
    std::rotate(found.begin(), given, given + 1);
  }
  return found;
}

// How a message names the property: "BDAY", "X-ALTBDAY;CALSCALE=hebrew".
std::string Shown(const Property& property) {
  const std::optional<std::string> calscale = property.Param("CALSCALE");
  return property.Name + (calscale ? ";CALSCALE=" + *calscale : "");
}

void AddCard(const Card& card, DateOrder order, const OrderEvidence& evidence, Run& run) {
  UserFields user;
  if (const Property* fn = card.First("FN")) {
    user.RealName = Text(Decoded(*fn, run));
  }
  if (const Property* n = card.First("N"); n != nullptr && user.RealName.empty()) {
    user.RealName = NameOfParts(Decoded(*n, run));
  }
  if (const Property* nickname = card.First("NICKNAME")) {
    user.Handle = std::string(Trimmed(Components(Decoded(*nickname, run), ',')[0]));
  }
  if (const Property* adr = card.First("ADR")) {
    std::vector<std::string> parts = Components(Decoded(*adr, run), ';');
    parts.resize(7);
    user.Location = std::string(Trimmed(parts[3]));
  }
  const std::vector<FoundBirthDate> dates = BirthDatesOf(card);
  const Property* bday = dates.empty() ? nullptr : dates[0].Is;
  const std::string who = "the card of " + Quoted(user.RealName);
  for (std::size_t i = 1; i < dates.size(); ++i) {
    if (!Trimmed(dates[i].Is->Value).empty()) {
      const DateReading other = dates[i].Read(*dates[i].Is, order);
      run.Note(dates[i].Is->Line, who + " keeps its " + Shown(*bday) + "; " +
                                      Quoted(Shown(*dates[i].Is) + ":" + std::string(Trimmed(dates[i].Is->Value))) +
                                      (other.Is == DateReading::Kind::OtherCalendar ? " (" + other.Written + ")" : "") +
                                      " is left aside");
    }
  }
  if (bday != nullptr && IsText(*bday) && !Trimmed(bday->Value).empty()) {
    LeaveOut(run, bday->Line,
             who + ": " + Shown(*bday) + " " + Quoted(Trimmed(bday->Value)) + " is text, not a date: left out",
             "text birthday", "cards have a BDAY of text, not a date, and are left out");
    return;
  }
  DateReading reading;
  reading.Is = DateReading::Kind::None;
  if (bday != nullptr) {
    reading = PlacedByItself(dates[0].Read(*bday, order));
  }
  const std::string shown = bday == nullptr ? std::string() : std::string(Trimmed(bday->Value));
  switch (reading.Is) {
    case DateReading::Kind::None:
      LeaveOut(run, card.Line,
               who + (bday == nullptr ? " has no BDAY: left out" : " has no birthday in its BDAY: left out"),
               "no birthday", "cards have no birthday and are left out");
      return;
    case DateReading::Kind::NoRealDay:
      RefuseUser(run, bday->Line, Shown(*bday) + " " + Quoted(shown) + " has no real day (" + reading.Reason + ")");
      return;
    case DateReading::Kind::Open:
      RefuseUser(run, bday->Line, OpenDateReason("BDAY " + Quoted(shown), "the file's BDAYs", evidence));
      return;
    case DateReading::Kind::OtherCalendar:
      user.BirthDate = reading.Written;
      WarnUnlessUtf8(run, card.Line, user.Handle + user.RealName + user.Location);
      AddUser(run, card.Line, user, 5, /*dateWritten=*/true);
      return;
    case DateReading::Kind::Date: break;
  }
  std::vector<std::string> warnings;
  WarnUnlessLeapDayOfItsYear(shown, reading.Month, reading.Day, reading.Year, warnings);
  for (std::string& warning : warnings) {
    run.Warn(bday->Line, std::move(warning));
  }
  user.BirthDate = FeterollDate(reading.Month, reading.Day, reading.Year);
  WarnUnlessUtf8(run, card.Line, user.Handle + user.RealName + user.Location);
  if (!RefusedAsNameless(run, card.Line, user)) {
    AddUser(run, card.Line, user, 5, /*dateWritten=*/true);
  }
}

}  // namespace

bool StartsAsVcard(std::string_view firstLine) {
  const std::optional<Property> property = Parse(firstLine, 1);
  return property && property->Name == "BEGIN" && Upper(Trimmed(property->Value)) == "VCARD";
}

void ReadVcard(std::string_view text, Run& run) {
  // The cards first, so that the order of dates of numbers alone is told
  // from every card's.
  std::vector<Card> cards;
  std::optional<Card> card;
  for (const auto& [number, line] : ContentLines(text)) {
    if (Trimmed(line).empty()) {
      continue;
    }
    std::optional<Property> property = Parse(line, number);
    if (!property) {
      if (card) {
        continue;  // no content line; a card's other properties are no matter
      }
      RefuseUser(run, number, "a line outside a card (BEGIN:VCARD to END:VCARD)");
      continue;
    }
    const std::string value = Upper(Trimmed(property->Value));
    if (property->Name == "BEGIN" && value == "VCARD") {
      if (card) {
        RefuseUser(run, card->Line, "the card that starts here has no END:VCARD");
      }
      card = Card{number, {}};
    } else if (property->Name == "END" && value == "VCARD" && card) {
      cards.push_back(std::move(*card));
      card.reset();
    } else if (card) {
      card->Properties.push_back(std::move(*property));
    } else {
      RefuseUser(run, number, "a line outside a card (BEGIN:VCARD to END:VCARD)");
    }
  }
  if (card) {
    RefuseUser(run, card->Line, "the card that starts here has no END:VCARD");
  }
  OrderEvidence evidence;
  DateOrder order = run.Options.Order;
  if (order == DateOrder::Unknown) {
    for (const Card& c : cards) {
      if (const Property* bday = c.First("BDAY"); bday != nullptr && !IsText(*bday)) {
        evidence.Add(GregorianReading(*bday, DateOrder::Unknown), bday->Line);
      }
    }
    order = evidence.Proven();
  }
  for (const Card& c : cards) {
    AddCard(c, order, evidence, run);
  }
}

}  // namespace feteroll::import
