// feteroll-users ics: the user file as an iCalendar stream (RFC 5545), made
// record by record so that a user file of any size is exported in the
// memory of its distinct records' hashes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "birthdays/birthdays.h"
#include "calendar/calendar.h"

namespace feteroll::users {

struct IcsOptions {
  CalendarRules Rules;  // --leap-day, --week-start, --ahead, as feteroll takes them
  std::string Stamp;    // DTSTAMP, YYYYMMDDTHHMMSSZ
  std::string Version;
};

// An all-day event that comes round every year (or every 4th, the leap
// years) on one date from its first day on, but for the years it skips.
struct YearlyEvent {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Interval = 1;
  std::vector<int> Skipped;  // years after the first whose date has no event

  bool operator==(const YearlyEvent&) const = default;
};

// The events that fall on exactly the days of feteroll's clock (1970-01-02
// to 2037-12-31) that list a user as that day's own birthday, given those
// days in the listing cycle (TodayListings): one event per date the user is
// listed on, in date order. Each is a plain yearly rule with the years it
// skips, a form every calendar program places alike; no event starts on the
// epoch's day, which some programs read as no date.
std::vector<YearlyEvent> YearlyEvents(const std::vector<DateTime>& cycleDays);

// A TEXT value: backslash, semicolon, comma and line break escaped; the
// other control characters, which a TEXT may not hold, left out.
std::string EscapedText(std::string_view text);
// A content line folded into lines of at most 75 bytes, each ended by CR LF,
// never cut inside a UTF-8 character where the bytes are UTF-8; a folded
// line goes on after one blank.
std::string FoldedLine(std::string_view line);

// An event's lines from DTSTART to its rule's exceptions, and what sets its
// UID apart from the user's other events: its date as MMDD for a yearly
// event, YYYYMMDD for one of a single day.
struct IcsTiming {
  std::string Tag;
  std::string Lines;
};

// The events of a birth date of the Chinese or the Hebrew calendar, whose
// days (OtherCalendarListings) no yearly rule repeats: one event of a single
// day for each, from 1970-01-02 on, as every calendar program takes them
// (some take no RDATE).
std::vector<IcsTiming> SingleDayTimings(const std::vector<DateTime>& days);

// What the export keeps from one record to the next: the events of each
// birth date's month and day (feteroll reads nothing else of a date), and
// how many records so far gave each UID hash.
struct IcsExport {
  IcsOptions Options;
  ListingCycle Cycle;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<IcsTiming>> Timings;
  std::unordered_map<std::uint64_t, std::uint32_t> SameHash;
  std::size_t Records = 0;
  bool ReadAsLatin1 = false;
};

// An export under the options, and the calendar's opening lines.
IcsExport StartIcs(const IcsOptions& options);
std::string IcsBegin(const IcsOptions& options);
// The events of the next record (kUserRecordSize bytes) on `out`, or a note
// on `notes` that it is left out.
void AddIcsRecord(IcsExport& run, std::string_view bytes, std::string& out, std::vector<std::string>& notes);
// The closing line, and a note when texts were read as Latin-1.
std::string IcsEnd(const IcsExport& run, std::vector<std::string>& notes);

// The whole calendar of the records (a short record at the end is left out).
std::string IcsCalendar(std::string_view records, const IcsOptions& options, std::vector<std::string>& notes);

}  // namespace feteroll::users
