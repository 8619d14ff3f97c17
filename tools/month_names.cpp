// Writes the month names (and the weekday names) the import reads in dates ("14. März 1985",
// "March 14, 1985"), full and short, of every language whose column
// headers it knows, from Unicode's CLDR data as ICU holds it:
//   feteroll-month-names OUTPUT.h
// Each name is written lower case, and as the upper-case form with its
// ASCII letters lowered, so that the reader, which lowers ASCII alone,
// finds "MÄRZ" as well as "März". A trailing dot of a short name is left
// off; the reader skips it.
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <utility>

namespace {

std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string AsciiLowered(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// The name as the text of a C++ string literal: octal escapes, three
// digits at most, so that a letter after one stays a letter.
std::string Escaped(const std::string& name) {
  std::string text;
  for (const char c : name) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
    text += static_cast<unsigned char>(c) < 0x80 && c != '"' && c != '\\' ? std::string(1, c) : std::string(octal);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: feteroll-month-names OUTPUT.h\n";
    return 2;
  }
  // The languages of the column table (src/import/columns.cpp).
  const char* const languages[] = {"en", "de", "fr", "es", "it", "nl", "pt"};
  std::set<std::pair<std::string, int>> names;
  std::set<std::string> weekdays;
  for (const char* language : languages) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(language);
    const icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status) != 0) {
      std::cerr << "feteroll-month-names: ICU has no date symbols for " << language << "\n";
      return 1;
    }
    for (const auto context : {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE}) {
      for (const auto width : {icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED}) {
        // The weekdays, which a long date may name before the day
        // ("Thursday, March 14, 1985"); ICU counts them from 1.
        int days = 0;
        const icu::UnicodeString* weekdayNames = symbols.getWeekdays(days, context, width);
        for (int d = 1; d < days; ++d) {
          icu::UnicodeString name = weekdayNames[d];
          name.trim();
          if (name.endsWith(icu::UnicodeString(".")) != 0) {
            name.truncate(name.length() - 1);
          }
          icu::UnicodeString lower = name;
          icu::UnicodeString upper = name;
          weekdays.insert(Utf8(lower.toLower(locale)));
          weekdays.insert(AsciiLowered(Utf8(upper.toUpper(locale))));
        }
        int count = 0;
        const icu::UnicodeString* months = symbols.getMonths(count, context, width);
        for (int m = 0; m < count && m < 12; ++m) {
          icu::UnicodeString name = months[m];
          name.trim();
          if (name.endsWith(icu::UnicodeString(".")) != 0) {
            name.truncate(name.length() - 1);
          }
          if (name.isEmpty() != 0) {
            continue;
          }
          icu::UnicodeString lower = name;
          icu::UnicodeString upper = name;
          names.emplace(Utf8(lower.toLower(locale)), m + 1);
          names.emplace(AsciiLowered(Utf8(upper.toUpper(locale))), m + 1);
        }
      }
    }
  }
  std::ofstream out(argv[1]);
  out << "// Made by tools/month_names.cpp from CLDR (ICU) when the program is built.\n"
         "#pragma once\n\n#include <cstdint>\n#include <string_view>\n\n"
         "namespace feteroll::import {\n\n"
         "struct MonthNameSpelling {\n  std::string_view Name;\n  std::uint8_t Month;\n};\n\n"
         "inline constexpr MonthNameSpelling kMonthNameSpellings[] = {\n";
  for (const auto& [name, month] : names) {
    out << "    {\"" << Escaped(name);
    out << "\", " << month << "},\n";
  }
  out << "};\n\ninline constexpr std::string_view kWeekdayNameSpellings[] = {\n";
  for (const std::string& name : weekdays) {
    if (!name.empty()) {
      out << "    \"" << Escaped(name) << "\",\n";
    }
  }
  out << "};\n\n}  // namespace feteroll::import\n";
  out.close();
  return out ? 0 : 1;
}
