// Shared pieces of the end-to-end tests: the binaries, the console texts of
// a run, and a folder holding a user file, a template and an old report.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/process.h"
#include "user_records.h"

namespace feteroll::e2e {

inline const std::string kProgram = FETEROLL_BIN;
inline const std::string kFixedClockProgram = FETEROLL_FIXED_CLOCK_BIN;

inline std::string Banner() {
  return "\nFETEROLL v2.00 - User Birthday Listing Compiler\n"
         "Lists this month's, this week's and next week's birthdays through a template.\n\n";
}

// The seven console lines of a successful run.
inline std::string SuccessConsole(const std::string& report, const std::string& templ) {
  return Banner() + "Compiling BIRTHDAY statistics; shouldn't take too long . . . \n" + "Using template file " + templ +
         "\n" + "Outputting to file " + report + " . . . \n";
}

inline std::string Users(std::initializer_list<tools::UserFields> users) { return tools::RecordsAsBytes(users); }

// Runs the fixed-clock program on the date.
inline RunResult RunOn(const std::string& when, const std::vector<std::string>& args, RunOptions options = {}) {
  options.Env.emplace_back("FETEROLL_TEST_CLOCK", when);
  return RunChild(kFixedClockProgram, args, options);
}

struct RunFolder {
  TempDir dir;
  std::string users;
  std::string report;
  std::string templ;
  static constexpr const char* kOldReport = "the old report\r\n";

  RunFolder()
      : users(dir.Put("users.dat", Users({{"quill", "Ada Quill", "Port Tallow", "03-14-65", 0}}))),
        report(dir.Put("report.txt", kOldReport)),
        templ(dir.Put("t.tpl", "4 ~&R ~#M/~#D\r\n")) {}

  std::vector<std::string> Args() const { return {users, report, templ}; }

  // The old report is untouched and nothing else was left in the folder.
  void ExpectOldReportAlone() const {
    EXPECT_EQ(TempDir::Get(report), kOldReport);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"report.txt", "t.tpl", "users.dat"}));
  }
};

}  // namespace feteroll::e2e
