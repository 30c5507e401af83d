// A printing application as the process-start tests need it: optionally inside a job of its
// own, it starts the command line in QV_HOST_COMMAND with StartProcessOutsideJob and writes what
// came back to the file QV_HOST_RESULT, sets the event QV_RECORDER_HOLD names (when it does) so
// that a program waiting for the host to have seen it may end, then waits for the started
// program to end. Built under two names, one holding "AutoCAD", so that the tests see both kinds
// of host.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <drvui/print_time.h>
#include <win/layer.h>

int main(int argc, char** argv) {
  const char* command = std::getenv("QV_HOST_COMMAND");
  const char* resultFile = std::getenv("QV_HOST_RESULT");
  if (argc < 2 || !command || !resultFile) return 2;
  if (std::string(argv[1]) == "job") {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job || !AssignProcessToJobObject(job, GetCurrentProcess())) return 3;
  }
  std::u16string line = winlayer::FromUtf8(command);
  std::vector<WCHAR> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started = StartProcessOutsideJob(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                              &startup, &info);
  if (FILE* f = std::fopen(resultFile, "w")) {
    std::fprintf(f, "started=%d\nhost=%d\npid=%u\nprocess=%d\nthread=%d\n", started, static_cast<int>(GetCurrentProcessId()),
                 info.dwProcessId, info.hProcess != nullptr, info.hThread != nullptr);
    std::fclose(f);
  }
  // Held open until the program has ended, so that the event is there when the program looks.
  HANDLE seen = nullptr;
  if (const char* hold = std::getenv("QV_RECORDER_HOLD"); hold && *hold) {
    const std::u16string name = winlayer::FromUtf8(hold);
    seen = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (seen) SetEvent(seen);
  }
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, 60000);
    CloseHandle(info.hProcess);
  }
  if (seen) CloseHandle(seen);
  if (info.hThread) CloseHandle(info.hThread);
  return started ? 0 : 1;
}
