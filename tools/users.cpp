// feteroll-users: makes a user file from the users' list, a CSV file or
// vCards, lists a user file back as that list or as CSV, and writes it as an
// iCalendar stream to subscribe to.
//
//   feteroll-users make [--from=FORMAT] [--date-order=mdy|dmy|ymd] [--day-first]
//                       [--encoding=NAME] [--strict] [--verbose] INPUT FILE
//       the users of INPUT (standard input for "-"), read by the import
//       (import/import.h). Every user that can be written is written; a line
//       that cannot be is named with its reason and the run ends in 3, or,
//       with --strict, in 1 with FILE as it was. FILE is left as it was too
//       when it holds no user file, when INPUT is FILE itself, and when
//       INPUT gives no user, or none that feteroll lists.
//   feteroll-users list [--csv] [--raw] FILE
//       every record of FILE (standard input for "-") as a list line, or as
//       CSV under a header.
//   feteroll-users ics [--leap-day=mar1|feb28] [--week-start=sunday|monday]
//                      [--ahead=N] FILE
//       the users feteroll lists, as yearly all-day events, on the days
//       feteroll run with those options lists them.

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
#include "driver/command_line.h"
#include "ics_export.h"
#include "import/import.h"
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
  os << "usage: feteroll-users make [--from=" << import::FormatChoices()
     << "] [--date-order=mdy|dmy|ymd] [--day-first]\n"
        "                           [--encoding=NAME] [--strict] [--verbose] INPUT FILE\n"
        "       feteroll-users list [--csv] [--raw] FILE\n"
        "       feteroll-users ics [--leap-day=mar1|feb28] [--week-start=sunday|monday] [--ahead=N] FILE\n";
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

// The status of a run that wrote the user file without some of the
// input's lines (--strict refuses it instead).
constexpr int kWrittenWithout = 3;

// ---- make ----

struct MakeOptions {
  std::optional<import::Format> From;
  import::ImportOptions Import;
  bool Strict = false;
};

int Make(const std::string& listPath, const std::string& filePath, const MakeOptions& options) {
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
  const import::ImportResult run = import::Import(*read, options.From, options.Import);
  if (run.Unreadable) {
    Say(filePath + " not written: " + listPath + " cannot be read as text: " + *run.Unreadable);
    return 1;
  }
  const auto sayMessages = [&](std::size_t count) {
    for (const std::string& line : import::MessageLines(run, listPath, count)) {
      Say(line);
    }
  };
  const bool list = run.From == import::Format::List;
  // Not one user that feteroll could list: no list of users at all (a
  // template, a report, a user file named in its place).
  // A CSV file or vCards whose every user is refused say why instead.
  if (run.Users > 0 && run.Listable == 0 && (list || run.Refused < run.Users)) {
    sayMessages(run.FirstUserMessages);
    if (list) {
      Say(filePath + " not written: no line of " + listPath +
          " gives a user that feteroll lists (handle|real name|location|birth date|flags); is it a list of users?");
    } else {
      Say(filePath + " not written: no user of " + listPath + " is one that feteroll lists");
    }
    return 1;
  }
  sayMessages(run.Messages.size());
  const import::FormatRow& format = import::RowOf(run.From);
  const std::string refused =
      std::to_string(run.Refused) + " " + std::string(run.Refused == 1 ? format.Unit : format.Units);
  if (run.Refused > 0 && (options.Strict || run.Refused == run.Users)) {
    Say(filePath + " not written: " + refused + " of " + listPath + " cannot be written");
    return 1;
  }
  // An empty input (an export that failed, a pipe that gave nothing) would
  // empty the user file.
  if (run.Users == 0) {
    Say(filePath + " not written: " + listPath + " gives no user");
    return 1;
  }
  out.CommitOrStop(run.Records);
  if (run.Refused > 0) {
    Say(filePath + " written without " + refused + " of " + listPath + " (named above; --strict writes nothing then)");
    return kWrittenWithout;
  }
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
    output.Write(std::string(import::kCsvHeader));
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
      output.Write(import::CsvLine(texts));
      continue;
    }
    std::string line;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      line += import::EscapeField(texts[i], i == 0);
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

// The calendar is written as the records come, a block at a time, so its
// memory is the export's and not the user file's.
int Ics(const std::string& path, const CalendarRules& rules) {
  const UniqueFd input = OpenWhole(path);
  if (input.Get() < 0) {
    return CannotRead(path);
  }
  IcsOptions options;
  options.Rules = rules;
  options.Stamp = Stamp(input);
  options.Version = FETEROLL_VERSION;
  IcsExport run = StartIcs(options);
  std::string out = IcsBegin(options);
  std::vector<std::string> notes;
  const auto passOn = [&] {
    std::cout << out;
    out.clear();
    for (const std::string& note : notes) {
      std::string line = path;
      line += ": note: ";
      line += note;
      Say(line);
    }
    notes.clear();
  };
  std::vector<std::uint8_t> block(std::size_t{256} * kUserRecordSize);
  std::optional<std::size_t> got;
  while ((got = ReadFull(input, block))) {
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), *got);
    std::size_t at = 0;
    for (; at + kUserRecordSize <= bytes.size(); at += kUserRecordSize) {
      AddIcsRecord(run, bytes.substr(at, kUserRecordSize), out, notes);
    }
    if (*got < block.size()) {
      got = *got - at;
      break;
    }
    passOn();
  }
  if (!got) {
    // The calendar is not ended: no program takes a part of it for the
    // whole.
    const int error = errno;
    out.clear();
    passOn();
    std::cout.flush();
    errno = error;
    return CannotRead(path);
  }
  out += IcsEnd(run, notes);
  passOn();
  if (!Flushed("the calendar")) {
    return 1;
  }
  if (*got > 0) {
    Say(ShortRecordLine(path, *got, run.Records));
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
  MakeOptions makeOptions;
  bool asCsv = false;
  bool raw = false;
  CommandOptions icsOptions;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      names.push_back(arg);
    } else if (command == "make" && arg.starts_with("--from=") && import::FormatNamed(arg.substr(7))) {
      makeOptions.From = import::FormatNamed(arg.substr(7));
    } else if (command == "make" && arg.starts_with("--date-order=") && import::DateOrderNamed(arg.substr(13))) {
      makeOptions.Import.Order = *import::DateOrderNamed(arg.substr(13));
    } else if (command == "make" && arg == "--day-first") {
      makeOptions.Import.Order = import::DateOrder::Dmy;
    } else if (command == "make" && arg.starts_with("--encoding=") && arg.size() > 11) {
      makeOptions.Import.Encoding = arg.substr(11);
    } else if (command == "make" && arg == "--strict") {
      makeOptions.Strict = true;
    } else if (command == "make" && arg == "--verbose") {
      makeOptions.Import.Verbose = true;
    } else if (command == "list" && arg == "--csv") {
      asCsv = true;
    } else if (command == "list" && arg == "--raw") {
      raw = true;
    } else if (command == "ics") {
      // The options that change the calendar, read as feteroll reads them;
      // a wrong one gets the usage lines, as every wrong argument here does.
      if (ApplyOption(Program::Ics, arg, icsOptions)) {
        return Usage(std::cerr, 2);
      }
    } else {
      return Usage(std::cerr, 2);
    }
  }
  if (command == "make" && names.size() == 2) {
    return Make(names[0], names[1], makeOptions);
  }
  if (command == "list" && names.size() == 1) {
    return List(names[0], asCsv, raw);
  }
  if (command == "ics" && names.size() == 1) {
    return Ics(names[0], icsOptions.Rules);
  }
  return Usage(std::cerr, 2);
}
