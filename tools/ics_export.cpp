// The user file as an iCalendar stream (RFC 5545): for each user that
// feteroll lists, yearly all-day events on exactly the days whose report
// lists the user as that day's birthday (for a birth date of the Chinese or
// the Hebrew calendar, an event of each such day).
#include "ics_export.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "calendar/calendar.h"
#include "text/text.h"

namespace feteroll::users {

namespace {

// The years of feteroll's clock.
constexpr int kFirstClockYear = 1970;
constexpr int kLastClockYear = 2037;

std::string DateText(int year, int month, int day) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

bool DateExists(int year, int month, int day) {
  return day <= DaysInMonth(static_cast<std::uint16_t>(month), static_cast<std::uint16_t>(year));
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text as UTF-8: bytes that are not are read as Latin-1.
std::string AsUtf8(std::string_view text, bool& readAsLatin1) {
  if (IsValidUtf8(text)) {
    return std::string(text);
  }
  readAsLatin1 = true;
  std::string utf8;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// A UID hash that stays the same from one export to the next: FNV-1a of the
// record's bytes.
std::uint64_t RecordHash(std::string_view record) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : record) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash;
}

// The hash, and how many records gave it before this one.
std::string Uid(std::uint64_t hash, std::uint32_t sameBefore) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  std::string uid(text);
  if (sameBefore > 0) {
    uid += '-';
    uid += std::to_string(sameBefore + 1);
  }
  return uid;
}

std::vector<IcsTiming> TimingsOf(const std::vector<YearlyEvent>& events) {
  std::vector<IcsTiming> timings;
  for (const YearlyEvent& e : events) {
    IcsTiming timing;
    timing.Tag = DateText(e.Year, e.Month, e.Day).substr(4);
    timing.Lines = "DTSTART;VALUE=DATE:" + DateText(e.Year, e.Month, e.Day) + "\r\nRRULE:FREQ=YEARLY";
    if (e.Interval != 1) {
      timing.Lines += ";INTERVAL=" + std::to_string(e.Interval);
    }
    timing.Lines += "\r\n";
    if (!e.Skipped.empty()) {
      std::string dates;
      for (const int year : e.Skipped) {
        if (!dates.empty()) {
          dates += ',';
        }
        dates += DateText(year, e.Month, e.Day);
      }
      timing.Lines += FoldedLine("EXDATE;VALUE=DATE:" + dates);
    }
    timings.push_back(std::move(timing));
  }
  return timings;
}

// The record's user as a note names it: by handle, else by real name.
std::string Which(std::size_t number, std::string_view handle, std::string_view realName) {
  std::string which = "record " + std::to_string(number);
  if (!handle.empty()) {
    which += " (" + Quoted(handle) + ")";
  } else if (!realName.empty()) {
    which += " (real name " + Quoted(realName) + ")";
  }
  return which;
}

}  // namespace

// Weekdays and leap years come round every 28 years over the clock, so a
// year of the clock lists the user on the days of its year in the cycle.
// A date listed in every leap year and no other (February 29, or the
// 61st day of the year for February 30) comes round every 4 years: every
// leap year of the clock is. Any other date comes round every year but for
// the years of the clock it is not listed in, such as the leap years for
// March 1 of a February 29 birthday, or the years whose weeks do not reach
// a month 13. Calendar programs that take no BYYEARDAY or RDATE place these
// forms as the others do.
std::vector<YearlyEvent> YearlyEvents(const std::vector<DateTime>& cycleDays) {
  std::map<std::pair<int, int>, std::vector<int>> listedYears;
  for (int year = kFirstClockYear; year <= kLastClockYear; ++year) {
    const int inCycle = kCycleFirstYear + ((year - kCycleFirstYear) % kCycleYears + kCycleYears) % kCycleYears;
    for (const DateTime& d : cycleDays) {
      // The epoch's own day starts no event.
      if (d.Year == inCycle && (year != kFirstClockYear || d.Month != 1 || d.Day != 1)) {
        listedYears[{d.Month, d.Day}].push_back(year);
      }
    }
  }
  std::vector<YearlyEvent> events;
  for (const auto& [date, years] : listedYears) {
    YearlyEvent event;
    event.Year = years.front();
    event.Month = date.first;
    event.Day = date.second;
    std::vector<int> leapYears;
    for (int year = event.Year; year <= kLastClockYear; ++year) {
      if (DateExists(year, 2, 29)) {
        leapYears.push_back(year);
      }
    }
    if (years == leapYears) {
      event.Interval = 4;
    } else {
      std::size_t next = 0;
      for (int year = event.Year; year <= kLastClockYear; ++year) {
        if (next < years.size() && years[next] == year) {
          ++next;
        } else if (DateExists(year, event.Month, event.Day)) {
          event.Skipped.push_back(year);
        }
      }
    }
    events.push_back(std::move(event));
  }
  return events;
}

std::vector<IcsTiming> SingleDayTimings(const std::vector<DateTime>& days) {
  std::vector<IcsTiming> timings;
  for (const DateTime& d : days) {
    // The epoch's own day starts no event.
    if (d.Year != kFirstClockYear || d.Month != 1 || d.Day != 1) {
      const std::string date = DateText(d.Year, d.Month, d.Day);
      timings.push_back({date, "DTSTART;VALUE=DATE:" + date + "\r\n"});
    }
  }
  return timings;
}

std::string EscapedText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

std::string FoldedLine(std::string_view line) {
  constexpr std::size_t kMost = 75;
  std::string out;
  std::size_t room = kMost;
  while (line.size() > room) {
    // A UTF-8 character starts at most 3 bytes back; bytes that are not
    // UTF-8 are cut where the room ends, so each fold takes bytes.
    std::size_t cut = room;
    for (int back = 0; back < 3 && IsContinuationByte(line[cut]); ++back) {
      --cut;
    }
    if (IsContinuationByte(line[cut])) {
      cut = room;
    }
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kMost - 1;
  }
  out.append(line);
  out += "\r\n";
  return out;
}

IcsExport StartIcs(const IcsOptions& options) {
  IcsExport run;
  run.Options = options;
  run.Cycle.Rules = options.Rules;
  return run;
}

std::string IcsBegin(const IcsOptions& options) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" +
         FoldedLine("PRODID:-//feteroll//feteroll-users " + options.Version + "//EN") + "CALSCALE:GREGORIAN\r\n";
}

void AddIcsRecord(IcsExport& run, std::string_view bytes, std::string& out, std::vector<std::string>& notes) {
  const std::size_t number = ++run.Records;
  const auto* record = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::string_view handle = RecordText(record, kHandleOffset, kHandleRoom);
  const std::string_view realName = RecordText(record, kRealNameOffset, kRealNameRoom);
  if ((record[kFlagsOffset] & kFlagNotListed) != 0) {
    notes.push_back(Which(number, handle, realName) + ": its flags keep the user off every report: left out");
    return;
  }
  const std::uint8_t* birthDate = record + kBirthDateOffset;
  const std::string_view dateText = RecordText(record, kBirthDateOffset, kOtherBirthDateRoom);
  std::vector<IcsTiming> otherCalendar;
  const std::vector<IcsTiming>* timings = &otherCalendar;
  if (NamesOtherCalendar(dateText)) {
    otherCalendar = SingleDayTimings(OtherCalendarListings(dateText));
  } else {
    const std::pair<std::uint16_t, std::uint16_t> read = {BirthDateNumberByRules(birthDate, kBirthMonthAt),
                                                          BirthDateNumberByRules(birthDate, kBirthDayAt)};
    auto [entry, isNew] = run.Timings.try_emplace(read);
    if (isNew) {
      entry->second = TimingsOf(YearlyEvents(TodayListings(record, run.Cycle)));
    }
    timings = &entry->second;
  }
  if (timings->empty()) {
    notes.push_back(Which(number, handle, realName) + ": feteroll lists birth date " +
                    Quoted(RecordText(record, kBirthDateOffset, BirthDateRoom(dateText))) +
                    " on no day as that day's birthday: left out");
    return;
  }
  // Each text as the calendar holds it, so that a text of control
  // characters alone counts as empty.
  const std::string realText = EscapedText(AsUtf8(realName, run.ReadAsLatin1));
  const std::string handleText = EscapedText(AsUtf8(handle, run.ReadAsLatin1));
  const std::string location =
      EscapedText(AsUtf8(RecordText(record, kLocationOffset, kLocationRoom), run.ReadAsLatin1));
  std::string description = handleText;
  if (!location.empty()) {
    description += (description.empty() ? "" : "\\, ") + location;
  }
  const std::string texts = FoldedLine("SUMMARY:" + (realText.empty() ? handleText : realText)) +
                            (description.empty() ? "" : FoldedLine("DESCRIPTION:" + description));
  const std::uint64_t hash = RecordHash(bytes);
  const std::string uid = Uid(hash, run.SameHash[hash]++);
  // A user listed on more than one date (February 29 and March 1, or each
  // birthday of another calendar) has an event for each; the first keeps the
  // record's UID.
  for (std::size_t i = 0; i < timings->size(); ++i) {
    const IcsTiming& timing = (*timings)[i];
    out += "BEGIN:VEVENT\r\n";
    out += FoldedLine("UID:" + uid + (i == 0 ? "" : "." + timing.Tag) + "@feteroll-users");
    out += "DTSTAMP:" + run.Options.Stamp + "\r\n";
    out += timing.Lines;
    out += texts;
    out += "TRANSP:TRANSPARENT\r\nEND:VEVENT\r\n";
  }
}

std::string IcsEnd(const IcsExport& run, std::vector<std::string>& notes) {
  if (run.ReadAsLatin1) {
    notes.emplace_back("texts that are not UTF-8 are read as Latin-1");
  }
  return "END:VCALENDAR\r\n";
}

std::string IcsCalendar(std::string_view records, const IcsOptions& options, std::vector<std::string>& notes) {
  IcsExport run = StartIcs(options);
  std::string out = IcsBegin(options);
  for (std::size_t at = 0; at + kUserRecordSize <= records.size(); at += kUserRecordSize) {
    AddIcsRecord(run, records.substr(at, kUserRecordSize), out, notes);
  }
  return out + IcsEnd(run, notes);
}

}  // namespace feteroll::users
