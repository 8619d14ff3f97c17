"""Reads an iCalendar file with the calendar programs people run and an
independent parser, under each time zone named, and compares, for every
day of the given years, the users whose events fall on it with those that
feteroll-preview lists in its today slot.

  ics_check.py ICS USERS TEMPLATE PREVIEW FIRST_YEAR LAST_YEAR TZ... [-- PREVIEW_OPTION...]

The readers: python3-recurring-ical-events, calcurse (`calcurse -i` into
data and configuration folders of its own) and khal (`khal import` into a
calendar of its own). The template holds slot 6 only, "~&H", so the
preview prints one handle a line. Each event's DESCRIPTION starts with its
user's handle; the programs show the SUMMARY, which names one user. Prints
every disagreement and exits 1 when there is one.
"""
import datetime
import os
import re
import subprocess
import sys
import tempfile
import time

import icalendar
import recurring_ical_events


def with_python(calendar, zone, start, end, handles, work):
    """recurring-ical-events: the day of each event between start and end."""
    del work
    os.environ["TZ"] = zone
    time.tzset()
    days, faults = {}, []
    for event in recurring_ical_events.of(calendar).between(start, end):
        when = event["DTSTART"].dt
        if isinstance(when, datetime.datetime):
            faults.append(f"{event['UID']} starts at a time, not on a date: {when}")
            continue
        days.setdefault(when, []).append(handles[str(event["SUMMARY"])])
    return days, faults


def run(args, zone, **kwargs):
    env = dict(os.environ, TZ=zone)
    env.update(kwargs.pop("env", {}))
    return subprocess.run(args, check=False, capture_output=True, timeout=120, env=env, text=True, **kwargs)


def with_calcurse(ics, zone, start, end, handles, work):
    """calcurse: imports the file into folders of its own, then queries each day."""
    data = os.path.join(work, "calcurse-data")
    conf = os.path.join(work, "calcurse-conf")
    os.makedirs(data)
    os.makedirs(conf)
    # Its import log goes to TMPDIR.
    imported = run(["calcurse", "-D", data, "-C", conf, "-i", ics], zone, env={"TMPDIR": work})
    faults = []
    skipped = re.search(r"(\d+) skipped", imported.stdout)
    if imported.returncode != 0 or not skipped or int(skipped.group(1)) != 0:
        faults.append(f"calcurse -i: {imported.stdout.strip()} {imported.stderr.strip()}")
    last = end - datetime.timedelta(days=1)
    query = run(["calcurse", "-D", data, "-C", conf, "-Q", "--from", start.strftime("%m/%d/%Y"),
                 "--to", last.strftime("%m/%d/%Y"), "--format-recur-event", "%m\\n", "--format-event", "%m\\n"],
                zone)
    if query.returncode != 0:
        faults.append(f"calcurse -Q: {query.stderr.strip()}")
    days, day = {}, None
    for line in query.stdout.splitlines():
        heading = re.fullmatch(r"(\d\d)/(\d\d)/(\d\d):", line)
        if heading:
            month, mday, year = (int(part) for part in heading.groups())
            day = datetime.date(2000 + year, month, mday)
        elif line.strip():
            days.setdefault(day, []).append(handles.get(line.strip(), line.strip()))
    return days, faults


def with_khal(ics, zone, start, end, handles, work):
    """khal: imports the file into a calendar of its own, then lists the days."""
    folder = os.path.join(work, "khal-calendar")
    os.makedirs(folder)
    config = os.path.join(work, "khal.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"[calendars]\n[[birthdays]]\npath = {folder}\n"
                f"[locale]\nlocal_timezone = {zone}\ndefault_timezone = {zone}\n"
                "timeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                f"[sqlite]\npath = {os.path.join(work, 'khal.db')}\n")
    faults = []
    imported = run(["khal", "-c", config, "import", "--batch", "-a", "birthdays", ics], zone)
    if imported.returncode != 0 or imported.stderr.strip():
        faults.append(f"khal import: {imported.stderr.strip()}")
    listed = run(["khal", "-c", config, "list", "--format", "{start-date}|{title}", "--day-format", "",
                  start.isoformat(), end.isoformat()], zone)
    if listed.returncode != 0:
        faults.append(f"khal list: {listed.stderr.strip()}")
    days = {}
    for line in listed.stdout.splitlines():
        if "|" in line:
            when, title = line.split("|", 1)
            day = datetime.date.fromisoformat(when)
            if day < end:
                days.setdefault(day, []).append(handles.get(title, title))
    return days, faults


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
    # The user each SUMMARY names, by the handle that starts its DESCRIPTION.
    handles = {str(e["SUMMARY"]): str(e.get("DESCRIPTION", "")).split(", ")[0] for e in calendar.walk("VEVENT")}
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
        for name, reader, source in (("recurring-ical-events", with_python, calendar),
                                     ("calcurse", with_calcurse, ics), ("khal", with_khal, ics)):
            with tempfile.TemporaryDirectory() as work:
                days, problems = reader(source, zone, start, end, handles, work)
            for problem in problems:
                print(f"{zone} {name}: {problem}")
                faults += 1
            for d in sorted(set(days) | set(listed)):
                if sorted(days.get(d, [])) != listed.get(d, []):
                    print(f"{zone} {name} {d}: the calendar has {sorted(days.get(d, []))}, "
                          f"the preview {listed.get(d, [])}")
                    faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
