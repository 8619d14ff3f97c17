// feteroll-unicode-widths: writes the tables the text layer reads from the
// Unicode Character Database, at build time: the characters that do not take
// one column, and the properties that tell where a character as a reader
// sees it (an extended grapheme cluster, UAX #29) begins.
//
//   feteroll-unicode-widths UnicodeData.txt EastAsianWidth.txt OUTPUT.h
//   feteroll-unicode-widths --clusters GraphemeBreakProperty.txt emoji-data.txt OUTPUT.h
//
// A character takes, by the first rule that applies: 1 column below U+0080
// and where it is unassigned (UnicodeData.txt does not list it); 2 where its
// East_Asian_Width is W or F; 0 where its General_Category is Mn, Me or Cf
// (U+00AD aside, which takes 1), and for U+1160 to U+11FF and U+200B; 1
// otherwise. The header lists the ranges of those that take 0 or 2 columns,
// in code point order; every other character takes 1.
//
// The second header lists the ranges of characters whose Grapheme_Cluster_Break
// is not Other or that are Extended_Pictographic, in code point order, with
// both properties.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char32_t kCodePoints = 0x110000;

struct Properties {
  std::vector<bool> Assigned = std::vector<bool>(kCodePoints);
  std::vector<bool> ZeroCategory = std::vector<bool>(kCodePoints);  // Mn, Me or Cf
  std::vector<bool> Wide = std::vector<bool>(kCodePoints);          // East_Asian_Width W or F
  std::string Version;                                              // the first line of EastAsianWidth.txt
};

std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A code point in hexadecimal, or false where the text is none.
bool ReadCodePoint(const std::string& hex, char32_t& code) {
  if (hex.empty() || hex.size() > 6 || hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
    return false;
  }
  code = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
  return code < kCodePoints;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ';');) {
    fields.push_back(Trimmed(field));
  }
  return fields;
}

// UnicodeData.txt: "code;name;category;...", a range as a pair of lines whose
// names end in ", First>" and ", Last>".
bool ReadUnicodeData(const char* path, Properties& p) {
  std::ifstream in(path);
  if (!in) {
    return false;
  }
  char32_t rangeFirst = 0;
  bool inRange = false;
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Fields(line);
    char32_t code = 0;
    if (f.size() < 3 || !ReadCodePoint(f[0], code)) {
      continue;
    }
    ++lines;
    const bool first = f[1].ends_with(", First>");
    const bool last = f[1].ends_with(", Last>");
    if (first) {
      rangeFirst = code;
      inRange = true;
      continue;
    }
    const char32_t from = last && inRange ? rangeFirst : code;
    inRange = false;
    const bool zero = f[2] == "Mn" || f[2] == "Me" || f[2] == "Cf";
    for (char32_t c = from; c <= code; ++c) {
      p.Assigned[c] = true;
      p.ZeroCategory[c] = zero;
    }
  }
  return lines > 0;
}

// A property file of the Unicode Character Database: "code;value" or
// "first..last;value", a comment after "#". Calls use(first, last, value)
// for each line; false when the file cannot be read or holds no such line.
// The first line, the file's name and version, goes to `version`.
template <typename Use>
bool ReadRanges(const char* path, std::string& version, Use use) {
  std::ifstream in(path);
  if (!in) {
    return false;
  }
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) {
    if (version.empty() && line.starts_with("# ")) {
      version = Trimmed(line.substr(2));
    }
    const std::vector<std::string> f = Fields(line.substr(0, line.find('#')));
    if (f.size() != 2) {
      continue;
    }
    const std::size_t dots = f[0].find("..");
    char32_t first = 0;
    char32_t last = 0;
    if (!ReadCodePoint(f[0].substr(0, dots), first) ||
        !ReadCodePoint(dots == std::string::npos ? f[0] : f[0].substr(dots + 2), last) || last < first) {
      continue;
    }
    ++lines;
    use(first, last, f[1]);
  }
  return lines > 0;
}

bool ReadEastAsianWidth(const char* path, Properties& p) {
  return ReadRanges(path, p.Version, [&p](char32_t first, char32_t last, const std::string& value) {
    if (value == "W" || value == "F") {
      for (char32_t c = first; c <= last; ++c) {
        p.Wide[c] = true;
      }
    }
  });
}

int Columns(const Properties& p, char32_t c) {
  if (c < 0x80 || !p.Assigned[c]) {
    return 1;
  }
  if (p.Wide[c]) {
    return 2;
  }
  if ((p.ZeroCategory[c] && c != 0xAD) || (c >= 0x1160 && c <= 0x11FF) || c == 0x200B) {
    return 0;
  }
  return 1;
}

std::string Header(const Properties& p) {
  struct Range {
    char32_t First;
    char32_t Last;
    int Columns;
  };
  std::vector<Range> ranges;
  for (char32_t c = 0x80; c < kCodePoints; ++c) {
    const int columns = Columns(p, c);
    if (columns == 1) {
      continue;
    }
    if (!ranges.empty() && ranges.back().Last + 1 == c && ranges.back().Columns == columns) {
      ranges.back().Last = c;
    } else {
      ranges.push_back({c, c, columns});
    }
  }
  std::ostringstream out;
  out << "// Made at build time by feteroll-unicode-widths from UnicodeData.txt and\n"
      << "// " << p.Version << ": the characters that do not take one column.\n"
      << "#pragma once\n\n#include <array>\n#include <cstdint>\n\nnamespace feteroll::unicode {\n\n"
      << "struct WidthRange {\n  char32_t First;\n  char32_t Last;\n  std::uint8_t Columns;\n};\n\n"
      << "// In code point order; a character in none of them takes one column.\n"
      << "inline constexpr std::array<WidthRange, " << ranges.size() << "> kWidthRanges = {{\n";
  for (const Range& r : ranges) {
    char row[64];
    std::snprintf(row, sizeof row, "    {0x%05X, 0x%05X, %d},\n", static_cast<unsigned>(r.First),
                  static_cast<unsigned>(r.Last), r.Columns);
    out << row;
  }
  out << "}};\n\n}  // namespace feteroll::unicode\n";
  return out.str();
}

// The values of Grapheme_Cluster_Break, in the order of the enumeration the
// header declares; Other, the default, is 0.
constexpr std::array<const char*, 14> kBreakNames = {
    "Other",   "CR",          "LF", "Control", "Extend", "ZWJ", "Regional_Indicator",
    "Prepend", "SpacingMark", "L",  "V",       "T",      "LV",  "LVT"};

struct ClusterProperties {
  std::vector<std::uint8_t> Break = std::vector<std::uint8_t>(kCodePoints);
  std::vector<bool> Pictographic = std::vector<bool>(kCodePoints);
  std::string BreakVersion;  // the first line of GraphemeBreakProperty.txt
  std::string EmojiVersion;  // and of emoji-data.txt
  bool UnknownValue = false;
};

bool ReadClusterProperties(const char* breaks, const char* emoji, ClusterProperties& p) {
  const bool breaksRead = ReadRanges(breaks, p.BreakVersion, [&p](char32_t first, char32_t last, const std::string& v) {
    const auto* const name = std::find(kBreakNames.begin(), kBreakNames.end(), v);
    p.UnknownValue = p.UnknownValue || name == kBreakNames.end();
    for (char32_t c = first; c <= last; ++c) {
      p.Break[c] = static_cast<std::uint8_t>(name - kBreakNames.begin());
    }
  });
  bool pictographs = false;
  const bool emojiRead = ReadRanges(emoji, p.EmojiVersion, [&](char32_t first, char32_t last, const std::string& v) {
    if (v == "Extended_Pictographic") {
      pictographs = true;
      for (char32_t c = first; c <= last; ++c) {
        p.Pictographic[c] = true;
      }
    }
  });
  return breaksRead && emojiRead && pictographs && !p.UnknownValue;
}

std::string ClusterHeader(const ClusterProperties& p) {
  struct Range {
    char32_t First;
    char32_t Last;
    std::uint8_t Break;
    bool Pictographic;
  };
  std::vector<Range> ranges;
  for (char32_t c = 0; c < kCodePoints; ++c) {
    if (p.Break[c] == 0 && !p.Pictographic[c]) {
      continue;
    }
    if (!ranges.empty() && ranges.back().Last + 1 == c && ranges.back().Break == p.Break[c] &&
        ranges.back().Pictographic == p.Pictographic[c]) {
      ranges.back().Last = c;
    } else {
      ranges.push_back({c, c, p.Break[c], p.Pictographic[c]});
    }
  }
  std::ostringstream out;
  out << "// Made at build time by feteroll-unicode-widths from\n// " << p.BreakVersion << " and " << p.EmojiVersion
      << ":\n// the characters whose Grapheme_Cluster_Break is not Other or that are\n"
      << "// Extended_Pictographic.\n#pragma once\n\n#include <array>\n#include <cstdint>\n\n"
      << "namespace feteroll::unicode {\n\nenum class GraphemeBreak : std::uint8_t {\n";
  for (const char* name : kBreakNames) {
    std::string id = name;
    id.erase(std::remove(id.begin(), id.end(), '_'), id.end());
    out << "  " << id << ",\n";
  }
  out << "};\n\nstruct ClusterRange {\n  char32_t First;\n  char32_t Last;\n  GraphemeBreak Break;\n"
      << "  bool Pictographic;  // Extended_Pictographic\n};\n\n"
      << "// In code point order; a character in none of them is Other and not\n// Extended_Pictographic.\n"
      << "inline constexpr std::array<ClusterRange, " << ranges.size() << "> kClusterRanges = {{\n";
  for (const Range& r : ranges) {
    std::string id = kBreakNames[r.Break];
    id.erase(std::remove(id.begin(), id.end(), '_'), id.end());
    char row[96];
    std::snprintf(row, sizeof row, "    {0x%05X, 0x%05X, GraphemeBreak::%s, %s},\n", static_cast<unsigned>(r.First),
                  static_cast<unsigned>(r.Last), id.c_str(), r.Pictographic ? "true" : "false");
    out << row;
  }
  out << "}};\n\n}  // namespace feteroll::unicode\n";
  return out.str();
}

// Writes the header, removing it again when that fails.
int WriteHeader(const char* path, const std::string& header) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header;
  out.close();
  if (!out) {
    std::cerr << "feteroll-unicode-widths: cannot write " << path << ": " << std::strerror(errno) << "\n";
    std::remove(path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--clusters") {
    ClusterProperties p;
    if (!ReadClusterProperties(argv[2], argv[3], p)) {
      std::cerr << "feteroll-unicode-widths: cannot read the cluster properties of " << argv[2] << " and " << argv[3]
                << "\n";
      return 1;
    }
    return WriteHeader(argv[4], ClusterHeader(p));
  }
  if (argc != 4) {
    std::cerr << "usage: feteroll-unicode-widths UnicodeData.txt EastAsianWidth.txt OUTPUT.h\n"
                 "       feteroll-unicode-widths --clusters GraphemeBreakProperty.txt emoji-data.txt OUTPUT.h\n";
    return 2;
  }
  Properties p;
  if (!ReadUnicodeData(argv[1], p)) {
    std::cerr << "feteroll-unicode-widths: cannot read the characters of " << argv[1] << "\n";
    return 1;
  }
  if (!ReadEastAsianWidth(argv[2], p)) {
    std::cerr << "feteroll-unicode-widths: cannot read the widths of " << argv[2] << "\n";
    return 1;
  }
  return WriteHeader(argv[3], Header(p));
}
