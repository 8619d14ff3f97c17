"""Imports an iCalendar file into khal (Debian's khal, in a folder of its
own) and compares, for every day of the given years, the handles whose events
khal lists on it with those feteroll-preview lists in its today slot.

  khal_check.py ICS USERS TEMPLATE PREVIEW FIRST_YEAR LAST_YEAR

The template holds slot 6 only, "~&H"; each event's DESCRIPTION starts with
its user's handle, followed by ", " and the location where there is one.
Prints every disagreement and exits 1 when there is one.
"""
import datetime
import os
import subprocess
import sys
import tempfile


def main(argv):
    ics, users, template, preview, first, last = argv
    start = datetime.date(int(first), 1, 1)
    end = datetime.date(int(last) + 1, 1, 1)
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "calendar"))
        config = os.path.join(work, "config")
        with open(config, "w") as f:
            f.write(f"[calendars]\n[[birthdays]]\npath = {work}/calendar\n"
                    "[locale]\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                    "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                    "timeformat = %H:%M\nlocal_timezone = UTC\ndefault_timezone = UTC\n"
                    f"[sqlite]\npath = {work}/khal.db\n")
        khal = ["khal", "-c", config]
        subprocess.run(khal + ["import", "--batch", "-a", "birthdays", ics], check=True, timeout=120)
        out = subprocess.run(khal + ["list", "--day-format", "== {date}", "--format", "{description}",
                                     start.isoformat(), f"{(end - start).days}d"],
                             check=True, capture_output=True, text=True, timeout=120).stdout
    in_khal = {}
    day = None
    for line in out.splitlines():
        if line.startswith("== "):
            day = datetime.date.fromisoformat(line[3:])
        elif line:
            in_khal.setdefault(day, []).append(line.split(", ")[0])
    failures = 0
    day = start
    while day < end:
        listed = subprocess.run([preview, day.isoformat(), users, template], check=True, capture_output=True,
                                timeout=30).stdout.decode()
        want = sorted(line for line in listed.split("\r\n") if line)
        got = sorted(in_khal.get(day, []))
        if got != want:
            failures += 1
            print(f"{day}: khal lists {got}, the preview {want}")
        day += datetime.timedelta(days=1)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
