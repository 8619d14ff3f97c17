// An independent model of the whole program for the randomized tests: the
// documented algorithms written out literally (month-by-month and
// year-by-year loops, neighbour-exchange sort, std::string texts cut by
// hand), the date windows taken from std::chrono's calendar, sharing no code
// with the program. Given a user file, a template and the clock, it gives the
// report's bytes. Where UTF-8 text is cut, its clusters (UAX #29) come from
// ICU's character break iterator, another implementation of the same rules.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode_widths.h"

namespace feteroll::model {

using Text = std::string;

// UTF-8 (RFC 3629), decoded by the bit patterns of its bytes: the length of
// the character at s[i] and its code point, or 0 where none starts there
// (a stray or missing continuation byte, an overlong form, a surrogate, a
// code point past U+10FFFF).
inline std::size_t Utf8At(const Text& s, std::size_t i, char32_t& code) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if ((lead & 0xE0U) == 0xC0U) {
    n = 2;
    code = lead & 0x1FU;
    least = 0x80;
  } else if ((lead & 0xF0U) == 0xE0U) {
    n = 3;
    code = lead & 0x0FU;
    least = 0x800;
  } else if ((lead & 0xF8U) == 0xF0U) {
    n = 4;
    code = lead & 0x07U;
    least = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0U) != 0x80U) {
      return 0;
    }
    code = (code << 6U) | (b & 0x3FU);
  }
  if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return 0;
  }
  return n;
}

inline bool IsValidUtf8(const Text& s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t code = 0;
    const std::size_t n = Utf8At(s, i, code);
    if (n == 0) {
      return false;
    }
    i += n;
  }
  return true;
}

// UTF-8 text: valid UTF-8 with at least one byte of 0x80 or more.
inline bool IsUtf8Text(const Text& s) {
  bool wide = false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t code = 0;
    const std::size_t n = Utf8At(s, i, code);
    if (n == 0) {
      return false;
    }
    wide = wide || n > 1;
    i += n;
  }
  return wide;
}

// The columns of one character, from the table the build made from the
// Unicode Character Database (the characters that do not take one column).
inline int CharColumns(char32_t code) {
  for (const unicode::WidthRange& r : unicode::kWidthRanges) {
    if (r.First <= code && code <= r.Last) {
      return r.Columns;
    }
  }
  return 1;
}

// Columns of UTF-8 text; any other text takes one column a byte.
inline int Columns(const Text& s) {
  if (!IsUtf8Text(s)) {
    return static_cast<int>(s.size());
  }
  int columns = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t code = 0;
    i += Utf8At(s, i, code);
    columns += CharColumns(code);
  }
  return columns;
}

// ICU's character break rules as UAX #29 of Unicode 15.0 gives them: ICU 72
// adds a rule of its own that keeps an Indic conjunct (a consonant, a virama
// and a consonant) in one cluster, which the standard took up only in 15.1.
// The model drops that rule from the root locale's rules and builds the
// iterator from the rest.
inline std::unique_ptr<icu::BreakIterator> Unicode15Clusters() {
  UErrorCode error = U_ZERO_ERROR;
  const std::unique_ptr<icu::BreakIterator> root(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), error));
  const auto* rules = dynamic_cast<const icu::RuleBasedBreakIterator*>(root.get());
  if (U_FAILURE(error) != 0 || rules == nullptr) {
    std::abort();
  }
  std::string text;
  rules->getRules().toUTF8String(text);
  const std::size_t conjunct = text.find("$LinkingConsonant$ExtCccZwj*$Virama");
  if (conjunct == std::string::npos) {
    std::abort();  // another ICU: the model's rules are to be looked at again
  }
  text.erase(conjunct, text.find(';', conjunct) + 1 - conjunct);
  UParseError where{};
  auto built = std::make_unique<icu::RuleBasedBreakIterator>(icu::UnicodeString::fromUTF8(text), where, error);
  if (U_FAILURE(error) != 0) {
    std::abort();
  }
  return built;
}

// The last boundary of an extended grapheme cluster at or before byte n of
// UTF-8 text, by ICU's iterator of the rules above.
inline std::size_t ClusterStartAtOrBefore(const Text& s, std::size_t n) {
  static thread_local const std::unique_ptr<icu::BreakIterator> clusters = Unicode15Clusters();
  UErrorCode error = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<std::int64_t>(s.size()), &error);
  clusters->setText(text, error);
  if (U_FAILURE(error) != 0) {
    std::abort();
  }
  // ICU moves an offset inside a character to the character's start, and
  // preceding() then looks only before it: the model starts from there.
  std::size_t from = std::min(n, s.size());
  while (from > 0 && from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0U) == 0x80U) {
    --from;
  }
  const auto at = static_cast<std::int32_t>(from);
  const std::int32_t start = clusters->isBoundary(at) != 0 ? at : clusters->preceding(at);
  utext_close(text);
  return static_cast<std::size_t>(start);
}

// UTF-8 text less its last cluster.
inline void DropLastCluster(Text& s) {
  if (!s.empty()) {
    s.resize(ClusterStartAtOrBefore(s, s.size() - 1));
  }
}

// A text stored in n bytes: its first n, or, for UTF-8 text, its clusters
// that fit whole into n bytes.
inline Text Cut(Text s, std::size_t n = 255) {
  if (s.size() <= n) {
    return s;
  }
  s.resize(IsUtf8Text(s) ? ClusterStartAtOrBefore(s, n) : n);
  return s;
}

inline Text Sub(const Text& s, int start, int count) {
  if (start < 1) {
    start = 1;
  }
  if (start > static_cast<int>(s.size())) {
    return "";
  }
  if (count < 0) {
    count = 0;
  }
  const int n = std::min(count, static_cast<int>(s.size()) - start + 1);
  return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
}

inline std::int32_t Parse(const Text& s, int& fail) {
  const int len = static_cast<int>(s.size());
  int p = 1;
  auto at = [&](int i) { return s[static_cast<std::size_t>(i - 1)]; };
  while (p <= len && at(p) == ' ') {
    ++p;
  }
  fail = p;
  if (p > len) {
    return 0;
  }
  bool neg = false;
  if (at(p) == '+' || at(p) == '-') {
    neg = at(p) == '-';
    ++p;
    fail = p;
    if (p > len) {
      return 0;
    }
  }
  int base = 10;
  if (at(p) == '$') {
    base = 16;
    ++p;
    fail = p;
    if (p > len) {
      return 0;
    }
  }
  std::uint32_t a = 0;
  for (;;) {
    if (p > len) {
      break;
    }
    const char c = at(p);
    int v = -1;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    }
    if (v < 0) {
      break;
    }
    if (a >= 268435456U) {
      fail = p;
      return 0;
    }
    a = a * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(v);
    ++p;
  }
  fail = p;
  if (p <= len) {
    return 0;
  }
  if (base == 10 && ((!neg && a > 2147483647U) || (neg && a > 2147483648U))) {
    return 0;
  }
  if (neg) {
    a = static_cast<std::uint32_t>((4294967296ULL - a) % 4294967296ULL);
  }
  fail = 0;
  return static_cast<std::int32_t>(a);
}

inline std::int32_t Leading(const Text& s) {
  if (s.empty()) {
    return 0;
  }
  int fail = 0;
  const std::int32_t v = Parse(s, fail);
  if (fail == 0) {
    return v;
  }
  int again = 0;
  const std::int32_t w = Parse(Sub(s, 1, fail - 1), again);
  return again == 0 ? w : 0;
}

// Whether an existing file's bytes can be a report feteroll wrote. Every
// report line holds at most 255 characters and ends in CR LF, and a report
// has at most 205 lines (3 header lines, 200 birthdays, 2 footer lines): at
// most 205 * 257 = 52,685 bytes. So a larger file, or a non-empty one that
// holds no CR LF at all, is none; an empty file is one (the report of a
// template whose slots are all empty).
inline bool CanBeAReport(const std::string& bytes) {
  const std::size_t maxLines = 3 + 200 + 2;
  const std::size_t maxLineBytes = 255 + 2;
  if (bytes.empty()) {
    return true;
  }
  if (bytes.size() > maxLines * maxLineBytes) {
    return false;
  }
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] == '\n') {
      return true;
    }
  }
  return false;
}

// Justification. UTF-8 text counts columns: while wider, its last cluster
// is dropped; while narrower, a blank is added (behind, or in front). Any
// other text counts bytes, cut on the right. Each result is a text of at
// most 255 bytes.
inline Text FillRight(Text v, int width) {
  if (IsUtf8Text(v)) {
    while (Columns(v) > width) {
      DropLastCluster(v);
    }
    for (int c = Columns(v); c < width; ++c) {
      v += ' ';
    }
    return Cut(v);
  }
  while (static_cast<int>(v.size()) < width) {
    v += ' ';
  }
  return Cut(v, static_cast<std::size_t>(width));
}

inline Text FillLeft(Text v, int width) {
  if (IsUtf8Text(v)) {
    while (Columns(v) > width) {
      DropLastCluster(v);
    }
    for (int c = Columns(v); c < width; ++c) {
      v.insert(0, 1, ' ');
    }
    return Cut(v);
  }
  while (static_cast<int>(v.size()) < width) {
    v.insert(0, 1, ' ');
  }
  return Cut(v, static_cast<std::size_t>(width));
}

inline Text Centre(Text v, int width) {
  const int columns = Columns(v);
  if (columns < width) {
    v.insert(0, static_cast<std::size_t>((width - columns) / 2), ' ');
  }
  return FillRight(Cut(v), width);
}

inline Text Dec(std::int64_t v) { return std::to_string(v); }
inline Text Two(std::int64_t v) {
  Text t = Dec(v);
  return t.size() == 1 ? "0" + t : t;
}

struct Fields {
  std::uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

// Only months 0 to 13 reach this model's packing; years before 1970 count
// back year by year.
inline std::int32_t Pack(Fields f) {
  std::array<std::int64_t, 13> md = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.Year % 4 == 0) {
    md[2] = 29;
  }
  std::int64_t d = static_cast<std::uint16_t>(f.Day - 1);
  int month = f.Month;
  while (month > 1) {
    --month;
    d += md[static_cast<std::size_t>(month)];
  }
  int year = f.Year;
  while (year > 1970) {
    --year;
    d += 365 + (year % 4 == 0 ? 1 : 0);
  }
  for (int y = f.Year; y < 1970; ++y) {
    d -= 365 + (y % 4 == 0 ? 1 : 0);
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(((d * 24 + f.Hour) * 60 + f.Min) * 60 + f.Sec));
}

// Moments before 1970 are counted back day by day from 1970-01-01.
inline Fields Unpack(std::int32_t t) {
  Fields f;
  std::int64_t s = t;
  std::int64_t days = 0;
  while (s < 0) {
    s += 86400;
    --days;
  }
  f.Sec = static_cast<std::uint16_t>(s % 60);
  s /= 60;
  f.Min = static_cast<std::uint16_t>(s % 60);
  s /= 60;
  f.Hour = static_cast<std::uint16_t>(s % 24);
  s /= 24;
  days += s;
  int year = 1970;
  while (days < 0) {
    --year;
    days += 365 + (year % 4 == 0 ? 1 : 0);
  }
  for (;;) {
    const bool leap = year % 4 == 0;
    if ((leap && days > 365) || (!leap && days > 364)) {
      if (leap) {
        --days;
      }
      ++year;
      days -= 365;
    } else {
      break;
    }
  }
  std::array<std::int64_t, 13> md = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year % 4 == 0) {
    md[2] = 29;
  }
  int month = 1;
  while (md[static_cast<std::size_t>(month)] <= days) {
    days -= md[static_cast<std::size_t>(month)];
    ++month;
  }
  f.Year = static_cast<std::uint16_t>(year);
  f.Month = static_cast<std::uint16_t>(month);
  f.Day = static_cast<std::uint16_t>(days + 1);
  return f;
}

inline std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

inline Text MonthDay(std::int32_t t, bool withDay) {
  static const char* const names[] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                      "July", "August",  "September", "October", "November", "December"};
  const Fields f = Unpack(t);
  return withDay ? Text(names[f.Month]) + " " + Dec(f.Day) : Text(names[f.Month]);
}

struct Entry {
  Text Real, Handle, Location;
  std::int32_t Time = 0;
  Text BirthDate;
};

// The age on a birthday in `year`: the digits right after "MM-DD-", two of
// them counted modulo 100, four of them in full and not after the year.
inline Text Age(const Text& birthDate, int year) {
  std::size_t end = 6;
  while (end < birthDate.size() && birthDate[end] >= '0' && birthDate[end] <= '9') {
    ++end;
  }
  const std::size_t n = end > 6 ? end - 6 : 0;
  if (n != 2 && n != 4) {
    return "";
  }
  const int born = std::stoi(birthDate.substr(6, n));
  if (n == 2) {
    return Dec((year - born + 1000) % 100);
  }
  return born <= year ? Dec(year - born) : "";
}

// An age as an English ordinal: "th" after 11, 12 and 13 of every hundred,
// else "st", "nd" and "rd" after a last digit of 1, 2 and 3, else "th".
inline Text Ordinal(const Text& age) {
  if (age.empty()) {
    return "";
  }
  const int n = std::stoi(age);
  static const char* const byLastDigit[] = {"th", "st", "nd", "rd", "th", "th", "th", "th", "th", "th"};
  const bool teens = n % 100 >= 11 && n % 100 <= 13;
  return age + (teens ? "th" : byLastDigit[n % 10]);
}

struct State {
  std::int32_t Today = 0, Tomorrow = 0, MonthStart = 0, MonthEnd = 0, WeekStart = 0, WeekEnd = 0, NextStart = 0,
               NextEnd = 0;
  // The look-ahead's last day, where the run has one.
  std::optional<std::int32_t> AheadEnd;
  // Chosen users whose birthday is today, those the table has no place for
  // included.
  int ChosenToday = 0;
  std::vector<Entry> Table = std::vector<Entry>(201);
  int Count = 0;
  std::array<Text, 11> Slots{};
  int Index = 0;
  int Out = 0;
};

inline Text Token(const State& st, char a, char b) {
  const Entry& e = st.Table[static_cast<std::size_t>(st.Index)];
  const Fields d = Unpack(e.Time);
  Text pair{'~', a, b};
  if (pair == "~#M") {
    return Two(d.Month);
  }
  if (pair == "~#D") {
    return Two(d.Day);
  }
  if (pair == "~#Y") {
    return Two(d.Year);
  }
  if (pair == "~#W") {
    return "";
  }
  if (pair == "~#A") {
    return Age(e.BirthDate, d.Year);
  }
  if (pair == "~#O") {
    return Ordinal(Age(e.BirthDate, d.Year));
  }
  if (pair == "~#U") {
    return st.Index <= st.Count ? Dec((std::int64_t{e.Time} - st.Today) / 86400) : "";
  }
  if (pair == "~&H") {
    return e.Handle;
  }
  if (pair == "~&R") {
    return e.Real;
  }
  if (pair == "~&L") {
    return e.Location;
  }
  if (pair == "~&T") {
    return Dec(st.Out);
  }
  if (pair == "~!M") {
    return MonthDay(st.MonthStart, true);
  }
  if (pair == "~!W") {
    return MonthDay(st.WeekStart, true);
  }
  if (pair == "~!N") {
    return MonthDay(st.NextStart, true);
  }
  if (pair == "~!D") {
    return MonthDay(st.Today, true);
  }
  if (pair == "~!T") {
    return MonthDay(st.Tomorrow, true);
  }
  if (pair == "~!L") {
    return MonthDay(st.MonthStart, false);
  }
  if (pair == "~@M") {
    return MonthDay(st.MonthEnd, true);
  }
  if (pair == "~@W") {
    return MonthDay(st.WeekEnd, true);
  }
  if (pair == "~@N") {
    return MonthDay(st.NextEnd, true);
  }
  return pair;
}

inline Text Pass(const State& st, const Text& w) {
  Text out;
  int left = 0;
  int right = 0;
  int centre = 0;
  const int n = static_cast<int>(w.size());
  auto at = [&](int i) { return w[static_cast<std::size_t>(i - 1)]; };
  int i = 1;
  while (i <= n) {
    const char ch = at(i);
    if (ch == '~' && i <= n - 2) {
      const char x = at(i + 1);
      const char y = at(i + 2);
      if (x == 'E' && (y == 'L' || y == 'R' || y == 'C')) {
        Text digits;
        int k = 0;
        while (i + 3 + k <= n && at(i + 3 + k) >= '0' && at(i + 3 + k) <= '9') {
          digits += at(i + 3 + k);
          ++k;
        }
        const int width = static_cast<int>(static_cast<std::uint32_t>(Leading(digits)) % 256U);
        (y == 'L' ? left : y == 'R' ? right : centre) = width;
        i += 3 + k;
        continue;
      }
      if (x == 'E') {
        out += Text{'~', x, y};
        i += 3;
        continue;
      }
      Text v = Token(st, x, y);
      int length = 3;
      // In UTF-8 text, a pair that ends inside a character names no token
      // and stands as written with the rest of that character.
      if (IsUtf8Text(w)) {
        while (i + length <= n && (static_cast<unsigned char>(at(i + length)) & 0xC0U) == 0x80U) {
          ++length;
        }
        if (length > 3) {
          v = w.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(length));
        }
      }
      if (left > 0) {
        v = FillRight(v, left);
      }
      if (right > 0) {
        v = FillLeft(v, right);
      }
      if (centre > 0) {
        v = Centre(v, centre);
      }
      out += v;
      left = right = centre = 0;
      i += length;
      continue;
    }
    out += ch;
    ++i;
  }
  // The pass is cut once, as the whole it makes.
  return Cut(out);
}

inline Text Expand(const State& st, const Text& line) {
  if (line.find('~') == Text::npos) {
    return line;
  }
  return Pass(st, Pass(st, line));
}

// The two choices a run may make: a February 29 birthday on February 28
// rather than March 1 in a common year, and weeks from Monday to Sunday
// rather than from Sunday to Saturday.
struct Choices {
  bool Feb28 = false;
  bool Monday = false;
  int Ahead = -1;  // the look-ahead's days, 0 to 366; -1 for none
};

// The state of a run at the clock (a date from 1970 to 2037) with its date
// windows, each a midnight, from std::chrono's calendar (whose leap years
// agree with the program's on every year its clock may show): today and
// tomorrow, the week from its first day (Sunday, or Monday) to its last, the
// week after, the month.
inline State StateOn(Fields clock, Choices choices = {}) {
  namespace chr = std::chrono;
  const chr::year_month_day date{chr::year{clock.Year}, chr::month{clock.Month}, chr::day{clock.Day}};
  const chr::sys_days today{date};
  const chr::sys_days first = today - (chr::weekday{today} - (choices.Monday ? chr::Monday : chr::Sunday));
  const auto midnight = [](chr::sys_days day) {
    return static_cast<std::int32_t>(day.time_since_epoch().count() * 86400);
  };
  State st;
  st.Today = midnight(today);
  st.Tomorrow = midnight(today + chr::days{1});
  st.WeekStart = midnight(first);
  st.WeekEnd = midnight(first + chr::days{6});
  st.NextStart = midnight(first + chr::days{7});
  st.NextEnd = midnight(first + chr::days{13});
  st.MonthStart = midnight(chr::sys_days{date.year() / date.month() / 1});
  st.MonthEnd = midnight(chr::sys_days{date.year() / date.month() / chr::last});
  if (choices.Ahead >= 0) {
    st.AheadEnd = midnight(std::min(today + chr::days{choices.Ahead}, chr::sys_days{chr::year{2037} / 12 / 31}));
  }
  return st;
}

// Chooses the users of the file into the state's table, in file order.
inline void ChooseUsers(State& st, const std::string& users, Choices choices) {
  for (std::size_t at = 0; at + 694 <= users.size(); at += 694) {
    const std::string r = users.substr(at, 694);
    if ((static_cast<unsigned char>(r[457]) & 2U) != 0) {
      continue;
    }
    auto text = [&](std::size_t off) { return r.substr(off + 1, static_cast<unsigned char>(r[off])); };
    Fields b = Unpack(st.Today);
    const int todayYear = b.Year;
    const Text bd = text(232);
    b.Month = static_cast<std::uint16_t>(Leading(Sub(bd, 1, 2)));
    b.Day = static_cast<std::uint16_t>(Leading(Sub(bd, 4, 2)));
    if (b.Month >= 14) {
      continue;
    }
    auto inWindows = [&](std::int32_t t) {
      return (st.MonthStart <= t && t <= st.MonthEnd) || (st.WeekStart <= t && t <= st.NextEnd);
    };
    auto ahead = [&](std::int32_t t) { return st.AheadEnd && st.Today <= t && t <= *st.AheadEnd; };
    // February 29 in a year that has none: March 1 as the packing counts
    // on, or February 28 by choice.
    const auto place = [&](Fields f) {
      if (choices.Feb28 && f.Month == 2 && f.Day == 29 && f.Year % 4 != 0) {
        f.Day = 28;
      }
      return Pack(f);
    };
    std::int32_t t = place(b);
    const std::int32_t inTodaysYear = t;
    // Across the year end the weeks reach into another year: a birthday
    // outside the windows in today's year is tried in that year.
    if (!inWindows(t)) {
      const int weekYear = Unpack(st.WeekStart).Year;
      const int nextYear = Unpack(st.NextEnd).Year;
      b.Year = static_cast<std::uint16_t>(weekYear != b.Year ? weekYear : nextYear);
      t = place(b);
    }
    bool chosen = inWindows(t);
    // The look-ahead adds the users no other window lists: the birthday in
    // today's year, or in the next year where it is before today in this one.
    if (!chosen && ahead(inTodaysYear)) {
      t = inTodaysYear;
      chosen = true;
    } else if (!chosen && inTodaysYear < st.Today) {
      b.Year = static_cast<std::uint16_t>(todayYear + 1);
      t = place(b);
      chosen = ahead(t);
    }
    if (chosen) {
      st.ChosenToday += t == st.Today ? 1 : 0;
      if (st.Count == 200) {
        continue;
      }
      ++st.Count;
      st.Table[static_cast<std::size_t>(st.Count)] = {Cut(text(37), 36), Cut(text(0), 36), Cut(text(105), 30), t,
                                                      text(232)};
    }
  }
}

// How many chosen users' birthdays are on the clock's day, as --if-birthday
// asks.
inline int ChosenToday(const std::string& users, Fields clock, Choices choices = {}) {
  State st = StateOn(clock, choices);
  ChooseUsers(st, users, choices);
  return st.ChosenToday;
}

// The clock's fields: year, month, day, hour, minute, second. Nothing when no
// line of the template assigns a slot: such a template is refused.
inline std::optional<std::string> Report(const std::string& users, const std::string& templ, Fields clock,
                                         Choices choices = {}) {
  State st = StateOn(clock, choices);
  ChooseUsers(st, users, choices);
  for (int i = 2; i <= st.Count; ++i) {
    for (int j = st.Count; j >= i; --j) {
      auto& t = st.Table;
      if (t[static_cast<std::size_t>(j)].Time < t[static_cast<std::size_t>(j - 1)].Time) {
        t[0] = t[static_cast<std::size_t>(j)];
        t[static_cast<std::size_t>(j)] = t[static_cast<std::size_t>(j - 1)];
        t[static_cast<std::size_t>(j - 1)] = t[0];
      }
    }
  }

  // The template: a Ctrl-Z ends the file. Before it, a template with no CR
  // and at least one LF is a Unix text file, whose lines end at LF; in any
  // other, lines end at CR (an LF right after it belongs to the end).
  bool anyCr = false;
  bool anyLf = false;
  for (std::size_t q = 0; q < templ.size() && templ[q] != '\x1a'; ++q) {
    anyCr = anyCr || templ[q] == '\r';
    anyLf = anyLf || templ[q] == '\n';
  }
  const char lineEnd = !anyCr && anyLf ? '\n' : '\r';
  bool assigned = false;
  std::size_t p = 0;
  while (p < templ.size() && templ[p] != '\x1a') {
    Text line;
    while (p < templ.size() && templ[p] != lineEnd && templ[p] != '\x1a') {
      line += templ[p];
      ++p;
    }
    if (p < templ.size() && templ[p] == lineEnd) {
      ++p;
      if (lineEnd == '\r' && p < templ.size() && templ[p] == '\n') {
        ++p;
      }
    }
    line = Cut(line);
    if (line.empty() || line[0] == ';') {
      continue;
    }
    const std::int32_t n = Leading(line);
    if (n < 1 || n > 10) {
      continue;
    }
    const std::size_t blank = line.find(' ');
    st.Slots[static_cast<std::size_t>(n)] = blank == Text::npos ? line : line.substr(blank + 1);
    assigned = true;
  }
  if (!assigned) {
    return std::nullopt;
  }

  std::string report;
  auto emit = [&](const Text& line) { report += Expand(st, line) + "\r\n"; };
  for (int k = 1; k <= 3; ++k) {
    st.Index = k;
    if (!st.Slots[static_cast<std::size_t>(k)].empty()) {
      emit(st.Slots[static_cast<std::size_t>(k)]);
    }
  }
  for (int i = 1; i <= st.Count; ++i) {
    st.Index = i;
    const std::int32_t t = st.Table[static_cast<std::size_t>(i)].Time;
    const auto& s = st.Slots;
    Text l = s[4];
    if (st.WeekStart <= t && t <= st.WeekEnd) {
      l = s[5];
    }
    if (st.NextStart <= t && t <= st.NextEnd && s[4].empty()) {
      l = s[8];
    }
    if (t == st.Today) {
      l = s[6];
    }
    if (t == st.Tomorrow && s[8].empty() && s[5].empty()) {
      l = s[7];
    }
    if (!l.empty()) {
      ++st.Out;
      emit(l);
    }
  }
  for (int k = 9; k <= 10; ++k) {
    st.Index = k;
    if (!st.Slots[static_cast<std::size_t>(k)].empty()) {
      emit(st.Slots[static_cast<std::size_t>(k)]);
    }
  }
  return report;
}

}  // namespace feteroll::model
