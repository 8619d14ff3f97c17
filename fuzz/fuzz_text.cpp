// The text layer's cuts, columns, joins and justification on any bytes,
// checked against the independent model (whose clusters are ICU's).
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "support/model.h"

namespace {

using namespace feteroll;

std::string S(const BoundedText& t) { return std::string(View(t)); }

}  // namespace

// The input is split (fuzz::NextPart) at its first three 0xFF bytes: three
// texts and, last, the bytes that choose a limit and a width.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string a = fuzz::NextPart(data, size);
  const std::string b = fuzz::NextPart(data, size);
  const std::string c = fuzz::NextPart(data, size);
  const std::string choices = fuzz::NextPart(data, size);
  const auto choice = [&choices](std::size_t i) {
    return i < choices.size() ? static_cast<unsigned char>(choices[i]) : 0U;
  };
  const std::size_t limit = choice(0);
  const int width = 1 + static_cast<int>(choice(1));

  fuzz::Check(TextColumns(a) == model::Columns(a), "columns differ from the model");
  fuzz::Check(CutLength(a, limit) == model::Cut(a, limit).size(), "cut differs from the model");
  std::string narrower = a;
  if (model::IsUtf8Text(a)) {
    while (model::Columns(narrower) > width) {
      model::DropLastCluster(narrower);
    }
  } else {
    narrower.resize(std::min(a.size(), static_cast<std::size_t>(width)));
  }
  fuzz::Check(ColumnCutLength(a, width) == narrower.size(), "column cut differs from the model");

  // A join is cut once, as the whole; so is a cut of what it made.
  BoundedText joined = MakeText(a);
  Append(joined, b);
  Append(joined, MakeText(c));
  const std::string whole = a + b + c;
  fuzz::Check(S(joined) == model::Cut(whole), "join differs from the model");
  fuzz::Check(S(CutTo(joined, static_cast<int>(limit))) == model::Cut(whole, std::min<std::size_t>(limit, 255)),
              "cut of a joined text differs from the cut of its whole");

  // The justification of a value of its own, as a place holds it.
  const BoundedText value = CutTo(MakeText(a), kMaxTextLength);
  const std::string v = model::Cut(a);
  fuzz::Check(S(PadRight(value, width)) == model::FillRight(v, width), "PadRight differs from the model");
  fuzz::Check(S(PadLeft(value, width)) == model::FillLeft(v, width), "PadLeft differs from the model");
  fuzz::Check(S(PadRight(CenterText(value, width), width)) == model::Centre(v, width),
              "centring differs from the model");
  return 0;
}
