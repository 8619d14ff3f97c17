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
  // The problem quotes an argument as it is, a line break in it too.
  const bool breaks = std::any_of(arguments.begin(), arguments.end(),
                                  [](const std::string& a) { return a.find('\n') != std::string::npos; });
  fuzz::Check(!line.Problem || (!line.Problem->empty() && (breaks || line.Problem->find('\n') == std::string::npos)),
              "a problem is not one line");
  const CommandLine again = ReadCommandLine(program, arguments);
  fuzz::Check(again.Names == line.Names && again.Problem == line.Problem, "same arguments, different reading");
  return 0;
}
