// Starting the programs the hand-over keys name, and reporting the starts that fail.
#pragma once

#include <string>

#include <win/windows.h>

namespace jobstarter {

// Window modes of the start-up record.
inline constexpr WORD kShowHide = 0;
inline constexpr WORD kShowMinimized = 2;
inline constexpr WORD kShowNormal = 5;

// Texts of the error reports are cut here.
inline constexpr std::size_t kReportChars = 1024;
// Text values the launchers read from a key (520 bytes).
inline constexpr DWORD kValueBytes = 520;
inline constexpr const char16_t* kDatabaseIndexMacro = u"{{DATABASE_INDEX}}";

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
// A text that goes between quotes on a command line ("Group Filename"): no quote, no control
// character.
bool QuotedArgumentUsable(LPCWSTR text);
// The database uploader's document index replaces a macro of the command line: no blank either.
bool DatabaseIndexUsable(LPCWSTR text);

DWORD StartApplication(DWORD jobId, LPCWSTR arguments, LPCWSTR program, DWORD flags, LPCWSTR printer,
                       LPCWSTR eventName);
DWORD StartFormFiller(LPCWSTR printer, DWORD jobId, LPCWSTR arguments, LPCWSTR program, DWORD flags);

// The uploader and viewer launchers; the last three give the started process to the caller
// (the handle out is written only when the program started).
void StartSharePointUploader(DWORD p, LPCWSTR printer, DWORD jobId);
void StartFtpUploader(DWORD p, LPCWSTR printer, DWORD jobId);
void StartHttpUploader(DWORD p, LPCWSTR printer, DWORD jobId);
void StartDatabaseUploader(DWORD p, LPCWSTR printer, HANDLE* process, DWORD jobId);
void StartMFilesUploader(DWORD p, LPCWSTR printer, HANDLE* process, DWORD jobId);
void StartLeafscope(DWORD p, LPCWSTR printer, HANDLE* process, DWORD jobId);

// The launchers' command line: the program quoted, then the arguments of its kind.
std::u16string LauncherArguments(const char16_t* kind, LPCWSTR printer, DWORD p, LPCWSTR groupFilename);

// The post-print flags ("Post Print Flags"), in their fixed order.
void StartPostPrintSteps(DWORD p, LPCWSTR printer, DWORD flags, HANDLE* database, HANDLE* mfiles, HANDLE* leafscope,
                         DWORD jobId);

// Waits (bounded) for the database uploader, then puts its "DatabaseDocumentIndex" in place of
// the command line's macro. 0 without a process, else 1.
int WaitForDatabaseUpload(HANDLE database, LPWSTR commandLine, DWORD capacity, LPCWSTR printer, DWORD p);
// Every macro of the command line replaced by `index`, cut to the capacity.
void FillDatabaseIndex(LPWSTR commandLine, DWORD capacity, const std::u16string& index);

BOOL IsServiceSession();
// This process's session id; 0 when it cannot be had.
DWORD GetProcessSessionId();
// The key "SOFTWARE\Microsoft\NET Framework Setup\NDP\<version>" of the machine opens for reading.
BOOL IsDotNetKeyPresent(LPCWSTR version);
BOOL IsDotNet4Installed();
BOOL IsOutlook64Bit();

// The texts of failed starts, as the event log gets them.
std::u16string LaunchErrorText(LPCWSTR what, LPCWSTR program, LPCWSTR arguments, DWORD error);
std::u16string ShellErrorText(LPCWSTR cannotFind, LPCWSTR action, LPCWSTR path, LPCWSTR arguments, int result);
std::u16string EmailSenderErrorText(LPCWSTR what, LPCWSTR program, LPCWSTR arguments, int result);
void ReportLaunchError(LPCWSTR printer, DWORD jobId, LPCWSTR what, LPCWSTR program, LPCWSTR arguments, DWORD error);
void ReportShellError(LPCWSTR printer, DWORD jobId, LPCWSTR cannotFind, LPCWSTR action, LPCWSTR path,
                      LPCWSTR arguments, int result);
void ReportEmailSenderError(LPCWSTR printer, DWORD jobId, LPCWSTR what, LPCWSTR program, LPCWSTR arguments,
                            int result);

}  // namespace jobstarter
