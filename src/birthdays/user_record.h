// The user file's record, both ways: where each field lies and how much of
// it counts, a record made from a user's texts (feteroll-users, the tools
// and the tests make them), and a record's fields read back (feteroll and
// feteroll-users read them). The program itself never writes a record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace feteroll {

// A user file is records of 694 bytes, nothing before, between or after
// them, so an empty file is a user file too.
constexpr std::size_t kUserRecordSize = 694;
constexpr bool IsWholeRecords(std::uint64_t size) { return size % kUserRecordSize == 0; }

// Where each field starts. A text is a length byte, then its characters.
constexpr std::size_t kHandleOffset = 0;
constexpr std::size_t kRealNameOffset = 37;
constexpr std::size_t kLocationOffset = 105;
constexpr std::size_t kBirthDateOffset = 232;
constexpr std::size_t kFlagsOffset = 457;
// A user whose flag byte has this bit set is never listed.
constexpr std::uint8_t kFlagNotListed = 2;

// How many characters of each text a birthday entry keeps, so the report
// shows no more.
constexpr int kRealNameCapacity = 36;
constexpr int kHandleCapacity = 36;
constexpr int kLocationCapacity = 30;

// How many characters of each text a made record holds: a text runs up to
// the next field; the birth date keeps room for a four-digit year.
constexpr std::size_t kHandleRoom = kRealNameOffset - kHandleOffset - 1;       // 36
constexpr std::size_t kRealNameRoom = kLocationOffset - kRealNameOffset - 1;   // 67
constexpr std::size_t kLocationRoom = kBirthDateOffset - kLocationOffset - 1;  // 126
constexpr std::size_t kBirthDateRoom = 10;
// A birth date in the Chinese or the Hebrew calendar is kept whole: it may
// run up to the flags byte.
constexpr std::size_t kOtherBirthDateRoom = kFlagsOffset - kBirthDateOffset - 1;  // 224
// The room of a birth date: kOtherBirthDateRoom for one that names the
// Chinese or the Hebrew calendar, kBirthDateRoom for any other.
std::size_t BirthDateRoom(std::string_view birthDate);

using UserRecordBytes = std::array<std::uint8_t, kUserRecordSize>;

struct UserFields {
  std::string Handle;
  std::string RealName;
  std::string Location;
  std::string BirthDate;
  std::uint8_t Flags = 0;
};

// The user's texts, each cut to its room, and the flag byte; every other
// byte of the record is 0.
UserRecordBytes MakeUserRecord(const UserFields& user);
// The record of the user appended to the bytes of a user file.
void AppendUserRecord(std::string& bytes, const UserFields& user);
// The records of the users one after the other, as a user file holds them.
std::string RecordsAsBytes(std::initializer_list<UserFields> users);

// The text at a field's offset, at most `most` characters of it. Its length
// byte is trusted: a longer text than the room before the next field runs
// on into it.
std::string_view RecordText(const std::uint8_t* record, std::size_t offset, std::size_t most);

// The month and the day feteroll reads from a birth date: the number at the
// front of its characters 1 and 2 and of its characters 4 and 5, as
// LeadingInt reads it (blanks, one sign, "$" for hexadecimal), in its low
// 16 bits. Nothing else of the date is read.
constexpr std::int16_t kBirthMonthAt = 1;
constexpr std::int16_t kBirthDayAt = 4;
// `birthDate` points at the field: its length byte, then the characters.
std::uint16_t BirthDateNumberByRules(const std::uint8_t* birthDate, std::int16_t from);

}  // namespace feteroll
