// Random cases for the end-to-end tests that hold the programs to the
// model: a clock reading, and a user file and a template drawn for it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "support/model.h"
#include "support/random_inputs.h"

namespace feteroll::e2e {

struct RandomRun {
  model::Fields Clock;
  std::string ClockText;  // "YYYY-MM-DD HH:MM:SS"
  std::string Users;
  std::string Template;
};

// The next case that `random` gives: the clock first, then the user file
// for it and the template, so that a seed always gives the same cases.
// With `lookAhead` the birth dates spread over the whole year and the
// template also holds the days-until and ordinal-age tokens; with `in2037`
// the clock is moved into the clock's last year.
inline RandomRun NextRandomRun(feteroll::testing::RandomInputs& random, bool lookAhead = false, bool in2037 = false) {
  RandomRun run;
  run.Clock = random.Clock();
  if (in2037) {
    run.Clock.Year = 2037;
    run.Clock.Day = std::min<std::uint16_t>(run.Clock.Day, 28);
  }
  run.ClockText = feteroll::testing::ClockText(run.Clock);
  run.Users = random.Users(run.Clock, lookAhead);
  run.Template = random.Template(lookAhead);
  return run;
}

}  // namespace feteroll::e2e
