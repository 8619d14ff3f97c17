// The user file: opened once, read in blocks of whole records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace feteroll {

// An open user file. A regular file is read up to the size it had when it
// was opened; anything else (a pipe, a FIFO, a device) is a stream and is
// read to its end.
struct UserFile {
  int Fd = -1;
  bool Stream = false;
  std::uint64_t Size = 0;  // regular file: bytes when opened
};

// Opens the user file for reading and writing, as the database's own tools
// open it (nothing is ever written); 0 or the system's error number, EISDIR
// for a folder. The same descriptor serves the whole scan.
int OpenUserFile(const std::string& name, UserFile& file);
// The number of parts ReadUserRecords splits the file into.
std::size_t UserFileParts(const UserFile& file, std::size_t recordSize);
// Reads every record and hands them out in blocks of whole records:
// visit(part, first, count). Each part is a consecutive range of records, the
// ranges in file order, and a part's blocks come in file order; different
// parts may be visited at once from different threads. Returns 0, 100 when
// the file ends in a short record (or shrank while it was read), or the
// system's error number of a failed read.
int ReadUserRecords(const UserFile& file, std::size_t recordSize, std::size_t parts,
                    const std::function<void(std::size_t part, const std::uint8_t* records, std::size_t count)>& visit);
void CloseUserFile(UserFile& file);

}  // namespace feteroll
