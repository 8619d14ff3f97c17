// The birthday table: at most 200 entries in the order they were chosen,
// then sorted by date.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "birthdays/birthdays.h"

namespace feteroll {

namespace {

// The text as its place stores it: a text of its own, cut by the whole it
// was cut from where a join cut it. A text that fits and that no join cut
// (the user file's texts are cut to their places when they are read) is
// copied as it is.
void StoreFitted(BoundedText& place, const BoundedText& text, int capacity) {
  if (text.Length <= capacity && !text.Whole.Dropped) {
    place = text;
  } else {
    place = CutTo(text, capacity);
  }
}

}  // namespace

void ClearBirthdays(BirthdayTable& table) {
  table.Places.assign(1, BirthdayEntry{});
  table.BirthdayCount = 0;
  table.LeftOut = 0;
  table.ChosenToday = 0;
}

void ReserveBirthdays(BirthdayTable& table) { table.Places.reserve(kTablePlaces + 1); }

const BirthdayEntry& PlaceOf(const BirthdayTable& table, int place) {
  static const BirthdayEntry kEmpty{};
  return place >= 1 && place <= table.BirthdayCount ? table.Places[static_cast<std::size_t>(place)] : kEmpty;
}

std::int16_t AgeOnBirthday(const BoundedText& birthDate, CalendarSeconds birthday) {
  const std::string_view text = View(birthDate);
  if (NamesOtherCalendar(text)) {
    const std::optional<OtherBirthDate> date = ReadOtherBirthDate(text);
    const std::optional<std::int32_t> year = date ? CalendarYearOf(date->Calendar, DayOf(birthday)) : std::nullopt;
    if (!year || date->Year == 0 || *year < date->Year) {
      return kNoAge;
    }
    return static_cast<std::int16_t>(*year - date->Year);
  }
  constexpr std::int16_t kYearStart = 7;
  int end = kYearStart;
  while (end <= birthDate.Length && CharAt(birthDate, end) >= '0' && CharAt(birthDate, end) <= '9') {
    ++end;
  }
  const auto digits = static_cast<std::int16_t>(end - kYearStart);
  if (digits != 2 && digits != 4) {
    return kNoAge;
  }
  const std::int32_t born = LeadingInt(SubText(birthDate, kYearStart, digits));
  DateTime day;
  UnpackSeconds(birthday, day);
  const std::int32_t year = day.Year;  // 1901 to 2038, above every two-digit year
  if (digits == 2) {
    return static_cast<std::int16_t>((year - born) % 100);
  }
  return born <= year ? static_cast<std::int16_t>(year - born) : kNoAge;
}

void AddBirthday(BirthdayTable& table, const BoundedText& realName, const BoundedText& handle,
                 const BoundedText& location, CalendarSeconds time, std::int16_t age) {
  if (table.BirthdayCount >= kTablePlaces) {
    ++table.LeftOut;
    return;
  }
  if (table.Places.capacity() < kTablePlaces + 1) {
    ReserveBirthdays(table);  // a table that chooses nobody allocates nothing
  }
  ++table.BirthdayCount;
  table.Places.resize(static_cast<std::size_t>(table.BirthdayCount) + 1);
  BirthdayEntry& place = table.Places.back();
  StoreFitted(place.RealName, realName, kRealNameCapacity);
  StoreFitted(place.Handle, handle, kHandleCapacity);
  StoreFitted(place.Location, location, kLocationCapacity);
  place.Time = time;
  place.Age = age;
  place.Chosen = true;
}

void AppendTable(BirthdayTable& table, const BirthdayTable& later) {
  for (int i = 1; i <= later.BirthdayCount; ++i) {
    const BirthdayEntry& e = later.Places[static_cast<std::size_t>(i)];
    AddBirthday(table, e.RealName, e.Handle, e.Location, e.Time, e.Age);
  }
  table.LeftOut += later.LeftOut;
  table.ChosenToday += later.ChosenToday;
}

namespace {

// A table's saved bytes, written and read in the same order: the counts,
// then each entry's time and age and its three texts, each text as its
// length, its characters and how a longer whole was cut.
struct SavedBytes {
  std::uint8_t* At;
  template <typename T>
  void Put(const T& value) {
    std::memcpy(At, &value, sizeof value);
    At += sizeof value;
  }
  void Put(const BoundedText& text) {
    Put(text.Length);
    std::memcpy(At, text.Chars.data(), text.Length);
    At += text.Length;
    Put(text.Whole);
  }
};
struct SavedReader {
  const std::uint8_t* At;
  const std::uint8_t* End;
  template <typename T>
  bool Get(T& value) {
    if (static_cast<std::size_t>(End - At) < sizeof value) {
      return false;
    }
    std::memcpy(&value, At, sizeof value);
    At += sizeof value;
    return true;
  }
  bool Get(BoundedText& text) {
    text = BoundedText{};
    if (!Get(text.Length) || static_cast<std::size_t>(End - At) < text.Length) {
      return false;
    }
    std::memcpy(text.Chars.data(), At, text.Length);
    At += text.Length;
    return Get(text.Whole);
  }
};

}  // namespace

std::size_t SaveBirthdays(const BirthdayTable& table, std::uint8_t* into) {
  SavedBytes out{into};
  out.Put(table.BirthdayCount);
  out.Put(table.LeftOut);
  out.Put(table.ChosenToday);
  for (int i = 1; i <= table.BirthdayCount; ++i) {
    const BirthdayEntry& e = table.Places[static_cast<std::size_t>(i)];
    out.Put(e.Time);
    out.Put(e.Age);
    out.Put(e.RealName);
    out.Put(e.Handle);
    out.Put(e.Location);
  }
  return static_cast<std::size_t>(out.At - into);
}

void LoadBirthdays(const std::uint8_t* bytes, std::size_t size, int keep, BirthdayTable& table) {
  ClearBirthdays(table);
  SavedReader in{bytes, bytes + size};
  std::int16_t count = 0;
  std::int32_t leftOut = 0;
  std::int32_t chosenToday = 0;
  if (!in.Get(count) || !in.Get(leftOut) || !in.Get(chosenToday)) {
    return;
  }
  BirthdayEntry e;
  for (int i = 1; i <= count && i <= keep; ++i) {
    if (!in.Get(e.Time) || !in.Get(e.Age) || !in.Get(e.RealName) || !in.Get(e.Handle) || !in.Get(e.Location)) {
      break;
    }
    AddBirthday(table, e.RealName, e.Handle, e.Location, e.Time, e.Age);
  }
  table.LeftOut = leftOut + (count - table.BirthdayCount);
  table.ChosenToday = chosenToday;
}

void SortBirthdays(BirthdayTable& table) {
  // A stable sort by time gives the same order as exchanging neighbours
  // whose later one is strictly earlier, until none is. The places are
  // sorted as numbers, and each entry (three texts of 263 bytes) then moves
  // once to where it belongs instead of at every step of the sort.
  const auto count = static_cast<std::size_t>(table.BirthdayCount);
  std::vector<std::size_t> from(count);  // from[k - 1]: the place whose entry belongs at place k
  std::iota(from.begin(), from.end(), std::size_t{1});
  std::stable_sort(from.begin(), from.end(),
                   [&table](std::size_t a, std::size_t b) { return table.Places[a].Time < table.Places[b].Time; });
  // Each cycle of the order is followed once: the entry at its first place
  // is set aside, each place takes the entry that belongs there, and the
  // last place of the cycle takes the one set aside. A place done is marked
  // by its own number in `from`.
  for (std::size_t start = 1; start <= count; ++start) {
    if (from[start - 1] == start) {
      continue;
    }
    BirthdayEntry held = table.Places[start];
    std::size_t place = start;
    while (from[place - 1] != start) {
      const std::size_t next = from[place - 1];
      table.Places[place] = table.Places[next];
      from[place - 1] = place;
      place = next;
    }
    table.Places[place] = held;
    from[place - 1] = place;
  }
}

}  // namespace feteroll
