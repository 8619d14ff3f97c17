// The birthday collection as a run does it, for the tests that compare what
// it lists with what they expect: the handles of the users that records
// list on a day, in the table's order after the sort.
#pragma once

#include <string>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"

namespace feteroll::testing {

inline std::vector<std::string> ListedHandles(const ReportWindows& windows, const std::vector<UserRecordBytes>& records,
                                              const CalendarRules& rules = {}) {
  BirthdayTable table;
  ClearBirthdays(table);
  const MonthStartTable starts = MakeMonthStartTable(windows, true, rules);
  for (const UserRecordBytes& record : records) {
    ConsiderRecord(record.data(), starts, table);
  }
  SortBirthdays(table);
  std::vector<std::string> handles;
  for (int i = 1; i <= table.BirthdayCount; ++i) {
    handles.emplace_back(View(PlaceOf(table, i).Handle));
  }
  return handles;
}

}  // namespace feteroll::testing
