#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report_fixture.h"

namespace feteroll {
namespace {

using testing::ReportRun;

TemplateSlots Load(const std::string& bytes) {
  const std::optional<TemplateSlots> slots = LoadTemplate(bytes);
  EXPECT_TRUE(slots.has_value()) << ::testing::PrintToString(bytes) << " was refused";
  return slots.value_or(TemplateSlots{});
}

std::string SlotText(const TemplateSlots& slots, int n) {
  return std::string(View(slots.Lines[static_cast<std::size_t>(n)]));
}

TEST(LoadTemplate, SlotAssignments) {
  const TemplateSlots s = Load(
      "0 x\r\n11 x\r\n-3 x\r\n; comment\r\n;4 x\r\n\r\n"
      "1 one\r\n 2 x\r\n03 three\r\n+5 five\r\n$A ten\r\n6x six\r\n7\r\n8\tx\r\n4 a\r\n4 b\r\n9 nine\r\n9 \r\n");
  EXPECT_EQ(SlotText(s, 1), "one");
  EXPECT_EQ(SlotText(s, 2), "2 x");  // the first blank is the one in front
  EXPECT_EQ(SlotText(s, 3), "three");
  EXPECT_EQ(SlotText(s, 4), "b");  // the last assignment wins
  EXPECT_EQ(SlotText(s, 5), "five");
  EXPECT_EQ(SlotText(s, 6), "six");
  EXPECT_EQ(SlotText(s, 7), "7");     // no blank: the whole line
  EXPECT_EQ(SlotText(s, 8), "8\tx");  // a tab is no separator
  EXPECT_EQ(SlotText(s, 9), "");      // emptied by the last line for it
  EXPECT_EQ(SlotText(s, 10), "ten");
}

// A template is refused when no line has a leading number from 1 to 10; a
// line that sets a slot to nothing still sets it.
TEST(LoadTemplate, ATemplateThatSetsNoSlotIsRefused) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"\r\n\n", false},
      {"; 4 x\r\n;4 x\r\n", false},
      {"0 x\r\n11 x\n-3 x\r\n$B x\r\n", false},
      {"x 4\r\nthe old report\r\n", false},
      {"4294967300 x\r\n", false},  // no wrap-around to 4
      {"\x1a"
       "4 x\r\n",
       false},  // after the Ctrl-Z
      {"3 \r\n", true},
      {"; one slot, set to nothing\n3 \n", true},
      {"3", true},
      {" 3 x", true},
      {"$A x", true},
      {"11 x\r\n10\r\n", true},
  };
  for (const auto& [bytes, setsASlot] : cases) {
    EXPECT_EQ(LoadTemplate(bytes).has_value(), setsASlot) << ::testing::PrintToString(bytes);
  }
}

TEST(LoadTemplate, LineEndsAndCuts) {
  // CR alone and CR LF end lines; a lone LF is an ordinary character; a last
  // line without an end still counts; Ctrl-Z ends the file.
  const TemplateSlots s = Load(
      "1 a\r2 b\r\n3 c\nd\r4 e\x1a"
      "5 never");
  EXPECT_EQ(SlotText(s, 1), "a");
  EXPECT_EQ(SlotText(s, 2), "b");
  EXPECT_EQ(SlotText(s, 3), "c\nd");
  EXPECT_EQ(SlotText(s, 4), "e");
  EXPECT_EQ(SlotText(s, 5), "");
  EXPECT_EQ(SlotText(Load("6 last"), 6), "last");
  // A line of 300 characters keeps its first 255, and the next line is read normally.
  const TemplateSlots cut = Load("4 " + std::string(298, 'x') + "\r\n5 next\r\n");
  EXPECT_EQ(SlotText(cut, 4), std::string(253, 'x'));
  EXPECT_EQ(SlotText(cut, 5), "next");
  // A cut that would split a character of a UTF-8 line falls before it; a
  // line in another character set is cut at the byte.
  EXPECT_EQ(SlotText(Load("4 " + std::string(251, 'x') + "\xE5\xB1\xB1\r\n"), 4), std::string(251, 'x'));
  EXPECT_EQ(SlotText(Load("4 " + std::string(251, 'x') + "\xE9\xE9\xE9\r\n"), 4), std::string(251, 'x') + "\xE9\xE9");
}

// The template's lines, and whether an LF ends no line where lines end at CR.
struct LinesCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Lines;
  bool LoneLineFeed;
};

TEST(TemplateLines, UnixAndCrTemplatesAreReadLineByLine) {
  const std::vector<std::string> same = {"1 a", "", "; c", "4 b"};
  const LinesCase cases[] = {
      // The same lines in every form of line end.
      {"Unix", "1 a\n\n; c\n4 b\n", same, false},
      {"Unix, no LF at the end", "1 a\n\n; c\n4 b", same, false},
      {"Unix, a CR after the Ctrl-Z", "1 a\n\n; c\n4 b\n\x1a\r\n5 x\r\n", same, false},
      {"CR LF", "1 a\r\n\r\n; c\r\n4 b\r\n", same, false},
      {"CR", "1 a\r\r; c\r4 b", same, false},
      {"CR LF and CR", "1 a\r\n\r; c\r4 b\r\n", same, false},
      {"CR LF, an LF after the Ctrl-Z", "1 a\r\n\r\n; c\r\n4 b\x1a\n5 x\n", same, false},
      // Where a CR ends lines, an LF that follows no CR is a character.
      {"LF lines, one CR", "1 a\n4 b\r5 c\n", {"1 a\n4 b", "5 c\n"}, true},
      {"an LF line among CR LF", "1 a\r\n4 b\n5 c\r\n", {"1 a", "4 b\n5 c"}, true},
      {"a leading LF", "\n1 a\r\n", {"\n1 a"}, true},
      {"an LF after CR LF", "1 a\r\n\n4 b\r\n", {"1 a", "\n4 b"}, true},
      // A Unix line end and a CR line end each read empty lines as lines.
      {"Unix, empty lines", "\n\n", {"", ""}, false},
      {"no line end", "4 b", {"4 b"}, false},
      {"nothing", "", {}, false},
      {"a Ctrl-Z first",
       "\x1a"
       "4 b\n",
       {},
       false},
      {"CR, CR LF, a lone LF and CR CR LF", "a\rb\r\nc\nd\r\r\ne", {"a", "b", "c\nd", "", "e"}, true},
      {"Unix, two lines", "x\ny\n", {"x", "y"}, false},
      {"one CR LF line", "only\r\n", {"only"}, false},
      {"a Ctrl-Z in a line", "one\r\ntw\x1ao\r\nthree", {"one", "tw"}, false},
  };
  for (const LinesCase& c : cases) {
    std::vector<std::string> lines;
    for (const BoundedText& line : TemplateLines(c.Bytes)) {
      lines.emplace_back(View(line));
    }
    EXPECT_EQ(lines, c.Lines) << c.Name;
    EXPECT_EQ(HasLoneLineFeed(c.Bytes), c.LoneLineFeed) << c.Name;
  }
  // A Unix line of 300 characters keeps its first 255, and the next line is read normally.
  const TemplateSlots cut = Load("4 " + std::string(298, 'x') + "\n5 next\n");
  EXPECT_EQ(SlotText(cut, 4), std::string(253, 'x'));
  EXPECT_EQ(SlotText(cut, 5), "next");
}

TEST(MakeReport, HeaderEntriesFooterInOrder) {
  ReportRun run;
  run.Add("Cleo", 3, 20).Add("Abe", 3, 14).Add("Bea", 3, 31);
  run.Slot(1, "head ~&R").Slot(3, "count ~&T").Slot(4, "~&T ~&R").Slot(9, "total ~&T").Slot(10, "ten [~&R]");
  EXPECT_EQ(run.Make(), "head Abe\r\ncount 0\r\n1 Abe\r\n2 Cleo\r\n3 Bea\r\ntotal 3\r\nten []\r\n");
}

TEST(MakeReport, NothingSetGivesAnEmptyReport) {
  ReportRun run;
  run.Add("Abe", 3, 14);
  EXPECT_EQ(run.Make(), "");
  ReportRun empty;
  empty.Slot(1, "h ~&T [~&R] ~#Y-~#M-~#D").Slot(9, "f ~&T");
  EXPECT_EQ(empty.Make(), "h 0 [] 1970-01-01\r\nf 0\r\n");
}

// On Friday 1995-03-10: 03-03 earlier in the month, 03-07 this week, 03-10
// today, 03-11 tomorrow (a Saturday), 03-14 next week, 03-25 later.
struct ChoiceCase {
  const char* Slots;  // which of slots 4 to 8 are filled
  const char* Lines;  // the slot chosen for each birthday, "-" for none
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << "slots " << c.Slots; }

class SlotChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SlotChoice, FollowsTheRules) {
  ReportRun run;
  for (const int day : {3, 7, 10, 11, 14, 25}) {
    run.Add(std::to_string(day), 3, day);
  }
  for (const char c : std::string(GetParam().Slots)) {
    run.Slot(c - '0', std::string(1, c));
  }
  // A birthday without a line writes none, so compare the written lines.
  const auto lines = run.Lines();
  std::string expected;
  for (const char c : std::string(GetParam().Lines)) {
    if (c != '-') {
      expected += c;
    }
  }
  std::string written;
  for (const auto& line : lines) {
    written += line;
  }
  EXPECT_EQ(written, expected) << "slots " << GetParam().Slots;
}

// Every combination of slots 4, 5, 7 and 8 with today's slot 6 filled, then
// a few without it. Birthdays: 03-03, 03-07, 03-10 (today), 03-11
// (tomorrow), 03-14 (next week), 03-25.
const std::vector<ChoiceCase> kChoiceCases = {
    {"6", "--6---"},    {"46", "4-6-44"},                        // tomorrow is a this-week birthday: slot 5, empty
    {"56", "-565--"},                                            // next week takes 4, else 8
    {"67", "--67--"},                                            // tomorrow gets 7 while 5 and 8 are empty
    {"68", "--6-8-"},                                            // slot 8 serves next week while 4 is empty
    {"456", "456544"},  {"467", "4-6744"},   {"468", "4-6-44"},  // slot 4 wins over 8 for next week
    {"567", "-565--"},                                           // slot 5 keeps tomorrow from 7
    {"568", "-5658-"},  {"678", "--6-8-"},                       // slot 8 keeps tomorrow from 7 too
    {"4567", "456544"}, {"4568", "456544"},  {"4678", "4-6-44"},
    {"5678", "-5658-"}, {"45678", "456544"}, {"4", "4---44"},  // today needs slot 6
    {"5", "-5-5--"},    {"58", "-5-58-"},
};

INSTANTIATE_TEST_SUITE_P(Table, SlotChoice, ::testing::ValuesIn(kChoiceCases));

TEST(MakeReport, SaturdayTomorrowIsNextWeek) {
  ReportRun run(1995, 3, 11);  // a Saturday
  run.Add("sun", 3, 12).Slot(5, "five").Slot(8, "eight ~&R");
  EXPECT_EQ(run.Make(), "eight sun\r\n");
}

TEST(MakeReport, EmptyExpansionStillCounts) {
  ReportRun run;
  run.Add("Abe", 3, 20).Add("Bea", 3, 21, "", "Oslo");
  run.Slot(4, "~&L").Slot(9, "~&T");
  EXPECT_EQ(run.Make(), "\r\nOslo\r\n2\r\n");
}

TEST(MakeReport, UserTextsPassUnchangedEvenWithLineEnds) {
  ReportRun run;
  run.Add("Ada\r\nQuill\x1a", 3, 20);
  run.Slot(4, "[~&R]");
  EXPECT_EQ(run.Make(), "[Ada\r\nQuill\x1a]\r\n");
}

TEST(MakeReport, TodayWithoutSlotSixHasNoLine) {
  ReportRun run;
  run.Add("Abe", 3, 10).Add("Bea", 3, 25).Slot(4, "~&R ~&T").Slot(9, "~&T");
  EXPECT_EQ(run.Make(), "Bea 1\r\n1\r\n");
}

TEST(MakeReport, FooterReadsPlaceNine) {
  ReportRun run;
  for (int day = 1; day <= 9; ++day) {
    run.Add("n" + std::to_string(day), 3, day + 20);
  }
  run.Slot(9, "~&R").Slot(10, "~&R.");
  EXPECT_EQ(run.Make(), "n9\r\n.\r\n");
}

}  // namespace
}  // namespace feteroll
