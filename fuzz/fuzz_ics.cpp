// A user file's bytes through the calendar export, record by record: every
// line ends in CR LF and holds at most 75 bytes, no fold falls inside a
// character, and each event's texts come back whole through unfolding and
// unescaping. The folding is also given the bytes themselves, which need not
// be UTF-8, and must take some of them with each fold.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "birthdays/user_record.h"
#include "fuzz_common.h"
#include "ics_export.h"
#include "support/model.h"

namespace {

using namespace feteroll;
using feteroll::fuzz::Check;

// The lines of a calendar with their folds undone; checks each line.
std::vector<std::string> Unfolded(const std::string& ics) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < ics.size()) {
    const std::size_t end = ics.find("\r\n", from);
    Check(end != std::string::npos, "a line without CR LF");
    const std::string_view line = std::string_view(ics).substr(from, end - from);
    Check(line.size() <= 75, "a line over 75 bytes");
    Check(line.find_first_of("\r\n") == std::string_view::npos, "CR or LF inside a line");
    if (line.starts_with(' ')) {
      Check(!lines.empty(), "a calendar that starts with a folded line");
      Check(line.size() > 1, "a fold that takes no byte");
      lines.back().append(line.substr(1));
    } else {
      lines.emplace_back(line);
    }
    from = end + 2;
  }
  return lines;
}

// A TEXT value as it was before it was escaped.
std::string Unescaped(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      Check(value[i] != ';' && value[i] != ',', "a separator not escaped in a text");
      text += value[i];
      continue;
    }
    Check(i + 1 < value.size(), "a text that ends in a lone backslash");
    const char next = value[++i];
    Check(next == '\\' || next == ';' || next == ',' || next == 'n', "an escape RFC 5545 has not");
    text += next == 'n' ? '\n' : next;
  }
  return text;
}

// A record's text as the calendar holds it: UTF-8 as it is, other bytes
// read as Latin-1; control characters but TAB and LF left out.
std::string AsCalendarText(std::string_view bytes) {
  std::string text;
  const bool utf8 = model::IsValidUtf8(std::string(bytes));
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) {
      continue;
    }
    if (utf8 || byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// The export of each leap-day choice, kept from run to run: working out the
// listing cycle costs far more than one input.
users::IcsExport& ExportFor(bool feb28) {
  static users::IcsExport march1 = users::StartIcs({{LeapDay::March1}, "20260101T000000Z", "0"});
  static users::IcsExport february28 = users::StartIcs({{LeapDay::February28}, "20260101T000000Z", "0"});
  users::IcsExport& run = feb28 ? february28 : march1;
  run.SameHash.clear();
  run.Records = 0;
  run.ReadAsLatin1 = false;
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Any bytes as one line, which starts with a name as a content line does
  // and holds no line end.
  std::string line = "X:";
  for (const char c : bytes) {
    if (c != '\r' && c != '\n') {
      line += c;
    }
  }
  const std::vector<std::string> folded = Unfolded(users::FoldedLine(line));
  Check(folded.size() == 1 && folded[0] == line, "folding changed the bytes");

  users::IcsExport& run = ExportFor((data[0] & 1) != 0);
  std::string ics = users::IcsBegin(run.Options);
  for (std::size_t at = 0; at + kUserRecordSize <= bytes.size(); at += kUserRecordSize) {
    const std::string_view record = std::string_view(bytes).substr(at, kUserRecordSize);
    std::string events;
    std::vector<std::string> notes;
    users::AddIcsRecord(run, record, events, notes);
    Check(events.empty() != notes.empty(), "a record gave both events and a note, or neither");
    ics += events;

    const auto* fields = reinterpret_cast<const std::uint8_t*>(record.data());
    const std::string handle = AsCalendarText(RecordText(fields, kHandleOffset, kHandleRoom));
    const std::string realName = AsCalendarText(RecordText(fields, kRealNameOffset, kRealNameRoom));
    const std::string location = AsCalendarText(RecordText(fields, kLocationOffset, kLocationRoom));
    std::string description = handle;
    if (!location.empty()) {
      description += (description.empty() ? "" : ", ") + location;
    }
    for (const std::string& property : Unfolded(events)) {
      if (property.starts_with("SUMMARY:")) {
        Check(Unescaped(property.substr(8)) == (realName.empty() ? handle : realName), "the summary changed");
      } else if (property.starts_with("DESCRIPTION:")) {
        Check(Unescaped(property.substr(12)) == description, "the description changed");
      }
    }
  }
  std::vector<std::string> notes;
  ics += users::IcsEnd(run, notes);
  // Texts not UTF-8 are read as Latin-1, so every fold falls between
  // characters of valid UTF-8.
  Check(model::IsValidUtf8(ics), "a calendar that is not UTF-8");
  for (std::size_t at = ics.find("\r\n "); at != std::string::npos; at = ics.find("\r\n ", at + 1)) {
    Check(at + 3 < ics.size() && (static_cast<unsigned char>(ics[at + 3]) & 0xC0) != 0x80, "a fold inside a character");
  }
  Unfolded(ics);
  return 0;
}
