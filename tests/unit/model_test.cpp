// The program's subsystems against the independent model, on random user
// files, templates and dates, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "report/report.h"
#include "support/random_inputs.h"
#include "unit/report_fixture.h"

namespace feteroll {
namespace {

// The report's bytes, or nothing for a template that sets no slot.
std::optional<std::string> ProgramReport(const std::string& users, const std::string& templ, const model::Fields& clock,
                                         const CalendarRules& rules) {
  DateTime now;
  now.Year = clock.Year;
  now.Month = clock.Month;
  now.Day = clock.Day;
  now.Hour = clock.Hour;
  now.Min = clock.Min;
  now.Sec = clock.Sec;
  const ReportWindows windows = ComputeReportWindows(PackDateTime(now), rules);
  const MonthStartTable starts = MakeMonthStartTable(windows, true, rules);
  BirthdayTable table;
  ClearBirthdays(table);
  ConsiderRecords(reinterpret_cast<const std::uint8_t*>(users.data()), users.size() / kUserRecordSize, starts, table);
  SortBirthdays(table);
  const std::optional<TemplateSlots> slots = LoadTemplate(templ);
  if (!slots) {
    return std::nullopt;
  }
  return MakeReport(*slots, table, windows);
}

// Each case on one of the four choices of leap day and week start in turn.
TEST(Model, RandomRunsMatchByteForByte) {
  testing::RandomInputs random(20261222);
  for (int i = 0; i < 4000; ++i) {
    const model::Fields clock = random.Clock();
    const std::string users = random.Users(clock);
    const std::string templ = random.Template();
    const model::Choices choices{i % 2 == 1, i % 4 >= 2};
    const CalendarRules rules{choices.Feb28 ? LeapDay::February28 : LeapDay::March1,
                              choices.Monday ? WeekStart::Monday : WeekStart::Sunday};
    const std::optional<std::string> report = ProgramReport(users, templ, clock, rules);
    ASSERT_EQ(report, model::Report(users, templ, clock, choices))
        << "case " << i << " on " << testing::ClockText(clock) << (choices.Feb28 ? " feb28" : "")
        << (choices.Monday ? " monday" : "") << "\ntemplate: " << ::testing::PrintToString(templ);
    ASSERT_TRUE(!report || model::CanBeAReport(*report)) << "case " << i;
  }
}

// A look-ahead of 0 to 366 days, birth dates over the whole year, and
// templates with the days-until and ordinal-age tokens; every third clock
// is in 2037, where the look-ahead meets the clock's last day, and the
// leap-day and week choices take turns.
TEST(Model, RandomRunsWithALookAheadMatchByteForByte) {
  testing::RandomInputs random(20270104);
  std::mt19937 days(5);
  for (int i = 0; i < 3000; ++i) {
    model::Fields clock = random.Clock();
    if (i % 3 == 0) {
      clock.Year = 2037;
      clock.Day = std::min<std::uint16_t>(clock.Day, 28);
    }
    const std::string users = random.Users(clock, true);
    const std::string templ = random.Template(true);
    const int ahead = i % 5 == 0 ? static_cast<int>(days() % 8) : static_cast<int>(days() % 367);
    const model::Choices choices{i % 2 == 1, i % 4 >= 2, ahead};
    const CalendarRules rules{choices.Feb28 ? LeapDay::February28 : LeapDay::March1,
                              choices.Monday ? WeekStart::Monday : WeekStart::Sunday, static_cast<std::int16_t>(ahead)};
    const std::optional<std::string> report = ProgramReport(users, templ, clock, rules);
    ASSERT_EQ(report, model::Report(users, templ, clock, choices))
        << "case " << i << " on " << testing::ClockText(clock) << " ahead " << ahead
        << "\ntemplate: " << ::testing::PrintToString(templ);
  }
}

// The model's rule for what can be an earlier report: at most 52,685 bytes,
// and a CR LF somewhere unless empty. The largest report the program makes
// (205 lines of 255 characters) is exactly that size.
TEST(Model, WhatCanBeAnEarlierReport) {
  testing::ReportRun run;
  for (int i = 0; i < 200; ++i) {
    run.Add("n", 3, 1 + i % 31);
  }
  for (int slot = 1; slot <= 10; ++slot) {
    run.Slot(slot, std::string(255, static_cast<char>('a' + slot)));
  }
  const std::string largest = run.Make();
  EXPECT_EQ(largest.size(), 52685U);
  const std::pair<std::string, bool> cases[] = {
      {largest, true},
      {largest + "\r\n", false},
      {largest.substr(1), true},
      {"", true},
      {"\r\n", true},
      {"a\r\nb", true},  // cut short, as a write in place that failed leaves it
      {std::string(52683, 'x') + "\r\n", true},
      {std::string(52684, 'x') + "\r\n", false},
      {"x", false},
      {"x\r", false},
      {"4 ~&R\n9 ~&T\n", false},  // a Unix template
      {"\n\r", false},
      {std::string(std::size_t{694} * 2, '\0'), false},  // a user file
  };
  for (const auto& [bytes, canBe] : cases) {
    EXPECT_EQ(model::CanBeAReport(bytes), canBe) << bytes.size() << " bytes: " << bytes.substr(0, 20);
    // The program's own rule, as the report path applies it, agrees.
    EXPECT_EQ(!NotAReport(bytes.size(), bytes), canBe) << bytes.size() << " bytes";
  }
  // A file that cannot be read is judged by its size alone.
  EXPECT_EQ(NotAReport(52685, std::nullopt), std::nullopt);
  EXPECT_NE(NotAReport(52686, std::nullopt), std::nullopt);
}

// The program's rule against the model's on random files around the sizes
// and the bytes that decide: reports, near-reports, lists and binary data.
TEST(Model, RandomFilesAreReportsByTheModelsRule) {
  std::mt19937 random(20261224);
  const std::string pieces[] = {"\r\n", "\r", "\n", "x", std::string(1, '\0'), "4 ~&R", std::string(255, 'r')};
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    const std::size_t target = random() % 2 == 0 ? random() % 300 : 52600 + random() % 200;
    while (bytes.size() < target) {
      bytes += pieces[random() % std::size(pieces)];
    }
    ASSERT_EQ(!NotAReport(bytes.size(), bytes), model::CanBeAReport(bytes)) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace feteroll
