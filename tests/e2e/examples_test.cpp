// The shipped examples: each template, run on the example user file on the
// date the README states, gives the committed report byte for byte; the
// README says how to reproduce it with feteroll-preview, and shows the
// report or the template where it teaches them.
#include <string>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

// The template's lines without its comments.
std::string SlotLines(const std::string& templ) {
  const std::string text = WithoutCr(templ);
  std::string slots;
  std::size_t from = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
    if (text[from] != ';') {
      slots += text.substr(from, end - from + 1);
    }
    from = end + 1;
  }
  return slots;
}

struct Example {
  const char* Name;
  bool ReadmeShowsReport;
  bool ReadmeShowsTemplate;
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.Name; }

class ShippedExample : public ::testing::TestWithParam<Example> {
 protected:
  [[nodiscard]] std::string Template() const { return kSourceDir + "/examples/" + GetParam().Name + ".tpl"; }
  [[nodiscard]] std::string CommittedReport() const {
    return TempDir::Get(kSourceDir + "/examples/" + GetParam().Name + ".report.txt");
  }
  // The example user file, made from its list as the build makes it.
  [[nodiscard]] std::string MakeUsers(const TempDir& dir) const {
    std::string users = dir.Path("users.dat");
    const RunResult made = RunChild(kUsersProgram, {"make", kSourceDir + "/examples/users.txt", users});
    EXPECT_EQ(made.ExitCode, 0) << made.Err;
    return users;
  }
};

TEST_P(ShippedExample, ReproducesItsReportAndTheReadme) {
  TempDir dir;
  const std::string users = MakeUsers(dir);
  const RunResult r = RunOn("2026-03-11 08:00:00", {users, dir.Path("report.txt"), Template()});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string report = TempDir::Get(dir.Path("report.txt"));
  EXPECT_EQ(report, CommittedReport());

  const std::string readme = TempDir::Get(kSourceDir + "/README.md");
  if (GetParam().ReadmeShowsReport) {
    EXPECT_NE(readme.find(WithoutCr(report)), std::string::npos) << "README lacks the report";
  }
  if (GetParam().ReadmeShowsTemplate) {
    EXPECT_NE(readme.find(SlotLines(TempDir::Get(Template()))), std::string::npos) << "README lacks the template";
  }
}

TEST_P(ShippedExample, ReadmeNamesThePreviewThatReproducesIt) {
  const std::string command = std::string("feteroll-preview 2026-03-11 users.dat ") + GetParam().Name + ".tpl";
  EXPECT_NE(TempDir::Get(kSourceDir + "/README.md").find(command), std::string::npos) << command;
  TempDir dir;
  const RunResult r = RunChild(kPreviewProgram, {"2026-03-11", MakeUsers(dir), Template()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, CommittedReport());
  EXPECT_EQ(r.Err, "");
}

INSTANTIATE_TEST_SUITE_P(Templates, ShippedExample,
                         ::testing::Values(Example{"plain", false, true}, Example{"boxed", true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace feteroll::e2e
