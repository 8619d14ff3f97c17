// Inside the import only: what its readers share. Everything outside the
// import uses import.h.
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
#include "import/import.h"

namespace feteroll::import {

using feteroll::Quoted;

// Everything an import gathers while it reads an input, whatever its format.
struct Run {
  ImportOptions Options;
  ImportResult Result;
  ListingCycle Cycle;
  // The first listing of each month and day that feteroll reads (it reads
  // nothing else of a date), so that many users of one date ask about it once.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::optional<DateTime>> FirstListed;
  std::map<std::string, std::size_t> GroupAt;  // where each group's message is

  void Warn(std::size_t line, std::string text);
  void Note(std::size_t line, std::string text, std::string group = {}, std::string plural = {});
  void Fail(std::size_t line, std::string text);
};

// Checks one user read from the input at `line` and adds its record: a
// warning for each thing feteroll will not read as written. A list's birth
// date is written as feteroll reads it as meant, or the user is refused.
// `givenFields` is how many fields a list line gave (fewer than 4 leave the
// birth date unjudged, as there is none); `dateWritten` says the
// reader already wrote the date in feteroll's form, and the user is then
// refused where feteroll would not list it on the day meant.
void AddUser(Run& run, std::size_t line, UserFields user, std::size_t givenFields = 5, bool dateWritten = false);
// A user of the input that cannot be written, named with the reason.
void RefuseUser(Run& run, std::size_t line, const std::string& reason);
// Refuses an export's contact that has a birthday but neither handle nor
// real name (feteroll would list a birthday of nobody); true if it did.
bool RefusedAsNameless(Run& run, std::size_t line, const UserFields& user);
// A user the input holds without a birthday, or with one that cannot be placed.
void LeaveOut(Run& run, std::size_t line, const std::string& text, const std::string& group, const std::string& plural);
// A warning when the bytes are not UTF-8 (a text in another character set).
void WarnUnlessUtf8(Run& run, std::size_t line, std::string_view bytes);

// The lines of a text, numbered from 1, each without its LF, CR LF or CR.
struct NumberedLine {
  std::size_t Number = 0;
  std::string_view Text;
};
std::vector<NumberedLine> LinesOf(std::string_view text);
// The flags field: blanks around a number from 0 to 255 ("" is 0).
std::optional<std::uint8_t> ParseFlags(std::string_view text);

// The runs of digits of a text and the separators between them, when the
// text is nothing else: "10.01." gives 10, 01 and two dots, the last after
// the last number. A separator is "/", ".", "-" or blanks, and a dot may
// have blanks after it.
struct Numbers {
  std::vector<std::string_view> Parts;
  std::vector<char> Separators;
};
std::optional<Numbers> NumbersOf(std::string_view text);

// Why a date of numbers that may be either order is not written: `shown`
// names it, `whose` the dates that prove an order, with the lines that
// proved each.
std::string OpenDateReason(const std::string& shown, const std::string& whose, const OrderEvidence& evidence);

// A warning for a February 29 in a four-digit year that had none.
void WarnUnlessLeapDayOfItsYear(std::string_view typed, int month, int day, std::string_view year,
                                std::vector<std::string>& warnings);

// The bytes in another character set as UTF-8, by the C library's iconv;
// nothing when it does not know the set or the bytes are not of it.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& charset);

// Where a header's name stands in the column table: of several columns of
// one kind, the earlier is read first.
std::size_t SpellingRank(std::string_view name);

// The readers. Each adds its users with AddUser and names each line it
// refuses with RefuseUser.
void ReadList(std::string_view text, Run& run);
// The first line as a CSV header: the delimiter it uses, when it names at
// least two of the columns the import knows.
std::optional<char> CsvDelimiter(std::string_view firstLine);
// PowerShell's Export-Csv writes a line naming the objects' type
// ("#TYPE System.Management.Automation.PSCustomObject") before the header.
bool IsTypeLine(std::string_view line);
// Whether the header is the one `list --csv` writes: the program's own
// fields, read as the list reads them.
bool IsOwnCsv(std::string_view text);
void ReadCsv(std::string_view text, Run& run);
bool StartsAsVcard(std::string_view firstLine);
void ReadVcard(std::string_view text, Run& run);

}  // namespace feteroll::import
