// CSV both ways (RFC 4180): quoted fields, doubled quotes, line breaks inside
// quotes, CR LF or LF; a comma, a semicolon or a tab between fields, told
// from the header line, which names the columns in any order.
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "users.h"

namespace feteroll::users {

namespace {

// The user's texts a column may hold.
// A real name may come as a first and a last name, as contact programs export it.
enum class Column {
  Handle,
  RealName,
  Location,
  BirthDate,
  Flags,
  FirstName,
  LastName,
  LunarBirthDate,
  HebrewBirthDate,
  Unknown
};
constexpr std::size_t kColumns = 9;

// A header's name with case and blanks aside ("Date of Birth" is
// "dateofbirth"); "_" and "-" count as blanks too ("user_name").
std::string Folded(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '_' && c != '-') {
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return folded;
}

Column ColumnNamed(std::string_view name) {
  struct Spelling {
    const char* Folded;
    Column Is;
  };
  static constexpr std::array<Spelling, 28> kSpellings = {
      {{"handle", Column::Handle},
       {"nickname", Column::Handle},
       {"username", Column::Handle},
       {"name", Column::RealName},
       {"realname", Column::RealName},
       {"fullname", Column::RealName},
       {"location", Column::Location},
       {"city", Column::Location},
       {"town", Column::Location},
       {"birthday", Column::BirthDate},
       {"birthdate", Column::BirthDate},
       {"bday", Column::BirthDate},
       {"dateofbirth", Column::BirthDate},
       {"dob", Column::BirthDate},
       {"flags", Column::Flags},
       {"flag", Column::Flags},
       {"firstname", Column::FirstName},
       {"givenname", Column::FirstName},
       {"lastname", Column::LastName},
       {"familyname", Column::LastName},
       {"surname", Column::LastName},
       {"lunarbirthday", Column::LunarBirthDate},
       {"\u519c\u5386\u751f\u65e5", Column::LunarBirthDate},  // 农历生日
       {"chinesebirthday", Column::LunarBirthDate},
       {"lunarbirthdate", Column::LunarBirthDate},
       {"hebrewbirthday", Column::HebrewBirthDate},
       {"hebrewbirthdate", Column::HebrewBirthDate},
       {"jewishbirthday", Column::HebrewBirthDate}}};
  const std::string folded = Folded(name);
  for (const Spelling& s : kSpellings) {
    if (folded == s.Folded) {
      return s.Is;
    }
  }
  return Column::Unknown;
}

// One record of the file: its fields and the line it starts on, or why it
// cannot be read.
struct CsvRecord {
  std::size_t Line = 0;
  std::vector<std::string> Fields;
  std::string Raw;  // its bytes as they stand in the file
  std::optional<std::string> Error;
};

// Reads the record at `at`, moving `at` past it and `line` to the line after.
CsvRecord ReadRecord(std::string_view text, std::size_t& at, std::size_t& line, char delimiter) {
  CsvRecord record;
  record.Line = line;
  record.Fields.emplace_back();
  const std::size_t start = at;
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
        line += c == '\n' ? 1 : 0;
        record.Fields.back() += c;
      }
      ++at;
      continue;
    }
    if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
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
  }
  record.Raw = std::string(text.substr(start, at - start));
  at += at < text.size() && text[at] == '\r' ? 2 : 1;
  ++line;
  return record;
}

std::vector<std::string> SplitHeader(std::string_view line, char delimiter) {
  std::size_t at = 0;
  std::size_t number = 1;
  return ReadRecord(line, at, number, delimiter).Fields;
}

// A birth date field as it is read. A spreadsheet's padded cell or a blank
// after each comma puts blanks around a date that means nothing with them:
// a date in another form than feteroll's own (1984-03-11, a day-first date)
// is read without them. One in feteroll's own form keeps them, as it is
// written as typed.
std::string DateField(const std::string& typed, bool dayFirst) {
  const std::size_t first = typed.find_first_not_of(' ');
  if (first == std::string::npos) {
    return typed;
  }
  const std::string trimmed = typed.substr(first, typed.find_last_not_of(' ') - first + 1);
  std::vector<std::string> unused;
  return trimmed.size() != typed.size() && DateToWrite(trimmed, dayFirst, unused) != trimmed ? trimmed : typed;
}

// A spreadsheet may name the delimiter on a line of its own before the
// header: "sep=;".
std::optional<char> NamedDelimiter(std::string_view line) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line.size() == 5 && line.starts_with("sep=") ? std::optional(line[4]) : std::nullopt;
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
      known += ColumnNamed(name) != Column::Unknown ? 1 : 0;
    }
    if (known > bestCount) {
      best = delimiter;
      bestCount = known;
    }
  }
  return best;
}

void ReadCsv(std::string_view text, MakeRun& run) {
  const std::size_t firstEnd = text.find('\n');
  const std::optional<char> sepLine = NamedDelimiter(text.substr(0, firstEnd));
  std::size_t at = sepLine && firstEnd != std::string_view::npos ? firstEnd + 1 : 0;
  std::size_t line = at == 0 ? 1 : 2;
  const char delimiter = sepLine ? *sepLine : CsvDelimiter(text.substr(0, firstEnd)).value_or(',');
  const CsvRecord header = ReadRecord(text, at, line, delimiter);
  std::array<std::optional<std::size_t>, kColumns> columnOf;  // by Column
  for (std::size_t i = 0; i < header.Fields.size(); ++i) {
    const Column column = ColumnNamed(header.Fields[i]);
    if (column != Column::Unknown && !columnOf[static_cast<std::size_t>(column)]) {
      columnOf[static_cast<std::size_t>(column)] = i;
    }
  }
  const auto has = [&](Column column) { return columnOf[static_cast<std::size_t>(column)].has_value(); };
  const bool named = has(Column::RealName) || has(Column::FirstName) || has(Column::LastName);
  if (!named || !(has(Column::BirthDate) || has(Column::LunarBirthDate) || has(Column::HebrewBirthDate))) {
    RefuseUser(run, header.Line,
               "the header line names no " + std::string(!named ? "name" : "birthday") +
                   " column (a CSV file needs a header line that names at least a name and a birthday column)");
    return;
  }
  while (at < text.size()) {
    const CsvRecord record = ReadRecord(text, at, line, delimiter);
    if (record.Fields.size() == 1 && record.Fields[0].empty() && !record.Error) {
      continue;  // an empty line
    }
    if (record.Error) {
      RefuseUser(run, record.Line, *record.Error);
      continue;
    }
    if (record.Fields.size() > header.Fields.size()) {
      RefuseUser(run, record.Line,
                 std::to_string(record.Fields.size()) + " fields where the header line names " +
                     std::to_string(header.Fields.size()) + " (a field that holds " +
                     (delimiter == '\t' ? std::string("a tab") : Quoted(std::string(1, delimiter))) + " is quoted)");
      continue;
    }
    const auto field = [&](Column column) -> std::string {
      const auto index = columnOf[static_cast<std::size_t>(column)];
      return index && *index < record.Fields.size() ? record.Fields[*index] : std::string();
    };
    const std::string flagsText = field(Column::Flags);
    const std::optional<std::uint8_t> flags = ParseFlags(flagsText);
    if (!flags) {
      RefuseUser(run, record.Line, "flags " + Quoted(flagsText) + " are no number from 0 to 255");
      continue;
    }
    std::string realName = field(Column::RealName);
    if (!has(Column::RealName)) {
      realName = field(Column::FirstName);
      const std::string last = field(Column::LastName);
      realName += realName.empty() || last.empty() ? last : " " + last;
    }
    WarnUnlessUtf8(run, record.Line, record.Raw);
    AddUser(run, record.Line,
            {field(Column::Handle), realName, field(Column::Location),
             DateField(ChosenBirthDate(run, record.Line, field(Column::BirthDate),
                                       {ColumnBirthDate(BirthCalendar::Chinese, field(Column::LunarBirthDate)),
                                        ColumnBirthDate(BirthCalendar::Hebrew, field(Column::HebrewBirthDate))}),
                       run.Options.DayFirst),
             *flags});
  }
}

const std::string kCsvHeader = "handle,real name,location,birth date,flags\r\n";

std::string CsvLine(const std::vector<std::string_view>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      line += ',';
    }
    const std::string_view field = fields[i];
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
      line.append(field);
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

}  // namespace feteroll::users
