#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/model.h"
#include "text/text.h"

namespace feteroll {
namespace {

// The copy takes its length from the view, so a NUL inside the text is compared like any other
// byte.
std::string S(const BoundedText& t) { return std::string(View(t)); }

// An Expected of 0 can mean a real zero or that no number was found; the ParseInt test below tells
// the two apart by FailPos.
struct LeadingCase {
  std::string Text;
  std::int32_t Expected;
};

// GoogleTest finds this overload through the type's namespace and uses it to print a parameter, so
// it must stay in the same namespace as LeadingCase.
void PrintTo(const LeadingCase& c, std::ostream* os) { *os << '"' << c.Text << '"'; }

class LeadingIntTable : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingIntTable, ReadsTheNumberAtTheFront) {
  EXPECT_EQ(LeadingInt(MakeText(GetParam().Text)), GetParam().Expected) << '"' << GetParam().Text << '"';
}

// The results fit reading again the part before the position where ParseInt fails. "12 abc" fails
// at 3, which leaves "12"; "99999999999" fails at 10, which leaves nine nines. "2147483648" fails
// at 11, after all its digits, so the same text fails again and gives 0. Hexadecimal fills all 32
// bits, so "$FFFFFFFF" is -1. The smallest value is written as -2147483647 - 1 because the literal
// 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(EveryRow, LeadingIntTable,
                         ::testing::Values(LeadingCase{"", 0}, LeadingCase{"12 abc", 12}, LeadingCase{"abc", 0},
                                           LeadingCase{" 7x", 7}, LeadingCase{"  ", 0}, LeadingCase{"\t5", 0},
                                           LeadingCase{"03", 3}, LeadingCase{"3-", 3}, LeadingCase{"-12x", -12},
                                           LeadingCase{"+5", 5}, LeadingCase{"-", 0}, LeadingCase{"+-5", 0},
                                           LeadingCase{"1e3", 1}, LeadingCase{"0x1F", 0}, LeadingCase{"$1F", 31},
                                           LeadingCase{"$1fz", 31}, LeadingCase{"$", 0}, LeadingCase{"$FFFFFFFF", -1},
                                           LeadingCase{"2147483647", 2147483647}, LeadingCase{"2147483648", 0},
                                           LeadingCase{"-2147483648", -2147483647 - 1}, LeadingCase{"-2147483649", 0},
                                           LeadingCase{"3000000000", 300000000}, LeadingCase{"99999999999", 999999999},
                                           LeadingCase{"$100000000", 268435456}, LeadingCase{"-$1", -1}));

// FailPos is 0 on success, otherwise a position counted from 1. Input that ends too early fails
// one past its end: "" at 1, "+" at 2 and "-$" at 3.
TEST(ParseInt, FailsAtTheDocumentedPositions) {
  EXPECT_EQ(ParseInt(MakeText(" 7x")).FailPos, 3);
  EXPECT_EQ(ParseInt(MakeText("12 abc")).FailPos, 3);
  EXPECT_EQ(ParseInt(MakeText("")).FailPos, 1);
  EXPECT_EQ(ParseInt(MakeText("2147483648")).FailPos, 11);
  EXPECT_EQ(ParseInt(MakeText("99999999999")).FailPos, 10);
  EXPECT_EQ(ParseInt(MakeText("+")).FailPos, 2);
  EXPECT_EQ(ParseInt(MakeText("-$")).FailPos, 3);
  const ParseResult failed = ParseInt(MakeText("12 abc"));
  // Value is 0 on failure although 12 was already read; callers that want the number at the front
  // use LeadingInt.
  EXPECT_EQ(failed.Value, 0);
  // Blanks come first, then the sign, then the dollar sign: $10 is 16, negated to -16.
  const ParseResult ok = ParseInt(MakeText("  -$10"));
  EXPECT_EQ(ok.FailPos, 0);
  EXPECT_EQ(ok.Value, -16);
}

// A start below 1 is moved to 1 without shortening the count: start 0 with count 2 still gives
// "ab", not "a". A count past the end stops at the end, and a negative one gives an empty text.
TEST(SubText, ClampsStartAndCount) {
  const BoundedText abc = MakeText("abc");
  EXPECT_EQ(S(SubText(abc, 0, 2)), "ab");
  EXPECT_EQ(S(SubText(abc, 3, 5)), "c");
  EXPECT_EQ(S(SubText(abc, 4, 1)), "");
  EXPECT_EQ(S(SubText(abc, 2, -1)), "");
  EXPECT_EQ(S(SubText(abc, -300, 255)), "abc");
  EXPECT_EQ(S(SubText(BoundedText{}, 1, 1)), "");
}

TEST(CharPos, FindsTheFirstMatch) {
  EXPECT_EQ(CharPos(MakeText("1 Header"), ' '), 2);
  EXPECT_EQ(CharPos(MakeText("12"), ' '), 0);
  EXPECT_EQ(CharPos(BoundedText{}, ' '), 0);
  // 255 is the last position a full text has, so the result type must hold it without wrapping.
  EXPECT_EQ(CharPos(MakeText(std::string(254, 'a') + "~"), '~'), 255);
}

TEST(BoundedTextRules, JoiningAndStoringKeepTheFirstCharacters) {
  const BoundedText a = MakeText(std::string(200, 'a'));
  const BoundedText b = MakeText(std::string(100, 'b'));
  // 200 and 100 bytes make 300; the first 255 are kept, so 55 of the second text remain.
  EXPECT_EQ(S(Join(a, b)), std::string(200, 'a') + std::string(55, 'b'));
  EXPECT_EQ(MakeText(std::string(300, 'x')).Length, 255);
  EXPECT_EQ(S(CutTo(MakeText("abcdef"), 4)), "abcd");
  BoundedText full = MakeText(std::string(255, 'f'));
  AppendChar(full, 'g');
  EXPECT_EQ(S(full), std::string(255, 'f'));
  // Bytes are used unchanged, NUL and high bytes included.
  const std::string raw("\0\xff~", 3);
  EXPECT_EQ(S(MakeText(raw)), raw);
}

// Code points as UTF-8, for the tables below.
std::string U8(char32_t c) {
  std::string s;
  // The first byte carries the length mark and the top bits, each later byte six more bits. U+5C71
  // splits into 5, 0x31 and 0x31, giving E5 B1 B1. The value is not checked, so callers must not
  // pass a surrogate.
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Columns, EachCharacterByTheFirstRuleThatApplies) {
  const struct {
    char32_t Code;
    int Columns;
    const char* Why;
  } kCases[] = {
      {U'a', 1, "ASCII"},
      {0x01, 1, "a control below U+0080"},
      {0x7F, 1, "DEL, the last code point below U+0080"},
      {0x80, 1, "a C1 control, from the table"},
      {0xE9, 1, "a Latin letter"},
      {0x0301, 0, "a combining mark (Mn)"},
      {0x20DD, 0, "an enclosing mark (Me)"},
      {0x200D, 0, "a format character (Cf)"},
      {0x00AD, 1, "the soft hyphen, a Cf that takes a column"},
      {0x200B, 0, "the zero width space"},
      {0x1160, 0, "the first Hangul vowel filler"},
      {0x11FF, 0, "the last Hangul final consonant"},
      {0x1100, 2, "a Hangul initial consonant (W)"},
      {0x5C71, 2, "a CJK ideograph (W)"},
      {0xFF21, 2, "a fullwidth letter (F)"},
      {0x1F382, 2, "an emoji (W)"},
      {0x302A, 2, "a combining mark that is wide: W comes first"},
      {0x0378, 1, "an unassigned code point"},
      {0x2FFFD, 1, "unassigned in plane 2, whose default width is W"},
      {0xE000, 1, "private use"},
      {0x10FFFF, 1, "the last code point, unassigned"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CharColumns(c.Code), c.Columns) << c.Why;
    // The leading "x" adds one column of its own, so a combining mark is measured behind a base
    // character and the total stays 1.
    EXPECT_EQ(TextColumns("x" + U8(c.Code)), 1 + c.Columns) << c.Why;
  }
}

TEST(Columns, OfUtf8TextAndOfOtherBytes) {
  // Some literals are split in two because a hex escape takes in all hex digits that follow: the
  // "e" after \x81 would otherwise become part of the escape.
  const struct {
    std::string Bytes;
    int Columns;
  } kCases[] = {
      {"", 0},
      {"Ada Quill", 9},
      {"Jos\xC3\xA9 M\xC3\xBCller-\xC3\x85str\xC3\xB6m", 18},
      {"\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", 8},  // 4 ideographs
      {"Zo\xC3\xAB \xF0\x9F\x8E\x82", 6},                       // an emoji takes 2
      {"Rene\xCC\x81"
       "e",
       5},                      // the accent takes none
      {"Jos\xE9", 4},           // Latin-1: a column a byte
      {"\xC0\xAF", 2},          // an overlong form: not UTF-8
      {"\xE5\xB1\xB1\xFF", 4},  // one invalid byte makes all of it bytes
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xE5\xB1", 2},          // a character cut short
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TextColumns(c.Bytes), c.Columns) << ::testing::PrintToString(c.Bytes);
  }
}

std::string U8(std::u32string_view codes) {
  std::string s;
  for (const char32_t c : codes) {
    s += U8(c);
  }
  return s;
}

// Each case: clusters between "ab" and "c"; a cut at each byte of them, by
// each way a text is cut, keeps the clusters that fit whole.
TEST(Cut, BacksOffToTheStartOfTheClusterItWouldSplit) {
  const struct {
    const char* What;
    std::vector<std::u32string> Clusters;
  } kCases[] = {
      {"a character of 2 bytes", {U"\u00E9"}},
      {"of 3 bytes", {U"\u5C71"}},
      {"of 4 bytes", {U"\U0001F382"}},
      {"a combining sequence", {U"e\u0301\u0323", U"\u00E9"}},
      {"a ZWJ emoji sequence", {U"\U0001F468\u200D\U0001F469\u200D\U0001F467"}},
      {"an emoji and its skin tone", {U"\U0001F44D\U0001F3FD"}},
      {"flags, regional indicators in pairs", {U"\U0001F1EB\U0001F1F7", U"\U0001F1E9\U0001F1EA", U"\U0001F1EB"}},
      // Unicode 15.0 has no rule that joins a conjunct: the virama ends one.
      {"a Devanagari conjunct and vowel sign", {U"\u0915\u094D", U"\u0937\u093F"}},
      {"a Hangul syllable of jamo", {U"\u1112\u1161\u11AB"}},
      {"a Hangul syllable and a final jamo", {U"\uD558\u11AB"}},
      {"a prepended mark", {U"\u0600\u0661"}},
      {"CR LF in UTF-8 text", {U"\u00E9", U"\r\n"}},
  };
  for (const auto& c : kCases) {
    std::string whole = "ab";
    std::vector<std::size_t> starts = {0, 1, 2};
    for (const std::u32string& cluster : c.Clusters) {
      whole += U8(cluster);
      starts.push_back(whole.size());
    }
    whole += "c";
    starts.push_back(whole.size());
    for (std::size_t limit = 0; limit <= whole.size(); ++limit) {
      const std::size_t expected = *std::prev(std::upper_bound(starts.begin(), starts.end(), limit));
      const std::string kept = whole.substr(0, expected);
      SCOPED_TRACE(std::string(c.What) + ", cut at " + std::to_string(limit));
      EXPECT_EQ(CutLength(whole, limit), expected);
      EXPECT_EQ(S(CutTo(MakeText(whole), static_cast<int>(limit))), kept);
      // The join's cut at 255, of the whole at once and byte by byte.
      const std::string front(kMaxTextLength - limit, 'a');
      EXPECT_EQ(S(MakeText(front + whole)), front + kept);
      BoundedText bytes = MakeText(front);
      for (const char b : whole) {
        AppendChar(bytes, b);
      }
      EXPECT_EQ(S(bytes), front + kept);
    }
    // The justification's cut keeps the clusters that fit in the columns.
    for (int columns = 0; columns <= TextColumns(whole); ++columns) {
      std::size_t expected = 0;
      for (const std::size_t start : starts) {
        if (TextColumns(whole.substr(0, start)) <= columns) {
          expected = start;
        }
      }
      EXPECT_EQ(ColumnCutLength(whole, columns), expected) << c.What << ", " << columns << " columns";
    }
  }
  // Text that is not UTF-8 text is cut at the byte, a character of it or
  // not; so is ASCII, a CR and an LF too.
  EXPECT_EQ(CutLength("Jos\xE9x", 4), 4U);
  EXPECT_EQ(CutLength("\xC3\xA9\xFF", 1), 1U);  // valid at the front, but not UTF-8 text as a whole
  EXPECT_EQ(CutLength("a\xC0\xAF", 2), 2U);     // overlong
  EXPECT_EQ(CutLength("ab\r\nc", 3), 3U);
  EXPECT_EQ(CutLength("ab", 5), 2U);
  EXPECT_EQ(ColumnCutLength("e\xCC\x81\xFF", 1), 1U);
}

// Unicode's own cases of the rules (GraphemeBreakTest.txt of the same
// unicode-data): "÷ 0020 × 0308 ÷ 0020 ÷", a boundary at each ÷. Each is put
// behind an "é", so that it is UTF-8 text, and cut at each byte from the end
// of its first cluster on.
TEST(Cut, AgreesWithUnicodesClusterTests) {
  std::ifstream in(FETEROLL_GRAPHEME_BREAK_TEST);
  ASSERT_TRUE(in) << FETEROLL_GRAPHEME_BREAK_TEST;
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string whole = "\xC3\xA9";
    std::vector<std::size_t> starts;
    for (std::string field; fields >> field;) {
      if (field == "\xC3\xB7") {  // ÷
        starts.push_back(whole.size());
      } else if (field != "\xC3\x97") {  // ×
        whole += U8(static_cast<char32_t>(std::stoul(field, nullptr, 16)));
      }
    }
    if (starts.size() < 3) {
      continue;  // one cluster: nothing between its ends to cut at
    }
    ++cases;
    for (std::size_t limit = starts[1]; limit < whole.size(); ++limit) {
      EXPECT_EQ(CutLength(whole, limit), *std::prev(std::upper_bound(starts.begin(), starts.end(), limit)))
          << line << ", cut at byte " << limit;
    }
  }
  EXPECT_GT(cases, 400);  // the file was read
}

// Another implementation of UAX #29, ICU's (through the test model), on many
// random strings of characters of every kind the rules tell apart.
TEST(Cut, AgreesWithIcuOnRandomText) {
  const std::pair<char32_t, char32_t> kKinds[] = {
      {U'a', U'z'},       {U'\r', U'\r'},     {U'\n', U'\n'},   {0x01, 0x1F},     {0x300, 0x36F},   {0x200D, 0x200D},
      {0x1F1E6, 0x1F1FF}, {0x1100, 0x115F},   {0x1160, 0x11A7}, {0x11A8, 0x11FF}, {0xAC00, 0xD7A3}, {0x1F300, 0x1F64F},
      {0x1F3FB, 0x1F3FF}, {0x0900, 0x097F},   {0x0E00, 0x0E7F}, {0x0600, 0x0605}, {0xFE00, 0xFE0F}, {0x00A0, 0x10FFFF},
      {0x00A9, 0x00AE},   {0xE0020, 0xE007F}, {0x094D, 0x094D}, {0x0915, 0x0939},
  };
  std::mt19937 random(20270104);
  for (int run = 0; run < 2000; ++run) {
    std::u32string codes;
    const int length = run % 10 == 0 ? 60 + static_cast<int>(random() % 90) : 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      const auto& kind = kKinds[random() % std::size(kKinds)];
      char32_t c = kind.first + static_cast<char32_t>(random() % (kind.second - kind.first + 1));
      if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xE9;
      }
      codes += c;
    }
    const std::string text = U8(codes);
    if (!IsUtf8Text(text)) {
      continue;
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    for (std::size_t limit = 0; limit <= text.size(); ++limit) {
      ASSERT_EQ(CutLength(text, limit), model::Cut(text, limit).size()) << "cut at " << limit;
    }
    ASSERT_EQ(S(MakeText(text)), model::Cut(text));
    std::string narrower = text;
    for (int columns = TextColumns(text); columns >= 0; --columns) {
      while (model::Columns(narrower) > columns) {
        model::DropLastCluster(narrower);
      }
      ASSERT_EQ(ColumnCutLength(text, columns), narrower.size()) << columns << " columns";
    }
  }
}

// A text that a join cut knows the whole it was cut from, and a cut of it is
// the cut of that whole, into a text of its own.
TEST(Cut, OfACutTextDecidesByTheWhole) {
  const std::string a127e = "a" + U8(std::u32string(127, U'\u00E9'));  // 255 bytes
  const std::string marks = "x" + U8(std::u32string(130, U'\u0301'));  // one cluster of 261 bytes
  const struct {
    std::string Whole;
    int Capacity;
    std::string Kept;
  } kCases[] = {
      // A lone byte past the 255th makes the whole no UTF-8: bytes are cut.
      {a127e + "\x80", 36, a127e.substr(0, 36)},
      {a127e + "\x80", 255, a127e},
      {a127e + "b", 36, a127e.substr(0, 35)},
      // The cluster at the 255th byte leaves ASCII, but the whole is UTF-8
      // text: CR LF stays whole.
      {"ab\r\n" + marks, 3, "ab"},
      {"ab\r\n" + marks, 36, "ab\r\n"},
  };
  for (const auto& c : kCases) {
    const BoundedText cut = CutTo(MakeText(c.Whole), c.Capacity);
    EXPECT_EQ(S(cut), c.Kept) << ::testing::PrintToString(c.Whole) << " into " << c.Capacity;
    EXPECT_EQ(S(Join(cut, MakeText("z"))), model::Cut(c.Kept + "z"));
    EXPECT_EQ(S(cut), model::Cut(c.Whole, static_cast<std::size_t>(c.Capacity)));
  }
}

// What a text shows depends on all the bytes appended so far, not only on those that fitted. Its
// visible length can therefore grow or shrink with a later append.
TEST(BoundedTextRules, AJoinIsCutOnceAsTheWholeItWouldHaveBeen) {
  const std::string e = "\xC3\xA9";
  const std::string a254(254, 'a');
  // The 255th byte would split the character: the text ends before it, and
  // nothing shorter slips in behind it later.
  BoundedText t = MakeText(a254 + e);
  EXPECT_EQ(S(t), a254);
  // One byte is still free after the 254 shown, but the quote must not take it, since it belongs
  // behind the character that was dropped.
  Append(t, "\".");
  AppendChar(t, 'x');
  EXPECT_EQ(S(t), a254);
  // Each piece fits, the whole does not: a character split over two pieces.
  BoundedText pieces = MakeText(std::string(253, 'a'));
  Append(pieces, "\xE5");
  Append(pieces, "\xB1\xB1");
  Append(pieces, "b");
  // The pieces add up to 257 bytes and the character covers bytes 254 to 256, so the cut falls
  // back to 253.
  EXPECT_EQ(S(pieces), std::string(253, 'a'));
  // The whole decides: a later byte that is no UTF-8 makes it bytes, cut at 255.
  BoundedText broken = MakeText(a254 + e);
  Append(broken, "\xFF");
  EXPECT_EQ(S(broken), a254 + "\xC3");
  // So does a character the whole leaves open at its end.
  BoundedText open = MakeText(a254 + e + "\xE5");
  EXPECT_EQ(S(open), a254 + "\xC3");
  // The two bytes complete the open character, so the whole is UTF-8 again and the shown text
  // shrinks from 255 bytes to 254.
  Append(open, "\xB1\xB1");
  EXPECT_EQ(S(open), a254);
  // A join of two texts keeps the whole characters that fit.
  std::string accents;
  for (int i = 0; i < 30; ++i) {
    accents += e;
  }
  // 55 bytes are left after the first 200, which hold 27 two-byte characters, or 54 bytes.
  EXPECT_EQ(S(Join(MakeText(std::string(200, 'a')), MakeText(accents))), std::string(200, 'a') + accents.substr(0, 54));
  // ASCII and bytes of another character set keep the byte rules.
  EXPECT_EQ(S(MakeText(a254 + "\xE9\xE9")), a254 + "\xE9");
  EXPECT_EQ(MakeText(std::string(300, 'x')).Length, 255);
}

TEST(IntToStrAndTwoDigit, WritePlainDecimal) {
  EXPECT_EQ(S(IntToStr(0)), "0");
  EXPECT_EQ(S(IntToStr(-7)), "-7");
  EXPECT_EQ(S(IntToStr(2147483647)), "2147483647");
  EXPECT_EQ(S(IntToStr(-2147483647 - 1)), "-2147483648");
  // Zeros pad to two characters and the sign counts as one, so -7 gets none; longer numbers are
  // not cut.
  EXPECT_EQ(S(TwoDigit(7)), "07");
  EXPECT_EQ(S(TwoDigit(0)), "00");
  EXPECT_EQ(S(TwoDigit(-7)), "-7");
  EXPECT_EQ(S(TwoDigit(10)), "10");
  EXPECT_EQ(S(TwoDigit(123)), "123");
  EXPECT_EQ(S(TwoDigit(1995)), "1995");
}

struct Utf8Case {
  std::string Bytes;
  bool Valid;
  // Narrower than Valid: pure ASCII and the empty text are valid UTF-8 but give false here, as
  // they hold no multibyte character.
  bool Text;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
  // The mask undoes sign extension where char is signed; without it 0xE9 would print as ffffffe9.
  for (const char b : c.Bytes) {
    *os << "\\x" << std::hex << (static_cast<unsigned>(b) & 0xFFU);
  }
}

class Utf8Table : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, TellsValidUtf8AndUtf8Text) {
  EXPECT_EQ(IsValidUtf8(GetParam().Bytes), GetParam().Valid);
  EXPECT_EQ(IsUtf8Text(GetParam().Bytes), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, Utf8Table,
                         ::testing::Values(Utf8Case{"", true, false}, Utf8Case{"Ada", true, false},
                                           Utf8Case{"Jos\xC3\xA9", true, true},               // two bytes
                                           Utf8Case{"\xE5\xB1\xB1\xE7\x94\xB0", true, true},  // three
                                           Utf8Case{"\xF0\x9F\x8E\x82", true, true},          // four
                                           Utf8Case{"\xF4\x8F\xBF\xBF", true, true},          // U+10FFFF
                                           Utf8Case{"Jos\xE9", false, false},                 // Latin-1
                                           Utf8Case{"Jos\xC3", false, false},                 // cut at the end
                                           Utf8Case{"\xC0\xAF", false, false},                // overlong "/"
                                           Utf8Case{"\xE0\x80\xAF", false, false},            // overlong, three bytes
                                           Utf8Case{"\xF0\x80\x80\xAF", false, false},        // overlong, four bytes
                                           Utf8Case{"\xED\xA0\x80", false, false},            // a surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", false, false},        // past U+10FFFF
                                           Utf8Case{"\x80", false, false}, Utf8Case{"\xC3\xA9\xA9", false, false}));

TEST(ReadUtf8Char, GivesTheLengthAndTheCodePoint) {
  // The characters start at offsets 0, 1, 3 and 6, the invalid byte is at 10, and 11 is the size.
  // A Length of 0 means that no character starts at the offset.
  const std::string bytes = "a\xC3\xA9\xE5\xB1\xB1\xF0\x9F\x8E\x82\xFF";
  EXPECT_EQ(ReadUtf8Char(bytes, 0).CodePoint, U'a');
  EXPECT_EQ(ReadUtf8Char(bytes, 1).Length, 2);
  EXPECT_EQ(ReadUtf8Char(bytes, 1).CodePoint, U'\u00E9');
  EXPECT_EQ(ReadUtf8Char(bytes, 2).Length, 0);  // a continuation byte begins nothing
  EXPECT_EQ(ReadUtf8Char(bytes, 3).CodePoint, U'\u5C71');
  EXPECT_EQ(ReadUtf8Char(bytes, 6).Length, 4);
  EXPECT_EQ(ReadUtf8Char(bytes, 6).CodePoint, U'\U0001F382');
  EXPECT_EQ(ReadUtf8Char(bytes, 10).Length, 0);
  EXPECT_EQ(ReadUtf8Char(bytes, 11).Length, 0);  // past the end
}

TEST(ShownToTerminal, ShowsEveryByteThatCouldDriveATerminal) {
  const struct {
    std::string Bytes;
    std::string Shown;
  } kCases[] = {
      {"Ada\tQuill\r\n", "Ada\tQuill\r\n"},
      {"line\n", "line\n"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"a\rb", "a\\x0Db"},
      {std::string("\0\x7f", 2), "\\x00\\x7F"},
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},  // U+009B, the C1 control sequence introducer
      {"\x9B"
       "2J",
       "\\x9B2J"},                                       // the same as a lone byte
      {"Jos\xC3\xA9 \xC4\x85", "Jos\xC3\xA9 \xC4\x85"},  // 0x85 inside a character passes
      {"Jos\xE9", "Jos\xE9"},                            // Latin-1 letters pass
      {"a\xE2\x80\xAEtxt.exe", "a\\u{202E}txt.exe"},     // a right-to-left override
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xAF",
       "\\u{202A}\\u{2066}\\u{2069}\xE2\x80\xAF"},  // the ends of both ranges
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ShownToTerminal(c.Bytes), c.Shown);
  }
}

// On one line the line ends are shown too, and nothing else changes.
TEST(ShownToTerminal, OnOneLineTheLineEndsAreShownToo) {
  const std::pair<std::string, std::string> kCases[] = {
      {"Ada\tQuill\r\n", "Ada\tQuill\\x0D\\x0A"},
      {"a\nb\rc", "a\\x0Ab\\x0Dc"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"Jos\xC3\xA9 \xE2\x80\xAE", "Jos\xC3\xA9 \\u{202E}"},
  };
  for (const auto& [bytes, shown] : kCases) {
    EXPECT_EQ(ShownOnOneLine(bytes), shown);
    EXPECT_EQ(QuotedOnOneLine(bytes), "\"" + shown + "\"");
  }
}

}  // namespace
}  // namespace feteroll
