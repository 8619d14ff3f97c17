// The user file: opened once, then read as fixed-size records, split into
// parts that several readers read at once when the file is large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "runtime/descriptor.h"

namespace feteroll {

// An open user file. A regular file is read up to the size it had when it was opened; anything
// else (a pipe, a FIFO, a character device, /dev/fd/N of a process substitution) is a stream and
// is read to its end, and so is a regular file whose size reads as 0 (a /proc file holds data
// all the same; an empty file simply ends at once).
struct UserFile {
  UniqueFd Fd;
  bool Stream = false;
  std::uint64_t Size = 0;  // regular file: bytes when opened
  timespec Changed{};      // regular file: its inode's change time when opened
};

// Why feteroll refuses a user file it may read but not write, as the database's own tools refuse
// it: the errno of the write check (EACCES, EROFS, EPERM), or 0. The preview, which only reads
// the file, does not ask. A folder, or a file the caller may not even read, gives 0: opening it
// says what is wrong.
[[nodiscard]] int WriteAccessRefused(const std::string& name);

// Opens the user file; returns 0 or the errno; a folder is refused with EISDIR. Opened once: the
// same descriptor is used for the scan. It is opened for reading only: nothing is ever written to
// it, and a FIFO held open for writing by its own reader would never reach its end.
[[nodiscard]] int OpenUserFile(const std::string& name, UserFile& file);

// How ReadUserRecords reads a file.
enum class Mapping {
  Never,      // every part is copied out of the page cache with pread
  WhileHuge,  // a part maps each 2 MiB window that one huge page of the page cache holds
  Always,     // a part maps every window, the stop handlers installed or not (for tests)
};
// Who reads the parts beside the calling thread.
enum class Workers {
  Threads,    // threads of this process
  Processes,  // processes forked for the scan, each with an address space of its own, handing back
              // the state of each part they read (PartState); without one, threads
};
struct UserFileScan {
  std::size_t Parts = 1;  // how many parts the records may be handed out in (visit's `part` is below it)
  Mapping Map = Mapping::Never;
  std::size_t Threads = 0;  // readers at once, the calling thread included; 0: one a part
  Workers By = Workers::Threads;
};

// How a part read in a process of its own reaches the caller: after each part, every reader, the
// calling thread among them, saves what `visit` made of it into Bytes bytes (at most; Save returns
// how many it wrote) and hands it over: its own copy is to start again from nothing, as a part
// read again does. Once every reader is done, the caller loads each saved part (in the calling
// thread, in part order, before ReadUserRecords returns).
struct PartState {
  std::size_t Bytes = 0;
  std::function<std::size_t(std::size_t part, std::uint8_t* into)> Save;
  std::function<void(std::size_t part, const std::uint8_t* bytes, std::size_t size)> Load;
};

// How to read the file: 1 part and no thread for a stream, for a small file
// and on a one-core machine; for a large regular file one reader per core the
// process may run on (sched_getaffinity, so `taskset` counts), as its size
// allows, the calling thread and processes forked beside it, and two parts a
// reader, the second for the tail that a reader with nothing left to read may
// take over; mapped windows wherever huge pages hold them. The sizes, and why,
// are the runtime's own (runtime/mapped_window.h).
UserFileScan PlanUserFileScan(const UserFile& file, std::size_t recordSize);

// How a scan ended: Error is 0, 100 when the records end short (the size is not a multiple of
// recordSize, or the file was cut while it was read, whether or not it grew back), or the errno of
// a read the system failed. For 100, Reason says which, in words for the run-time error line.
struct ScanResult {
  int Error = 0;
  std::string Reason;
};

// Reads every record and hands them out in blocks of whole records: visit(part, first, count).
// Part p covers a consecutive range of records; ranges are in file order; within a part blocks
// come in file order; different parts may be visited at once from different threads or reader
// processes (so `visit` must only touch state of its own part). Memory stays small and flat in the
// file's size.
//
// A file that another program cuts while it is read ends in 100 and never in a signal: a read
// comes up short, or a mapped window is cut under the reader, whose SIGBUS the stop handlers
// (InstallStopHandlers) cover with zeros; the file's size is checked once more at the end, and a
// file cut and written again as large (`cp new.dat users.dat`) changed all the same. A mapped page
// inside the file that the system fails to read ends in EIO, in a file whose size and change time
// are still those it had when opened (else it was cut, and grew back before the handler looked at
// its size). Mapping::WhileHuge maps nothing
// unless those handlers are installed and SIGBUS is not ignored; a thread that maps unblocks
// SIGBUS for itself meanwhile, whatever mask the caller handed the run.
//
// The records are split into one consecutive share per reader, each read as the first of its
// reader's parts (Parts / Threads numbers apart). The calling thread starts the other readers and
// reads the first share; each reader started reads another. A reader takes its own share
// unless another took it first (it started late, or could not be started), then any share
// no reader has taken, then the later half of what is left of the part with the most left, as the
// part numbered between it and the next, so that parts in number order stay in file order; a part
// is read by one reader. When a part fails, the parts after it stop early and the failure of the
// first failing part is returned; the parts before it are read to their end. A stream is read as
// one part, whatever `scan` says.
//
// A reader process (Workers::Processes, with `state`) takes no signal but the faults of its own
// reading, runs none of the run's clean-ups, writes nothing and ends when the caller does; one
// that ends before it has saved a part it took (killed, say) leaves that part to the calling
// thread, which reads it again from its start, unless the part had failed: that failure stands.
[[nodiscard]] ScanResult ReadUserRecords(
    const UserFile& file, std::size_t recordSize, const UserFileScan& scan,
    const std::function<void(std::size_t part, const std::uint8_t* records, std::size_t count)>& visit,
    const PartState* state = nullptr);

void CloseUserFile(UserFile& file);  // returns nothing; ignores close errors of a read-only use

}  // namespace feteroll
