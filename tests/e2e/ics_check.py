"""Reads an iCalendar file with an independent parser, expands its events
over the given years under each time zone named, and compares, for every
day, the handles whose events fall on it with those that feteroll-preview
lists in its today slot.

  ics_check.py ICS USERS TEMPLATE PREVIEW FIRST_YEAR LAST_YEAR TZ... [-- PREVIEW_OPTION...]

The template holds slot 6 only, "~&H", so the preview prints one handle a
line. Each event's DESCRIPTION starts with its user's handle. Prints every
disagreement and exits 1 when there is one.
"""
import datetime
import os
import subprocess
import sys
import time

import icalendar
import recurring_ical_events


def main(argv):
    options = []
    if "--" in argv:
        options = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    ics, users, template, preview, first, last = argv[:6]
    zones = argv[6:]
    first, last = int(first), int(last)
    with open(ics, "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    start = datetime.date(first, 1, 1)
    end = datetime.date(last + 1, 1, 1)

    listed = {}
    day = start
    while day < end:
        out = subprocess.run([preview, *options, day.isoformat(), users, template],
                             check=True, capture_output=True, timeout=30).stdout
        listed[day] = sorted(line.decode("utf-8", "replace") for line in out.split(b"\r\n") if line)
        day += datetime.timedelta(days=1)

    faults = 0
    for zone in zones:
        os.environ["TZ"] = zone
        time.tzset()
        expanded = {d: [] for d in listed}
        for event in recurring_ical_events.of(calendar).between(start, end):
            when = event["DTSTART"].dt
            if isinstance(when, datetime.datetime):
                print(f"{zone}: {event['UID']} starts at a time, not on a date: {when}")
                faults += 1
                continue
            handle = str(event.get("DESCRIPTION", "")).split(", ")[0]
            expanded.setdefault(when, []).append(handle)
        for d in sorted(expanded):
            if sorted(expanded[d]) != listed.get(d, []):
                print(f"{zone} {d}: the calendar has {sorted(expanded[d])}, the preview {listed.get(d, [])}")
                faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
