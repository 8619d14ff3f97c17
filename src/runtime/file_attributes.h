// Inside the runtime only: what a replaced file keeps of the old one besides
// its content.
#pragma once

#include <sys/stat.h>

namespace feteroll::internal {

// Gives the new file the old one's owner and group, extended attributes (ACLs
// among them), user-settable inode flags (chattr's, btrfs's C and m included:
// exactly the old file's, none its folder gave the new one) and mode bits, set-ID
// bits included: owner and group first, since changing them clears set-ID
// bits. False when any of them cannot be
// kept, which leaves the new file unfit to replace the old one.
[[nodiscard]] bool KeepAttributes(int newFd, int oldFd, const struct stat& old);

}  // namespace feteroll::internal
