// What the locale module and the program that loads it agree on: one C
// function, found by name, that gives a locale's date names one text at a
// time. The module is built with the programs and loaded only for
// --locale, so that ICU costs nothing to a run without it.
#pragma once

#include <cstddef>

namespace feteroll {

// The list a text belongs to; `index` is its place there.
enum LocaleList : int {
  ListId = 0,               // the ICU locale the tag named (index 0)
  ListMonth = 1,            // 0 = January, as inside a date
  ListStandaloneMonth = 2,  // 0 = January, alone
  ListWeekday = 3,          // 0 = Sunday, as inside a date
  ListStandaloneWeekday = 4,
  ListMonthDay = 5,  // (month - 1) * 31 + day - 1, every day of a leap year
  ListOrdinal = 6,   // n, from 0 to the largest asked for
  ListProblem = 7,   // why the tag gives no names (index 0)
};
using LocaleTextSink = void (*)(void* sink, int list, int index, const char* text, std::size_t length);

// The results of the module's function.
constexpr int kLocaleNamesGiven = 0;
constexpr int kLocaleUnknown = 1;  // the tag names no locale ICU has data for
constexpr int kLocaleFailed = 2;   // ICU failed

// The function's name carries the version of these lists: a module of
// another build that numbers them otherwise is not found, never misread.
constexpr const char* kLocaleNamesFunction = "FeterollLocaleNamesV1";
extern "C" {
using LocaleNamesFunction = int (*)(const char* tag, int largestOrdinal, void* sink, LocaleTextSink put);
}

}  // namespace feteroll
