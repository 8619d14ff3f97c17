// The import's vCard reader: folding, soft line breaks, parameters, charsets, on any bytes.
#include <cstdint>
#include <string_view>

#include "fuzz_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  feteroll::fuzz::CheckImport(input, feteroll::import::Format::Vcard, data[0]);
  return 0;
}
