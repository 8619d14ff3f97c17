// Shared by the fuzz targets: a fixed run (clock, table) and the checks that
// every report must pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "birthdays/user_record.h"
#include "report/report.h"
#include "support/model.h"

namespace feteroll::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) {
    Fail(what);
  }
}

// The bytes up to the next 0xFF (or the end), taken off the input with the
// 0xFF: how a target splits one input into several texts.
inline std::string NextPart(const std::uint8_t*& data, std::size_t& size) {
  std::string part;
  while (size > 0 && *data != 0xFF) {
    part += static_cast<char>(*data);
    ++data;
    --size;
  }
  if (size > 0) {
    ++data;
    --size;
  }
  return part;
}

// Thursday 1995-12-28, 10:00: the weeks run over the year end.
constexpr model::Fields kFixedClock{1995, 12, 28, 10, 0, 0};
inline ReportWindows FixedWindows() {
  DateTime now;
  now.Year = kFixedClock.Year;
  now.Month = kFixedClock.Month;
  now.Day = kFixedClock.Day;
  now.Hour = kFixedClock.Hour;
  return ComputeReportWindows(PackDateTime(now));
}

// Every line of a report (texts ending in CR LF, holding no CR) has at most
// 255 characters; returns the number of lines.
inline int CheckReportLines(const std::string& report) {
  int lines = 0;
  std::size_t from = 0;
  while (from < report.size()) {
    const std::size_t end = report.find("\r\n", from);
    Check(end != std::string::npos, "report ends without CR LF");
    Check(end - from <= 255, "report line over 255 characters");
    Check(report.substr(from, end - from).find('\r') == std::string::npos, "CR inside a report line");
    from = end + 2;
    ++lines;
  }
  return lines;
}

// Whether the texts of every record that a report can show (handle, real
// name, location, as far as their length bytes reach) are valid UTF-8.
inline bool RecordTextsAreUtf8(const std::string& users) {
  for (std::size_t at = 0; at + kUserRecordSize <= users.size(); at += kUserRecordSize) {
    for (const std::size_t offset : {kHandleOffset, kRealNameOffset, kLocationOffset}) {
      const std::size_t length = static_cast<unsigned char>(users[at + offset]);
      if (!model::IsValidUtf8(users.substr(at + offset + 1, length))) {
        return false;
      }
    }
  }
  return true;
}

inline void CheckTable(const BirthdayTable& table) {
  Check(table.BirthdayCount >= 0 && table.BirthdayCount <= kTablePlaces, "count outside 0..200");
  for (int i = 2; i <= table.BirthdayCount; ++i) {
    Check(table.Places[static_cast<std::size_t>(i - 1)].Time <= table.Places[static_cast<std::size_t>(i)].Time,
          "table out of date order");
  }
  for (int i = 1; i <= table.BirthdayCount; ++i) {
    const BirthdayEntry& e = table.Places[static_cast<std::size_t>(i)];
    Check(e.RealName.Length <= 36 && e.Handle.Length <= 36 && e.Location.Length <= 30, "text over its capacity");
  }
  Check(table.Places.size() == static_cast<std::size_t>(table.BirthdayCount) + 1, "places stored beyond the count");
  for (int i = table.BirthdayCount + 1; i <= kTablePlaces; ++i) {
    const BirthdayEntry& e = PlaceOf(table, i);
    Check(IsEmpty(e.RealName) && IsEmpty(e.Handle) && IsEmpty(e.Location) && e.Time == 0,
          "place above the count not empty");
  }
}

}  // namespace feteroll::fuzz
