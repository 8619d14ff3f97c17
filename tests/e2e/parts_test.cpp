// A user file large enough to be read in several parts at once: the parts'
// tables are joined in file order, so the report lists the first 200 chosen
// users of the whole file and counts the rest, exactly as a plain scan does.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "e2e/fixture.h"
#include "support/model.h"

namespace feteroll::e2e {
namespace {

TEST(PartedScan, JoinsThePartsInFileOrder) {
  // 60,000 records (41 MB), one chosen every 250 records: the first 200
  // chosen users reach into every part, and 40 are left out.
  std::string users;
  users.reserve(std::size_t{60'000} * kUserRecordSize);
  for (int i = 0; i < 60'000; ++i) {
    char date[12];
    std::snprintf(date, sizeof date, "03-%02d-%02d", 1 + (i / 250) % 28, (i / 250) % 100);
    const bool chosen = i % 250 == 0;
    users += Users({{"u" + std::to_string(i), "Name " + std::to_string(i), "", chosen ? date : "07-01", 0}});
  }
  const std::string templ = "1 ~&T ~&H\r\n4 ~&H ~#M-~#D ~#A\r\n5 ~&H ~#M-~#D ~#A\r\n6 ~&H ~#M-~#D ~#A\r\n9 ~&T\r\n";
  TempDir dir;
  const std::vector<std::string> args = {dir.Put("u.dat", users), dir.Path("r.txt"), dir.Put("t.tpl", templ)};
  const RunResult r = RunOn("1995-03-10 08:00:00", args);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("\n* 40 more chosen users were left out: the birthday table holds 200.\n"), std::string::npos);
  EXPECT_EQ(std::optional(TempDir::Get(args[1])), model::Report(users, templ, {1995, 3, 10, 8, 0, 0}));
}

}  // namespace
}  // namespace feteroll::e2e
