// Jobstarter: follows one print job through the hand-over keys and starts what comes after it.
#pragma once

#include <memory>
#include <string>

#include <win/windows.h>

namespace jobstarter {

inline constexpr int kMaxPasses = 28800;  // four hours at one pass every 500 ms
inline constexpr DWORD kPassMs = 500;
inline constexpr DWORD kPrinterNameChars = 260;

struct CommandLine {
  enum class Form { None, Package, Job } form = Form::None;
  DWORD jobId = 0;
  DWORD p = 0;
  bool progress = false;
  std::u16string printer;
};

// The text after the program name. A malformed line, an id out of range or a printer name that
// could name another key (a "\" or a control character) gives Form::None: nothing is touched.
CommandLine ParseCommandLine(std::u16string_view text);

enum class LoopEnd { Finished, Aborted, AbortRequested, TimedOut, AlreadyRunning };

struct LoopResult {
  LoopEnd end = LoopEnd::Finished;
  int passes = 0;
};

// The whole job: context, poll loop and the one clean-up every way out of it runs.
LoopResult RunJob(const CommandLine& line);

// One pass of the poll loop by itself (no sleep, no clean-up), for measuring.
struct PollState;
class PollPass {
 public:
  explicit PollPass(const CommandLine& line);
  ~PollPass();
  void Run();

 private:
  std::unique_ptr<PollState> state_;
};

// The text of the command line after the program name, as Windows hands it to WinMain.
LPWSTR CommandLineTail(LPWSTR full);

}  // namespace jobstarter

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
