// The Hebrew birthdays of some birth dates in a range of Hebrew years, by
// @hebcal/hdate's getBirthdayOrAnniversary (installed from npm by .ci/run).
//
//   node hebrew_birthdays.mjs HDATE_PACKAGE_DIR FIRST_YEAR LAST_YEAR < dates.json > days.json
//
// dates.json: [[day, month, year], ...] in Hebcal's month numbers; the
// answer: for each date, the ISO days of its birthdays in those years.
import {readFileSync} from 'node:fs';
import {pathToFileURL} from 'node:url';

const [dir, first, last] = process.argv.slice(2);
const hdate = await import(pathToFileURL(`${dir}/dist/esm/index.js`).href);
const dates = JSON.parse(readFileSync(0, 'utf8'));
const iso = (d) =>
  `${String(d.getFullYear()).padStart(4, '0')}-${String(d.getMonth() + 1).padStart(2, '0')}-` +
  String(d.getDate()).padStart(2, '0');
const answer = dates.map(([day, month, year]) => {
  const born = new hdate.HDate(day, month, year);
  const days = [];
  for (let y = Number(first); y <= Number(last); ++y) {
    const birthday = hdate.getBirthdayOrAnniversary(y, born);
    days.push(birthday === undefined ? null : [y, iso(birthday)]);
  }
  return days;
});
process.stdout.write(JSON.stringify(answer));
