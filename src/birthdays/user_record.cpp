#include "birthdays/user_record.h"

#include <algorithm>
#include <cstring>

#include "calendar/calendar.h"
#include "text/text.h"

namespace feteroll {

namespace {

// A text longer than its room keeps what fits, never part of a character of
// UTF-8 text.
void PutText(UserRecordBytes& record, std::size_t offset, std::size_t room, std::string_view text) {
  const std::size_t n = CutLength(text, room);
  record[offset] = static_cast<std::uint8_t>(n);
  std::copy_n(text.begin(), n, record.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

}  // namespace

std::size_t BirthDateRoom(std::string_view birthDate) {
  return NamesOtherCalendar(birthDate) ? kOtherBirthDateRoom : kBirthDateRoom;
}

UserRecordBytes MakeUserRecord(const UserFields& user) {
  UserRecordBytes record{};
  PutText(record, kHandleOffset, kHandleRoom, user.Handle);
  PutText(record, kRealNameOffset, kRealNameRoom, user.RealName);
  PutText(record, kLocationOffset, kLocationRoom, user.Location);
  PutText(record, kBirthDateOffset, BirthDateRoom(user.BirthDate), user.BirthDate);
  record[kFlagsOffset] = user.Flags;
  return record;
}

void AppendUserRecord(std::string& bytes, const UserFields& user) {
  const UserRecordBytes record = MakeUserRecord(user);
  bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
}

std::string RecordsAsBytes(std::initializer_list<UserFields> users) {
  std::string bytes;
  for (const UserFields& user : users) {
    AppendUserRecord(bytes, user);
  }
  return bytes;
}

// The view points into the record, so it is valid only as long as those bytes are.
std::string_view RecordText(const std::uint8_t* record, std::size_t offset, std::size_t most) {
  const std::size_t length = record[offset];
  return {reinterpret_cast<const char*>(record + offset + 1), std::min(length, most)};
}

std::uint16_t BirthDateNumberByRules(const std::uint8_t* birthDate, std::int16_t from) {
  BoundedText text;
  text.Length = birthDate[0];
  // Even a length of 255 ends at byte 487, inside the 694-byte record.
  std::memcpy(text.Chars.data(), birthDate + 1, text.Length);
  // A month of -1 becomes 65,535 here, which ListedOn turns away as 14 or more.
  return static_cast<std::uint16_t>(LeadingInt(SubText(text, from, 2)));
}

}  // namespace feteroll
