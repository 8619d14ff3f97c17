// Every exit status of feteroll and feteroll-preview, one row a way of
// provoking it, as ARCHITECTURE.md's table of exit statuses lists them: what
// the run is given, what it prints on standard output and standard error,
// and what is in its folder after it. No run that fails changes the user
// file, the template or the old report, or leaves a file behind.
#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/faked_clock.h"
#include "e2e/fed_fifo.h"
#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

namespace fs = std::filesystem;

// What a row runs: the program, its arguments and how it is started, and
// the FIFO that feeds it, where it has one, which must outlive the run.
struct Call {
  Call(std::string program, std::vector<std::string> args) : Program(std::move(program)), Args(std::move(args)) {}
  std::string Program;
  std::vector<std::string> Args;
  RunOptions Options;
  std::string Skip;  // why the row cannot run here; empty where it can
  std::shared_ptr<FedFifo> Fed;
};

// feteroll on the fixed clock at `clock`, "YYYY-MM-DD[ HH:MM:SS]".
Call At(const std::string& clock, std::vector<std::string> args) {
  Call call{kFixedClockProgram, std::move(args)};
  call.Options.Env.emplace_back("FETEROLL_TEST_CLOCK", clock);
  return call;
}

// The text with the folder's paths in place of their names.
std::string Filled(std::string text, const RunFolder& f) {
  const std::pair<std::string, std::string> names[] = {
      {"{users}", f.UserFile}, {"{report}", f.Report}, {"{template}", f.Template}, {"{dir}", f.Dir.Root().string()}};
  for (const auto& [name, path] : names) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + path.size())) {
      text.replace(at, name.size(), path);
    }
  }
  return text;
}

// A row's way of provoking its status: `program` run on `args`, in which
// {users}, {report}, {template} and {dir} stand for the folder's paths as in
// the row's texts, and started with `options`.
std::function<Call(RunFolder&)> Runs(std::string program, std::vector<std::string> args, RunOptions options = {}) {
  return [program = std::move(program), args = std::move(args), options = std::move(options)](RunFolder& f) {
    Call call{program, args};
    for (std::string& arg : call.Args) {
      arg = Filled(arg, f);
    }
    call.Options = options;
    return call;
  };
}
// The same with feteroll on the fixed clock at `clock`.
std::function<Call(RunFolder&)> RunsAt(const std::string& clock, std::vector<std::string> args,
                                       RunOptions options = {}) {
  options.Env.emplace_back("FETEROLL_TEST_CLOCK", clock);
  return Runs(kFixedClockProgram, std::move(args), std::move(options));
}
// The folder's three files, as a run names them.
const std::vector<std::string> kFiles = {"{users}", "{report}", "{template}"};

// The shipped program on a stopped system clock that libfaketime fakes at
// `moment`, in UTC, with a template that shows the day it reads.
Call OnFakedClock(RunFolder& f, const std::string& moment) {
  Call call{kProgram, f.Args()};
  const std::optional<std::string> library = FakeTimeLibrary();
  if (!library) {
    call.Skip = "libfaketime is not installed (Debian package faketime)";
    return call;
  }
  f.Dir.Put("t.tpl", "1 ~!D\r\n");
  call.Options.Env = FakedClockAt(*library, moment);
  return call;
}

// The fixed-clock program at `clock` with a template that shows the day it reads.
Call OnFixedClock(RunFolder& f, const std::string& clock) {
  f.Dir.Put("t.tpl", "1 ~!D\r\n");
  return At(clock, f.Args());
}

// A run out of memory: a template larger than the address space it may use
// (a sparse file, so it costs no disk) makes its own allocations fail once
// it has started.
Call OutOfMemory(RunFolder& f, const std::string& program) {
  Call call = At(RunFolder::kToday, f.Args());
  call.Program = program;
  if (kAddressSanitizer) {
    call.Skip = "AddressSanitizer reserves terabytes of address space: no address-space limit lets it start";
  }
  fs::resize_file(f.Template, std::uintmax_t{64} << 20);
  call.Options.Limits = {{RLIMIT_AS, rlim_t{16} << 20}};
  return call;
}

// A report of 150 lines of 202 bytes, written where the file size limit
// lets only `limit` bytes be stored.
Call OverTheFileSizeLimit(RunFolder& f, rlim_t limit) {
  std::string many;
  for (int i = 0; i < 150; ++i) {
    many += Users({{"h" + std::to_string(i), std::string(36, 'n'), "", "03-14", 0}});
  }
  f.Dir.Put("users.dat", many);
  f.Dir.Put("t.tpl", "4 ~EL200~&R\r\n");
  Call call = At(RunFolder::kToday, f.Args());
  call.Options.Limits = {{RLIMIT_FSIZE, limit}};
  return call;
}

// The report's folder removed while the run waits for its template, a FIFO
// the test holds open.
Call FolderRemovedDuringTheRun(RunFolder& f) {
  const std::string out = f.Dir.Path("out");
  fs::create_directory(out);
  f.Dir.Put("out/report.txt", RunFolder::kOldReport);
  auto templ = std::make_shared<FedFifo>(f.Dir.Path("slow.tpl"), "4 ~&R ~#M/~#D\r\n", true);
  Call call = At(RunFolder::kToday, {f.UserFile, out + "/report.txt", f.Dir.Path("slow.tpl")});
  call.Fed = templ;
  call.Options.OnOutput = [out, templ](pid_t, const std::string& console) {
    if (console.find("Using template file") != std::string::npos && fs::exists(out)) {
      fs::remove_all(out);
      templ->Release();
    }
  };
  return call;
}

const std::string kUsage = Banner() + "Usage: <userfile> <output> <template>\n";
const std::string kOptions =
    "  --leap-day=mar1|feb28       a February 29 birthday in a common year falls on March 1 (the default)\n"
    "                              or on February 28\n"
    "  --week-start=sunday|monday  weeks run from Sunday to Saturday (the default) or Monday to Sunday\n"
    "  --ahead=N                   also list the birthdays from today through N days on (0 to 366)\n"
    "  --locale=TAG                dates and ordinals in the language of TAG (de, fr_FR, pt-BR), from CLDR\n";
const std::string kHelp = kUsage +
                          "Options, before the three names (\"--\" ends them; the last of a repeated one wins):\n"
                          "  -q, --quiet                 write nothing to standard output; errors still go to "
                          "standard error\n" +
                          kOptions + "  --help, --version           alone: this text, or the banner\n";
const std::string kPreviewHelp =
    kPreviewUsage +
    "DATE is YYYY-MM-DD, today or tomorrow (the local date).\n"
    "Options, before DATE or --check (\"--\" ends them; the last of a repeated one wins):\n"
    "  -q, --quiet                 write nothing to standard output: the status alone tells\n" +
    kOptions +
    "  --if-birthday               print the report only when a birthday is on DATE; otherwise status 1\n"
    "  --raw                       pass every byte to a terminal too, unchanged\n"
    "  --help, --version           alone: this text, or the version\n";
// The console of a run stopped while it reads its template.
const std::string kReadingTheTemplate = Progress() + "\nUsing template file {template}\n";
const std::string kNoSlot =
    "feteroll: template file \"{template}\" sets no slot: no line of it begins with a slot number from 1 to 10 (are "
    "the arguments in the right order?)\n";

struct StatusRow {
  StatusRow(int status, const char* name, std::function<Call(RunFolder&)> provoke, std::string out, std::string err,
            std::string report = RunFolder::kOldReport, std::vector<std::string> left = {})
      : Status(status),
        Name(name),
        Provoke(std::move(provoke)),
        Out(std::move(out)),
        Err(std::move(err)),
        Report(std::move(report)),
        Left(std::move(left)) {}
  int Status;
  const char* Name;  // how the status is provoked, as a test name
  std::function<Call(RunFolder&)> Provoke;
  // Standard output and standard error, where {users}, {report}, {template}
  // and {dir} stand for the paths of the folder's files and of the folder.
  std::string Out;
  std::string Err;
  std::string Report;             // the folder's report after the run
  std::vector<std::string> Left;  // what else is in the folder after it
};

void PrintTo(const StatusRow& row, std::ostream* os) { *os << row.Status << " " << row.Name; }

const StatusRow kRows[] = {
    // 0: the end of a run, --help and --version.
    {0, "ARunThatListsABirthday", RunsAt("1995-03-10 09:30:00", kFiles), SuccessConsole("{report}", "{template}"), "",
     RunFolder::kNewReport},
    {0, "Help", Runs(kProgram, {"--help"}), kHelp, ""},
    {0, "Version", Runs(kProgram, {"--version"}), Banner(), ""},
    {0, "PreviewHelp", Runs(kPreviewProgram, {"--help"}), kPreviewHelp, ""},
    {0, "PreviewVersion", Runs(kPreviewProgram, {"--version"}), "feteroll-preview " + kVersion + "\n", ""},
    // The clock's two ends, on the fixed clock and on the system clock.
    {0, "FixedClockAtTheFirstSecondOf1970", [](RunFolder& f) { return OnFixedClock(f, "1970-01-01 00:00:00"); },
     SuccessConsole("{report}", "{template}"), "", "January 1\r\n"},
    {0, "FixedClockAtTheLastSecondOf2037", [](RunFolder& f) { return OnFixedClock(f, "2037-12-31 23:59:59"); },
     SuccessConsole("{report}", "{template}"), "", "December 31\r\n"},
    {0, "SystemClockAtTheFirstSecondOf1970", [](RunFolder& f) { return OnFakedClock(f, "1970-01-01 00:00:00"); },
     SuccessConsole("{report}", "{template}"), "", "January 1\r\n"},
    {0, "SystemClockHalfASecondInto1970", [](RunFolder& f) { return OnFakedClock(f, "1970-01-01 00:00:00.5"); },
     SuccessConsole("{report}", "{template}"), "", "January 1\r\n"},
    {0, "SystemClockHalfASecondBefore2038", [](RunFolder& f) { return OnFakedClock(f, "2037-12-31 23:59:59.5"); },
     SuccessConsole("{report}", "{template}"), "", "December 31\r\n"},

    // 1: feteroll-preview --check on a template with a finding, named by its path as given.
    {1, "PreviewCheckFindsEmptySlots", Runs(kPreviewProgram, {"--check", "{template}"}),
     "{template}: no line for today's birthdays: slot 6 is empty\n"
     "{template}: no line for tomorrow's birthdays: slots 5 and 8 are empty, so they take slot 7, which is empty "
     "too\n"
     "{template}: no line for the rest of this week's birthdays: slot 5 is empty\n",
     ""},

    // 1: feteroll-preview --if-birthday on a day without a birthday prints nothing.
    {1, "PreviewIfBirthdayOnADayWithout",
     Runs(kPreviewProgram, {"--if-birthday", RunFolder::kToday, "{users}", "{template}"}), "", ""},

    // 2: a wrong argument count, or a preview's bad arguments. Nothing is opened.
    {2, "NoArgument", Runs(kProgram, {}), kUsage, ""},
    {2, "OneArgument", Runs(kProgram, {"a"}), kUsage, ""},
    {2, "AnOptionThatIsNone", Runs(kProgram, {"-h"}), kUsage, ""},
    {2, "TwoArguments", Runs(kProgram, {"a", "{dir}/r"}), kUsage, ""},
    {2, "FourArguments", Runs(kProgram, {"a", "{dir}/r", "c", "d"}), kUsage, ""},
    {2, "FiveArguments", Runs(kProgram, {"a", "{dir}/r", "c", "d", "e"}), kUsage, ""},
    {2, "HelpAndMore", Runs(kProgram, {"--help", "x"}), kUsage, ""},
    {2, "VersionAndMore", Runs(kProgram, {"--version", "x"}), kUsage, ""},
    {2, "HelpAndVersion", Runs(kProgram, {"--help", "--version"}), kUsage, ""},
    {2, "AnOptionWithAWrongValue", Runs(kProgram, {"--week-start=friday", "{users}", "{report}", "{template}"}), kUsage,
     "feteroll: bad value \"friday\" of option \"--week-start\": it is --week-start=sunday or "
     "--week-start=monday\n"},
    {2, "PreviewAtATimeThatIsNone", Runs(kPreviewProgram, {"1995-03-10", "25:00", "{users}", "{template}"}), "",
     "feteroll-preview: bad time \"25:00\": there is no such time of day\n" + kPreviewUsage},
    // A locale tag ICU has no data for, whatever the environment's locale.
    {2, "ALocaleICUDoesNotKnow", Runs(kProgram, {"--locale=xx", "{users}", "{report}", "{template}"}), kUsage,
     "feteroll: unknown locale \"xx\": ICU has no language \"xx\"\n"},
    {2, "PreviewALocaleICUDoesNotKnow",
     Runs(kPreviewProgram, {"--locale=de_QQ", RunFolder::kToday, "{users}", "{template}"},
          {.Env = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}}),
     "", "feteroll-preview: unknown locale \"de_QQ\": ICU has no region \"QQ\"\n" + kPreviewUsage},

    // 5: a file that cannot be opened, or a template that sets no slot; no
    // report is made, and none created where there was none.
    {5, "UserFileMissing", RunsAt(RunFolder::kToday, {"{dir}/none.dat", "{dir}/new.txt", "{template}"}),
     Banner() + "* Unable to open user file \"{dir}/none.dat\".\n",
     "feteroll: cannot open user file \"{dir}/none.dat\": No such file or directory\n"},
    {5, "AnOptionAmongThreeArgumentsIsAFileName", RunsAt(RunFolder::kToday, {"--help", "{report}", "{template}"}),
     Banner() + "* Unable to open user file \"--help\".\n",
     "feteroll: cannot open user file \"--help\": No such file or directory\n"},
    // --locale from a program whose locale module is not where it looks.
    {5,
     "TheLocaleModuleIsMissing",
     [](RunFolder& f) {
       return Call{CopyForEveryone(f.Dir, kPreviewProgram), {"--locale=de", RunFolder::kToday, f.UserFile, f.Template}};
     },
     "",
     "feteroll-preview: cannot find the locale module feteroll-locale.so (looked for {dir}/feteroll-locale.so, {dir}/" +
         kLocaleFromBin + "/feteroll-locale.so)\n",
     RunFolder::kOldReport,
     {"feteroll-preview"}},
    {5, "TemplateThatSetsNoSlot",
     [](RunFolder& f) {
       f.Dir.Put("t.tpl", RunFolder::kNewReport);  // an earlier report in the template's place
       return At(RunFolder::kToday, {f.UserFile, f.Dir.Path("new.txt"), f.Template});
     },
     kReadingTheTemplate, kNoSlot},
    {5, "ReportAndTemplateSwapped",
     [](RunFolder& f) {
       f.Dir.Put("report.txt", "4 ~&R ~#M/~#D\r\n");  // the template in the report's place, and the other way round
       f.Dir.Put("t.tpl", RunFolder::kOldReport);
       return At(RunFolder::kToday, f.Args());
     },
     Banner() + "* Unable to open output text \"{report}\".\n",
     "feteroll: cannot open output text \"{report}\": it reads as a template (a line of it sets a slot with a token) "
     "and the template file does not, so it is left as it is (are the arguments in the right order?)\n",
     "4 ~&R ~#M/~#D\r\n"},
    {5, "PreviewOptionAmongItsArgumentsIsAFileName", Runs(kPreviewProgram, {"1995-03-10", "--help", "{template}"}), "",
     "feteroll-preview: cannot open user file \"--help\": No such file or directory\n"},

    // errno: the system's error number of a failed console, file or read.
    {9, "StandardOutputClosed", RunsAt(RunFolder::kToday, kFiles, {.Closed = {1}}), "", RunErrorLine(9)},

    // 12: memory runs out.
    {12, "OutOfMemory", [](RunFolder& f) { return OutOfMemory(f, kProgram); }, kReadingTheTemplate, RunErrorLine(12)},
    {12, "OutOfMemoryOnTheFixedClock", [](RunFolder& f) { return OutOfMemory(f, kFixedClockProgram); },
     kReadingTheTemplate, RunErrorLine(12)},

    // 27 (EFBIG): a file size limit that lets the report store no byte. The
    // program ignores SIGXFSZ itself, whether the caller ignores it or leaves
    // it to end the run with its temporary file still there.
    {27, "FileSizeLimitOfNothingWithSigxfszIgnored",
     RunsAt(RunFolder::kToday, kFiles, {.Limits = {{RLIMIT_FSIZE, 0}}, .Ignored = {SIGXFSZ}}),
     SuccessConsole("{report}", "{template}"), RunErrorLine(27)},
    {27, "FileSizeLimitOfNothingWithSigxfszAtItsDefault",
     RunsAt(RunFolder::kToday, kFiles, {.Limits = {{RLIMIT_FSIZE, 0}}}), SuccessConsole("{report}", "{template}"),
     RunErrorLine(27)},

    // 28 (ENOSPC): a console on a full device.
    {28, "ConsoleOnAFullDevice", RunsAt(RunFolder::kToday, kFiles, {.StdoutPath = "/dev/full"}), "", RunErrorLine(28)},
    {28, "PreviewOnAFullDevice",
     Runs(kPreviewProgram, {"1995-03-10", "{users}", "{template}"}, {.StdoutPath = "/dev/full"}), "",
     RunErrorLine(28, {}, "feteroll-preview")},

    // 100: the user file ends in a short record.
    {100, "UserFileEndsInAShortRecord",
     [](RunFolder& f) {
       f.Dir.Put("users.dat", std::string(694 * 2 + 1, '\0'));
       return At(RunFolder::kToday, f.Args());
     },
     Progress(),
     "feteroll: run-time error 100: the user file ends in a short record: 1389 bytes is not a whole number of "
     "694-byte records; are the arguments in the right order?\n"},
    {100, "PreviewOfAUserFileThatEndsInAShortRecord",
     [](RunFolder& f) {
       f.Dir.Put("users.dat", std::string(694 + 7, '\0'));
       return Call{kPreviewProgram, {"1995-03-10", f.UserFile, f.Template}};
     },
     "", ShortRecordLine(694 + 7, "feteroll-preview")},

    // 101: a write to the report stores fewer bytes than asked.
    {101, "ReportOverTheFileSizeLimit", [](RunFolder& f) { return OverTheFileSizeLimit(f, 1000); },
     SuccessConsole("{report}", "{template}"), RunErrorLine(101)},
    {101, "ReportOverAFileSizeLimitAtALineEnd", [](RunFolder& f) { return OverTheFileSizeLimit(f, rlim_t{202} * 7); },
     SuccessConsole("{report}", "{template}"), RunErrorLine(101)},

    // 102: a clock outside 1970-01-01 to 2037-12-31, at both ends, on the
    // fixed clock and on the system clock (a moment less than a second
    // before 1970 is still 1969).
    {102, "FixedClockAtTheLastSecondOf1969", [](RunFolder& f) { return OnFixedClock(f, "1969-12-31 23:59:59"); },
     Progress(), RunErrorLine(102)},
    {102, "FixedClockAtTheFirstSecondOf2038", [](RunFolder& f) { return OnFixedClock(f, "2038-01-01 00:00:00"); },
     Progress(), RunErrorLine(102)},
    {102, "SystemClockHalfASecondBefore1970", [](RunFolder& f) { return OnFakedClock(f, "1969-12-31 23:59:59.5"); },
     Progress(), RunErrorLine(102)},
    {102, "SystemClockAThousandthBefore1970", [](RunFolder& f) { return OnFakedClock(f, "1969-12-31 23:59:59.999"); },
     Progress(), RunErrorLine(102)},
    {102, "SystemClockAt2038", [](RunFolder& f) { return OnFakedClock(f, "2038-01-01 00:00:00"); }, Progress(),
     RunErrorLine(102)},

    // 103: the report's folder removed during the run.
    {103,
     "ReportFolderRemovedDuringTheRun",
     FolderRemovedDuringTheRun,
     SuccessConsole("{dir}/out/report.txt", "{dir}/slow.tpl"),
     RunErrorLine(103, "the report's folder was removed during the run: there is nowhere to write it"),
     RunFolder::kOldReport,
     {"slow.tpl"}},
};

class ExitStatus : public ::testing::TestWithParam<StatusRow> {};

TEST_P(ExitStatus, IsTheOneTheTableNames) {
  const StatusRow& row = GetParam();
  RunFolder f;
  const Call call = row.Provoke(f);
  if (!call.Skip.empty()) {
    GTEST_SKIP() << call.Skip;
  }
  const std::string users = TempDir::Get(f.UserFile);
  const std::string templ = TempDir::Get(f.Template);
  const RunResult r = RunChild(call.Program, call.Args, call.Options);
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitCode, row.Status);
  EXPECT_EQ(r.Out, Filled(row.Out, f));
  EXPECT_EQ(r.Err, Filled(row.Err, f));
  EXPECT_EQ(TempDir::Get(f.UserFile), users);
  EXPECT_EQ(TempDir::Get(f.Template), templ);
  EXPECT_EQ(TempDir::Get(f.Report), row.Report);
  f.ExpectNoOtherFiles(row.Left);
}

INSTANTIATE_TEST_SUITE_P(Table, ExitStatus, ::testing::ValuesIn(kRows), [](const auto& info) {
  return "Exit" + std::to_string(info.param.Status) + "_" + info.param.Name;
});

}  // namespace
}  // namespace feteroll::e2e
