// The locale module: a locale's month and weekday names, its month-and-day
// dates and its ordinals, read from CLDR through ICU. Built as a shared
// module that feteroll and feteroll-preview load only for --locale.
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numsys.h>
#include <unicode/rbnf.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/uregion.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "runtime/locale_module.h"

namespace {

using feteroll::LocaleTextSink;

bool Ok(UErrorCode status) { return status <= U_ZERO_ERROR; }

struct Output {
  void* Sink;
  LocaleTextSink Put;
  void Text(int list, int index, std::string_view text) const { Put(Sink, list, index, text.data(), text.size()); }
  void Text(int list, int index, const icu::UnicodeString& text) const {
    std::string bytes;
    text.toUTF8String(bytes);
    Text(list, index, bytes);
  }
};

int Fail(const Output& out, int result, const std::string& why) {
  out.Text(feteroll::ListProblem, 0, why);
  return result;
}

std::string Field(int32_t (*get)(const char*, char*, int32_t, UErrorCode*), const char* id) {
  std::array<char, ULOC_FULLNAME_CAPACITY> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = get(id, buffer.data(), static_cast<int32_t>(buffer.size()), &status);
  return Ok(status) && length >= 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

// The locales ICU holds data for, as "de", "zh_Hant", "pt_BR".
std::set<std::string> AvailableLocales() {
  std::set<std::string> ids;
  for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
    ids.insert(uloc_getAvailable(i));
  }
  return ids;
}

// A POSIX locale name as ICU reads one: without its code set
// ("ru_RU.UTF-8"), a script modifier as the script ("sr_RS@latin" is
// sr_Latn_RS), the currency modifier "@euro" left out; C and POSIX, with
// a code set or without ("C.UTF-8"), are ICU's en_US_POSIX.
std::string PosixToIcu(std::string tag) {
  if (const std::string_view base = std::string_view(tag).substr(0, tag.find_first_of(".@"));
      base == "C" || base == "POSIX") {
    return "en_US_POSIX";
  }
  const std::size_t at = tag.find('@');
  std::string modifier = at == std::string::npos ? std::string() : tag.substr(at + 1);
  if (const std::size_t end = std::min(tag.find('.'), at); end != std::string::npos) {
    tag.erase(end);
  }
  if (modifier == "euro") {
    modifier.clear();
  }
  const std::string script = modifier == "latin" ? "Latn" : modifier == "cyrillic" ? "Cyrl" : "";
  if (!script.empty()) {
    const std::size_t region = tag.find('_');
    tag.insert(region == std::string::npos ? tag.size() : region, "_" + script);
    modifier.clear();
  }
  return modifier.empty() ? tag : tag + "@" + modifier;
}

// Whether a POSIX name has every part it shows: language[_territory]
// [.codeset][@modifier], none of them empty (ICU would read "de_" or
// "de_DE." as "de" without a word).
bool WellFormedPosix(std::string_view tag) {
  const std::size_t at = tag.find('@');
  if (at != std::string_view::npos && (at + 1 == tag.size() || tag.find('@', at + 1) != std::string_view::npos)) {
    return false;
  }
  std::string_view name = tag.substr(0, at);
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    const std::string_view codeSet = name.substr(dot + 1);
    if (codeSet.empty() || codeSet.find('.') != std::string_view::npos) {
      return false;
    }
    name = name.substr(0, dot);
  }
  return !name.empty() && name.front() != '_' && name.back() != '_' && name.find("__") == std::string_view::npos;
}

// The ICU locale a tag names, or why it names none. A POSIX tag
// ("ru_RU.UTF-8", "sr_RS@latin") loses its code set; a BCP 47 tag ("pt-BR")
// must be read whole. ICU falls back silently, to the language, to the
// process's default locale, to its root: so the tag is known only when its
// language (with its script, if it names one) is a locale ICU has data for,
// its region one ICU knows, a variant part of a locale ICU has, and of the
// keywords only a numbering system ICU has. Any other keyword (a calendar, a
// collation) is refused: the dates are Gregorian and the report unsorted by
// language.
bool ReadTag(const std::string& tag, std::string& id, std::string& why) {
  const auto unknown = [&why, &tag](const std::string& reason) {
    why = "unknown locale \"" + tag + "\": " + reason;
    return false;
  };
  if (tag.empty()) {
    return unknown("an empty tag");
  }
  for (const char c : tag) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.' || c == '@' || c == '=' || c == ';';
    if (!allowed) {
      return unknown("a locale tag holds only letters, digits and - _ . @ = ;");
    }
  }
  std::array<char, ULOC_FULLNAME_CAPACITY> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  const bool posix = tag.find_first_of("_.@") != std::string::npos || tag == "C" || tag == "POSIX";
  std::string read = tag;
  if (posix) {
    if (!WellFormedPosix(tag)) {
      return unknown("not a POSIX locale name");
    }
    read = PosixToIcu(tag);
  } else {
    int32_t parsed = 0;
    uloc_forLanguageTag(tag.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), &parsed, &status);
    if (Ok(status) && parsed != static_cast<int32_t>(tag.size())) {
      return unknown("not a BCP 47 language tag");
    }
    read = buffer.data();
  }
  // Then as ICU names it: old codes ("iw") by their new ones ("he").
  uloc_canonicalize(read.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), &status);
  if (!Ok(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
    return unknown("not a locale tag");
  }
  id = buffer.data();
  const std::string language = Field(uloc_getLanguage, id.c_str());
  const std::string script = Field(uloc_getScript, id.c_str());
  const std::string region = Field(uloc_getCountry, id.c_str());
  const std::string variant = Field(uloc_getVariant, id.c_str());
  const std::set<std::string> available = AvailableLocales();
  if (language.empty() || available.count(language) == 0) {
    return unknown("ICU has no language \"" + language + "\"");
  }
  const std::string base = script.empty() ? language : language + "_" + script;
  if (available.count(base) == 0) {
    return unknown("ICU has no script \"" + script + "\" for the language \"" + language + "\"");
  }
  if (!region.empty()) {
    UErrorCode regionStatus = U_ZERO_ERROR;
    uregion_getRegionFromCode(region.c_str(), &regionStatus);
    if (!Ok(regionStatus)) {
      return unknown("ICU has no region \"" + region + "\"");
    }
  }
  const std::string name = Field(uloc_getBaseName, id.c_str());
  if (!variant.empty() && available.count(name) == 0) {
    return unknown("ICU has no locale \"" + name + "\"");
  }
  UErrorCode keywordStatus = U_ZERO_ERROR;
  const std::unique_ptr<icu::StringEnumeration> keywords(
      icu::Locale::createFromName(id.c_str()).createKeywords(keywordStatus));
  for (const char* keyword = keywords ? keywords->next(nullptr, keywordStatus) : nullptr; keyword != nullptr;
       keyword = keywords->next(nullptr, keywordStatus)) {
    if (std::strcmp(keyword, "numbers") != 0) {
      return unknown("the keyword \"" + std::string(keyword) + "\" is not one a report's dates use");
    }
    std::array<char, ULOC_KEYWORDS_CAPACITY> value{};
    UErrorCode valueStatus = U_ZERO_ERROR;
    uloc_getKeywordValue(id.c_str(), keyword, value.data(), static_cast<int32_t>(value.size()), &valueStatus);
    UErrorCode systemStatus = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberingSystem> system(
        icu::NumberingSystem::createInstanceByName(value.data(), systemStatus));
    if (!Ok(valueStatus) || !Ok(systemStatus) || !system) {
      return unknown("ICU has no numbering system \"" + std::string(value.data()) + "\"");
    }
  }
  return true;
}

int Names(const char* tag, int largestOrdinal, const Output& out) {
  std::string id;
  std::string why;
  if (!ReadTag(tag, id, why)) {
    return Fail(out, feteroll::kLocaleUnknown, why);
  }
  out.Text(feteroll::ListId, 0, id);
  // Gregorian dates, whatever calendar the locale's region prefers.
  icu::Locale locale = icu::Locale::createFromName(id.c_str());
  UErrorCode status = U_ZERO_ERROR;
  locale.setKeywordValue("calendar", "gregorian", status);

  const icu::DateFormatSymbols symbols(locale, status);
  if (!Ok(status)) {
    return Fail(out, feteroll::kLocaleFailed, std::string("ICU has no date names: ") + u_errorName(status));
  }
  using Symbols = icu::DateFormatSymbols;
  for (const auto context : {Symbols::FORMAT, Symbols::STANDALONE}) {
    const bool format = context == Symbols::FORMAT;
    int32_t count = 0;
    const icu::UnicodeString* months = symbols.getMonths(count, context, Symbols::WIDE);
    for (int32_t i = 0; i < count && i < 12; ++i) {
      out.Text(format ? feteroll::ListMonth : feteroll::ListStandaloneMonth, i, months[i]);
    }
    // ICU's weekdays are numbered from 1, Sunday.
    const icu::UnicodeString* weekdays = symbols.getWeekdays(count, context, Symbols::WIDE);
    for (int32_t i = 1; i < count && i <= 7; ++i) {
      out.Text(format ? feteroll::ListWeekday : feteroll::ListStandaloneWeekday, i - 1, weekdays[i]);
    }
  }

  const std::unique_ptr<icu::DateTimePatternGenerator> patterns(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  const icu::UnicodeString pattern =
      Ok(status) ? patterns->getBestPattern(icu::UnicodeString(u"MMMMd"), status) : icu::UnicodeString();
  icu::SimpleDateFormat dates(pattern, locale, status);
  icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), locale, status);
  if (!Ok(status)) {
    return Fail(out, feteroll::kLocaleFailed, std::string("ICU has no month-and-day pattern: ") + u_errorName(status));
  }
  dates.setTimeZone(*icu::TimeZone::getGMT());
  for (int32_t month = 1; month <= 12; ++month) {
    calendar.clear();
    calendar.set(2000, month - 1, 1);
    const int32_t days = calendar.getActualMaximum(UCAL_DAY_OF_MONTH, status);
    for (int32_t day = 1; day <= days && Ok(status); ++day) {
      calendar.clear();
      calendar.set(2000, month - 1, day);
      icu::UnicodeString text;
      dates.format(calendar.getTime(status), text);
      out.Text(feteroll::ListMonthDay, (month - 1) * 31 + day - 1, text);
    }
  }

  icu::RuleBasedNumberFormat ordinals(icu::URBNF_ORDINAL, locale, status);
  if (!Ok(status)) {
    return Fail(out, feteroll::kLocaleFailed, std::string("ICU has no ordinal rules: ") + u_errorName(status));
  }
  for (int32_t n = 0; n <= largestOrdinal; ++n) {
    icu::UnicodeString text;
    ordinals.format(n, text);
    out.Text(feteroll::ListOrdinal, n, text);
  }
  return Ok(status) ? feteroll::kLocaleNamesGiven
                    : Fail(out, feteroll::kLocaleFailed, std::string("ICU failed: ") + u_errorName(status));
}

}  // namespace

// No exception leaves the module: the program that loads it has a C++
// runtime of its own.
extern "C" __attribute__((visibility("default"))) int FeterollLocaleNamesV1(const char* tag, int largestOrdinal,
                                                                            void* sink, LocaleTextSink put) {
  const Output out{sink, put};
  try {
    return Names(tag, largestOrdinal, out);
  } catch (...) {
    return feteroll::kLocaleFailed;
  }
}
