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
      // UTF-8 texts, cut at their capacities inside a character.
      {"jos\xC3\xA9", "Jos\xC3\xA9 M\xC3\xBCller-\xC3\x85str\xC3\xB6m", "M\xC3\xA1laga", "12-30-84", 0},
      {"yamada", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E" + std::string(22, 'y') + "\xE5\xB1\xB1",
       std::string(28, 'l') + "\xF0\x9F\x8E\x82", "01-02", 0},
      {"renee",
       "Rene\xCC\x81"
       "e",
       std::string(29, 'c') + "e\xCC\x81", "12-27", 0},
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
  // No cut splits a character: a template in UTF-8 gives a report in UTF-8.
  if (first && model::IsValidUtf8(templ)) {
    fuzz::Check(model::IsValidUtf8(*first), "a UTF-8 template gave a report that is not UTF-8");
  }
  return 0;
}
