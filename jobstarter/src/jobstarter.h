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

// The maker's key below HKEY_CURRENT_USER that holds every printer's settings.
inline constexpr const char16_t* kRootKeyPath = u"SOFTWARE\\Quorvane Software LLC";

// TRUE when the key is volatile: a non-volatile sub key cannot be made below it.
BOOL IsKeyVolatile(HKEY root, LPCWSTR path);
// Deletes the key with every key below it, deepest first; the result of deleting the key itself.
LSTATUS DeleteKeyTree(HKEY root, LPCWSTR path);
// The printer's current document settings in a zeroed global-memory block (the caller frees
// it), or none when the printer or its driver cannot give them.
HGLOBAL QueryPrinterDevMode(LPCWSTR printer);

// A packaged application's printer: a volatile root key (the package's own registry view) is
// made a lasting one, and asking for the printer's document settings lets the driver create
// this user's settings of the printer there. TRUE when the driver gave the settings.
BOOL PreparePackagePrinter(LPCWSTR printer);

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
