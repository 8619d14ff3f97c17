// CSV both ways (RFC 4180): quoted fields, doubled quotes, line breaks inside
// quotes, LF, CR LF or CR alone; a comma, a semicolon or a tab between
// fields, told from the header line, which names the columns in any order
// and in any spelling of the column table.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/reading.h"
#include "text/text.h"

namespace feteroll::import {

namespace {

// One record of the file: its fields and the line it starts on, or why it
// cannot be read.
struct CsvRecord {
  std::size_t Line = 0;
  std::vector<std::string> Fields;
  std::optional<std::string> Error;
};

// A line ends at LF, at CR LF, or at a CR alone.
bool EndsLine(std::string_view text, std::size_t at) { return text[at] == '\n' || text[at] == '\r'; }
std::size_t LineEndSize(std::string_view text, std::size_t at) {
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

// Reads the record at `at`, moving `at` past it and `line` to the line after.
CsvRecord ReadRecord(std::string_view text, std::size_t& at, std::size_t& line, char delimiter) {
  CsvRecord record;
  record.Line = line;
  record.Fields.emplace_back();
  bool quoted = false;      // inside a quoted field
  bool afterQuote = false;  // a quoted field has just closed
  while (at < text.size()) {
    const char c = text[at];
    if (quoted) {
      if (c == '"') {
        if (at + 1 < text.size() && text[at + 1] == '"') {
          record.Fields.back() += '"';
          at += 2;
          continue;
        }
        quoted = false;
        afterQuote = true;
      } else {
        // A line break inside the field is a line of the file.
        line += c == '\n' || (c == '\r' && LineEndSize(text, at) == 1) ? 1 : 0;
        record.Fields.back() += c;
      }
      ++at;
      continue;
    }
    if (EndsLine(text, at)) {
      break;
    }
    if (c == delimiter) {
      record.Fields.emplace_back();
      afterQuote = false;
    } else if (afterQuote) {
      if (!record.Error) {
        record.Error = "text after the closing quote of field " + std::to_string(record.Fields.size()) +
                       " (a quote inside a quoted field is written \"\")";
      }
    } else if (c == '"' && record.Fields.back().empty()) {
      quoted = true;
    } else {
      record.Fields.back() += c;
    }
    ++at;
  }
  if (quoted) {
    record.Error = "the quote that opens field " + std::to_string(record.Fields.size()) + " is never closed";
    // The field runs to the end of the file: the lines after are in it.
    const std::size_t last = line - (at > 0 && EndsLine(text, at - 1) ? 1 : 0);
    if (last > record.Line) {
      *record.Error += ", so it holds lines " + std::to_string(record.Line) + " to " + std::to_string(last) +
                       " (the end of the file) and no user of them is written";
    }
  }
  at += at < text.size() ? LineEndSize(text, at) : 0;
  ++line;
  return record;
}

std::vector<std::string> SplitHeader(std::string_view line, char delimiter) {
  std::size_t at = 0;
  std::size_t number = 1;
  return ReadRecord(line, at, number, delimiter).Fields;
}

std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

// A spreadsheet may name the delimiter on a line of its own before the
// header: "sep=;".
std::optional<char> NamedDelimiter(std::string_view line) {
  return line.size() == 5 && line.starts_with("sep=") ? std::optional(line[4]) : std::nullopt;
}

std::string_view TrimmedBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

constexpr std::size_t kColumnKinds = static_cast<std::size_t>(Column::Unknown);

// The header's columns: for each kind, the fields that hold it, in the
// order of the column table's preference.
struct Header {
  std::vector<std::string> Names;
  std::array<std::vector<std::size_t>, kColumnKinds> Of;
  std::vector<std::size_t> NameParts;  // first, middle and last names, in the header's order
  bool Own = false;                    // the header `list --csv` writes

  [[nodiscard]] bool Has(Column c) const { return !Of[static_cast<std::size_t>(c)].empty(); }
};

Header ReadHeader(std::vector<std::string> names) {
  Header header;
  header.Names = std::move(names);
  std::vector<ColumnMeaning> meanings;
  bool nameParts = false;
  bool dateParts = false;
  for (const std::string& name : header.Names) {
    meanings.push_back(ColumnNamed(name));
    const Column c = meanings.back().Is;
    nameParts = nameParts || c == Column::FirstName || c == Column::MiddleName || c == Column::LastName;
    dateParts = dateParts || c == Column::BirthYear || c == Column::BirthMonth;
  }
  for (ColumnMeaning& m : meanings) {
    const bool partOfName = m.Is == Column::FullName && nameParts;
    const bool partOfDate = m.Is == Column::BirthDate && dateParts;
    if ((partOfName || partOfDate) && m.AsPart != Column::Unknown) {
      m.Is = m.AsPart;
    }
  }
  for (std::size_t i = 0; i < meanings.size(); ++i) {
    if (meanings[i].Is != Column::Unknown) {
      header.Of[static_cast<std::size_t>(meanings[i].Is)].push_back(i);
    }
    if (meanings[i].Is == Column::FirstName || meanings[i].Is == Column::MiddleName ||
        meanings[i].Is == Column::LastName) {
      header.NameParts.push_back(i);
    }
  }
  // Several fields of a kind: the one of the table's earlier spelling first.
  for (auto& fields : header.Of) {
    std::stable_sort(fields.begin(), fields.end(), [&](std::size_t a, std::size_t b) {
      return SpellingRank(header.Names[a]) < SpellingRank(header.Names[b]);
    });
  }
  constexpr std::array<std::string_view, 5> kOwn = {"handle", "real name", "location", "birth date", "flags"};
  header.Own = header.Names.size() == kOwn.size() && std::equal(kOwn.begin(), kOwn.end(), header.Names.begin());
  return header;
}

// The first field of a kind that is not blank, else the first as it is.
std::string FieldOf(const Header& header, const CsvRecord& record, Column column) {
  const std::vector<std::size_t>& fields = header.Of[static_cast<std::size_t>(column)];
  for (const std::size_t i : fields) {
    if (i < record.Fields.size() && !TrimmedBlanks(record.Fields[i]).empty()) {
      return record.Fields[i];
    }
  }
  return !fields.empty() && fields[0] < record.Fields.size() ? record.Fields[fields[0]] : std::string();
}

// The birth date as one text: the birth-date field, or the year, month and
// day fields joined year first.
std::string DateTextOf(const Header& header, const CsvRecord& record) {
  if (!header.Has(Column::BirthMonth)) {
    return FieldOf(header, record, Column::BirthDate);
  }
  std::string year(TrimmedBlanks(FieldOf(header, record, Column::BirthYear)));
  const std::string month(TrimmedBlanks(FieldOf(header, record, Column::BirthMonth)));
  const std::string day(TrimmedBlanks(FieldOf(header, record, Column::BirthDay)));
  if (month.empty() && day.empty()) {
    return year;  // no birthday, or a year alone, as it stands
  }
  const auto two = [](const std::string& n) { return n.size() == 1 ? "0" + n : n; };
  return (year.empty() ? "-" : year) + "-" + two(month) + "-" + two(day);
}

struct Reader {
  std::string_view Text;
  char Delimiter = ',';
  std::size_t BodyAt = 0;    // where the records after the header start
  std::size_t BodyLine = 1;  // and on which line

  // Each record after the header that is not an empty line, with its
  // errors of form.
  template <typename Each>
  void ForEachRecord(Each each) const {
    std::size_t at = BodyAt;
    std::size_t line = BodyLine;
    while (at < Text.size()) {
      const CsvRecord record = ReadRecord(Text, at, line, Delimiter);
      if (record.Fields.size() == 1 && record.Fields[0].empty() && !record.Error) {
        continue;
      }
      each(record);
    }
  }
};

void ReadRow(const Header& header, const CsvRecord& record, DateOrder order, const OrderEvidence& evidence,
             char delimiter, Run& run) {
  if (record.Error) {
    RefuseUser(run, record.Line, *record.Error);
    return;
  }
  if (record.Fields.size() > header.Names.size()) {
    RefuseUser(run, record.Line,
               std::to_string(record.Fields.size()) + " fields where the header line names " +
                   std::to_string(header.Names.size()) + " (a field that holds " +
                   (delimiter == '\t' ? std::string("a tab") : Quoted(std::string(1, delimiter))) + " is quoted)");
    return;
  }
  const auto own = [&](Column column) {
    std::string field = FieldOf(header, record, column);
    return header.Own && field.starts_with('\'') ? field.substr(1) : field;
  };
  const std::string flagsText = own(Column::Flags);
  const std::optional<std::uint8_t> flags = ParseFlags(flagsText);
  if (!flags) {
    RefuseUser(run, record.Line, "flags " + Quoted(flagsText) + " are no number from 0 to 255");
    return;
  }
  UserFields user{own(Column::Handle), own(Column::FullName), own(Column::Location), {}, *flags};
  if (user.RealName.empty()) {
    for (const std::size_t i : header.NameParts) {
      const std::string_view part = i < record.Fields.size() ? TrimmedBlanks(record.Fields[i]) : "";
      if (!part.empty()) {
        if (!user.RealName.empty()) {
          user.RealName += ' ';
        }
        user.RealName.append(part);
      }
    }
  }
  std::string texts = user.Handle + user.RealName + user.Location;
  WarnUnlessUtf8(run, record.Line, texts);
  if (header.Own) {
    // The program's own CSV: the birth date as the list reads it.
    user.BirthDate = own(Column::BirthDate);
    AddUser(run, record.Line, user);
    return;
  }
  std::string typed = DateTextOf(header, record);
  // A birth date of the Chinese or the Hebrew calendar's column where the
  // row gives no other; beside one it is noted and left aside.
  for (const auto& [column, calendar] : {std::pair{Column::LunarBirthDate, BirthCalendar::Chinese},
                                         std::pair{Column::HebrewBirthDate, BirthCalendar::Hebrew}}) {
    const std::string other = ColumnBirthDate(calendar, FieldOf(header, record, column));
    if (other.empty()) {
      continue;
    }
    if (TrimmedBlanks(typed).empty()) {
      typed = other;
    } else {
      run.Note(record.Line,
               "birth date " + Quoted(TrimmedBlanks(typed)) + " is kept; " + Quoted(other) + " is left aside");
    }
  }
  const DateReading reading = PlacedByItself(ReadBirthDate(typed, order));
  const std::string shown = std::string(TrimmedBlanks(typed));
  switch (reading.Is) {
    case DateReading::Kind::None:
      LeaveOut(run, record.Line, Quoted(user.RealName) + " has no birthday: left out", "no birthday",
               "contacts have no birthday and are left out");
      return;
    case DateReading::Kind::NoRealDay:
      RefuseUser(run, record.Line, "birth date " + Quoted(shown) + " has no real day (" + reading.Reason + ")");
      return;
    case DateReading::Kind::Open:
      RefuseUser(run, record.Line, OpenDateReason("birth date " + Quoted(shown), "its column", evidence));
      return;
    case DateReading::Kind::OtherCalendar:
      user.BirthDate = reading.Written;
      AddUser(run, record.Line, user, 5, /*dateWritten=*/true);
      return;
    case DateReading::Kind::Date: break;
  }
  std::vector<std::string> warnings;
  WarnUnlessLeapDayOfItsYear(shown, reading.Month, reading.Day, reading.Year, warnings);
  for (std::string& warning : warnings) {
    run.Warn(record.Line, std::move(warning));
  }
  user.BirthDate = FeterollDate(reading.Month, reading.Day, reading.Year);
  if (!RefusedAsNameless(run, record.Line, user)) {
    AddUser(run, record.Line, user, 5, /*dateWritten=*/true);
  }
}

}  // namespace

std::optional<char> CsvDelimiter(std::string_view firstLine) {
  if (const std::optional<char> named = NamedDelimiter(firstLine)) {
    return named;
  }
  std::optional<char> best;
  int bestCount = 1;
  for (const char delimiter : {',', ';', '\t'}) {
    int known = 0;
    for (const std::string& name : SplitHeader(firstLine, delimiter)) {
      known += ColumnNamed(name).Is != Column::Unknown ? 1 : 0;
    }
    if (known > bestCount) {
      best = delimiter;
      bestCount = known;
    }
  }
  return best;
}

const std::string_view kCsvHeader = "handle,real name,location,birth date,flags\r\n";

bool IsTypeLine(std::string_view line) { return line.starts_with("#TYPE "); }

bool IsOwnCsv(std::string_view text) { return FirstLine(text) == kCsvHeader.substr(0, kCsvHeader.size() - 2); }

void ReadCsv(std::string_view text, Run& run) {
  Reader reader{text};
  // Blank lines before the header are no lines of it.
  while (reader.BodyAt < text.size() && EndsLine(text, reader.BodyAt)) {
    reader.BodyAt += LineEndSize(text, reader.BodyAt);
    ++reader.BodyLine;
  }
  if (const std::string_view line = FirstLine(text.substr(reader.BodyAt)); IsTypeLine(line)) {
    reader.BodyAt += line.size();
    reader.BodyAt += reader.BodyAt < text.size() ? LineEndSize(text, reader.BodyAt) : 0;
    ++reader.BodyLine;
  }
  const std::string_view first = FirstLine(text.substr(reader.BodyAt));
  const std::optional<char> sepLine = NamedDelimiter(first);
  if (sepLine) {
    reader.BodyAt += first.size();
    reader.BodyAt += reader.BodyAt < text.size() ? LineEndSize(text, reader.BodyAt) : 0;
    ++reader.BodyLine;
  }
  reader.Delimiter = sepLine ? *sepLine : CsvDelimiter(FirstLine(text.substr(reader.BodyAt))).value_or(',');
  const std::size_t headerLine = reader.BodyLine;
  const Header header = ReadHeader(ReadRecord(text, reader.BodyAt, reader.BodyLine, reader.Delimiter).Fields);
  const bool named = header.Has(Column::FullName) || !header.NameParts.empty();
  const bool dated = header.Has(Column::BirthDate) || header.Has(Column::BirthMonth) ||
                     header.Has(Column::LunarBirthDate) || header.Has(Column::HebrewBirthDate);
  if (!named || !dated) {
    const std::string birthdays = SpellingsOf(Column::BirthDate) + "; or birthyear, birthmonth and birthday";
    const std::string names = SpellingsOf(Column::FullName) + ", " + SpellingsOf(Column::FirstName) + ", " +
                              SpellingsOf(Column::MiddleName) + ", " + SpellingsOf(Column::LastName);
    std::string reason = "the header line names " +
                         std::string(named   ? "a name column but no birthday column"
                                     : dated ? "a birthday column but no name column"
                                             : "neither a name nor a birthday column") +
                         " (a CSV file needs a header line that names at least a name and a birthday column; "
                         "each is spelled in any case, blanks, \"_\" and \"-\" aside";
    reason += named ? "" : "; a name column is one of " + names;
    reason += dated ? "" : "; a birthday column is one of " + birthdays;
    RefuseUser(run, headerLine, reason + ")");
    return;
  }
  // The order of the parts of a date of numbers alone: the one asked for,
  // else the one the column's own values prove.
  // The same pass counts the records, so that the user file's bytes are
  // held once, never copied as they grow.
  OrderEvidence evidence;
  DateOrder order = run.Options.Order;
  const bool tellOrder = order == DateOrder::Unknown && !header.Own;
  std::size_t records = 0;
  reader.ForEachRecord([&](const CsvRecord& record) {
    ++records;
    if (tellOrder && !record.Error) {
      evidence.Add(ReadBirthDate(DateTextOf(header, record), DateOrder::Unknown), record.Line);
    }
  });
  if (tellOrder) {
    order = evidence.Proven();
  }
  run.Result.Records.reserve(records * kUserRecordSize);
  reader.ForEachRecord(
      [&](const CsvRecord& record) { ReadRow(header, record, order, evidence, reader.Delimiter, run); });
}

std::string CsvLine(const std::vector<std::string_view>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      line += ',';
    }
    std::string field;
    // A spreadsheet runs a field that begins so as a formula.
    const std::string_view text = fields[i];
    if (!text.empty() && std::string_view("=+-@\t\r'").find(text[0]) != std::string_view::npos) {
      field += '\'';
    }
    field.append(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      line += field;
      continue;
    }
    line += '"';
    for (const char c : field) {
      line += c;
      if (c == '"') {
        line += '"';
      }
    }
    line += '"';
  }
  line += "\r\n";
  return line;
}

}  // namespace feteroll::import
