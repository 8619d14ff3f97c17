// Birth dates in the Chinese and the Hebrew calendar, through the real
// programs. The comparison with independent implementations over every day of
// 1970 to 2037 is other_calendars_check.py's (a test of its own).
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string> kFixtureDays = {"1970-01-01", "1995-03-10", "2000-06-15", "2011-11-20", "2024-02-29",
                                               "2026-12-29", "2027-01-02", "2027-02-06", "2037-12-31"};

// The reports of tests/e2e/fixtures/reports_without_other_calendars.txt were
// made by the build before these calendars were read, from the same user
// file: feteroll-mkusers --random 400 --seed 33, then dates that begin with
// a letter or a sign but are none of the new forms.
TEST(OtherCalendarsProgram, AUserFileWithoutSuchDatesGivesTodaysBytes) {
  TempDir dir;
  const std::string users = dir.Path("users.dat");
  ASSERT_EQ(RunChild(kMkusersProgram, {"--random", "400", users, "--seed", "33"}).ExitCode, 0);
  const std::vector<std::string> odd = {"ch-15-1990", "c3-15",      "h 3-15",     "Hebrew",     "chinese:1-",
                                        "hebrew:1-N", "CHINESE:12", "x12-24",     "$C-10-1980", " 3-14-1999",
                                        "+3-14",      "12-24-1950", "02-29-1988", "hh-hh"};
  std::string bytes = TempDir::Get(users);
  for (std::size_t i = 0; i < odd.size(); ++i) {
    AppendUserRecord(bytes, {"odd" + std::to_string(i), "Odd " + std::to_string(i), "Nowhere", odd[i], 0});
  }
  dir.Put("users.dat", bytes);
  std::string reports;
  for (const std::string& day : kFixtureDays) {
    const RunResult run = RunChild(kPreviewProgram, {day, users, kSourceDir + "/examples/demo.tpl"});
    ASSERT_EQ(run.ExitCode, 0) << day << run.Err;
    reports += "== " + day + "\n" + run.Out;
  }
  EXPECT_EQ(reports, TempDir::Get(kSourceDir + "/tests/e2e/fixtures/reports_without_other_calendars.txt"));
}

TEST(OtherCalendarsProgram, IfBirthdayAndTheAgeGoByTheCalendar) {
  TempDir dir;
  // The Chinese New Year of 2027 is on February 6; 5 Nisan 5787 on April 12.
  const std::string users =
      dir.Put("u.dat", UsersBorn({{"lunar", "chinese:1-1-1987"}, {"hebrew", "hebrew:5-Nisan-5730"}}));
  const std::string templ = dir.Put("t.tpl", "6 ~&H ~#M/~#D/~#Y ~#A\n");
  const struct {
    std::string Day;
    int Status;
    std::string Out;
  } kCases[] = {
      {"2027-02-06", 0, "lunar 02/06/2027 40\r\n"},
      {"2027-02-07", 1, ""},
      {"2027-04-12", 0, "hebrew 04/12/2027 57\r\n"},
  };
  for (const auto& c : kCases) {
    const RunResult run = RunChild(kPreviewProgram, {"--if-birthday", c.Day, users, templ});
    EXPECT_EQ(run.ExitCode, c.Status) << c.Day << run.Err;
    EXPECT_EQ(run.Out, c.Out) << c.Day;
  }
}

// The look-ahead reaches these birthdays over the year's end as it reaches
// the others, after the windows: on Sunday 2026-12-20 this week and next
// reach 2027-01-02, --ahead=30 2027-01-19, --ahead=60 2027-02-18. ~#U counts
// the days to the Gregorian day; ~#A and ~#O count the calendar's years. The
// days are python3-lunardate's and hebcal's: the Chinese New Year of 2027 on
// February 6 (that of 2026 was February 17), 11-29 of the Chinese year 2026
// on 2027-01-06 (that of 2025 on 2026-01-17), 11-15 on 2026-12-23; 10 Tevet
// 5787 on 2026-12-20, 23 Tevet 5787 on 2027-01-02.
TEST(OtherCalendarsProgram, TheLookAheadReachesThemAcrossTheYearsEnd) {
  TempDir dir;
  const std::string users = dir.Put("u.dat", UsersBorn({{"lunar", "chinese:1-1-1987"},
                                                        {"tevet", "hebrew:10-Tevet-5750"},
                                                        {"late", "chinese:11-29-1990"},
                                                        {"shvat", "hebrew:23-Tevet-5780"},
                                                        {"mid", "chinese:11-15"}}));
  const std::string line = " ~&H ~#Y-~#M-~#D ~#U ~#A ~#O\r\n";
  const std::string templ = dir.Put("t.tpl", "4" + line + "5" + line + "6" + line);
  const std::string windows = "tevet 2026-12-20 0 37 37th\r\nmid 2026-12-23 3  \r\nshvat 2027-01-02 13 7 7th\r\n";
  const std::string late = "late 2027-01-06 17 36 36th\r\n";
  const struct {
    std::string Day;
    std::string Ahead;
    std::string Out;
  } kCases[] = {
      {"2026-12-20", "--ahead=0", windows},
      {"2026-12-20", "--ahead=30", windows + late},
      {"2026-12-20", "--ahead=60", windows + late + "lunar 2027-02-06 48 40 40th\r\n"},
      // From the other side of the year's end: 2027-01-06 is next week's.
      {"2027-01-01", "--ahead=40",
       "shvat 2027-01-02 1 7 7th\r\nlate 2027-01-06 5 36 36th\r\nlunar 2027-02-06 36 40 40th\r\n"},
  };
  for (const auto& c : kCases) {
    const RunResult run = RunChild(kPreviewProgram, {c.Ahead, c.Day, users, templ});
    EXPECT_EQ(run.ExitCode, 0) << c.Day << c.Ahead << run.Err;
    EXPECT_EQ(run.Out, c.Out) << c.Day << " " << c.Ahead;
  }
}

// `make` reads the forms from each input, writes them in one spelling and
// whole, and refuses, with the reason, a date the calendar lacks; `list`
// gives them back as written.
TEST(OtherCalendarsProgram, MakeReadsListsCsvAndAppleCards) {
  const struct {
    std::string Name;
    std::string Input;
    int Status;
    std::string Listed;  // list's output, or the refusals on standard error
    std::string Said;    // make's notes where it writes every user
  } kCases[] = {
      {"l.txt",
       "a|A||Chinese:04-15-1987|0\nb|B|| chinese:l6-01-1987|0\nc|C||hebrew:14-adar 2-5784|0\nd|D||HEBREW:1-Heshvan|0\n",
       0,
       "a|A||chinese:4-15-1987|0\nb|B||chinese:L6-1-1987|0\nc|C||hebrew:14-Adar II-5784|0\nd|D||hebrew:1-Cheshvan|0\n",
       ""},
      {"l.txt",
       "ok|OK||chinese:1-1|0\na|A||chinese:L7-1-1987|0\nb|B||hebrew:30-Iyar|0\nc|C||hebrew:14-Adar-5784|0\n"
       "d|D||chinese:4/15|0\n",
       3,
       "feteroll-users: l.txt:2: birth date \"chinese:L7-1-1987\": the Chinese year 1987 has no leap month 7 (its leap "
       "month follows month 6)\n"
       "feteroll-users: l.txt:3: birth date \"hebrew:30-Iyar\": Iyyar has 29 days\n"
       "feteroll-users: l.txt:4: birth date \"hebrew:14-Adar-5784\": the Hebrew year 5784 is a leap year: write Adar I "
       "or Adar II\n"
       "feteroll-users: l.txt:5: birth date \"chinese:4/15\": it is none of the forms chinese:M-D, chinese:M-D-YYYY (a "
       "leap month as chinese:L4-15), hebrew:D-MONTH and hebrew:D-MONTH-YYYY\n"
       "feteroll-users: u.dat written without 4 lines of l.txt (named above; --strict writes nothing then)\n",
       ""},
      {"c.csv",
       "Name,Birthday,Lunar Birthday,Hebrew Birthday\r\nA,,1987-04-15,\r\nB,,\xe9\x97\xb0"
       "6-1-1987,\r\n"
       "C,,,18 Adar 5750\r\nD,03-15-1990,,18 Adar 5750\r\n",
       0, "|A||chinese:4-15-1987|0\n|B||chinese:L6-1-1987|0\n|C||hebrew:18-Adar-5750|0\n|D||03-15-1990|0\n",
       "feteroll-users: c.csv:5: note: birth date \"03-15-1990\" is kept; \"hebrew:18-Adar-5750\" is left aside\n"},
      {"c.csv", "Name,\xe5\x86\x9c\xe5\x8e\x86\xe7\x94\x9f\xe6\x97\xa5\r\nA,4-15\r\n", 0, "|A||chinese:4-15|0\n", ""},
      // Apple's forms: the cycle and the year in it, a leap month's "L", the
      // Hebrew months from Tishrei; a card with a BDAY keeps it, one with an
      // empty BDAY takes the other.
      {"a.vcf",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nX-ALTBDAY;CALSCALE=chinese:007800040415\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nX-ALTBDAY;CALSCALE=chinese:0078000406L01\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:C\r\nX-ALTBDAY;CALSCALE=hebrew:-57500718\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:D\r\nX-ALTBDAY;CALSCALE=hebrew:--0130\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:E\r\nX-ALTBDAY;CALSCALE=hebrew:-57840714\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:F\r\nBDAY:1990-03-15\r\nX-ALTBDAY;CALSCALE=hebrew:-57500718\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:G\r\nBDAY:\r\nX-ALTBDAY;CALSCALE=chinese:--0101\r\nEND:VCARD\r\n",
       0,
       "|A||chinese:4-15-1987|0\n|B||chinese:L6-1-1987|0\n|C||hebrew:18-Adar-5750|0\n|D||hebrew:30-Tishrei|0\n"
       "|E||hebrew:14-Adar II-5784|0\n|F||03-15-1990|0\n|G||chinese:1-1|0\n",
       "feteroll-users: a.vcf:30: note: the card of \"F\" keeps its BDAY; \"X-ALTBDAY;CALSCALE=hebrew:-57500718\" "
       "(hebrew:18-Adar-5750) is left aside\n"},
      {"a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nX-ALTBDAY;CALSCALE=chinese:0078000407L01\r\nEND:VCARD\r\n", 1,
       "feteroll-users: a.vcf:4: X-ALTBDAY;CALSCALE=chinese \"0078000407L01\" has no real day (the Chinese year 1987 "
       "has no leap month 7 (its leap month follows month 6))\n"
       "feteroll-users: u.dat not written: 1 card or line of a.vcf cannot be written\n",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Input);
    TempDir dir;
    dir.Put(c.Name, c.Input);
    RunOptions in;
    in.Cwd = dir.Root().string();
    const RunResult make = RunChild(kUsersProgram, {"make", c.Name, "u.dat"}, in);
    ASSERT_EQ(make.ExitCode, c.Status) << make.Err;
    if (c.Status != 0) {
      EXPECT_EQ(make.Err, c.Listed);
      continue;
    }
    EXPECT_EQ(make.Err, c.Said);
    const RunResult list = RunChild(kUsersProgram, {"list", dir.Path("u.dat")});
    EXPECT_EQ(list.Out, c.Listed);
    EXPECT_EQ(list.Err, "");
    // The CSV listing holds the same dates, whole.
    std::string csv = "handle,real name,location,birth date,flags\r\n";
    for (const std::string& line : LinesOf(c.Listed)) {
      std::string fields = line;
      std::replace(fields.begin(), fields.end(), '|', ',');
      csv += fields + "\r\n";
    }
    EXPECT_EQ(RunChild(kUsersProgram, {"list", "--csv", dir.Path("u.dat")}).Out, csv);
  }
}

}  // namespace
}  // namespace feteroll::e2e
