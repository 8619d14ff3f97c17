// feteroll-users, inside: what `make` shares between its input formats
// (the list, CSV, vCard), and the outputs of `list` and `ics`.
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

// The warnings and errors of the input's lines, kept until it is read: an
// input refused as a whole shows only its first user's.
struct InputReport {
  std::string InputName;
  int Errors = 0;
  std::string Messages;

  void Warn(std::size_t line, const std::string& text);
  void Note(std::size_t line, const std::string& text);
  void Fail(std::size_t line, const std::string& text);
};

struct MakeOptions {
  bool DayFirst = false;  // dates written day first: DD.MM.YYYY, DD/MM/YYYY, DD-MM-YYYY
};

// Everything `make` gathers while it reads an input, whatever its format.
struct MakeRun {
  MakeOptions Options;
  InputReport Report;
  ListingCycle Cycle;
  // The first listing of each month and day that feteroll reads (it reads
  // nothing else of a date), so that many users of one date ask about it once.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::optional<DateTime>> FirstListed;
  std::string Bytes;  // the records made so far
  std::size_t Users = 0;
  std::size_t Listable = 0;                      // users feteroll lists on some day, flags aside
  std::size_t FirstUserEnd = std::string::npos;  // where the first user's messages end
};

// Checks one user read from the input at `line` and adds its record: a
// warning for each thing feteroll will not read as written, the birth date
// written as feteroll reads it as meant where it is in another form.
// `givenFields` is how many fields a list line gave (fewer than 5 leave the
// birth date unjudged, as it may be another field's text); `dateWritten`
// says the reader already wrote the date in the program's form.
void AddUser(MakeRun& run, std::size_t line, UserFields user, std::size_t givenFields = 5, bool dateWritten = false);
// The birth date of a user that an input gives in the Gregorian calendar,
// in the Chinese or the Hebrew one (`others`, "" for none), or in both: the
// Gregorian one where it is given, with a note of each other left aside,
// else the first other.
std::string ChosenBirthDate(MakeRun& run, std::size_t line, const std::string& gregorian,
                            const std::vector<std::string>& others);
// A user of the input that cannot be written, named with the reason.
void RefuseUser(MakeRun& run, std::size_t line, const std::string& reason);
// A warning when the bytes are not UTF-8 (a text in another character set).
void WarnUnlessUtf8(MakeRun& run, std::size_t line, std::string_view bytes);
// The lines of a text, numbered from 1, each without its LF or CR LF.
struct NumberedLine {
  std::size_t Number = 0;
  std::string_view Text;
};
std::vector<NumberedLine> LinesOf(std::string_view text);
// The flags field: blanks around a number from 0 to 255 ("" is 0).
std::optional<std::uint8_t> ParseFlags(std::string_view text);

// The date to write for a birth date as typed: the program's own forms as
// typed; ISO YYYY-MM-DD and --MM-DD, and with `dayFirst` DD.MM.YYYY,
// DD/MM/YYYY and DD-MM-YYYY (or without the year), as MM-DD-YYYY or MM-DD.
// Adds a warning when a date with dots may be meant day first.
std::string DateToWrite(std::string_view typed, bool dayFirst, std::vector<std::string>& warnings);

// The three input formats, each in a file of its own. Every reader adds
// its users with AddUser and names each line it refuses with Report.Fail.
void ReadList(std::string_view text, MakeRun& run);
// The first line as a CSV header: the delimiter it uses, when it names at
// least two of the columns `make` knows.
std::optional<char> CsvDelimiter(std::string_view firstLine);
void ReadCsv(std::string_view text, MakeRun& run);
bool StartsAsVcard(std::string_view firstLine);
void ReadVcard(std::string_view text, MakeRun& run);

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

// A field as a list line shows it; `atLineStart` marks the handle, whose
// leading "#" would make the line a comment.
std::string EscapeField(std::string_view text, bool atLineStart);
// The CSV header `list --csv` writes, and one record as a CSV line.
extern const std::string kCsvHeader;
std::string CsvLine(const std::vector<std::string_view>& fields);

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
