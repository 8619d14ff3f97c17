// Bounded text and number conversion.
//
// Every text the program handles is a BoundedText: 0 to 255 single-byte
// characters, positions counted from 1, compared byte by byte. Storing into a
// smaller place keeps the first characters, joining keeps the first 255, and
// no operation here ever fails. Where a text is UTF-8 text (see below), a cut
// never splits a character as a reader sees it (an extended grapheme cluster
// of Unicode's UAX #29: a letter and its accents, an emoji sequence, a flag, a
// Hangul syllable of jamo), and its width counts columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace feteroll {

constexpr int kMaxTextLength = 255;

// What a text that a join cut at 255 bytes knows of the whole it was cut
// from, so that the next join goes on with that whole and cuts it once, and
// a cut of the text is the cut of the whole: the first 255 bytes of the whole
// stay in Chars, the next 4 here (with them every character that begins up to
// the 255th byte is whole, and so is what decides whether a cluster ends
// there), and Length is where the cut of the whole falls (where it is UTF-8
// text, before the cluster that the 255th byte would split).
struct CutWhole {
  bool Dropped = false;         // bytes past the 255th were dropped
  std::uint8_t ClusterEnd = 0;  // Dropped: the last cluster boundary up to 255, were the whole UTF-8 text
  bool WideByte = false;        // Dropped: the whole holds a byte of 0x80 or more
  bool Invalid = false;         // Dropped: the whole is no valid UTF-8 up to its open character
  std::uint8_t Pending = 0;     // Dropped: bytes still owed to the whole's last character
  std::uint8_t NextLow = 0x80;  // Dropped: the range of the next of those bytes
  std::uint8_t NextHigh = 0xBF;
  std::uint8_t BeyondLength = 0;  // Dropped: how many of the bytes after the 255th Beyond holds
  std::array<char, 4> Beyond{};   // Dropped: the whole's bytes 256 to 259
};

struct BoundedText {
  std::uint8_t Length = 0;
  std::array<char, kMaxTextLength> Chars{};
  CutWhole Whole{};
};

// Builds a text from raw bytes, keeping the first 255 (the cut falls before
// a cluster of UTF-8 text it would split); from more bytes, a text that a
// join cut.
BoundedText MakeText(std::string_view bytes);
// The characters of a text as a view (valid while the text lives).
inline std::string_view View(const BoundedText& s) { return {s.Chars.data(), s.Length}; }
bool operator==(const BoundedText& a, const BoundedText& b);
inline bool IsEmpty(const BoundedText& s) { return s.Length == 0; }

// Character at position pos (1-based); pos must lie in 1..Length.
inline char CharAt(const BoundedText& s, int pos) { return s.Chars[static_cast<std::size_t>(pos - 1)]; }

// Joining: the result keeps the first 255 characters, fewer where the 255th
// byte would split a cluster of UTF-8 text. A text that a join has cut
// remembers the whole it was cut from, so joins that follow it go on with
// that whole and cut it once; it is UTF-8 text or not as the whole is.
void Append(BoundedText& s, std::string_view tail);
void Append(BoundedText& s, const BoundedText& tail);
void AppendChar(BoundedText& s, char c);
BoundedText Join(const BoundedText& a, const BoundedText& b);
// Storing into a place of the given capacity keeps the first characters (the
// cut falls before a cluster of UTF-8 text it would split). The cut of a text
// that a join cut is the cut of the whole it was cut from; the result is a
// text of its own either way.
BoundedText CutTo(const BoundedText& s, int capacity);

// The characters from position start on, at most count of them.
BoundedText SubText(const BoundedText& s, std::int16_t start, std::int16_t count);
// Position of the first c in s, or 0.
int CharPos(const BoundedText& s, char c);

struct ParseResult {
  std::int32_t Value = 0;
  std::uint16_t FailPos = 0;  // 0 on success, else 1..256
};
// Converts the whole text: blanks, one sign, "$" for hexadecimal, digits.
ParseResult ParseInt(const BoundedText& s);
// The integer at the front of a text; 0 when there is none.
std::int32_t LeadingInt(const BoundedText& s);
// Plain decimal, "-" for negatives.
BoundedText IntToStr(std::int32_t v);
// IntToStr with a "0" in front of a single character.
BoundedText TwoDigit(std::int32_t v);

// The text between double quotes, as messages name a file or a value.
std::string Quoted(std::string_view text);
// Quoted, with the bytes shown as ShownOnOneLine shows them: a command-line
// argument in a message of one line.
std::string QuotedOnOneLine(std::string_view text);

// ---- UTF-8 ----
//
// Texts carry no character set: bytes are bytes. Where they happen to be
// UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF),
// the functions below see characters in them.

// The UTF-8 character that starts at byte `at` of `bytes`: its length, 1 to
// 4, and its code point; Length 0 where no valid character starts there (a
// byte of 0x80 or more that begins no valid sequence, or a sequence cut by
// the end of the bytes).
struct Utf8Char {
  int Length = 0;
  char32_t CodePoint = 0;
};
Utf8Char ReadUtf8Char(std::string_view bytes, std::size_t at);
// True when every byte belongs to a valid UTF-8 character (the empty text
// and plain ASCII too).
bool IsValidUtf8(std::string_view bytes);
// True when the bytes are valid UTF-8 and at least one of them is 0x80 or
// more: UTF-8 text proper, as opposed to ASCII, which keeps the byte rules
// (even where a CR and an LF would make one cluster), and to bytes of some
// other character set.
bool IsUtf8Text(std::string_view bytes);
// The bytes as a terminal may be shown them without being driven by them:
// every byte that could control it is written as \xHH (upper-case hex):
// the C0 controls other than TAB, LF and a CR right before an LF, DEL, both
// bytes of the UTF-8 forms of U+0080 to U+009F, and the bytes 0x80 to 0x9F
// that belong to no valid UTF-8 character. The controls of the text's
// direction (U+202A to U+202E, U+2066 to U+2069) are written as \u{HHHH}.
// Everything else passes as it is.
std::string ShownToTerminal(std::string_view bytes);
// ShownToTerminal with the line ends written as \xHH too (TAB still
// passes): a command-line argument quoted in a message whose one line must
// stay one line.
std::string ShownOnOneLine(std::string_view bytes);

// The columns a character takes, by the first rule that applies: 1 below
// U+0080 and where it is unassigned; 2 where its East_Asian_Width is W or F;
// 0 where its General_Category is Mn, Me or Cf (U+00AD aside, which takes 1),
// and for U+1160 to U+11FF and U+200B; 1 otherwise. The properties are those
// of the Unicode Character Database the build was made with, never the
// locale's.
int CharColumns(char32_t codePoint);
// The columns UTF-8 text takes, the sum of its characters'; any other bytes
// take one column each.
int TextColumns(std::string_view bytes);
// How many bytes of `whole` a cut to at most `limit` bytes keeps: all of
// them where they fit; otherwise, for UTF-8 text, the extended grapheme
// clusters (UAX #29, by the Unicode Character Database the build was made
// with) that fit whole, so the cut backs off to the start of the cluster it
// would split. Bytes that are not UTF-8 text are cut at `limit` exactly.
std::size_t CutLength(std::string_view whole, std::size_t limit);
// How many bytes of UTF-8 text the longest beginning of it that takes at most
// `columns` columns holds: the text with its last clusters dropped while it
// is wider (a cluster takes the columns of its characters). Any other bytes
// count one column each.
std::size_t ColumnCutLength(std::string_view bytes, int columns);

}  // namespace feteroll
