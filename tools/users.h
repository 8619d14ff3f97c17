// feteroll-users, inside: the fields `list` writes (the `ics` export is
// ics_export.h).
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

}  // namespace feteroll::users
