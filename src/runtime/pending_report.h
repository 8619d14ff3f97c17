// Inside the runtime only: the one unfinished report of the run, which an
// error stop, an exit or an ending signal removes. Kept in report_file.cpp,
// beside the report file that sets it.
#pragma once

namespace feteroll::internal {

// Remembers the path of the temporary report file (false when it does not
// fit the signal-safe buffer).
bool SetPendingReport(const char* path);
void ClearPendingReport();
// Removes the temporary report file, if any; async-signal-safe.
void DiscardPendingReport();

}  // namespace feteroll::internal
