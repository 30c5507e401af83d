// Stands in for a program started after printing. Each start appends one record to the file
// named by QV_RECORDER_LOG: the command line as received, the arguments, the working folder, the
// window mode, the user, session, desktop, job and parent, and the environment, then "end".
// QV_RECORDER_EXIT=<n> makes it exit with n; QV_RECORDER_HANG=1 makes it wait until it is
// killed; QV_RECORDER_HOLD=<event name> makes it stay, once its record is written, until that
// event is set (at most a minute), so that whoever started it finds it running. Started as the database or M-Files uploader (its last argument the job's key path)
// with QV_RECORDER_DB_INDEX set, it writes that text as the key's "DatabaseDocumentIndex" first,
// as the uploader hands back the document's index.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

extern char** environ;

int main(int argc, char** argv) {
  std::string record = "cmdline=" + winlayer::ToUtf8(GetCommandLineW()) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg=" + std::string(argv[i]) + "\n";
  char folder[4096];
  if (getcwd(folder, sizeof folder)) record += "cwd=" + std::string(folder) + "\n";
  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  record += "show=" + ((startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(startup.wShowWindow) : std::string("none")) + "\n";
  // Who runs it and where: the user, session and desktop it was given, whether a job holds
  // it, and its parent (a start by the management service is nobody's child here).
  WCHAR user[256] = {};
  DWORD userSize = 256;
  if (GetUserNameW(user, &userSize)) record += "user=" + winlayer::ToUtf8(user) + "\n";
  DWORD session = 0;
  if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) record += "session=" + std::to_string(session) + "\n";
  if (startup.lpDesktop) record += "desktop=" + winlayer::ToUtf8(startup.lpDesktop) + "\n";
  BOOL inJob = FALSE;
  if (IsProcessInJob(GetCurrentProcess(), nullptr, &inJob)) record += "injob=" + std::to_string(inJob) + "\n";
  record += "ppid=" + std::to_string(getppid()) + "\n";
  record += "pid=" + std::to_string(getpid()) + "\n";
  for (char** e = environ; *e; ++e) record += "env=" + std::string(*e) + "\n";
  record += "end\n";
  if (const char* index = std::getenv("QV_RECORDER_DB_INDEX"); index && argc > 1) {
    const std::u16string key = winlayer::FromUtf8(argv[argc - 1]);
    HKEY handle = nullptr;
    if (key.rfind(u"SOFTWARE\\", 0) == 0 &&
        RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &handle) == ERROR_SUCCESS) {
      const std::u16string value = winlayer::FromUtf8(index);
      RegSetValueExW(handle, u"DatabaseDocumentIndex", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
      RegCloseKey(handle);
    }
  }
  if (const char* log = std::getenv("QV_RECORDER_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fputs(record.c_str(), f);
      std::fclose(f);
    }
  }
  if (const char* hold = std::getenv("QV_RECORDER_HOLD"); hold && *hold) {
    constexpr DWORD kLongestHoldMs = 60000;
    const std::u16string name = winlayer::FromUtf8(hold);
    if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {
      WaitForSingleObject(event, kLongestHoldMs);
      CloseHandle(event);
    }
  }
  if (const char* hang = std::getenv("QV_RECORDER_HANG"); hang && std::string(hang) == "1")
    for (;;) pause();
  if (const char* code = std::getenv("QV_RECORDER_EXIT")) return static_cast<int>(std::strtol(code, nullptr, 10));
  return 0;
}
