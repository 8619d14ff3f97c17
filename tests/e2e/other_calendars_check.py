"""Runs feteroll-preview on days from 1970 to 2037 over a user file of
Chinese and Hebrew birth dates, and compares every report with what
independent implementations say is listed: the Chinese days from
python3-lunardate (the customs applied: a leap month a year lacks is the
regular month, day 30 of a 29-day month is day 29), the Hebrew birthdays from
@hebcal/hdate's getBirthdayOrAnniversary (run under node).

  other_calendars_check.py PREVIEW HDATE_PACKAGE_DIR WORK_DIR DAYS

DAYS is "all" for every day of the range, or a number of random days (the
days of every Chinese leap month and every Adar of the range come with them).
Prints every disagreement and exits 1 when there is one.
"""
import concurrent.futures
import datetime
import json
import os
import random
import subprocess
import sys

import lunardate
from pyluach import dates as pyluach_dates

FIRST, LAST = 1970, 2037
RECORD = 694
HEBREW_MONTHS = {1: "Nisan", 2: "Iyyar", 3: "Sivan", 4: "Tamuz", 5: "Av", 6: "Elul", 7: "Tishrei",
                 8: "Cheshvan", 9: "Kislev", 10: "Tevet", 11: "Shvat", 12: "Adar", 13: "Adar II"}


def record(handle, birth_date):
    data = bytearray(RECORD)
    for offset, text in ((0, handle), (37, handle.upper()), (105, "Town"), (232, birth_date)):
        raw = text.encode()
        data[offset] = len(raw)
        data[offset + 1:offset + 1 + len(raw)] = raw
    return bytes(data)


def chinese_day(year, month, day, leap):
    leap = leap and _exists(year, month, 1, True)
    return lunardate.LunarDate(year, month, day if _exists(year, month, day, leap) else 29, leap).toSolarDate()


def hebrew_leap(year):
    return (7 * year + 1) % 19 < 7


def hebrew_month_days(year, month):
    """From pyluach (Debian's python3-pyluach), in Hebcal's month numbers."""
    try:
        pyluach_dates.HebrewDate(year, month, 30)
        return 30
    except ValueError:
        return 29


def pyluach_birthday(day, month, born, year):
    """getBirthdayOrAnniversary's rules, as @hebcal/hdate writes them, on
    pyluach's calendar: [year, ISO day], or None before the birth."""
    if year < born:
        return None
    if year > born:
        born_leap = hebrew_leap(born)
        if (month == 12 and not born_leap) or (month == 13 and born_leap):
            month = 13 if hebrew_leap(year) else 12
        elif month == 8 and day == 30 and hebrew_month_days(year, 8) == 29:
            month, day = 9, 1
        elif month == 9 and day == 30 and hebrew_month_days(year, 9) == 29:
            month, day = 10, 1
        elif month == 12 and day == 30 and born_leap and not hebrew_leap(year):
            month, day = 1, 1
    return [year, pyluach_dates.HebrewDate(year, month, day).to_pydate().isoformat()]


def users(rng):
    """(handle, birth date text, oracle key) for the edge cases and random dates."""
    chinese = []
    for month in range(1, 13):
        chinese.append((month, 30, True, None))  # leap month, day 30, no year
        chinese.append((month, rng.randint(1, 29), False, None))
    chinese += [(6, 1, True, 1987), (11, 25, False, 1950), (12, 30, False, 1967), (1, 1, False, 2027),
                (12, 29, False, None), (11, 29, False, None), (4, 30, True, 1906)]
    while len(chinese) < 60:
        year = rng.randint(1900, 2037)
        month = rng.randint(1, 12)
        info_leap = next((m for m in range(1, 13) if _exists(year, m, 1, True)), 0)
        leap = info_leap == month and rng.random() < 0.5
        day = rng.randint(1, 30)
        if not _exists(year, month, day, leap):
            continue
        chinese.append((month, day, leap, year if rng.random() < 0.6 else None))
    hebrew = [(30, 12, True, None), (30, 12, True, 5700), (14, 12, False, None), (14, 12, True, None),
              (14, 13, True, None), (14, 12, False, 5701), (14, 13, True, 5703), (1, 12, True, 5719),
              (29, 13, True, 5714), (30, 8, False, 5720), (30, 8, False, None), (30, 9, False, 5721),
              (30, 9, False, None), (10, 10, False, 5690), (1, 7, False, None), (29, 6, False, 5728)]
    while len(hebrew) < 60:
        year = rng.randint(5600, 5728)
        month = rng.randint(1, 13 if hebrew_leap(year) else 12)
        day = rng.randint(1, 30)
        if day == 30 and month in (2, 4, 6, 10, 13):
            continue
        if day == 30 and month == 12 and not hebrew_leap(year):
            continue
        hebrew.append((day, month, hebrew_leap(year) and month >= 12, year if rng.random() < 0.6 else None))
    # The edge cases are dates their calendars have.
    assert all(not year or _exists(year, month, day, leap) for month, day, leap, year in chinese)
    assert all(not year or hebrew_month_days(year, month) >= day for day, month, _, year in hebrew)
    out = []
    for i, (month, day, leap, year) in enumerate(chinese):
        text = f"chinese:{'L' if leap else ''}{month}-{day}" + (f"-{year}" if year else "")
        out.append((f"c{i}", text, ("chinese", month, day, leap, year)))
    for i, (day, month, leap, year) in enumerate(hebrew):
        name = "Adar I" if month == 12 and leap else HEBREW_MONTHS[month]
        text = f"hebrew:{day}-{name}" + (f"-{year}" if year else "")
        out.append((f"h{i}", text, ("hebrew", month, day, leap, year)))
    return out


def _exists(year, month, day, leap):
    try:
        lunardate.LunarDate(year, month, day, leap).toSolarDate()
        return True
    except ValueError:
        return False


def birthdays(users_, hdate_dir):
    """For each handle, {day: age text} of its birthdays from 1969 to 2038."""
    result = {}
    hebrew = []
    for handle, _, (calendar, month, day, leap, year) in users_:
        if calendar == "chinese":
            result[handle] = {chinese_day(cy, month, day, leap): (str(cy - year) if year and cy >= year else "")
                              for cy in range(FIRST - 2, LAST + 2)}
        else:
            # A date without its year is asked as of a birth year that has
            # it, of the leapness its month's name tells; no age is shown.
            born = year or next(y for y in range(5728, 5600, -1) if hebrew_leap(y) == leap
                                and hebrew_month_days(y, month) >= day)
            hebrew.append((handle, [day, month, born], year))
    years = range(FIRST + 3759, LAST + 3763)
    if os.path.isfile(os.path.join(hdate_dir, "package.json")):
        answer = json.loads(subprocess.run(
            ["node", os.path.join(os.path.dirname(__file__), "hebrew_birthdays.mjs"), hdate_dir, str(years[0]),
             str(years[-1])], input=json.dumps([h[1] for h in hebrew]), capture_output=True, text=True, check=True,
            env={**os.environ, "TZ": "UTC"}).stdout)
    else:
        print(f"{hdate_dir}: no @hebcal/hdate (npm install --prefix build/npm @hebcal/hdate, as .ci/run does):"
              " its getBirthdayOrAnniversary rules on pyluach's calendar stand in")
        answer = [[pyluach_birthday(*born, hy) for hy in years] for _, born, _ in hebrew]
    for (handle, _, year), days in zip(hebrew, answer):
        result[handle] = {datetime.date.fromisoformat(iso): (str(hy - year) if year else "")
                          for hy, iso in filter(None, days)}
    return result


def expected(day, birthdays_):
    month_start = day.replace(day=1)
    month_end = (month_start + datetime.timedelta(days=32)).replace(day=1) - datetime.timedelta(days=1)
    week_start = day - datetime.timedelta(days=(day.weekday() + 1) % 7)
    next_week_end = week_start + datetime.timedelta(days=13)
    lines = set()
    for handle, days in birthdays_.items():
        for date, age in days.items():
            if month_start <= date <= month_end or week_start <= date <= next_week_end:
                lines.add(f"{handle} {date.isoformat()} {age}".rstrip())
    return lines


def listed(preview, users_file, template, day):
    out = subprocess.run([preview, day.isoformat(), users_file, template], check=True, capture_output=True,
                         timeout=60).stdout.decode()
    lines = set()
    for line in filter(None, out.split("\r\n")):
        handle, month, date, year, *age = line.split(" ")
        lines.add(f"{handle} {year}-{month}-{date} {' '.join(age)}".rstrip())
    return lines


def main(argv):
    preview, hdate_dir, work, days = argv
    rng = random.Random(20270104)
    users_ = users(rng)
    users_file = os.path.join(work, "other_calendars.dat")
    with open(users_file, "wb") as f:
        for handle, text, _ in users_:
            f.write(record(handle, text))
    template = os.path.join(work, "other_calendars.tpl")
    with open(template, "w") as f:
        f.write("".join(f"{slot} ~&H ~#M ~#D ~#Y ~#A\n" for slot in (4, 5, 6)))
    birthdays_ = birthdays(users_, hdate_dir)

    first = datetime.date(FIRST, 1, 1)
    span = (datetime.date(LAST, 12, 31) - first).days + 1
    if days == "all":
        chosen = [first + datetime.timedelta(days=i) for i in range(span)]
    else:
        chosen = {first + datetime.timedelta(days=rng.randrange(span)) for _ in range(int(days))}
        # A day in every leap month and every Adar of the range.
        for year in range(FIRST - 1, LAST + 1):
            leap = next((m for m in range(1, 13) if _exists(year, m, 1, True)), 0)
            if leap:
                chosen.add(lunardate.LunarDate(year, leap, 10, True).toSolarDate())
        for handle, _, key in users_:
            if key[0] == "hebrew" and key[1] >= 12:
                chosen.update(birthdays_[handle])
        chosen = sorted(d for d in chosen if FIRST <= d.year <= LAST)

    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for day, got in zip(chosen, pool.map(lambda d: listed(preview, users_file, template, d), chosen)):
            want = expected(day, birthdays_)
            if got != want:
                failures.append(f"{day}: preview only {sorted(got - want)}, expected only {sorted(want - got)}")
    for failure in failures[:40]:
        print(failure)
    print(f"{len(chosen)} days, {len(users_)} users, {len(failures)} days disagree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
