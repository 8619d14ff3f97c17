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

// 60,000 records (41 MB): read in as many parts as there are cores, up to 8;
// the last part holds records 52,500 on at the most.
struct PartedFile {
  const char* Name;
  bool (*Chosen)(int record);
  int LeftOut;
};

TEST(PartedScan, JoinsThePartsInFileOrder) {
  const PartedFile cases[] = {
      // One chosen every 250 records: the first 200 reach into every part.
      {"chosen throughout", [](int i) { return i % 250 == 0; }, 40},
      // 50 in the first part, 300 in the last: that part alone chooses more
      // than its table holds, and its own left-out count joins the total.
      {"one part alone chooses more than 200", [](int i) { return i < 50 || (i >= 59'000 && i < 59'300); }, 150},
  };
  const std::string templ = "1 ~&T ~&H\r\n4 ~&H ~#M-~#D ~#A\r\n5 ~&H ~#M-~#D ~#A\r\n6 ~&H ~#M-~#D ~#A\r\n9 ~&T\r\n";
  for (const PartedFile& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string users;
    users.reserve(std::size_t{60'000} * kUserRecordSize);
    for (int i = 0; i < 60'000; ++i) {
      char date[12];
      std::snprintf(date, sizeof date, "03-%02d-%02d", 1 + (i / 250) % 28, (i / 250) % 100);
      users += Users({{"u" + std::to_string(i), "Name " + std::to_string(i), "", c.Chosen(i) ? date : "07-01", 0}});
    }
    TempDir dir;
    const std::vector<std::string> args = {dir.Put("u.dat", users), dir.Path("r.txt"), dir.Put("t.tpl", templ)};
    const RunResult r = RunOn("1995-03-10 08:00:00", args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("\n* " + std::to_string(c.LeftOut) +
                         " more chosen users were left out: the birthday table holds 200.\n"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(std::optional(TempDir::Get(args[1])), model::Report(users, templ, {1995, 3, 10, 8, 0, 0}));
  }
}

}  // namespace
}  // namespace feteroll::e2e
