/*
 * Feeds whole templates to CheckTemplate and compares the complete list of findings, wording and
 * order included. Findings about a line come first, by line number; those about the template as a
 * whole follow. The same bytes then go to HasLoneLineFeed and LoadTemplate, so that what the
 * checker tells a user cannot drift from how the program itself reads the template. A change to a
 * message or to the slot rules therefore has to be made in this table too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/report.h"

namespace feteroll {
namespace {

// Each finding as "LINE: text", or "-: text" for one about the whole template.
std::vector<std::string> Findings(const std::string& bytes) {
  // Flattens the findings to plain strings, so that one vector comparison covers number, text and
  // order, and a failure prints readable lines.
  std::vector<std::string> lines;
  for (const TemplateFinding& f : CheckTemplate(bytes)) {
    // `Line` is empty for a finding about the whole template, so it is tested before it is read.
    lines.push_back((f.Line ? std::to_string(*f.Line) : "-") + ": " + f.Text);
  }
  return lines;
}

// Slots 4, 5 and 6: a line for every kind of day a birthday can fall on.
const std::string kEntries = "4 ~&R\n5 ~&R this week\n6 ~&R today\n";

// One template and the exact findings it must give; an empty list means that the checker has
// nothing to say. Inside this struct `Findings` is the expected list, not the function above.
struct Case {
  // Shown when a case fails, and also compared below to pick out the one case with a lone LF, so
  // renaming that case means changing the comparison too.
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Findings;
};

TEST(CheckTemplate, FindingsInLineOrder) {
  // After "9 " this makes a line of 302 characters, the count its finding names. The same text in
  // a comment line gives no finding, as nothing of use is lost there.
  const std::string longText(300, 'x');
  // Starts at the colon because the line number differs between its two uses.
  const std::string loneLineFeed =
      ": holds an LF without a CR before it, which ends no line: the template holds a CR, so only CR or CR LF ends "
      "its lines, and the lines on both sides of that LF are read as one";
  // Ends just before the slot number, which each use adds after it, as it adds the line number and
  // the dropped text in front.
  const std::string droppedBeforeBlank =
      " between the slot number and the first blank is dropped: only what follows the blank is the text of slot ";
  const Case cases[] = {
      {"clean",
       "; birthdays\r\n\r\n1 ~!M to ~@M\r\n4 ~EL20~&R ~ER3~#D ~EC9~!D ~#A ~#W~&T\r\n5 ~&H\r\n6 ~&L\r\n10 ~&T\r\n",
       {}},
      {"clean Unix text after a Ctrl-Z", kEntries + "\x1a" + "oops\n", {}},
      {"lines ignored",
       "header\n0 zero\n11 eleven\n-3 minus\n\t4 tab\n" + kEntries,
       {"1: line ignored: it does not begin with a slot number (1 to 10)",
        "2: line ignored: its slot number, 0, is outside 1 to 10",
        "3: line ignored: its slot number, 11, is outside 1 to 10",
        "4: line ignored: its slot number, -3, is outside 1 to 10",
        "5: line ignored: it does not begin with a slot number (1 to 10)"}},
      {"a slot set again, and again",
       "4 a\n" + kEntries + "4 b\n",
       {"2: slot 4 is set again: the text of line 1 is lost", "5: slot 4 is set again: the text of line 2 is lost"}},
      {"no blank after the number",
       "4~&R\n5 w\n6 t\n",
       {"1: no blank follows the slot number: the whole line, the number included, is the text of slot 4"}},
      {"a text cut at 255",
       kEntries + "9 " + longText + "\n; " + longText + "\n",
       {"4: the line has 302 characters: only its first 255 are read, and the rest is lost"}},
      {"lines of 255 and 256 characters, their line ends not counted",
       "4 ~&R\r\n5 ~&R\r\n6 ~&R\r\n9 " + std::string(253, 'x') + "\r\n10 " + std::string(253, 'y') + "\r\n",
       {"5: the line has 256 characters: only its first 255 are read, and the rest is lost"}},
      {"a UTF-8 line cut before the character the 255th byte is part of",
       kEntries + "9 " + std::string(252, 'x') + "\xC3\xA9\n",
       {"4: the line has 256 bytes: only its first 254 are read, and the rest is lost"}},
      {"text between the number and the first blank",
       "6~#M/~#D ~&R\n4 ~&R\n+5x ~&R\n 6 ~&R\n06 ~&R\n",
       {R"(1: "~#M/~#D")" + droppedBeforeBlank + "6", R"(3: "x")" + droppedBeforeBlank + "5",
        "4: slot 6 is set again: the text of line 1 is lost",
        "4: the line begins with a blank: everything after it, the number included, is the text of slot 6",
        "5: slot 6 is set again: the text of line 4 is lost"}},
      {"pairs that name no token",
       kEntries + "9 ~&r ~QQ~EX ~~&R ~#w 50~\n10 end~X\n",
       {R"(4: "~&r" names no token: it stays as written (tokens are upper case: "~&R" is one))",
        R"(4: "~QQ" names no token: it stays as written)",
        R"(4: "~EX" is no width (those are ~EL, ~ER and ~EC) and names no token: it stays as written)",
        R"(4: "~~&" names no token: it stays as written)",
        R"(4: "~#w" names no token: it stays as written (tokens are upper case: "~#W" is one))",
        R"(4: "~" at the end of the line is no token (a token is a tilde and two characters): it stays as written)",
        R"(5: "~X" at the end of the line is no token (a token is a tilde and two characters): it stays as written)"}},
      {"widths",
       kEntries + "9 ~EL300~&R ~EL0256~EX~&H ~EL6~QQ ~EC4 end ~ER5\n",
       {R"(4: "~EL300" asks for a width of 256 or more: widths count modulo 256, so it sets 44)",
        R"(4: "~EL0256" asks for a width of 256 or more: widths count modulo 256, so it sets 0, which is no width)",
        R"(4: "~EX" is no width (those are ~EL, ~ER and ~EC) and names no token: it stays as written)",
        R"(4: "~QQ" names no token: it stays as written)", R"(4: "~EC4" does nothing: no token follows it on the line)",
        R"(4: "~ER5" does nothing: no token follows it on the line)"}},
      {"a lone LF among CR lines",
       "4 a\n5 b\r\n6 t\r\n\n; c\r\n",
       {"1" + loneLineFeed, "3" + loneLineFeed, "3: line ignored: it does not begin with a slot number (1 to 10)",
        "-: no line for tomorrow's birthdays: slots 5 and 8 are empty, so they take slot 7, which is empty too",
        "-: no line for the rest of this week's birthdays: slot 5 is empty"}},
      {"slot 4 alone",
       "4 a\n",
       {"-: no line for today's birthdays: slot 6 is empty",
        "-: no line for tomorrow's birthdays: slots 5 and 8 are empty, so they take slot 7, which is empty too",
        "-: no line for the rest of this week's birthdays: slot 5 is empty"}},
      {"slot 4 and tomorrow's slot 7",
       "4 a\n6 t\n7 m\n",
       {"-: no line for the rest of this week's birthdays: slot 5 is empty"}},
      {"no default slot",
       "5 w\n6 t\n",
       {"-: no line for next week's birthdays: slot 4 is empty, so they take slot 8, which is empty too",
        "-: no line for the rest of the month's birthdays: slot 4 is empty"}},
      {"slots 7 and 8 never used",
       "7 m\n" + kEntries + "8 n\n",
       {"1: slot 7 is never used: tomorrow's birthdays take it only while slots 5 and 8 are empty",
        "5: slot 8 is never used: next week's birthdays take it only while slot 4 is empty"}},
      {"slot 7 set to nothing is no finding", "7 \n" + kEntries, {}},
      {"header and footer alone",
       "1 head\n10 foot\n",
       {"-: no line for today's birthdays: slot 6 is empty",
        "-: no line for tomorrow's birthdays: slots 5 and 8 are empty, so they take slot 7, which is empty too",
        "-: no line for the rest of this week's birthdays: slot 5 is empty",
        "-: no line for next week's birthdays: slot 4 is empty, so they take slot 8, which is empty too",
        "-: no line for the rest of the month's birthdays: slot 4 is empty"}},
      {"no slot set",
       "; only\r\nthe old report\r\n",
       {"2: line ignored: it does not begin with a slot number (1 to 10)",
        "-: sets no slot: no line begins with a slot number from 1 to 10, so feteroll refuses the template"}},
      {"empty",
       "",
       {"-: sets no slot: no line begins with a slot number from 1 to 10, so feteroll refuses the template"}},
  };
  for (const Case& c : cases) {
    // Compares whole vectors, so a surplus finding or a changed order fails as surely as a missing
    // one.
    EXPECT_EQ(Findings(c.Bytes), c.Findings) << c.Name;
    // The reading agrees with the program's: a lone LF where it warns, a
    // refusal where it refuses.
    EXPECT_EQ(HasLoneLineFeed(c.Bytes), std::string(c.Name) == "a lone LF among CR lines") << c.Name;
    // A template may have many findings and still load; only "sets no slot" goes with a refusal.
    // That finding comes last, so looking at the last one is enough, and the test for an empty
    // list must come first because back() on an empty vector is undefined.
    EXPECT_EQ(LoadTemplate(c.Bytes).has_value(),
              c.Findings.empty() || c.Findings.back().find("sets no slot") == std::string::npos)
        << c.Name;
  }
}

}  // namespace
}  // namespace feteroll
