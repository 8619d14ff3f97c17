// Expanding a line: width sequences, tokens and the two passes.
#include <algorithm>
#include <array>

#include "report/report.h"

namespace feteroll {

namespace {

constexpr char kTilde = '~';

struct PendingWidths {
  std::uint8_t Left = 0;
  std::uint8_t Right = 0;
  std::uint8_t Center = 0;
};

BoundedText Justify(BoundedText value, const PendingWidths& w) {
  if (w.Left > 0) {
    value = PadRight(value, w.Left);
  }
  if (w.Right > 0) {
    value = PadLeft(value, w.Right);
  }
  if (w.Center > 0) {
    value = PadRight(CenterText(value, w.Center), w.Center);
  }
  return value;
}

constexpr auto kBlanks = [] {
  std::array<char, kMaxTextLength> blanks{};
  blanks.fill(' ');
  return blanks;
}();

// `count` blanks (at most 255) as bytes to append.
std::string_view Blanks(int count) { return {kBlanks.data(), static_cast<std::size_t>(count)}; }

// Appends the token value justified by the pending widths to the pass's
// text. A value that is not UTF-8 text under at most one width is justified
// in bytes right here, as PadRight, PadLeft and CenterText would make it
// (no cut or blank of theirs can make such a value UTF-8 text), and its bytes
// go straight to the text without a justified copy in between.
void AppendJustified(BoundedText& out, const BoundedText& value, const PendingWidths& w) {
  const int widths = (w.Left > 0 ? 1 : 0) + (w.Right > 0 ? 1 : 0) + (w.Center > 0 ? 1 : 0);
  if (widths == 0) {
    Append(out, value);
    return;
  }
  const std::string_view bytes = View(value);
  if (widths > 1 || IsUtf8Text(bytes)) {
    Append(out, Justify(value, w));
    return;
  }
  const int length = value.Length;
  if (w.Left > 0) {
    Append(out, bytes.substr(0, std::min<std::size_t>(bytes.size(), w.Left)));
    Append(out, Blanks(std::max(0, w.Left - length)));
  } else if (w.Right > 0) {
    Append(out, Blanks(std::max(0, w.Right - length)));
    Append(out, bytes.substr(0, std::min<std::size_t>(bytes.size(), w.Right)));
  } else {
    // CenterText leaves a value of the width or wider whole, and PadRight
    // then cuts it to the width.
    const int front = std::max(0, (w.Center - length) / 2);
    Append(out, Blanks(front));
    Append(out, bytes.substr(0, std::min<std::size_t>(bytes.size(), w.Center - front)));
    Append(out, Blanks(std::max(0, w.Center - front - length)));
  }
}

// The position after the character of UTF-8 text that goes on at `at`: `at`
// itself where a character starts there (or the line ends), else past the
// continuation bytes.
int CharacterEnd(const BoundedText& line, int at) {
  while (at <= line.Length && (static_cast<unsigned char>(CharAt(line, at)) & 0xC0U) == 0x80U) {
    ++at;
  }
  return at;
}

// What the tokens of one line read.
struct TokenInputs {
  const BirthdayEntry& Entry;
  int LineCount;
  const ReportWindows& Windows;
  const DateNames* Names;
};

// One pass over the line: width sequences set pending widths, tokens are
// replaced by their justified values, everything else is copied.
BoundedText ExpandPass(const BoundedText& line, const TokenInputs& in) {
  BoundedText out;
  PendingWidths widths;
  // Whether the line is UTF-8 text, asked only where a pair is followed by
  // a continuation byte (never in ASCII).
  std::optional<bool> utf8Line;
  const std::string_view bytes = View(line);
  for (int i = 1; i <= line.Length;) {
    // The bytes before the next tilde that a pair follows are plain: they are
    // copied in one go, as the same bytes one by one would be.
    const std::size_t tilde = bytes.find(kTilde, static_cast<std::size_t>(i - 1));
    if (tilde == std::string_view::npos || tilde + 2 >= bytes.size()) {
      Append(out, bytes.substr(static_cast<std::size_t>(i - 1)));
      break;
    }
    if (const auto at = static_cast<int>(tilde) + 1; at > i) {
      Append(out, bytes.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(at - i)));
      i = at;
    }
    LinePiece p = ReadPiece(line, i);
    switch (p.Kind) {
      case PieceKind::Plain: AppendChar(out, CharAt(line, i)); break;
      case PieceKind::Width:
        (p.Second == 'L' ? widths.Left : p.Second == 'R' ? widths.Right : widths.Center) = p.Width;
        break;
      case PieceKind::Copied:
        AppendChar(out, kTilde);
        AppendChar(out, p.First);
        AppendChar(out, p.Second);
        break;
      case PieceKind::Token: {
        // A pair that ends inside a character of UTF-8 text names no token:
        // it stands as written, with the rest of that character, so that its
        // justification keeps the character whole.
        const int end = CharacterEnd(line, i + p.Length);
        if (end != i + p.Length) {
          if (!utf8Line) {
            utf8Line = IsUtf8Text(View(line));
          }
          p.Length = *utf8Line ? end - i : p.Length;
        }
        AppendJustified(out,
                        p.Length == 3
                            ? TokenValue(p.First, p.Second, in.Entry, in.LineCount, in.Windows, in.Names)
                            : SubText(line, static_cast<std::int16_t>(i), static_cast<std::int16_t>(p.Length)),
                        widths);
        widths = PendingWidths{};
        break;
      }
    }
    i += p.Length;
  }
  return out;
}

}  // namespace

BoundedText ExpandLine(const BoundedText& line, const BirthdayEntry& entry, int lineCount, const ReportWindows& windows,
                       const DateNames* names) {
  if (CharPos(line, kTilde) == 0) {
    return line;
  }
  // Two passes, so that a tilde sequence inside a token's value is expanded too.
  const TokenInputs in{entry, lineCount, windows, names};
  BoundedText first = ExpandPass(line, in);
  if (CharPos(first, kTilde) == 0) {
    // The second pass would copy the text as it is: the same characters,
    // taken whole as a text of their own.
    first.Whole = CutWhole{};
    return first;
  }
  return ExpandPass(first, in);
}

LinePiece ReadPiece(const BoundedText& line, int at) {
  const int n = line.Length;
  if (CharAt(line, at) != kTilde || at > n - 2) {
    return {};
  }
  LinePiece p{PieceKind::Token, 3, CharAt(line, at + 1), CharAt(line, at + 2)};
  if (p.First != 'E') {
    return p;
  }
  if (p.Second != 'L' && p.Second != 'R' && p.Second != 'C') {
    p.Kind = PieceKind::Copied;
    return p;
  }
  p.Kind = PieceKind::Width;
  constexpr int kPlainDigits = 9;  // no run of up to 9 digits overflows a conversion
  std::uint32_t value = 0;
  while (at + p.Length <= n && CharAt(line, at + p.Length) >= '0' && CharAt(line, at + p.Length) <= '9') {
    value = value * 10 + static_cast<std::uint32_t>(CharAt(line, at + p.Length) - '0');
    ++p.Length;
  }
  const int digits = p.Length - 3;
  if (digits > kPlainDigits) {
    // A longer run is converted by the rules for numbers too large.
    value = static_cast<std::uint32_t>(
        LeadingInt(SubText(line, static_cast<std::int16_t>(at + 3), static_cast<std::int16_t>(digits))));
  }
  // The low 8 bits: widths count modulo 256, and 0 means no width.
  p.Width = static_cast<std::uint8_t>(value & 0xFFU);
  return p;
}

namespace {

// UTF-8 text is justified in columns: wider, its last characters are
// dropped (and a blank stands for the half of a wide one); narrower, blanks
// make up the columns.
BoundedText PadRightInColumns(std::string_view value, int width) {
  BoundedText r = MakeText(value.substr(0, ColumnCutLength(value, width)));
  for (int i = TextColumns(View(r)); i < width; ++i) {
    AppendChar(r, ' ');
  }
  return r;
}

BoundedText PadLeftInColumns(std::string_view value, int width) {
  const std::string_view kept = value.substr(0, ColumnCutLength(value, width));
  BoundedText r;
  for (int i = TextColumns(kept); i < width; ++i) {
    AppendChar(r, ' ');
  }
  Append(r, kept);
  return r;
}

}  // namespace

// A token value that is UTF-8 text is justified in columns, any other in
// bytes.
BoundedText PadRight(const BoundedText& text, int width) {
  if (IsUtf8Text(View(text))) {
    return PadRightInColumns(View(text), width);
  }
  BoundedText r = CutTo(text, width);
  while (r.Length < width) {
    AppendChar(r, ' ');
  }
  return r;
}

BoundedText PadLeft(const BoundedText& text, int width) {
  if (IsUtf8Text(View(text))) {
    return PadLeftInColumns(View(text), width);
  }
  BoundedText r;
  for (int i = text.Length; i < width; ++i) {
    AppendChar(r, ' ');
  }
  Append(r, text);
  return CutTo(r, width);
}

BoundedText CenterText(const BoundedText& text, int width) {
  const int columns = TextColumns(View(text));
  if (columns >= width) {
    return text;
  }
  BoundedText r;
  for (int i = 0; i < (width - columns) / 2; ++i) {
    AppendChar(r, ' ');
  }
  Append(r, text);
  // Blanks in front may push it past 255 bytes: what is kept is a text of its
  // own, which the justification that follows cuts by its own bytes.
  return r.Whole.Dropped ? MakeText(View(r)) : r;
}

}  // namespace feteroll
