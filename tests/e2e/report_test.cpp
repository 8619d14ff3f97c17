// Complete reports from the real program on fixed dates, byte for byte.
#include <string>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

TEST(Reports, TypicalRunOnAFridayInMarch) {
  EXPECT_EQ(ReportOf("1995-03-10 16:20:00", Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0}}),
                     "4 ~EL20~&R ~#M/~#D\r\n")
                .Succeeded(),
            "Ada Quill            03/14\r\n");
}

TEST(Reports, ChoosesUsersByDateAndFlags) {
  const std::string users = UsersBorn({{"a", "03-14"},
                                       {"b", "03-31"},
                                       {"c", "02-28"},
                                       {"d", "02-29"},
                                       {"e", "02-30"},
                                       {"f", "04-31"},
                                       {"g", "03-14", 2},
                                       {"h", "03-14", 3},
                                       {"i", "  -14"},
                                       {"j", "3-14"},
                                       {"k", ""},
                                       {"l", "14-03"},
                                       {"m", "-1-03"}});
  const std::string templ = "4 ~&H ~#Y-~#M-~#D\r\n5 ~&H ~#Y-~#M-~#D\r\n6 ~&H ~#Y-~#M-~#D\r\n";
  EXPECT_EQ(ReportOf("1995-03-10", users, templ).Succeeded(),
            "d 1995-03-01\r\ne 1995-03-02\r\nj 1995-03-04\r\na 1995-03-14\r\nb 1995-03-31\r\n");
  // Next week reaches into 1996, this week back into 1995: a birthday is
  // placed in the year where it falls in the weeks.
  EXPECT_EQ(ReportOf("1995-12-28", UsersBorn({{"x", "13-03"}, {"y", "01-03"}}), templ).Succeeded(),
            "x 1996-01-03\r\ny 1996-01-03\r\n");
  EXPECT_EQ(ReportOf("1996-01-02", UsersBorn({{"x", "12-31"}, {"y", "01-06"}}), templ).Succeeded(),
            "x 1995-12-31\r\ny 1996-01-06\r\n");
  // February of a leap year: 02-29 is its own day and lies in the month.
  EXPECT_EQ(ReportOf("1996-02-10", UsersBorn({{"x", "02-29"}, {"y", "03-01"}}), templ).Succeeded(), "x 1996-02-29\r\n");
  EXPECT_EQ(ReportOf("1995-02-10", UsersBorn({{"x", "02-29"}, {"y", "02-28"}}), templ).Succeeded(), "y 1995-02-28\r\n");
}

TEST(Reports, SundayAndSaturdayWeeks) {
  const std::string users = UsersBorn({{"sat", "03-11"}, {"sun", "03-12"}, {"next", "03-25"}});
  const std::string templ = "5 ~&H this\r\n6 ~&H today\r\n7 ~&H tomorrow\r\n8 ~&H next\r\n";
  // Saturday: tomorrow is next week's Sunday and slot 8 serves it.
  EXPECT_EQ(ReportOf("1995-03-11", users, templ).Succeeded(), "sat today\r\nsun next\r\n");
  // Sunday: the week starts today; 03-25 is next week's Saturday.
  EXPECT_EQ(ReportOf("1995-03-12", users, templ).Succeeded(), "sun today\r\nnext next\r\n");
}

TEST(Reports, MoreThan200ChosenKeepsTheFirst200AndSaysSo) {
  std::string users;
  for (int i = 0; i < 5000; ++i) {
    users += UsersBorn({{"u" + std::to_string(i), i % 2 == 0 ? "03-20-70" : "07-04-70"}});
  }
  const ReportRun run = ReportOf("1995-03-10", users, "4 ~&H\r\n9 ~&T\r\n");
  const std::string report = run.Succeeded();
  const RunResult& r = run.Run;
  EXPECT_EQ(r.Out, Banner() + "Compiling BIRTHDAY statistics; shouldn't take too long . . . \n" +
                       "* 2300 more chosen users were left out: the birthday table holds 200.\n" +
                       r.Out.substr(r.Out.find("Using template file")));
  EXPECT_EQ(report.substr(0, 12), "u0\r\nu2\r\nu4\r\n");
  EXPECT_EQ(report.substr(report.size() - 11), "u398\r\n200\r\n");
}

TEST(Reports, AgesFromTheBirthDatesYear) {
  // Header lines read the place of their slot number: place 1, then 2.
  const std::string templ = "1 [~#A]\r\n2 [~ER3~#A]\r\n4 ~&H ~#A\r\n";
  const std::string users = UsersBorn({{"a", "03-14-65"},
                                       {"b", "03-14-95"},
                                       {"c", "03-14-96"},
                                       {"d", "03-14-1965"},
                                       {"e", "03-14-2001"},
                                       {"f", "03-14"},
                                       {"g", "03-14-965"}});
  EXPECT_EQ(ReportOf("1995-03-10", users, templ).Succeeded(),
            "[30]\r\n[  0]\r\na 30\r\nb 0\r\nc 99\r\nd 30\r\ne \r\nf \r\ng \r\n");
  // Listed as 1996-01-03, in the year after today's; place 2 is empty.
  EXPECT_EQ(ReportOf("1995-12-28", UsersBorn({{"y", "01-03-65"}}), templ).Succeeded(), "[31]\r\n[   ]\r\ny 31\r\n");
}

}  // namespace
}  // namespace feteroll::e2e
