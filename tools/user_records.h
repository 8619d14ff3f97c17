// Building user-file records: for the generator, the tests and the
// benchmarks. The program itself only reads them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "birthdays/birthdays.h"

namespace feteroll::tools {

using UserRecordBytes = std::array<std::uint8_t, kUserRecordSize>;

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
  PutText(record, kHandleOffset, kRealNameOffset - kHandleOffset - 1, user.Handle);
  PutText(record, kRealNameOffset, kLocationOffset - kRealNameOffset - 1, user.RealName);
  PutText(record, kLocationOffset, kBirthDateOffset - kLocationOffset - 1, user.Location);
  PutText(record, kBirthDateOffset, 10, user.BirthDate);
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
