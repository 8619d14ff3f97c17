// The columns of a CSV header the import knows, in every spelling it
// accepts: the program's own, the contact exports' (Google's current and
// older, Outlook's, Thunderbird's) and those of German, French, Spanish,
// Italian, Dutch and Portuguese exports. A spelling is written folded: lower
// case, without blanks, "_" and "-" ("Address 1 - City" is "address1city").
// Where a kind of column has several spellings in one header, the one
// earlier in this table is read first, and a later one where it is empty.
#include <iterator>
#include <string>
#include <string_view>

#include "import/reading.h"

namespace feteroll::import {

namespace {

struct Spelling {
  std::string_view Folded;
  Column Is;
  Column AsPart = Column::Unknown;  // what it stands for beside the parts of its kind
};

// clang-format off
constexpr Spelling kSpellings[] = {
    // The program's own, as `list --csv` writes them.
    {"handle", Column::Handle}, {"realname", Column::FullName}, {"location", Column::Location},
    {"birthdate", Column::BirthDate}, {"flags", Column::Flags}, {"flag", Column::Flags},
    // Handles.
    {"nickname", Column::Handle}, {"username", Column::Handle}, {"spitzname", Column::Handle},
    {"surnom", Column::Handle}, {"apodo", Column::Handle}, {"soprannome", Column::Handle},
    {"bijnaam", Column::Handle}, {"roepnaam", Column::Handle}, {"apelido", Column::Handle},
    // Whole names; some stand for a part beside the other parts.
    {"displayname", Column::FullName}, {"fullname", Column::FullName}, {"name", Column::FullName},
    {"anzeigename", Column::FullName}, {"naam", Column::FullName}, {"volledigenaam", Column::FullName},
    {"nomcomplet", Column::FullName}, {"nombrecompleto", Column::FullName}, {"nomecompleto", Column::FullName},
    {"nom", Column::FullName, Column::LastName}, {"nombre", Column::FullName, Column::FirstName},
    {"nome", Column::FullName, Column::FirstName},
    // Name parts.
    {"firstname", Column::FirstName}, {"givenname", Column::FirstName}, {"vorname", Column::FirstName},
    {"prénom", Column::FirstName}, {"voornaam", Column::FirstName}, {"primeironome", Column::FirstName},
    {"middlename", Column::MiddleName}, {"additionalname", Column::MiddleName},
    {"weiterevornamen", Column::MiddleName}, {"zweitervorname", Column::MiddleName},
    {"deuxièmeprénom", Column::MiddleName}, {"segundonombre", Column::MiddleName},
    {"secondonome", Column::MiddleName}, {"tussenvoegsel", Column::MiddleName}, {"nomedomeio", Column::MiddleName},
    {"lastname", Column::LastName}, {"familyname", Column::LastName}, {"surname", Column::LastName},
    {"nachname", Column::LastName}, {"nomdefamille", Column::LastName}, {"apellidos", Column::LastName},
    {"apellido", Column::LastName}, {"cognome", Column::LastName}, {"achternaam", Column::LastName},
    {"sobrenome", Column::LastName}, {"apelidos", Column::LastName},
    // Places: home first, then any address, then work.
    {"homecity", Column::Location}, {"city", Column::Location}, {"town", Column::Location},
    {"address1city", Column::Location}, {"ortprivat", Column::Location}, {"ort", Column::Location},
    {"stadt", Column::Location}, {"wohnort", Column::Location}, {"villeprivée", Column::Location},
    {"ville", Column::Location}, {"ciudadparticular", Column::Location}, {"ciudad", Column::Location},
    {"città", Column::Location}, {"cittàprivata", Column::Location}, {"plaats", Column::Location},
    {"woonplaats", Column::Location}, {"stad", Column::Location}, {"cidade", Column::Location},
    {"cidaderesidencial", Column::Location}, {"businesscity", Column::Location},
    {"ortgeschäftlich", Column::Location}, {"address2city", Column::Location}, {"workcity", Column::Location},
    // Birth dates.
    {"birthday", Column::BirthDate, Column::BirthDay}, {"bday", Column::BirthDate}, {"dateofbirth", Column::BirthDate},
    {"dob", Column::BirthDate}, {"geburtstag", Column::BirthDate, Column::BirthDay},
    {"geburtsdatum", Column::BirthDate},
    {"datedenaissance", Column::BirthDate}, {"anniversaire", Column::BirthDate},
    {"fechadenacimiento", Column::BirthDate}, {"cumpleaños", Column::BirthDate},
    {"datadinascita", Column::BirthDate}, {"compleanno", Column::BirthDate}, {"geboortedatum", Column::BirthDate},
    {"verjaardag", Column::BirthDate}, {"datadenascimento", Column::BirthDate}, {"aniversário", Column::BirthDate},
    // A birth date in three columns (Thunderbird, in English and German).
    // "Birth Day" folds as "Birthday" does, and German's day is "Geburtstag", above.
    {"birthyear", Column::BirthYear}, {"birthmonth", Column::BirthMonth},
    {"geburtsjahr", Column::BirthYear}, {"geburtsmonat", Column::BirthMonth},
    // Birth dates of the Chinese and the Hebrew calendar.
    {"lunarbirthday", Column::LunarBirthDate}, {"农历生日", Column::LunarBirthDate},
    {"chinesebirthday", Column::LunarBirthDate}, {"lunarbirthdate", Column::LunarBirthDate},
    {"hebrewbirthday", Column::HebrewBirthDate}, {"hebrewbirthdate", Column::HebrewBirthDate},
    {"jewishbirthday", Column::HebrewBirthDate},
};
// clang-format on

// A header's name folded: ASCII letters lower case, blanks, tabs, CRs, "_"
// and "-" left out; other bytes (UTF-8 letters) as they are, with the
// upper-case letters of Latin-1 lowered ("PRÉNOM" is "prénom").
std::string Folded(std::string_view name) {
  std::string folded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '_' || c == '-' || c == '"') {
      continue;
    }
    if (c >= 'A' && c <= 'Z') {
      folded += static_cast<char>(c - 'A' + 'a');
    } else if (const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0U;
               c == '\xC3' && next >= 0x80 && next <= 0x9E && next != 0x97) {
      folded += c;
      folded += static_cast<char>(next + 0x20);
      ++i;
    } else {
      folded += c;
    }
  }
  return folded;
}

}  // namespace

ColumnMeaning ColumnNamed(std::string_view name) {
  const std::string folded = Folded(name);
  for (const Spelling& s : kSpellings) {
    if (folded == s.Folded) {
      return {s.Is, s.AsPart};
    }
  }
  return {};
}

std::size_t SpellingRank(std::string_view name) {
  const std::string folded = Folded(name);
  for (std::size_t i = 0; i < std::size(kSpellings); ++i) {
    if (folded == kSpellings[i].Folded) {
      return i;
    }
  }
  return std::size(kSpellings);
}

std::string SpellingsOf(Column column) {
  std::string list;
  for (const Spelling& s : kSpellings) {
    if (s.Is == column) {
      list += list.empty() ? "" : ", ";
      list.append(s.Folded);
    }
  }
  return list;
}

}  // namespace feteroll::import
