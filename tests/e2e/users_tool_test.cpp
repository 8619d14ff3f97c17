// feteroll-users: the user files it makes, the lists it prints, and the
// warnings it gives for lines that feteroll would not read as written.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A folder with a list in it, made into users.dat.
struct ListFolder {
  TempDir Dir;
  std::string ListFile;
  std::string UserFile = Dir.Path("users.dat");

  RunResult Make(const std::string& text) {
    ListFile = Dir.Put("users.txt", text);
    return RunChild(kUsersProgram, {"make", ListFile, UserFile});
  }
  [[nodiscard]] RunResult List() const { return RunChild(kUsersProgram, {"list", UserFile}); }
};

constexpr const char* kBom = "\xEF\xBB\xBF";

// A user file that is there before a test makes another in its place.
const std::string kOldUsers = RecordsAsBytes({{"old", "Old User", "Here", "01-01", 0}});

// A length byte and the text: a field as the record stores it.
std::string Prefixed(const std::string& text) { return static_cast<char>(text.size()) + text; }

std::string DataLines(const std::string& list) {
  std::string lines;
  std::size_t from = 0;
  for (std::size_t end = list.find('\n'); end != std::string::npos; end = list.find('\n', from)) {
    if (end > from && list[from] != '#') {
      lines += list.substr(from, end - from + 1);
    }
    from = end + 1;
  }
  return lines;
}

TEST(UsersTool, ListGivesBackTheListItWasMadeFrom) {
  ListFolder f;
  const RunResult made = f.Make(TempDir::Get(kSourceDir + "/examples/users.txt"));
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const RunResult listed = f.List();
  EXPECT_EQ(listed.ExitCode, 0);
  EXPECT_EQ(listed.Err, "");
  EXPECT_EQ(listed.Out, DataLines(TempDir::Get(f.ListFile)));

  const std::string first = TempDir::Get(f.UserFile);
  ASSERT_EQ(f.Make(listed.Out).ExitCode, 0);
  EXPECT_EQ(TempDir::Get(f.UserFile), first);
}

TEST(UsersTool, RecordHoldsEachFieldWhereFeterollReadsIt) {
  ListFolder f;
  ASSERT_EQ(f.Make("quill|Ada Quill|Port Tallow|03-14-65|1\n").ExitCode, 0);
  const std::string bytes = TempDir::Get(f.UserFile);
  ASSERT_EQ(bytes.size(), 694U);
  std::string expected(694, '\0');
  expected.replace(0, 6, Prefixed("quill"));
  expected.replace(37, 10, Prefixed("Ada Quill"));
  expected.replace(105, 12, Prefixed("Port Tallow"));
  expected.replace(232, 9, Prefixed("03-14-65"));
  expected[457] = '\x01';
  EXPECT_EQ(bytes, expected);

  const std::string templ = f.Dir.Put("t.tpl", "6 ~&H|~&R|~&L|~#M/~#D\r\n");
  ASSERT_EQ(RunOn("1995-03-14", {f.UserFile, f.Dir.Path("report.txt"), templ}).ExitCode, 0);
  EXPECT_EQ(TempDir::Get(f.Dir.Path("report.txt")), "quill|Ada Quill|Port Tallow|03/14\r\n");
}

// Texts a list or a CSV file cannot hold as they are: list escapes or
// quotes them, make undoes it, and gives back the same bytes.
TEST(UsersTool, AwkwardTextsSurviveListAndMake) {
  ListFolder f;
  const std::string original = RecordsAsBytes({
      {"#hash", "a|bar", "back\\slash", "03-14", 0},
      {"", "", "", "", 255},
      {"cr\rlf\n", "tab\there", "del\177end", "\x01\x02", 4},
      {"trailing ", " leading", "\xff\xfe high", "12/31", 2},
      {"\\x41", "x\\", "#not first", "01-01", 0},
      {"quill", "Quill, Ada", "Port \"Tallow\"", "03-14-65", 0},
      {"jm", "José Müller;semi", "山田\r\nend", "02-29", 1},
  });
  f.Dir.Put("users.dat", original);
  const RunResult listed = f.List();
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_EQ(listed.Out.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(listed.Out.begin(), listed.Out.end(), '\n'), 7);
  ASSERT_EQ(f.Make(listed.Out).ExitCode, 0);
  EXPECT_EQ(TempDir::Get(f.UserFile), original);

  const RunResult csv = RunChild(kUsersProgram, {"list", "--csv", f.UserFile});
  ASSERT_EQ(csv.ExitCode, 0) << csv.Err;
  EXPECT_THAT(csv.Out, HasSubstr("\r\nquill,\"Quill, Ada\",\"Port \"\"Tallow\"\"\",03-14-65,0\r\n"));
  TempDir other;
  const std::string made = other.Path("made.dat");
  const RunResult back = RunChild(kUsersProgram, {"make", other.Put("users.csv", csv.Out), made});
  ASSERT_EQ(back.ExitCode, 0) << back.Err;
  EXPECT_EQ(TempDir::Get(made), original);
}

// A user file from elsewhere: bytes between the fields, and length bytes
// larger than their fields. The list it gives makes a file that feteroll
// reads exactly as the original.
TEST(UsersTool, ForeignFileListsToAFileFeterollReadsTheSame) {
  ListFolder f;
  std::string record(694, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) {
    record[i] = static_cast<char>('a' + i % 26);
  }
  record[0] = static_cast<char>(200);   // a handle "longer" than its 36 characters
  record[37] = static_cast<char>(50);   // a real name of 50: the report shows 36
  record[105] = static_cast<char>(40);  // a location of 40: the report shows 30
  record.replace(232, 11, Prefixed("03-14-1965"));
  record[457] = '\x05';
  f.Dir.Put("users.dat", record);
  const std::string templ = f.Dir.Put("t.tpl", "6 ~&H|~&R|~&L|~#M/~#D/~#Y\r\n");
  ASSERT_EQ(RunOn("1995-03-14", {f.UserFile, f.Dir.Path("before.txt"), templ}).ExitCode, 0);

  const RunResult listed = f.List();
  EXPECT_EQ(listed.ExitCode, 0);
  EXPECT_THAT(listed.Err, HasSubstr("record 1: the handle is 200 characters long, its field holds 36"));
  // Each text listed as far as its field holds it, or its length byte says.
  EXPECT_EQ(listed.Out,
            record.substr(1, 36) + "|" + record.substr(38, 50) + "|" + record.substr(106, 40) + "|03-14-1965|5\n");
  ASSERT_EQ(f.Make(listed.Out).ExitCode, 0);
  const std::string made = TempDir::Get(f.UserFile);
  EXPECT_EQ(made.substr(1, 36), record.substr(1, 36));
  EXPECT_EQ(made.substr(37, 51), record.substr(37, 51));
  EXPECT_EQ(made.substr(105, 41), record.substr(105, 41));
  EXPECT_EQ(made.substr(232, 11), record.substr(232, 11));
  EXPECT_EQ(made[457], record[457]);
  ASSERT_EQ(RunOn("1995-03-14", {f.UserFile, f.Dir.Path("after.txt"), templ}).ExitCode, 0);
  EXPECT_EQ(TempDir::Get(f.Dir.Path("after.txt")), TempDir::Get(f.Dir.Path("before.txt")));
  EXPECT_NE(TempDir::Get(f.Dir.Path("after.txt")), "");
}

struct LineCase {
  std::string Line;
  std::string Warning;  // part of the one warning the line gets; "" for none
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Line; }

class ListLineWarnings : public ::testing::TestWithParam<LineCase> {};

// The line is the list's third, between a comment and an empty line before
// it and a plain user after it.
TEST_P(ListLineWarnings, NameTheLineAndWhatTheReportShows) {
  ListFolder f;
  const RunResult r = f.Make("# a comment\n\n" + GetParam().Line + "\nok|Ok|Here|03-14|0\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "");
  if (GetParam().Warning.empty()) {
    EXPECT_EQ(r.Err, "");
  } else {
    EXPECT_EQ(r.Err.rfind("feteroll-users: " + f.ListFile + ":3: warning: ", 0), 0U) << r.Err;
    EXPECT_THAT(r.Err, HasSubstr(GetParam().Warning));
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  }
  EXPECT_EQ(TempDir::Get(f.UserFile).size(), 2 * 694U);
}

const std::string kName40(40, 'n');
const std::string kFieldsExpected =
    " fields, 5 expected (handle|real name|location|birth date|flags): written in that order";

const std::vector<LineCase> kLineCases = {
    {"quill|Ada Quill|Port Tallow|03-14-65|0", ""},
    {"quill|Ada|Port|03/14|", ""},
    {"quill|Ada|Port|02-29-88| 1 ", ""},
    {"quill|Ada|Port|03-14-65|0\r", ""},
    {"quill|Ada|Port|03-14-1965xx|0", "birth date is 12 characters, cut to 10: \"03-14-1965\""},
    {"x" + std::string(37, 'h') + "|Ada|Port|03-14|0", "handle is 38 characters, cut to 36: the report shows \"x"},
    {"q|" + std::string(68, 'n') + "|Port|03-14|0", "real name is 68 characters, cut to 67 in the file"},
    {"q|" + kName40 + "|Port|03-14|0", "the report shows its first 36, \"" + kName40.substr(4) + "\""},
    {"q|Ada|" + std::string(31, 'l') + "|03-14|0", "location is 31 characters: the report shows its first 30"},
    // A UTF-8 name is quoted as the report shows it: its whole characters.
    {"q|" + std::string(35, 'n') +
         "\xC3\xA9"
         "e|Port|03-14|0",
     "real name is 38 bytes: the report shows its first 35, \"" + std::string(35, 'n') + "\""},
    // A field missing: the fields after it stand one place early, so the
    // birth date may be another field's text and is not warned about.
    {"quill|Ada|Port|03-14-65", "4" + kFieldsExpected + " with flags 0\n"},
    {"quill|Ada|03-14-65|", "4" + kFieldsExpected + " with flags 0, and feteroll never lists the user\n"},
    {"quill|Ada", "2" + kFieldsExpected +
                      ", the missing ones empty and flags 0, and without a birth date feteroll never lists the user\n"},
    {"quill", "1 field, 5 expected"},
    {"ivo|Ivo Lantern|Saltmere|03-11-90|2", "flags 2 have the bit of value 2 set"},
    {"ivo|Ivo|Saltmere|03-11-90|3", "flags 3 have the bit of value 2 set"},
    {"q\\u|Ada|Port|03-14|0", R"("\u" is no escape)"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ListLineWarnings, ::testing::ValuesIn(kLineCases));

// Every birth date below is made into one user file by the companion, and
// that file is listed by feteroll-preview on every day of 1996. A date is
// written as typed where feteroll lists it on the day it means, in feteroll's
// form where its meaning is certain, or not at all, with the reason. A date
// written with a warning about its day is one feteroll's manual reads so
// (month 0 or 13, a day its month lacks), or no birthday, and the warning
// must say what feteroll does:
//  - no warning about the day: the user is listed on the day meant, as that
//    day's birthday;
//  - "never lists the user": no day lists the user;
//  - "lists it in", "is read as" a month: the first day that lists the user
//    lists a birthday in that month.
struct DateCase {
  std::string Date;
  std::string MeantDay;  // MM-DD, "" where the text means no day of a calendar
  std::string Written;   // the birth date of the user file, "-" where the line is refused
  std::string Said;      // the line's one message after "LIST:LINE: ", "" for none
};

const std::string kColumns = "feteroll takes the month from characters 1-2 and the day from 4-5";
const std::string kWriteMonthFirst = "; write the month first (MM-DD, MM-DD-YYYY), or nothing for no birthday";

// "birth date "...": " and, for a mistaken reading, the columns feteroll reads.
std::string Shown(const std::string& date) { return "birth date \"" + date + "\""; }
std::string Warned(const std::string& date, const std::string& what) { return "warning: " + Shown(date) + what; }
std::string NoRealDay(const std::string& date, const std::string& why, const std::string& fix = kWriteMonthFirst) {
  return Shown(date) + " has no real day (" + why + ")" + fix;
}

const std::vector<DateCase> kDateCases = {
    // Read by feteroll as meant: kept byte for byte.
    {"03-14-65", "03-14", "03-14-65", ""},
    {"03/14", "03-14", "03/14", ""},
    {"03.14.1965", "03-14", "03.14.1965", ""},
    {" 3/14", "03-14", " 3/14", ""},
    {"12-31-99", "12-31", "12-31-99", ""},
    {"02-29-88", "02-29", "02-29-88", ""},
    {"01-01", "01-01", "01-01", ""},
    {"$3-14", "03-14", "$3-14", ""},
    {"05.12.1979", "05-12", "05.12.1979",
     Warned("05.12.1979", " is read month first, as May 12; for December 5 use --day-first")},
    {"02-29-1981", "02-29", "02-29-1981",
     Warned("02-29-1981", ": 1981 had no February 29; feteroll places the birthday as for February 29")},
    // Certain, but read otherwise by feteroll: written in its form.
    {"03-4-65", "03-04", "03-04-65", ""},  // as typed it gives no age
    {"3-14-65", "03-14", "03-14-65", ""},
    {"3/14", "03-14", "03-14", ""},
    {"3/4/65", "03-04", "03-04-65", ""},
    {"3/1/1965", "03-01", "03-01-1965", ""},
    {"2-29", "02-29", "02-29", ""},
    {"1965-03-14", "03-14", "03-14-1965", ""},
    {"1965/03/14", "03-14", "03-14-1965", ""},
    {"19650314", "03-14", "03-14-1965", ""},
    {"--12-22", "12-22", "12-22", ""},
    {"1990-12-22T10:00:00", "12-22", "12-22-1990", ""},
    {"March 14, 1965", "03-14", "03-14-1965", ""},
    // No real day, or none that is certain: refused.
    {"-1-05", "", "-", NoRealDay("-1-05", "names no day of a calendar")},
    {"$12-25", "", "-", NoRealDay("$12-25", "names no day of a calendar")},
    {"03", "", "-", NoRealDay("03", "has no day")},
    {"  -14", "", "-", NoRealDay("  -14", "names no day of a calendar")},
    {"03-$E", "", "-", NoRealDay("03-$E", "names no day of a calendar")},
    {"ca. 1960", "", "-", NoRealDay("ca. 1960", "names no day of a calendar")},
    {"1985-03-13T23:00:00Z", "", "-",
     NoRealDay("1985-03-13T23:00:00Z",
               "its time 23:00:00Z is a moment that falls on another day in some time zones, and the file does not "
               "tell which: write the day alone, YYYY-MM-DD",
               "")},
    {"14-03-65", "", "-", NoRealDay("14-03-65", "there is no month 14", "; with --day-first it is written 03-14-65")},
    {"31.02.1990", "", "-", NoRealDay("31.02.1990", "there is no month 31")},
    {"13-01", "", "-", NoRealDay("13-01", "there is no month 13", "; with --day-first it is written 01-13")},
    {"13-32", "", "-", NoRealDay("13-32", "there is no month 13")},
    {"13-45", "", "-", NoRealDay("13-45", "there is no month 13")},
    {"03-00", "", "-", NoRealDay("03-00", "March has no day 0")},
    {"03-32", "", "-", NoRealDay("03-32", "March has no day 32")},
    {"01-45", "", "-", NoRealDay("01-45", "January has no day 45")},
    {"12-32", "", "-", NoRealDay("12-32", "December has no day 32")},
    {"12-99", "", "-", NoRealDay("12-99", "December has no day 99")},
    // No birthday: kept, never listed.
    {"", "", "", "warning: no birth date: feteroll reads month 0, day 0 and never lists the user"},
    {"unknown", "", "unknown",
     Warned("unknown", " holds no number: feteroll reads month 0, day 0 and never lists the user")},
    {"00-00", "", "00-00", Warned("00-00", ": feteroll reads month 0, day 0 and never lists the user")},
    // What feteroll's manual reads of a day that is none, where no other
    // order makes a real day of it: kept, with what feteroll does.
    {"00-05", "", "00-05", Warned("00-05", ": month 0 is read as January")},
    {"$0-14", "", "$0-14", Warned("$0-14", ": month 0 is read as January")},
    {"13-13", "", "13-13", Warned("13-13", ": month 13 is read as January of the year after")},
    // In the first days of a January whose week began in December, "13-14"
    // placed in the year before is January 14 of this month.
    {"13-14", "", "13-14", Warned("13-14", ": month 13 is read as January of the year after")},
    {"02-30", "", "02-30", Warned("02-30", ": February has no day 30; feteroll lists it in March")},
    {"04-31", "", "04-31", Warned("04-31", ": April has no day 31; feteroll lists it in May")},
};

// What feteroll-preview lists of each user over the days of 1996.
struct Listings {
  std::vector<std::string> TodayOn;  // the days (MM-DD) that list the user as their own birthday
  std::string FirstBirthday;         // YYYY-MM-DD of the first listing, "" for none
};

std::string MonthDay(std::chrono::year_month_day d) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u-%02u", static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}

// Users u0, u1, ... of the user file, as the preview lists them on each day of 1996.
std::vector<Listings> ListingsOf1996(const std::string& users, std::size_t count, TempDir& dir) {
  const std::string line = "~&H ~#Y-~#M-~#D";
  const std::string templ = dir.Put(
      "t.tpl", "4 " + line + "\r\n5 " + line + "\r\n6 " + line + " today\r\n7 " + line + "\r\n8 " + line + "\r\n");
  std::vector<Listings> listings(count);
  namespace chr = std::chrono;
  for (chr::sys_days day{chr::year{1996} / 1 / 1}; day < chr::sys_days{chr::year{1997} / 1 / 1}; day += chr::days{1}) {
    const std::string monthDay = MonthDay(chr::year_month_day{day});
    const RunResult r = RunChild(kPreviewProgram, {"1996-" + monthDay, users, templ});
    EXPECT_EQ(r.ExitCode, 0) << monthDay << r.Err;
    std::istringstream lines(r.Out);
    for (std::string handle, birthday, today; lines >> handle >> birthday;) {
      Listings& l = listings.at(std::stoul(handle.substr(1)));
      if (l.FirstBirthday.empty()) {
        l.FirstBirthday = birthday;
      }
      if (lines.peek() == ' ' && lines >> today) {
        l.TodayOn.push_back(monthDay);
      }
    }
  }
  return listings;
}

TEST(UsersTool, BirthDatesAreWrittenAsFeterollReadsThemOrRefused) {
  ListFolder f;
  std::string list;
  for (std::size_t i = 0; i < kDateCases.size(); ++i) {
    list += "u" + std::to_string(i) + "|Ada|Port|" + kDateCases[i].Date + "|0\n";
  }
  const RunResult made = f.Make(list);
  ASSERT_EQ(made.ExitCode, 3) << made.Err;
  const RunResult listed = f.List();
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  std::map<std::size_t, std::string> written;  // the birth date of each user the file holds
  std::istringstream listedLines(listed.Out);
  for (std::string line; std::getline(listedLines, line);) {
    const std::size_t date = line.find("|Ada|Port|") + 10;
    written[std::stoul(line.substr(1))] = line.substr(date, line.rfind('|') - date);
  }
  const std::vector<Listings> listings = ListingsOf1996(f.UserFile, kDateCases.size(), f.Dir);
  static const std::vector<std::string> kMonths = {"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
  for (std::size_t row = 0; row < kDateCases.size(); ++row) {
    const DateCase& c = kDateCases[row];
    SCOPED_TRACE("birth date \"" + c.Date + "\"");
    const std::string prefix = "feteroll-users: " + f.ListFile + ":" + std::to_string(row + 1) + ": ";
    std::string said;
    for (std::size_t at = made.Err.find(prefix); at != std::string::npos; at = made.Err.find(prefix, at + 1)) {
      EXPECT_EQ(said, "") << "a second message";
      said = made.Err.substr(at + prefix.size(), made.Err.find('\n', at) - at - prefix.size());
    }
    EXPECT_EQ(said, c.Said);
    const Listings& listing = listings[row];
    if (c.Written == "-") {
      EXPECT_EQ(written.count(row), 0U);
      EXPECT_EQ(listing.FirstBirthday, "");
      continue;
    }
    EXPECT_EQ(written[row], c.Written);
    const auto listsAsItsDay = [&](const std::string& monthDay) {
      return std::find(listing.TodayOn.begin(), listing.TodayOn.end(), monthDay) != listing.TodayOn.end();
    };
    const std::string warning = said.starts_with("warning: ") ? said.substr(9) : said;
    const bool aboutTheDay = !warning.empty() && warning.find("had no February 29") == std::string::npos &&
                             warning.find("use --day-first") == std::string::npos;
    EXPECT_EQ(!aboutTheDay, !c.MeantDay.empty() && listsAsItsDay(c.MeantDay));
    if (!c.MeantDay.empty()) {
      EXPECT_EQ(listing.TodayOn, std::vector<std::string>{c.MeantDay});
    }
    const bool never = warning.find("never lists the user") != std::string::npos;
    EXPECT_EQ(never, listing.FirstBirthday.empty()) << listing.FirstBirthday;
    std::smatch m;
    if (std::regex_search(warning, m, std::regex("(lists it in|is read as) ([A-Z][a-z]+)"))) {
      ASSERT_FALSE(listing.FirstBirthday.empty());
      EXPECT_EQ(kMonths.at(std::stoul(listing.FirstBirthday.substr(5, 2)) - 1), m[2].str()) << listing.FirstBirthday;
    }
  }
}

// Lines that cannot be written are named; the rest is written and the run
// ends in 3, or with --strict nothing is and the old file stays whole.
TEST(UsersTool, LinesThatCannotBeWrittenAreNamedAndLeftOutOrWithStrictLeaveTheFile) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "default");
    ListFolder f;
    f.Dir.Put("users.dat", kOldUsers);
    f.ListFile = f.Dir.Put("users.txt",
                           "ok|Ok|Here|03-14|0\n"
                           "a|b|c|03-14|0|extra\n"
                           "a|b|c|03-14|256\n"
                           "a|b|c|03-14|two\n"
                           "a|b|c|03-14|-1\n"
                           "a|b|c|31.02.1990|0\n"
                           "a|b|03-14|0\n");
    std::vector<std::string> args = {"make", f.ListFile, f.UserFile};
    if (strict) {
      args.insert(args.begin() + 1, "--strict");
    }
    const RunResult r = RunChild(kUsersProgram, args);
    EXPECT_EQ(r.ExitCode, strict ? 1 : 3);
    const std::string where = "feteroll-users: " + f.ListFile + ":";
    EXPECT_THAT(r.Err, HasSubstr(where + "2: 6 fields where a line holds 5"));
    EXPECT_THAT(r.Err, HasSubstr(where + "3: flags \"256\" are no number from 0 to 255"));
    EXPECT_THAT(r.Err, HasSubstr(where + "4: flags \"two\""));
    EXPECT_THAT(r.Err, HasSubstr(where + "5: flags \"-1\""));
    EXPECT_THAT(r.Err, HasSubstr(where + "6: birth date \"31.02.1990\" has no real day (there is no month 31)"));
    EXPECT_THAT(r.Err, HasSubstr(where + "7: birth date \"0\" has no real day (has no day); write the month first "
                                         "(MM-DD, MM-DD-YYYY), or nothing for no birthday; the line has 4 fields, 5 "
                                         "expected, so it may be another field's text\n"));
    EXPECT_TRUE(r.Err.ends_with(strict ? f.UserFile + " not written: 6 lines of " + f.ListFile + " cannot be written\n"
                                       : f.UserFile + " written without 6 lines of " + f.ListFile +
                                             " (named above; --strict writes nothing then)\n"))
        << r.Err;
    EXPECT_EQ(TempDir::Get(f.UserFile), strict ? kOldUsers : RecordsAsBytes({{"ok", "Ok", "Here", "03-14", 0}}));
    EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"users.dat", "users.txt"}));
  }
}

TEST(UsersTool, ReplacedFileKeepsItsModeAndLinksStayLinks) {
  ListFolder f;
  f.Dir.Put("real.dat", kOldUsers);
  ::chmod(f.Dir.Path("real.dat").c_str(), 0640);
  fs::create_symlink("real.dat", f.UserFile);
  ASSERT_EQ(f.Make("q|Ada|Port|03-14|0\n").ExitCode, 0);
  EXPECT_TRUE(fs::is_symlink(f.UserFile));
  EXPECT_EQ(TempDir::Get(f.Dir.Path("real.dat")).size(), 694U);
  struct stat st {};
  ASSERT_EQ(::stat(f.Dir.Path("real.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640U);
  EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"real.dat", "users.dat", "users.txt"}));
}

// The user file is written as feteroll writes its report: a name that is
// not a plain file of its own is written, never replaced.
TEST(UsersTool, DevicesLogsAndLinkedFilesAreWrittenNotReplaced) {
  const std::string text = "q|Ada|Port|03-14|0\n";
  {
    ListFolder f;
    f.Dir.Put("users.dat", kOldUsers);
    fs::create_hard_link(f.UserFile, f.Dir.Path("other.dat"));
    ASSERT_EQ(f.Make(text).ExitCode, 0);
    EXPECT_EQ(TempDir::Get(f.Dir.Path("other.dat")), TempDir::Get(f.UserFile));
    EXPECT_EQ(TempDir::Get(f.UserFile).size(), 694U);
  }
  {
    // Standard output is a log: /dev/stdout writes through it.
    ListFolder f;
    const std::string list = f.Dir.Put("users.txt", text);
    const std::string log = f.Dir.Put("log", "kept\n");
    RunOptions options;
    options.StdoutPath = log;
    options.Append = true;
    ASSERT_EQ(RunChild(kUsersProgram, {"make", list, "/dev/stdout"}, options).ExitCode, 0);
    EXPECT_EQ(TempDir::Get(log).size(), 5U + 694U);
    EXPECT_EQ(TempDir::Get(log).substr(0, 5), "kept\n");
  }
  if (::geteuid() == 0) {
    // A device node of the test's own, like /dev/null.
    ListFolder f;
    const std::string node = f.Dir.Path("null");
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    const std::string list = f.Dir.Put("users.txt", text);
    ASSERT_EQ(RunChild(kUsersProgram, {"make", list, node}).ExitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"null", "users.txt"}));
  }
}

// With standard error closed, the old file must not take its number: the
// error line of a failed write would land in it.
TEST(UsersTool, FailedWriteWithStandardErrorClosedLeavesTheOldFile) {
  ListFolder f;
  f.Dir.Put("users.dat", kOldUsers);
  std::string list;
  for (int i = 0; i < 5; ++i) {
    list += "u" + std::to_string(i) + "|User|Here|03-14|0\n";
  }
  RunOptions options;
  options.Input = list;
  options.Closed = {2};
  options.Limits = {{RLIMIT_FSIZE, 1000}};
  const RunResult r = RunChild(kUsersProgram, {"make", "-", f.UserFile}, options);
  EXPECT_TRUE(r.ExitCode == 101 || r.ExitCode == 27) << r.ExitCode;
  EXPECT_EQ(TempDir::Get(f.UserFile), kOldUsers);
  EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"users.dat"}));
}

TEST(UsersTool, UnwritableFileIsAnErrorAndLeavesNothing) {
  ListFolder f;
  const std::string list = f.Dir.Put("users.txt", "q|Ada|Port|03-14|0\n");
  const RunResult r = RunChild(kUsersProgram, {"make", list, f.Dir.Path("nowhere/users.dat")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_THAT(r.Err, HasSubstr("cannot write " + f.Dir.Path("nowhere/users.dat") + ": No such file or directory"));
  const RunResult self = RunChild(kUsersProgram, {"make", list, list});
  EXPECT_EQ(self.ExitCode, 1);
  EXPECT_EQ(TempDir::Get(list), "q|Ada|Port|03-14|0\n");
  EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"users.txt"}));
}

// Every entry of a folder and what it holds (a link: where it points).
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.Entries()) {
    const fs::path path = dir.Path(name);
    files[name] = fs::is_symlink(path) ? "-> " + fs::read_symlink(path).string() : TempDir::Get(path.string());
  }
  return files;
}

// The files a user has beside each other, and make run on them; standard
// input redirected from one of them when `from` names it.
struct UserFolder {
  TempDir Dir;
  UserFolder() {
    Dir.Put("users.dat", RecordsAsBytes({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0},
                                         {"marrow", "Bertram Marrowby", "Eskerfield", "03-20-91", 0}}));
    Dir.Put("users.txt", "quill|Ada Quill|Port Tallow|03-14-65|0\nmarrow|Bertram Marrowby|Eskerfield|03-20-91|0\n");
    Dir.Put("birthdays.tpl", "1 Birthdays in ~!L\r\n4 ~#M/~#D ~&R\r\n6 ~#M/~#D ~&R, today\r\n9 ~&T birthdays.\r\n");
    Dir.Put("report.txt", "Birthdays in March\r\n03/14 Ada Quill, today\r\n03/20 Bertram Marrowby\r\n2 birthdays.\r\n");
    fs::create_symlink("report.txt", Dir.Path("link.dat"));
  }
  [[nodiscard]] std::string Arg(const std::string& name) const {
    return name == "-" || name[0] == '/' ? name : Dir.Path(name);
  }
  [[nodiscard]] RunResult Make(const std::string& list, const std::string& file, const std::string& from = "") const {
    if (from.empty()) {
      return RunChild(kUsersProgram, {"make", Arg(list), Arg(file)});
    }
    return RunChild("/bin/sh", {"-c", "exec '" + kUsersProgram + "' make '" + Arg(list) + "' '" + Arg(file) + "' < '" +
                                          Arg(from) + "'"});
  }
};

struct SlipCase {
  std::string List;
  std::string File;
  std::string From;  // standard input's file, or ""
  std::string Says;  // the last line on standard error, after "feteroll-users: " and the folder
};

void PrintTo(const SlipCase& c, std::ostream* os) { *os << "make " << c.List << " " << c.File << " <" << c.From; }

class Slips : public ::testing::TestWithParam<SlipCase> {};

// Files named in the wrong place, as a newcomer types them: each is refused
// with status 1, a line that says why, and every file left as it was.
TEST_P(Slips, AreRefusedAndChangeNothing) {
  const UserFolder f;
  const auto before = Snapshot(f.Dir);
  const RunResult r = f.Make(GetParam().List, GetParam().File, GetParam().From);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out, "");
  ASSERT_FALSE(r.Err.empty());
  const std::size_t last = r.Err.rfind('\n', r.Err.size() - 2);
  const std::string folder = f.Dir.Root().string() + "/";
  std::string says = GetParam().Says;
  if (const std::size_t at = says.find("{list}"); at != std::string::npos) {
    says.replace(at, 6, folder + GetParam().List);
  }
  // The file's name comes first, or after the writer's "cannot write ".
  const std::string opening = "cannot write ";
  says.insert(says.starts_with(opening) ? opening.size() : 0, folder);
  EXPECT_EQ(r.Err.substr(last == std::string::npos ? 0 : last + 1), "feteroll-users: " + says + "\n");
  // Lines before it only where the list was read: its warnings.
  if (GetParam().Says.find("no line of") == std::string::npos) {
    EXPECT_EQ(last, std::string::npos) << r.Err;
  }
  EXPECT_EQ(Snapshot(f.Dir), before);
}

// What make says of a file in the user file's place that holds `bytes`
// bytes, which no user file can.
std::string NoUserFile(const std::string& name, int bytes) {
  return "cannot write " + name + ": it is no user file (" + std::to_string(bytes) +
         " bytes is not a whole number of 694-byte records), so it is left as it is";
}

const std::string kNoList =
    " gives a user that feteroll lists (handle|real name|location|birth date|flags); is it a list of users?";

INSTANTIATE_TEST_SUITE_P(
    Make, Slips,
    ::testing::Values(
        // The list and the user file swapped.
        SlipCase{"users.dat", "users.txt", "", NoUserFile("users.txt", 85)},
        SlipCase{"users.txt", "birthdays.tpl", "", NoUserFile("birthdays.tpl", 75)},
        SlipCase{"users.txt", "report.txt", "", NoUserFile("report.txt", 82)},
        SlipCase{"users.txt", "link.dat", "", NoUserFile("link.dat", 82)},
        // One file named twice, also as standard input.
        SlipCase{"users.txt", "users.txt", "", "users.txt is the list itself: not written"},
        SlipCase{"users.dat", "users.dat", "", "users.dat is the list itself: not written"},
        SlipCase{"-", "users.dat", "users.dat", "users.dat is the list itself: not written"},
        SlipCase{"/dev/stdin", "users.dat", "users.dat", "users.dat is the list itself: not written"},
        SlipCase{"-", "users.txt", "users.txt", "users.txt is the list itself: not written"},
        // Something else in the list's place.
        SlipCase{"birthdays.tpl", "new.dat", "", "new.dat not written: no line of {list}" + kNoList},
        SlipCase{"report.txt", "new.dat", "", "new.dat not written: no line of {list}" + kNoList},
        SlipCase{"users.dat", "new.dat", "", "new.dat not written: no line of {list}" + kNoList}));

// An input that gives no user (an empty list, one of comments only, an
// export that failed and piped in nothing) is refused: it would empty the
// user file. A byte-order mark before the first line is no part of it; an
// empty file and a device are written.
TEST(UsersTool, InputsOfNoUserAreRefusedByteOrderMarksEmptyFilesAndDevicesAreNot) {
  for (const std::string& text : {std::string(), std::string("# only comments\n\n#\n"), std::string(kBom) + "# x\n"}) {
    ListFolder f;
    f.Dir.Put("users.dat", kOldUsers);
    const RunResult r = f.Make(text);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "feteroll-users: " + f.UserFile + " not written: " + f.ListFile + " gives no user\n");
    EXPECT_EQ(TempDir::Get(f.UserFile), kOldUsers);
  }
  ListFolder f;
  f.Dir.Put("users.dat", "");
  const RunResult r = f.Make(std::string(kBom) + "quill|Ada|Port|03-14|0\r\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(TempDir::Get(f.UserFile), RecordsAsBytes({{"quill", "Ada", "Port", "03-14", 0}}));
  const RunResult null = RunChild(kUsersProgram, {"make", f.ListFile, "/dev/null"});
  EXPECT_EQ(null.ExitCode, 0) << null.Err;
  EXPECT_EQ(null.Err, "");
}

TEST(UsersTool, ListOfAShortFileShowsTheWholeRecordsAndFails) {
  ListFolder f;
  f.Dir.Put("users.dat", RecordsAsBytes({{"q", "Ada", "Port", "03-14", 0}}) + std::string(100, 'x'));
  const RunResult r = f.List();
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out, "q|Ada|Port|03-14|0\n");
  EXPECT_THAT(r.Err, HasSubstr("ends in a short record of 100 bytes after record 1"));
  EXPECT_THAT(r.Err, HasSubstr("status 100"));
}

TEST(UsersTool, StandardInputServesAsListAndAsUserFile) {
  ListFolder f;
  const std::string list = f.Dir.Put("users.txt", "q|Ada|Port|03-14|0\nr|Bo|Far|12-01|2\n");
  const std::string tool = kUsersProgram;
  const RunResult made =
      RunChild("/bin/sh", {"-c", "exec '" + tool + "' make - '" + f.UserFile + "' < '" + list + "'"});
  EXPECT_EQ(made.ExitCode, 0);
  EXPECT_THAT(made.Err, HasSubstr("feteroll-users: -:2: warning: flags 2"));
  const RunResult listed = RunChild("/bin/sh", {"-c", "exec '" + tool + "' list - < '" + f.UserFile + "'"});
  EXPECT_EQ(listed.ExitCode, 0);
  EXPECT_EQ(listed.Out, TempDir::Get(list));
}

TEST(UsersTool, CommandLine) {
  const RunResult help = RunChild(kUsersProgram, {"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Out,
            "usage: feteroll-users make [--from=list|csv|vcard] [--date-order=mdy|dmy|ymd] [--day-first]\n"
            "                           [--encoding=NAME] [--strict] [--verbose] INPUT FILE\n"
            "       feteroll-users list [--csv] [--raw] FILE\n"
            "       feteroll-users ics [--leap-day=mar1|feb28] [--week-start=sunday|monday] [--ahead=N] FILE\n");
  const RunResult version = RunChild(kUsersProgram, {"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_THAT(version.Out, HasSubstr("feteroll-users 2."));
  for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                {"make", "a"},
                                                                {"list"},
                                                                {"list", "a", "b"},
                                                                {"make", "a", "b", "c"},
                                                                {"show", "a"},
                                                                {"make", "--from=json", "a", "b"},
                                                                {"make", "--csv", "a", "b"},
                                                                {"make", "--date-order=ydm", "a", "b"},
                                                                {"make", "--encoding=", "a", "b"},
                                                                {"list", "--day-first", "a"},
                                                                {"ics", "--leap-day=feb29", "a"},
                                                                {"ics", "a", "b"}}) {
    const RunResult r = RunChild(kUsersProgram, args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, help.Out);
  }
  const RunResult missing = RunChild(kUsersProgram, {"list", "/nonexistent/users.dat"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err, "feteroll-users: cannot read /nonexistent/users.dat: No such file or directory\n");
  // An answer that cannot be written is a failure, as for the list.
  RunOptions full;
  full.StdoutPath = "/dev/full";
  for (const char* ask : {"--help", "--version"}) {
    const RunResult r = RunChild(kUsersProgram, {ask}, full);
    EXPECT_EQ(r.ExitCode, 1) << ask;
    EXPECT_THAT(r.Err, HasSubstr("No space left on device")) << ask;
  }
}

}  // namespace
}  // namespace feteroll::e2e
