#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "report_fixture.h"

namespace feteroll {
namespace {

using testing::ReportRun;

TEST(TokenValue, EveryTokenOnAFridayInMarch) {
  ReportRun run;
  run.Add("Ada Quill", 3, 14, "quill", "Port Tallow");
  const std::pair<const char*, const char*> cases[] = {
      {"~#M", "03"},          {"~#D", "14"},       {"~#Y", "1995"},    {"~&H", "quill"},    {"~&R", "Ada Quill"},
      {"~&L", "Port Tallow"}, {"~&T", "1"},        {"~!M", "March 1"}, {"~!W", "March 5"},  {"~!N", "March 12"},
      {"~!D", "March 10"},    {"~!T", "March 11"}, {"~!L", "March"},   {"~@M", "March 31"}, {"~@W", "March 11"},
      {"~@N", "March 18"},    {"~#W", ""}};
  for (const auto& [token, value] : cases) {
    EXPECT_EQ(run.Expand(token), value) << token;
  }
}

// ~#O: the age of ~#A as an English ordinal, empty where there is none.
TEST(TokenValue, TheOrdinalAgeInEnglish) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0th"},     {1, "1st"},     {2, "2nd"},     {3, "3rd"},       {4, "4th"},      {11, "11th"},   {12, "12th"},
      {13, "13th"},   {21, "21st"},   {22, "22nd"},   {23, "23rd"},     {38, "38th"},    {101, "101st"}, {111, "111th"},
      {112, "112th"}, {113, "113th"}, {122, "122nd"}, {2011, "2011th"}, {2021, "2021st"}};
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(std::string(View(OrdinalText(nullptr, n))), text) << n;
  }
  BirthdayTable table;
  AddBirthday(table, MakeText("a"), {}, {}, 0, 42);
  AddBirthday(table, MakeText("b"), {}, {}, 0);
  const ReportWindows w;
  EXPECT_EQ(std::string(View(TokenValue('#', 'O', PlaceOf(table, 1), 1, w))), "42nd");
  EXPECT_EQ(std::string(View(TokenValue('#', 'O', PlaceOf(table, 2), 1, w))), "");
}

// ~#U: the signed days from today to the birthday listed; empty on a
// header or footer line whose place holds no birthday.
TEST(TokenValue, TheDaysUntilTheBirthday) {
  ReportRun run(1995, 3, 10);
  run.Add("past", 3, 7).Add("today", 3, 10).Add("next", 3, 14).Add("month", 3, 31);
  EXPECT_EQ(run.Expand("~#U ~#U", 1), "-3 -3");
  EXPECT_EQ(run.Expand("~#U", 2), "0");
  EXPECT_EQ(run.Expand("~#U", 3), "4");
  EXPECT_EQ(run.Expand("~#U", 4), "21");
  EXPECT_EQ(run.Expand("[~#U]", 5, 0), "[]");
  ReportRun yearEnd(1995, 12, 30);
  yearEnd.Add("new year", 1, 2);
  yearEnd.Table.Places[1].Time = testing::Midnight(1996, 1, 2);
  EXPECT_EQ(yearEnd.Expand("~#U ~#Y"), "3 1996");
}

TEST(TokenValue, PairsThatNameNoTokenComeBack) {
  ReportRun run;
  run.Add("x", 3, 14);
  for (const char* pair : {"~#m", "~&r", "~!d", "~#H", "~&X", "~@D", "~@T", "~@L", "~XY", "~%B", "~!X"}) {
    EXPECT_EQ(run.Expand(pair), pair);
  }
  EXPECT_EQ(run.Expand("~~&"), "~~&");
}

TEST(TokenValue, EntryTextsAreCutAtTheirCapacitiesBetweenCharacters) {
  const std::string a35(35, 'a');
  const std::string a29(29, 'a');
  ReportRun run;
  run.Add(a35 + "\xC3\xA9", 3, 14, a35 + "\xF0\x9F\x8E\x82", a29 + "\xE5\xB1\xB1");
  run.Add(a35 + "\xE9\xE9", 3, 15, a35 + "\xC3\xA9\xFF", a29 + "\xE9\xE9");
  EXPECT_EQ(run.Expand("~&R|~&H|~&L", 1), a35 + "|" + a35 + "|" + a29);
  // Bytes that are not UTF-8 text as a whole are cut at the capacity.
  EXPECT_EQ(run.Expand("~&R|~&H|~&L", 2), a35 + "\xE9|" + a35 + "\xC3|" + a29 + "\xE9");
}

TEST(FormatSeconds, AResultIsCutBeforeACharacterItWouldSplit) {
  const std::string x250(250, 'x');
  EXPECT_EQ(std::string(View(FormatSeconds(MakeText(x250 + "%B\xC3\xA9"), 0))), x250 + "Janua");
  EXPECT_EQ(std::string(View(FormatSeconds(MakeText(x250 + "x%d\xE5\xB1\xB1"), 0))), x250 + "x01");
  EXPECT_EQ(std::string(View(FormatSeconds(MakeText(x250 + "x%d\xE5\xB1\xB1\xFF"), 0))), x250 + "x01\xE5\xB1");
}

TEST(TokenValue, BoundariesAcrossMonthAndYearEnds) {
  ReportRun monthEnd(1995, 3, 30);
  EXPECT_EQ(monthEnd.Expand("~@W|~!N|~@N|~@M|~!L"), "April 1|April 2|April 8|March 31|March");
  ReportRun yearEnd(1995, 12, 28);
  EXPECT_EQ(yearEnd.Expand("~!W|~!N|~@N|~@M"), "December 24|December 31|January 6|December 31");
  EXPECT_EQ(ReportRun(1996, 2, 10).Expand("~@M"), "February 29");
  EXPECT_EQ(ReportRun(1995, 2, 10).Expand("~@M"), "February 28");
  // On the first days of 1970 the week starts in 1969.
  EXPECT_EQ(ReportRun(1970, 1, 2).Expand("~!W"), "December 28");
}

TEST(TokenValue, HeaderAndFooterLinesReadThePlaceOfTheirSlotNumber) {
  ReportRun run;
  run.Add("first", 3, 12).Add("second", 3, 5);
  EXPECT_EQ(run.Expand("~&R ~#D", 1, 0), "second 05");
  EXPECT_EQ(run.Expand("~&R ~#D", 2, 0), "first 12");
  EXPECT_EQ(run.Expand("[~&R ~&H ~&L] ~#Y ~#M ~#D ~&T", 3, 0), "[  ] 1970 01 01 0");
  EXPECT_EQ(run.Expand("~&T", 9, 2), "2");
}

// The table a user file of one record makes on the day, the record's birth
// date given as its characters and its length byte.
BirthdayTable TableOfOne(const ReportWindows& windows, const std::string& birthDate, std::uint8_t length) {
  std::array<std::uint8_t, kUserRecordSize> record{};
  record[kBirthDateOffset] = length;
  std::copy(birthDate.begin(), birthDate.end(), record.begin() + kBirthDateOffset + 1);
  BirthdayTable table;
  ClearBirthdays(table);
  ConsiderRecord(record.data(), MakeMonthStartTable(windows), table);
  return table;
}

TEST(TokenValue, AgeFromTheDigitsAfterMonthAndDay) {
  struct Case {
    int Year, Month, Day;  // the run
    std::string BirthDate;
    int Length;  // the length byte; -1 for the text's own length
    const char* Age;
  };
  const Case cases[] = {
      {1995, 3, 10, "03-14-65", -1, "30"},
      {1995, 3, 10, "03-14-95", -1, "0"},
      {1995, 3, 10, "03-14-96", -1, "99"},
      {1995, 3, 10, "03-14-00", -1, "95"},
      {1995, 3, 10, "03-14-1965", -1, "30"},
      {1995, 3, 10, "03-14-1995", -1, "0"},
      {1995, 3, 10, "03-14-0000", -1, "1995"},
      {1995, 3, 10, "03-14-1996", -1, ""},
      {1995, 3, 10, "03-14-2001", -1, ""},
      // The run of digits ends at the first other character; what comes
      // before it (the sixth character) does not matter.
      {1995, 3, 10, "03-14-65x7", -1, "30"},
      {1995, 3, 10, "03-14-1965/04", -1, "30"},
      {1995, 3, 10, "03/14/65", -1, "30"},
      {1995, 3, 10, "03-14 65", -1, "30"},
      // No digit at the 7th character, or a run of 1, 3, 5 or more.
      {1995, 3, 10, "03-14", -1, ""},
      {1995, 3, 10, "03-14-", -1, ""},
      {1995, 3, 10, "03-14- 65", -1, ""},
      {1995, 3, 10, "03-14-+65", -1, ""},
      {1995, 3, 10, "03-14-6", -1, ""},
      {1995, 3, 10, "03-14-965", -1, ""},
      {1995, 3, 10, "03-14-19650", -1, ""},
      {1995, 3, 10, "03-14-" + std::string(240, '1'), -1, ""},
      // The length byte ends the text: characters beyond it are absent.
      {1995, 3, 10, "03-14-1965", 8, "76"},
      {1995, 3, 10, "03-14-1965", 9, ""},
      {1995, 3, 10, "03-14-65", 7, ""},
      {1995, 3, 10, "03-14-65", 5, ""},
      {1995, 3, 10, "03-14-65", 10, "30"},  // the record's 0 bytes after the text are no digits
      // Across the year end the year is the one the birthday is listed in.
      {1995, 12, 28, "01-03-65", -1, "31"},
      {1995, 12, 28, "01-03-1996", -1, "0"},
      {1995, 12, 28, "12-30-1995", -1, "0"},
      {1996, 1, 2, "12-31-95", -1, "0"},
      {1996, 1, 2, "12-31-1996", -1, ""},
      {1996, 1, 2, "01-06-1996", -1, "0"},
  };
  for (const Case& c : cases) {
    const ReportWindows windows = ComputeReportWindows(testing::Midnight(c.Year, c.Month, c.Day));
    const auto length = static_cast<std::uint8_t>(c.Length < 0 ? c.BirthDate.size() : c.Length);
    const BirthdayTable table = TableOfOne(windows, c.BirthDate, length);
    ASSERT_EQ(table.BirthdayCount, 1) << c.BirthDate;
    EXPECT_EQ(View(TokenValue('#', 'A', PlaceOf(table, 1), 1, windows)), c.Age)
        << c.BirthDate << " (length " << c.Length << ") on " << c.Year << "-" << c.Month << "-" << c.Day;
  }
}

TEST(TokenValue, AgeIsJustifiedAndReadsTheSlotsPlaceInHeaderLines) {
  const ReportWindows windows = ComputeReportWindows(testing::Midnight(1995, 3, 10));
  const BirthdayTable table = TableOfOne(windows, "03-14-65", 8);
  auto expand = [&](const char* line, int place) {
    return std::string(View(ExpandLine(MakeText(line), PlaceOf(table, place), 0, windows)));
  };
  EXPECT_EQ(expand("[~ER4~#A|~EL3~#A|~EC6~#A]", 1), "[  30|30 |  30  ]");
  // Header line 2 reads place 2, which is empty: no age, only the width's blanks.
  EXPECT_EQ(expand("[~#A|~EL3~#A]", 2), "[|   ]");
}

}  // namespace
}  // namespace feteroll
