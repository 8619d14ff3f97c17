// Shared by the import's fuzz targets: what every import must give, on any
// bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "birthdays/user_record.h"
#include "fuzz_common.h"
#include "import/import.h"

namespace feteroll::fuzz {

// The first byte picks the options; the rest is the input.
inline import::ImportOptions OptionsOf(std::uint8_t choice) {
  import::ImportOptions options;
  constexpr import::DateOrder kOrders[] = {import::DateOrder::Unknown, import::DateOrder::Mdy, import::DateOrder::Dmy,
                                           import::DateOrder::Ymd};
  options.Order = kOrders[choice % 4];
  options.Verbose = (choice & 4U) != 0;
  return options;
}

// A birth date an export's reader wrote: feteroll's form, a real day; or a
// date of the Chinese or the Hebrew calendar in its one spelling.
inline void CheckWrittenDate(std::string_view date) {
  const import::DateReading again = import::ReadBirthDate(date, import::DateOrder::Mdy);
  if (again.Is == import::DateReading::Kind::OtherCalendar) {
    Check(again.Written == date, "a written date of another calendar not in its one spelling");
    return;
  }
  Check(again.Is == import::DateReading::Kind::Date, "a written date that reads as no date");
  Check(import::FeterollDate(again.Month, again.Day, again.Year) == date, "a written date not in feteroll's form");
}

// Whole records, one per user written, each export's date in feteroll's
// form; every message line names the input.
inline void CheckImport(std::string_view input, import::Format format, std::uint8_t choice) {
  const import::ImportResult result = import::Import(input, format, OptionsOf(choice));
  if (result.Unreadable) {
    return;
  }
  Check(result.Records.size() % kUserRecordSize == 0, "records not whole");
  const std::size_t written = result.Records.size() / kUserRecordSize;
  Check(written + result.Refused == result.Users, "users written and refused do not add up");
  Check(result.Listable <= written, "more users listable than written");
  const bool own = input.find(import::kCsvHeader.substr(0, import::kCsvHeader.size() - 2)) != std::string_view::npos;
  if (result.From != import::Format::List && !own) {
    for (std::size_t at = 0; at < result.Records.size(); at += kUserRecordSize) {
      const auto* record = reinterpret_cast<const std::uint8_t*>(result.Records.data() + at);
      CheckWrittenDate(RecordText(record, kBirthDateOffset,
                                  BirthDateRoom(RecordText(record, kBirthDateOffset, kOtherBirthDateRoom))));
    }
  }
  for (const std::string& line : import::MessageLines(result, "in", result.Messages.size())) {
    Check(line.starts_with("in:"), "a message that does not name the input");
  }
}

}  // namespace feteroll::fuzz
