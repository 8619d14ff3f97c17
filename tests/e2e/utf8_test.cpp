// UTF-8 names and templates through the real program: columns that line up,
// cuts that never split a character, and texts in another character set
// that keep the byte rules.
#include <sstream>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "support/model.h"

namespace feteroll::e2e {
namespace {

const std::string kJose = "Jos\xC3\xA9 M\xC3\xBCller-\xC3\x85str\xC3\xB6m";
const std::string kYamada = "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E";  // four ideographs
const std::string kCake = "Zo\xC3\xAB \xF0\x9F\x8E\x82";                         // an emoji
// The literal is split because a hex escape takes in every hex digit after it, so \x81 followed
// directly by e would be read as one escape. The same split recurs below wherever a letter from a
// to f follows an escape. The accent takes two bytes but no column of its own, so these 7 bytes
// fill 5 columns.
const std::string kRenee =
    "Rene\xCC\x81"
    "e";  // a combining acute

// Runs the program in a fresh directory and returns the report's bytes, read before dir goes out
// of scope. The checks are EXPECT because ASSERT needs a function that returns void, so a failed
// run still goes on to the read.
std::string ReportOf(const std::string& when, const std::string& users, const std::string& templ) {
  TempDir dir;
  const std::vector<std::string> args = {dir.Put("u.dat", users), dir.Path("report.txt"), dir.Put("t.tpl", templ)};
  const RunResult r = RunOn(when, args);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  return TempDir::Get(args[1]);
}

TEST(Utf8Reports, TheBoxedTemplateLinesUpInColumns) {
  const std::string users = Users({{"jose", kJose, "M\xC3\xA1laga", "03-11-84", 0},
                                   {"yamada", kYamada, "\xE6\x9D\xB1\xE4\xBA\xAC", "03-12-91", 0},
                                   {"zoe", kCake,
                                    "K\xC3\xB8"
                                    "benhavn",
                                    "03-14-70", 0},
                                   {"renee", kRenee,
                                    "Orl\xC3\xA9"
                                    "ans",
                                    "03-20-88", 0},
                                   {"quillpen", "Ada Quillfeather", "Port Tallow", "03-25-80", 0}});
  // The template is read from the source tree, so a change to the layout of boxed.tpl must be
  // matched by the counts and the row below.
  const std::string report = ReportOf("2026-03-11", users, TempDir::Get(kSourceDir + "/examples/boxed.tpl"));
  ASSERT_TRUE(model::IsUtf8Text(report));
  std::vector<std::string> lines;
  std::istringstream in(WithoutCr(report));
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 10U);  // 3 header lines, 5 birthdays, the box's end and the summary
  // The bound leaves out the last line, the summary, which is not part of the box.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(model::Columns(lines[i]), 74) << lines[i];
  }
  // Index 4 is the second birthday, after three header lines and jose. The name is 12 bytes but 8
  // columns, so 17 spaces bring its cell to 25; the whole row is 74 columns in 80 bytes.
  EXPECT_EQ(lines[4], "| " + kYamada + std::string(17, ' ') +
                          "yamada                  \xE6\x9D\xB1\xE4\xBA\xAC"
                          "        03/12   2 |");
}

TEST(Utf8Reports, ANameCutAtItsCapacityInsideACharacterEndsBeforeIt) {
  // Names hold 36 bytes and places 30. After 35 letters a two-byte character would end at 37, so
  // it is dropped whole, as is the four-byte one after 29. The second user's bytes are not UTF-8,
  // so one \xE9 still fits each field. Both users share a file, so one record's bytes must not
  // change how the other is cut.
  const std::string a35(35, 'a');
  const std::string b29(29, 'b');
  const std::string users = Users({{"u",
                                    a35 + "\xC3\xA9"
                                          "zz",
                                    b29 + "\xF0\x9F\x8E\x82", "03-14-65", 0},
                                   {"l", a35 + "\xE9\xE9", b29 + "\xE9\xE9", "03-15-65", 0}});
  EXPECT_EQ(ReportOf("1995-03-10", users, "4 [~&R|~&L]\r\n"),
            "[" + a35 + "|" + b29 + "]\r\n[" + a35 + "\xE9|" + b29 + "\xE9]\r\n");
}

// Each text cut at its capacity, and a template line at 255 bytes, inside a
// cluster of several characters: the cut falls before the cluster, where a
// cut by characters kept its first ones (a bare "e", half a flag, a man of
// a family, a lone jamo, a consonant without its vowel sign).
TEST(Utf8Reports, ACutInsideAClusterFallsBeforeIt) {
  std::string accented;  // twelve "e" + U+0301: 36 bytes
  for (int i = 0; i < 12; ++i) {
    accented += "e\xCC\x81";
  }
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // man ZWJ woman ZWJ girl
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  const std::string jamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // a Hangul syllable of three jamo
  const std::string ki = "\xE0\xA4\x95\xE0\xA4\xBF";                // Devanagari KA and the vowel sign I
  const std::string h30(30, 'h');
  const std::string l26(26, 'l');
  const std::string r33(33, 'r');
  const std::string d33(33, 'd');
  const std::string w249(249, 'w');
  const std::string users =
      Users({{h30 + family, "x" + accented, l26 + flag, "03-14-65", 0}, {d33 + ki, r33 + jamo, "Port", "03-15-65", 0}});
  EXPECT_EQ(ReportOf("1995-03-10", users, "4 [~&R|~&H|~&L]\r\n9 " + w249 + family + "\r\n"),
            "[x" + accented.substr(0, 33) + "|" + h30 + "|" + l26 + "]\r\n[" + r33 + "|" + d33 + "|Port]\r\n" + w249 +
                "\r\n");
}

// The companion stores a handle longer than its room of 36 bytes without the
// character the room would split.
TEST(Utf8Reports, AListedHandleLongerThanItsRoomKeepsWholeCharacters) {
  TempDir dir;
  const std::string h35(35, 'h');
  const std::string list =
      dir.Put("users.txt", h35 + "\xC3\xA9|Ada|Port|03-14-65|0\n" + h35 + "\xE9\xE9|Bo|Port|03-15-65|0\n");
  const std::string users = dir.Path("users.dat");
  // ASSERT stops the test here, since the next step reads the file this run makes.
  ASSERT_EQ(RunChild(kUsersProgram, {"make", list, users}).ExitCode, 0);
  EXPECT_EQ(ReportOf("1995-03-10", TempDir::Get(users), "4 [~&H]\r\n"), "[" + h35 + "]\r\n[" + h35 + "\xE9]\r\n");
}

TEST(Utf8Reports, AConsoleTextIsCutBeforeAClusterItWouldSplit) {
  // An ideograph, and a cluster of three: "e" and two combining marks.
  for (const std::string piece : {"\xE5\xB1\xB1", "e\xCC\x81\xCC\xA3"}) {
    TempDir dir;
    std::string name = dir.Path("");
    while (name.size() < 300) {
      name += piece;
    }
    const RunResult r = RunOn("1995-03-10", {name, dir.Path("report.txt"), dir.Put("t.tpl", "4 ~&R\r\n")});
    EXPECT_EQ(r.ExitCode, 5);
    const std::string prefix = Banner() + "* Unable to open user file \"";
    ASSERT_EQ(r.Out.substr(0, prefix.size()), prefix);
    const std::string line = r.Out.substr(Banner().size(), r.Out.size() - Banner().size() - 1);
    EXPECT_TRUE(model::IsUtf8Text(line)) << line;
    EXPECT_TRUE(line.ends_with(piece)) << line;
    EXPECT_GE(line.size(), 256U - piece.size());
    EXPECT_EQ(line, ("* Unable to open user file \"" + name).substr(0, line.size()));
  }
}

// A database and a template in Latin-1, which is not UTF-8: the report is the
// one the program wrote before it knew UTF-8, byte for byte.
TEST(Utf8Reports, ALatin1DatabaseGivesTheReportItAlwaysGave) {
  // The name of "long" is 37 bytes, so only its last byte, \xE7, is lost at 36.
  const std::string users = Users({{"jose", "Jos\xE9 M\xFCller-\xC5str\xF6m", "M\xE1laga", "03-11-84", 0},
                                   {"long", std::string(34, 'x') + "\xE9\xE8\xE7",
                                    "K\xF8"
                                    "benhavn",
                                    "03-12-91", 0},
                                   {"renee",
                                    "Ren\xE9"
                                    "e",
                                    std::string(28, 'y') + "\xC3\xA9\xE9", "03-20-88", 0}});
  const std::string templ =
      "1 \xAB~EC30~!L\xBB\r\n"
      "4 |~EL12~&R|~ER10~&L|~EC9~&H|~EL38~&R|\r\n"
      "7 |~EL12~&R|~ER10~&L|~EC9~&H|~EL38~&R|\r\n"
      "9 " +
      std::string(240, '\xE9') +
      "~&T~EL20~&T\r\n"  // a pass past 255 bytes
      "10 " +
      std::string(260, '\xE9') + "\r\n";  // a line past 255 bytes
  // Made by the program before it knew UTF-8.
  EXPECT_EQ(ReportOf("1995-03-10", users, templ),
            "\xAB            March             \xBB\r\n"
            "|Jos\xE9 M\xFCller-|    M\xE1laga|  jose   |Jos\xE9 M\xFCller-\xC5str\xF6m                    |\r\n"
            "|xxxxxxxxxxxx| K\xF8"
            "benhavn|  long   |xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xE9\xE8  |\r\n"
            "|Ren\xE9"
            "e       |yyyyyyyyyy|  renee  |Ren\xE9"
            "e                                 |\r\n" +
                std::string(240, '\xE9') + "33" + std::string(13, ' ') + "\r\n" + std::string(252, '\xE9') + "\r\n");
}

}  // namespace
}  // namespace feteroll::e2e
