// A template file's bytes through LoadTemplate and MakeReport, against a
// fixed table and clock, checked against the independent model.
#include <cstdint>
#include <optional>
#include <string>

#include "birthdays/user_record.h"
#include "fuzz_common.h"
#include "support/model.h"

namespace {

using namespace feteroll;

const std::string& Users() {
  static const std::string users = RecordsAsBytes({
      {"quill", "Ada Quill", "Port Tallow", "12-28-65", 0},
      {"~&R", "~!D", "~EL5", "12-29", 0},
      {"marrow", std::string(40, 'm'), std::string(31, 'l'), "12-24", 0},
      {"next", "Next Weeker", "", "13-03", 0},
      {"jan", "Next Year", "", "01-03", 0},
      {"gone", "Flagged", "", "12-28", 2},
      {"dec", "Later", "~", "12-05", 0},
  });
  return users;
}

// The report's bytes, or nothing for a template that sets no slot.
std::optional<std::string> ProgramReport(const std::string& templ, const ReportWindows& windows) {
  BirthdayTable table;
  ClearBirthdays(table);
  const std::string& users = Users();
  ConsiderRecords(reinterpret_cast<const std::uint8_t*>(users.data()), users.size() / kUserRecordSize,
                  MakeMonthStartTable(windows), table);
  SortBirthdays(table);
  fuzz::CheckTable(table);
  const std::optional<TemplateSlots> slots = LoadTemplate(templ);
  if (!slots) {
    return std::nullopt;
  }
  const std::string report = MakeReport(*slots, table, windows);
  const int lines = fuzz::CheckReportLines(report);
  fuzz::Check(lines <= 5 + table.BirthdayCount, "more report lines than slots allow");
  fuzz::CheckTable(table);
  return report;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string templ(reinterpret_cast<const char*>(data), size);
  const ReportWindows windows = fuzz::FixedWindows();
  const std::optional<std::string> first = ProgramReport(templ, windows);
  fuzz::Check(first == ProgramReport(templ, windows), "same input, different report");
  fuzz::Check(first == model::Report(Users(), templ, fuzz::kFixedClock), "report differs from the model");
  return 0;
}
