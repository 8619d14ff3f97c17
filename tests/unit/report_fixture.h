// A small fixture for the report tests: a run on a fixed day with a few
// birthdays in the table, and the report it makes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/report.h"
#include "support/midnight.h"

namespace feteroll::testing {

struct ReportRun {
  ReportWindows Windows;
  BirthdayTable Table;
  TemplateSlots Slots;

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
    Slots.Lines[static_cast<std::size_t>(n)] = MakeText(text);
    return *this;
  }

  // The report's bytes.
  std::string Make() {
    SortBirthdays(Table);
    return MakeReport(Slots, Table, Windows);
  }

  // The report's lines, without their CR LF.
  std::vector<std::string> Lines() {
    const std::string bytes = Make();
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
      lines.push_back(bytes.substr(from, at - from));
      from = at + 2;
    }
    return lines;
  }

  // One line expanded for the entry at table place `place`, with ~&T at `lineCount`.
  std::string Expand(const std::string& line, int place = 1, int lineCount = 1) {
    SortBirthdays(Table);
    return std::string(View(ExpandLine(MakeText(line), PlaceOf(Table, place), lineCount, Windows)));
  }
};

}  // namespace feteroll::testing
