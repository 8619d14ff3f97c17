// A user file's bytes through the birthday collection, table overflow
// included: the table's invariants and the model's listing must hold.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "support/model.h"

namespace {

using namespace feteroll;

// The first input byte picks the day of the run; the rest is the user file,
// repeated so that a small input can also fill the table past 200 places.
constexpr const char* kTemplate = "4 ~&H|~&R|~&L|~#Y~#M~#D\r5 ~&H|~&R|~&L|~#Y~#M~#D\r6 ~&H|~&R|~&L|~#Y~#M~#D\r";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  DateTime now;
  now.Year = static_cast<std::uint16_t>(1970 + data[0] % 68);
  now.Month = static_cast<std::uint16_t>(1 + data[0] % 12);
  now.Day = static_cast<std::uint16_t>(1 + data[1] % 28);
  const ReportWindows windows = ComputeReportWindows(PackDateTime(now));
  std::string users(reinterpret_cast<const char*>(data + 2), size - 2);
  users.resize(users.size() / kUserRecordSize * kUserRecordSize);
  if (!users.empty() && (data[1] & 0x80U) != 0) {
    const std::string once = users;
    while (users.size() < 260 * kUserRecordSize) {
      users += once;
    }
  }

  const MonthStartTable starts = MakeMonthStartTable(windows);
  // A birth date of the Chinese or the Hebrew calendar is checked against
  // independent calendars by other_calendars_check.py, not by the model:
  // here each date is read under both prefixes for the invariants, and the
  // users the model sees keep none.
  for (std::size_t at = 0; at < users.size(); at += kUserRecordSize) {
    auto* record = reinterpret_cast<std::uint8_t*>(users.data() + at);
    const std::string_view text = RecordText(record, kBirthDateOffset, kMaxTextLength);
    for (const std::string prefix : {"chinese:", "hebrew:"}) {
      const std::string date = prefix + std::string(text);
      if (const std::optional<OtherBirthDate> read = ReadOtherBirthDate(date)) {
        fuzz::Check(ReadOtherBirthDate(CanonicalBirthDate(*read)).has_value(), "a canonical date reads as none");
        fuzz::Check(CanonicalBirthDate(*ReadOtherBirthDate(CanonicalBirthDate(*read))) == CanonicalBirthDate(*read),
                    "the canonical spelling changes when read again");
      }
      CalendarSeconds t = 0;
      fuzz::Check(!ListedOtherBirthday(date, starts, t) || InReportWindows(t, windows),
                  "a listed birthday of another calendar outside the windows");
    }
    if (NamesOtherCalendar(text)) {
      record[kBirthDateOffset + 1] = '#';
    }
  }

  BirthdayTable table;
  ClearBirthdays(table);
  int chosen = 0;
  for (std::size_t at = 0; at < users.size(); at += kUserRecordSize) {
    const auto* record = reinterpret_cast<const std::uint8_t*>(users.data() + at);
    CalendarSeconds t = 0;
    const bool listed = ListedBirthday(record, starts, t);
    fuzz::Check(!listed || InReportWindows(t, windows), "a listed birthday outside the windows");
    chosen += listed ? 1 : 0;
    ConsiderRecord(record, starts, table);
    fuzz::Check(table.BirthdayCount + table.LeftOut == chosen, "chosen users lost or counted twice");
  }
  fuzz::Check(table.BirthdayCount == (chosen < 200 ? chosen : 200), "table not filled to 200");
  // The scan's block of records is decided as the records one by one.
  BirthdayTable block;
  ClearBirthdays(block);
  ConsiderRecords(reinterpret_cast<const std::uint8_t*>(users.data()), users.size() / kUserRecordSize, starts, block);
  fuzz::Check(block.BirthdayCount == table.BirthdayCount && block.LeftOut == table.LeftOut, "a block counts otherwise");
  for (int i = 1; i <= table.BirthdayCount; ++i) {
    fuzz::Check(PlaceOf(block, i).Time == PlaceOf(table, i).Time, "a block lists otherwise");
  }
  SortBirthdays(table);
  fuzz::CheckTable(table);
  for (int i = 1; i <= table.BirthdayCount; ++i) {
    fuzz::Check(InReportWindows(table.Places[static_cast<std::size_t>(i)].Time, windows), "entry outside the windows");
  }

  const std::string report = MakeReport(*LoadTemplate(kTemplate), table, windows);
  // User texts may hold CR and LF bytes, which pass into the report as they
  // are, so its lines are not told apart here: the model checks the bytes.
  fuzz::Check(report.empty() || report.substr(report.size() - 2) == "\r\n", "report ends without CR LF");
  const model::Fields clock{now.Year, now.Month, now.Day, 0, 0, 0};
  fuzz::Check(report == model::Report(users, kTemplate, clock), "listing differs from the model");
  // No cut splits a character: texts in UTF-8 give a report in UTF-8.
  if (fuzz::RecordTextsAreUtf8(users)) {
    fuzz::Check(model::IsValidUtf8(report), "UTF-8 user texts gave a report that is not UTF-8");
  }
  return 0;
}
