// --locale: the names the locale module reads from CLDR through ICU, held
// against the same data read another way (python3-icu's date and number
// formatters), the tags it refuses, and the programs' reports in a language.
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/fixture.h"
#include "runtime/date_names.h"

namespace feteroll::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPython = "/usr/bin/python3";
const std::string kCldrNames = kSourceDir + "/tests/e2e/cldr_names.py";

// Every name of a locale by "list index", the lists as the module numbers
// them (months, months alone, weekdays, weekdays alone, month-and-day dates
// of a leap year, ordinals).
using NameTable = std::map<std::string, std::string>;

// Flattens the names into the "list index" keys that CldrTables also builds from the script's
// lines, so both readers can be compared key by key. List numbers and index arithmetic here must
// stay in step with the script's.
NameTable TableOf(const DateNames& names) {
  NameTable table;
  const auto put = [&table](int list, std::size_t index, const std::string& text) {
    table[std::to_string(list) + " " + std::to_string(index)] = text;
  };
  // February counts 29, so the leap day's name is compared too and list 5 gets 366 entries.
  const int leapYearDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (std::size_t m = 0; m < 12; ++m) {
    put(1, m, names.Months[m]);
    put(2, m, names.StandaloneMonths[m]);
    for (int d = 0; d < leapYearDays[m]; ++d) {
      // Each month starts at a multiple of 31, whatever the length of the one before: March 14 is
      // 2 * 31 + 13 = 75. Days that do not exist leave gaps, such as 60 and 61 after February 29
      // at 59.
      put(5, m * 31 + static_cast<std::size_t>(d), names.MonthDays[m][static_cast<std::size_t>(d)]);
    }
  }
  for (std::size_t w = 0; w < 7; ++w) {
    put(3, w, names.Weekdays[w]);
    put(4, w, names.StandaloneWeekdays[w]);
  }
  // The index is the number itself, not one less: entry 38 is the ordinal of 38, and entry 0 is
  // listed as well.
  for (std::size_t n = 0; n < names.Ordinals.size(); ++n) {
    put(6, n, names.Ordinals[n]);
  }
  return table;
}

// The other reader's tables, by ICU locale id.
std::map<std::string, NameTable> CldrTables(const std::vector<std::string>& ids) {
  // The script gets the largest ordinal first, so that both sides list the same range, and then
  // the locale ids.
  std::vector<std::string> args = {kCldrNames, std::to_string(kLargestOrdinal)};
  args.insert(args.end(), ids.begin(), ids.end());
  const RunResult r = RunChild(kPython, args);
  // An ASSERT cannot stand in a function that returns a value. After a failed run the tables may
  // lack an id, and the caller's at() then throws instead of comparing against an empty table.
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  std::map<std::string, NameTable> tables;
  std::istringstream lines(r.Out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id;
    std::string list;
    std::string index;
    std::string text;
    std::getline(fields, id, '\t');
    std::getline(fields, list, '\t');
    std::getline(fields, index, '\t');
    // The first three fields end at a tab; the name takes the rest of the line, so spaces or a tab
    // inside it are kept.
    std::getline(fields, text);
    EXPECT_FALSE(text.empty()) << line;
    tables[id][list + " " + index] = text;
  }
  return tables;
}

// Given goes to LoadDateNames as a user would write it. Id serves twice: it is what the script is
// asked for, and what the loaded names must report as their Locale.
struct Tag {
  const char* Given;
  const char* Id;  // the ICU locale it names
};
// The rows mix BCP 47 and POSIX spellings. A code set such as .UTF-8 drops out of the id and so
// does @euro, but @latin becomes a script: sr_RS@latin is sr_Latn_RS.
const Tag kTags[] = {
    {"de", "de"},
    {"fr_FR", "fr_FR"},
    {"es", "es"},
    {"it", "it"},
    {"nl", "nl"},
    {"pt-BR", "pt_BR"},
    {"pt", "pt"},
    {"ru_RU.UTF-8", "ru_RU"},
    {"pl", "pl"},
    {"sv", "sv"},
    {"ja", "ja"},
    {"zh", "zh"},
    {"zh-Hant", "zh_Hant"},
    {"ar", "ar"},
    {"ar-u-nu-latn", "ar@numbers=latn"},
    {"he", "he"},
    {"hi", "hi"},
    {"en_GB", "en_GB"},
    {"de_DE.UTF-8@euro", "de_DE"},
    {"sr_RS@latin", "sr_Latn_RS"},
    {"C", "en_US_POSIX"},
    {"C.UTF-8", "en_US_POSIX"},  // the environment's C locale, with its code set
    {"POSIX.utf8", "en_US_POSIX"},
    {"fi", "fi"},
    {"cs", "cs"},
    {"tr", "tr"},
    {"el", "el"},
    {"ko", "ko"},
    {"th", "th"},
    {"uk", "uk"},
};

TEST(LocaleTable, EveryNameIsCldrsAsAnotherReaderGivesIt) {
  std::vector<std::string> ids;
  for (const Tag& tag : kTags) {
    ids.emplace_back(tag.Id);
  }
  // One run of the script serves every tag. Ids may repeat, as en_US_POSIX does three times: lines
  // for the same key just overwrite each other.
  const std::map<std::string, NameTable> cldr = CldrTables(ids);
  for (const Tag& tag : kTags) {
    const auto loaded = LoadDateNames(tag.Given, kLocaleModule);
    const auto* names = std::get_if<DateNames>(&loaded);
    // The message is evaluated on failure alone, when the variant holds the problem and not the
    // names, so this std::get does not throw on a good load.
    ASSERT_NE(names, nullptr) << tag.Given << ": " << std::get<LocaleProblem>(loaded).Text;
    EXPECT_EQ(names->Locale, tag.Id) << tag.Given;
    const NameTable mine = TableOf(*names);
    const NameTable& theirs = cldr.at(tag.Id);
    // Equal sizes, together with every key of theirs being found in mine, mean the key sets are
    // the same; that is why the loop below needs to go one way only.
    EXPECT_EQ(mine.size(), theirs.size()) << tag.Given;
    for (const auto& [key, text] : theirs) {
      const auto found = mine.find(key);
      EXPECT_TRUE(found != mine.end() && found->second == text)
          << tag.Given << " list and index " << key << ": CLDR \"" << text << "\", the module \""
          << (found == mine.end() ? "(none)" : found->second) << "\"";
    }
  }
}

// The forms the issue names, so that a table that agreed on something else
// would still fail.
TEST(LocaleTable, TheFormsReadersExpect) {
  // A failed load gives a text that matches no expected form, so the check fails with a readable
  // value instead of following a null pointer. The picked name is copied out before the loaded
  // table goes away.
  const auto text = [](const char* tag, auto pick) {
    const auto loaded = LoadDateNames(tag, kLocaleModule);
    const auto* names = std::get_if<DateNames>(&loaded);
    return names == nullptr ? std::string("(no names)") : std::string(pick(*names));
  };
  // Months and days count from 0 here, so [2][13] is March 14, unlike the ordinals below, where
  // [38] is 38.
  const auto march14 = [](const DateNames& n) { return n.MonthDays[2][13]; };
  EXPECT_EQ(text("fr", march14), "14 mars");
  EXPECT_EQ(text("de", march14), "14. März");
  EXPECT_EQ(text("ja", march14), "3月14日");
  EXPECT_EQ(text("ru", march14), "14 марта");
  EXPECT_EQ(text("ru", [](const DateNames& n) { return n.StandaloneMonths[2]; }), "март");
  EXPECT_EQ(text("de", [](const DateNames& n) { return n.Ordinals[38]; }), "38.");
  EXPECT_EQ(text("fr", [](const DateNames& n) { return n.Ordinals[38]; }), "38e");
}

// A tag ICU has no data for is refused by name, never answered by ICU's
// fallback to the language, the environment's locale or the root.
TEST(LocaleTable, TagsICUDoesNotKnowAreRefusedByName) {
  // The second member is the reason after the common prefix. It also fixes which part is blamed
  // when several are wrong: qq_QQ is refused for its language, not its region.
  const std::pair<const char*, const char*> cases[] = {
      {"xx", "ICU has no language \"xx\""},
      {"qq_QQ", "ICU has no language \"qq\""},
      {"de_QQ", "ICU has no region \"QQ\""},
      {"zh-Cyrl", R"(ICU has no script "Cyrl" for the language "zh")"},
      {"de-DE-1996", "ICU has no locale \"de_DE_1996\""},
      {"ja@calendar=japanese", "the keyword \"calendar\" is not one a report's dates use"},
      {"ar-u-nu-qqqq", "ICU has no numbering system \"qqqq\""},
      {"de-", "not a BCP 47 language tag"},
      // A POSIX name's parts are never empty.
      {"de_", "not a POSIX locale name"},
      {"de__DE", "not a POSIX locale name"},
      {"de_DE.", "not a POSIX locale name"},
      {"de_DE..UTF-8", "not a POSIX locale name"},
      {"de_DE.UTF-8@", "not a POSIX locale name"},
      {"de@euro@latin", "not a POSIX locale name"},
      {"de DE", "a locale tag holds only letters, digits and - _ . @ = ;"},
      {"", "an empty tag"},
  };
  for (const auto& [tag, why] : cases) {
    const auto loaded = LoadDateNames(tag, kLocaleModule);
    const auto* problem = std::get_if<LocaleProblem>(&loaded);
    ASSERT_NE(problem, nullptr) << tag;
    EXPECT_TRUE(problem->UnknownTag) << tag;
    EXPECT_EQ(problem->Text, std::string("unknown locale \"") + tag + "\": " + why);
  }
  // The tag is a good one, so the module's path is the sole cause of failure, and UnknownTag must
  // be false to tell this from a wrong tag.
  const auto missing = LoadDateNames("de", kBuildDir + "/no-such-module.so");
  ASSERT_TRUE(std::holds_alternative<LocaleProblem>(missing));
  EXPECT_FALSE(std::get<LocaleProblem>(missing).UnknownTag);
  EXPECT_THAT(std::get<LocaleProblem>(missing).Text, HasSubstr("cannot load the locale module"));
}

// On Saturday 2026-03-28: every date token, the month alone, and widths in
// columns.
const std::string kDates = "1 ~!L|~!M|~@M|~!D|~!T|~!W|~@W|~!N|~@N|~EL6~!L|~ER8~!L|\r\n4 ~&H ~#M/~#D\r\n";

struct LanguageRow {
  const char* Tag;
  const char* Header;  // the report's first line
};
// The header's fields follow the tokens of kDates in order; the week runs from Sunday March 22 to
// Saturday March 28. The last two fields are padded to 6 and 8 columns, not bytes: "März" gets two
// spaces though it is five bytes long, and "3月" gets three, as 月 takes two columns.
const LanguageRow kLanguages[] = {
    {"", "March|March 1|March 31|March 28|March 29|March 22|March 28|March 29|April 4|March |   March|"},
    {"fr", "mars|1 mars|31 mars|28 mars|29 mars|22 mars|28 mars|29 mars|4 avril|mars  |    mars|"},
    {"de_DE.UTF-8", "März|1. März|31. März|28. März|29. März|22. März|28. März|29. März|4. April|März  |    März|"},
    {"ru-RU", "март|1 марта|31 марта|28 марта|29 марта|22 марта|28 марта|29 марта|4 апреля|март  |    март|"},
    {"ja", "3月|3月1日|3月31日|3月28日|3月29日|3月22日|3月28日|3月29日|4月4日|3月   |     3月|"},
};

TEST(Locale, BothProgramsWriteTheDatesInTheTagsLanguage) {
  const std::string users = UsersBorn({{"ada", "03-10-80"}});
  for (const LanguageRow& row : kLanguages) {
    // The user's line is the same in each language, since ~#M/~#D writes digits.
    const std::string expected = std::string(row.Header) + "\r\nada 03/10\r\n";
    std::vector<std::string> options;
    // The empty tag stands for a run without the option, because "--locale=" would be a usage
    // error.
    if (*row.Tag != '\0') {
      options.push_back(std::string("--locale=") + row.Tag);
    }
    TempDir dir;
    std::vector<std::string> args = options;
    args.insert(args.end(), {dir.Put("u.dat", users), dir.Path("r.txt"), dir.Put("t.tpl", kDates)});
    const RunResult run = RunOn("2026-03-28", args);
    EXPECT_EQ(run.ExitCode, 0) << row.Tag << run.Err;
    EXPECT_EQ(run.Err, "") << row.Tag;
    EXPECT_EQ(TempDir::Get(dir.Path("r.txt")), expected) << row.Tag;

    args = options;
    // The preview takes the date as an argument and no report name, so its report arrives on
    // standard output. It reads the user file and template put there for the first run.
    args.insert(args.end(), {"2026-03-28", dir.Path("u.dat"), dir.Path("t.tpl")});
    const RunResult preview = RunChild(kPreviewProgram, args);
    EXPECT_EQ(preview.ExitCode, 0) << row.Tag << preview.Err;
    EXPECT_EQ(preview.Out, expected) << row.Tag;
  }
}

// Without --locale the report is the program's English whatever the
// environment's locale says; with it, the environment changes nothing
// either.
TEST(Locale, TheEnvironmentsLocaleChangesNoReport) {
  RunFolder f;
  f.Dir.Put("t.tpl", kDates);
  // Each variable names a different language, and none is the sv used below, so a report that
  // followed one of them would differ from the plain run.
  const RunOptions foreign{
      .Env = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "ru_RU.UTF-8"}, {"LC_TIME", "fr_FR.UTF-8"}, {"LANGUAGE", "ja"}}};
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--locale=sv"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"2026-03-28", f.UserFile, f.Template});
    const RunResult plain = RunChild(kPreviewProgram, args);
    const RunResult inForeign = RunChild(kPreviewProgram, args, foreign);
    // Without this check, two runs that failed in the same way would pass the comparisons below.
    EXPECT_EQ(plain.ExitCode, 0) << plain.Err;
    EXPECT_EQ(inForeign.Out, plain.Out);
    EXPECT_EQ(inForeign.Err, plain.Err);
  }
}

// ICU is loaded for --locale only: a run without it maps no ICU library.
TEST(Locale, ARunWithoutTheOptionLoadsNoICU) {
  RunFolder f;
  // LD_DEBUG=files makes the dynamic loader write the objects it loads to standard error. That is
  // why Err is searched here and not expected to be empty.
  const RunOptions traced{.Env = {{"LD_DEBUG", "files"}}};
  const RunResult without = RunChild(kPreviewProgram, {RunFolder::kToday, f.UserFile, f.Template}, traced);
  EXPECT_EQ(without.ExitCode, 0);
  EXPECT_THAT(without.Err, Not(HasSubstr("libicu")));
  EXPECT_THAT(without.Err, Not(HasSubstr("feteroll-locale")));
  // The counterpart with the option shows that the trace does name these libraries when they are
  // loaded; otherwise their absence above would prove nothing.
  const RunResult with = RunChild(kPreviewProgram, {"--locale=it", RunFolder::kToday, f.UserFile, f.Template}, traced);
  EXPECT_EQ(with.ExitCode, 0);
  EXPECT_THAT(with.Err, HasSubstr("feteroll-locale.so"));
  EXPECT_THAT(with.Err, HasSubstr("libicui18n"));
}

// The option's own usage errors (--check too), and the old report kept.
TEST(Locale, AnEmptyTagAndAnUnknownOneAreUsageErrors) {
  RunFolder f;
  const RunResult r = RunOn(RunFolder::kToday, {"--locale=", f.UserFile, f.Report, f.Template});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Err, "feteroll: option \"--locale\" needs a value: --locale=TAG\n");
  EXPECT_EQ(TempDir::Get(f.Report), RunFolder::kOldReport);
  // The tag is checked even though --check is given a template alone, with no date or user file.
  const RunResult check = RunChild(kPreviewProgram, {"--locale=xx", "--check", f.Template});
  EXPECT_EQ(check.ExitCode, 2);
  EXPECT_EQ(check.Err, "feteroll-preview: unknown locale \"xx\": ICU has no language \"xx\"\n" + kPreviewUsage);
  EXPECT_EQ(check.Out, "");
  // Without "=" the next argument is not taken as the value: the date after it does not become the
  // tag, and the message is the one for an empty value.
  const RunResult p = RunChild(kPreviewProgram, {"--locale", RunFolder::kToday, f.UserFile, f.Template});
  EXPECT_EQ(p.ExitCode, 2);
  EXPECT_EQ(p.Err, "feteroll-preview: option \"--locale\" needs a value: --locale=TAG\n" + kPreviewUsage);
}

}  // namespace
}  // namespace feteroll::e2e
