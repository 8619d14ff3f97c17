#include "driver/driver.h"

#include <memory>

namespace feteroll {

namespace {

BoundedText Message(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  BoundedText t = MakeText(a);
  Append(t, b);
  Append(t, c);
  return t;
}

[[noreturn]] void OpenFailure(std::string_view what, const std::string& name) {
  BoundedText line = Message("* Unable to open ", what, " \"");
  Append(line, name);
  Append(line, "\".");
  ConsoleWriteLine(line);
  ExitProgram(5);
}

}  // namespace

void RunProgram(const std::vector<std::string>& arguments) {
  StartRuntime();
  ConsoleWriteLine({});
  ConsoleWriteLine(MakeText(kTitleLine));
  ConsoleWriteLine(MakeText(kNoticeLine));
  ConsoleWriteLine({});
  if (arguments.size() != 3) {
    ConsoleWriteLine(MakeText(kUsageLine));
    ExitProgram(0);
  }
  const std::string& userFile = arguments[0];
  const std::string& reportFile = arguments[1];
  const std::string& templateFile = arguments[2];

  // The run's state lives until the process ends.
  auto state = std::make_unique<RunState>();

  RecordFile probe;
  if (OpenRecordFile(userFile, kUserRecordSize, probe) != 0) {
    OpenFailure("user file", userFile);
  }
  CloseFile(probe);
  // A report that is the user file or the template under another name would
  // destroy it: refuse it before anything is written.
  if (SameFile(reportFile, userFile) || SameFile(reportFile, templateFile) ||
      CreateTextFile(reportFile, state->Report) != 0) {
    OpenFailure("output text", reportFile);
  }
  if (OpenTextFile(templateFile, state->Template) != 0) {
    OpenFailure("template file", templateFile);
  }

  ConsoleWrite(MakeText("Compiling BIRTHDAY statistics; shouldn't take too long . . . "));
  ClearBirthdays(state->Table);
  state->Windows = ComputeReportWindows(NowSeconds());
  CollectBirthdays(userFile, state->Windows, state->Table);
  SortBirthdays(state->Table);
  ConsoleWriteLine({});
  if (state->Table.LeftOut > 0) {
    ConsoleWriteLine(Message("* ", View(IntToStr(state->Table.LeftOut)),
                             " more chosen users were left out: the birthday table holds 200."));
  }

  ConsoleWriteLine(Message("Using template file ", templateFile));
  LoadTemplate(state->Template, state->Slots);

  state->Position.OutCount = 0;
  ConsoleWrite(Message("Outputting to file ", reportFile, " . . . "));
  WriteReport(state->Report, state->Slots, state->Table, state->Windows, state->Position);
  ConsoleWriteLine({});

  CloseFile(state->Report);
  CloseFile(state->Template);
  ExitProgram(0);
}

}  // namespace feteroll
