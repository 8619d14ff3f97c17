// Expanding a line: width sequences, tokens and the two passes.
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

// One pass over the line: width sequences set pending widths, tokens are
// replaced by their justified values, everything else is copied.
// What the tokens of one line read.
struct TokenInputs {
  const BirthdayEntry& Entry;
  int LineCount;
  const ReportWindows& Windows;
};

BoundedText ExpandPass(const BoundedText& line, const TokenInputs& in) {
  BoundedText out;
  PendingWidths widths;
  const int n = line.Length;
  int i = 1;
  while (i <= n) {
    const char ch = CharAt(line, i);
    if (ch != kTilde || i > n - 2) {
      AppendChar(out, ch);
      ++i;
      continue;
    }
    const char x = CharAt(line, i + 1);
    const char y = CharAt(line, i + 2);
    if (x == 'E' && (y == 'L' || y == 'R' || y == 'C')) {
      int k = 0;
      BoundedText digits;
      while (i + 3 + k <= n && CharAt(line, i + 3 + k) >= '0' && CharAt(line, i + 3 + k) <= '9') {
        AppendChar(digits, CharAt(line, i + 3 + k));
        ++k;
      }
      // The low 8 bits: widths count modulo 256, and 0 means no width.
      const auto width = static_cast<std::uint8_t>(static_cast<std::uint32_t>(LeadingInt(digits)) & 0xFFU);
      (y == 'L' ? widths.Left : y == 'R' ? widths.Right : widths.Center) = width;
      i += 3 + k;
    } else if (x == 'E') {
      AppendChar(out, kTilde);
      AppendChar(out, x);
      AppendChar(out, y);
      i += 3;
    } else {
      Append(out, Justify(TokenValue(x, y, in.Entry, in.LineCount, in.Windows), widths));
      widths = PendingWidths{};
      i += 3;
    }
  }
  return out;
}

}  // namespace

BoundedText ExpandLine(const BoundedText& line, const BirthdayEntry& entry, int lineCount,
                       const ReportWindows& windows) {
  if (CharPos(line, kTilde) == 0) {
    return line;
  }
  // Two passes, so that a tilde sequence inside a token's value is expanded too.
  const TokenInputs in{entry, lineCount, windows};
  return ExpandPass(ExpandPass(line, in), in);
}

BoundedText PadRight(const BoundedText& text, int width) {
  BoundedText r = CutTo(text, width);
  while (r.Length < width) {
    AppendChar(r, ' ');
  }
  return r;
}

BoundedText PadLeft(const BoundedText& text, int width) {
  BoundedText r;
  for (int i = text.Length; i < width; ++i) {
    AppendChar(r, ' ');
  }
  Append(r, text);
  return CutTo(r, width);
}

BoundedText CenterText(const BoundedText& text, int width) {
  if (text.Length >= width) {
    return text;
  }
  BoundedText r;
  for (int i = 0; i < (width - text.Length) / 2; ++i) {
    AppendChar(r, ' ');
  }
  Append(r, text);
  return r;
}

}  // namespace feteroll
