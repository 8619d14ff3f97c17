// File, console and clock services: the only code that talks to the system.
//
// The three opens return an error number (0 = success). Every other failed
// operation ends the run through RunErrorStop with that number as the exit
// status: 100 for a short record, 101 for a short disk write, 102 for a clock
// the report cannot work with, otherwise the system's error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace feteroll {

constexpr int kErrorShortRecord = 100;
constexpr int kErrorShortWrite = 101;
constexpr int kErrorClockOutOfRange = 102;

// Installs the signal handlers that remove an unfinished report. Called once
// at the start of the run.
void StartRuntime();

// Console: standard output, each text shown at once.
void ConsoleWrite(const BoundedText& text);
void ConsoleWriteLine(const BoundedText& text);

// Reports run-time error n on standard error, removes an unfinished report
// and ends the run with exit status n.
[[noreturn]] void RunErrorStop(int n);
// Removes an unfinished report and ends the run with the status.
[[noreturn]] void ExitProgram(int status);
// The one-line report RunErrorStop writes for n.
std::string RunErrorText(int n);

// Clock: the local date and time from one reading.
struct ClockReading {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t DayOfWeek = 0;  // 0 = Sunday
  std::uint16_t Hour = 0;
  std::uint16_t Min = 0;
  std::uint16_t Sec = 0;
  std::uint16_t Sec100 = 0;
};
ClockReading ReadSystemClock();

// A file of fixed-size records, read sequentially in large blocks.
struct RecordFile {
  int Fd = -1;
  std::size_t RecordSize = 0;
  std::uint64_t Size = 0;                 // bytes in the file when it was opened
  std::uint64_t Position = 0;             // bytes handed out so far
  std::unique_ptr<std::uint8_t[]> Block;  // left uninitialised: read() fills it
  std::size_t BlockSize = 0;
  std::size_t BlockPos = 0;
  std::size_t BlockEnd = 0;
};
// Opens an existing file for reading and writing (nothing is ever written).
int OpenRecordFile(const std::string& name, std::size_t size, RecordFile& file);
bool AtEndOfRecords(const RecordFile& file);
// The next record; the bytes stay valid until the next call. A record that
// comes up short ends the run with error 100.
const std::uint8_t* ReadRecord(RecordFile& file);
// The records that follow, as many as one block holds and at least one: sets
// `first` to the first of them and returns their count. The bytes stay valid
// until the next read. A record that comes up short ends the run with error 100.
std::size_t ReadRecords(RecordFile& file, const std::uint8_t*& first);
void CloseFile(RecordFile& file);

// A text file for reading, line by line.
struct TextFile {
  int Fd = -1;  // -1: the bytes are all in Buffer already
  std::vector<char> Buffer;
  std::size_t Pos = 0;
  std::size_t End = 0;
  bool Drained = false;  // nothing more to read from Fd
};
int OpenTextFile(const std::string& name, TextFile& file);
// A text file over bytes held in memory.
TextFile TextFileFromBytes(std::string_view bytes);
// True when no character is left or the next one is Ctrl-Z.
bool AtEndOfText(TextFile& file);
// Characters up to the next CR; the CR and an LF right after it are
// consumed. A line is cut to 255 characters and the rest of it skipped; a
// Ctrl-Z ends the line and stays unread.
BoundedText ReadTextLine(TextFile& file);
void CloseFile(TextFile& file);

// A text file for writing: the report.
//
// A report that names a regular file or nothing is written to a temporary
// file beside it and moved over its name only when CloseFile has written,
// flushed and closed it; until then any failure, exit or signal removes the
// temporary file and leaves the old report as it was. A path naming
// anything else (a device, a FIFO) is written directly.
struct OutputTextFile {
  enum class Kind { Memory, Direct, Replace };
  Kind Mode = Kind::Memory;
  int Fd = -1;
  bool Regular = false;  // a short write to a regular file is error 101
  std::string Pending;   // bytes not yet written
  std::string Memory;    // everything written, for Kind::Memory
  std::string Target;    // the file the temporary file replaces
  std::string Temporary;
  unsigned Permissions = 0;
};
int CreateTextFile(const std::string& name, OutputTextFile& file);
void WriteTextLine(OutputTextFile& file, const BoundedText& text);
void CloseFile(OutputTextFile& file);

// True when both paths name one existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace feteroll
