// Character sets to UTF-8, by the C library's iconv.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "import/reading.h"

namespace feteroll::import {

std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& charset) {
  const iconv_t convert = iconv_open("UTF-8", charset.c_str());
  // iconv_open says it knows no such conversion with (iconv_t)-1.
  if (convert == reinterpret_cast<iconv_t>(std::intptr_t{-1})) {  // NOLINT(performance-no-int-to-ptr)
    return std::nullopt;
  }
  std::string in(bytes);
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  std::string out;
  // The output grows as far as it must: some sets (TSCII) give many more
  // bytes of UTF-8 than they take.
  std::string chunk(4 * bytes.size() + 64, '\0');
  bool failed = false;
  bool flushed = false;
  while (!failed && !flushed) {
    char* outAt = chunk.data();
    std::size_t outLeft = chunk.size();
    // The input, then the shift state back to its start.
    const bool input = inLeft > 0;
    const std::size_t done =
        input ? iconv(convert, &inAt, &inLeft, &outAt, &outLeft) : iconv(convert, nullptr, nullptr, &outAt, &outLeft);
    out.append(chunk.data(), chunk.size() - outLeft);
    if (done == static_cast<std::size_t>(-1)) {
      failed = errno != E2BIG;
    } else {
      flushed = !input;
    }
  }
  iconv_close(convert);
  if (failed) {
    return std::nullopt;
  }
  return out;
}

}  // namespace feteroll::import
