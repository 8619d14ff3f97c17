// The import's cost on the inputs that once took it far past linear time
// and memory: a vCard line folded 200,000 times, and a CSV export of
// 1,000,000 rows. Each is made in memory and imported in-process; the
// program prints the time and how far the peak resident memory grew.
//   feteroll-bench-import
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "import/import.h"

namespace {

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Measure(const char* what, const std::string& input) {
  const long before = PeakKilobytes();
  const auto start = std::chrono::steady_clock::now();
  const feteroll::import::ImportResult result = feteroll::import::Import(input, std::nullopt, {});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%-34s %9zu input bytes %8zu users %7.2f s  peak +%ld MB (records %zu MB)\n", what, input.size(),
              result.Users, took.count(), (PeakKilobytes() - before) / 1024, result.Records.size() >> 20U);
}

}  // namespace

int main() {
  std::string folded = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A";
  for (int i = 0; i < 200000; ++i) {
    folded += "\r\n b";
  }
  folded += "\r\nBDAY:1985-03-14\r\nEND:VCARD\r\n";
  Measure("vCard line folded 200,000 times", folded);

  std::string csv = "First Name,Last Name,Birthday,Home City\r\n";
  for (int i = 0; i < 1000000; ++i) {
    csv += "Name" + std::to_string(i) + ",Family" + std::to_string(i) + "," + std::to_string(1 + i % 12) + "/" +
           std::to_string(1 + i % 28) + "/19" + std::to_string(10 + i % 90) + ",City" + std::to_string(i % 1000) +
           "\r\n";
  }
  Measure("CSV export of 1,000,000 rows", csv);
  return 0;
}
