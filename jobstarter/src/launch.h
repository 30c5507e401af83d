// Starting the programs the hand-over keys name.
#pragma once

#include <string>

#include <win/windows.h>

namespace jobstarter {

// Window modes of the start-up record.
inline constexpr WORD kShowHide = 0;
inline constexpr WORD kShowMinimized = 2;
inline constexpr WORD kShowNormal = 5;

// What the application flags ask for: the command line to run (empty when nothing starts) and
// its window mode.
struct LaunchPlan {
  std::u16string commandLine;
  std::u16string folder;
  WORD show = kShowNormal;
};
LaunchPlan PlanApplication(LPCWSTR arguments, LPCWSTR program, DWORD flags);
LaunchPlan PlanFormFiller(LPCWSTR arguments, LPCWSTR program, DWORD flags);

// A program path with a quote or a control character would let a hand-over key put more on the
// command line than a program: such a path is refused.
bool ProgramPathUsable(LPCWSTR program);

DWORD StartApplication(DWORD jobId, LPCWSTR arguments, LPCWSTR program, DWORD flags, LPCWSTR printer,
                       LPCWSTR eventName);
DWORD StartFormFiller(LPCWSTR printer, DWORD jobId, LPCWSTR arguments, LPCWSTR program, DWORD flags);

}  // namespace jobstarter
