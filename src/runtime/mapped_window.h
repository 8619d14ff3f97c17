// Inside the runtime only: the window of the user file that a reading thread
// has mapped. When another program cuts the file, reading the window past the
// new end raises SIGBUS in that thread; the stop handler asks
// CoverCutWindow first, which maps zeros over the rest of the window and
// notes the cut, so that the scan goes on to its end and ends in 100 as a
// short read does. CoverCutWindow is kept in user_file.cpp, beside the
// reading; CutWindowsAreCovered in stop.cpp.
#pragma once

#include <csignal>

namespace feteroll::internal {

// True when the SIGBUS lay in the calling thread's mapped window: the rest of
// the window then reads as zeros. Async-signal-safe.
bool CoverCutWindow(const siginfo_t& info);

// True once InstallStopHandlers has put its handler on SIGBUS: only then
// may a window be mapped. A caller that ignores SIGBUS keeps it ignored, and
// the fault of a cut window would then end the run whatever it ignores.
bool CutWindowsAreCovered();

}  // namespace feteroll::internal
