#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace feteroll {
namespace {

std::string S(const BoundedText& t) { return std::string(View(t)); }

struct LeadingCase {
  std::string Text;
  std::int32_t Expected;
};

void PrintTo(const LeadingCase& c, std::ostream* os) { *os << '"' << c.Text << '"'; }

class LeadingIntTable : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingIntTable, ReadsTheNumberAtTheFront) {
  EXPECT_EQ(LeadingInt(MakeText(GetParam().Text)), GetParam().Expected) << '"' << GetParam().Text << '"';
}

INSTANTIATE_TEST_SUITE_P(EveryRow, LeadingIntTable,
                         ::testing::Values(LeadingCase{"", 0}, LeadingCase{"12 abc", 12}, LeadingCase{"abc", 0},
                                           LeadingCase{" 7x", 7}, LeadingCase{"  ", 0}, LeadingCase{"\t5", 0},
                                           LeadingCase{"03", 3}, LeadingCase{"3-", 3}, LeadingCase{"-12x", -12},
                                           LeadingCase{"+5", 5}, LeadingCase{"-", 0}, LeadingCase{"+-5", 0},
                                           LeadingCase{"1e3", 1}, LeadingCase{"0x1F", 0}, LeadingCase{"$1F", 31},
                                           LeadingCase{"$1fz", 31}, LeadingCase{"$", 0}, LeadingCase{"$FFFFFFFF", -1},
                                           LeadingCase{"2147483647", 2147483647}, LeadingCase{"2147483648", 0},
                                           LeadingCase{"-2147483648", -2147483647 - 1}, LeadingCase{"-2147483649", 0},
                                           LeadingCase{"3000000000", 300000000}, LeadingCase{"99999999999", 999999999},
                                           LeadingCase{"$100000000", 268435456}, LeadingCase{"-$1", -1}));

TEST(ParseInt, FailsAtTheDocumentedPositions) {
  EXPECT_EQ(ParseInt(MakeText(" 7x")).FailPos, 3);
  EXPECT_EQ(ParseInt(MakeText("12 abc")).FailPos, 3);
  EXPECT_EQ(ParseInt(MakeText("")).FailPos, 1);
  EXPECT_EQ(ParseInt(MakeText("2147483648")).FailPos, 11);
  EXPECT_EQ(ParseInt(MakeText("99999999999")).FailPos, 10);
  EXPECT_EQ(ParseInt(MakeText("+")).FailPos, 2);
  EXPECT_EQ(ParseInt(MakeText("-$")).FailPos, 3);
  const ParseResult failed = ParseInt(MakeText("12 abc"));
  EXPECT_EQ(failed.Value, 0);
  const ParseResult ok = ParseInt(MakeText("  -$10"));
  EXPECT_EQ(ok.FailPos, 0);
  EXPECT_EQ(ok.Value, -16);
}

TEST(SubText, ClampsStartAndCount) {
  const BoundedText abc = MakeText("abc");
  EXPECT_EQ(S(SubText(abc, 0, 2)), "ab");
  EXPECT_EQ(S(SubText(abc, 3, 5)), "c");
  EXPECT_EQ(S(SubText(abc, 4, 1)), "");
  EXPECT_EQ(S(SubText(abc, 2, -1)), "");
  EXPECT_EQ(S(SubText(abc, -300, 255)), "abc");
  EXPECT_EQ(S(SubText(BoundedText{}, 1, 1)), "");
}

TEST(CharPos, FindsTheFirstMatch) {
  EXPECT_EQ(CharPos(MakeText("1 Header"), ' '), 2);
  EXPECT_EQ(CharPos(MakeText("12"), ' '), 0);
  EXPECT_EQ(CharPos(BoundedText{}, ' '), 0);
  EXPECT_EQ(CharPos(MakeText(std::string(254, 'a') + "~"), '~'), 255);
}

TEST(BoundedTextRules, JoiningAndStoringKeepTheFirstCharacters) {
  const BoundedText a = MakeText(std::string(200, 'a'));
  const BoundedText b = MakeText(std::string(100, 'b'));
  EXPECT_EQ(S(Join(a, b)), std::string(200, 'a') + std::string(55, 'b'));
  EXPECT_EQ(MakeText(std::string(300, 'x')).Length, 255);
  EXPECT_EQ(S(CutTo(MakeText("abcdef"), 4)), "abcd");
  BoundedText full = MakeText(std::string(255, 'f'));
  AppendChar(full, 'g');
  EXPECT_EQ(S(full), std::string(255, 'f'));
  // Bytes are used unchanged, NUL and high bytes included.
  const std::string raw("\0\xff~", 3);
  EXPECT_EQ(S(MakeText(raw)), raw);
}

// Code points as UTF-8, for the tables below.
std::string U8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Columns, EachCharacterByTheFirstRuleThatApplies) {
  const struct {
    char32_t Code;
    int Columns;
    const char* Why;
  } kCases[] = {
      {U'a', 1, "ASCII"},
      {0x01, 1, "a control below U+0080"},
      {0x7F, 1, "DEL, the last code point below U+0080"},
      {0x80, 1, "a C1 control, from the table"},
      {0xE9, 1, "a Latin letter"},
      {0x0301, 0, "a combining mark (Mn)"},
      {0x20DD, 0, "an enclosing mark (Me)"},
      {0x200D, 0, "a format character (Cf)"},
      {0x00AD, 1, "the soft hyphen, a Cf that takes a column"},
      {0x200B, 0, "the zero width space"},
      {0x1160, 0, "the first Hangul vowel filler"},
      {0x11FF, 0, "the last Hangul final consonant"},
      {0x1100, 2, "a Hangul initial consonant (W)"},
      {0x5C71, 2, "a CJK ideograph (W)"},
      {0xFF21, 2, "a fullwidth letter (F)"},
      {0x1F382, 2, "an emoji (W)"},
      {0x302A, 2, "a combining mark that is wide: W comes first"},
      {0x0378, 1, "an unassigned code point"},
      {0x2FFFD, 1, "unassigned in plane 2, whose default width is W"},
      {0xE000, 1, "private use"},
      {0x10FFFF, 1, "the last code point, unassigned"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CharColumns(c.Code), c.Columns) << c.Why;
    EXPECT_EQ(TextColumns("x" + U8(c.Code)), 1 + c.Columns) << c.Why;
  }
}

TEST(Columns, OfUtf8TextAndOfOtherBytes) {
  const struct {
    std::string Bytes;
    int Columns;
  } kCases[] = {
      {"", 0},
      {"Ada Quill", 9},
      {"Jos\xC3\xA9 M\xC3\xBCller-\xC3\x85str\xC3\xB6m", 18},
      {"\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", 8},  // 4 ideographs
      {"Zo\xC3\xAB \xF0\x9F\x8E\x82", 6},                       // an emoji takes 2
      {"Rene\xCC\x81"
       "e",
       5},                      // the accent takes none
      {"Jos\xE9", 4},           // Latin-1: a column a byte
      {"\xC0\xAF", 2},          // an overlong form: not UTF-8
      {"\xE5\xB1\xB1\xFF", 4},  // one invalid byte makes all of it bytes
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xE5\xB1", 2},          // a character cut short
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TextColumns(c.Bytes), c.Columns) << ::testing::PrintToString(c.Bytes);
  }
}

TEST(Cut, FallsBeforeACharacterItWouldSplit) {
  // A cut at each byte of a character of 2, 3 and 4 bytes, between "ab" and "c".
  for (const std::string character : {"\xC3\xA9", "\xE5\xB1\xB1", "\xF0\x9F\x8E\x82"}) {
    const std::string whole = "ab" + character + "c";
    for (std::size_t limit = 0; limit <= whole.size(); ++limit) {
      const bool inside = limit > 2 && limit < 2 + character.size();
      const std::size_t expected = inside ? 2 : limit;
      EXPECT_EQ(CutLength(whole, limit), expected) << character.size() << "-byte character, cut at " << limit;
      EXPECT_EQ(S(CutTo(MakeText(whole), static_cast<int>(limit))), whole.substr(0, expected));
    }
  }
  // Text that is not UTF-8 is cut at the byte, a character of it or not.
  EXPECT_EQ(CutLength("Jos\xE9x", 4), 4U);
  EXPECT_EQ(CutLength("\xC3\xA9\xFF", 1), 1U);  // valid at the front, but not UTF-8 text as a whole
  EXPECT_EQ(CutLength("a\xC0\xAF", 2), 2U);     // overlong
  EXPECT_EQ(CutLength("ab", 5), 2U);
}

TEST(BoundedTextRules, AJoinIsCutOnceAsTheWholeItWouldHaveBeen) {
  const std::string e = "\xC3\xA9";
  const std::string a254(254, 'a');
  // The 255th byte would split the character: the text ends before it, and
  // nothing shorter slips in behind it later.
  BoundedText t = MakeText(a254 + e);
  EXPECT_EQ(S(t), a254);
  Append(t, "\".");
  AppendChar(t, 'x');
  EXPECT_EQ(S(t), a254);
  // Each piece fits, the whole does not: a character split over two pieces.
  BoundedText pieces = MakeText(std::string(253, 'a'));
  Append(pieces, "\xE5");
  Append(pieces, "\xB1\xB1");
  Append(pieces, "b");
  EXPECT_EQ(S(pieces), std::string(253, 'a'));
  // The whole decides: a later byte that is no UTF-8 makes it bytes, cut at 255.
  BoundedText broken = MakeText(a254 + e);
  Append(broken, "\xFF");
  EXPECT_EQ(S(broken), a254 + "\xC3");
  // So does a character the whole leaves open at its end.
  BoundedText open = MakeText(a254 + e + "\xE5");
  EXPECT_EQ(S(open), a254 + "\xC3");
  Append(open, "\xB1\xB1");
  EXPECT_EQ(S(open), a254);
  // A join of two texts keeps the whole characters that fit.
  std::string accents;
  for (int i = 0; i < 30; ++i) {
    accents += e;
  }
  EXPECT_EQ(S(Join(MakeText(std::string(200, 'a')), MakeText(accents))), std::string(200, 'a') + accents.substr(0, 54));
  // ASCII and bytes of another character set keep the byte rules.
  EXPECT_EQ(S(MakeText(a254 + "\xE9\xE9")), a254 + "\xE9");
  EXPECT_EQ(MakeText(std::string(300, 'x')).Length, 255);
}

TEST(IntToStrAndTwoDigit, WritePlainDecimal) {
  EXPECT_EQ(S(IntToStr(0)), "0");
  EXPECT_EQ(S(IntToStr(-7)), "-7");
  EXPECT_EQ(S(IntToStr(2147483647)), "2147483647");
  EXPECT_EQ(S(IntToStr(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(S(TwoDigit(7)), "07");
  EXPECT_EQ(S(TwoDigit(0)), "00");
  EXPECT_EQ(S(TwoDigit(-7)), "-7");
  EXPECT_EQ(S(TwoDigit(10)), "10");
  EXPECT_EQ(S(TwoDigit(123)), "123");
  EXPECT_EQ(S(TwoDigit(1995)), "1995");
}

struct Utf8Case {
  std::string Bytes;
  bool Valid;
  bool Text;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
  for (const char b : c.Bytes) {
    *os << "\\x" << std::hex << (static_cast<unsigned>(b) & 0xFFU);
  }
}

class Utf8Table : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, TellsValidUtf8AndUtf8Text) {
  EXPECT_EQ(IsValidUtf8(GetParam().Bytes), GetParam().Valid);
  EXPECT_EQ(IsUtf8Text(GetParam().Bytes), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, Utf8Table,
                         ::testing::Values(Utf8Case{"", true, false}, Utf8Case{"Ada", true, false},
                                           Utf8Case{"Jos\xC3\xA9", true, true},               // two bytes
                                           Utf8Case{"\xE5\xB1\xB1\xE7\x94\xB0", true, true},  // three
                                           Utf8Case{"\xF0\x9F\x8E\x82", true, true},          // four
                                           Utf8Case{"\xF4\x8F\xBF\xBF", true, true},          // U+10FFFF
                                           Utf8Case{"Jos\xE9", false, false},                 // Latin-1
                                           Utf8Case{"Jos\xC3", false, false},                 // cut at the end
                                           Utf8Case{"\xC0\xAF", false, false},                // overlong "/"
                                           Utf8Case{"\xE0\x80\xAF", false, false},            // overlong, three bytes
                                           Utf8Case{"\xF0\x80\x80\xAF", false, false},        // overlong, four bytes
                                           Utf8Case{"\xED\xA0\x80", false, false},            // a surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", false, false},        // past U+10FFFF
                                           Utf8Case{"\x80", false, false}, Utf8Case{"\xC3\xA9\xA9", false, false}));

TEST(ReadUtf8Char, GivesTheLengthAndTheCodePoint) {
  const std::string bytes = "a\xC3\xA9\xE5\xB1\xB1\xF0\x9F\x8E\x82\xFF";
  EXPECT_EQ(ReadUtf8Char(bytes, 0).CodePoint, U'a');
  EXPECT_EQ(ReadUtf8Char(bytes, 1).Length, 2);
  EXPECT_EQ(ReadUtf8Char(bytes, 1).CodePoint, U'\u00E9');
  EXPECT_EQ(ReadUtf8Char(bytes, 2).Length, 0);  // a continuation byte begins nothing
  EXPECT_EQ(ReadUtf8Char(bytes, 3).CodePoint, U'\u5C71');
  EXPECT_EQ(ReadUtf8Char(bytes, 6).Length, 4);
  EXPECT_EQ(ReadUtf8Char(bytes, 6).CodePoint, U'\U0001F382');
  EXPECT_EQ(ReadUtf8Char(bytes, 10).Length, 0);
  EXPECT_EQ(ReadUtf8Char(bytes, 11).Length, 0);  // past the end
}

TEST(ShownToTerminal, ShowsEveryByteThatCouldDriveATerminal) {
  const struct {
    std::string Bytes;
    std::string Shown;
  } kCases[] = {
      {"Ada\tQuill\r\n", "Ada\tQuill\r\n"},
      {"line\n", "line\n"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"a\rb", "a\\x0Db"},
      {std::string("\0\x7f", 2), "\\x00\\x7F"},
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},  // U+009B, the C1 control sequence introducer
      {"\x9B"
       "2J",
       "\\x9B2J"},                                       // the same as a lone byte
      {"Jos\xC3\xA9 \xC4\x85", "Jos\xC3\xA9 \xC4\x85"},  // 0x85 inside a character passes
      {"Jos\xE9", "Jos\xE9"},                            // Latin-1 letters pass
      {"a\xE2\x80\xAEtxt.exe", "a\\u{202E}txt.exe"},     // a right-to-left override
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xAF",
       "\\u{202A}\\u{2066}\\u{2069}\xE2\x80\xAF"},  // the ends of both ranges
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ShownToTerminal(c.Bytes), c.Shown);
  }
}

}  // namespace
}  // namespace feteroll
