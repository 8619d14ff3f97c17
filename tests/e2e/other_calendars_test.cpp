// Birth dates in the Chinese and the Hebrew calendar, through the real
// programs. The comparison with independent implementations over every day of
// 1970 to 2037 is other_calendars_check.py's (a test of its own).
#include <string>
#include <vector>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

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

}  // namespace
}  // namespace feteroll::e2e
