// The end of the run: exit statuses, run-time error stops and the signals
// that interrupt a run. Every way out removes an unfinished report.
#pragma once

#include <string>
#include <string_view>

#include "runtime/held_signals.h"

namespace feteroll {

constexpr int kErrorShortRecord = 100;
constexpr int kErrorShortWrite = 101;
constexpr int kErrorClockOutOfRange = 102;
constexpr int kErrorFolderRemoved = 103;

// Installed once at the start of the run. Every signal whose default action
// ends the process removes the unfinished report first and then ends it as
// that signal would; signals the caller ignores stay ignored; SIGXFSZ is
// ignored, so a file size limit turns into a failed write. Running out of
// memory becomes run-time error 12 (ENOMEM). `program` (a static text) is the
// name that starts every error line of the run.
void InstallStopHandlers(const char* program);
// The name that starts the run's error lines: "feteroll" until
// InstallStopHandlers names another.
const char* ProgramName();

// Registers a clean-up that every way out of the run calls before it ends
// it (error stops, exits, ending signals), such as removing an unfinished
// file: async-signal-safe, registered once, from the thread that started the
// run. Up to four.
void AtEveryStop(void (*cleanup)());

// Makes the calling process, just forked from the run (with the ending
// signals held, so that none reaches it before) to read part of the
// user file, one that stops nothing of the run's: no clean-up of the run's
// runs in it (an unfinished report is the run's to remove), every ending
// signal is held off but the faults of its own reading (SIGBUS, SIGSEGV,
// SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGABRT), so that it ends when the run
// does and not before, and running out of memory ends it at once, with
// status 1 and no word: the run reads its part again.
void BecomeReaderProcess();

// Reports run-time error n on standard error, removes an unfinished report
// and ends the run with exit status n: 100 for a user file whose records end
// short (always with the scan's reason), 101 for a
// short disk write, 102 for a clock the report cannot work with, 103 for a
// report whose folder was removed during the run, otherwise the system's
// error number. `reason` says what went wrong in words; without one the line
// gives n's usual meaning.
[[noreturn]] void RunErrorStop(int n, std::string_view reason = {});
// Removes an unfinished report and ends the run with the status.
[[noreturn]] void ExitProgram(int status);

// The one line RunErrorStop writes for n and `reason`, without its line end:
// "PROGRAM: run-time error N: REASON", with n's usual meaning when `reason`
// is empty; PROGRAM is this run's name unless another is given.
std::string RunErrorText(int n, std::string_view reason = {}, std::string_view program = {});

}  // namespace feteroll
