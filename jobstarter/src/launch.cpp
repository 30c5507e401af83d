#include "launch.h"

#include <cstdio>
#include <string>

namespace jobstarter {
namespace {

// Programs count as idle at once here, yet a start must never hold the job for ever.
constexpr DWORD kIdleWaitMs = 30000;
constexpr int kEventTries = 250;
constexpr DWORD kEventRetryMs = 20;

std::u16string FolderOf(std::u16string_view program) {
  std::size_t cut = program.rfind(u'\\');
  if (cut == std::u16string_view::npos) cut = program.rfind(u':');
  if (cut == std::u16string_view::npos || cut == 0) return {};
  return std::u16string(program.substr(0, cut));
}

LaunchPlan Plan(LPCWSTR arguments, LPCWSTR program, bool withArguments, WORD show) {
  LaunchPlan plan;
  plan.commandLine = u"\"" + std::u16string(program) + u"\"";
  if (withArguments) plan.commandLine += u" " + std::u16string(arguments ? arguments : u"");
  plan.folder = FolderOf(program);
  plan.show = show;
  return plan;
}

// Until the event log carries it, a failed start is told on the standard error.
void ReportStartFailure(LPCWSTR program, DWORD error) {
  std::string name;
  for (const WCHAR* c = program; c && *c; ++c) name += (*c >= 0x20 && *c < 0x7F) ? static_cast<char>(*c) : '?';
  std::fprintf(stderr, "Jobstarter: could not start \"%s\" (error %u)\n", name.c_str(), error);
}

DWORD Run(const LaunchPlan& plan, LPCWSTR program, HANDLE* keep) {
  if (!ProgramPathUsable(program)) {
    ReportStartFailure(program, ERROR_INVALID_NAME);
    return ERROR_INVALID_NAME;
  }
  std::u16string commandLine = plan.commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = plan.show;
  PROCESS_INFORMATION info{};
  // No handle of this process goes to the program.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      plan.folder.empty() ? nullptr : plan.folder.c_str(), &startup, &info)) {
    const DWORD error = GetLastError();
    ReportStartFailure(program, error);
    return error;
  }
  WaitForInputIdle(info.hProcess, kIdleWaitMs);
  CloseHandle(info.hThread);
  if (keep)
    *keep = info.hProcess;
  else
    CloseHandle(info.hProcess);
  return ERROR_SUCCESS;
}

}  // namespace

bool ProgramPathUsable(LPCWSTR program) {
  if (!program || !*program) return false;
  for (const WCHAR* c = program; *c; ++c)
    if (*c == u'"' || *c < 0x20 || *c == 0x7F) return false;
  return true;
}

LaunchPlan PlanApplication(LPCWSTR arguments, LPCWSTR program, DWORD flags) {
  if (!(flags & 0x1)) return {};
  const WORD show = (flags & 0x20) ? kShowHide : (flags & 0x10) ? kShowMinimized : kShowNormal;
  return Plan(arguments, program, (flags & 0x4) != 0, show);
}

LaunchPlan PlanFormFiller(LPCWSTR arguments, LPCWSTR program, DWORD flags) {
  if (!(flags & 0x1)) return {};
  return Plan(arguments, program, true, kShowNormal);
}

DWORD StartApplication(DWORD, LPCWSTR arguments, LPCWSTR program, DWORD flags, LPCWSTR, LPCWSTR eventName) {
  const LaunchPlan plan = PlanApplication(arguments, program, flags);
  if (plan.commandLine.empty()) return 0;
  HANDLE event = nullptr;
  if ((flags & 0x2 || flags & 0x80) && eventName && *eventName) {
    for (int i = 0; i < kEventTries && !event; ++i) {
      event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName);
      if (!event) Sleep(kEventRetryMs);
    }
    if (event) ResetEvent(event);
  }
  const DWORD error = Run(plan, program, nullptr);
  if (event) {
    if (error == ERROR_SUCCESS) SetEvent(event);
    CloseHandle(event);
  }
  return 0;
}

DWORD StartFormFiller(LPCWSTR, DWORD, LPCWSTR arguments, LPCWSTR program, DWORD flags) {
  const LaunchPlan plan = PlanFormFiller(arguments, program, flags);
  if (plan.commandLine.empty()) return 0;
  Run(plan, program, nullptr);
  return 0;
}

}  // namespace jobstarter
