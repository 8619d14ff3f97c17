#include <gtest/gtest.h>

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

TEST(TokenValue, PairsThatNameNoTokenComeBack) {
  ReportRun run;
  run.Add("x", 3, 14);
  for (const char* pair : {"~#m", "~&r", "~!d", "~#H", "~&X", "~@D", "~@T", "~@L", "~XY", "~%B", "~!X"}) {
    EXPECT_EQ(run.Expand(pair), pair);
  }
  EXPECT_EQ(run.Expand("~~&"), "~~&");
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

}  // namespace
}  // namespace feteroll
