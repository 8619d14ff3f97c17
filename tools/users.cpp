// feteroll-users: makes a user file from a text list of users, and lists a
// user file back as that text.
//
//   feteroll-users make LIST FILE
//       one user per line of LIST (standard input for "-"):
//       handle|real name|location|birth date|flags
//       Empty lines and lines starting with "#" are skipped. Each line that
//       feteroll would not read as written gets a warning; a line that cannot
//       be written at all is an error, and FILE is then left as it was.
//   feteroll-users list FILE
//       every record of FILE (standard input for "-") as such a line.
//
// Inside a field "\|" is a bar, "\\" a backslash, "\#" a "#" and "\xHH" any
// byte; `list` writes them so that `make` gives back the same bytes.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "birthdays/user_record.h"
#include "runtime/report_file.h"
#include "runtime/stop.h"

namespace {

using feteroll::AtomicReport;
using feteroll::InstallStopHandlers;
using feteroll::kBirthDateOffset;
using feteroll::kBirthDateRoom;
using feteroll::kFlagNotListed;
using feteroll::kFlagsOffset;
using feteroll::kHandleCapacity;
using feteroll::kHandleOffset;
using feteroll::kHandleRoom;
using feteroll::kLocationCapacity;
using feteroll::kLocationOffset;
using feteroll::kLocationRoom;
using feteroll::kRealNameCapacity;
using feteroll::kRealNameOffset;
using feteroll::kRealNameRoom;
using feteroll::kUserRecordSize;
using feteroll::MakeUserRecord;
using feteroll::RecordText;
using feteroll::SameFile;
using feteroll::UserFields;
using feteroll::UserRecordBytes;

constexpr const char* kFieldNames[] = {"handle", "real name", "location", "birth date", "flags"};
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

// ---- What feteroll reads ----

// The number feteroll reads from the two characters of the birth date that
// start at `from` (counting from 1): blanks, then a sign, then "$" for
// hexadecimal, then the digits up to the first other character.
int DateNumber(std::string_view date, std::size_t from) {
  const std::string_view s = from <= date.size() ? date.substr(from - 1, 2) : std::string_view{};
  std::size_t p = 0;
  while (p < s.size() && s[p] == ' ') {
    ++p;
  }
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    negative = s[p] == '-';
    ++p;
  }
  bool hex = false;
  if (p < s.size() && s[p] == '$') {
    hex = true;
    ++p;
  }
  int value = 0;
  for (; p < s.size(); ++p) {
    const int digit = HexValue(s[p]);
    if (digit < 0 || (!hex && digit > 9)) {
      break;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  return negative ? -value : value;
}

// The runs of digits in a text, as numbers (capped, to stay in range).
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

std::string TwoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// "reads month 3, day 4", and what follows for a month or day feteroll cannot
// place.
std::string Reading(int month, int day) {
  std::string text = "reads month " + std::to_string(month) + ", day " + std::to_string(day);
  if (month < 0 || month > 13 || day <= 0) {
    text += " and never lists the user";
  }
  return text;
}

constexpr const char* kWhereRead = "feteroll takes the month from characters 1-2 and the day from 4-5";

constexpr const char* kMonthNames[] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                       "July", "August",  "September", "October", "November", "December"};

// Why feteroll will not place the birth date where its writer meant it, or
// nothing when it will.
std::optional<std::string> BirthDateProblem(std::string_view date) {
  const std::string shown = "birth date " + Quoted(date);
  const int month = DateNumber(date, 1);
  const int day = DateNumber(date, 4);
  const std::vector<DigitRun> runs = DigitRuns(date);
  if (date.empty()) {
    return "no birth date: feteroll " + Reading(month, day);
  }
  if (runs.empty()) {
    return shown + " holds no number: feteroll " + Reading(month, day);
  }
  if (runs.size() >= 3 && runs[0].Text.size() == 4) {
    return shown + " starts with the year, but " + kWhereRead + ": it " + Reading(month, day) + "; write " +
           TwoDigits(runs[1].Value) + "-" + TwoDigits(runs[2].Value) + "-" + std::string(runs[0].Text.substr(2));
  }
  if (runs.size() == 1) {
    return shown + " has no day (" + kWhereRead + "): it " + Reading(month, day) + "; write MM-DD or MM-DD-YY";
  }
  const int meantMonth = runs[0].Value;
  const int meantDay = runs[1].Value;
  if (month != meantMonth || day != meantDay) {
    return shown + ": " + kWhereRead + ", so it " + Reading(month, day) + "; write " + TwoDigits(meantMonth) + "-" +
           TwoDigits(meantDay) + " for month " + std::to_string(meantMonth) + ", day " + std::to_string(meantDay);
  }
  if (month == 0) {
    return shown + ": month 0 is read as January";
  }
  if (month == 13) {
    return shown + ": month 13 is read as January of the year after";
  }
  if (month > 13) {
    return shown + ": there is no month " + std::to_string(month) +
           " and feteroll never lists the user (the month comes first: MM-DD-YY)";
  }
  if (day == 0) {
    return shown + ": feteroll " + Reading(month, day);
  }
  if (day > 31) {
    return shown + ": day " + std::to_string(day) + " is past any month's end: feteroll runs it on into " +
           kMonthNames[month % 12 + 1] + " or later";
  }
  // February 29 runs on to March 1 in a year not divisible by 4, as meant.
  constexpr int kDaysIn[] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDaysIn[month]) {
    return shown + ": " + kMonthNames[month] + " has no day " + std::to_string(day) + "; feteroll lists it in " +
           kMonthNames[month % 12 + 1];
  }
  return std::nullopt;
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

struct ListReport {
  std::string ListName;
  int Errors = 0;

  void Warn(std::size_t line, const std::string& text) const {
    std::cerr << "feteroll-users: " << ListName << ":" << line << ": warning: " << text << "\n";
  }
  void Fail(std::size_t line, const std::string& text) {
    std::cerr << "feteroll-users: " << ListName << ":" << line << ": " << text << "\n";
    ++Errors;
  }
};

// The user of one list line, with a warning for each thing that feteroll
// will not read as written; nothing when the line cannot be written.
std::optional<UserFields> ReadListLine(std::string_view line, std::size_t number, ListReport& report) {
  std::vector<std::string> notes;
  std::vector<std::string> fields = SplitLine(line, notes);
  if (fields.size() > kFieldCount) {
    report.Fail(number, std::to_string(fields.size()) +
                            " fields where a line holds 5 (handle|real name|location|birth date|flags); "
                            "a \"|\" inside a field is written \\|");
    return std::nullopt;
  }
  const std::string flagsText = fields.size() == kFieldCount ? fields[4] : "";
  const std::size_t digits = flagsText.find_first_not_of(' ');
  const std::size_t end = flagsText.find_last_not_of(' ');
  const std::string flagsDigits = digits == std::string::npos ? "" : flagsText.substr(digits, end - digits + 1);
  if (flagsDigits.find_first_not_of("0123456789") != std::string::npos || flagsDigits.size() > 3 ||
      std::atoi(flagsDigits.c_str()) > 255) {
    report.Fail(number, "flags " + Quoted(flagsText) + " are no number from 0 to 255");
    return std::nullopt;
  }
  for (const std::string& note : notes) {
    report.Warn(number, note);
  }
  if (fields.size() < kFieldCount) {
    std::string missing;
    for (std::size_t i = fields.size(); i < kFieldCount; ++i) {
      missing += std::string(missing.empty() ? "" : ", ") + kFieldNames[i];
    }
    std::string text = "no " + missing + " (a line holds handle|real name|location|birth date|flags): written " +
                       (fields.size() == 4 ? "as 0" : "empty");
    if (fields.size() < 4) {
      text += ", and without a birth date feteroll never lists the user";
    }
    report.Warn(number, text);
  }
  const bool hasBirthDate = fields.size() >= 4;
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
  if (hasBirthDate) {
    if (const auto problem = BirthDateProblem(user.BirthDate)) {
      report.Warn(number, *problem);
    }
  }
  if ((user.Flags & kFlagNotListed) != 0) {
    report.Warn(number,
                "flags " + std::to_string(user.Flags) + " have the bit of value 2 set: feteroll never lists this user");
  }
  return user;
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

int Make(const std::string& listPath, const std::string& filePath) {
  std::ifstream file;
  std::istream* const input = OpenInput(listPath, file);
  if (input == nullptr) {
    return CannotRead(listPath);
  }
  std::istream& in = *input;
  if (listPath != "-" && SameFile(listPath, filePath)) {
    std::cerr << "feteroll-users: " << filePath << " is the list itself: not written\n";
    return 1;
  }
  ListReport report{listPath};
  std::string bytes;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    if (const auto user = ReadListLine(line, number, report)) {
      const UserRecordBytes record = MakeUserRecord(*user);
      bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
  }
  if (in.bad()) {
    return CannotRead(listPath);
  }
  if (report.Errors > 0) {
    std::cerr << "feteroll-users: " << filePath << " not written: " << report.Errors
              << (report.Errors == 1 ? " line" : " lines") << " of " << listPath << " cannot be written\n";
    return 1;
  }
  // Written as feteroll writes its report: a finished file renamed over the
  // old one, which keeps its owner, mode and attributes, else written in
  // place; a device, FIFO or the console's own file is written directly. A
  // failed write ends the run with its run-time error and leaves the old file.
  AtomicReport out;
  if (const int e = out.Open(filePath); e != 0) {
    std::cerr << "feteroll-users: cannot write " << filePath << ": " << std::strerror(e) << "\n";
    return 1;
  }
  out.Write(bytes);
  out.Commit();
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
