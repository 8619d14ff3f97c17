// Reading a template: its line rules and the slot each line assigns.
#include "report/report.h"

namespace feteroll {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1a';

// The bytes up to the first Ctrl-Z: nothing after it is read.
std::string_view BeforeEndOfFile(std::string_view bytes) { return bytes.substr(0, bytes.find(kCtrlZ)); }

// A template without a CR is a Unix text file: its lines end at LF. (With no
// LF either it is one line, whichever character ends its lines.)
bool IsUnixText(std::string_view text) { return text.find(kCr) == std::string_view::npos; }

}  // namespace

std::vector<BoundedText> TemplateLines(std::string_view bytes) {
  const std::string_view text = BeforeEndOfFile(bytes);
  const bool unixText = IsUnixText(text);
  std::vector<BoundedText> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(unixText ? kLf : kCr, at);
    // Past 255 characters the rest of a line is skipped.
    lines.push_back(MakeText(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
    if (end == std::string_view::npos) {
      break;
    }
    at = end + 1;
    // An LF right after a CR belongs to the line end.
    if (!unixText && at < text.size() && text[at] == kLf) {
      ++at;
    }
  }
  return lines;
}

std::optional<TemplateSlots> LoadTemplate(std::string_view bytes) {
  TemplateSlots slots;
  bool setsASlot = false;
  for (const BoundedText& line : TemplateLines(bytes)) {
    if (IsEmpty(line) || CharAt(line, 1) == ';') {
      continue;
    }
    const std::int32_t n = LeadingInt(line);
    if (n < 1 || n > kSlotCount) {
      continue;
    }
    // The text after the first blank; the whole line when there is none.
    const int blank = CharPos(line, ' ');
    slots.Lines[static_cast<std::size_t>(n)] = SubText(line, static_cast<std::int16_t>(blank + 1), kMaxTextLength);
    setsASlot = true;
  }
  if (!setsASlot) {
    return std::nullopt;
  }
  return slots;
}

bool HasLoneLineFeed(std::string_view bytes) {
  const std::string_view text = BeforeEndOfFile(bytes);
  if (IsUnixText(text)) {
    return false;
  }
  for (std::size_t at = text.find(kLf); at != std::string_view::npos; at = text.find(kLf, at + 1)) {
    if (at == 0 || text[at - 1] != kCr) {
      return true;
    }
  }
  return false;
}

}  // namespace feteroll
