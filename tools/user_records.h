// Building user-file records: for feteroll-users, the generator, the tests
// and the benchmarks. The program itself only reads them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "birthdays/birthdays.h"

namespace feteroll::tools {

using UserRecordBytes = std::array<std::uint8_t, kUserRecordSize>;

// How many characters each length-prefixed field of a record holds: a field
// runs up to the next one. The birth date keeps room for a four-digit year.
constexpr std::size_t kHandleRoom = kRealNameOffset - kHandleOffset - 1;       // 36
constexpr std::size_t kRealNameRoom = kLocationOffset - kRealNameOffset - 1;   // 67
constexpr std::size_t kLocationRoom = kBirthDateOffset - kLocationOffset - 1;  // 126
constexpr std::size_t kBirthDateRoom = 10;

// How many characters of each text the report shows.
constexpr std::size_t kHandleShown = 36;
constexpr std::size_t kRealNameShown = 36;
constexpr std::size_t kLocationShown = 30;

struct UserFields {
  std::string Handle;
  std::string RealName;
  std::string Location;
  std::string BirthDate;
  std::uint8_t Flags = 0;
};

// Stores a length-prefixed text at the offset, at most `room` characters.
inline void PutText(UserRecordBytes& record, std::size_t offset, std::size_t room, std::string_view text) {
  const std::size_t n = std::min({text.size(), room, std::size_t{255}});
  record[offset] = static_cast<std::uint8_t>(n);
  std::copy_n(text.begin(), n, record.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

inline UserRecordBytes MakeUserRecord(const UserFields& user) {
  UserRecordBytes record{};
  PutText(record, kHandleOffset, kHandleRoom, user.Handle);
  PutText(record, kRealNameOffset, kRealNameRoom, user.RealName);
  PutText(record, kLocationOffset, kLocationRoom, user.Location);
  PutText(record, kBirthDateOffset, kBirthDateRoom, user.BirthDate);
  record[kFlagsOffset] = user.Flags;
  return record;
}

inline std::string RecordsAsBytes(std::initializer_list<UserFields> users) {
  std::string bytes;
  for (const UserFields& user : users) {
    const UserRecordBytes record = MakeUserRecord(user);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return bytes;
}

}  // namespace feteroll::tools
