// vCard 2.1, 3.0 and 4.0 in: folded lines, several cards a file, parameters,
// quoted-printable and the charsets 2.1 names. FN (else N) is the real name,
// the first NICKNAME the handle, the locality of the first ADR the location,
// BDAY the birth date.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "users.h"

namespace feteroll::users {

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
std::vector<std::pair<std::size_t, std::string>> ContentLines(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  bool softBreak = false;
  for (const auto& [number, line] : LinesOf(text)) {
    if (!lines.empty() && softBreak) {
      lines.back().second.pop_back();
      lines.back().second.append(line);
    } else if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      lines.back().second.append(line.substr(1));
    } else {
      lines.emplace_back(number, std::string(line));
    }
    const std::string& last = lines.back().second;
    const std::size_t colon = last.find(':');
    softBreak = last.ends_with('=') && colon != std::string::npos &&
                Upper(std::string_view(last).substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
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

// The bytes in another character set as UTF-8, by the C library's iconv;
// nothing when it does not know the set or the bytes are not of it.
std::optional<std::string> AsUtf8(std::string_view bytes, const std::string& charset) {
  const iconv_t convert = iconv_open("UTF-8", charset.c_str());
  // iconv_open says it knows no such conversion with (iconv_t)-1.
  if (convert == reinterpret_cast<iconv_t>(std::intptr_t{-1})) {  // NOLINT(performance-no-int-to-ptr)
    return std::nullopt;
  }
  std::string in(bytes);
  std::string out(4 * bytes.size() + 4, '\0');
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(convert);
  if (done == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - outLeft);
  return out;
}

// The value's bytes, its encoding and its charset undone; a charset that
// cannot be read gets a warning and the bytes as they are.
std::string Decoded(const Property& property, MakeRun& run) {
  std::string bytes = property.Value;
  const std::string encoding = Upper(property.Param("ENCODING").value_or(""));
  if (encoding == "QUOTED-PRINTABLE") {
    bytes = QuotedPrintable(bytes);
  }
  const std::string charset = Upper(property.Param("CHARSET").value_or("UTF-8"));
  if (charset != "UTF-8" && charset != "US-ASCII") {
    if (auto converted = AsUtf8(bytes, charset)) {
      return *converted;
    }
    run.Report.Warn(property.Line, property.Name + " is not in its charset " + Quoted(charset) +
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

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// BDAY as MM-DD-YYYY, or MM-DD for a birthday without a year; else why not.
struct BirthDay {
  std::string Date;
  std::optional<std::string> Error;
};

BirthDay BirthDateOf(const Property& bday) {
  const std::string value(Trimmed(bday.Value));
  if (Upper(bday.Param("VALUE").value_or("")) == "TEXT") {
    return {"", "BDAY " + Quoted(value) + " is text, not a date: the card is not written"};
  }
  // A date and time: its date.
  const std::string_view date = std::string_view(value).substr(0, value.find('T'));
  std::string_view year;
  std::string_view month;
  std::string_view day;
  if (date.size() == 8 && AllDigits(date)) {
    year = date.substr(0, 4);
    month = date.substr(4, 2);
    day = date.substr(6, 2);
  } else if (date.size() == 10 && date[4] == '-' && date[7] == '-' && AllDigits(date.substr(0, 4))) {
    year = date.substr(0, 4);
    month = date.substr(5, 2);
    day = date.substr(8, 2);
  } else if (date.size() == 6 && date.starts_with("--")) {
    month = date.substr(2, 2);
    day = date.substr(4, 2);
  } else if (date.size() == 7 && date.starts_with("--") && date[4] == '-') {
    month = date.substr(2, 2);
    day = date.substr(5, 2);
  }
  if (!AllDigits(month) || !AllDigits(day)) {
    return {"", "BDAY " + Quoted(value) +
                    " names no month and day (YYYYMMDD, YYYY-MM-DD, --MMDD or --MM-DD): the card is not written"};
  }
  // Yearless birthdays: some exporters write a year that stands for none.
  const std::optional<std::string> omitted = bday.Param("X-APPLE-OMIT-YEAR");
  if (year == "0000" || year == "1604" || (omitted && year == *omitted)) {
    year = {};
  }
  std::string written(month);
  written += '-';
  written += day;
  if (!year.empty()) {
    written += '-';
    written += year;
  }
  return {written, std::nullopt};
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

void AddCard(const Card& card, MakeRun& run) {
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
  const Property* bday = card.First("BDAY");
  // A birthday of the Chinese or the Hebrew calendar, as Apple's Contacts
  // writes it, where the card has no BDAY; beside one it is noted.
  if (const Property* alt = card.First("X-ALTBDAY")) {
    const std::optional<OtherBirthDate> date =
        ReadAppleAlternateBirthday(alt->Param("CALSCALE").value_or(""), Trimmed(alt->Value));
    const std::string shown = "X-ALTBDAY" + (alt->Param("CALSCALE") ? ";CALSCALE=" + *alt->Param("CALSCALE") : "") +
                              ":" + std::string(Trimmed(alt->Value));
    if (bday == nullptr || Trimmed(bday->Value).empty()) {
      if (!date) {
        RefuseUser(run, alt->Line,
                   Quoted(shown) + " is no Chinese or Hebrew date as Apple writes them: the card is not written");
        return;
      }
      user.BirthDate = CanonicalBirthDate(*date);
      WarnUnlessUtf8(run, card.Line, user.Handle + user.RealName + user.Location);
      AddUser(run, card.Line, user);
      return;
    }
    run.Report.Note(alt->Line, "the card of " + Quoted(user.RealName) + " keeps its BDAY; " + Quoted(shown) +
                                   (date ? " (" + CanonicalBirthDate(*date) + ")" : "") + " is left aside");
  }
  if (bday == nullptr || Trimmed(bday->Value).empty()) {
    run.Report.Note(card.Line, "the card of " + Quoted(user.RealName) +
                                   (bday == nullptr ? " has no BDAY: skipped" : " has an empty BDAY: skipped"));
    return;
  }
  const BirthDay birthDay = BirthDateOf(*bday);
  if (birthDay.Error) {
    RefuseUser(run, bday->Line, *birthDay.Error);
    return;
  }
  user.BirthDate = birthDay.Date;
  WarnUnlessUtf8(run, card.Line, user.Handle + user.RealName + user.Location);
  AddUser(run, card.Line, user, 5, /*dateWritten=*/true);
}

}  // namespace

bool StartsAsVcard(std::string_view firstLine) {
  const std::optional<Property> property = Parse(firstLine, 1);
  return property && property->Name == "BEGIN" && Upper(Trimmed(property->Value)) == "VCARD";
}

void ReadVcard(std::string_view text, MakeRun& run) {
  std::optional<Card> card;
  for (const auto& [number, line] : ContentLines(text)) {
    if (Trimmed(line).empty()) {
      continue;
    }
    const std::optional<Property> property = Parse(line, number);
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
      AddCard(*card, run);
      card.reset();
    } else if (card) {
      card->Properties.push_back(*property);
    } else {
      RefuseUser(run, number, "a line outside a card (BEGIN:VCARD to END:VCARD)");
    }
  }
  if (card) {
    RefuseUser(run, card->Line, "the card that starts here has no END:VCARD");
  }
}

}  // namespace feteroll::users
