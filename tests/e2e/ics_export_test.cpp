// feteroll-users ics: the calendar read by the calendar programs people run
// against feteroll-preview, its lines and UIDs, its notes, and user files
// that end short or cannot be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

using ::testing::HasSubstr;

// The records of the users, one after another.
std::string RecordsOf(const std::vector<UserFields>& users) {
  std::string bytes;
  for (const UserFields& user : users) {
    const UserRecordBytes record = MakeUserRecord(user);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return bytes;
}

// The value of each line NAME: (or NAME;...:) of each event, in order.
std::vector<std::map<std::string, std::string>> Events(const std::string& ics) {
  std::vector<std::map<std::string, std::string>> events;
  std::istringstream in(ics);
  for (std::string line; std::getline(in, line);) {
    line.pop_back();  // the CR
    if (line == "BEGIN:VEVENT") {
      events.emplace_back();
    } else if (!events.empty() && !line.empty() && line[0] != ' ') {
      const std::size_t colon = line.find(':');
      events.back()[line.substr(0, std::min(colon, line.find(';')))] = line.substr(colon + 1);
    }
  }
  return events;
}

// calcurse (`calcurse -i`), khal (`khal import`) and the independent
// expander python3-recurring-ical-events read the export (tests/e2e/
// ics_check.py); for every day of 2026-2029, in UTC, in London, and in the
// zones farthest ahead of and behind UTC, each places the users on the days
// that feteroll-preview lists them as that day's birthday, for each leap-day
// choice and with the weeks and look-ahead. The users are born on dates that feteroll places every way it
// can: a plain date, February 29, days past a month's end, January 1 (the
// epoch's day in UTC), the year's ends, months 0 and 13 that only some
// years' weeks reach, and dates it never lists; and birth dates of the
// Chinese and the Hebrew calendar, whose days move from year to year: New
// Year's day, a leap month's day 30, a month 11 late day that some years
// hold twice, Adar I's day 30, Tevet (twice in 2025), Cheshvan's day 30.
TEST(IcsExport, CalendarProgramsPlaceEveryBirthdayOnFeterollsDays) {
  const std::string python = "/usr/bin/python3";
  if (RunChild(python, {"-c", "import icalendar, recurring_ical_events"}).ExitCode != 0 ||
      access("/usr/bin/calcurse", X_OK) != 0 || access("/usr/bin/khal", X_OK) != 0) {
    GTEST_SKIP() << "calcurse, khal, python3-icalendar or python3-recurring-ical-events is not installed";
  }
  std::vector<UserFields> users;
  for (const std::string date : {"03-14-65",
                                 "02-29-88",
                                 "02-30",
                                 "02-31",
                                 "04-31",
                                 "01-01",
                                 "12-31",
                                 "13-01",
                                 "13-05",
                                 "12-32",
                                 "00-05",
                                 "00-31",
                                 "10-10",
                                 "14-01",
                                 "12-40",
                                 "02-28",
                                 "03-01",
                                 "chinese:1-1-1987",
                                 "chinese:L6-30",
                                 "chinese:11-29",
                                 "hebrew:30-Adar I-5700",
                                 "hebrew:10-Tevet",
                                 "hebrew:30-Cheshvan-5720"}) {
    users.push_back({"u" + date, "User " + date, "Here", date, 0});
  }
  TempDir dir;
  const std::string userFile = dir.Put("users.dat", RecordsOf(users));
  const std::string templ = dir.Put("today.tpl", "6 ~&H\r\n");
  // Each leap-day choice, and the weeks and look-ahead that decide the days
  // of months 0 and 13, given to both programs alike.
  const std::vector<std::vector<std::string>> choices = {{"--leap-day=mar1"},
                                                         {"--leap-day=feb28"},
                                                         {"--week-start=monday", "--ahead=3"},
                                                         {"--ahead=0", "--leap-day=feb28"}};
  for (std::size_t c = 0; c < choices.size(); ++c) {
    const std::vector<std::string>& options = choices[c];
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> exportArgs = {"ics"};
    exportArgs.insert(exportArgs.end(), options.begin(), options.end());
    exportArgs.push_back(userFile);
    const RunResult ics = RunChild(kUsersProgram, exportArgs);
    ASSERT_EQ(ics.ExitCode, 0) << ics.Err;
    const std::string calendar = dir.Put("users-" + std::to_string(c) + ".ics", ics.Out);
    std::vector<std::string> args = {"300",
                                     python,
                                     kSourceDir + "/tests/e2e/ics_check.py",
                                     calendar,
                                     userFile,
                                     templ,
                                     kPreviewProgram,
                                     "2026",
                                     "2029",
                                     "UTC",
                                     "Europe/London",
                                     "Pacific/Kiritimati",
                                     "Pacific/Pago_Pago",
                                     "--"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult check = RunChild("/usr/bin/timeout", args);
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
  }
}

// Every line ends in CR LF and holds at most 75 bytes, continuation lines
// too where a text needs two folds; a long UTF-8 text is folded between its
// characters; texts are escaped; the same record keeps its UID from one
// export to the next, and two same records get two; Latin-1 bytes are read
// as such, with one note; DTSTAMP is the file's time in UTC, whatever the
// zone.
TEST(IcsExport, CalendarIsWellFormedAndStable) {
  std::string wide;
  for (int i = 0; i < 8; ++i) {
    wide += "山田太郎";
  }
  std::string widest;  // the location's 126 bytes
  for (int i = 0; i < 42; ++i) {
    widest += "山";
  }
  TempDir dir;
  const std::string userFile = dir.Put(
      "users.dat",
      RecordsOf({{"q", "José Müller", "Köln; Rhein, \\ \"x\" " + std::string(40, 'e') + "Åström 山田太郎", "03-14", 0},
                 {"same", "Same", "", "05-01", 0},
                 {"same", "Same", "", "05-01", 0},
                 {"l", "Jos\xe9", "", "06-01", 0},
                 // Three-byte characters that a fold after 75 bytes would cut, at each offset.
                 {"a", "A", wide, "07-01", 0},
                 {"ab", "A", wide, "07-01", 0},
                 {"abc", "A", wide, "07-01", 0},
                 {std::string(36, 'h'), "Two Folds", widest, "07-02", 0}}));
  // 2026-12-22 08:00:00 UTC, 22:00 the same day in Kiritimati.
  const timespec times[2] = {{1797926400, 0}, {1797926400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, userFile.c_str(), times, 0), 0);
  const RunOptions farEast{.Env = {{"TZ", "Pacific/Kiritimati"}}};
  const RunResult first = RunChild(kUsersProgram, {"ics", userFile}, farEast);
  ASSERT_EQ(first.ExitCode, 0);
  EXPECT_EQ(first.Err, "feteroll-users: " + userFile + ": note: texts that are not UTF-8 are read as Latin-1\n");
  const std::string& ics = first.Out;
  EXPECT_TRUE(ics.starts_with("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:"));
  EXPECT_TRUE(ics.ends_with("END:VEVENT\r\nEND:VCALENDAR\r\n"));
  std::string unfolded;
  int continuations = 0;
  for (std::size_t from = 0; from < ics.size();) {
    const std::size_t end = ics.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    const std::string line = ics.substr(from, end - from);
    EXPECT_LE(line.size(), 75U) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    if (line.size() > 1 && line[0] == ' ' && (static_cast<unsigned char>(line[1]) & 0xC0) == 0x80) {
      ADD_FAILURE() << "a fold inside a character: " << line;
    }
    continuations = line.starts_with(" ") ? continuations + 1 : 0;
    EXPECT_LE(continuations, 2) << "no text here needs a third fold";
    if (continuations == 2) {
      EXPECT_THAT(unfolded, HasSubstr("\nDESCRIPTION:" + std::string(36, 'h'))) << "the second fold is in its text";
    }
    unfolded += line.starts_with(" ") ? line.substr(1) : "\n" + line;
    from = end + 2;
  }
  EXPECT_THAT(unfolded, HasSubstr("\nSUMMARY:José Müller\n"));
  EXPECT_THAT(unfolded, HasSubstr("\nDESCRIPTION:q\\, Köln\\; Rhein\\, \\\\ \"x\" " + std::string(40, 'e') +
                                  "Åström 山田太郎\n"));
  EXPECT_THAT(unfolded, HasSubstr("\nDESCRIPTION:" + std::string(36, 'h') + "\\, " + widest + "\n"));
  EXPECT_THAT(unfolded, HasSubstr("\nSUMMARY:José\n"));
  EXPECT_THAT(unfolded, HasSubstr("\nDTSTART;VALUE=DATE:19700314\nRRULE:FREQ=YEARLY\n"));
  const auto events = Events(ics);
  ASSERT_EQ(events.size(), 8U);
  for (const auto& e : events) {
    EXPECT_EQ(e.at("DTSTAMP"), "20261222T080000Z");
  }
  EXPECT_NE(events[1].at("UID"), events[2].at("UID"));
  const RunResult again = RunChild(kUsersProgram, {"ics", userFile});
  EXPECT_EQ(again.Out, ics);
}

// Each user left out is named in a note on standard error, by handle, or
// by real name where the handle is empty.
TEST(IcsExport, NotesNameEachUserLeftOut) {
  TempDir dir;
  const std::string userFile =
      dir.Put("users.dat", RecordsOf({{"u", "Ada", "Here", "14-01", 0},
                                      {"", "Bo Quill", "Here", "12-40", 0},
                                      {"", "", "Here", "03-15", kFlagNotListed},
                                      {"kept", "", "", "03-15", 0},
                                      {"flagged", "Flagged", "Here", "03-15", kFlagNotListed}}));
  const RunResult r = RunChild(kUsersProgram, {"ics", userFile});
  EXPECT_EQ(r.ExitCode, 0);
  const std::string note = "feteroll-users: " + userFile + ": note: record ";
  EXPECT_EQ(r.Err, note +
                       "1 (\"u\"): feteroll lists birth date \"14-01\" on no day as that day's birthday: left out\n" +
                       note +
                       "2 (real name \"Bo Quill\"): feteroll lists birth date \"12-40\" on no day as that day's "
                       "birthday: left out\n" +
                       note + "3: its flags keep the user off every report: left out\n" + note +
                       "5 (\"flagged\"): its flags keep the user off every report: left out\n");
  const auto events = Events(r.Out);
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("SUMMARY"), "kept");
  EXPECT_EQ(events[0].at("DESCRIPTION"), "kept");
}

// A user file that ends in a short record gives the calendar of its whole
// records, over more than one block of them, from a file or a pipe, and
// fails, as `list` does; a file that cannot be read fails with no
// calendar, and so does a folder in a file's place, for `list` and `make`
// too.
TEST(IcsExport, CalendarOfAShortFileHoldsTheWholeRecordsAndFails) {
  TempDir dir;
  std::vector<UserFields> users(1000, {"q", "Ada", "Port", "03-14", 0});
  const std::string userFile = dir.Put("users.dat", RecordsOf(users) + std::string(100, 'x'));
  const RunResult r = RunChild(kUsersProgram, {"ics", userFile});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(Events(r.Out).size(), 1000U);
  EXPECT_TRUE(r.Out.ends_with("END:VEVENT\r\nEND:VCALENDAR\r\n"));
  EXPECT_EQ(r.Err, "feteroll-users: " + userFile +
                       " ends in a short record of 100 bytes after record 1000 (a record is 694 bytes; feteroll stops "
                       "with status 100 on it)\n");
  // So from standard input, a pipe that gives the records a few at a time.
  const RunResult piped = RunChild(kUsersProgram, {"ics", "-"}, {.Input = TempDir::Get(userFile)});
  EXPECT_EQ(piped.ExitCode, 1);
  EXPECT_EQ(Events(piped.Out).size(), 1000U);
  EXPECT_THAT(piped.Err, HasSubstr("feteroll-users: - ends in a short record of 100 bytes after record 1000 "));
  const RunResult missing = RunChild(kUsersProgram, {"ics", dir.Path("none.dat")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(missing.Err, "feteroll-users: cannot read " + dir.Path("none.dat") + ": No such file or directory\n");
  // A folder named in a file's place is no empty file.
  const std::string folder = dir.Root().string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ics", folder}, std::vector<std::string>{"list", folder},
        std::vector<std::string>{"make", folder, dir.Path("new.dat")}}) {
    const RunResult r = RunChild(kUsersProgram, args);
    EXPECT_EQ(r.ExitCode, 1) << args[0];
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "feteroll-users: cannot read " + folder + ": Is a directory\n");
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"users.dat"});
}

}  // namespace
}  // namespace feteroll::e2e
