// Exports shaped as the common programs write them, made into user files by
// feteroll-users and listed by feteroll-preview on every day of 1996: each
// person lands on the day the export means, or is refused with a reason at
// its line; nobody lands on any other day.
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/fixture.h"

namespace feteroll::e2e {
namespace {

// A person of an export: the day meant (MM-DD), or "" with the line the
// refusal or the note names.
struct Person {
  std::string Name;
  std::string Day;
  int Line = 0;
};

struct Export {
  std::string What;
  std::string File;
  std::string Bytes;
  std::vector<std::string> Options;
  std::vector<Person> People;
  int Status = 0;
};

// UTF-8 (of the Basic Multilingual Plane) as UTF-16 LE with its BOM.
std::string Utf16Le(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    std::size_t length = 1;
    if (c >= 0xE0) {
      code = (c & 0x0FU) << 12U | (static_cast<unsigned char>(utf8[i + 1]) & 0x3FU) << 6U |
             (static_cast<unsigned char>(utf8[i + 2]) & 0x3FU);
      length = 3;
    } else if (c >= 0xC0) {
      code = (c & 0x1FU) << 6U | (static_cast<unsigned char>(utf8[i + 1]) & 0x3FU);
      length = 2;
    }
    out += static_cast<char>(code & 0xFFU);
    out += static_cast<char>(code >> 8U);
    i += length;
  }
  return out;
}

const std::string kOutlookHeader =
    "\"First Name\",\"Middle Name\",\"Last Name\",\"Title\",\"Suffix\",\"Nickname\",\"E-mail Address\","
    "\"Home Street\",\"Home City\",\"Home State\",\"Business City\",\"Birthday\",\"Anniversary\",\"Notes\"\r\n";

const std::vector<Export> kExports = {
    {"Outlook, US (M/D/YYYY)",
     "outlook.csv",
     kOutlookHeader + "Ada,,Quillon,,,,ada@x.org,,Port,,,1/12/1965,,\r\n"
                      "Bert,J.,Marrowby,,,,,,,,Leeds,2/29/1992,,\r\n"
                      "Cyra,,Vance,,,,,,,,,1/5/1979,,\r\n"
                      "Dov,,Nakamura,Dr.,,,,,,,,7/4/1980,,\"line one\r\nline two\"\r\n"
                      "Ebba,,Strand,,,,,,,,,0/0/00,,\r\n"
                      "Fenn,,Oduya,,,,,,,,,12/25/1980,,\r\n",
     {},
     {{"Ada Quillon", "01-12"},
      {"Bert J. Marrowby", "02-29"},
      {"Cyra Vance", "01-05"},
      {"Dov Nakamura", "07-04"},
      {"Ebba Strand", "", 7},
      {"Fenn Oduya", "12-25"}}},
    {"Outlook, Windows-1252",
     "outlook-1252.csv",
     kOutlookHeader + "Jos\xE9,,Mart\xEDnez,,,,,,M\xE1laga,,,3/14/1985,,\r\nZo\xEB,,Br\xFC"
                      "ck,,,,,,,,,11/30/1990,,\r\n",
     {},
     {{"José Martínez", "03-14"}, {"Zoë Brück", "11-30"}}},
    {"Google, current",
     "google.csv",
     "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,Phonetic Last Name,Name Prefix,"
     "Name Suffix,Nickname,File As,Organization Name,Birthday,Notes,Labels,E-mail 1 - Label,E-mail 1 - Value,"
     "Address 1 - Label,Address 1 - City,Address 1 - Country\n"
     "Gale,Ann,Whitcombe,,,,,,gale,,,1985-03-14,,* myContacts,,,Home,Bristol,UK\n"
     "Hugo,,Ferrante,,,,,,,,,--07-04,,* myContacts,,,,,\n"
     "Ilse,,Marek,,,,,,,,,2000-02-29,,* myContacts,,,,,\n"
     "Jun,,Okafor,,,,,,,,,,,* myContacts,,,,,\n",
     {},
     {{"Gale Ann Whitcombe", "03-14"}, {"Hugo Ferrante", "07-04"}, {"Ilse Marek", "02-29"}, {"Jun Okafor", "", 5}}},
    {"Google, older",
     "google-old.csv",
     "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,Nickname,Birthday,Gender,"
     "Address 1 - Type,Address 1 - City\r\n"
     "Kira Lund,Kira,,Lund,,,,1977-10-03,,Home,Oslo\r\n,Lev,,Aranda,,,,1969-06-30,,,\r\n",
     {},
     {{"Kira Lund", "10-03"}, {"Lev Aranda", "06-30"}}},
    {"Thunderbird",
     "thunderbird.csv",
     "First Name,Last Name,Display Name,Nickname,Primary Email,Home City,Work City,Birth Year,Birth Month,Birth Day\n"
     "Mara,Quist,Mara Quist,mq,m@x.org,Turku,,1988,2,29\nNils,Berg,,,,,,,,\nOda,Lind,Oda Lind,,,,,,12,31\n"
     "Pia,Roos,Pia Roos,,,,,1990,2,30\n",
     {},
     {{"Mara Quist", "02-29"}, {"Nils Berg", "", 3}, {"Oda Lind", "12-31"}, {"Pia Roos", "", 5}},
     3},
    {"German, day first, no year, broken dates",
     "de.csv",
     "Vorname;Nachname;Geburtstag;Ort\n"
     "Rolf;Kästner;10.01.;Köln\nSabine;Öztürk;25.12.1979;Berlin\nTheo;Weiß;31.02.1990;\nUte;Groß;ca. 1960;\n"
     "Volker;Maier;14. März 1985;München\n",
     {},
     {{"Rolf Kästner", "01-10"},
      {"Sabine Öztürk", "12-25"},
      {"Theo Weiß", "", 4},
      {"Ute Groß", "", 5},
      {"Volker Maier", "03-14"}},
     3},
    {"French",
     "fr.csv",
     "Prénom;Nom;Date de naissance;Ville\nÉloïse;Durand;14/07/1989;Lyon\nGaël;Lefèvre;03/04/1975;\n",
     {},
     {{"Éloïse Durand", "07-14"}, {"Gaël Lefèvre", "04-03"}}},
    {"Spanish",
     "es.csv",
     "Nombre;Apellidos;Fecha de nacimiento;Ciudad\nLucía;Gómez Ruiz;14 de marzo de 1985;Sevilla\n"
     "Íñigo;Arrieta;05/11/1971;Bilbao\n",
     {"--date-order=dmy"},
     {{"Lucía Gómez Ruiz", "03-14"}, {"Íñigo Arrieta", "11-05"}}},
    {"Italian",
     "it.csv",
     "Nome;Cognome;Data di nascita;Città\nNiccolò;Bianchi;21/04/1984;Roma\nChiara;Conti;2 giugno 1990;\n",
     {},
     {{"Niccolò Bianchi", "04-21"}, {"Chiara Conti", "06-02"}}},
    {"Dutch",
     "nl.csv",
     "Voornaam;Tussenvoegsel;Achternaam;Geboortedatum;Woonplaats\nSanne;van;Dijk;30-08-1992;Utrecht\n"
     "Joost;;Bakker;1 mei 1980;\n",
     {},
     {{"Sanne van Dijk", "08-30"}, {"Joost Bakker", "05-01"}}},
    {"Portuguese",
     "pt.csv",
     "Nome;Sobrenome;Data de nascimento;Cidade\nJoão;Gonçalves;15/09/1983;Porto\nInês;Sá;1 de dezembro de 1979;\n",
     {},
     {{"João Gonçalves", "09-15"}, {"Inês Sá", "12-01"}}},
    {"an old Mac CSV, CR alone",
     "mac.csv",
     "Name,Birthday,City\rWren Ashdown,1984-05-17,Hull\rXavi Pons,19720808,\r",
     {},
     {{"Wren Ashdown", "05-17"}, {"Xavi Pons", "08-08"}}},
    {"a spreadsheet's Unicode text (UTF-16, tabs), several alphabets",
     "unicode.txt",
     Utf16Le("Name\tBirthday\tCity\r\nЯрослава Петренко\t1991-04-12\tКиїв\r\nΣωκράτης Νικολάου\t1966-01-31\t"
             "Αθήνα\r\n山田太郎\t2001-02-03\t東京\r\nسارة خليل\t1995-09-09\t\r\n"),
     {},
     {{"Ярослава Петренко", "04-12"}, {"Σωκράτης Νικολάου", "01-31"}, {"山田太郎", "02-03"}, {"سارة خليل", "09-09"}}},
    {"a column that proves no order",
     "ambiguous.csv",
     "Name,Birthday\nYara Holm,01/02/1990\nZeno Ruiz,03/03\n",
     {},
     {{"Yara Holm", "", 2}, {"Zeno Ruiz", "03-03"}},
     3},
    {"vCards of Apple, Google and Outlook",
     "contacts.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Abbot;Ines;;;\r\nFN:Ines Abbot\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-03-01\r\n"
     "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Omar Celik\r\nBDAY;X-APPLE-OMIT-YEAR=1900:1900-07-04\r\n"
     "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Paz Duarte\r\nBDAY:1983-02-28\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Quin Eames\r\nBDAY:--0229\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Fr=F6hlich;Ren=E9=\r\n;;;\r\n"
     "BDAY:19700101\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Sten Falk\r\nBDAY;VALUE=text:circa 1800\r\nEND:VCARD\r\n",
     {},
     {{"Ines Abbot", "03-01"},
      {"Omar Celik", "07-04"},
      {"Paz Duarte", "02-28"},
      {"Quin Eames", "02-29"},
      {"René Fröhlich", "01-01"},
      {"Sten Falk", "", 31}}},
};

std::string MonthDay(std::chrono::year_month_day d) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u-%02u", static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}

TEST(Exports, EveryPersonLandsOnTheDayMeantOrIsRefusedWithAReason) {
  TempDir dir;
  std::string all;  // every user file made, one after the other
  for (const Export& e : kExports) {
    SCOPED_TRACE(e.What);
    const std::string input = dir.Put(e.File, e.Bytes);
    const std::string made = dir.Path(e.File + ".dat");
    std::vector<std::string> args = {"make"};
    args.insert(args.end(), e.Options.begin(), e.Options.end());
    args.push_back(input);
    args.push_back(made);
    const RunResult r = RunChild(kUsersProgram, args);
    EXPECT_EQ(r.ExitCode, e.Status) << r.Err;
    for (const Person& p : e.People) {
      if (p.Day.empty()) {
        EXPECT_THAT(r.Err, ::testing::HasSubstr(input + ":" + std::to_string(p.Line) + ": ")) << p.Name;
      }
    }
    all += TempDir::Get(made);
  }
  const std::string users = dir.Put("all.dat", all);
  const std::string templ = dir.Put("t.tpl", "6 ~&R\r\n");
  std::map<std::string, std::set<std::string>> listedOn;  // real name: the days it is today's birthday
  namespace chr = std::chrono;
  for (chr::sys_days day{chr::year{1996} / 1 / 1}; day < chr::sys_days{chr::year{1997} / 1 / 1}; day += chr::days{1}) {
    const std::string monthDay = MonthDay(chr::year_month_day{day});
    const RunResult r = RunChild(kPreviewProgram, {"1996-" + monthDay, users, templ});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (!line.empty()) {
        listedOn[line].insert(monthDay);
      }
    }
  }
  std::size_t people = 0;
  for (const Export& e : kExports) {
    for (const Person& p : e.People) {
      ++people;
      const std::set<std::string> expected = p.Day.empty() ? std::set<std::string>{} : std::set<std::string>{p.Day};
      EXPECT_EQ(listedOn[p.Name], expected) << e.What << ": " << p.Name;
      listedOn.erase(p.Name);
    }
  }
  // Nobody else, and no name mangled into another.
  EXPECT_TRUE(listedOn.empty()) << listedOn.begin()->first;
}

}  // namespace
}  // namespace feteroll::e2e
