// feteroll-users: makes a user file from the users' list, a CSV file or
// vCards, lists a user file back as that list or as CSV, and writes it as an
// iCalendar stream to subscribe to.
//
//   feteroll-users make [--from=list|csv|vcard] [--day-first] INPUT FILE
//       the users of INPUT (standard input for "-"), its format told by its
//       first line (BEGIN:VCARD, a CSV header naming the columns, else the
//       list) unless --from names it. Each user that feteroll would not read
//       as written gets a warning; a line that cannot be written at all is an
//       error, and FILE is then left as it was. So it is when FILE holds no
//       user file, when INPUT is FILE itself, and when INPUT gives no user,
//       or none that feteroll lists.
//   feteroll-users list [--csv] [--raw] FILE
//       every record of FILE (standard input for "-") as a list line, or as
//       CSV under a header.
//   feteroll-users ics [--leap-day=mar1|feb28] FILE
//       the users feteroll lists, as yearly all-day events.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "runtime/console.h"
#include "runtime/descriptor.h"
#include "runtime/report_file.h"
#include "runtime/stop.h"
#include "text/text.h"
#include "users.h"

namespace {

using namespace feteroll;
using namespace feteroll::users;

// An error line as it reaches standard error: the warnings quote the
// users' texts, so a terminal is shown the bytes that could drive it in a
// visible form, as `list` shows them.
void ErrorText(std::string_view text) {
  if (::isatty(STDERR_FILENO) == 1) {
    ErrorLine(ShownToTerminal(text));
  } else {
    ErrorLine(text);
  }
}

// One error line, after the program's name.
void Say(const std::string& text) { ErrorText(std::string(ProgramName()) + ": " + text); }

// Each line of a text of error lines.
void SayLines(std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    ErrorText(lines.substr(0, end));
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
}

// Whether what went to standard output reached it; says why not.
bool Flushed(const char* what) {
  std::cout.flush();
  if (!std::cout) {
    Say(std::string("cannot write ") + what + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

int Usage(std::ostream& os, int status) {
  os << "usage: feteroll-users make [--from=list|csv|vcard] [--day-first] INPUT FILE\n"
        "       feteroll-users list [--csv] [--raw] FILE\n"
        "       feteroll-users ics [--leap-day=mar1|feb28] FILE\n";
  return status;
}

int CannotRead(const std::string& path) {
  Say("cannot read " + path + ": " + std::strerror(errno));
  return 1;
}

// The file to read whole, or standard input for "-"; not open (with errno
// set) when it cannot be opened.
UniqueFd OpenWhole(const std::string& path) {
  return path == "-" ? UniqueFd(::dup(STDIN_FILENO)) : UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// The rest of the file; nothing (with errno set) when it cannot be read,
// such as a folder named in its place.
std::optional<std::string> ReadAll(const UniqueFd& fd) {
  std::string bytes;
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk.data(), chunk.size());
    if (got == 0) {
      return bytes;
    }
    if (got < 0 && errno != EINTR) {
      return std::nullopt;
    }
    if (got > 0) {
      bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
  }
}

// Which existing file the user file's path may replace: a file of whole
// records. A report, a template or the list itself named there is kept.
std::optional<std::string> NotAUserFile(std::uint64_t size, std::optional<std::string_view> /*bytes*/) {
  if (IsWholeRecords(size)) {
    return std::nullopt;
  }
  return "it is no user file (" + std::to_string(size) + " bytes is not a whole number of " +
         std::to_string(kUserRecordSize) + "-byte records), so it is left as it is";
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class Format { Told, List, Csv, Vcard };

// ---- make ----

int Make(const std::string& listPath, const std::string& filePath, Format format, const MakeOptions& options) {
  const UniqueFd input = OpenWhole(listPath);
  if (input.Get() < 0) {
    return CannotRead(listPath);
  }
  // Written as feteroll writes its report: a new file renamed over the old
  // one with its owner, mode and attributes, else written in place; a device,
  // FIFO or the console's own file is written directly. A failed write ends
  // the run with its run-time error and leaves the old file. The two files
  // named the wrong way round, or one file named twice (also as standard
  // input redirected from it: "-", /dev/stdin), are refused before the list
  // is read: its lines would only give warnings.
  constexpr std::string_view kListItself = "it is the list itself";
  const KeptFile kept[] = {{input.Get(), kListItself}};
  ReportFile out;
  if (const auto reason = out.Open(filePath, ReplaceRule{0, NotAUserFile}, kept)) {
    Say(*reason == kListItself ? filePath + " is the list itself: not written"
                               : "cannot write " + filePath + ": " + *reason);
    return 1;
  }
  const std::optional<std::string> read = ReadAll(input);
  if (!read) {
    return CannotRead(listPath);
  }
  std::string_view text = *read;
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  // Spreadsheets save "Unicode text" as UTF-16, which no line of could be
  // read as it is meant.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    Say(filePath + " not written: " + listPath + " is UTF-16 text (its byte-order mark says so); save it as UTF-8");
    return 1;
  }
  if (format == Format::Told) {
    // vCards are told by their first line that is not blank (some exports
    // begin with an empty line); a CSV header is the first line itself.
    const auto lineAt = [&text](std::size_t at) {
      std::string_view line = text.substr(at, text.find('\n', at) - at);
      return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
    };
    std::size_t at = 0;
    while (at < text.size() && lineAt(at).find_first_not_of(" \t") == std::string_view::npos &&
           text.find('\n', at) != std::string_view::npos) {
      at = text.find('\n', at) + 1;
    }
    const std::string_view firstLine = lineAt(0);
    format = StartsAsVcard(lineAt(at)) ? Format::Vcard : CsvDelimiter(firstLine) ? Format::Csv : Format::List;
  }
  MakeRun run;
  run.Options = options;
  run.Report.InputName = listPath;
  if (format == Format::Vcard) {
    ReadVcard(text, run);
  } else if (format == Format::Csv) {
    ReadCsv(text, run);
  } else {
    ReadList(text, run);
  }
  // Not one user that feteroll could list: no list of users at all (a
  // template, a report, a user file named in its place).
  // A CSV file or vCards whose every user is refused say why instead.
  if (run.Users > 0 && run.Listable == 0 &&
      (format == Format::List || run.Report.Errors < static_cast<int>(run.Users))) {
    SayLines(std::string_view(run.Report.Messages).substr(0, run.FirstUserEnd));
    if (format == Format::List) {
      Say(filePath + " not written: no line of " + listPath +
          " gives a user that feteroll lists (handle|real name|location|birth date|flags); is it a list of users?");
    } else {
      Say(filePath + " not written: no user of " + listPath + " is one that feteroll lists");
    }
    return 1;
  }
  SayLines(run.Report.Messages);
  if (run.Report.Errors > 0) {
    Say(filePath + " not written: " + std::to_string(run.Report.Errors) +
        (format == Format::Vcard ? (run.Report.Errors == 1 ? " card or line" : " cards or lines")
                                 : (run.Report.Errors == 1 ? " line" : " lines")) +
        " of " + listPath + " cannot be written");
    return 1;
  }
  // An empty input (an export that failed, a pipe that gave nothing) would
  // empty the user file.
  if (run.Users == 0) {
    Say(filePath + " not written: " + listPath + " gives no user");
    return 1;
  }
  out.Commit(run.Bytes);
  return 0;
}

// ---- list ----

// What goes to standard output: shown as a terminal may be shown it, unless
// the bytes are asked for as they are.
struct Output {
  bool Visible = false;
  void Write(const std::string& text) const { std::cout << (Visible ? ShownToTerminal(text) : text); }
};

std::string ShortRecordLine(const std::string& path, std::size_t rest, std::size_t number) {
  return path + " ends in a short record of " + std::to_string(rest) + " bytes after record " + std::to_string(number) +
         " (a record is " + std::to_string(kUserRecordSize) + " bytes; feteroll stops with status " +
         std::to_string(kErrorShortRecord) + " on it)";
}

// Fills the buffer from the file as far as it goes: how many bytes it
// holds, fewer at the file's end; nothing (with errno set) when the file
// cannot be read.
std::optional<std::size_t> ReadFull(const UniqueFd& fd, std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd.Get(), buffer.data() + filled, buffer.size() - filled);
    if (got == 0) {
      break;
    }
    if (got < 0 && errno != EINTR) {
      return std::nullopt;
    }
    filled += got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  return filled;
}

int List(const std::string& path, bool asCsv, bool raw) {
  const UniqueFd input = OpenWhole(path);
  if (input.Get() < 0) {
    return CannotRead(path);
  }
  const Output output{!raw && StandardOutputIsTerminal()};
  if (asCsv) {
    output.Write(kCsvHeader);
  }
  UserRecordBytes record{};
  std::size_t number = 0;
  std::optional<std::size_t> got;
  while ((got = ReadFull(input, record)) && *got == record.size()) {
    ++number;
    std::vector<std::string_view> texts;
    for (const RecordField& field : kRecordFields) {
      const std::size_t length = record[field.Offset];
      // A birth date of the Chinese or the Hebrew calendar has the room up to the flags byte.
      const std::size_t room = field.Offset == kBirthDateOffset
                                   ? BirthDateRoom(RecordText(record.data(), field.Offset, kOtherBirthDateRoom))
                                   : field.Room;
      if (length > room) {
        Say(path + ": record " + std::to_string(number) + ": the " + field.Name + " is " + std::to_string(length) +
            " characters long, its field holds " + std::to_string(room) + ": listed cut to " + std::to_string(room));
      }
      texts.push_back(RecordText(record.data(), field.Offset, room));
    }
    const std::string flags = std::to_string(record[kFlagsOffset]);
    if (asCsv) {
      texts.emplace_back(flags);
      output.Write(CsvLine(texts));
      continue;
    }
    std::string line;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      line += EscapeField(texts[i], i == 0);
      line += '|';
    }
    output.Write(line + flags + "\n");
  }
  if (!got) {
    const int error = errno;
    std::cout.flush();
    errno = error;
    return CannotRead(path);
  }
  if (!Flushed("the list")) {
    return 1;
  }
  if (*got > 0) {
    Say(ShortRecordLine(path, *got, number));
    return 1;
  }
  return 0;
}

// ---- ics ----

// The time the file last changed, as DTSTAMP: the same file gives the same
// calendar.
std::string Stamp(const UniqueFd& file) {
  struct stat st {};
  const int got = ::fstat(file.Get(), &st);
  const std::time_t when = got == 0 ? st.st_mtime : 0;
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

int Ics(const std::string& path, LeapDay leap) {
  const UniqueFd input = OpenWhole(path);
  if (input.Get() < 0) {
    return CannotRead(path);
  }
  const std::optional<std::string> records = ReadAll(input);
  if (!records) {
    return CannotRead(path);
  }
  IcsOptions options;
  options.Leap = leap;
  options.Stamp = Stamp(input);
  options.Version = FETEROLL_VERSION;
  std::vector<std::string> notes;
  std::cout << IcsCalendar(*records, options, notes);
  for (const std::string& note : notes) {
    std::string line = path;
    line += ": note: ";
    line += note;
    Say(line);
  }
  if (!Flushed("the calendar")) {
    return 1;
  }
  if (const std::size_t rest = records->size() % kUserRecordSize; rest > 0) {
    Say(ShortRecordLine(path, rest, records->size() / kUserRecordSize));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InstallStopHandlers("feteroll-users");
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    Usage(std::cout, 0);
    return Flushed("the usage") ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "feteroll-users " << FETEROLL_VERSION << "\n";
    return Flushed("the version") ? 0 : 1;
  }
  if (args.empty()) {
    return Usage(std::cerr, 2);
  }
  const std::string& command = args[0];
  std::vector<std::string> names;
  Format format = Format::Told;
  MakeOptions makeOptions;
  bool asCsv = false;
  bool raw = false;
  LeapDay leap = LeapDay::March1;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      names.push_back(arg);
    } else if (command == "make" && arg == "--from=list") {
      format = Format::List;
    } else if (command == "make" && arg == "--from=csv") {
      format = Format::Csv;
    } else if (command == "make" && arg == "--from=vcard") {
      format = Format::Vcard;
    } else if (command == "make" && arg == "--day-first") {
      makeOptions.DayFirst = true;
    } else if (command == "list" && arg == "--csv") {
      asCsv = true;
    } else if (command == "list" && arg == "--raw") {
      raw = true;
    } else if (command == "ics" && arg == "--leap-day=mar1") {
      leap = LeapDay::March1;
    } else if (command == "ics" && arg == "--leap-day=feb28") {
      leap = LeapDay::February28;
    } else {
      return Usage(std::cerr, 2);
    }
  }
  if (command == "make" && names.size() == 2) {
    return Make(names[0], names[1], format, makeOptions);
  }
  if (command == "list" && names.size() == 1) {
    return List(names[0], asCsv, raw);
  }
  if (command == "ics" && names.size() == 1) {
    return Ics(names[0], leap);
  }
  return Usage(std::cerr, 2);
}
