// feteroll-users, inside: the fields `list` writes and the `ics` export.
// What `make` reads is the import's (import/import.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "calendar/calendar.h"

namespace feteroll::users {

using feteroll::Quoted;

// A record's field as `list` writes it.
struct RecordField {
  const char* Name;
  std::size_t Offset;
  std::size_t Room;
};
inline constexpr RecordField kRecordFields[] = {{"handle", kHandleOffset, kHandleRoom},
                                                {"real name", kRealNameOffset, kRealNameRoom},
                                                {"location", kLocationOffset, kLocationRoom},
                                                {"birth date", kBirthDateOffset, kBirthDateRoom}};

// The iCalendar stream of the user file's records.
struct IcsOptions {
  LeapDay Leap = LeapDay::March1;
  std::string Stamp;  // DTSTAMP, YYYYMMDDTHHMMSSZ
  std::string Version;
};
// The calendar, with a note in `notes` for each record left out and one for
// texts read as Latin-1.
std::string IcsCalendar(std::string_view records, const IcsOptions& options, std::vector<std::string>& notes);

}  // namespace feteroll::users
