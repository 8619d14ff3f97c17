// Inside the runtime only: what a replaced file keeps of the old one besides
// its content.
#pragma once

#include <sys/stat.h>

namespace feteroll::internal {

// Gives the new file the old one's owner and group, extended attributes (ACLs
// among them), exactly its user-settable inode flags (chattr's, btrfs's C and
// m included; none its folder gave the new file) and its mode bits, set-ID
// bits included: owner and group first, since changing them clears set-ID
// bits. False when any of them cannot be kept, which leaves the new file
// unfit to replace the old one.
[[nodiscard]] bool KeepAttributes(int newFd, int oldFd, const struct stat& old);

}  // namespace feteroll::internal
