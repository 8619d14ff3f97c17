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
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ShownToTerminal(c.Bytes), c.Shown);
  }
}

}  // namespace
}  // namespace feteroll
