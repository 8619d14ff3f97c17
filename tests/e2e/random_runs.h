// Random cases for the end-to-end tests that hold the programs to the
// model: a clock reading, and a user file and a template drawn for it.
#pragma once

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
inline RandomRun NextRandomRun(feteroll::testing::RandomInputs& random) {
  RandomRun run;
  run.Clock = random.Clock();
  run.ClockText = feteroll::testing::ClockText(run.Clock);
  run.Users = random.Users(run.Clock);
  run.Template = random.Template();
  return run;
}

}  // namespace feteroll::e2e
