// Shared pieces of the end-to-end tests: the console texts of a run, and a
// folder holding a user file, a template and an old report.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "birthdays/user_record.h"
#include "e2e/process.h"
#include "runtime/stop.h"
#include "support/programs.h"

namespace feteroll::e2e {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

inline std::string Banner() {
  return "\nFETEROLL v2.00 - User Birthday Listing Compiler\n"
         "Lists this month's, this week's and next week's birthdays through a template.\n\n";
}

// The console up to the scan of the user file.
inline std::string Progress() { return Banner() + "Compiling BIRTHDAY statistics; shouldn't take too long . . . "; }

// The seven console lines of a successful run.
inline std::string SuccessConsole(const std::string& report, const std::string& templ) {
  return Progress() + "\n" + "Using template file " + templ + "\n" + "Outputting to file " + report + " . . . \n";
}

inline const std::string kPreviewUsage =
    "usage: feteroll-preview DATE [TIME] USERFILE TEMPLATE\n"
    "       feteroll-preview --check TEMPLATE\n";

inline std::string Users(std::initializer_list<UserFields> users) { return RecordsAsBytes(users); }

// A user whom a test knows by handle, birth date and flags alone: no real
// name, no location.
struct Birthday {
  std::string Handle;
  std::string BirthDate;
  std::uint8_t Flags = 0;
};
inline std::string UsersBorn(std::initializer_list<Birthday> users) {
  std::string bytes;
  for (const Birthday& user : users) {
    bytes += Users({{user.Handle, "", "", user.BirthDate, user.Flags}});
  }
  return bytes;
}

// A user file of one record and one byte more: a run stops at its short record.
inline const std::string kShortUsers(kUserRecordSize + 1, '\0');

// The standard-error line of run-time error n, as the program formats it.
inline std::string RunErrorLine(int n, std::string_view reason = {}, std::string_view program = "feteroll") {
  return RunErrorText(n, reason, program) + "\n";
}
// The line of a user file whose records end short after `bytes` bytes.
inline std::string ShortRecordLine(std::size_t bytes, std::string_view program = "feteroll") {
  return RunErrorLine(100,
                      "the user file ends in a short record: " + std::to_string(bytes) +
                          " bytes is not a whole number of 694-byte records; are the arguments in the right order?",
                      program);
}

// Runs the fixed-clock program on the date.
inline RunResult RunOn(const std::string& when, const std::vector<std::string>& args, RunOptions options = {}) {
  options.Env.emplace_back("FETEROLL_TEST_CLOCK", when);
  return RunChild(kFixedClockProgram, args, options);
}

// A run of the fixed-clock program or of the preview on a user file and a
// template, and the report it gave: the file the program wrote, or what the
// preview printed.
struct ReportRun {
  std::string Moment;  // the date and time the run was given, for messages
  std::string UserFile;
  std::string ReportFile;  // "" for the preview, which writes no file
  std::string Template;
  RunResult Run;
  std::string Report;

  // The report, of a run that had to succeed: a failed run fails the test.
  [[nodiscard]] std::string Succeeded() const {
    EXPECT_EQ(Run.ExitCode, 0) << Moment << ": " << Run.Err;
    return Report;
  }
  // The report, of a run that had to succeed and say no more than a plain
  // successful run does: the program's seven console lines or the preview's
  // report, and nothing on stderr.
  [[nodiscard]] std::string SucceededQuietly() const {
    EXPECT_EQ(Run.Out, ReportFile.empty() ? Report : SuccessConsole(ReportFile, Template)) << Moment;
    EXPECT_EQ(Run.Err, "") << Moment;
    return Succeeded();
  }
};

// Runs the fixed-clock program at `when` ("YYYY-MM-DD" or "YYYY-MM-DD
// HH:MM:SS") on `users` and `templ`, put into `dir`, and reads the report.
inline ReportRun ReportOf(TempDir& dir, const std::string& when, const std::string& users, const std::string& templ) {
  ReportRun run{when, dir.Put("u.dat", users), dir.Path("r.txt"), dir.Put("t.tpl", templ), {}, {}};
  run.Run = RunOn(when, {run.UserFile, run.ReportFile, run.Template});
  run.Report = TempDir::Get(run.ReportFile);
  return run;
}
// The same in a folder of its own.
inline ReportRun ReportOf(const std::string& when, const std::string& users, const std::string& templ) {
  TempDir dir;
  return ReportOf(dir, when, users, templ);
}

// Runs the preview on `date` and `time` ("" to leave the time out) with
// `users` and `templ`, put into `dir`; its report is what it printed.
inline ReportRun PreviewOf(TempDir& dir, const std::string& date, const std::string& time, const std::string& users,
                           const std::string& templ) {
  ReportRun run{time.empty() ? date : date + " " + time, dir.Put("u.dat", users), "", dir.Put("t.tpl", templ), {}, {}};
  std::vector<std::string> args = {date};
  if (!time.empty()) {
    args.push_back(time);
  }
  args.push_back(run.UserFile);
  args.push_back(run.Template);
  run.Run = RunChild(kPreviewProgram, args);
  run.Report = run.Run.Out;
  return run;
}
// The same in a folder of its own.
inline ReportRun PreviewOf(const std::string& date, const std::string& time, const std::string& users,
                           const std::string& templ) {
  TempDir dir;
  return PreviewOf(dir, date, time, users, templ);
}

// The variables that preload `library` into a run. A sanitized build refuses
// a library loaded ahead of its runtime unless told not to.
inline std::vector<std::pair<std::string, std::string>> Preloading(const std::string& library) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", library},
          {"ASAN_OPTIONS", std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0"}};
}

struct RunFolder {
  TempDir Dir;
  // The paths of the folder's three files.
  std::string UserFile;
  std::string Report;
  std::string Template;
  static constexpr const char* kOldReport = "the old report\r\n";
  // A day on which the folder's files list their one user, and the report they give then.
  static constexpr const char* kToday = "1995-03-10";
  static constexpr const char* kNewReport = "Ada Quill 03/14\r\n";

  RunFolder()
      : UserFile(Dir.Put("users.dat", Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0}}))),
        Report(Dir.Put("report.txt", kOldReport)),
        Template(Dir.Put("t.tpl", "4 ~&R ~#M/~#D\r\n")) {}

  [[nodiscard]] std::vector<std::string> Args() const { return {UserFile, Report, Template}; }

  // Runs the fixed-clock program at `when` on the folder's files and reads
  // the report.
  [[nodiscard]] ReportRun ReportOn(const std::string& when) const {
    ReportRun run{when, UserFile, Report, Template, RunOn(when, Args()), {}};
    run.Report = TempDir::Get(Report);
    return run;
  }

  // The folder holds its three files and `more`, nothing else (no temporary file).
  void ExpectNoOtherFiles(std::vector<std::string> more = {}) const {
    more.insert(more.end(), {"report.txt", "t.tpl", "users.dat"});
    std::sort(more.begin(), more.end());
    EXPECT_EQ(Dir.Entries(), more);
  }
  // The old report is untouched and nothing else was left in the folder.
  void ExpectOldReportAlone(std::vector<std::string> more = {}) const {
    EXPECT_EQ(TempDir::Get(Report), kOldReport);
    ExpectNoOtherFiles(std::move(more));
  }
};

// A copy of the program in `bin` that any user may run, wherever the build
// folder lies.
inline std::string CopyForEveryone(const TempDir& bin, const std::string& program) {
  namespace fs = std::filesystem;
  std::string copy = bin.Path(fs::path(program).filename().string());
  fs::copy_file(program, copy);
  fs::permissions(bin.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  return copy;
}

// A report or a template as a reader sees it without its CRs.
inline std::string WithoutCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

}  // namespace feteroll::e2e
