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

}  // namespace
}  // namespace feteroll
