// Any arguments through the command line's parser, for both programs.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace feteroll;
  if (size == 0) {
    return 0;
  }
  // The first byte chooses the program; NUL bytes part the arguments.
  const Program program = (data[0] & 1U) == 0 ? Program::Feteroll : Program::Preview;
  std::vector<std::string> arguments;
  if (size > 1) {
    arguments.emplace_back();
  }
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  const CommandLine line = ReadCommandLine(program, arguments);
  fuzz::Check(line.HasOptions || (line.Names == arguments && !line.Problem),
              "a command line without options changed its names");
  fuzz::Check(
      line.Names.size() <= arguments.size() && std::equal(line.Names.rbegin(), line.Names.rend(), arguments.rbegin()),
      "the names are not the last arguments");
  // A problem is one line: no line end and no other control byte but TAB
  // in it, whatever bytes the arguments hold.
  const bool oneLine = line.Problem && std::none_of(line.Problem->begin(), line.Problem->end(), [](char c) {
                         const auto b = static_cast<unsigned char>(c);
                         return (b < 0x20 && b != '\t') || b == 0x7F;
                       });
  fuzz::Check(!line.Problem || (!line.Problem->empty() && oneLine), "a problem is not one line");
  const CommandLine again = ReadCommandLine(program, arguments);
  fuzz::Check(again.Names == line.Names && again.Problem == line.Problem, "same arguments, different reading");
  return 0;
}
