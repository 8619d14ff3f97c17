// The real program against the independent model on random inputs: the
// same report, or the same refusal of a template that sets no slot, which
// leaves the old report as it was; without options and with each choice of
// leap day and week start.
#include <optional>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "support/random_inputs.h"

namespace feteroll::e2e {
namespace {

TEST(ModelThroughTheProgram, RandomRunsMatchByteForByte) {
  feteroll::testing::RandomInputs random(7);
  for (int i = 0; i < 150; ++i) {
    const model::Fields clock = random.Clock();
    const std::string users = random.Users(clock);
    const std::string templ = random.Template();
    TempDir dir;
    const std::vector<std::string> args = {dir.Put("u.dat", users), dir.Put("r.txt", "old\r\n"),
                                           dir.Put("t.tpl", templ)};
    const RunResult r = RunOn(feteroll::testing::ClockText(clock), args);
    const std::optional<std::string> expected = model::Report(users, templ, clock);
    ASSERT_EQ(r.ExitCode, expected ? 0 : 5) << "case " << i << ": " << r.Err;
    ASSERT_EQ(TempDir::Get(args[1]), expected.value_or("old\r\n"))
        << "case " << i << " on " << feteroll::testing::ClockText(clock);
  }
}

// The real program on random inputs under each choice of leap day and week
// start, given as options, against the model. Every fourth case passes no
// option, and the last kind is also quiet.
TEST(ModelThroughTheProgram, RandomRunsWithOptionsMatchByteForByte) {
  feteroll::testing::RandomInputs random(24);
  for (int i = 0; i < 120; ++i) {
    const model::Fields clock = random.Clock();
    const std::string users = random.Users(clock);
    const std::string templ = random.Template();
    const model::Choices choices{i % 2 == 1, i % 4 >= 2};
    std::vector<std::string> args;
    if (choices.Feb28) {
      args.emplace_back("--leap-day=feb28");
    } else if (i % 4 == 2) {
      args.emplace_back("--leap-day=mar1");
    }
    if (choices.Monday) {
      args.emplace_back("--week-start=monday");
    } else if (i % 4 == 1) {
      args.emplace_back("--week-start=sunday");
    }
    if (i % 4 == 3) {
      args.emplace_back("-q");
    }
    TempDir dir;
    const std::string report = dir.Put("r.txt", "old\r\n");
    for (const std::string& name : {dir.Put("u.dat", users), report, dir.Put("t.tpl", templ)}) {
      args.push_back(name);
    }
    const RunResult r = RunOn(feteroll::testing::ClockText(clock), args);
    const std::optional<std::string> expected = model::Report(users, templ, clock, choices);
    const std::string on = "case " + std::to_string(i) + " on " + feteroll::testing::ClockText(clock);
    ASSERT_EQ(r.ExitCode, expected ? 0 : 5) << on << ": " << r.Err;
    ASSERT_EQ(TempDir::Get(report), expected.value_or("old\r\n")) << on;
    if (i % 4 == 3) {
      ASSERT_EQ(r.Out, "") << on;
    }
  }
}

}  // namespace
}  // namespace feteroll::e2e
