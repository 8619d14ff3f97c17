// The real program against the independent model on random inputs: the
// same report, or the same refusal of a template that sets no slot, which
// leaves the old report as it was; without options, with each choice of
// leap day and week start, and with a look-ahead.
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
// choices those options make; with LookAhead its template holds the
// days-until and ordinal-age tokens, its clock is in 2037 when In2037, and
// the preview's --if-birthday is held to the model's count of today's users.
struct CaseOptions {
  std::vector<std::string> Args;
  model::Choices Choices;
  bool LookAhead = false;
  bool In2037 = false;
};

// Runs the fixed-clock program on `count` random cases drawn from `seed`,
// each with the options `options` gives for its number, in a folder whose
// old report is "old\r\n", and holds the status and the report to the
// model's. A quiet case also prints nothing.
void ExpectTheModelsReports(std::uint32_t seed, int count, const std::function<CaseOptions(int)>& options) {
  feteroll::testing::RandomInputs random(seed);
  for (int i = 0; i < count; ++i) {
    CaseOptions o = options(i);
    const RandomRun c = NextRandomRun(random, o.LookAhead, o.In2037);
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
    if (o.LookAhead) {
      // The preview's --if-birthday on the same moment asks about every
      // chosen user, as the model counts them.
      std::vector<std::string> preview(o.Args.begin(), o.Args.end() - 3);
      preview.insert(preview.end(), {"--if-birthday", c.ClockText.substr(0, 10), c.ClockText.substr(11),
                                     o.Args[o.Args.size() - 3], o.Args.back()});
      const RunResult p = RunChild(kPreviewProgram, preview);
      const int chosenToday = model::ChosenToday(c.Users, c.Clock, o.Choices);
      ASSERT_EQ(p.ExitCode, !expected ? 5 : chosenToday > 0 ? 0 : 1) << on << ": " << p.Err;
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

// A look-ahead of 0 to 366 days, given as --ahead (now and then twice, the
// last one counting), with the days-until and ordinal-age tokens in the
// template; every third clock in 2037, where the look-ahead meets the
// clock's last day, and the leap-day and week choices in turn.
TEST(ModelThroughTheProgram, RandomRunsWithALookAheadMatchByteForByte) {
  ExpectTheModelsReports(2027, 150, [](int i) {
    const int ahead = i % 5 == 0 ? i % 8 : (i * 97) % 367;
    CaseOptions o{{"--ahead=" + std::to_string(ahead)}, {i % 2 == 1, i % 4 >= 2, ahead}, true, i % 3 == 0};
    if (i % 7 == 0) {
      o.Args.insert(o.Args.begin(), "--ahead=200");
    }
    if (o.Choices.Feb28) {
      o.Args.emplace_back("--leap-day=feb28");
    }
    if (o.Choices.Monday) {
      o.Args.emplace_back("--week-start=monday");
    }
    return o;
  });
}

}  // namespace
}  // namespace feteroll::e2e
