// Random user files, templates and clock readings for the model tests,
// weighted towards the forms and dates where mistakes hide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "birthdays/user_record.h"
#include "support/model.h"

namespace feteroll::testing {

class RandomInputs {
 public:
  explicit RandomInputs(std::uint32_t seed) : rng_(seed) {}

  model::Fields Clock() {
    model::Fields f;
    const int kind = Pick(6);
    // The years end at 2037, the last that StateOn takes. From 2037-12-31 the week after still
    // ends before 2038-01-19, when signed 32-bit seconds run out.
    f.Year = static_cast<std::uint16_t>(kind == 0 ? 1970 : 1970 + Pick(68));
    f.Month = static_cast<std::uint16_t>(1 + Pick(12));
    if (kind == 0 || kind == 2) {
      f.Month = 1;
    } else if (kind == 1) {
      f.Month = 12;
    } else if (kind == 4) {
      f.Month = static_cast<std::uint16_t>(2 + Pick(2));
    }
    // Every fourth year is a leap year from 1970 to 2037, 2000 included, so the remainder by 4 is
    // enough here.
    const int lengths[] = {31, f.Year % 4 == 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int length = lengths[f.Month - 1];
    switch (kind) {
      case 0: f.Day = static_cast<std::uint16_t>(1 + Pick(4)); break;  // the week starts in 1969
      case 1: f.Day = static_cast<std::uint16_t>(24 + Pick(8)); break;
      case 2: f.Day = static_cast<std::uint16_t>(1 + Pick(7)); break;
      case 3: f.Day = static_cast<std::uint16_t>(length - Pick(3)); break;
      // February gives its last two days (28 and 29, or 27 and 28 in a common year) and March its
      // first, around the place where a February 29 birthday lands.
      case 4: f.Day = static_cast<std::uint16_t>(f.Month == 2 ? length - Pick(2) : 1); break;
      default: f.Day = static_cast<std::uint16_t>(1 + Pick(length)); break;
    }
    f.Hour = static_cast<std::uint16_t>(Pick(24));
    f.Min = static_cast<std::uint16_t>(Pick(60));
    f.Sec = static_cast<std::uint16_t>(Pick(60));
    return f;
  }

  // With `wholeYear` every other birth date is of any month, for runs
  // whose look-ahead reaches months away.
  std::string Users(const model::Fields& clock, bool wholeYear = false) {
    std::string bytes;
    const int count = Pick(8) == 0 ? 200 + Pick(120) : Pick(40);
    for (int i = 0; i < count; ++i) {
      UserFields u;
      u.Handle = Word();
      u.RealName = Word() + (Pick(2) == 0 ? " " + Word() : "");
      u.Location = Pick(4) == 0 ? "" : Word();
      u.BirthDate = wholeYear && Pick(2) == 0 ? AnyBirthDate() : BirthDate(clock);
      u.Flags = static_cast<std::uint8_t>(Pick(10) == 0 ? Pick(256) : Pick(2));
      auto record = MakeUserRecord(u);
      if (Pick(30) == 0) {  // a length byte that claims more or fewer characters
        record[kBirthDateOffset] = static_cast<std::uint8_t>(Pick(8));
      }
      if (Pick(40) == 0) {
        record[kRealNameOffset] = static_cast<std::uint8_t>(Pick(256));
      }
      bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    return bytes;
  }

  // One template in three is a Unix text file (LF line ends alone); the
  // others mix CR LF, CR and now and then an LF alone. With `withNewTokens`
  // its texts also hold the days-until and ordinal-age tokens.
  std::string Template(bool withNewTokens = false) {
    newTokens_ = withNewTokens;
    std::string t;
    const bool unixText = Pick(3) == 0;
    const int lines = Pick(14);
    for (int i = 0; i < lines; ++i) {
      switch (Pick(10)) {
        case 0: t += ";" + Word(); break;
        case 1: break;  // an empty line
        default: t += SlotNumber() + (Pick(8) == 0 ? "" : " ") + SlotText(); break;
      }
      const int end = Pick(12);
      if (unixText) {
        // A last line without its LF, or a Ctrl-Z with CR LF lines after it.
        t += i == lines - 1 && end < 3 ? "" : end == 11 ? "\n\x1a\r\n" : "\n";
      } else {
        t += end < 8 ? "\r\n" : end < 10 ? "\r" : end < 11 ? "\n" : "\r\n\x1a";
      }
    }
    return t;
  }

 private:
  // A number from 0 to n - 1; n must be above 0, as it divides.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  // Names in ASCII, in UTF-8 (Latin letters, a combining accent, CJK,
  // fullwidth letters, an emoji), and in bytes that are not UTF-8 (Latin-1,
  // a surrogate, an overlong form, a character cut short).
  std::string Word() {
    static const char* const words[] = {"Ada",
                                        "quill",
                                        "Port Tallow",
                                        "~!D",
                                        "~&R",
                                        "~EL5",
                                        "~",
                                        "x~",
                                        "Bjorn",
                                        "\xc3\xa9t\xc3\xa9",
                                        "~#M",
                                        "~&T",
                                        "o'neil",
                                        "~E",
                                        "~@N~!W",
                                        "Jos\xc3\xa9 M\xc3\xbcller-\xc3\x85str\xc3\xb6m",
                                        "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e",
                                        "Zo\xc3\xab \xf0\x9f\x8e\x82",
                                        "Rene\xcc\x81\x65",
                                        "\xef\xbc\xa1\xef\xbc\xa2",
                                        "M\xfcller",
                                        "\xed\xa0\x80",
                                        "\xc0\xaf",
                                        "\xe5\xb1"};
    std::string w = words[Pick(static_cast<int>(std::size(words)))];
    // Characters and clusters of several: a combining sequence, a ZWJ emoji
    // sequence, a flag, a Devanagari consonant with its vowel sign, a Hangul
    // syllable of jamo.
    static const char* const fills[] = {"a",
                                        "\xc3\xa9",
                                        "\xe5\xb1\xb1",
                                        "\xf0\x9f\x8e\x82",
                                        "e\xcc\x81",
                                        "e\xcc\x81\xcc\xa3",
                                        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                                        "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
                                        "\xe0\xa4\x95\xe0\xa4\xbf",
                                        "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"};
    if (Pick(10) == 0) {
      const std::string fill = Pick(3) == 0 ? std::string(fills[Pick(static_cast<int>(std::size(fills)))])
                                            : std::string(1, static_cast<char>('a' + Pick(26)));
      const int count = 20 + Pick(40);
      for (int i = 0; i < count; ++i) {
        w += fill;
      }
    }
    return w;
  }

  std::string BirthDate(const model::Fields& clock) {
    char text[48];
    switch (Pick(8)) {
      case 0: {
        // The model reads the month from characters 1 and 2 and the day from 4 and 5, so "3-14" is
        // March 4 and "$3-$A" is March 10. Month 13 is still packed, while 14 and -1 (65535 in 16
        // bits) are dropped.
        static const char* const odd[] = {"",      "  -14", "3-14",  "13-03", "14-01", "-1-05", "02-29", "02-30",
                                          "04-31", "00-00", "xx-yy", "12-31", "01-01", "03/14", "$3-$A", "+3-+4"};
        // The 16 is the length of the list and must change with it.
        return odd[Pick(16)];
      }
      case 1: std::snprintf(text, sizeof text, "%02d-%02d", 1 + Pick(12), 1 + Pick(31)); return text;
      case 2: {  // other forms of the year: in full (some after today's), one to three digits, text after it
        static const char* const forms[] = {"%02d-%02d-%d", "%02d/%02d/%d", "%02d-%02d-%dx", "%02d-%02d- %d"};
        const int year = Pick(2) == 0 ? 1890 + Pick(160) : Pick(1000);
        std::snprintf(text, sizeof text, forms[Pick(4)], clock.Month, 1 + Pick(31), year);
        return text;
      }
      default: {
        // The month before, the same or the next, wrapped at the year end: December plus one gives
        // 13, which becomes 1.
        int month = clock.Month + Pick(3) - 1;
        month = month < 1 ? 12 : month > 12 ? 1 : month;
        std::snprintf(text, sizeof text, "%02d-%02d-%02d", month, 1 + Pick(31), Pick(100));
        return text;
      }
    }
  }

  // A birth date of any month and day, with a two-digit year or none.
  std::string AnyBirthDate() {
    char text[32];
    if (Pick(2) == 0) {
      std::snprintf(text, sizeof text, "%02d-%02d", 1 + Pick(12), 1 + Pick(31));
    } else {
      std::snprintf(text, sizeof text, "%02d-%02d-%02d", 1 + Pick(12), 1 + Pick(31), Pick(100));
    }
    return text;
  }

  std::string SlotNumber() {
    // The model takes 4 from "4x" and 10 from "$A", and ignores 0, 11 and -3. In " 7" the first
    // blank comes before the number, so the slot's text begins with the 7.
    static const char* const numbers[] = {"1",  "2",  "3",  "4",  "5", "6",  "7",  "8",  "9",  "10",
                                          "04", "+5", "$6", " 7", "0", "11", "-3", "4x", "$A", "6\t"};
    return numbers[Pick(20)];
  }

  std::string SlotText() {
    static const char* const pieces[] = {"~&R",
                                         "~&H",
                                         "~&L",
                                         "~&T",
                                         "~#M",
                                         "~#D",
                                         "~#Y",
                                         "~#W",
                                         "~!M",
                                         "~!W",
                                         "~!N",
                                         "~!D",
                                         "~!T",
                                         "~!L",
                                         "~@M",
                                         "~@W",
                                         "~@N",
                                         "~EL",
                                         "~EL12",
                                         "~ER8",
                                         "~EC15",
                                         "~EC300",
                                         "~EL0",
                                         "~ER256",
                                         "~EX",
                                         "~E",
                                         "~",
                                         "~~",
                                         "~el5",
                                         "~XY",
                                         "~#m",
                                         " ",
                                         "/",
                                         "Birthday",
                                         "  ",
                                         "%B",
                                         "|",
                                         "~EL5~EL9",
                                         "~ER20~EC7",
                                         "~#A",
                                         "\xe2\x94\x82",
                                         "\xe5\xb1\xb1",
                                         "\xc3\xa9",
                                         "e\xcc\x81",
                                         "\xf0\x9f\x8e\x82",
                                         "\xff"};
    static const char* const newPieces[] = {"~#U", "~#O", "~EL4~#U", "~ER6~#O"};
    std::string text;
    const int n = Pick(12);
    for (int i = 0; i < n; ++i) {
      text += newTokens_ && Pick(4) == 0 ? newPieces[Pick(4)] : pieces[Pick(static_cast<int>(std::size(pieces)))];
    }
    if (Pick(12) == 0) {
      // A long run, so that the 255 of a line or a pass cuts: of one-byte
      // characters, of UTF-8 characters of two, three or four bytes,
      // or of clusters of several characters.
      static const char* const runs[] = {"w",
                                         "\xc3\xa9",
                                         "\xe5\xb1\xb1",
                                         "\xf0\x9f\x8e\x82",
                                         "e\xcc\x81\xcc\xa3",
                                         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                                         "\xf0\x9f\x87\xab",
                                         "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"};
      const std::string run = runs[Pick(static_cast<int>(std::size(runs)))];
      const auto bytes = static_cast<std::size_t>(200) + static_cast<std::size_t>(Pick(120));
      while (text.size() < bytes) {
        text += run;
      }
      text += "~&R";
    }
    return text;
  }

  std::mt19937 rng_;
  bool newTokens_ = false;
};

inline std::string ClockText(const model::Fields& f) {
  char text[64];
  // Six 16-bit fields of at most five digits, five separators and the final zero need 36 bytes, so
  // 64 hold any value.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.Year, f.Month, f.Day, f.Hour, f.Min, f.Sec);
  return text;
}

}  // namespace feteroll::testing
