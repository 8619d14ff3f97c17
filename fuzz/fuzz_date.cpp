// The date reader on any text, in every order: a date it reads is a real
// day, written in feteroll's form that reads back as the same date; an open
// date is two numbers that are both months; a date of the Chinese or the
// Hebrew calendar is written in a spelling that reads back as itself.
#include <cstdint>
#include <string_view>

#include "fuzz_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace feteroll;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto order :
       {import::DateOrder::Unknown, import::DateOrder::Mdy, import::DateOrder::Dmy, import::DateOrder::Ymd}) {
    const import::DateReading reading = import::ReadBirthDate(text, order);
    if (reading.Is == import::DateReading::Kind::Date) {
      fuzz::Check(reading.Month >= 1 && reading.Month <= 12 && reading.Day >= 1 && reading.Day <= 31,
                  "a date of no real day");
      fuzz::Check(reading.Year.empty() || reading.Year.size() == 2 || reading.Year.size() == 4, "a year of odd length");
      fuzz::CheckWrittenDate(import::FeterollDate(reading.Month, reading.Day, reading.Year));
    }
    if (reading.Is == import::DateReading::Kind::OtherCalendar) {
      fuzz::CheckWrittenDate(reading.Written);
    }
    if (reading.Is == import::DateReading::Kind::Open) {
      fuzz::Check(order == import::DateOrder::Unknown, "an open date in a told order");
      const import::DateReading placed = import::PlacedByItself(reading);
      fuzz::Check(placed.Is != import::DateReading::Kind::Date || reading.Month > 12 || reading.Day > 12,
                  "an open date placed by two months");
    }
  }
  return 0;
}
