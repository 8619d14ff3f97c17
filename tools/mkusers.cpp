// feteroll-mkusers: writes user files for the demo, the tests and the
// benchmarks. Users' own lists are made into user files by feteroll-users.
//
//   feteroll-mkusers --demo FILE [--today YYYY-MM-DD]
//       a dozen users whose birthdays fall today, tomorrow, later this week,
//       next week, earlier and later this month, plus one flagged out and one
//       outside every window (dates relative to today, or to --today)
//   feteroll-mkusers --random COUNT FILE [--seed N]
//       a realistic mix: birth dates "MM-DD-YY" spread over the year, about
//       2 % of the users flagged out, a few malformed dates
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "birthdays/birthdays.h"
#include "birthdays/user_record.h"
#include "runtime/console.h"
#include "runtime/stop.h"

namespace {

using feteroll::AppendUserRecord;
using feteroll::UserFields;
namespace chr = std::chrono;

// Returns 2 for a command line that can't be run, so a caller can tell it from the 1 that a failed
// write gives.
int Usage() {
  std::cerr << "usage: " << feteroll::ProgramName()
            << " --demo FILE [--today YYYY-MM-DD]\n"
               "       "
            << feteroll::ProgramName() << " --random COUNT FILE [--seed N]\n";
  return 2;
}

// Returns false so that a caller can report and fail in one expression. It reads errno itself, so
// it has to be called straight after the failed stream operation, before another library call can
// change it.
bool CannotWrite(const std::string& path) {
  feteroll::ErrorLine(std::string(feteroll::ProgramName()) + ": cannot write " + path + ": " + std::strerror(errno));
  return false;
}

// All records are built in memory first and written in one go, so the file is opened only once
// every user has been encoded.
bool WriteUsers(const std::string& path, const std::vector<UserFields>& users) {
  std::string bytes;
  for (const UserFields& user : users) {
    AppendUserRecord(bytes, user);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream buffers its output, so a full disk may show only when close flushes it. Testing the
  // stream before this line could miss that failure.
  out.close();
  return out ? true : CannotWrite(path);
}

// Takes only the month and day from d; the year comes from birthYear, cut to two digits. March 4
// with 2001 gives "03-04-01".
std::string MonthDay(chr::year_month_day d, int birthYear) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u-%02d", static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                birthYear % 100);
  return text;
}

// The date is the local one, held as a plain day count so that adding days crosses month and year
// ends correctly. tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
chr::sys_days LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return chr::sys_days{chr::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
}

int Demo(const std::string& path, chr::sys_days today) {
  const chr::weekday dow{today};
  // c_encoding is 0 for Sunday, so weeks run Sunday to Saturday: on a Wednesday (3) this goes back
  // three days. Thirteen days on from there is the Saturday that ends next week.
  const chr::sys_days weekStart = today - chr::days{dow.c_encoding()};
  const chr::sys_days nextWeekEnd = weekStart + chr::days{13};
  const chr::year_month_day ymd{today};
  const chr::sys_days monthStart{ymd.year() / ymd.month() / 1};
  const chr::sys_days monthEnd{ymd.year() / ymd.month() / chr::last};

  std::vector<UserFields> users;
  auto add = [&](const char* handle, const char* name, const char* location, chr::sys_days day, int born,
                 std::uint8_t flags = 0) {
    users.push_back({handle, name, location, MonthDay(chr::year_month_day{day}, born), flags});
  };
  add("quillpen", "Ada Quillfeather", "Port Tallow", today, 1984);
  add("marrow", "Bertram Marrowby", "Eskerfield", today, 1991);
  add("tinkerly", "Cressida Tink", "Lower Wendle", today + chr::days{1}, 1979);
  // The rest of this week, away from today and tomorrow.
  for (chr::sys_days d = weekStart; d <= weekStart + chr::days{6}; d += chr::days{1}) {
    // The first day that passes is taken: Tuesday when today is Sunday, otherwise the week's
    // Sunday. Only two days are excluded, so one user is always added.
    if (d != today && d != today + chr::days{1}) {
      add("dunmore", "Dorian Dunmore", "Haverly Cross", d, 1988);
      break;
    }
  }
  // Offsets 9 and 12 from Sunday are next week's Tuesday and Friday, clear of tomorrow even when
  // today is Saturday.
  add("elspethw", "Elspeth Wren", "Cobble Reach", weekStart + chr::days{9}, 1975);
  add("fennick", "Fennick Oakes", "Marlow Sands", weekStart + chr::days{12}, 2001);
  // This month outside the two weeks, where the month has such days.
  if (monthStart < weekStart) {
    add("gilly", "Gilliam Pryce", "Stonebury", monthStart, 1969);
  }
  // Skipped late in the month, when its last day already falls within the two weeks.
  if (monthEnd > nextWeekEnd) {
    add("hollis", "Hollis Vane", "Brackenmoor", monthEnd, 1996);
  }
  add("ivo", "Ivo Lantern", "Saltmere", today, 1990, 2);  // flagged out: never listed
  // Seventy days is longer than any month plus the rest of two weeks, so this birthday falls
  // outside all the windows above.
  add("juniper", "Juniper Ashdown", "Fallow Green", today + chr::days{70}, 1983);
  return WriteUsers(path, users) ? 0 : 1;
}

// Every choice draws from one generator in sequence, so the same program with the same count and
// seed repeats the file. Adding or removing a draw changes the users after it. Records are written
// one by one, so memory use doesn't grow with count.
int Random(long count, const std::string& path, unsigned seed) {
  static const char* const kFirst[] = {"Ada", "Bram", "Cleo", "Dace", "Edda", "Finn", "Gwen", "Hugo", "Iris", "Jory",
                                       "Kit", "Lark", "Milo", "Nell", "Oren", "Pia",  "Quin", "Rhea", "Sol",  "Tess"};
  static const char* const kLast[] = {"Ashby", "Brook",  "Crane", "Dale", "Ember", "Frost", "Glenn", "Hale",
                                      "Ivers", "Jarrow", "Kell",  "Lowe", "Marsh", "North", "Orme",  "Pike"};
  static const char* const kPlaces[] = {"Port Tallow",  "Eskerfield",   "Lower Wendle", "Haverly Cross",
                                        "Cobble Reach", "Marlow Sands", "Stonebury",    "Brackenmoor"};
  static const char* const kMalformed[] = {"", "  -14", "3-14", "13-45", "xx-yy", "02-30", "00-00", "-1-05"};
  std::mt19937 rng(seed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long i = 0; i < count; ++i) {
    UserFields user;
    user.Handle = "user" + std::to_string(i);
    // The divisors here and below equal the lengths of the name, place and malformed-date tables;
    // change them together, or an index may run past the end.
    user.RealName = std::string(kFirst[rng() % 20]) + " " + kLast[rng() % 16];
    user.Location = kPlaces[rng() % 8];
    const unsigned roll = rng() % 1000;
    // Rolls 0 to 4 of 1000, about one user in 200, get a malformed date.
    if (roll < 5) {
      user.BirthDate = kMalformed[rng() % 8];
    } else {
      // 1999 has 365 days, so offsets 0 to 364 cover January 1 to December 31 and February 29
      // never occurs. The birth year is drawn separately, from 1940 to 2009.
      const chr::sys_days day = chr::sys_days{chr::year{1999} / 1 / 1} + chr::days{rng() % 365};
      user.BirthDate = MonthDay(chr::year_month_day{day}, 1940 + static_cast<int>(rng() % 70));
    }
    // The bit of value 2 is set for about 2 % of users and the bit of value 1 for about half,
    // independently, giving flags from 0 to 3.
    user.Flags = static_cast<std::uint8_t>((rng() % 100 < 2 ? 2 : 0) | (rng() % 2));
    std::string record;
    AppendUserRecord(record, user);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  out.close();
  return out ? 0 : (CannotWrite(path), 1);
}

}  // namespace

int main(int argc, char** argv) {
  feteroll::InstallStopHandlers("feteroll-mkusers");
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--demo") {
    chr::sys_days today = LocalToday();
    if (args.size() == 4 && args[2] == "--today") {
      int y = 0;
      unsigned m = 0;
      unsigned d = 0;
      if (std::sscanf(args[3].c_str(), "%d-%u-%u", &y, &m, &d) != 3) {
        return Usage();
      }
      today = chr::sys_days{chr::year{y} / chr::month{m} / chr::day{d}};
    } else if (args.size() != 2) {
      return Usage();
    }
    return Demo(args[1], today);
  }
  if ((args.size() == 3 || args.size() == 5) && args[0] == "--random") {
    // Without a seed the generator starts from 1, so repeated runs give the same users.
    const unsigned seed = args.size() == 5 && args[3] == "--seed" ? static_cast<unsigned>(std::stoul(args[4])) : 1U;
    return Random(std::stol(args[1]), args[2], seed);
  }
  return Usage();
}
