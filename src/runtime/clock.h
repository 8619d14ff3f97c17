// The clock: the local date and time from one reading.
#pragma once

#include "calendar/calendar.h"

namespace feteroll {

// Year to second and the weekday, read once, so midnight cannot fall between
// the date and the time. Which clock is linked in decides where it comes
// from: the system's, or a fixed one for test builds.
DateTime ReadSystemClock();

}  // namespace feteroll
