// Inside the runtime only: reads and writes of whole byte runs, going on
// after partial transfers and interruptions.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feteroll::internal {

// The first `limit` bytes of the file (fewer when it is shorter), read from
// its start, or nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> ReadUpTo(int fd, std::uint64_t limit);

// Writes the bytes at the descriptor's offset, or from `offset` on when it is
// not negative: 0, the failed write's error number, or kErrorShortWrite for a
// regular file that stores fewer bytes than asked (full, or at its size
// limit).
[[nodiscard]] int WriteAll(int fd, std::string_view bytes, bool regular, off_t offset = -1);
// The same, ending the run with the failure's run-time error.
void WriteAllOrStop(int fd, std::string_view bytes, bool regular, off_t offset = -1);

// Ends the run with errno when a call's result `rc` is not 0.
void StopUnlessZero(int rc);

}  // namespace feteroll::internal
