// The companion's own list: one user per line, handle|real name|location|
// birth date|flags. Empty lines and lines starting with "#" are skipped.
// Inside a field "\|" is a bar, "\\" a backslash, "\#" a "#" and "\xHH" any
// byte; `list` writes them so that `make` gives back the same bytes.
#include <string>
#include <string_view>
#include <vector>

#include "import/reading.h"

namespace feteroll::import {

namespace {

constexpr std::size_t kFieldCount = 5;

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// A list line cut at its bars, the escapes undone. A backslash that starts
// no escape is kept as it stands, with a note.
std::vector<std::string> SplitLine(std::string_view line, std::vector<std::string>& notes) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '|') {
      fields.emplace_back();
      continue;
    }
    if (c != '\\') {
      fields.back() += c;
      continue;
    }
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (next == '|' || next == '\\' || next == '#') {
      fields.back() += next;
      ++i;
    } else if (next == 'x' && i + 3 < line.size() && HexValue(line[i + 2]) >= 0 && HexValue(line[i + 3]) >= 0) {
      fields.back() += static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]));
      i += 3;
    } else {
      notes.push_back(Quoted(line.substr(i, 2)) + " is no escape and is kept as written (a backslash is \\\\)");
      fields.back() += c;
    }
  }
  return fields;
}

void ReadListLine(std::string_view line, std::size_t number, Run& run) {
  std::vector<std::string> notes;
  std::vector<std::string> fields = SplitLine(line, notes);
  if (fields.size() > kFieldCount) {
    RefuseUser(run, number,
               std::to_string(fields.size()) +
                   " fields where a line holds 5 (handle|real name|location|birth date|flags); "
                   "a \"|\" inside a field is written \\|");
    return;
  }
  const std::string flagsText = fields.size() == kFieldCount ? fields[4] : "";
  const std::optional<std::uint8_t> flags = ParseFlags(flagsText);
  if (!flags) {
    RefuseUser(run, number, "flags " + Quoted(flagsText) + " are no number from 0 to 255");
    return;
  }
  WarnUnlessUtf8(run, number, line);
  for (const std::string& note : notes) {
    run.Warn(number, note);
  }
  const std::size_t given = fields.size();
  fields.resize(kFieldCount);
  AddUser(run, number, {fields[0], fields[1], fields[2], fields[3], *flags}, given);
}

}  // namespace

void ReadList(std::string_view text, Run& run) {
  for (const auto& [number, line] : LinesOf(text)) {
    if (!line.empty() && line[0] != '#') {
      ReadListLine(line, number, run);
    }
  }
}

std::string EscapeField(std::string_view text, bool atLineStart) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '|' || c == '\\' || (c == '#' && i == 0 && atLineStart)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4U];
      out += kHex[c & 0xFU];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace feteroll::import
