// What `make` checks of every user, whatever format it came in: the lengths
// of the texts, the birth date (written as feteroll reads it as meant, and
// judged by asking feteroll's own code), the age, the flags.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "calendar/calendar.h"
#include "import/reading.h"
#include "text/text.h"

namespace feteroll::import {

void Run::Warn(std::size_t line, std::string text) {
  Result.Messages.push_back({line, MessageKind::Warning, std::move(text), {}, {}, 1, {}});
}
void Run::Note(std::size_t line, std::string text, std::string group, std::string plural) {
  constexpr std::size_t kLinesShown = 10;
  if (!group.empty() && !Options.Verbose) {
    const auto [at, isNew] = GroupAt.try_emplace(group, Result.Messages.size());
    if (!isNew) {
      Message& kept = Result.Messages[at->second];
      ++kept.Count;
      if (kept.Lines.size() < kLinesShown) {
        kept.Lines.push_back(line);
      }
      return;
    }
  }
  Result.Messages.push_back({line, MessageKind::Note, std::move(text), std::move(group), std::move(plural), 1, {line}});
}
void Run::Fail(std::size_t line, std::string text) {
  Result.Messages.push_back({line, MessageKind::Error, std::move(text), {}, {}, 1, {}});
  ++Result.Refused;
}

std::vector<NumberedLine> LinesOf(std::string_view text) {
  std::vector<NumberedLine> lines;
  std::size_t number = 1;
  for (std::size_t from = 0; from < text.size(); ++number) {
    // A line ends in LF, CR LF, or a CR alone (old Mac files).
    std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    lines.push_back({number, text.substr(from, end - from)});
    from = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return lines;
}

std::optional<std::uint8_t> ParseFlags(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return 0;
  }
  const std::string_view digits = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int value = std::stoi(std::string(digits));
  if (value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

void WarnUnlessUtf8(Run& run, std::size_t line, std::string_view bytes) {
  if (!IsValidUtf8(bytes)) {
    run.Warn(line, "not UTF-8 (a text in another character set?): its bytes are written as they are");
  }
}

// ---- Dates ----

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    value = std::min(value * 10 + (c - '0'), 99999);
  }
  return value;
}

std::string TwoDigits(int n) { return std::string(View(TwoDigit(n))); }

}  // namespace

// A February 29 in a year of four digits that had none: the date is
// written as typed all the same (feteroll reads its month and day alone).
void WarnUnlessLeapDayOfItsYear(std::string_view typed, int month, int day, std::string_view year,
                                std::vector<std::string>& warnings) {
  if (month != 2 || day != 29 || year.size() != 4) {
    return;
  }
  const int y = Number(year);
  if ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) {
    return;
  }
  warnings.push_back("birth date " + Quoted(typed) + ": " + std::string(year) +
                     " had no February 29; feteroll places the birthday as for February 29");
}

// ---- What feteroll does with a birth date ----
//
// Every warning about a birth date is decided by asking feteroll's own code,
// on a record that holds the date as `make` writes it: which month and day it
// reads, whether it lists the user on the day the line means as that day's
// birthday and, when not, on which date it lists the user, if ever. The flags
// are left aside: they get a warning of their own.

namespace {

// The day meant is looked up in a leap year, so that February 29 is a day.
constexpr std::uint16_t kLeapYear = kCycleFirstYear;

struct DateAnswer {
  int Month = 0;  // as read, shown with its sign ("-1" rather than 65,535)
  int Day = 0;
  bool AsMeant = false;                 // listed on the day meant, as that day's birthday
  std::optional<DateTime> FirstListed;  // otherwise the birthday of its first listing, if any
  bool Listed = false;                  // on some day, as meant or not
};

using FirstListings = decltype(Run::FirstListed);

DateAnswer AskFeteroll(std::string_view date, int meantMonth, int meantDay, ListingCycle& cycle, FirstListings& known) {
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
    const auto [entry, isNew] = known.try_emplace(read);
    if (isNew) {
      entry->second = FirstListing(record.data(), cycle);
    }
    answer.FirstListed = entry->second;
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
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) {
      ++i;
    }
    runs.push_back({text.substr(start, i - start), Number(text.substr(start, i - start))});
  }
  return runs;
}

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
  // Read as written in feteroll's own form, but no day of a calendar, and
  // listed as feteroll's manual says: month 0 as January, month 13 as January
  // of the year after, a day its month lacks (up to 31) run on into the next.
  bool DocumentedRunOn = false;
};

bool IsRealDay(int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(static_cast<std::uint16_t>(month), kLeapYear);
}

// Nothing when feteroll lists the user on the day the birth date means, as
// that day's birthday; else why not, in the writer's terms.
DateVerdict JudgeBirthDate(std::string_view date, ListingCycle& cycle, FirstListings& known) {
  const std::vector<DigitRun> runs = DigitRuns(date);
  // The line means its first two numbers as month and day; a date written
  // year first means its second and third.
  const bool yearFirst = runs.size() >= 3 && runs[0].Text.size() == 4;
  const std::size_t first = yearFirst ? 1 : 0;
  const int meantMonth = runs.size() >= first + 2 ? runs[first].Value : 0;
  const int meantDay = runs.size() >= first + 2 ? runs[first + 1].Value : 0;
  const DateAnswer answer = AskFeteroll(date, meantMonth, meantDay, cycle, known);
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
  const bool documented = !yearFirst && runs.size() >= 2 && answer.Listed && answer.Month == meantMonth &&
                          answer.Day == meantDay && meantMonth <= 13 && meantDay >= 1 && meantDay <= 31;
  return {problem, answer.Listed, documented};
}

// The last year feteroll's clock reaches: a four-digit year up to it gives an age.
constexpr std::uint16_t kLastClockYear = 2037;

// A warning when the date names a year (a third number) that feteroll reads
// no age from, with the fix where the date is a real one.
std::optional<std::string> AgeProblem(std::string_view date) {
  const std::vector<DigitRun> runs = DigitRuns(date);
  if (runs.size() < 3) {
    return std::nullopt;
  }
  DateTime last;
  last.Year = kLastClockYear;
  last.Month = 12;
  last.Day = 31;
  if (AgeOnBirthday(MakeText(date), PackDateTime(last)) != kNoAge) {
    return std::nullopt;
  }
  std::string problem = "birth date " + Quoted(date) +
                        " gives no age (~#A is empty): feteroll reads the year as the two or four digits from "
                        "character 7 on";
  const DigitRun& year = runs.back();
  const bool realYear = year.Text.size() == 2 || (year.Text.size() == 4 && year.Value <= kLastClockYear);
  if (runs.size() == 3 && realYear && IsRealDay(runs[0].Value, runs[1].Value)) {
    problem += "; write " + FeterollDate(runs[0].Value, runs[1].Value, year.Text);
  }
  return problem;
}

// How a list's birth date is written. The list is month first (unless the
// order is given): a date whose meaning in that order is certain is written
// as typed where feteroll reads the text as that date, age included, and in
// feteroll's form (MM-DD-YYYY, MM-DD) where it would read it otherwise.
// Another text stays as typed only where feteroll's own reading is the one
// meant: a form of its own (a "$" number), no birthday at all (empty, 00-00,
// no number)
// or a reading its manual gives for a day that is not one (month 13, Feb 30)
// when no other order makes a real day of it. Every other is refused.
struct ListDate {
  std::string Written;
  std::optional<std::string> Refusal;  // why it is not written, and the fix
  std::vector<std::string> Warnings;
};

ListDate ListDateToWrite(std::string_view typed, DateOrder order, ListingCycle& cycle, FirstListings& known) {
  const DateOrder listOrder = order == DateOrder::Unknown ? DateOrder::Mdy : order;
  const DateReading reading = ReadBirthDate(typed, listOrder);
  ListDate date{std::string(typed), std::nullopt, {}};
  const std::string shown = "birth date " + Quoted(typed);
  const std::size_t start = std::min(typed.find_first_not_of(" \t"), typed.size());
  const std::optional<Numbers> numbers = NumbersOf(typed.substr(start, typed.find_last_not_of(" \t") + 1 - start));
  const bool dotted =
      numbers && !numbers->Separators.empty() && numbers->Separators[0] == '.' && numbers->Parts[0].size() <= 2;
  if (reading.Is == DateReading::Kind::Date) {
    const std::string_view kept = typed.substr(0, std::min(typed.size(), kBirthDateRoom));
    if (typed.size() > BirthDateRoom(typed) || AgeProblem(kept) ||
        !AskFeteroll(typed, reading.Month, reading.Day, cycle, known).AsMeant) {
      date.Written = FeterollDate(reading.Month, reading.Day, reading.Year);
    }
    WarnUnlessLeapDayOfItsYear(typed, reading.Month, reading.Day, reading.Year, date.Warnings);
    if (listOrder == DateOrder::Mdy && dotted && reading.Month != reading.Day && reading.Day <= 12) {
      date.Warnings.push_back(shown + " is read month first, as " +
                              std::string(MonthName(static_cast<std::uint16_t>(reading.Month))) + " " +
                              std::to_string(reading.Day) + "; for " +
                              std::string(MonthName(static_cast<std::uint16_t>(reading.Day))) + " " +
                              std::to_string(reading.Month) + " use --day-first");
    }
    return date;
  }
  const DateVerdict verdict = JudgeBirthDate(typed, cycle, known);
  const DateReading dayFirst = ReadBirthDate(typed, DateOrder::Dmy);
  const bool otherOrder = listOrder == DateOrder::Mdy && dayFirst.Is == DateReading::Kind::Date;
  // A text of no number ("unknown", a user file's stray bytes) that feteroll
  // never lists is no birthday, as an empty one is.
  const bool noBirthday =
      reading.Is == DateReading::Kind::None || typed.find_first_of("0123456789") == std::string_view::npos;
  if ((noBirthday && !verdict.Listed) ||
      (listOrder == DateOrder::Mdy && (!verdict.Problem || (verdict.DocumentedRunOn && !otherOrder)))) {
    return date;
  }
  const DateReading monthFirst = ReadBirthDate(typed, DateOrder::Mdy);
  std::string fix;
  if (otherOrder) {
    fix = "; with --day-first it is written " + FeterollDate(dayFirst.Month, dayFirst.Day, dayFirst.Year);
  } else if (reading.Reason.find("write ") != std::string::npos) {
    // The reason names its fix.
  } else if (listOrder == DateOrder::Mdy) {
    fix = "; write the month first (MM-DD, MM-DD-YYYY), or nothing for no birthday";
  } else if (monthFirst.Is == DateReading::Kind::Date) {
    fix = "; month first, the list's own order (without --date-order), it is written " +
          FeterollDate(monthFirst.Month, monthFirst.Day, monthFirst.Year);
  } else {
    fix = "; write it in the order --date-order names, or YYYY-MM-DD, or nothing for no birthday";
  }
  date.Refusal = shown + " has no real day (" +
                 (reading.Is == DateReading::Kind::NoRealDay ? reading.Reason : std::string("feteroll lists it")) +
                 ")" + fix;
  return date;
}

// A text longer than its field of the record, or than the report shows.
std::optional<std::string> LengthProblem(const char* what, std::string_view text, std::size_t room, int capacity) {
  const auto shown = static_cast<std::size_t>(capacity);
  if (text.size() <= shown) {
    return std::nullopt;
  }
  // The file keeps what fits its room and the report what fits the entry,
  // each cut before a character of UTF-8 text that it would split.
  const std::string_view stored = text.substr(0, CutLength(text, room));
  const std::string_view onReport = stored.substr(0, CutLength(stored, shown));
  const std::string head =
      std::string(what) + " is " + std::to_string(text.size()) + (IsUtf8Text(text) ? " bytes" : " characters");
  if (room == shown) {
    return head + ", cut to " + std::to_string(stored.size()) + ": the report shows " + Quoted(onReport);
  }
  if (text.size() > room) {
    return head + ", cut to " + std::to_string(stored.size()) + " in the file, and the report shows its first " +
           std::to_string(onReport.size()) + ", " + Quoted(onReport);
  }
  return head + ": the report shows its first " + std::to_string(onReport.size()) + ", " + Quoted(onReport);
}

void CountUser(Run& run) {
  if (++run.Result.Users == 1) {
    run.Result.FirstUserMessages = run.Result.Messages.size();
  }
}

}  // namespace

void AddUser(Run& run, std::size_t line, UserFields user, std::size_t givenFields, bool dateWritten) {
  Run& report = run;
  for (const auto& problem : {LengthProblem("handle", user.Handle, kHandleRoom, kHandleCapacity),
                              LengthProblem("real name", user.RealName, kRealNameRoom, kRealNameCapacity),
                              LengthProblem("location", user.Location, kLocationRoom, kLocationCapacity)}) {
    if (problem) {
      report.Warn(line, *problem);
    }
  }
  // A line break in a text (a quoted one in a CSV field, "\n" in a vCard)
  // is kept, as every byte is, but it breaks the report's line there.
  for (const auto& [what, text] : {std::pair{"handle", &user.Handle}, std::pair{"real name", &user.RealName},
                                   std::pair{"location", &user.Location}}) {
    if (text->find_first_of("\r\n") != std::string::npos) {
      std::string shown;  // on one line, the breaks as the list writes them
      for (const char c : *text) {
        shown += c == '\r' ? "\\x0D" : c == '\n' ? "\\x0A" : std::string(1, c);
      }
      report.Warn(line, std::string(what) + " " + Quoted(shown) +
                            " holds a line break, which breaks the report's line where it stands");
    }
  }
  std::vector<std::string> dateNotes;
  // A date of the Chinese or the Hebrew calendar is written in its one
  // spelling, whole, or the user is refused with the reason.
  const std::string_view typed = user.BirthDate;
  const bool otherCalendar =
      givenFields >= 4 && NamesOtherCalendar(typed.substr(std::min(typed.find_first_not_of(" \t"), typed.size())));
  if (otherCalendar && !dateWritten) {
    const DateReading reading = ReadBirthDate(user.BirthDate, run.Options.Order);
    if (reading.Is != DateReading::Kind::OtherCalendar) {
      RefuseUser(run, line, "birth date " + Quoted(user.BirthDate) + ": " + reading.Reason);
      return;
    }
    user.BirthDate = reading.Written;
  } else if (givenFields >= 4 && !dateWritten) {
    ListDate written = ListDateToWrite(user.BirthDate, run.Options.Order, run.Cycle, run.FirstListed);
    if (written.Refusal) {
      RefuseUser(run, line,
                 *written.Refusal + (givenFields == 4 ? "; the line has 4 fields, 5 expected, so it may be another "
                                                        "field's text"
                                                      : ""));
      return;
    }
    user.BirthDate = std::move(written.Written);
    dateNotes = std::move(written.Warnings);
  }
  if (const std::size_t room = BirthDateRoom(user.BirthDate); user.BirthDate.size() > room) {
    report.Warn(line, "birth date is " + std::to_string(user.BirthDate.size()) + " characters, cut to " +
                          std::to_string(room) + ": " + Quoted(user.BirthDate.substr(0, room)));
  }
  // Such a date is listed on every birthday of its calendar.
  const DateVerdict date = otherCalendar      ? DateVerdict{std::nullopt, true}
                           : givenFields >= 4 ? JudgeBirthDate(user.BirthDate, run.Cycle, run.FirstListed)
                                              : DateVerdict{};
  if (givenFields < 5) {
    // Which field is missing is not known, so the birth date may be another
    // field's text: only whether feteroll lists the user is told.
    report.Warn(line, std::to_string(givenFields) + (givenFields == 1 ? " field" : " fields") +
                          ", 5 expected (handle|real name|location|birth date|flags): written in that order" +
                          (givenFields == 4 ? " with flags 0" : ", the missing ones empty and flags 0") +
                          (date.Listed        ? ""
                           : givenFields == 4 ? ", and feteroll never lists the user"
                                              : ", and without a birth date feteroll never lists the user"));
  } else if (date.Problem && dateWritten) {
    // The reader wrote the date in feteroll's own form; what feteroll would
    // still read otherwise (none known) is never written.
    RefuseUser(run, line, *date.Problem + ": not written");
    return;
  } else if (date.Problem) {
    // Only what feteroll's own manual reads so, or no birthday: every other
    // date was written in feteroll's form or refused.
    report.Warn(line, *date.Problem);
  } else {
    for (const std::string& note : dateNotes) {
      report.Warn(line, note);
    }
    if (const auto age = otherCalendar
                             ? std::nullopt
                             : AgeProblem(user.BirthDate.substr(0, std::min(user.BirthDate.size(), kBirthDateRoom)))) {
      report.Warn(line, *age);
    }
  }
  if ((user.Flags & kFlagNotListed) != 0) {
    report.Warn(line, "flags " + std::to_string(user.Flags) + " have the bit of value " +
                          std::to_string(kFlagNotListed) + " set: feteroll never lists this user");
  }
  AppendUserRecord(run.Result.Records, user);
  run.Result.Listable += date.Listed ? 1 : 0;
  CountUser(run);
}

void RefuseUser(Run& run, std::size_t line, const std::string& reason) {
  run.Fail(line, reason);
  CountUser(run);
}

bool RefusedAsNameless(Run& run, std::size_t line, const UserFields& user) {
  if (!user.Handle.empty() || !user.RealName.empty()) {
    return false;
  }
  RefuseUser(run, line,
             "a birthday (" + user.BirthDate +
                 ") with no name: the contact has neither a nickname nor a name, "
                 "so its birthday would be listed as nobody's");
  return true;
}

void LeaveOut(Run& run, std::size_t line, const std::string& text, const std::string& group,
              const std::string& plural) {
  run.Note(line, text, group, plural);
}

}  // namespace feteroll::import
