// The program's subsystems against the independent model, on random user
// files, templates and dates, byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/report.h"
#include "support/random_inputs.h"

namespace feteroll {
namespace {

// The report's bytes, or nothing for a template that sets no slot.
std::optional<std::string> ProgramReport(const std::string& users, const std::string& templ,
                                         const model::Fields& clock) {
  DateTime now;
  now.Year = clock.Year;
  now.Month = clock.Month;
  now.Day = clock.Day;
  now.Hour = clock.Hour;
  now.Min = clock.Min;
  now.Sec = clock.Sec;
  const ReportWindows windows = ComputeReportWindows(PackDateTime(now));
  const MonthStartTable starts = MakeMonthStartTable(windows);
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

TEST(Model, RandomRunsMatchByteForByte) {
  testing::RandomInputs random(20261222);
  for (int i = 0; i < 4000; ++i) {
    const model::Fields clock = random.Clock();
    const std::string users = random.Users(clock);
    const std::string templ = random.Template();
    ASSERT_EQ(ProgramReport(users, templ, clock), model::Report(users, templ, clock))
        << "case " << i << " on " << testing::ClockText(clock) << "\ntemplate: " << ::testing::PrintToString(templ);
  }
}

}  // namespace
}  // namespace feteroll
