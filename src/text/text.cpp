#include "text/text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "text/grapheme_clusters.h"
#include "text/unicode_widths.h"

namespace feteroll {

BoundedText MakeText(std::string_view bytes) {
  BoundedText t;
  Append(t, bytes);
  return t;
}

bool operator==(const BoundedText& a, const BoundedText& b) { return View(a) == View(b); }

namespace {

using unicode::GraphemeBreak;

struct ClusterProperty {
  GraphemeBreak Break = GraphemeBreak::Other;
  bool Pictographic = false;  // Extended_Pictographic
};

// The properties of U+0000 to U+1FFF (the alphabets, the Indic scripts,
// the Hangul jamo), one byte each, spread out from the table when the
// program is compiled: Break, and 0x80 for Extended_Pictographic.
constexpr char32_t kDenseClusterProperties = 0x2000;
constexpr auto kLowClusterProperties = [] {
  std::array<std::uint8_t, kDenseClusterProperties> low{};
  for (const unicode::ClusterRange& r : unicode::kClusterRanges) {
    for (char32_t c = r.First; c <= r.Last && c < kDenseClusterProperties; ++c) {
      low[c] = static_cast<std::uint8_t>(static_cast<unsigned>(r.Break) | (r.Pictographic ? 0x80U : 0U));
    }
  }
  return low;
}();

ClusterProperty ClusterPropertyOf(char32_t code) {
  if (code < kDenseClusterProperties) {
    const unsigned p = kLowClusterProperties[code];
    return {static_cast<GraphemeBreak>(p & 0x7FU), (p & 0x80U) != 0};
  }
  const auto& ranges = unicode::kClusterRanges;
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), code,
                                      [](char32_t c, const unicode::ClusterRange& r) { return c < r.First; });
  if (after == ranges.begin() || std::prev(after)->Last < code) {
    return {};
  }
  return {std::prev(after)->Break, std::prev(after)->Pictographic};
}

// The start of the character that ends right before byte `at` (above 0) of
// UTF-8 text.
std::size_t PreviousStart(std::string_view bytes, std::size_t at) {
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(bytes[start]) & 0xC0U) == 0x80U) {
    --start;
  }
  return start;
}

ClusterProperty ClusterPropertyAt(std::string_view bytes, std::size_t at) {
  return ClusterPropertyOf(ReadUtf8Char(bytes, at).CodePoint);
}

// Whether a cluster of UTF-8 text ends before the character that starts at
// byte `at` (above 0), by the rules GB3 to GB999 of UAX #29: the characters
// on both sides decide, and where they are a ZWJ and a pictograph (GB11) or
// two regional indicators (GB12, GB13), the run of characters before. Where
// either side is no whole character (bytes that are not UTF-8, which no
// caller then asks about), a cluster ends.
bool EndsCluster(std::string_view bytes, std::size_t at) {
  using B = GraphemeBreak;
  const Utf8Char after = ReadUtf8Char(bytes, at);
  const std::size_t previous = PreviousStart(bytes, at);
  const Utf8Char before = ReadUtf8Char(bytes, previous);
  if (after.Length == 0 || before.Length == 0 || previous + static_cast<std::size_t>(before.Length) != at) {
    return true;
  }
  const ClusterProperty next = ClusterPropertyOf(after.CodePoint);
  const B p = ClusterPropertyOf(before.CodePoint).Break;
  const B n = next.Break;
  if (p == B::CR && n == B::LF) {
    return false;  // GB3
  }
  if (p == B::Control || p == B::CR || p == B::LF || n == B::Control || n == B::CR || n == B::LF) {
    return true;  // GB4, GB5
  }
  if ((p == B::L && (n == B::L || n == B::V || n == B::LV || n == B::LVT)) ||
      ((p == B::LV || p == B::V) && (n == B::V || n == B::T)) || ((p == B::LVT || p == B::T) && n == B::T)) {
    return false;  // GB6, GB7, GB8: Hangul syllables
  }
  if (n == B::Extend || n == B::ZWJ || n == B::SpacingMark || p == B::Prepend) {
    return false;  // GB9, GB9a, GB9b
  }
  if (p == B::ZWJ && next.Pictographic) {
    // GB11: a pictograph, Extend characters, the ZWJ, a pictograph.
    for (std::size_t at2 = previous; at2 > 0;) {
      at2 = PreviousStart(bytes, at2);
      const ClusterProperty c = ClusterPropertyAt(bytes, at2);
      if (c.Pictographic) {
        return false;
      }
      if (c.Break != B::Extend) {
        break;
      }
    }
    return true;
  }
  if (p == B::RegionalIndicator && n == B::RegionalIndicator) {
    // GB12, GB13: regional indicators pair from the first of their run.
    int run = 1;
    for (std::size_t at2 = previous; at2 > 0;) {
      at2 = PreviousStart(bytes, at2);
      if (ClusterPropertyAt(bytes, at2).Break != B::RegionalIndicator) {
        break;
      }
      ++run;
    }
    return run % 2 == 0;
  }
  return true;  // GB999
}

// The last cluster boundary at or before `limit` (below the bytes' length)
// in UTF-8 text, found from `limit` back: bytes that are valid UTF-8 as far
// as the character that begins at or before it, which is whole.
std::size_t ClusterCut(std::string_view bytes, std::size_t limit) {
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(bytes[at]) & 0xC0U) == 0x80U) {
    --at;
  }
  while (at > 0 && !EndsCluster(bytes, at)) {
    at = PreviousStart(bytes, at);
  }
  return at;
}

}  // namespace

namespace {

// Follows the whole of a cut text through more of its bytes: whether it is
// still valid UTF-8 (RFC 3629, by the same ranges as ReadUtf8Char), whether
// it holds a byte of 0x80 or more, and what its last character still owes.
void FollowWhole(CutWhole& w, std::string_view bytes) {
  for (const char byte : bytes) {
    if (w.Invalid) {
      return;  // such a whole is cut at 255 bytes, whatever follows
    }
    const auto b = static_cast<unsigned char>(byte);
    w.WideByte = w.WideByte || b >= 0x80;
    if (w.Pending > 0) {
      w.Invalid = b < w.NextLow || b > w.NextHigh;
      --w.Pending;
      w.NextLow = 0x80;
      w.NextHigh = 0xBF;
      continue;
    }
    if (b < 0x80) {
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      w.Pending = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      w.Pending = 2;
      w.NextLow = b == 0xE0 ? 0xA0 : 0x80;
      w.NextHigh = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      w.Pending = 3;
      w.NextLow = b == 0xF0 ? 0x90 : 0x80;
      w.NextHigh = b == 0xF4 ? 0x8F : 0xBF;
    } else {
      w.Invalid = true;
    }
  }
}

bool WholeIsUtf8Text(const CutWhole& w) { return w.WideByte && !w.Invalid && w.Pending == 0; }

// Where the cut of a text's whole falls: before a cluster of UTF-8 text that
// the 255th byte splits, else at 255.
std::uint8_t CutOfWhole(const CutWhole& w) {
  return WholeIsUtf8Text(w) ? w.ClusterEnd : static_cast<std::uint8_t>(kMaxTextLength);
}

// A join that a cut decides: the whole grows past 255 bytes, or it did so
// before.
void AppendPastTheCut(BoundedText& s, std::string_view tail) {
  CutWhole& w = s.Whole;
  if (!w.Dropped) {
    // The first 255 bytes of the whole are kept, and from here on the text
    // follows the whole to know where its cut falls.
    const std::size_t room = kMaxTextLength - s.Length;
    w = CutWhole{};
    w.Dropped = true;
    FollowWhole(w, std::string_view(s.Chars.data(), s.Length));
    std::memcpy(s.Chars.data() + s.Length, tail.data(), room);
    FollowWhole(w, tail.substr(0, room));
    tail.remove_prefix(room);
  }
  FollowWhole(w, tail);
  const std::size_t held = std::min<std::size_t>(tail.size(), w.Beyond.size() - w.BeyondLength);
  if (held > 0) {
    // The bytes that decide the cut are still coming in: the whole's first
    // 259 bytes, which hold every character that begins up to the 255th byte
    // (once the whole is valid UTF-8) and so what decides each boundary.
    std::memcpy(w.Beyond.data() + w.BeyondLength, tail.data(), held);
    w.BeyondLength = static_cast<std::uint8_t>(w.BeyondLength + held);
    std::array<char, kMaxTextLength + 4> front{};
    std::memcpy(front.data(), s.Chars.data(), kMaxTextLength);
    std::memcpy(front.data() + kMaxTextLength, w.Beyond.data(), w.BeyondLength);
    w.ClusterEnd = static_cast<std::uint8_t>(
        ClusterCut(std::string_view(front.data(), kMaxTextLength + w.BeyondLength), kMaxTextLength));
  }
  s.Length = CutOfWhole(w);
}

// Kept out of AppendChar, whose every other call only stores a byte.
[[gnu::noinline]] void AppendByteToTheCut(BoundedText& s, char c) { AppendPastTheCut(s, std::string_view(&c, 1)); }

}  // namespace

void Append(BoundedText& s, std::string_view tail) {
  if (tail.size() <= std::size_t{kMaxTextLength} - s.Length && !s.Whole.Dropped) {
    if (!tail.empty()) {
      std::memcpy(s.Chars.data() + s.Length, tail.data(), tail.size());
      s.Length = static_cast<std::uint8_t>(s.Length + tail.size());
    }
    return;
  }
  AppendPastTheCut(s, tail);
}

void Append(BoundedText& s, const BoundedText& tail) { Append(s, View(tail)); }

void AppendChar(BoundedText& s, char c) {
  if (s.Length < kMaxTextLength && !s.Whole.Dropped) {
    s.Chars[s.Length] = c;
    ++s.Length;
    return;
  }
  AppendByteToTheCut(s, c);
}

BoundedText Join(const BoundedText& a, const BoundedText& b) {
  BoundedText r = a;
  Append(r, b);
  return r;
}

BoundedText CutTo(const BoundedText& s, int capacity) {
  const std::string_view kept = View(s);
  const auto limit = static_cast<std::size_t>(std::clamp(capacity, 0, kMaxTextLength));
  if (!s.Whole.Dropped) {
    return kept.size() <= limit ? s : MakeText(kept.substr(0, CutLength(kept, limit)));
  }
  // The whole decides. Its kept bytes end at a cluster boundary (or at 255
  // where it is no UTF-8 text), so the clusters they hold are the whole's.
  if (limit >= kept.size()) {
    return MakeText(kept);
  }
  return MakeText(kept.substr(0, WholeIsUtf8Text(s.Whole) ? ClusterCut(kept, limit) : limit));
}

BoundedText SubText(const BoundedText& s, std::int16_t start, std::int16_t count) {
  const int from = start < 1 ? 1 : start;
  if (from > s.Length) {
    return {};
  }
  const int kept = std::min(count < 0 ? 0 : static_cast<int>(count), s.Length - from + 1);
  return MakeText(View(s).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(kept)));
}

int CharPos(const BoundedText& s, char c) {
  const std::size_t at = View(s).find(c);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

namespace {

// Value of c as a digit of the base, or -1.
int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (hex && c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (hex && c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

ParseResult FailAt(int pos) { return {0, static_cast<std::uint16_t>(pos)}; }

}  // namespace

ParseResult ParseInt(const BoundedText& s) {
  const int len = s.Length;
  int p = 1;
  while (p <= len && CharAt(s, p) == ' ') {
    ++p;
  }
  if (p > len) {
    return FailAt(p);
  }
  bool negative = false;
  if (CharAt(s, p) == '+' || CharAt(s, p) == '-') {
    negative = CharAt(s, p) == '-';
    ++p;
    if (p > len) {
      return FailAt(p);
    }
  }
  bool hex = false;
  if (CharAt(s, p) == '$') {
    hex = true;
    ++p;
    if (p > len) {
      return FailAt(p);
    }
  }
  const std::uint32_t base = hex ? 16 : 10;
  std::uint32_t acc = 0;
  while (p <= len) {
    const int digit = DigitValue(CharAt(s, p), hex);
    if (digit < 0) {
      break;
    }
    if (acc >= 268435456U) {
      return FailAt(p);
    }
    acc = acc * base + static_cast<std::uint32_t>(digit);
    ++p;
  }
  if (p <= len) {
    return FailAt(p);
  }
  if (!hex && ((!negative && acc > 2147483647U) || (negative && acc > 2147483648U))) {
    return FailAt(p);
  }
  if (negative) {
    acc = 0U - acc;  // 2^32 - A, modulo 2^32
  }
  return {static_cast<std::int32_t>(acc), 0};
}

std::int32_t LeadingInt(const BoundedText& s) {
  if (IsEmpty(s)) {
    return 0;
  }
  const ParseResult whole = ParseInt(s);
  if (whole.FailPos == 0) {
    return whole.Value;
  }
  // Convert once more, cut before the character at which it failed; a
  // failure there (FailPos is then non-zero) leaves Value at 0.
  return ParseInt(SubText(s, 1, static_cast<std::int16_t>(whole.FailPos - 1))).Value;
}

BoundedText IntToStr(std::int32_t v) {
  // Work on the magnitude in unsigned arithmetic so that -2^31 needs no
  // special case.
  std::uint32_t magnitude = v < 0 ? 0U - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  // Written from the back: "-2147483648" is the longest, 11 characters.
  std::array<char, 11> digits{};
  std::size_t first = digits.size();
  do {
    digits[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (v < 0) {
    digits[--first] = '-';
  }
  BoundedText t;
  t.Length = static_cast<std::uint8_t>(digits.size() - first);
  std::copy(digits.begin() + static_cast<std::ptrdiff_t>(first), digits.end(), t.Chars.begin());
  return t;
}

BoundedText TwoDigit(std::int32_t v) {
  BoundedText t = IntToStr(v);
  if (t.Length == 1) {
    t.Chars[1] = t.Chars[0];
    t.Chars[0] = '0';
    t.Length = 2;
  }
  return t;
}

std::string Quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 warns (-Wrestrict) about the inlined
  // copies of "\"" + std::string(text) in optimised builds.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

Utf8Char ReadUtf8Char(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) {
    return {};
  }
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) {
    return {1, lead};
  }
  // The lead byte gives the length and the range of the first continuation
  // byte, which rules out overlong forms, surrogates and code points past
  // U+10FFFF (RFC 3629, section 4).
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {};
  }
  if (bytes.size() - at < static_cast<std::size_t>(length)) {
    return {};
  }
  for (int i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) {
      return {};
    }
    code = (code << 6U) | (c & 0x3FU);
  }
  return {length, code};
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = ReadUtf8Char(bytes, at);
    if (c.Length == 0) {
      return false;
    }
    at += static_cast<std::size_t>(c.Length);
  }
  return true;
}

bool IsUtf8Text(std::string_view bytes) {
  const bool wide =
      std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return wide && IsValidUtf8(bytes);
}

namespace {

std::string Shown(std::string_view bytes, bool lineEndsPass) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  const auto escape = [&shown, kHex](std::string_view part) {
    for (const char byte : part) {
      const auto b = static_cast<unsigned char>(byte);
      shown += "\\x";
      shown += kHex[b >> 4U];
      shown += kHex[b & 0x0FU];
    }
  };
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = ReadUtf8Char(bytes, at);
    const std::size_t length = c.Length == 0 ? 1 : static_cast<std::size_t>(c.Length);
    const std::string_view part = bytes.substr(at, length);
    const auto first = static_cast<unsigned char>(part[0]);
    bool control = false;
    if (c.Length == 0) {
      control = first >= 0x80 && first <= 0x9F;  // a lone byte of the C1 range
    } else if (c.CodePoint < 0x20) {
      const bool lineEnd = lineEndsPass && (c.CodePoint == '\n' ||
                                            (c.CodePoint == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n'));
      control = c.CodePoint != '\t' && !lineEnd;
    } else {
      control = c.CodePoint == 0x7F || (c.CodePoint >= 0x80 && c.CodePoint <= 0x9F);
    }
    // The controls of the text's direction (embeddings, overrides,
    // isolates) can make a name read otherwise than its bytes: shown by
    // their code point.
    const bool bidi = c.Length > 0 && ((c.CodePoint >= 0x202A && c.CodePoint <= 0x202E) ||
                                       (c.CodePoint >= 0x2066 && c.CodePoint <= 0x2069));
    if (control) {
      escape(part);
    } else if (bidi) {
      shown += "\\u{";
      shown += kHex[(c.CodePoint >> 12U) & 0x0FU];
      shown += kHex[(c.CodePoint >> 8U) & 0x0FU];
      shown += kHex[(c.CodePoint >> 4U) & 0x0FU];
      shown += kHex[c.CodePoint & 0x0FU];
      shown += '}';
    } else {
      shown.append(part);
    }
    at += length;
  }
  return shown;
}

}  // namespace

std::string ShownToTerminal(std::string_view bytes) { return Shown(bytes, true); }

std::string ShownOnOneLine(std::string_view bytes) { return Shown(bytes, false); }

std::string QuotedOnOneLine(std::string_view text) { return Quoted(ShownOnOneLine(text)); }

int CharColumns(char32_t codePoint) {
  if (codePoint < 0x80) {
    return 1;  // the first rule: the letters of the names are mostly these
  }
  const auto& ranges = unicode::kWidthRanges;
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), codePoint,
                                      [](char32_t c, const unicode::WidthRange& r) { return c < r.First; });
  if (after == ranges.begin() || std::prev(after)->Last < codePoint) {
    return 1;
  }
  return std::prev(after)->Columns;
}

int TextColumns(std::string_view bytes) {
  if (!IsUtf8Text(bytes)) {
    return static_cast<int>(bytes.size());
  }
  int columns = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = ReadUtf8Char(bytes, at);
    columns += CharColumns(c.CodePoint);
    at += static_cast<std::size_t>(c.Length);
  }
  return columns;
}

std::size_t CutLength(std::string_view whole, std::size_t limit) {
  if (whole.size() <= limit) {
    return whole.size();
  }
  return IsUtf8Text(whole) ? ClusterCut(whole, limit) : limit;
}

std::size_t ColumnCutLength(std::string_view bytes, int columns) {
  if (!IsUtf8Text(bytes)) {
    return static_cast<std::size_t>(std::clamp(columns, 0, static_cast<int>(bytes.size())));
  }
  // The characters that fit (the columns only grow), then back to the start
  // of the cluster that the first one that does not fit belongs to.
  int taken = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Char c = ReadUtf8Char(bytes, at);
    taken += CharColumns(c.CodePoint);
    if (taken > columns) {
      return ClusterCut(bytes, at);
    }
    at += static_cast<std::size_t>(c.Length);
  }
  return at;
}

}  // namespace feteroll
