// A line and the texts of a table entry through ExpandLine, checked against
// the independent model's expansion.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "support/model.h"

namespace {

using namespace feteroll;

}  // namespace

// The input is split (fuzz::NextPart) at its first four 0xFF bytes: line,
// real name, handle, location, birth date.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line = fuzz::NextPart(data, size);
  const std::string realName = fuzz::NextPart(data, size);
  const std::string handle = fuzz::NextPart(data, size);
  const std::string location = fuzz::NextPart(data, size);
  const std::string birthDate = fuzz::NextPart(data, size);
  const ReportWindows windows = fuzz::FixedWindows();

  BirthdayTable table;
  ClearBirthdays(table);
  AddBirthday(table, MakeText(realName), MakeText(handle), MakeText(location), windows.Tomorrow,
              AgeOnBirthday(MakeText(birthDate), windows.Tomorrow));
  const BoundedText input = MakeText(line);
  const BoundedText out = ExpandLine(input, table.Places[1], 1, windows);
  fuzz::Check(out.Length <= 255, "expansion over 255 characters");
  fuzz::Check(out == ExpandLine(input, table.Places[1], 1, windows), "same line, different expansion");
  if (CharPos(input, '~') == 0) {
    fuzz::Check(out == input, "a line without a tilde changed");
  }

  // The model's own windows on the same day: the date tokens check the program's.
  model::State st = model::StateOn(fuzz::kFixedClock);
  st.Table[1] = {model::Cut(realName, 36), model::Cut(handle, 36), model::Cut(location, 30), st.Tomorrow,
                 model::Cut(birthDate)};
  st.Count = 1;
  st.Index = 1;
  st.Out = 1;
  fuzz::Check(std::string(View(out)) == model::Expand(st, model::Cut(line)), "expansion differs from the model");
  if (model::IsValidUtf8(line) && model::IsValidUtf8(realName) && model::IsValidUtf8(handle) &&
      model::IsValidUtf8(location)) {
    fuzz::Check(model::IsValidUtf8(std::string(View(out))), "UTF-8 texts expanded into bytes that are not UTF-8");
  }
  return 0;
}
