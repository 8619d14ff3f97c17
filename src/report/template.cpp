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

std::vector<std::string_view> RawTemplateLines(std::string_view bytes) {
  const std::string_view text = BeforeEndOfFile(bytes);
  const bool unixText = IsUnixText(text);
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(unixText ? kLf : kCr, at);
    lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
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

std::vector<BoundedText> TemplateLines(std::string_view bytes) {
  std::vector<BoundedText> lines;
  // Past 255 characters the rest of a line is skipped.
  for (const std::string_view line : RawTemplateLines(bytes)) {
    lines.push_back(MakeText(line));
  }
  return lines;
}

TemplateLine ReadTemplateLine(const BoundedText& line) {
  if (IsEmpty(line)) {
    return {};
  }
  if (CharAt(line, 1) == ';') {
    return {TemplateLineKind::Comment, 0, {}};
  }
  const std::int32_t n = LeadingInt(line);
  if (n < 1 || n > kSlotCount) {
    return {TemplateLineKind::NoSlot, n, {}};
  }
  // The text after the first blank; the whole line when there is none.
  const int blank = CharPos(line, ' ');
  return {TemplateLineKind::Slot, n, SubText(line, static_cast<std::int16_t>(blank + 1), kMaxTextLength)};
}

std::optional<TemplateSlots> LoadTemplate(std::string_view bytes) {
  TemplateSlots slots;
  bool setsASlot = false;
  for (const BoundedText& line : TemplateLines(bytes)) {
    const TemplateLine read = ReadTemplateLine(line);
    if (read.Kind == TemplateLineKind::Slot) {
      slots.Lines[static_cast<std::size_t>(read.Number)] = read.Text;
      setsASlot = true;
    }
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
