// The install: `cmake --install` of this build tree puts the three programs,
// the compressed man pages, the examples, the copyright file and the
// changelog where a distribution wants them, and nothing else; the installed
// programs run on the installed examples.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include <gmock/gmock.h>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kDoc = "share/doc/feteroll/";
const std::string kExamples = kDoc + "examples/";

const std::vector<std::string> kPrograms = {"bin/feteroll", "bin/feteroll-preview", "bin/feteroll-users"};
const std::vector<std::string> kManPages = {"feteroll.1", "feteroll-preview.1", "feteroll-users.1"};
// Installed as they are in examples/.
const std::vector<std::string> kExampleSources = {"README.md",        "boxed.report.txt", "boxed.tpl",
                                                  "demo.tpl",         "feteroll.cron",    "feteroll.timer",
                                                  "plain.report.txt", "plain.tpl",        "users.txt"};

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = RunChild(kCmake, {"--install", kBuildDir, "--prefix", prefix_.Root().string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  }
  [[nodiscard]] std::string Path(const std::string& relative) const { return (prefix_.Root() / relative).string(); }
  [[nodiscard]] std::string Get(const std::string& relative) const { return TempDir::Get(Path(relative)); }
  static std::string Gunzip(const std::string& path) {
    const RunResult r = RunChild(kGzip, {"-dc", path});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return r.Out;
  }

 private:
  TempDir prefix_;
};

TEST_F(Installed, HoldsExactlyThePackageFilesWithTheirModes) {
  std::set<std::string> expected(kPrograms.begin(), kPrograms.end());
  for (const std::string& page : kManPages) {
    expected.insert("share/man/man1/" + page + ".gz");
  }
  for (const std::string& name : kExampleSources) {
    expected.insert(kExamples + name);
  }
  expected.insert(kExamples + "users.dat");
  expected.insert(kExamples + "feteroll.service");
  expected.insert(kDoc + "copyright");
  expected.insert(kDoc + "changelog.gz");
  // The locale module, loaded only for --locale: read-only, as a library.
  expected.insert("lib/feteroll/modules/feteroll-locale.so");

  std::set<std::string> found;
  const fs::path root = Path("");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    if (entry.is_directory()) {
      EXPECT_EQ(st.st_mode & 07777, 0755U) << relative;
      continue;
    }
    found.insert(relative);
    const bool program = relative.rfind("bin/", 0) == 0;
    EXPECT_EQ(st.st_mode & 07777, program ? 0755U : 0644U) << relative;
  }
  EXPECT_EQ(found, expected);
}

TEST_F(Installed, ExamplesAreTheShippedFiles) {
  for (const std::string& name : kExampleSources) {
    EXPECT_EQ(Get(kExamples + name), TempDir::Get(kSourceDir + "/examples/" + name)) << name;
  }
  // The README names where they are after either way of installing.
  const std::string readme = TempDir::Get(kSourceDir + "/README.md");
  for (const std::string prefix : {"/usr/", "/usr/local/"}) {
    EXPECT_THAT(readme, HasSubstr(prefix + kExamples.substr(0, kExamples.size() - 1))) << prefix;
  }
}

// The systemd unit runs the program where this install put it, whatever the
// prefix: its template with the installed bin folder in the program's path.
TEST_F(Installed, SystemdUnitNamesTheInstalledProgram) {
  std::string unit = TempDir::Get(kSourceDir + "/examples/feteroll.service.in");
  const std::string name = "@FETEROLL_BINDIR@";
  unit.replace(unit.find(name), name.size(), Path("bin"));
  EXPECT_EQ(Get(kExamples + "feteroll.service"), unit);
  EXPECT_THAT(unit, HasSubstr("\nExecStart=" + Path("bin/feteroll") + " -q "));
}

// gzip -9n: maximum compression (XFL 2), no file name and no time stamp in
// the header, so that the package's bytes do not depend on when it was built.
TEST_F(Installed, ManPagesAndChangelogAreCompressedReproducibly) {
  std::vector<std::pair<std::string, std::string>> files = {{kDoc + "changelog.gz", "/packaging/changelog"}};
  for (const std::string& page : kManPages) {
    files.emplace_back("share/man/man1/" + page + ".gz", "/man/" + page);
  }
  for (const auto& [installed, source] : files) {
    const std::string gz = Get(installed);
    ASSERT_GE(gz.size(), 10U) << installed;
    EXPECT_EQ(gz.substr(0, 3), "\x1f\x8b\x08") << installed;
    EXPECT_EQ(gz[3] & 0x08, 0) << installed << " holds a file name";
    EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << installed << " holds a time stamp";
    EXPECT_EQ(gz[8], '\x02') << installed << " is not compressed with -9";
    EXPECT_EQ(Gunzip(Path(installed)), TempDir::Get(kSourceDir + source)) << installed;
  }
}

TEST_F(Installed, ChangelogStartsWithThisVersion) {
  const std::string changelog = Gunzip(Path(kDoc + "changelog.gz"));
  EXPECT_EQ(changelog.rfind(std::string("feteroll (") + kVersion + ") ", 0), 0U) << changelog;
}

// The machine-readable copyright file carries the licence of LICENSE, word
// for word, as its License paragraph.
TEST_F(Installed, CopyrightIsMachineReadableAndHoldsTheLicense) {
  const std::string copyright = Get(kDoc + "copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0U);
  EXPECT_THAT(copyright, HasSubstr("\nFiles: *\nCopyright: 2026 The FETEROLL developers\nLicense: Expat\n"));

  const std::string license = TempDir::Get(kSourceDir + "/LICENSE");
  EXPECT_THAT(license, HasSubstr("\nCopyright (c) 2026 The FETEROLL developers\n"));
  const std::string terms = license.substr(license.find("Permission is hereby granted"));
  std::string paragraph = "\nLicense: Expat\n";
  std::size_t from = 0;
  for (std::size_t end = terms.find('\n'); end != std::string::npos; end = terms.find('\n', from)) {
    paragraph += end == from ? " .\n" : " " + terms.substr(from, end - from + 1);
    from = end + 1;
  }
  EXPECT_TRUE(copyright.ends_with(paragraph)) << paragraph;
}

// feteroll's --version prints its banner, whose "v2.00" is the program's own
// text, and the companions print the package's version: each man page quotes
// the line its program prints.
TEST_F(Installed, ManPagesQuoteWhatVersionPrints) {
  for (const std::string program : {"feteroll", "feteroll-preview", "feteroll-users"}) {
    const RunResult r = RunChild(Path("bin/" + program), {"--version"});
    EXPECT_EQ(r.ExitCode, 0) << program;
    const std::size_t start = r.Out.find_first_not_of('\n');
    const std::string line = r.Out.substr(start, r.Out.find('\n', start) - start);
    std::string page = Gunzip(Path("share/man/man1/" + program + ".1.gz"));
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
      page.erase(at, 1);  // a man page's \- is the program's -
    }
    EXPECT_THAT(page, HasSubstr(line)) << program;
  }
}

TEST_F(Installed, ProgramsRunOnTheInstalledExamples) {
  TempDir work;
  const RunResult made =
      RunChild(Path("bin/feteroll-users"), {"make", Path(kExamples + "users.txt"), work.Path("users.dat")});
  EXPECT_EQ(made.ExitCode, 0) << made.Err;
  EXPECT_EQ(TempDir::Get(work.Path("users.dat")), Get(kExamples + "users.dat"));

  for (const std::string name : {"plain", "boxed"}) {
    const RunResult r = RunChild(Path("bin/feteroll-preview"),
                                 {"2026-03-11", Path(kExamples + "users.dat"), Path(kExamples + name + ".tpl")});
    EXPECT_EQ(r.ExitCode, 0) << name << ": " << r.Err;
    EXPECT_EQ(r.Out, Get(kExamples + name + ".report.txt")) << name;
  }

  const RunResult run = RunChild(
      Path("bin/feteroll"), {Path(kExamples + "users.dat"), work.Path("report.txt"), Path(kExamples + "demo.tpl")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(TempDir::Get(work.Path("report.txt")), HasSubstr(" birthdays in "));
}

// A newcomer's first day with the installed programs: a list of their own,
// with the mistakes the companion mends or warns about, made into a user file; today's
// report; January's by the preview; and each man page, read from where it
// was installed, renders without a warning.
TEST_F(Installed, OwnListToReportAndPreviewAndManPages) {
  TempDir work;
  const std::string list = work.Put("users.txt",
                                    "# handle|real name|location|birth date|flags\n"
                                    "ada|Ada Quill|Port Tallow|01-15-84|0\n"
                                    "iso|Iso Dated|Saltmere|1990/01/20|0\n"
                                    "long|" +
                                        std::string(70, 'n') +
                                        "|Eskerfield|01-16|0\n"
                                        "half|Half Line\n");
  const RunResult made = RunChild(Path("bin/feteroll-users"), {"make", list, work.Path("users.dat")});
  EXPECT_EQ(made.ExitCode, 0) << made.Err;
  // The date year first is written month first, as feteroll reads it.
  EXPECT_THAT(made.Err, Not(HasSubstr(list + ":3:")));
  EXPECT_THAT(made.Err, HasSubstr(list + ":4: warning: real name is 70 characters, cut to 67"));
  EXPECT_THAT(made.Err, HasSubstr(list + ":5: warning: 2 fields, 5 expected"));

  const std::string templ =
      work.Put("birthdays.tpl",
               "1 Birthdays in ~!L\r\n4 ~#M/~#D ~&R\r\n5 ~#M/~#D ~&R\r\n6 ~#M/~#D ~&R, today\r\n9 ~&T birthdays.\r\n");
  const RunResult today = RunChild(Path("bin/feteroll"), {work.Path("users.dat"), work.Path("report.txt"), templ});
  EXPECT_EQ(today.ExitCode, 0) << today.Err;
  EXPECT_THAT(TempDir::Get(work.Path("report.txt")), HasSubstr(" birthdays.\r\n"));

  // The report shows the first 36 characters of a real name.
  const RunResult january = RunChild(Path("bin/feteroll-preview"), {"2027-01-15", work.Path("users.dat"), templ});
  EXPECT_EQ(january.ExitCode, 0) << january.Err;
  EXPECT_EQ(january.Out, "Birthdays in January\r\n01/15 Ada Quill, today\r\n01/16 " + std::string(36, 'n') +
                             "\r\n01/20 Iso Dated\r\n3 birthdays.\r\n");

  if (::access("/usr/bin/groff", X_OK) != 0) {
    GTEST_SKIP() << "groff is not installed (Debian package groff-base): the man pages were not rendered";
  }
  for (const std::string& page : kManPages) {
    const RunResult groff = RunChild(
        "/bin/sh", {"-c", R"("$0" -dc "$1" | groff -man -ww -z)", kGzip, Path("share/man/man1/" + page + ".gz")});
    EXPECT_EQ(groff.ExitCode, 0) << page << ": " << groff.Err;
    EXPECT_EQ(groff.Err, "") << page;
  }
}

// The README's uninstall: the manifest of `cmake --install` lists each file it
// put, and the README's command removes them all, leaving only folders. This
// install names its component, so that its manifest is its own and not the one
// the other install tests write at the same time.
TEST(Uninstall, ReadmeCommandRemovesEveryInstalledFile) {
  const std::string readme = TempDir::Get(kSourceDir + "/README.md");
  const std::size_t start = readme.find("`xargs ");
  ASSERT_NE(start, std::string::npos) << "the README does not say how to uninstall";
  std::string command = readme.substr(start + 1, readme.find('`', start + 1) - start - 1);
  const std::string readmeManifest = "build/release/install_manifest.txt";
  const std::string manifest = std::string(kBuildDir) + "/install_manifest_Unspecified.txt";
  const std::size_t manifestAt = command.find(readmeManifest);
  const std::size_t sudoAt = command.find("sudo ");
  ASSERT_TRUE(manifestAt != std::string::npos && sudoAt < manifestAt) << command;
  command.replace(manifestAt, readmeManifest.size(), manifest);
  command.erase(sudoAt, 5);

  TempDir prefix;
  const RunResult installed =
      RunChild(kCmake, {"--install", kBuildDir, "--prefix", prefix.Root().string(), "--component", "Unspecified"});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Out << installed.Err;
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.Root())) {
    if (!entry.is_directory()) {
      files.insert(entry.path().string());
    }
  }
  std::set<std::string> listed;
  std::istringstream lines(TempDir::Get(manifest));
  for (std::string line; std::getline(lines, line);) {
    listed.insert(line);
  }
  EXPECT_EQ(listed, files);

  const RunResult removed = RunChild("/bin/sh", {"-c", command});
  EXPECT_EQ(removed.ExitCode, 0) << command << ": " << removed.Err;
  fs::remove(manifest);
  for (const auto& entry : fs::recursive_directory_iterator(prefix.Root())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path() << " is left";
  }
}

}  // namespace
}  // namespace feteroll::e2e
