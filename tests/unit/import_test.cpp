// The import in-process: the date reader, the column table, and each reader
// on bytes, as tables of inputs and the users or refusals they give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "birthdays/user_record.h"
#include "import/import.h"

namespace feteroll::import {
namespace {

using ::testing::HasSubstr;

// "MM-DD-YYYY" as written, "none" for no birthday, "open", or "no day: WHY".
std::string Read(const std::string& text, DateOrder order) {
  // Flattens a reading into one string, so a row of the table below can state a date, a refusal or
  // an undecided text in the same column. Kinds other than a plain date get words or prefixes that
  // no MM-DD text can be mistaken for.
  const DateReading r = ReadBirthDate(text, order);
  switch (r.Is) {
    // The year keeps the digits it was written with: "85/03/14" read as Ymd gives "03-14-85", not
    // a year widened to four digits, and a text without a year gives the month and day alone.
    case DateReading::Kind::Date: return FeterollDate(r.Month, r.Day, r.Year);
    // Open means that both orders give a real day and the two differ: "1/12/1965" is January 12 or
    // December 1. Month and day are not settled then, so they are kept out of the text.
    case DateReading::Kind::Open: return "open";
    case DateReading::Kind::None: return "none";
    // The reason is part of the expected text, so the wording of a refusal is pinned as well:
    // "31.02.1990" must give "no day: February has no day 31".
    case DateReading::Kind::NoRealDay: return "no day: " + r.Reason;
    // Written holds the one normal spelling, not the input: " Chinese:04-15-1987" comes back as
    // "chinese:4-15-1987", without the space, the capital and the leading zero.
    case DateReading::Kind::OtherCalendar: return r.Written;
  }
  // The switch has no default, which lets a compiler warn when a new Kind has no case here. This
  // return only serves a value outside the listed kinds, and the empty text matches no row of the
  // table.
  return "";
}

// Each row goes through Read with its order, and the result must match to the character. The rows
// pair near neighbours on purpose: "1/1/4501" is an exporter's empty date, while "1/2/4501" is a
// real day.
TEST(DateReader, ReadsTheFormsPeopleWrite) {
  struct Case {
    std::string Text;
    // The order matters only to texts of bare numbers. "1/12/1965" gives 01-12 under Mdy and 12-01
    // under Dmy, while "1985-03-14" gives March 14 even under Dmy.
    DateOrder Order;
    // What Read must return for the text: a date, "open", "none", a calendar's spelling or "no
    // day: " with its reason.
    std::string Written;
  };
  const auto mdy = DateOrder::Mdy;
  const auto dmy = DateOrder::Dmy;
  // Unknown is not an error: a text whose parts agree, such as "5/5/1965", is still a date under
  // it, and only one with two different real days stays open.
  const auto unknown = DateOrder::Unknown;
  const std::vector<Case> cases = {
      // Year first, whatever the order asked: it names itself.
      {"1985-03-14", dmy, "03-14-1985"},
      {"1985/3/14", unknown, "03-14-1985"},
      {"1985.03.14", unknown, "03-14-1985"},
      {"19850314", unknown, "03-14-1985"},
      {"1985-03-14 00:00:00", unknown, "03-14-1985"},
      {"1985-03-14T00:00:00Z", unknown, "03-14-1985"},
      {"19850314T120000", unknown, "03-14-1985"},
      // A moment with a zone keeps its date only at midnight or noon; else
      // a program moved a birthday's midnight to UTC, and the day depends on
      // the zone it came from. A time without a zone is the day's own.
      {"1985-03-14T12:00:00Z", unknown, "03-14-1985"},
      {"1985-03-14T00:00:00.000+01:00", unknown, "03-14-1985"},
      {"1985-03-14T23:59:59", unknown, "03-14-1985"},
      {"1985-03-13T23:00:00Z", unknown,
       "no day: its time 23:00:00Z is a moment that falls on another day in some time zones, and the file does "
       "not tell which: write the day alone, YYYY-MM-DD"},
      {"19850314T080000Z", unknown,
       "no day: its time 080000Z is a moment that falls on another day in some time zones, and the file does not "
       "tell which: write the day alone, YYYY-MM-DD"},
      {"1985-03-14T00:00:00.5Z", unknown,
       "no day: its time 00:00:00.5Z is a moment that falls on another day in some time zones, and the file does "
       "not tell which: write the day alone, YYYY-MM-DD"},
      {"1985-03-13 22:00:00-0500", unknown,
       "no day: its time 22:00:00-0500 is a moment that falls on another day in some time zones, and the file "
       "does not tell which: write the day alone, YYYY-MM-DD"},
      {"0000-07-04", unknown, "07-04"},
      {"--07-04", unknown, "07-04"},
      {"--0704", unknown, "07-04"},
      {"--07", unknown, "no day: names no month and day (--MM-DD, --MMDD)"},
      // Numbers alone, in the order asked; two the same are either.
      {"1/12/1965", mdy, "01-12-1965"},
      {"1/12/1965", dmy, "12-01-1965"},
      {"1/12/1965", unknown, "open"},
      {"5/5/1965", unknown, "05-05-1965"},
      {"85/03/14", DateOrder::Ymd, "03-14-85"},
      {"10.01.", dmy, "01-10"},
      {"14. 03. 1985", dmy, "03-14-1985"},
      {"3 14 1985", mdy, "03-14-1985"},
      {"\t3/14\t", mdy, "03-14"},
      {"2/29/1992", mdy, "02-29-1992"},
      {"29.02.", dmy, "02-29"},
      {"31.02.1990", dmy, "no day: February has no day 31"},
      {"13/01/1990", mdy, "no day: there is no month 13"},
      {"3/14/123", mdy, "no day: names no day of a calendar"},
      // A spreadsheet's date with a time of day: the time is dropped.
      {"3/17/1985 0:00", mdy, "03-17-1985"},
      {"3/18/85 12:00 AM", mdy, "03-18-85"},
      {"14.03.1985 00:00:00", dmy, "03-14-1985"},
      {"3 14 1985 0:00", mdy, "03-14-1985"},
      {"3/14/1985 0:0", mdy, "no day: names no day of a calendar"},
      // An exporter's "none".
      {"", unknown, "none"},
      {"  ", unknown, "none"},
      {"0/0/00", unknown, "none"},
      {"00.00.0000", dmy, "none"},
      {"1/1/4501 12:00:00 AM", unknown, "none"},
      {"4501-01-01", unknown, "none"},
      {"1/2/4501", mdy, "01-02-4501"},
      // Month names in English and the languages of the column table.
      {"March 14, 1985", unknown, "03-14-1985"},
      {"14 Mar 1985", unknown, "03-14-1985"},
      {"14. März 1985", unknown, "03-14-1985"},
      {"14. MÄRZ 1985", unknown, "03-14-1985"},
      {"14 mars 1985", unknown, "03-14-1985"},
      {"14 de marzo de 1985", unknown, "03-14-1985"},
      {"14 marzo 1985", unknown, "03-14-1985"},
      {"14 maart 1985", unknown, "03-14-1985"},
      {"14 de março de 1985", unknown, "03-14-1985"},
      {"1 févr. 1985", unknown, "02-01-1985"},
      {"Dec 25", unknown, "12-25"},
      {"March 14th, 1985", unknown, "03-14-1985"},
      {"Thursday, March 14, 1985", unknown, "03-14-1985"},
      {"jeudi 14 mars 1985", unknown, "03-14-1985"},
      {"Donnerstag, 14. März 1985", unknown, "03-14-1985"},
      {"Thursday", unknown, "no day: names no day of a calendar"},
      {"1er mai 1980", unknown, "05-01-1980"},
      {"14-Mar-85", unknown, "03-14-85"},
      {"February 30, 1985", unknown, "no day: February has no day 30"},
      {"March 1985", unknown, "no day: has no day"},
      // The Chinese and the Hebrew calendar, in their one spelling, or why not.
      {" Chinese:04-15-1987", dmy, "chinese:4-15-1987"},
      {"hebrew:14-adar 2-5784", unknown, "hebrew:14-Adar II-5784"},
      {"chinese:L7-1-1987", unknown,
       "no day: the Chinese year 1987 has no leap month 7 (its leap month follows month 6)"},
      {"hebrew:1", unknown,
       "no day: it is none of the forms chinese:M-D, chinese:M-D-YYYY (a leap month as chinese:L4-15), "
       "hebrew:D-MONTH and hebrew:D-MONTH-YYYY"},
      // Texts that name no day.
      {"ca. 1960", unknown, "no day: names no day of a calendar"},
      {"unknown", unknown, "no day: names no day of a calendar"},
      {"1960", unknown, "no day: has no day and month"},
      {"03", unknown, "no day: has no day"},
  };
  // EXPECT_EQ goes on after a failure, so one run shows every row that is wrong, and the streamed
  // text tells which row it was.
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.Text, c.Order), c.Written) << c.Text;
  }
}

// A column's dates are read without an order and fed to OrderEvidence, which may name an order
// only when the dates point one way. A wrong proof would silently swap day and month in the dates
// that are open, so no proof and contradicting proofs must both end as Unknown.
TEST(DateReader, ColumnProvesAnOrderOnlyOneWay) {
  // Runs a whole column through one OrderEvidence and returns its verdict; a single decisive date
  // is enough, wherever it stands in the column.
  const auto proven = [](const std::vector<std::string>& dates) {
    OrderEvidence evidence;
    std::size_t line = 1;
    for (const std::string& date : dates) {
      // The date must be read with Unknown here. With an order given, the reading would already be
      // placed and could not serve as evidence for that order.
      evidence.Add(ReadBirthDate(date, DateOrder::Unknown), ++line);
    }
    return evidence.Proven();
  };
  // Only "2/29/1992" decides: 29 can be no month, so the month stands first. The other two dates
  // are open and take no part in the proof.
  EXPECT_EQ(proven({"1/12/1965", "2/29/1992", "1/5/1979"}), DateOrder::Mdy);
  // "25.12.1979" proves day first, since there is no month 25. The dates without a year are open
  // and do not contradict it.
  EXPECT_EQ(proven({"01.10.", "25.12.1979", "03.04."}), DateOrder::Dmy);
  // The first two dates are real both ways, and "1985-03-14" names its own order by its leading
  // year, so it says nothing about how the column writes bare numbers.
  EXPECT_EQ(proven({"01/10", "03/04", "1985-03-14"}), DateOrder::Unknown);
  // "13/01" can only be day first and "01/13" only month first. Neither outvotes the other, so the
  // column stays without an order.
  EXPECT_EQ(proven({"13/01", "01/13"}), DateOrder::Unknown);
  // A date open both ways is placed by itself where it can, and a 0 is no
  // day either way.
  const auto placed = [](const std::string& date) {
    // This is the fallback for a column without a proven order: the date's own numbers decide, if
    // just one order gives a real day.
    const DateReading r = PlacedByItself(ReadBirthDate(date, DateOrder::Unknown));
    // Any kind but NoRealDay is written as a date, so this helper suits only texts that
    // PlacedByItself settles one way or the other.
    return r.Is == DateReading::Kind::NoRealDay ? r.Reason : FeterollDate(r.Month, r.Day, r.Year);
  };
  // Month 13 does not exist, so only day first is left: January 13, written month first as
  // "01-13".
  EXPECT_EQ(placed("13/01"), "01-13");
  // A lone 0 is refused with its own reason, unlike "0/0/00", which the table above reads as no
  // birthday at all. This row has the 0 second and the next has it first, so neither position lets
  // it through.
  EXPECT_EQ(placed("1/0/1900"), "a part of 0 is no day and no month either way");
  EXPECT_EQ(placed("0/5/1990"), "a part of 0 is no day and no month either way");
  // A part that is no day in either order proves nothing: it may be a year.
  EXPECT_EQ(proven({"85-03-14", "05-06-07"}), DateOrder::Unknown);
  // 32 is neither a day nor a month, so the date is wrong in both orders. Taking "not a month"
  // alone as proof of day first would also place "01/02/1990" on the strength of a broken date.
  EXPECT_EQ(proven({"32/01/1990", "01/02/1990"}), DateOrder::Unknown);
  // Month first gives February 30 and day first gives month 30, neither of them real. The 30 above
  // 12 is therefore no proof, although it looks like one for month first.
  EXPECT_EQ(proven({"02/30/1990", "01/02/1990"}), DateOrder::Unknown);
}

// The names are matched whatever their case, beyond ASCII too ("PRÉNOM"), and with an underscore
// for the space ("HEBREW_BIRTHDAY"). A name the table does not hold, such as "Phone", gives
// Column::Unknown rather than a failure.
TEST(Columns, EverySpellingOfTheTableIsFoundInAnyCase) {
  struct Case {
    std::string Name;
    Column Is;
  };
  const std::vector<Case> cases = {
      {"First Name", Column::FirstName},
      {"Middle Name", Column::MiddleName},
      {"Address 1 - City", Column::Location},
      {"Home City", Column::Location},
      {"Birth Year", Column::BirthYear},
      {"Birth Day", Column::BirthDate},
      {"PRÉNOM", Column::FirstName},
      {"Date de naissance", Column::BirthDate},
      {"Geburtstag", Column::BirthDate},
      {"Fecha de nacimiento", Column::BirthDate},
      {"Nick Name", Column::Handle},
      {"Phone", Column::Unknown},
      {"Lunar Birthday", Column::LunarBirthDate},
      {"农历生日", Column::LunarBirthDate},
      {"HEBREW_BIRTHDAY", Column::HebrewBirthDate},
  };
  for (const Case& c : cases) {
    // Is holds the meaning of a column's name taken alone. "Birth Day" alone is a whole birth
    // date.
    EXPECT_EQ(ColumnNamed(c.Name).Is, c.Is) << c.Name;
  }
  // AsPart holds the meaning the same name takes beside its companion columns. In the reader cases
  // below, "Nom" next to "Prénom" is the last name, so "Élise" and "Durand" join to "Élise
  // Durand".
  EXPECT_EQ(ColumnNamed("Nom").AsPart, Column::LastName);
  // Alone this name is a date, but beside a year and a month column it is only the day: the row
  // 1985,3,14 below becomes 03-14-1985.
  EXPECT_EQ(ColumnNamed("Birth Day").AsPart, Column::BirthDay);
}

// The records an import made, as list lines.
std::string Listed(const ImportResult& result) {
  // Joins handle, real name, location and birth date with bars, one line for each record. The
  // flags are left out, and a bar inside a field is not escaped: a real name "a|b" shows as two
  // columns in the first reader case.
  std::string lines;
  // The records lie end to end at a fixed size. The bound asks for a whole record, so a shorter
  // rest at the end would not be read past the buffer, and no records give an empty text.
  for (std::size_t at = 0; at + kUserRecordSize <= result.Records.size(); at += kUserRecordSize) {
    // Points into result.Records without copying, so it holds only as long as the result is alive
    // and unchanged.
    const auto* record = reinterpret_cast<const std::uint8_t*>(result.Records.data() + at);
    lines += std::string(RecordText(record, kHandleOffset, kHandleRoom)) + "|" +
             std::string(RecordText(record, kRealNameOffset, kRealNameRoom)) + "|" +
             std::string(RecordText(record, kLocationOffset, kLocationRoom)) + "|" +
             std::string(RecordText(record, kBirthDateOffset, kBirthDateRoom)) + "\n";
  }
  return lines;
}

std::string Said(const ImportResult& result) {
  std::string said;
  for (const std::string& line : MessageLines(result, "in", result.Messages.size())) {
    said += line + "\n";
  }
  return said;
}

// One input with the users and the messages it must give. Both are compared whole, so an
// unexpected note fails a row just as a missing user does.
struct ReaderCase {
  // Shown through SCOPED_TRACE when the row fails; it takes no part in the check.
  std::string What;
  // Raw bytes, not text: rows hold stray bytes of other character sets and, for UTF-16, zero
  // bytes. Such a row must give std::string its length, or the input would end at the first zero.
  std::string Input;
  std::string Listed;
  std::string Said;  // the messages, each "in:LINE: ..."
  // The default lets a row end after Said; only rows about an option name one.
  ImportOptions Options = {};
};

// Runs the whole import on small inputs. A refused line costs only its own user: the others are
// still listed, and the message names the line in the input, counting the header.
TEST(Readers, GiveTheUsersAndRefusalsTheInputMeans) {
  ImportOptions verbose;
  // With this set, each contact without a birthday has its own note. Without it, three of them are
  // told in one note that lists their lines, though a single one is still named.
  verbose.Verbose = true;
  ImportOptions latin9;
  // Byte A4 is the euro sign in this set, where Windows-1252 has it at 80. The two rows with "José
  // €" differ in that byte, so they show that the named set is used and not the default one.
  latin9.Encoding = "ISO-8859-15";
  ImportOptions dayFirst;
  // The order given governs even the list's own form: "03-14" is refused, as there is no month 14,
  // while "14.03." becomes 03-14.
  dayFirst.Order = DateOrder::Dmy;
  const std::vector<ReaderCase> cases = {
      {"the list: escapes, dates feteroll would misread written in its form, a line refused",
       "# users\n\\#hash|a\\|b|P\\x41|3/14|0\nq|Q|P|1990-12-22|0\nx|y|z|03-14|0|extra\nr|R|P|03/14|0\n",
       "#hash|a|b|PA|03-14\nq|Q|P|12-22-1990\nr|R|P|03/14\n",
       "in:4: 6 fields where a line holds 5 (handle|real name|location|birth date|flags); a \"|\" inside a field is "
       "written \\|\n"},
      {"the list, day first: its own forms that are no real day that way are refused",
       "a|A|P|03-14|0\nb|B|P|14.03.|0\n", "b|B|P|03-14\n",
       "in:1: birth date \"03-14\" has no real day (there is no month 14); month first, the list's own order "
       "(without --date-order), it is written 03-14\n",
       dayFirst},
      {"the list, day first", "a|A|P|25.12.1979|0\nb|B|P|10.01.|0\n", "a|A|P|12-25-1979\nb|B|P|01-10\n", "", dayFirst},
      {"Outlook's US export converts whole, its order proven by one date",
       "First Name,Middle Name,Last Name,Birthday,Home City,Business City\r\n"
       "Ada,,Quill,1/12/1965,,Port\r\nBo,J.,Marrow,2/29/1992,Here,There\r\nCy,,,1/5/1979,,\r\n"
       "Dee,,,0/0/00,,\r\nEve,,,12/25/1980,,\r\n",
       "|Ada Quill|Port|01-12-1965\n|Bo J. Marrow|Here|02-29-1992\n|Cy||01-05-1979\n|Eve||12-25-1980\n",
       "in:5: note: \"Dee\" has no birthday: left out\n"},
      {"a column that proves no order refuses what it cannot place, naming what proved what",
       "Name,Birthday\nAda,01/02\nBo,03/03\nCy,1990-05-06\n", "|Bo||03-03\n|Cy||05-06-1990\n",
       "in:2: birth date \"01/02\" may be month first or day first: pass --date-order=mdy or dmy (no date of its "
       "column has a number above 12 to tell)\n"},
      {"a column that proves both orders: a date places itself where it can",
       "Name,Birthday\nAda,13/01\nBo,01/13\nCy,01/02\n", "|Ada||01-13\n|Bo||01-13\n",
       "in:4: birth date \"01/02\" may be month first or day first: pass --date-order=mdy or dmy (its column: day "
       "first by line 2, month first by line 3)\n"},
      {"Thunderbird's three columns and its display name",
       "First Name,Last Name,Display Name,Nick Name,Home City,Birth Year,Birth Month,Birth Day\n"
       "Ada,Quill,Ada Q.,aq,Port,1985,3,14\nBo,Marrow,,,,,7,4\nCy,,,,,,,\nDi,,,,,1971,,\n",
       "aq|Ada Q.|Port|03-14-1985\n|Bo Marrow||07-04\n",
       "in:4: note: \"Cy\" has no birthday: left out\n"
       "in:5: birth date \"1971\" has no real day (has no day and month)\n"},
      {"Thunderbird in German: Geburtstag beside Geburtsjahr and Geburtsmonat is the day",
       "Vorname,Nachname,Anzeigename,Spitzname,Geburtsjahr,Geburtsmonat,Geburtstag\r\n"
       "Uwe,Krause,Uwe Krause,,1985,3,14\r\nVera,Lenz,,,,11,2\r\n",
       "|Uwe Krause||03-14-1985\n|Vera Lenz||11-02\n", ""},
      {"a German sheet, day first by one day above 12, a CR alone ending each line",
       "Vorname;Nachname;Geburtstag;Ort\r\"Jörg\";Müller;10.01.;Köln\rAnna;Berg;25.12.1979;\r",
       "|Jörg Müller|Köln|01-10\n|Anna Berg||12-25-1979\n", ""},
      {"French parts: Nom beside Prénom is the last name",
       "Prénom;Nom;Date de naissance;Ville\nÉlise;Durand;14/03/1985;Lyon\n", "|Élise Durand|Lyon|03-14-1985\n", ""},
      {"Spanish, a name alone and month names", "Nombre,Cumpleaños,Ciudad\nLucía,14 de marzo de 1985,Sevilla\n",
       "|Lucía|Sevilla|03-14-1985\n", ""},
      {"Windows-1252 when no set is named, with a note", "Name,Birthday\nJos\xE9 \x80,1985-03-14\n",
       "|José €||03-14-1985\n",
       "in: note: not UTF-8: read as Windows-1252, as Windows programs write their exports; name the file's "
       "character set with --encoding=NAME where it is another\n"},
      {"UTF-8 with a stray byte of another set stays UTF-8, the stray's line warned of",
       "Name,Birthday\nZoë Straße,1985-03-14\nJos\xE9,1985-03-15\n", "|Zoë Straße||03-14-1985\n|Jos\xE9||03-15-1985\n",
       "in:3: warning: not UTF-8 (a text in another character set?): its bytes are written as they are\n"},
      {"a named set", "Name,Birthday\nJos\xE9 \xA4,1985-03-14\n", "|José €||03-14-1985\n", "", latin9},
      {"UTF-16 LE with its BOM",
       std::string("\xFF\xFEN\0a\0m\0e\0,\0B\0D\0A\0Y\0\n\0A\0d\0a\0,\0-\0-\0"
                   "0\0"
                   "3\0-\0"
                   "1\0"
                   "4\0\n\0",
                   46),
       "|Ada||03-14\n", ""},
      {"many without a birthday are told as one, unless verbose", "Name,Birthday\nA,\nB,\nC,03-14\nD,\n", "|C||03-14\n",
       "in: note: 3 contacts have no birthday and are left out: lines 2, 3, 5\n"},
      {"verbose", "Name,Birthday\nA,\nB,\nC,03-14\n", "|C||03-14\n",
       "in:2: note: \"A\" has no birthday: left out\nin:3: note: \"B\" has no birthday: left out\n", verbose},
      {"vCards: Apple's omitted year, a text BDAY, a common year's February 29",
       "BEGIN:VCARD\nFN:Ada\nBDAY;X-APPLE-OMIT-YEAR=1900:1900-07-04\nEND:VCARD\n"
       "BEGIN:VCARD\nFN:Bo\nBDAY;VALUE=text:circa 1800\nEND:VCARD\n"
       "BEGIN:VCARD\nFN:Cy\nBDAY:1981-02-29\nEND:VCARD\n",
       "|Ada||07-04\n|Cy||02-29-1981\n",
       "in:7: note: the card of \"Bo\": BDAY \"circa 1800\" is text, not a date: left out\n"
       "in:11: warning: birth date \"1981-02-29\": 1981 had no February 29; feteroll places the birthday as for "
       "February 29\n"},
      {"a charset that grows more than four times into UTF-8",
       "BEGIN:VCARD\nFN;CHARSET=TSCII:\x82\nBDAY:--0314\nEND:VCARD\n",
       "|\xE0\xAE\xB8\xE0\xAF\x8D\xE0\xAE\xB0\xE0\xAF\x80||03-14\n", ""},
      {"a CSV whose first line is blank", "\r\nName,Birthday\r\nAda,03/14\r\n", "|Ada||03-14\n", ""},
      {"vCards whose BDAYs of numbers prove an order, and one they cannot place",
       "BEGIN:VCARD\nFN:Ada\nBDAY:25/12/1980\nEND:VCARD\nBEGIN:VCARD\nFN:Bo\nBDAY:12/25/1980\nEND:VCARD\n"
       "BEGIN:VCARD\nFN:Cy\nBDAY:01/02/1980\nEND:VCARD\n",
       "|Ada||12-25-1980\n|Bo||12-25-1980\n",
       "in:11: BDAY \"01/02/1980\" may be month first or day first: pass --date-order=mdy or dmy (the file's BDAYs: "
       "day first by line 3, month first by line 7)\n"},
      {"a script's export of Outlook: PowerShell's type line, its null date, times of day",
       "#TYPE Selected.System.__ComObject\r\n\"FullName\",\"Birthday\",\"HomeAddressCity\"\r\n"
       "\"Ann Script\",\"3/14/1985 12:00:00 AM\",\"Leeds\"\r\n\"Ben Script\",\"1/1/4501 12:00:00 AM\",\"\"\r\n",
       "|Ann Script||03-14-1985\n", "in:4: note: \"Ben Script\" has no birthday: left out\n"},
      {"a list may begin with a comment that reads like the type line", "#TYPE of list\na|A|P|03-14|0\n",
       "a|A|P|03-14\n", ""},
      {"a quote never closed on the last line holds that line alone", "Name,Birthday\nAda,03/14\n\"Bo,03/14",
       "|Ada||03-14\n", "in:3: the quote that opens field 1 is never closed\n"},
      {"a quote never closed names the lines it holds, CR alone ending them",
       "Name,Birthday\rAda,03/14\r\"Bo,03/14\rCy,03/15\rDi,03/16\r", "|Ada||03-14\n",
       "in:3: the quote that opens field 1 is never closed, so it holds lines 3 to 5 (the end of the file) and no "
       "user of them is written\n"},
      {"a contact with a birthday but no name is refused, one without either is left out",
       "Name,Nickname,Organization Name,Birthday\n,,Acme,1990-01-20\n,,Acme,\nAda,,,03/14\n", "|Ada||03-14\n",
       "in:2: a birthday (01-20-1990) with no name: the contact has neither a nickname nor a name, so its birthday "
       "would be listed as nobody's\nin:3: note: \"\" has no birthday: left out\n"},
      {"a vCard with a birthday but no name is refused",
       "BEGIN:VCARD\nORG:Acme\nBDAY:1990-01-20\nEND:VCARD\nBEGIN:VCARD\nFN:Bo\nBDAY:--0314\nEND:VCARD\n",
       "|Bo||03-14\n",
       "in:1: a birthday (01-20-1990) with no name: the contact has neither a nickname nor a name, so its birthday "
       "would be listed as nobody's\n"},
      {"a \":\" in a quoted parameter leaves quoted-printable seen",
       "BEGIN:VCARD\nVERSION:2.1\nN;X-A=\"a:b\";CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\n=F6rg\n"
       "BDAY:1985-03-14\nEND:VCARD\n",
       "|Jörg Müller||03-14-1985\n", ""},
  };
  for (const ReaderCase& c : cases) {
    // Lasts to the end of this pass of the loop, so both checks below carry the row's description.
    SCOPED_TRACE(c.What);
    // No format is named, so each row also depends on the format being detected from its bytes. A
    // row that is detected wrongly fails here as wrong users or messages.
    const ImportResult result = Import(c.Input, std::nullopt, c.Options);
    EXPECT_EQ(Listed(result), c.Listed);
    EXPECT_EQ(Said(result), c.Said);
  }
}

// What `list --csv` writes, `make` reads back to the same fields, and no
// field begins so that a spreadsheet runs it.
TEST(Readers, OwnCsvRunsNoFormulaAndReadsBackTheSameBytes) {
  // Five texts begin with a character that can make a spreadsheet take the field for a formula,
  // counting the tab. "'quoted" begins with the guard itself and must come back with its own quote
  // still there, and "plain" must stay unguarded.
  const std::vector<std::string> texts = {"=HYPERLINK(\"x\")", "+1", "-1-05", "@SUM", "'quoted", "\tTab", "plain"};
  // The header comes first because the import finds its fields by the names of the columns.
  std::string csv(kCsvHeader);
  std::string expected;
  for (const std::string& text : texts) {
    // The text goes in as both handle and real name, so the guard has to be put on and taken off
    // in two columns.
    const std::string line = CsvLine({text, text, "", "03-14", "0"});
    // A field that needs CSV quoting begins with a double quote, and the character the spreadsheet
    // sees is the one after it. So the check looks at index 1 there and at index 0 otherwise.
    const std::string first = line.substr(line[0] == '"' ? 1 : 0, 1);
    // The comparison works both ways: a risky text without the guard fails, and so does "plain"
    // with one.
    EXPECT_EQ(first == "'", text != "plain") << line;
    csv += line;
    // The empty location leaves two bars side by side, as Listed writes it.
    expected += text + "|" + text + "||03-14\n";
  }
  // All rows are read back in one import, so a field whose quoting broke would also spoil the rows
  // after it.
  const ImportResult result = Import(csv, std::nullopt, {});
  // The format was left to detection, so this shows that the program's own header is recognised as
  // CSV.
  EXPECT_EQ(result.From, Format::Csv);
  EXPECT_EQ(Listed(result), expected);
}

// The same names serve the list of choices and the lookup, and detection must give the same
// formats from the first lines of an input.
TEST(Formats, OneTableNamesAndDetectsThem) {
  EXPECT_EQ(FormatChoices(), "list|csv|vcard");
  EXPECT_EQ(FormatNamed("vcard"), Format::Vcard);
  // An unknown name gives no value instead of a default format, so the caller can refuse it.
  EXPECT_EQ(FormatNamed("json"), std::nullopt);
  // Blank lines before the first content are skipped, also with CRLF endings.
  EXPECT_EQ(DetectFormat("\r\n\r\nBEGIN:VCARD\r\n"), Format::Vcard);
  EXPECT_EQ(DetectFormat("\nName;Geburtstag;Ort\n"), Format::Csv);
  // A leading "sep=;" line only names the separator. It must not be taken for the header or for a
  // line of the list.
  EXPECT_EQ(DetectFormat("sep=;\nName;Geburtstag\n"), Format::Csv);
  // Bars between the fields mark the list, which has no header line to go by.
  EXPECT_EQ(DetectFormat("a|b|c|03-14|0\n"), Format::List);
}

}  // namespace
}  // namespace feteroll::import
