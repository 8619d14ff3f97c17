// The import: the users of a list, a CSV file or vCards made into user
// records, each birth date written only in a form feteroll reads as the
// date the input means; and the list and CSV forms `list` writes back.
// Everything here works on bytes in memory: the caller reads the input and
// writes the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feteroll::import {

// ---- The input formats ----

enum class Format { List, Csv, Vcard };

// One row per format: its --from= name, how usage and messages name it, and
// the word for one of its units in a message ("line", "card or line").
struct FormatRow {
  Format Is;
  std::string_view Name;
  std::string_view Unit;
  std::string_view Units;
};
inline constexpr FormatRow kFormats[] = {
    {Format::List, "list", "line", "lines"},
    {Format::Csv, "csv", "line", "lines"},
    {Format::Vcard, "vcard", "card or line", "cards or lines"},
};
const FormatRow& RowOf(Format format);
std::optional<Format> FormatNamed(std::string_view name);
// "list|csv|vcard", as usage shows the choice.
std::string FormatChoices();
// The format a text's first lines tell: BEGIN:VCARD (after blank lines), a
// CSV header naming the columns (after blank lines or a "sep=" line), else
// the list.
Format DetectFormat(std::string_view text);

// ---- Reading an input ----

enum class DateOrder { Unknown, Mdy, Dmy, Ymd };
std::optional<DateOrder> DateOrderNamed(std::string_view name);  // "mdy", "dmy", "ymd"

struct ImportOptions {
  DateOrder Order = DateOrder::Unknown;  // unknown: decided from a column's values
  std::string Encoding;                  // the input's character set, "" to tell it
  bool Verbose = false;                  // every message of a kind on a line of its own
};

enum class MessageKind { Warning, Note, Error };

// A message about a line of the input. Unless the run is verbose, the
// messages of one `Group` are kept as one, with their count and first
// lines, and told as one line (`Plural` after the count) where there are
// several.
struct Message {
  std::size_t Line = 0;  // 0: about the whole input
  MessageKind Kind = MessageKind::Warning;
  std::string Text;
  std::string Group;
  std::string Plural;
  std::size_t Count = 1;
  std::vector<std::size_t> Lines;  // the first lines of the group
};

struct ImportResult {
  Format From = Format::List;
  std::string Records;  // the user records made, whole
  std::size_t Users = 0;
  std::size_t Listable = 0;  // users feteroll lists on some day, flags aside
  std::size_t Refused = 0;   // lines or cards that cannot be written
  std::vector<Message> Messages;
  std::size_t FirstUserMessages = 0;  // how many messages the first user's end after
  // Why the input cannot be read at all (a character set that is not
  // known, bytes that are not of it).
  std::optional<std::string> Unreadable;
};

// The users of the input, its format told unless `format` names it. A BOM
// is dropped, UTF-16 with a BOM and an input in a named character set are
// converted to UTF-8; an export (CSV or vCards) that is not UTF-8 and names
// no character set is read as Windows-1252, with a note.
ImportResult Import(std::string_view input, std::optional<Format> format, const ImportOptions& options);

// The first `count` messages as lines for standard error, in the order of
// their lines, each "INPUT:LINE: warning: ..." (without the program's name).
std::vector<std::string> MessageLines(const ImportResult& result, std::string_view inputName, std::size_t count);

// ---- Birth dates ----

// What a birth date as an export writes it means.
struct DateReading {
  enum class Kind {
    Date,           // Month and Day, perhaps Year
    Open,           // two numbers that are month and day in an order the text does not tell
    None,           // an exporter's "no birthday": empty, 0/0/00, 00.00.0000
    NoRealDay,      // a text that names no day of a calendar: 31.02., month 13, "ca. 1960"
    OtherCalendar,  // a date of the Chinese or the Hebrew calendar, Written in its one spelling
  };
  Kind Is = Kind::NoRealDay;
  int Month = 0;        // for Open: the first number
  int Day = 0;          // for Open: the second
  std::string Year;     // as written, two or four digits; "" for none
  std::string Reason;   // for NoRealDay
  std::string Written;  // for OtherCalendar: "chinese:L4-15-1987", "hebrew:14-Adar II-5784"
};

// Reads a birth date in any form the table of date forms knows, the order
// of a date of numbers alone by `order` (unknown leaves it Open).
DateReading ReadBirthDate(std::string_view text, DateOrder order);
// An open date that one of its numbers places alone (13/01 is January 13,
// whichever order its column has); else the date as it is.
DateReading PlacedByItself(const DateReading& reading);
// The date in feteroll's form: MM-DD-YYYY, MM-DD-YY or MM-DD.
std::string FeterollDate(int month, int day, std::string_view year);

// The order a column's dates prove: a first number above 12 proves day
// first, a second above 12 month first; with the lines that proved each.
struct OrderEvidence {
  std::vector<std::size_t> DayFirstLines;
  std::vector<std::size_t> MonthFirstLines;
  void Add(const DateReading& reading, std::size_t line);
  [[nodiscard]] DateOrder Proven() const;  // Unknown where neither or both are proven
};

// ---- Columns of a CSV header ----

enum class Column {
  Handle,
  FullName,
  FirstName,
  MiddleName,
  LastName,
  Location,
  BirthDate,
  BirthYear,
  BirthMonth,
  BirthDay,
  LunarBirthDate,   // a birth date of the Chinese calendar
  HebrewBirthDate,  // of the Hebrew calendar
  Flags,
  Unknown
};
// What a header's name stands for, with case, blanks, "_" and "-" aside;
// `AsPart` is what it stands for in a header that also has the parts of its
// kind: a last name for "Nom" beside "Prénom", the day for "Birth Day"
// beside "Birth Month".
struct ColumnMeaning {
  Column Is = Column::Unknown;
  Column AsPart = Column::Unknown;
};
ColumnMeaning ColumnNamed(std::string_view name);
// The spellings of one kind of column, for a message: "Birthday, DOB, ...".
std::string SpellingsOf(Column column);

// ---- The forms `list` writes ----

// A field as a list line shows it; `atLineStart` marks the handle, whose
// leading "#" would make the line a comment.
std::string EscapeField(std::string_view text, bool atLineStart);
// The CSV header `list --csv` writes, and one record as a CSV line. A field
// that a spreadsheet would run as a formula (beginning "=", "+", "-", "@",
// a tab or a CR) is written after a "'", and so is one beginning "'";
// `make` takes that "'" off again in a file under this header.
extern const std::string_view kCsvHeader;
std::string CsvLine(const std::vector<std::string_view>& fields);

}  // namespace feteroll::import
