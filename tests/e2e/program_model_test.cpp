// The real program against the independent model on random inputs.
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
    const std::vector<std::string> args = {dir.Put("u.dat", users), dir.Path("r.txt"), dir.Put("t.tpl", templ)};
    const RunResult r = RunOn(feteroll::testing::ClockText(clock), args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    ASSERT_EQ(TempDir::Get(args[1]), model::Report(users, templ, clock))
        << "case " << i << " on " << feteroll::testing::ClockText(clock);
  }
}

}  // namespace
}  // namespace feteroll::e2e
