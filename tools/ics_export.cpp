// The user file as an iCalendar stream (RFC 5545): one yearly all-day event
// per user that feteroll lists, on exactly the days whose report lists the
// user as that day's birthday.
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "calendar/calendar.h"
#include "text/text.h"
#include "users.h"

namespace feteroll::users {

namespace {

// Every date of feteroll's clock; an event of no yearly rule lists its days
// in these years.
constexpr int kFirstClockYear = 1970;
constexpr int kLastClockYear = 2037;

std::string DateText(int year, int month, int day) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

int DayOfYear(const DateTime& d) {
  int day = d.Day;
  for (std::uint16_t m = 1; m < d.Month; ++m) {
    day += DaysInMonth(m, d.Year);
  }
  return day;
}

// When an event falls: DTSTART and an RRULE, or DTSTART and the other dates.
struct Recurrence {
  std::string Start;
  std::string Rule;                // after "RRULE:", "" for none
  std::vector<std::string> Dates;  // RDATE's dates
};

// The days of the cycle that list a user as their own, as one yearly rule
// where one fits: the same date every year, the same day of the year (a day
// that runs on past a month's end: February 30 is the 61st day of every
// year, and February 29 the 60th, March 1 in a year without it), or the
// same place from a month's end (the last day of February). Otherwise, as
// for a month 0 or 13 that only some years' weeks reach, the days
// themselves over the years of the clock.
// The days themselves: the first as DTSTART, the others as RDATEs.
std::optional<Recurrence> DaysOf(const std::vector<DateTime>& days) {
  if (days.empty()) {
    return std::nullopt;
  }
  Recurrence recurrence{DateText(days[0].Year, days[0].Month, days[0].Day), "", {}};
  for (std::size_t i = 1; i < days.size(); ++i) {
    recurrence.Dates.push_back(DateText(days[i].Year, days[i].Month, days[i].Day));
  }
  return recurrence;
}

std::optional<Recurrence> RecurrenceOf(const std::vector<DateTime>& days) {
  if (days.empty()) {
    return std::nullopt;
  }
  bool yearly = days.size() == static_cast<std::size_t>(kCycleYears);
  for (std::size_t i = 0; yearly && i < days.size(); ++i) {
    yearly = days[i].Year == kCycleFirstYear + i;
  }
  if (yearly) {
    const DateTime& first = days[0];
    const auto fromEnd = [](const DateTime& d) { return DaysInMonth(d.Month, d.Year) - d.Day + 1; };
    bool sameDate = true;
    bool sameDayOfYear = true;
    bool sameFromEnd = true;
    for (const DateTime& d : days) {
      sameDate = sameDate && d.Month == first.Month && d.Day == first.Day;
      sameDayOfYear = sameDayOfYear && DayOfYear(d) == DayOfYear(first);
      sameFromEnd = sameFromEnd && d.Month == first.Month && fromEnd(d) == fromEnd(first);
    }
    // The first year of the clock is no leap year: the rule's day there.
    if (sameDate) {
      return Recurrence{
          DateText(kFirstClockYear, first.Month, first.Day),
          "FREQ=YEARLY;BYMONTH=" + std::to_string(first.Month) + ";BYMONTHDAY=" + std::to_string(first.Day),
          {}};
    }
    if (sameDayOfYear) {
      DateTime start;
      start.Year = kFirstClockYear;
      start.Month = 1;
      start.Day = static_cast<std::uint16_t>(DayOfYear(first));
      UnpackSeconds(PackDateTime(start), start);
      return Recurrence{DateText(start.Year, start.Month, start.Day),
                        "FREQ=YEARLY;BYYEARDAY=" + std::to_string(DayOfYear(first)),
                        {}};
    }
    if (sameFromEnd) {
      const int back = fromEnd(first);
      return Recurrence{DateText(kFirstClockYear, first.Month, DaysInMonth(first.Month, kFirstClockYear) - back + 1),
                        "FREQ=YEARLY;BYMONTH=" + std::to_string(first.Month) + ";BYMONTHDAY=-" + std::to_string(back),
                        {}};
    }
  }
  Recurrence recurrence;
  for (int year = kFirstClockYear; year <= kLastClockYear; ++year) {
    const int inCycle = kCycleFirstYear + ((year - kCycleFirstYear) % kCycleYears + kCycleYears) % kCycleYears;
    for (const DateTime& d : days) {
      if (d.Year == inCycle) {
        recurrence.Dates.push_back(DateText(year, d.Month, d.Day));
      }
    }
  }
  recurrence.Start = recurrence.Dates.front();
  recurrence.Dates.erase(recurrence.Dates.begin());
  return recurrence;
}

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

// A TEXT value: backslash, semicolon, comma and line break escaped; the
// other control characters, which a TEXT may not hold, left out.
std::string Escaped(std::string_view text) {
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

// A content line folded at 75 bytes, never inside a UTF-8 character, each
// line ended by CR LF; a folded line goes on after one blank.
std::string Folded(std::string_view line) {
  constexpr std::size_t kMost = 75;
  std::string out;
  std::size_t room = kMost;
  while (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
      --cut;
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

// A UID that stays the same from one export to the next: the FNV-1a hash of
// the record's bytes, and the how-manieth such record it is.
std::string Uid(std::string_view record, int sameBefore) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : record) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  std::string uid(text);
  if (sameBefore > 0) {
    uid += '-';
    uid += std::to_string(sameBefore + 1);
  }
  uid += "@feteroll-users";
  return uid;
}

}  // namespace

std::string IcsCalendar(std::string_view records, const IcsOptions& options, std::vector<std::string>& notes) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" +
                    Folded("PRODID:-//feteroll//feteroll-users " + options.Version + "//EN") + "CALSCALE:GREGORIAN\r\n";
  ListingCycle cycle;
  cycle.Rules.Leap = options.Leap;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::optional<Recurrence>> known;
  std::map<std::string, int, std::less<>> uids;
  bool readAsLatin1 = false;
  for (std::size_t at = 0, number = 1; at + kUserRecordSize <= records.size(); at += kUserRecordSize, ++number) {
    const std::string_view bytes = records.substr(at, kUserRecordSize);
    const auto* record = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::string handle(RecordText(record, kHandleOffset, kHandleRoom));
    const std::string which = "record " + std::to_string(number) + " (" + Quoted(handle) + ")";
    if ((record[kFlagsOffset] & kFlagNotListed) != 0) {
      notes.push_back(which + ": its flags keep the user off every report: left out");
      continue;
    }
    const std::uint8_t* birthDate = record + kBirthDateOffset;
    const std::pair<std::uint16_t, std::uint16_t> read = {BirthDateNumberByRules(birthDate, kBirthMonthAt),
                                                          BirthDateNumberByRules(birthDate, kBirthDayAt)};
    // A birth date of the Chinese or the Hebrew calendar: its own days.
    const std::string_view dateText = RecordText(record, kBirthDateOffset, kOtherBirthDateRoom);
    std::optional<Recurrence> found;
    if (NamesOtherCalendar(dateText)) {
      found = DaysOf(OtherCalendarListings(dateText));
    } else {
      auto [entry, isNew] = known.try_emplace(read);
      if (isNew) {
        entry->second = RecurrenceOf(TodayListings(record, cycle));
      }
      found = entry->second;
    }
    if (!found) {
      notes.push_back(which + ": feteroll lists birth date " +
                      Quoted(RecordText(record, kBirthDateOffset, BirthDateRoom(dateText))) +
                      " on no day as that day's birthday: left out");
      continue;
    }
    const Recurrence& when = *found;
    const std::string realName = AsUtf8(RecordText(record, kRealNameOffset, kRealNameRoom), readAsLatin1);
    const std::string handleText = AsUtf8(handle, readAsLatin1);
    const std::string location = AsUtf8(RecordText(record, kLocationOffset, kLocationRoom), readAsLatin1);
    const std::string uid = Uid(bytes, uids[std::string(bytes)]++);
    out += "BEGIN:VEVENT\r\n";
    out += Folded("UID:" + uid);
    out += "DTSTAMP:" + options.Stamp + "\r\n";
    out += "DTSTART;VALUE=DATE:" + when.Start + "\r\n";
    if (!when.Rule.empty()) {
      out += "RRULE:" + when.Rule + "\r\n";
    }
    if (!when.Dates.empty()) {
      std::string dates;
      for (const std::string& date : when.Dates) {
        dates += (dates.empty() ? "" : ",") + date;
      }
      out += Folded("RDATE;VALUE=DATE:" + dates);
    }
    out += Folded("SUMMARY:" + Escaped(realName.empty() ? handleText : realName));
    std::string description = handleText;
    if (!location.empty()) {
      description += (description.empty() ? "" : ", ") + location;
    }
    if (!description.empty()) {
      out += Folded("DESCRIPTION:" + Escaped(description));
    }
    out += "TRANSP:TRANSPARENT\r\nEND:VEVENT\r\n";
  }
  out += "END:VCALENDAR\r\n";
  if (readAsLatin1) {
    notes.emplace_back("texts that are not UTF-8 are read as Latin-1");
  }
  return out;
}

}  // namespace feteroll::users
