#include <gtest/gtest.h>

#include <string>

#include "report_fixture.h"

namespace feteroll {
namespace {

using testing::ReportRun;

struct ExpandCase {
  std::string Line;
  std::string Expected;
};

void PrintTo(const ExpandCase& c, std::ostream* os) { *os << '"' << c.Line << '"'; }

class ExpandWithAbc : public ::testing::TestWithParam<ExpandCase> {};

// An entry with RealName "abc", an empty Handle and Location "Oslo", on
// Friday 1995-03-10.
TEST_P(ExpandWithAbc, GivesTheDocumentedText) {
  ReportRun run;
  run.Add("abc", 3, 14, "", "Oslo");
  EXPECT_EQ(run.Expand(GetParam().Line), GetParam().Expected) << '"' << GetParam().Line << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandWithAbc,
    ::testing::Values(ExpandCase{"", ""}, ExpandCase{"no tokens", "no tokens"}, ExpandCase{"50~", "50~"},
                      ExpandCase{"50~X", "50~X"}, ExpandCase{"ends in ~E", "ends in ~E"},
                      ExpandCase{"~EL5~EL~&R", "abc"}, ExpandCase{"x~EL", "x"},
                      ExpandCase{"~EL300~&R|", "abc" + std::string(41, ' ') + "|"}, ExpandCase{"~EL256~&R", "abc"},
                      ExpandCase{"~EL0~&R", "abc"}, ExpandCase{"~EL6~&R|", "abc   |"}, ExpandCase{"~ER6~&R", "   abc"},
                      ExpandCase{"~EC6~&R|", " abc  |"}, ExpandCase{"~EC7~&R|", "  abc  |"},
                      ExpandCase{"~EL2~&R", "ab"}, ExpandCase{"~ER2~&R", "ab"}, ExpandCase{"~EC2~&R", "ab"},
                      ExpandCase{"~EL10~ER4~&R|", "abc |"}, ExpandCase{"~EL5~EL8~&R|", "abc     |"},
                      ExpandCase{"~EL5~EX~&R|", "~EXabc  |"}, ExpandCase{"~EL6~QQ|", "~QQ   |"},
                      ExpandCase{"~EL4~&H|", "    |"}, ExpandCase{"~~&R", "~~&R"}, ExpandCase{"~X~&R", "~X~&R"},
                      ExpandCase{"~el5", "~el5"},
                      ExpandCase{"~EL4~&R~&L", "abc Oslo"},  // a width serves one token only
                      ExpandCase{"~EL4~EZ", "~EZ"},          // a width with no token after it is lost
                      ExpandCase{"~EC9~&L|", "  Oslo   |"},  // the odd blank goes behind
                      ExpandCase{"[~ER0010~&R]", "[       abc]"},
                      // Ten digits and more convert as numbers do: the first
                      // digits that fit, or none where the whole is too large.
                      ExpandCase{"~EL0000000006~&R|", "abc   |"}, ExpandCase{"~EL2147483648~&R|", "abc|"},
                      ExpandCase{"~EL12345678901~&R|", "abc" + std::string(207, ' ') + "|"}));

TEST(ExpandLine, TheSecondPassExpandsTokenValues) {
  ReportRun run;
  run.Add("~!D", 3, 14).Add("~&R", 3, 15);
  EXPECT_EQ(run.Expand("~EL5~&R|", 1), "March 10  |");
  EXPECT_EQ(run.Expand("~&R", 2), "~&R");
}

TEST(ExpandLine, EachPassIsCutAt255) {
  ReportRun run;
  run.Add("~!D", 3, 14, "", "abc~!D");
  const std::string full = run.Expand(std::string(250, 'x') + "~&R~&R~&R");
  EXPECT_EQ(full.size(), 255U);
  // The first pass cuts the location to "abc~!", whose "~!" the second pass copies as it is.
  EXPECT_EQ(run.Expand(std::string(250, 'x') + "~&L"), std::string(250, 'x') + "abc~!");
  EXPECT_EQ(run.Expand(std::string(252, 'x') + "~&R"), std::string(252, 'x') + "Mar");
}

// "a", an ideograph of two columns (three bytes) and "b": four columns.
const std::string kWide =
    "a\xE5\xB1\xB1"
    "b";
const std::string kIdeograph = "\xE5\xB1\xB1";

TEST(Justify, Utf8TextCountsColumnsAtEachWidthAroundAWideCharacter) {
  const struct {
    int Width;
    std::string Right;   // PadRight
    std::string Left;    // PadLeft
    std::string Centre;  // ~EC: CenterText, then PadRight
  } kCases[] = {
      {1, "a", "a", "a"},
      {2, "a ", " a", "a "},  // the dropped ideograph leaves one column short: one blank
      {3, "a" + kIdeograph, "a" + kIdeograph, "a" + kIdeograph},
      {4, kWide, kWide, kWide},
      {5, kWide + " ", " " + kWide, kWide + " "},
      {6, kWide + "  ", "  " + kWide, " " + kWide + " "},
      {7, kWide + "   ", "   " + kWide, " " + kWide + "  "},
  };
  const BoundedText value = MakeText(kWide);
  for (const auto& c : kCases) {
    EXPECT_EQ(std::string(View(PadRight(value, c.Width))), c.Right) << "width " << c.Width;
    EXPECT_EQ(std::string(View(PadLeft(value, c.Width))), c.Left) << "width " << c.Width;
    ReportRun run;
    run.Add(kWide, 3, 14);
    EXPECT_EQ(run.Expand("~EC" + std::to_string(c.Width) + "~&R"), c.Centre) << "width " << c.Width;
  }
  EXPECT_EQ(std::string(View(CenterText(value, 5))), kWide);
  EXPECT_EQ(std::string(View(CenterText(value, 6))), " " + kWide);
  EXPECT_EQ(std::string(View(CenterText(value, 3))), kWide);
}

TEST(Justify, MarksStayWithTheirLettersAndOtherBytesCountAsBytes) {
  const std::string accented = "Rene\xCC\x81";  // "e" and a combining acute: one column
  EXPECT_EQ(std::string(View(PadRight(MakeText(accented), 4))), accented);
  EXPECT_EQ(std::string(View(PadRight(MakeText(accented), 6))), accented + "  ");
  EXPECT_EQ(std::string(View(PadLeft(MakeText("!\xF0\x9F\x8E\x82"), 2))), " !");  // an emoji takes 2
  // Latin-1 is not UTF-8 text: a column a byte, as before.
  EXPECT_EQ(std::string(View(PadRight(MakeText("Jos\xE9"), 6))), "Jos\xE9  ");
  EXPECT_EQ(std::string(View(PadLeft(MakeText("Jos\xE9"), 3))), "Jos");
  EXPECT_EQ(std::string(View(CenterText(MakeText("Jos\xE9"), 8))), "  Jos\xE9");
  ReportRun latin1;
  latin1.Add("Jos\xE9", 3, 14);
  EXPECT_EQ(latin1.Expand("~EL6~&R|~ER3~&R|~EC7~&R|~EC3~&R"), "Jos\xE9  |Jos| Jos\xE9  |Jos");
  // Blanks in front of UTF-8 text run into the 255 bytes: whole characters only.
  std::string accents;
  for (int i = 0; i < 100; ++i) {
    accents += "\xC3\xA9";
  }
  const BoundedText right = PadLeft(MakeText(accents), 200);
  EXPECT_EQ(std::string(View(right)), std::string(100, ' ') + accents.substr(0, 154));
}

TEST(ExpandLine, APassIsCutOnceAndNeverInsideACharacter) {
  ReportRun run;
  run.Add("\xE5\xB1\xB1\xE7\x94\xB0", 3, 14);  // two ideographs, six bytes
  const std::string x250(250, 'x');
  // The second ideograph would end at byte 256: the line ends before it,
  // and the "z" after the token does not slip in behind it.
  EXPECT_EQ(run.Expand(x250 + "~&Rz"), x250 + kIdeograph);
  // A tilde pair that ends inside a character names no token and stands as
  // written with the whole character, justified in columns.
  EXPECT_EQ(run.Expand("~EL5~" + kIdeograph + "|"), "~" + kIdeograph + "  |");
  EXPECT_EQ(run.Expand("~EL2~&\xC3\xA9|~ER3~&R"), "~&| " + kIdeograph);
  // Where the whole line is not UTF-8 text, it is cut at byte 255.
  EXPECT_EQ(run.Expand(x250 + "~&R\xFF"), x250 + "\xE5\xB1\xB1\xE7\x94");
  // The expanded line is a text of its own: what is joined to it goes on
  // from its 253 bytes, not from the whole its pass cut.
  BoundedText line = ExpandLine(MakeText(x250 + "~&Rz"), PlaceOf(run.Table, 1), 1, run.Windows);
  Append(line, "ab");
  EXPECT_EQ(std::string(View(line)), x250 + kIdeograph + "ab");
}

TEST(ExpandLine, PlainBytesPastATokenAreCutWithTheWhole) {
  ReportRun run;
  run.Add("abcd", 3, 14);
  const std::string x250(250, 'x');
  // The plain bytes after the value reach past byte 255 inside a character
  // of UTF-8 text: the line ends before that character.
  EXPECT_EQ(run.Expand("~&R" + x250 + "\xC3\xA9"), "abcd" + x250);
  EXPECT_EQ(run.Expand("~&R" + x250 + "\xC3\xA9~"), "abcd" + x250);
  // Not UTF-8 text: cut at byte 255, whatever the bytes.
  EXPECT_EQ(run.Expand("~&R" + x250 + "\xE9\xE9"), "abcd" + x250 + "\xE9");
  ReportRun longer;
  longer.Add("abcde", 3, 14);
  EXPECT_EQ(longer.Expand("~&R" + x250.substr(1) + "\xC3\xA9\xFF"), "abcde" + x250.substr(1) + "\xC3");
}

// A name longer than 255 bytes is cut by the whole of it into its place of
// 36 bytes, and the place holds a text of its own: the justification cuts it
// by its own bytes.
TEST(ExpandLine, ANameLongerThan255BytesIsCutByTheWholeOfIt) {
  std::string accents;  // 130 combining acutes
  std::string e17;      // 17 "é"
  std::string e127;     // 127 "é"
  for (int i = 0; i < 130; ++i) {
    accents += "\xCC\x81";
    e17 += i < 17 ? "\xC3\xA9" : "";
    e127 += i < 127 ? "\xC3\xA9" : "";
  }
  const struct {
    std::string Name;
    std::string Line;
    std::string Expected;
  } kCases[] = {
      // "a", 127 "é" and a lone 0x80 make no UTF-8 text: 36 bytes are kept,
      // the first of the 18th "é" too.
      {"a" + e127 + "\x80", "~&R", "a" + e17 + "\xC3"},
      {"a" + e127 + "b", "~&R", "a" + e17},
      // One cluster over byte 255 leaves ASCII, which keeps the byte rules.
      {"ab\r\nx" + accents, "~EL3~&R|", "ab\r|"},
  };
  for (const auto& c : kCases) {
    ReportRun run;
    run.Add(c.Name, 3, 14);
    EXPECT_EQ(run.Expand(c.Line), c.Expected) << c.Line;
  }
}

TEST(Justify, PadCutAndCentre) {
  const BoundedText abc = MakeText("abc");
  EXPECT_EQ(std::string(View(PadRight(abc, 5))), "abc  ");
  EXPECT_EQ(std::string(View(PadLeft(abc, 5))), "  abc");
  EXPECT_EQ(std::string(View(PadLeft(abc, 2))), "ab");
  EXPECT_EQ(std::string(View(CenterText(abc, 8))), "  abc");
  EXPECT_EQ(std::string(View(CenterText(abc, 2))), "abc");
  EXPECT_EQ(PadRight(abc, 255).Length, 255);
}

}  // namespace
}  // namespace feteroll
