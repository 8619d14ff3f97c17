// A small fixture for the report tests: a run on a fixed day with a few
// birthdays in the table, and the report written to memory.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/report.h"

namespace feteroll::testing {

inline CalendarSeconds Midnight(int year, int month, int day) {
  DateTime d;
  d.Year = static_cast<std::uint16_t>(year);
  d.Month = static_cast<std::uint16_t>(month);
  d.Day = static_cast<std::uint16_t>(day);
  return PackDateTime(d);
}

struct ReportRun {
  ReportWindows Windows;
  BirthdayTable Table;
  TemplateSlots Slots;
  ReportPosition Position;

  explicit ReportRun(int year = 1995, int month = 3, int day = 10)
      : Windows(ComputeReportWindows(Midnight(year, month, day) + 3600)) {
    ClearBirthdays(Table);
  }

  ReportRun& Add(const std::string& realName, int month, int day, const std::string& handle = "",
                 const std::string& location = "") {
    DateTime today;
    UnpackSeconds(Windows.Today, today);
    AddBirthday(Table, MakeText(realName), MakeText(handle), MakeText(location), Midnight(today.Year, month, day));
    return *this;
  }

  ReportRun& Slot(int n, const std::string& text) {
    Slots.Slot[static_cast<std::size_t>(n)] = MakeText(text);
    return *this;
  }

  // The report's bytes.
  std::string Write() {
    SortBirthdays(Table);
    OutputTextFile out;
    Position = ReportPosition{};
    WriteReport(out, Slots, Table, Windows, Position);
    CloseFile(out);
    return out.Memory;
  }

  // The report's lines, without their CR LF.
  std::vector<std::string> Lines() {
    const std::string bytes = Write();
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
      lines.push_back(bytes.substr(from, at - from));
      from = at + 2;
    }
    return lines;
  }

  // One line expanded with the position of an entry line for place `index`.
  std::string Expand(const std::string& line, std::int16_t index = 1, std::int16_t outCount = 1) {
    SortBirthdays(Table);
    Position.CurrentIndex = index;
    Position.OutCount = outCount;
    const TokenSources sources{Table, Windows, Position};
    return std::string(View(ExpandLine(MakeText(line), sources)));
  }
};

}  // namespace feteroll::testing
