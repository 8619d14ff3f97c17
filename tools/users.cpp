// feteroll-users: makes a user file from a text list of users, and lists a
// user file back as that text.
//
//   feteroll-users make LIST FILE
//       one user per line of LIST (standard input for "-"):
//       handle|real name|location|birth date|flags
//       Empty lines and lines starting with "#" are skipped. Each line that
//       feteroll would not read as written gets a warning; a line that cannot
//       be written at all is an error, and FILE is then left as it was. So it
//       is when FILE holds no user file, when LIST is FILE itself, and when
//       no line of LIST gives a user that feteroll lists.
//   feteroll-users list FILE
//       every record of FILE (standard input for "-") as such a line.
//
// Inside a field "\|" is a bar, "\\" a backslash, "\#" a "#" and "\xHH" any
// byte; `list` writes them so that `make` gives back the same bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "calendar/calendar.h"
#include "runtime/report_file.h"
#include "runtime/stop.h"
#include "text/text.h"

namespace {

using namespace feteroll;

constexpr std::size_t kFieldCount = 5;

// Whether what went to standard output reached it; says why not.
bool Flushed(const char* what) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "feteroll-users: cannot write " << what << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

int Usage(std::ostream& os, int status) {
  os << "usage: feteroll-users make LIST FILE\n"
        "       feteroll-users list FILE\n";
  return status;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// ---- Fields as text ----

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// A field as a list line shows it; `atLineStart` marks the handle, whose
// leading "#" would make the line a comment.
std::string EscapeField(std::string_view text, bool atLineStart) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '|' || c == '\\' || (c == '#' && i == 0 && atLineStart)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A list line cut at its bars, the escapes undone. A backslash that starts
// no escape is kept as it stands, with a note.
std::vector<std::string> SplitLine(std::string_view line, std::vector<std::string>& notes) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '|') {
      fields.emplace_back();
      continue;
    }
    if (c != '\\') {
      fields.back() += c;
      continue;
    }
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (next == '|' || next == '\\' || next == '#') {
      fields.back() += next;
      ++i;
    } else if (next == 'x' && i + 3 < line.size() && HexValue(line[i + 2]) >= 0 && HexValue(line[i + 3]) >= 0) {
      fields.back() += static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]));
      i += 3;
    } else {
      notes.push_back(Quoted(line.substr(i, 2)) + " is no escape and is kept as written (a backslash is \\\\)");
      fields.back() += c;
    }
  }
  return fields;
}

// ---- What feteroll does with a birth date ----
//
// Every warning about a birth date is decided by asking feteroll's own code,
// on a record that holds the date as `make` writes it: which month and day it
// reads, whether it lists the user on the day the line means as that day's
// birthday and, when not, on which date it lists the user, if ever. The flags
// are left aside: they get a warning of their own.

// The day meant is looked up in a leap year, so that February 29 is a day.
constexpr std::uint16_t kLeapYear = 1996;
// A listing is looked for on every day of the 28 years from that year on:
// weekdays and leap years come round again after 28 years, so a date that
// none of these days lists is listed on no day of feteroll's clock.
constexpr int kCycleDays = 28 * 365 + 7;

// What choosing users needs on each day of the 28 years, worked out when a
// line first needs it, and the first listing found for each month and day
// that feteroll reads (it reads nothing else of a date), so that a list of
// many such dates asks about each once.
struct CycleDays {
  std::vector<MonthStartTable> Tables;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::optional<DateTime>> FirstListed;
};

const std::vector<MonthStartTable>& Cycle(CycleDays& days) {
  if (days.Tables.empty()) {
    DateTime first;
    first.Year = kLeapYear;
    first.Month = 1;
    first.Day = 1;
    const CalendarSeconds start = PackDateTime(first);
    days.Tables.reserve(kCycleDays);
    for (int i = 0; i < kCycleDays; ++i) {
      days.Tables.push_back(
          MakeMonthStartTable(ComputeReportWindows(WrapAdd(start, std::int64_t{i} * kSecondsPerDay))));
    }
  }
  return days.Tables;
}

// The birthday of the first day of the 28 years that lists the record's user.
std::optional<DateTime> FirstListing(const UserRecordBytes& record, CycleDays& days) {
  CalendarSeconds time = 0;
  for (const MonthStartTable& starts : Cycle(days)) {
    if (ListedBirthday(record.data(), starts, time)) {
      DateTime listed;
      UnpackSeconds(time, listed);
      return listed;
    }
  }
  return std::nullopt;
}

struct DateAnswer {
  int Month = 0;  // as read, shown with its sign ("-1" rather than 65,535)
  int Day = 0;
  bool AsMeant = false;                 // listed on the day meant, as that day's birthday
  std::optional<DateTime> FirstListed;  // otherwise the birthday of its first listing, if any
  bool Listed = false;                  // on some day, as meant or not
};

DateAnswer AskFeteroll(std::string_view date, int meantMonth, int meantDay, CycleDays& days) {
  const UserRecordBytes record = MakeUserRecord({"", "", "", std::string(date), 0});
  const std::uint8_t* birthDate = record.data() + kBirthDateOffset;
  const std::pair<std::uint16_t, std::uint16_t> read = {BirthDateNumberByRules(birthDate, kBirthMonthAt),
                                                        BirthDateNumberByRules(birthDate, kBirthDayAt)};
  DateAnswer answer;
  answer.Month = static_cast<std::int16_t>(read.first);
  answer.Day = static_cast<std::int16_t>(read.second);
  CalendarSeconds time = 0;
  if (meantMonth >= 1 && meantMonth <= 12 && meantDay >= 1 &&
      meantDay <= DaysInMonth(static_cast<std::uint16_t>(meantMonth), kLeapYear)) {
    DateTime meant;
    meant.Year = kLeapYear;
    meant.Month = static_cast<std::uint16_t>(meantMonth);
    meant.Day = static_cast<std::uint16_t>(meantDay);
    const CalendarSeconds day = PackDateTime(meant);
    answer.AsMeant = ListedBirthday(record.data(), MakeMonthStartTable(ComputeReportWindows(day)), time) && time == day;
  }
  if (!answer.AsMeant) {
    const auto [known, isNew] = days.FirstListed.try_emplace(read);
    if (isNew) {
      known->second = FirstListing(record, days);
    }
    answer.FirstListed = known->second;
  }
  answer.Listed = answer.AsMeant || answer.FirstListed.has_value();
  return answer;
}

// The runs of digits in a text, as numbers (capped, to stay in range): what
// a birth date plainly means.
struct DigitRun {
  std::string_view Text;
  int Value = 0;
};

std::vector<DigitRun> DigitRuns(std::string_view text) {
  std::vector<DigitRun> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = std::min(value * 10 + (text[i] - '0'), 99999);
    }
    runs.push_back({text.substr(start, i - start), value});
  }
  return runs;
}

std::string TwoDigits(int n) { return std::string(View(TwoDigit(n))); }

// "reads month 3, day 4", and whether feteroll then never lists the user.
std::string Reading(const DateAnswer& answer) {
  return "reads month " + std::to_string(answer.Month) + ", day " + std::to_string(answer.Day) +
         (answer.Listed ? "" : " and never lists the user");
}

const std::string kWhereRead = "feteroll takes the month from characters " + std::to_string(kBirthMonthAt) + "-" +
                               std::to_string(kBirthMonthAt + 1) + " and the day from " + std::to_string(kBirthDayAt) +
                               "-" + std::to_string(kBirthDayAt + 1);

struct DateVerdict {
  std::optional<std::string> Problem;  // why the user is not listed as the date means
  bool Listed = false;                 // whether feteroll lists the user on some day
};

// Nothing when feteroll lists the user on the day the birth date means, as
// that day's birthday; else why not, in the writer's terms.
DateVerdict JudgeBirthDate(std::string_view date, CycleDays& days) {
  const std::vector<DigitRun> runs = DigitRuns(date);
  // The line means its first two numbers as month and day; a date written
  // year first means its second and third.
  const bool yearFirst = runs.size() >= 3 && runs[0].Text.size() == 4;
  const std::size_t first = yearFirst ? 1 : 0;
  const int meantMonth = runs.size() >= first + 2 ? runs[first].Value : 0;
  const int meantDay = runs.size() >= first + 2 ? runs[first + 1].Value : 0;
  const DateAnswer answer = AskFeteroll(date, meantMonth, meantDay, days);
  const auto problem = [&]() -> std::optional<std::string> {
    const std::string shown = "birth date " + Quoted(date);
    if (answer.AsMeant) {
      return std::nullopt;
    }
    if (date.empty()) {
      return "no birth date: feteroll " + Reading(answer);
    }
    if (runs.empty()) {
      return shown + " holds no number: feteroll " + Reading(answer);
    }
    if (yearFirst) {
      return shown + " starts with the year, but " + kWhereRead + ": it " + Reading(answer) + "; write " +
             TwoDigits(meantMonth) + "-" + TwoDigits(meantDay) + "-" + std::string(runs[0].Text.substr(2));
    }
    if (runs.size() == 1) {
      return shown + " has no day (" + kWhereRead + "): it " + Reading(answer) + "; write MM-DD or MM-DD-YY";
    }
    if (answer.Month != meantMonth || answer.Day != meantDay) {
      return shown + ": " + kWhereRead + ", so it " + Reading(answer) + "; write " + TwoDigits(meantMonth) + "-" +
             TwoDigits(meantDay) + " for month " + std::to_string(meantMonth) + ", day " + std::to_string(meantDay);
    }
    // Read as written, but no day of a calendar.
    if (!answer.FirstListed) {
      if (meantMonth > 13) {
        return shown + ": there is no month " + std::to_string(meantMonth) +
               " and feteroll never lists the user (the month comes first: MM-DD-YY)";
      }
      return shown + ": feteroll " + Reading(answer);
    }
    const std::string listedIn(MonthName(answer.FirstListed->Month));
    if (meantDay > 31) {
      return shown + ": day " + std::to_string(meantDay) + " is past any month's end: feteroll runs it on into " +
             listedIn + " or later";
    }
    if (meantMonth == 0) {
      return shown + ": month 0 is read as " + listedIn;
    }
    if (meantMonth == 13) {
      return shown + ": month 13 is read as " + listedIn + " of the year after";
    }
    if (meantMonth <= 12 && meantDay > DaysInMonth(static_cast<std::uint16_t>(meantMonth), kLeapYear)) {
      return shown + ": " + std::string(MonthName(static_cast<std::uint16_t>(meantMonth))) + " has no day " +
             std::to_string(meantDay) + "; feteroll lists it in " + listedIn;
    }
    return shown + ": feteroll lists it on " + listedIn + " " + std::to_string(answer.FirstListed->Day);
  }();
  return {problem, answer.Listed};
}

// A text longer than its field of the record, or than the report shows.
std::optional<std::string> LengthProblem(const char* what, std::string_view text, std::size_t room, int capacity) {
  const auto shown = static_cast<std::size_t>(capacity);
  if (text.size() <= shown) {
    return std::nullopt;
  }
  const std::string head = std::string(what) + " is " + std::to_string(text.size()) + " characters";
  if (room == shown) {
    return head + ", cut to " + std::to_string(room) + ": the report shows " + Quoted(text.substr(0, shown));
  }
  if (text.size() > room) {
    return head + ", cut to " + std::to_string(room) + " in the file, and the report shows its first " +
           std::to_string(shown) + ", " + Quoted(text.substr(0, shown));
  }
  return head + ": the report shows its first " + std::to_string(shown) + ", " + Quoted(text.substr(0, shown));
}

// ---- make ----

// The warnings and errors of the list's lines, kept until the list is read:
// a list that is refused as a whole shows only its first line's.
struct ListReport {
  std::string ListName;
  int Errors = 0;
  std::string Messages;
  std::size_t FirstLineEnd = std::string::npos;  // where the first line's messages end

  void Warn(std::size_t line, const std::string& text) {
    Messages += "feteroll-users: " + ListName + ":" + std::to_string(line) + ": warning: " + text + "\n";
  }
  void Fail(std::size_t line, const std::string& text) {
    Messages += "feteroll-users: " + ListName + ":" + std::to_string(line) + ": " + text + "\n";
    ++Errors;
  }
};

struct ListLine {
  std::optional<UserFields> User;  // nothing when the line cannot be written
  bool Listable = false;           // feteroll lists the user on some day, flags aside
};

// The user of one list line, with a warning for each thing that feteroll
// will not read as written.
ListLine ReadListLine(std::string_view line, std::size_t number, ListReport& report, CycleDays& days) {
  std::vector<std::string> notes;
  std::vector<std::string> fields = SplitLine(line, notes);
  if (fields.size() > kFieldCount) {
    report.Fail(number, std::to_string(fields.size()) +
                            " fields where a line holds 5 (handle|real name|location|birth date|flags); "
                            "a \"|\" inside a field is written \\|");
    return {};
  }
  const std::string flagsText = fields.size() == kFieldCount ? fields[4] : "";
  const std::size_t digits = flagsText.find_first_not_of(' ');
  const std::size_t end = flagsText.find_last_not_of(' ');
  const std::string flagsDigits = digits == std::string::npos ? "" : flagsText.substr(digits, end - digits + 1);
  if (flagsDigits.find_first_not_of("0123456789") != std::string::npos || flagsDigits.size() > 3 ||
      std::atoi(flagsDigits.c_str()) > 255) {
    report.Fail(number, "flags " + Quoted(flagsText) + " are no number from 0 to 255");
    return {};
  }
  for (const std::string& note : notes) {
    report.Warn(number, note);
  }
  const std::size_t given = fields.size();
  fields.resize(kFieldCount);
  UserFields user{fields[0], fields[1], fields[2], fields[3],
                  static_cast<std::uint8_t>(std::atoi(flagsDigits.c_str()))};

  for (const auto& problem : {LengthProblem("handle", user.Handle, kHandleRoom, kHandleCapacity),
                              LengthProblem("real name", user.RealName, kRealNameRoom, kRealNameCapacity),
                              LengthProblem("location", user.Location, kLocationRoom, kLocationCapacity)}) {
    if (problem) {
      report.Warn(number, *problem);
    }
  }
  if (user.BirthDate.size() > kBirthDateRoom) {
    report.Warn(number, "birth date is " + std::to_string(user.BirthDate.size()) + " characters, cut to " +
                            std::to_string(kBirthDateRoom) + ": " + Quoted(user.BirthDate.substr(0, kBirthDateRoom)));
  }
  const DateVerdict date = given >= 4 ? JudgeBirthDate(user.BirthDate, days) : DateVerdict{};
  if (given < kFieldCount) {
    // Which field is missing is not known, so the birth date may be another
    // field's text: only whether feteroll lists the user is told.
    report.Warn(number, std::to_string(given) + (given == 1 ? " field" : " fields") +
                            ", 5 expected (handle|real name|location|birth date|flags): written in that order" +
                            (given == 4 ? " with flags 0" : ", the missing ones empty and flags 0") +
                            (date.Listed  ? ""
                             : given == 4 ? ", and feteroll never lists the user"
                                          : ", and without a birth date feteroll never lists the user"));
  } else if (date.Problem) {
    report.Warn(number, *date.Problem);
  }
  if ((user.Flags & kFlagNotListed) != 0) {
    report.Warn(number,
                "flags " + std::to_string(user.Flags) + " have the bit of value 2 set: feteroll never lists this user");
  }
  return {user, date.Listed};
}

int CannotRead(const std::string& path) {
  std::cerr << "feteroll-users: cannot read " << path << ": " << std::strerror(errno) << "\n";
  return 1;
}

// The file, or standard input for "-"; nothing when the file cannot be opened.
std::istream* OpenInput(const std::string& path, std::ifstream& file) {
  if (path == "-") {
    return &std::cin;
  }
  file.open(path, std::ios::binary);
  return file ? &file : nullptr;
}

// Whether the list is read from the file to be written: named as it, or as
// standard input redirected from it ("-", /dev/stdin).
bool ListIsTheFile(const std::string& listPath, const std::string& filePath) {
  struct stat list {};
  struct stat file {};
  const int got = listPath == "-" ? ::fstat(STDIN_FILENO, &list) : ::stat(listPath.c_str(), &list);
  return got == 0 && ::stat(filePath.c_str(), &file) == 0 && list.st_dev == file.st_dev && list.st_ino == file.st_ino;
}

// Which existing file the user file's path may replace: a file of whole
// records. A report, a template or the list itself named there is kept.
std::optional<std::string> NotAUserFile(std::uint64_t size, std::optional<std::string_view> /*bytes*/) {
  if (IsWholeRecords(size)) {
    return std::nullopt;
  }
  return "it is no user file (" + std::to_string(size) + " bytes is not a whole number of " +
         std::to_string(kUserRecordSize) + "-byte records), so it is left as it is";
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

int Make(const std::string& listPath, const std::string& filePath) {
  std::ifstream file;
  std::istream* const input = OpenInput(listPath, file);
  if (input == nullptr) {
    return CannotRead(listPath);
  }
  std::istream& in = *input;
  // The two files named the wrong way round, or one file named twice, are
  // refused before the list is read: its lines would only give warnings.
  if (ListIsTheFile(listPath, filePath)) {
    std::cerr << "feteroll-users: " << filePath << " is the list itself: not written\n";
    return 1;
  }
  // Written as feteroll writes its report: a new file renamed over the old
  // one with its owner, mode and attributes, else written in place; a device,
  // FIFO or the console's own file is written directly. A failed write ends
  // the run with its run-time error and leaves the old file.
  ReportFile out;
  if (const auto reason = out.Open(filePath, ReplaceRule{0, NotAUserFile})) {
    std::cerr << "feteroll-users: cannot write " << filePath << ": " << *reason << "\n";
    return 1;
  }
  ListReport report;
  report.ListName = listPath;
  CycleDays days;
  std::string bytes;
  std::string line;
  std::size_t users = 0;
  std::size_t listable = 0;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.starts_with(kByteOrderMark)) {
      line.erase(0, kByteOrderMark.size());
    }
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const ListLine read = ReadListLine(line, number, report, days);
    if (++users == 1) {
      report.FirstLineEnd = report.Messages.size();
    }
    listable += read.Listable ? 1 : 0;
    if (read.User) {
      const UserRecordBytes record = MakeUserRecord(*read.User);
      bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
  }
  if (in.bad()) {
    return CannotRead(listPath);
  }
  // Not one line that feteroll could list: no list of users at all (a
  // template, a report, a user file named in its place).
  if (users > 0 && listable == 0) {
    std::cerr << report.Messages.substr(0, report.FirstLineEnd) << "feteroll-users: " << filePath
              << " not written: no line of " << listPath
              << " gives a user that feteroll lists (handle|real name|location|birth date|flags); is it a list of "
                 "users?\n";
    return 1;
  }
  std::cerr << report.Messages;
  if (report.Errors > 0) {
    std::cerr << "feteroll-users: " << filePath << " not written: " << report.Errors
              << (report.Errors == 1 ? " line" : " lines") << " of " << listPath << " cannot be written\n";
    return 1;
  }
  out.Commit(bytes);
  return 0;
}

// ---- list ----

int List(const std::string& path) {
  std::ifstream file;
  std::istream* const input = OpenInput(path, file);
  if (input == nullptr) {
    return CannotRead(path);
  }
  std::istream& in = *input;
  struct Field {
    const char* Name;
    std::size_t Offset;
    std::size_t Room;
  };
  constexpr Field kFields[] = {{"handle", kHandleOffset, kHandleRoom},
                               {"real name", kRealNameOffset, kRealNameRoom},
                               {"location", kLocationOffset, kLocationRoom},
                               {"birth date", kBirthDateOffset, kBirthDateRoom}};
  UserRecordBytes record{};
  std::string line;
  std::size_t number = 0;
  while (in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()))) {
    ++number;
    line.clear();
    for (const Field& field : kFields) {
      const std::size_t length = record[field.Offset];
      if (length > field.Room) {
        std::cerr << "feteroll-users: " << path << ": record " << number << ": the " << field.Name << " is " << length
                  << " characters long, its field holds " << field.Room << ": listed cut to " << field.Room << "\n";
      }
      line += EscapeField(RecordText(record.data(), field.Offset, field.Room), field.Offset == kHandleOffset);
      line += '|';
    }
    line += std::to_string(record[kFlagsOffset]);
    line += '\n';
    std::cout << line;
  }
  const std::streamsize rest = in.gcount();
  if (in.bad()) {
    return CannotRead(path);
  }
  if (!Flushed("the list")) {
    return 1;
  }
  if (rest > 0) {
    std::cerr << "feteroll-users: " << path << " ends in a short record of " << rest << " bytes after record " << number
              << " (a record is " << kUserRecordSize << " bytes; feteroll stops with status 100 on it)\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InstallStopHandlers("feteroll-users");
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    Usage(std::cout, 0);
    return Flushed("the usage") ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "feteroll-users " << FETEROLL_VERSION << "\n";
    return Flushed("the version") ? 0 : 1;
  }
  if (args.size() == 3 && args[0] == "make") {
    return Make(args[1], args[2]);
  }
  if (args.size() == 2 && args[0] == "list") {
    return List(args[1]);
  }
  return Usage(std::cerr, 2);
}
