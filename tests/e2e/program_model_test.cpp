// The real program against the independent model on random inputs: the
// same report, or the same refusal of a template that sets no slot, which
// leaves the old report as it was.
#include <optional>
#include <string>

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

}  // namespace
}  // namespace feteroll::e2e
