// The import's entry: the input's character set and format told, its reader
// run, and its messages gathered for the user.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/reading.h"
#include "text/text.h"

namespace feteroll::import {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The line at `at`, without its line end.
std::string_view LineAt(std::string_view text, std::size_t at) {
  return text.substr(at, text.find_first_of("\r\n", at) - at);
}

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Where the first line that is not blank starts.
std::size_t FirstFilledLine(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsBlankLine(LineAt(text, at))) {
    const std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      break;
    }
    at = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return at;
}

bool NamesCharset(std::string_view text) {
  for (std::size_t at = text.find('='); at != std::string_view::npos; at = text.find('=', at + 1)) {
    if (at >= 7) {
      std::string word(text.substr(at - 7, 7));
      for (char& c : word) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      }
      if (word == "CHARSET") {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

const FormatRow& RowOf(Format format) {
  for (const FormatRow& row : kFormats) {
    if (row.Is == format) {
      return row;
    }
  }
  return kFormats[0];
}

std::optional<Format> FormatNamed(std::string_view name) {
  for (const FormatRow& row : kFormats) {
    if (row.Name == name) {
      return row.Is;
    }
  }
  return std::nullopt;
}

std::string FormatChoices() {
  std::string choices;
  for (const FormatRow& row : kFormats) {
    choices += choices.empty() ? "" : "|";
    choices.append(row.Name);
  }
  return choices;
}

Format DetectFormat(std::string_view text) {
  // vCards and CSV headers are told by their first line that is not blank
  // (some exports begin with an empty line); a "sep=" line names the CSV
  // delimiter before the header.
  const std::string_view first = LineAt(text, FirstFilledLine(text));
  if (StartsAsVcard(first)) {
    return Format::Vcard;
  }
  return CsvDelimiter(first) ? Format::Csv : Format::List;
}

ImportResult Import(std::string_view input, std::optional<Format> format, const ImportOptions& options) {
  Run run;
  run.Options = options;
  std::string converted;
  std::string_view text = input;
  if (text.starts_with(kUtf8Bom)) {
    text.remove_prefix(kUtf8Bom.size());
  }
  const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
  if (utf16 || !options.Encoding.empty()) {
    // A UTF-16 text says its byte order in its BOM, which iconv reads.
    const std::string charset = utf16 ? "UTF-16" : options.Encoding;
    std::optional<std::string> utf8 = ConvertToUtf8(text, charset);
    if (!utf8) {
      run.Result.Unreadable = utf16 ? "it starts as UTF-16 text (its byte-order mark says so) but is not"
                                    : "it is not " + charset + " text, or iconv knows no " + charset;
      return std::move(run.Result);
    }
    converted = std::move(*utf8);
    text = converted;
    if (text.starts_with(kUtf8Bom)) {
      text.remove_prefix(kUtf8Bom.size());
    }
  }
  const Format from = format.value_or(DetectFormat(text));
  run.Result.From = from;
  // An export in no named set that is not UTF-8 comes from Windows as a
  // rule. The list and the program's own CSV keep their bytes as they are:
  // they are a user file's texts.
  const bool isExport = from == Format::Vcard || (from == Format::Csv && !IsOwnCsv(text));
  if (isExport && !utf16 && options.Encoding.empty() && !IsValidUtf8(text) &&
      !(from == Format::Vcard && NamesCharset(text))) {
    std::optional<std::string> utf8 = ConvertToUtf8(text, "WINDOWS-1252");
    std::string charset = "Windows-1252";
    if (!utf8) {
      utf8 = ConvertToUtf8(text, "ISO-8859-1");
      charset = "ISO-8859-1";
    }
    if (utf8) {
      converted = std::move(*utf8);
      text = converted;
      run.Note(0, "not UTF-8: read as " + charset +
                      ", as Windows programs write their exports; name the file's "
                      "character set with --encoding=NAME where it is another");
    }
  }
  switch (from) {
    case Format::List: ReadList(text, run); break;
    case Format::Csv: ReadCsv(text, run); break;
    case Format::Vcard: ReadVcard(text, run); break;
  }
  return std::move(run.Result);
}

std::vector<std::string> MessageLines(const ImportResult& result, std::string_view inputName, std::size_t count) {
  std::vector<const Message*> messages;
  for (std::size_t i = 0; i < result.Messages.size() && i < count; ++i) {
    messages.push_back(&result.Messages[i]);
  }
  std::stable_sort(messages.begin(), messages.end(),
                   [](const Message* a, const Message* b) { return a->Line < b->Line; });
  const std::string input(inputName);
  std::vector<std::string> lines;
  for (const Message* m : messages) {
    const char* kind = m->Kind == MessageKind::Warning ? "warning: " : m->Kind == MessageKind::Note ? "note: " : "";
    if (m->Count == 1) {
      lines.push_back(input + ":" + (m->Line > 0 ? std::to_string(m->Line) + ":" : "") + " " + kind + m->Text);
      continue;
    }
    std::string line = input + ": " + kind + std::to_string(m->Count) + " " + m->Plural + ": lines ";
    for (std::size_t i = 0; i < m->Lines.size(); ++i) {
      line += i > 0 ? ", " : "";
      line += std::to_string(m->Lines[i]);
    }
    line += m->Count > m->Lines.size() ? ", ... (--verbose names each)" : "";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace feteroll::import
