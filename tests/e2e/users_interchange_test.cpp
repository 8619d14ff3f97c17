// feteroll-users with the data people have: CSV files and vCards made into
// user files, dates in the forms they come in, a CSV round trip, and what a
// terminal is shown.
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A folder with an input in it, made into users.dat and listed back.
struct ImportFolder {
  TempDir Dir;
  std::string Input;
  std::string UserFile = Dir.Path("users.dat");

  RunResult Make(const std::string& name, const std::string& text, std::vector<std::string> options = {}) {
    Input = Dir.Put(name, text);
    options.insert(options.begin(), "make");
    options.push_back(Input);
    options.push_back(UserFile);
    return RunChild(kUsersProgram, options);
  }
  [[nodiscard]] RunResult List() const { return RunChild(kUsersProgram, {"list", UserFile}); }
  // "FILE:LINE: " of the input.
  [[nodiscard]] std::string At(int line) const {
    return "feteroll-users: " + Input + ":" + std::to_string(line) + ": ";
  }
};

const std::string kOldUsers = RecordsAsBytes({{"old", "Old User", "Here", "01-01", 0}});

struct ImportCase {
  std::string What;
  std::string Input;
  std::vector<std::string> Options;
  std::string Listed;  // what `list` gives of the made file
};

void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.What; }

class Imports : public ::testing::TestWithParam<ImportCase> {};

// Each input, its format told from its first line or named, is made into a
// user file whose list is the one expected.
TEST_P(Imports, GiveTheUsersTheyHold) {
  ImportFolder f;
  const RunResult made = f.Make("input", GetParam().Input, GetParam().Options);
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  EXPECT_EQ(made.Out, "");
  const RunResult listed = f.List();
  EXPECT_EQ(listed.Out, GetParam().Listed) << made.Err;
}

const std::string kVcards =
    // 3.0: NICKNAME, ADR's locality, a basic date.
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Quill\r\nNICKNAME:quill,aq\r\n"
    "ADR;TYPE=HOME:;;1 Road;Port Tallow;;;\r\nBDAY:19850314\r\nEND:VCARD\r\n"
    // 2.1: N only, quoted-printable in Latin-1, a soft line break, yearless.
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n=F6rg;;Dr.;\r\n"
    "BDAY:--0229\r\nEND:VCARD\r\n"
    // 4.0: a folded FN with escapes, an extended date, a group name.
    "BEGIN:VCARD\nVERSION:4.0\nFN:Bertram\n  Marrowby\\, Jr.\nitem1.ADR:;;;Eskerfield\\, North;;;\n"
    "BDAY;VALUE=date:1991-12-01\nEND:VCARD\n"
    // Yearless birthdays as exporters write them.
    "BEGIN:VCARD\nVERSION:3.0\nFN:Omitted Year\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-07-04\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:4.0\nFN:Dashes\nBDAY:--12-25\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Zero Year\nBDAY:0000-01-02\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Placeholder\nBDAY:16040103\nEND:VCARD\n"
    // A date and time: its date.
    "BEGIN:VCARD\nVERSION:3.0\nFN:Timed\nBDAY:1979-05-06T00:00:00Z\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:4.0\nFN:Basic Time\nBDAY:19790507T120000\nEND:VCARD\n"
    // Parameters with quotes, and UTF-8 as it stands.
    "BEGIN:VCARD\nVERSION:4.0\nFN;ALTID=\"a;b:c\":山田太郎\nBDAY:2001-02-03\nEND:VCARD\n"
    // No BDAY: skipped.
    "BEGIN:VCARD\nVERSION:3.0\nFN:No Birthday\nEND:VCARD\n"
    // 2.1 with a bare parameter and windows-1252.
    "BEGIN:VCARD\nVERSION:2.1\nFN;QUOTED-PRINTABLE;CHARSET=WINDOWS-1252:Fran=E7ois =80\nBDAY:1970-10-10\nEND:VCARD\n";

INSTANTIATE_TEST_SUITE_P(
    Formats, Imports,
    ::testing::Values(
        ImportCase{"CSV with quoted commas, doubled quotes and line breaks, CR LF",
                   "Name,Birthday,Handle\r\n\"Quill, Ada\",03-14-65,q\r\n\"Line\r\nBreak\",--12-01,\"a\"\"b\"\r\n",
                   {},
                   "q|Quill, Ada||03-14-65|0\na\"b|Line\\x0D\\x0ABreak||12-01|0\n"},
        ImportCase{"CSV with semicolons, a header in another order and case",
                   "BIRTH DATE;City;Full Name;Flags;Phone\n1990-12-22;Köln;José;1;123\n\n03-15;;Bo;;\n",
                   {},
                   "|José|Köln|12-22-1990|1\n|Bo||03-15|0\n"},
        ImportCase{"CSV with tabs and spellings of the columns",
                   "nickname\tdob\tname\tTown\nq\t05/13\tAda\tPort\n",
                   {},
                   "q|Ada|Port|05-13|0\n"},
        ImportCase{"CSV of a contact program: first and last names",
                   "First Name,Middle Name,Last Name,Birthday\nAda,,Quill,--03-14\n,,Marrowby,03-15\nCy,,,03-16\n",
                   {},
                   "|Ada Quill||03-14|0\n|Marrowby||03-15|0\n|Cy||03-16|0\n"},
        ImportCase{"CSV with a blank after each comma",
                   "name, birthday, city\nAda, 1984-03-11, Port\nBo,--03-15 ,\n",
                   {},
                   "|Ada| Port|03-11-1984|0\n|Bo||03-15|0\n"},
        ImportCase{"vCards after a blank line, one with an empty BDAY",
                   "\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nBDAY:\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nBDAY:--03-15\r\nEND:VCARD\r\n",
                   {},
                   "|Bo||03-15|0\n"},
        ImportCase{"CSV whose first line names its delimiter",
                   "sep=;\r\nName;Birthday\r\n\"Quill, Ada\";03-14\r\n",
                   {},
                   "|Quill, Ada||03-14|0\n"},
        ImportCase{"CSV with a byte-order mark, named",
                   "\xEF\xBB\xBFuser_name,Date of Birth,real name\nq,12-31,Ada\n",
                   {"--from=csv"},
                   "q|Ada||12-31|0\n"},
        ImportCase{"a dozen vCards",
                   kVcards,
                   {},
                   "quill|Ada Quill|Port Tallow|03-14-1985|0\n"
                   "|Dr. Jörg Müller||02-29|0\n"
                   "|Bertram Marrowby, Jr.|Eskerfield, North|12-01-1991|0\n"
                   "|Omitted Year||07-04|0\n"
                   "|Dashes||12-25|0\n"
                   "|Zero Year||01-02|0\n"
                   "|Placeholder||01-03|0\n"
                   "|Timed||05-06-1979|0\n"
                   "|Basic Time||05-07-1979|0\n"
                   "|山田太郎||02-03-2001|0\n"
                   "|François €||10-10-1970|0\n"},
        ImportCase{"a list whose line looks like no header, named",
                   "a,b|c|d|03-14|0\n",
                   {"--from=list"},
                   "a,b|c|d|03-14|0\n"}));

// Dates in every input: ISO and --MM-DD written month first, the day-first
// forms only with --day-first, the program's own forms as typed.
TEST(Interchange, DatesAreWrittenAsFeterollReadsThemAsMeant) {
  struct DateCase {
    std::string Typed;
    bool DayFirst;
    std::string Written;
  };
  const std::vector<DateCase> cases = {
      {"1990-12-22", false, "12-22-1990"}, {"--03-14", false, "03-14"},
      {"--0315", false, "03-15"},          {"03-14-65", false, "03-14-65"},
      {"05.12.1979", false, "05.12.1979"}, {"05.12.1979", true, "12-05-1979"},
      {"5/12/1979", true, "12-05-1979"},   {"25-12", true, "12-25"},
      {"25.12.79", true, "12-25-79"},      {"1990-12-22", true, "12-22-1990"},
      {"14.03.1965", false, "-"},          {"1981-02-29", false, "02-29-1981"},
      {"29.02.1900", true, "02-29-1900"},  {"10.01.", true, "01-10"},
  };
  for (const bool dayFirst : {false, true}) {
    ImportFolder f;
    std::string list;
    std::string expected;
    int row = 0;
    for (const DateCase& c : cases) {
      if (c.DayFirst == dayFirst) {
        list += "u" + std::to_string(row) + "|Ada|Port|" + c.Typed + "|0\n";
        // "-": refused, not written.
        expected += c.Written == "-" ? "" : "u" + std::to_string(row) + "|Ada|Port|" + c.Written + "|0\n";
        ++row;
      }
    }
    const RunResult made =
        f.Make("users.txt", list, dayFirst ? std::vector<std::string>{"--day-first"} : std::vector<std::string>{});
    ASSERT_EQ(made.ExitCode, dayFirst ? 0 : 3) << made.Err;
    EXPECT_EQ(f.List().Out, expected);
    if (!dayFirst) {
      // A dotted date whose numbers could both be months is ambiguous.
      EXPECT_THAT(made.Err, HasSubstr(f.At(5) + "warning: birth date \"05.12.1979\" is read month first, as May 12; "
                                                "for December 5 use --day-first\n"));
      // One that is no real day month first is refused, with the order that makes it one.
      EXPECT_THAT(made.Err, HasSubstr(f.At(6) + "birth date \"14.03.1965\" has no real day (there is no month 14); "
                                                "with --day-first it is written 03-14-1965\n"));
      // A February 29 of a year that had none.
      EXPECT_THAT(made.Err, HasSubstr(f.At(7) + "warning: birth date \"1981-02-29\": 1981 had no February 29; "
                                                "feteroll places the birthday as for February 29\n"));
      EXPECT_EQ(std::count(made.Err.begin(), made.Err.end(), '\n'), 4) << made.Err;  // and "written without 1 line"
    } else {
      EXPECT_EQ(made.Err, f.At(6) +
                              "warning: birth date \"29.02.1900\": 1900 had no February 29; feteroll places "
                              "the birthday as for February 29\n");
    }
  }
}

TEST(Interchange, AgeThatCannotBeReadIsWarnedWithAFixOnlyForARealDate) {
  ImportFolder f;
  const RunResult made = f.Make("users.txt",
                                "a|A|P|12-5-1960|0\n"
                                "b|B|P|12-25-'79|0\n"
                                "c|C|P|12-25-196|0\n"
                                "e|E|P|12-25-1979|0\n");
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const std::string noAge =
      " gives no age (~#A is empty): feteroll reads the year as the two or four digits from "
      "character 7 on";
  // A date the list's reader reads whole is written so that it gives its
  // age; the others stay as typed, warned of.
  EXPECT_EQ(made.Err, f.At(2) + "warning: birth date \"12-25-'79\"" + noAge + "; write 12-25-79\n" + f.At(3) +
                          "warning: birth date \"12-25-196\"" + noAge + "\n");
  EXPECT_THAT(f.List().Out, HasSubstr("a|A|P|12-05-1960|0\n"));
}

struct RefusalCase {
  std::string What;
  std::string Input;
  std::vector<std::string> Said;  // each a line after "FILE:"; one ending "..." its start
  std::string Last;               // the last line, after "feteroll-users: " and the user file
  std::string Written;            // what `list` gives of the users written; "" for none
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.What; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Every line or card that cannot be written is named. The rest is written
// and the run ends in 3; with --strict, or where nothing is left to write,
// nothing is written, the run ends in 1 and the old user file stays whole.
TEST_P(Refusals, NameEveryLineAndWriteTheRestOrKeepTheOldFile) {
  const RefusalCase& c = GetParam();
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "default");
    ImportFolder f;
    f.Dir.Put("users.dat", kOldUsers);
    const RunResult r =
        f.Make("input", c.Input, strict ? std::vector<std::string>{"--strict"} : std::vector<std::string>{});
    const bool partial = !c.Written.empty() && !strict;
    EXPECT_EQ(r.ExitCode, partial ? 3 : 1);
    for (const std::string& said : c.Said) {
      EXPECT_THAT(r.Err, HasSubstr("feteroll-users: " + f.Input + ":" +
                                   (said.ends_with("...") ? said.substr(0, said.size() - 3) : said + "\n")));
    }
    std::string last = c.Last;
    if (const std::size_t at = last.find("{input}"); at != std::string::npos) {
      last.replace(at, 7, f.Input);
    }
    if (partial) {
      last = "written without " + last.substr(0, last.find(" cannot be written")) +
             " (named above; --strict writes nothing then)";
    } else {
      last = "not written: " + last;
    }
    EXPECT_TRUE(r.Err.ends_with("feteroll-users: " + f.UserFile + " " + last + "\n")) << r.Err;
    if (partial) {
      EXPECT_EQ(f.List().Out, c.Written);
    } else {
      EXPECT_EQ(TempDir::Get(f.UserFile), kOldUsers);
    }
    EXPECT_EQ(f.Dir.Entries(), (std::vector<std::string>{"input", "users.dat"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Make, Refusals,
    ::testing::Values(
        RefusalCase{"CSV lines",
                    "name,birthday,flags\nAda,03-14,0\n\"Bo,03-14,0\nCy,03-14,0\n",
                    {"3: the quote that opens field 1 is never closed, so it holds lines 3 to 4 (the end of the "
                     "file) and no user of them is written"},
                    "1 line of {input} cannot be written",
                    "|Ada||03-14|0\n"},
        RefusalCase{"CSV fields",
                    "name,birthday,flags\nAda,03-14,0\nBo,03-14,0,x\nCy,03-14,300\n\"D\"x,03-14,0\n",
                    {"3: 4 fields where the header line names 3 (a field that holds \",\" is quoted)",
                     "4: flags \"300\" are no number from 0 to 255",
                     "5: text after the closing quote of field 1 (a quote inside a quoted field is written \"\")"},
                    "3 lines of {input} cannot be written",
                    "|Ada||03-14|0\n"},
        // A record after a quoted field of three lines is named at its own line.
        RefusalCase{"CSV after a quoted field with line breaks",
                    "name,birthday\r\n\"Ada\r\nof\r\nPort\",03-14\r\nBo,02-30-1990\r\n",
                    {"5: birth date \"02-30-1990\" has no real day (February has no day 30)"},
                    "1 line of {input} cannot be written",
                    "|Ada\\x0D\\x0Aof\\x0D\\x0APort||03-14|0\n"},
        RefusalCase{"a CSV header without a birthday",
                    "name,handle\nAda,q\n",
                    {"1: the header line names a name column but no birthday column (a CSV file needs a header line "
                     "that names at least a name and a birthday column; each is spelled in any case, blanks, \"_\" "
                     "and \"-\" aside; a birthday column is one of birthdate, birthday, bday, dateofbirth, dob, "
                     "geburtstag, geburtsdatum, datedenaissance, anniversaire, fechadenacimiento, cumpleaños, "
                     "datadinascita, compleanno, geboortedatum, verjaardag, datadenascimento, aniversário; or "
                     "birthyear, birthmonth and birthday)"},
                    "1 line of {input} cannot be written",
                    ""},
        RefusalCase{"a CSV header without a name",
                    "Geburtstag;Ort\n10.01.;Köln\n",
                    {"1: the header line names a birthday column but no name column (a CSV file needs a header line "
                     "that names at least a name and a birthday column; each is spelled in any case, blanks, \"_\" "
                     "and \"-\" aside; a name column is one of realname, displayname, fullname, name, ..."},
                    "1 line of {input} cannot be written",
                    ""},
        RefusalCase{
            "vCards",
            "BEGIN:VCARD\nFN:Ada\nBDAY:19850314\nEND:VCARD\n"
            "BEGIN:VCARD\nFN:Bo\nBDAY:1985-03\nEND:VCARD\n"
            "BEGIN:VCARD\nFN:Cy\nBDAY:--0314\nEND:VCARD\nstray\n"
            "BEGIN:VCARD\nFN:Dee\nBDAY:--0314\n",
            {"7: BDAY \"1985-03\" has no real day (names no day of a calendar)",
             "13: a line outside a card (BEGIN:VCARD to END:VCARD)", "14: the card that starts here has no END:VCARD"},
            "3 cards or lines of {input} cannot be written",
            "|Ada||03-14-1985|0\n|Cy||03-14|0\n"},
        RefusalCase{"vCards without a birthday",
                    "BEGIN:VCARD\nFN:Ada\nEND:VCARD\n",
                    {"1: note: the card of \"Ada\" has no BDAY: left out"},
                    "{input} gives no user",
                    ""},
        RefusalCase{"an empty CSV", "name,birthday\n", {}, "{input} gives no user", ""},
        RefusalCase{"UTF-16 that is not",
                    std::string("\xFF\xFEn\0a", 5),
                    {},
                    "{input} cannot be read as text: it starts as UTF-16 text (its byte-order mark says so) but is not",
                    ""}));

// A line in another character set is warned about with its number.
TEST(Interchange, LineThatIsNotUtf8IsWarnedAbout) {
  ImportFolder f;
  const RunResult made = f.Make("users.txt", "a|Jos\xe9|P|03-14|0\nb|José|P|03-14|0\n");
  ASSERT_EQ(made.ExitCode, 0);
  EXPECT_EQ(made.Err, f.At(1) +
                          "warning: not UTF-8 (a text in another character set?): its bytes are written as "
                          "they are\n");
}

// A line break inside a name, a quoted one in a CSV field or an escaped one
// in a vCard, is kept but warned about: it breaks the report's line.
TEST(Interchange, LineBreakInATextIsWarnedAbout) {
  const std::string warning =
      "warning: real name \"Line\\x0ABreak\" holds a line break, which breaks the report's "
      "line where it stands\n";
  ImportFolder csv;
  const RunResult fromCsv = csv.Make("users.csv", "name,birthday\n\"Line\nBreak\",03-14\n");
  ASSERT_EQ(fromCsv.ExitCode, 0) << fromCsv.Err;
  EXPECT_EQ(fromCsv.Err, csv.At(2) + warning);
  ImportFolder vcard;
  const RunResult fromVcard =
      vcard.Make("users.vcf", "BEGIN:VCARD\nVERSION:3.0\nFN:Line\\nBreak\nBDAY:--03-14\nEND:VCARD\n");
  ASSERT_EQ(fromVcard.ExitCode, 0) << fromVcard.Err;
  EXPECT_EQ(fromVcard.Err, vcard.At(1) + warning);
}

// ---- list to a terminal ----

const std::string kHostile = "\x1b]0;owned\x07\x1b[31mred";

// The output of a command run with a terminal as its standard output
// (`script` gives it one), with the terminal's CR LF line ends as LF.
RunResult AtTerminal(const std::string& command) {
  RunResult r = RunChild("/usr/bin/script", {"-qec", command, "/dev/null"});
  r.Out = WithoutCr(r.Out);
  return r;
}

TEST(Interchange, ListShowsControlBytesToATerminalAndPassesThemToAPipe) {
  if (access("/usr/bin/script", X_OK) != 0) {
    GTEST_SKIP() << "script (bsdutils) is not installed";
  }
  ImportFolder f;
  f.Dir.Put("users.dat", RecordsAsBytes({{"h", kHostile,
                                          "\xc2\x9b"
                                          "1m",
                                          "03-14", 0}}));
  const std::string list = "'" + kUsersProgram + "' list ";
  const RunResult shown = AtTerminal(list + "'" + f.UserFile + "'");
  EXPECT_EQ(shown.Out, "h|\\x1B]0;owned\\x07\\x1B[31mred|\\xC2\\x9B1m|03-14|0\n");
  const RunResult csv = AtTerminal(list + "--csv '" + f.UserFile + "'");
  EXPECT_THAT(csv.Out, HasSubstr("h,\\x1B]0;owned\\x07\\x1B[31mred,\\xC2\\x9B1m,03-14,0"));
  const RunResult raw = AtTerminal(list + "--raw --csv '" + f.UserFile + "'");
  EXPECT_THAT(raw.Out, HasSubstr("h," + kHostile +
                                 ",\xc2\x9b"
                                 "1m,03-14,0"));
  const RunResult piped = RunChild(kUsersProgram, {"list", "--csv", f.UserFile});
  EXPECT_EQ(piped.Out, "handle,real name,location,birth date,flags\r\nh," + kHostile +
                           ",\xc2\x9b"
                           "1m,03-14,0\r\n");
}

// make's warnings quote the users' texts on standard error: a terminal sees
// them in a visible form, a pipe gets them whole.
TEST(Interchange, MakeShowsAWarningsControlBytesToATerminalAndPassesThemToAPipe) {
  if (access("/usr/bin/script", X_OK) != 0) {
    GTEST_SKIP() << "script (bsdutils) is not installed";
  }
  ImportFolder f;
  const std::string list = "h|" + kHostile + " and a name longer than the report shows|X|03-14|0\n";
  const RunResult piped = f.Make("users.txt", list);
  ASSERT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_THAT(piped.Err, HasSubstr("\"" + kHostile + " and a name"));
  const RunResult shown = AtTerminal("'" + kUsersProgram + "' make '" + f.Input + "' '" + f.UserFile + "'");
  EXPECT_EQ(shown.ExitCode, 0) << shown.Out;
  EXPECT_THAT(shown.Out, HasSubstr("\"\\x1B]0;owned\\x07\\x1B[31mred and a name"));
  EXPECT_THAT(shown.Out, Not(HasSubstr("\x1b")));
}

}  // namespace
}  // namespace feteroll::e2e
