// The README's "Your first report", run as written in a fresh home folder
// with the build tree's programs first on PATH: every command succeeds and
// every output it shows is what the command before it prints. And the daily
// runs that the examples ship: the crontab line and the systemd service
// write the report in the folder the README sets up without a word, and the
// crontab's birthday line prints the report on a birthday alone.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>

#include "e2e/faked_clock.h"
#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The build tree's folders of feteroll, feteroll-users and feteroll-preview,
// then the system's.
std::string BuildPath() {
  std::string path;
  for (const std::string& program : {kProgram, kUsersProgram, kPreviewProgram}) {
    if (!program.empty()) {
      path += fs::path(program).parent_path().string() + ":";
    }
  }
  return path + "/usr/bin:/bin";
}

struct Block {
  std::string Language;  // "sh" for commands, "" for what they print
  std::string Text;
};

// The fenced blocks of a Markdown text, in order.
std::vector<Block> FencedBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      if (!inside) {
        blocks.push_back({line.substr(3), ""});
      }
      inside = !inside;
    } else if (inside) {
      blocks.back().Text += line + "\n";
    }
  }
  return blocks;
}

std::string Section(const std::string& markdown, const std::string& heading) {
  const std::size_t start = markdown.find("\n## " + heading + "\n");
  if (start == std::string::npos) {
    return "";
  }
  const std::size_t end = markdown.find("\n## ", start + 1);
  return markdown.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Readme, FirstReportCommandsRunAsWritten) {
  const std::vector<Block> blocks = FencedBlocks(Section(TempDir::Get(kSourceDir + "/README.md"), "Your first report"));
  // One shell runs the command blocks in order, as a reader types them, and
  // marks where each block's output ends.
  std::string script = "set -euo pipefail\n";
  std::vector<std::string> commands;  // the command blocks
  std::vector<std::string> shown;     // per command block: the output the README shows after it
  for (const Block& block : blocks) {
    if (block.Language == "sh") {
      script += block.Text + "printf '\\036\\n'\n";
      commands.push_back(block.Text);
      shown.emplace_back();
    } else if (block.Language.empty() && !shown.empty()) {
      shown.back() = block.Text;
    }
  }
  ASSERT_GE(shown.size(), 4U) << "README's first report has too few commands";

  TempDir home;
  RunOptions options;
  options.Env = {{"HOME", home.Root().string()}, {"PATH", BuildPath()}};
  const RunResult r = RunChild("/bin/bash", {"-c", script}, options);
  std::vector<std::string> outputs;
  std::size_t from = 0;
  for (std::size_t end = r.Out.find("\036\n"); end != std::string::npos; end = r.Out.find("\036\n", from)) {
    outputs.push_back(r.Out.substr(from, end - from));
    from = end + 2;
  }
  ASSERT_EQ(r.ExitCode, 0) << "command block " << outputs.size() + 1 << " failed:\n" << r.Err;
  ASSERT_EQ(outputs.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!shown[i].empty()) {
      EXPECT_EQ(WithoutCr(outputs[i]), shown[i]) << "command block " << i + 1;
    }
  }

  // The README says the list's only warning is Ivo's flags.
  EXPECT_THAT(r.Err, HasSubstr("users.txt:5: warning: flags 2 have the bit of value 2 set")) << r.Err;
  std::size_t warnings = 0;
  for (std::size_t at = r.Err.find("warning:"); at != std::string::npos; at = r.Err.find("warning:", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 1U) << r.Err;
  const fs::path folder = home.Root() / "birthdays";
  EXPECT_EQ(fs::file_size(folder / "users.dat"), 5U * 694U);
  const std::string report = TempDir::Get((folder / "report.txt").string());
  EXPECT_TRUE(report.ends_with(" birthdays.\r\n")) << report;
  // Report lines end in CR LF, and the README reads the report without the CRs.
  const auto read = std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
    return c.find("tr -d '\\r' <report.txt") != std::string::npos;
  });
  ASSERT_NE(read, commands.end()) << "README's first report does not read the report without its CRs";
  const std::string& withoutCrs = outputs[read - commands.begin()];
  EXPECT_TRUE(withoutCrs.ends_with(WithoutCr(report))) << withoutCrs;
  EXPECT_EQ(withoutCrs.find('\r'), std::string::npos) << withoutCrs;
}

// A home folder laid out as the README's first report leaves it.
struct BirthdaysHome {
  TempDir Home;
  fs::path Folder = Home.Root() / "birthdays";

  BirthdaysHome() {
    fs::create_directory(Folder);
    const RunResult made =
        RunChild(kUsersProgram, {"make", kSourceDir + "/examples/users.txt", (Folder / "users.dat").string()});
    EXPECT_EQ(made.ExitCode, 0);
    fs::copy_file(kSourceDir + "/examples/plain.tpl", Folder / "birthdays.tpl");
  }
  [[nodiscard]] RunResult Shell(const std::string& command,
                                std::vector<std::pair<std::string, std::string>> env = {}) const {
    RunOptions options;
    options.Env = std::move(env);
    options.Env.insert(options.Env.end(), {{"HOME", Home.Root().string()}, {"PATH", BuildPath()}});
    return RunChild("/bin/sh", {"-c", command}, options);
  }
  void ExpectReport() const {
    EXPECT_TRUE(TempDir::Get((Folder / "report.txt").string()).ends_with(" birthdays.\r\n"));
  }
};

// The lines of a shipped example file that are neither comments nor empty.
std::vector<std::string> SettingLines(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(TempDir::Get(kSourceDir + "/examples/" + name));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') {
      lines.push_back(line);
    }
  }
  return lines;
}

// The command of a crontab line: what follows its five time fields.
std::string CronCommand(const std::string& line) {
  std::istringstream fields(line);
  std::string field;
  for (int i = 0; i < 5; ++i) {
    fields >> field;
  }
  std::string command;
  std::getline(fields, command);
  return command;
}

TEST(DailyRun, CrontabLinesWriteTheReportQuietlyAndMailItOnABirthday) {
  // A PATH that reaches where `cmake --install` puts the program, then the
  // lines themselves; the README shows them as they are.
  const std::vector<std::string> lines = SettingLines("feteroll.cron");
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], "PATH=/usr/local/bin:/usr/bin:/bin");
  EXPECT_THAT(TempDir::Get(kSourceDir + "/README.md"),
              HasSubstr("\n" + lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"));

  // The daily run prints nothing, so cron mails nothing, and writes the report.
  BirthdaysHome h;
  for (int day = 0; day < 2; ++day) {
    const RunResult r = h.Shell(CronCommand(lines[1]));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
  }
  h.ExpectReport();

  // The birthday line prints the report of the day on Ada's birthday
  // (March 11 in the examples) and nothing the day before.
  const std::optional<std::string> library = FakeTimeLibrary();
  if (!library) {
    GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  }
  const RunResult dated = h.Shell("cd \"$HOME/birthdays\" && feteroll-preview 2026-03-11 users.dat birthdays.tpl");
  ASSERT_THAT(dated.Out, HasSubstr("Ada Quillfeather"));
  for (const auto& [day, mailed] :
       {std::pair{"2026-03-11 07:00:00", dated.Out}, std::pair{"2026-03-10 07:00:00", std::string()}}) {
    const RunResult r = h.Shell(CronCommand(lines[2]), FakedClockAt(*library, day));
    EXPECT_EQ(r.ExitCode, mailed.empty() ? 1 : 0) << day << ": " << r.Err;
    EXPECT_EQ(r.Out, mailed) << day;
    EXPECT_EQ(r.Err, "") << day;
  }
}

// The unit as `cmake --install` makes it for a program installed in `bin`.
std::string UnitFor(const std::string& bin) {
  std::string unit = TempDir::Get(kSourceDir + "/examples/feteroll.service.in");
  const std::string name = "@FETEROLL_BINDIR@";
  unit.replace(unit.find(name), name.size(), bin);
  return unit;
}

TEST(DailyRun, SystemdServiceWritesTheReportQuietly) {
  std::string folder;
  std::string command;
  const std::string bin = fs::path(kProgram).parent_path().string();
  std::istringstream unit(UnitFor(bin));
  for (std::string line; std::getline(unit, line);) {
    if (line.rfind("WorkingDirectory=", 0) == 0) {
      folder = line.substr(line.find('=') + 1);
    } else if (line.rfind("ExecStart=", 0) == 0) {
      command = line.substr(line.find('=') + 1);
    }
  }
  ASSERT_EQ(folder.rfind("%h/", 0), 0U) << folder;
  ASSERT_EQ(command.rfind(bin + "/feteroll -q ", 0), 0U) << command;
  BirthdaysHome h;
  folder.replace(0, 2, h.Home.Root().string());
  const RunResult r = h.Shell("cd '" + folder + "' && exec " + command);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out + r.Err, "");
  h.ExpectReport();
}

}  // namespace
}  // namespace feteroll::e2e
