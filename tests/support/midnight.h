// The calendar seconds of a date's midnight, for tests that name days.
#pragma once

#include "calendar/calendar.h"

namespace feteroll::testing {

inline CalendarSeconds Midnight(int year, int month, int day) {
  DateTime d;
  d.Year = static_cast<std::uint16_t>(year);
  d.Month = static_cast<std::uint16_t>(month);
  d.Day = static_cast<std::uint16_t>(day);
  return PackDateTime(d);
}

}  // namespace feteroll::testing
