#!/usr/bin/python3
"""Writes the Chinese calendar's years as a C++ header: for each year the
Gregorian day of its New Year, its leap month and which of its months have 30
days. The months come from python3-lunardate (Debian), which holds the Hong
Kong Observatory's table; only its public conversions are asked, one month at
a time, so its inner encoding is nobody's concern here.

    chinese_years.py OUTPUT
"""
import datetime
import sys

import lunardate

FIRST, LAST = 1900, 2099  # the years the table holds
EPOCH = datetime.date(1970, 1, 1)


def exists(year, month, day, leap):
    try:
        lunardate.LunarDate(year, month, day, leap).toSolarDate()
        return True
    except ValueError:
        return False


def main():
    rows = []
    for year in range(FIRST, LAST + 1):
        new_year = (lunardate.LunarDate(year, 1, 1).toSolarDate() - EPOCH).days
        leap = next((m for m in range(1, 13) if exists(year, m, 1, True)), 0)
        months = [(m, False) for m in range(1, 13)]
        if leap:
            months.insert(leap, (leap, True))
        long_months = 0
        for index, (month, is_leap) in enumerate(months):
            if exists(year, month, 30, is_leap):
                long_months |= 1 << index
        # The next year must start where this one's months end.
        days = sum(30 if long_months >> i & 1 else 29 for i in range(len(months)))
        if year < LAST:
            following = (lunardate.LunarDate(year + 1, 1, 1).toSolarDate() - EPOCH).days
            if following != new_year + days:
                sys.exit(f"chinese_years.py: the months of {year} do not reach {year + 1}")
        rows.append(f"    {{{new_year}, {leap}, 0x{long_months:04x}}},  // {year}")
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write(
            "// Made when the program is built, by tools/chinese_years.py from\n"
            "// python3-lunardate: do not edit.\n"
            "#pragma once\n\n#include <array>\n#include <cstdint>\n\n"
            "namespace feteroll::chinese_table {\n\n"
            "struct Year {\n"
            "  std::int32_t NewYear;      // its first day, in days from 1970-01-01\n"
            "  std::uint8_t LeapMonth;    // 1 to 12, after the month of that number; 0 for none\n"
            "  std::uint16_t LongMonths;  // bit i: its month i (from 0, the leap month counted) has 30 days\n"
            "};\n\n"
            f"constexpr int kFirstYear = {FIRST};\n"
            f"constexpr int kLastYear = {LAST};\n"
            f"constexpr std::array<Year, {LAST - FIRST + 1}> kYears = {{{{\n"
            + "\n".join(rows)
            + "\n}};\n\n}  // namespace feteroll::chinese_table\n"
        )


if __name__ == "__main__":
    main()
