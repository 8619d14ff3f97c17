#include <array>

#include "birthdays/birthdays.h"

namespace feteroll {

void ClearBirthdays(BirthdayTable& table) {
  table.Places.fill(BirthdayEntry{});
  table.BirthdayCount = 0;
  table.LeftOut = 0;
}

void AddBirthday(BirthdayTable& table, const BoundedText& RealName, const BoundedText& Handle,
                 const BoundedText& Location, CalendarSeconds Time) {
  if (table.BirthdayCount >= kTablePlaces) {
    ++table.LeftOut;
    return;
  }
  ++table.BirthdayCount;
  BirthdayEntry& place = table.Places[static_cast<std::size_t>(table.BirthdayCount)];
  place.RealName = CutTo(RealName, kRealNameCapacity);
  place.Handle = CutTo(Handle, kHandleCapacity);
  place.Location = CutTo(Location, kLocationCapacity);
  place.Time = Time;
}

void SortBirthdays(BirthdayTable& table) {
  const int n = table.BirthdayCount;
  if (n < 2) {
    return;
  }
  // A stable insertion sort of place numbers, then one move per entry: the
  // same order as exchanging neighbours whose later one is strictly earlier,
  // without moving whole entries at every exchange.
  std::array<std::int16_t, kTablePlaces + 1> order{};
  for (int i = 1; i <= n; ++i) {
    const auto place = static_cast<std::int16_t>(i);
    const CalendarSeconds time = table.Places[static_cast<std::size_t>(place)].Time;
    int j = i - 1;
    while (j >= 1 && table.Places[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])].Time > time) {
      order[static_cast<std::size_t>(j) + 1] = order[static_cast<std::size_t>(j)];
      --j;
    }
    order[static_cast<std::size_t>(j) + 1] = place;
  }
  std::array<BirthdayEntry, kTablePlaces + 1> sorted;
  for (int i = 1; i <= n; ++i) {
    sorted[static_cast<std::size_t>(i)] = table.Places[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
  }
  for (int i = 1; i <= n; ++i) {
    table.Places[static_cast<std::size_t>(i)] = sorted[static_cast<std::size_t>(i)];
  }
}

}  // namespace feteroll
