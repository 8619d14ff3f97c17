// The shipped examples: each template, run on the example user file on the
// date the README states, gives the committed report byte for byte, and the
// README shows that template and that report.
#include <string>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

const std::string kSource = FETEROLL_SOURCE_DIR;

std::string WithoutCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

class ShippedExample : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedExample, ReproducesItsReportAndTheReadme) {
  TempDir dir;
  const std::string users = dir.Path("users.dat");
  ASSERT_EQ(RunChild(FETEROLL_MKUSERS_BIN, {"--list", kSource + "/examples/users.txt", users}).ExitCode, 0);
  const std::string name = GetParam();
  const std::string templ = kSource + "/examples/" + name + ".tpl";
  const RunResult r = RunOn("2026-03-11 08:00:00", {users, dir.Path("report.txt"), templ});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string report = TempDir::Get(dir.Path("report.txt"));
  EXPECT_EQ(report, TempDir::Get(kSource + "/examples/" + name + ".report.txt"));

  const std::string readme = TempDir::Get(kSource + "/README.md");
  EXPECT_NE(readme.find(WithoutCr(report)), std::string::npos) << "README lacks the " << name << " report";
  std::string slots;
  for (const std::string& line : {WithoutCr(TempDir::Get(templ))}) {
    std::size_t from = 0;
    for (std::size_t end = line.find('\n'); end != std::string::npos; end = line.find('\n', from)) {
      if (line[from] != ';') {
        slots += line.substr(from, end - from + 1);
      }
      from = end + 1;
    }
  }
  EXPECT_NE(readme.find(slots), std::string::npos) << "README lacks the " << name << " template";
}

INSTANTIATE_TEST_SUITE_P(Templates, ShippedExample, ::testing::Values("plain", "boxed"));

}  // namespace
}  // namespace feteroll::e2e
