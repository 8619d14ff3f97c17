#!/usr/bin/python3
"""The date names of ICU locales, read from CLDR through Debian's python3-icu
by ICU's date formatter and number formatter, for the locale table test.

For each ICU locale id on the command line, one line per name:
    id <TAB> list <TAB> index <TAB> text
the lists as the program's locale module numbers them: 1 months as inside a
date, 2 months alone, 3 weekdays as inside a date, 4 weekdays alone (0 =
Sunday), 5 every day of a leap year ((month - 1) * 31 + day - 1), 6 the
ordinals 0 to LARGEST. Months and weekdays come from formatting a date with
the one-field patterns MMMM, LLLL, EEEE and cccc; the dates from the best
pattern for the skeleton MMMMd; all in the Gregorian calendar, in UTC, with
the days counted by Python's own calendar."""
import calendar
import sys

import icu


def main():
    largest = int(sys.argv[1])
    gmt = icu.TimeZone.getGMT()
    out = []
    for locale_id in sys.argv[2:]:
        locale = icu.Locale(locale_id + (";" if "@" in locale_id else "@") + "calendar=gregorian")

        def formatter(pattern):
            f = icu.SimpleDateFormat(pattern, locale)
            f.setTimeZone(gmt)
            return f

        def put(kind, index, text):
            out.append(f"{locale_id}\t{kind}\t{index}\t{text}\n")

        def at(month, day):
            return float(calendar.timegm((2000, month, day, 12, 0, 0)))

        for kind, pattern in ((1, "MMMM"), (2, "LLLL")):
            f = formatter(pattern)
            for month in range(1, 13):
                put(kind, month - 1, f.format(at(month, 1)))
        # 2000-01-02 was a Sunday.
        for kind, pattern in ((3, "EEEE"), (4, "cccc")):
            f = formatter(pattern)
            for weekday in range(7):
                put(kind, weekday, f.format(at(1, 2 + weekday)))
        generator = icu.DateTimePatternGenerator.createInstance(locale)
        f = formatter(generator.getBestPattern("MMMMd"))
        for month in range(1, 13):
            for day in range(1, calendar.monthrange(2000, month)[1] + 1):
                put(5, (month - 1) * 31 + day - 1, f.format(at(month, day)))
        ordinals = icu.RuleBasedNumberFormat(icu.URBNFRuleSetTag.ORDINAL, locale)
        for n in range(largest + 1):
            put(6, n, ordinals.format(n, "%digits-ordinal"))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
