// The real program against the independent model on random inputs: the
// same report, or the same refusal of a template that sets no slot, which
// leaves the old report as it was; without options and with each choice of
// leap day and week start.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/random_runs.h"

namespace feteroll::e2e {
namespace {

// What a case passes on the command line before its three files, and the
// choices those options make.
struct CaseOptions {
  std::vector<std::string> Args;
  model::Choices Choices;
};

// Runs the fixed-clock program on `count` random cases drawn from `seed`,
// each with the options `options` gives for its number, in a folder whose
// old report is "old\r\n", and holds the status and the report to the
// model's. A quiet case also prints nothing.
void ExpectTheModelsReports(std::uint32_t seed, int count, const std::function<CaseOptions(int)>& options) {
  feteroll::testing::RandomInputs random(seed);
  for (int i = 0; i < count; ++i) {
    const RandomRun c = NextRandomRun(random);
    CaseOptions o = options(i);
    const bool quiet = std::find(o.Args.begin(), o.Args.end(), "-q") != o.Args.end();
    TempDir dir;
    const std::string report = dir.Put("r.txt", "old\r\n");
    for (const std::string& name : {dir.Put("u.dat", c.Users), report, dir.Put("t.tpl", c.Template)}) {
      o.Args.push_back(name);
    }
    const RunResult r = RunOn(c.ClockText, o.Args);
    const std::optional<std::string> expected = model::Report(c.Users, c.Template, c.Clock, o.Choices);
    const std::string on = "case " + std::to_string(i) + " on " + c.ClockText;
    ASSERT_EQ(r.ExitCode, expected ? 0 : 5) << on << ": " << r.Err;
    ASSERT_EQ(TempDir::Get(report), expected.value_or("old\r\n")) << on;
    if (quiet) {
      ASSERT_EQ(r.Out, "") << on;
    }
  }
}

TEST(ModelThroughTheProgram, RandomRunsMatchByteForByte) {
  ExpectTheModelsReports(7, 150, [](int) { return CaseOptions{}; });
}

// The real program on random inputs under each choice of leap day and week
// start, given as options, against the model. Every fourth case passes no
// option, and the last kind is also quiet.
TEST(ModelThroughTheProgram, RandomRunsWithOptionsMatchByteForByte) {
  ExpectTheModelsReports(24, 120, [](int i) {
    CaseOptions o{{}, {i % 2 == 1, i % 4 >= 2}};
    if (o.Choices.Feb28) {
      o.Args.emplace_back("--leap-day=feb28");
    } else if (i % 4 == 2) {
      o.Args.emplace_back("--leap-day=mar1");
    }
    if (o.Choices.Monday) {
      o.Args.emplace_back("--week-start=monday");
    } else if (i % 4 == 1) {
      o.Args.emplace_back("--week-start=sunday");
    }
    if (i % 4 == 3) {
      o.Args.emplace_back("-q");
    }
    return o;
  });
}

}  // namespace
}  // namespace feteroll::e2e
