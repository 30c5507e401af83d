/*
 * Turns the values of the hand-over keys into started programs. Plan builds a quoted command line,
 * a working folder and a window mode; Run checks the program path and starts it with
 * CreateProcessW; Launch connects one Launcher's key values to that path. StartPostPrintSteps goes
 * through the post-print flags in a fixed order, opening folders and files through the shell and
 * starting the uploaders, and keeps the kDatabase, kMFiles and kLeafscope processes in the
 * caller's handles. WaitForDatabaseUpload later waits on the held database process and writes its
 * document index into the application's command line. Each failed start becomes an error event
 * whose text is cut to kReportChars.
 */
#include "launch.h"

#include <string>

#include "eventlog.h"
#include "handover.h"

namespace jobstarter {
namespace {

// Programs count as idle at once here, yet a start must never hold the job for ever.
constexpr DWORD kIdleWaitMs = 30000;
// The database uploader ends before the post-print application starts; one that hangs must not
// keep the job's other work waiting for ever.
constexpr DWORD kDatabaseWaitMs = 10 * 60 * 1000;
// OpenEventW is tried up to 250 times, 20 ms apart, so the named event gets about 5 seconds to
// appear before the application starts without it.
constexpr int kEventTries = 250;
constexpr DWORD kEventRetryMs = 20;
constexpr DWORD kWindowsErrorBadName = ERROR_INVALID_NAME;
// Ends in a backslash, so a printer name can follow it directly when a key path is built.
constexpr const char16_t* kRoot = u"SOFTWARE\\Quorvane Software LLC\\";

std::u16string FolderOf(std::u16string_view program) {
  std::size_t cut = program.rfind(u'\\');
  if (cut == std::u16string_view::npos) cut = program.rfind(u':');
  if (cut == std::u16string_view::npos || cut == 0) return {};
  return std::u16string(program.substr(0, cut));
}

// The program always goes between quotes, so a path with blanks stays one argument. Arguments
// follow one blank only when asked for, and a null argument text counts as empty.
LaunchPlan Plan(LPCWSTR arguments, LPCWSTR program, bool withArguments, WORD show) {
  LaunchPlan plan;
  plan.commandLine = u"\"" + std::u16string(program) + u"\"";
  if (withArguments) plan.commandLine += u" " + std::u16string(arguments ? arguments : u"");
  plan.folder = FolderOf(program);
  plan.show = show;
  return plan;
}

std::u16string Text(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// to_string gives only ASCII digits and a minus sign, so widening each char one for one into
// char16_t is exact.
std::u16string Number(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The buffer is zeroed and holds 512 characters. An error code with no system text gives an empty
// string.
std::u16string SystemMessage(DWORD error) {
  WCHAR text[512] = {};
  if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                      nullptr))
    return {};
  return text;
}

// ShellExecute error results 26 to 32 get fixed texts. Any other result gives null, and the caller
// then asks the system for its message.
const char16_t* FixedShellText(int result) {
  switch (result) {
    case 26: return u"A sharing violation occurred.";
    case 27: return u"The file name association is incomplete or invalid.";
    case 28: return u"The DDE transaction could not be completed because the request timed out.";
    case 29: return u"The DDE transaction failed.";
    case 30: return u"The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31: return u"There is no application associated with the given file name extension.";
    case 32: return u"The specified DLL was not found.";
    default: return nullptr;
  }
}

std::u16string Cut(std::u16string text) {
  if (text.size() > kReportChars) text.resize(kReportChars);
  return text;
}

// Starts one program; the process is kept for the caller or closed. ERROR_SUCCESS or the error.
DWORD Run(const LaunchPlan& plan, LPCWSTR program, HANDLE* keep) {
  // The path check comes first, so a refused path returns ERROR_INVALID_NAME and nothing starts.
  if (!ProgramPathUsable(program)) return kWindowsErrorBadName;
  // CreateProcessW may write into its command-line buffer, so it gets this local copy and not the
  // plan's text.
  std::u16string commandLine = plan.commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = plan.show;
  PROCESS_INFORMATION info{};
  // No handle of this process goes to the program.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      plan.folder.empty() ? nullptr : plan.folder.c_str(), &startup, &info))
    return GetLastError();
  // The program opens its window in front of the printing application.
  AllowSetForegroundWindow(info.dwProcessId);
  // The wait's result is not checked, so a timeout still counts as a successful start.
  WaitForInputIdle(info.hProcess, kIdleWaitMs);
  // The thread handle is never needed. When keep is set, the process handle goes to the caller,
  // who must then close it.
  CloseHandle(info.hThread);
  if (keep)
    *keep = info.hProcess;
  else
    CloseHandle(info.hProcess);
  return ERROR_SUCCESS;
}

// Describes one uploader or viewer. kind is the hand-over sub key name and also chooses the
// argument layout; read is the key reader; programValue names the value that holds the program
// path; what is the name used in error reports.
struct Launcher {
  const char16_t* kind;
  HandoverValueReader read;
  const char16_t* programValue;
  const char16_t* what;
};
constexpr Launcher kSharePoint{u"SharePoint_TMP", SharePoint_ReadValue, u"SharePoint utility",
                               u"the SharePoint Uploader utility"};
constexpr Launcher kFtp{u"QXFTP_TMP", Ftp_ReadValue, u"FTP sending program", u"the FTP Uploader utility"};
constexpr Launcher kHttp{u"HTTP_TMP", Http_ReadValue, u"HTTP utility", u"the HTTP Uploader utility"};
constexpr Launcher kDatabase{u"DB_TMP", Database_ReadValue, u"Database utility", u"the database uploader utility"};
constexpr Launcher kMFiles{u"MFiles_TMP", MFiles_ReadValue, u"M-Files utility", u"the MFiles Uploader utility"};
constexpr Launcher kLeafscope{u"Leafscope_TMP", Leafscope_ReadValue, u"Tiff Viewer Path", u"the Quorvane Tiff Viewer"};

// If either the program value or Group Filename cannot be read, nothing starts and nothing is
// reported. *process is written only after a successful start, so a caller's null handle stays
// null on failure.
void Launch(const Launcher& l, DWORD p, LPCWSTR printer, HANDLE* process, DWORD jobId) {
  WCHAR program[kValueBytes / sizeof(WCHAR)] = {};
  WCHAR group[kValueBytes / sizeof(WCHAR)] = {};
  DWORD programBytes = sizeof(program);
  DWORD groupBytes = sizeof(group);
  if (!l.read(p, printer, l.programValue, program, &programBytes) ||
      !l.read(p, printer, u"Group Filename", group, &groupBytes))
    return;
  const std::u16string arguments = LauncherArguments(l.kind, printer, p, group);
  // The file name goes between quotes: one that could close them is refused, never started.
  if (!QuotedArgumentUsable(group)) {
    ReportLaunchError(printer, jobId, l.what, program, arguments.c_str(), kWindowsErrorBadName);
    return;
  }
  // The window mode is always normal here, whatever the post-print flags say.
  LaunchPlan plan = Plan(arguments.c_str(), program, true, kShowNormal);
  HANDLE started = nullptr;
  // started is a local variable, so a failed start never writes to *process.
  const DWORD error = Run(plan, program, process ? &started : nullptr);
  if (error != ERROR_SUCCESS) {
    ReportLaunchError(printer, jobId, l.what, program, arguments.c_str(), error);
    return;
  }
  if (process) *process = started;
}

// Opens a path through the shell, and "edit" when "open" has no program for it.
int OpenWithViewer(LPCWSTR path) {
  // ShellExecuteW returns an HINSTANCE that holds an int; results of 32 or less are errors, and
  // SE_ERR_NOASSOC is 31.
  auto result = static_cast<int>(reinterpret_cast<std::uintptr_t>(
      ShellExecuteW(nullptr, u"open", path, nullptr, nullptr, SW_SHOW)));
  if (result == SE_ERR_NOASSOC)
    result = static_cast<int>(
        reinterpret_cast<std::uintptr_t>(ShellExecuteW(nullptr, u"edit", path, nullptr, nullptr, SW_SHOW)));
  return result;
}

// Only logs the skip; the warning box is shown separately in StartPostPrintSteps.
void SkippedUpload(LPCWSTR printer, DWORD jobId, const char16_t* what) {
  const std::u16string text = u"Skipped " + std::u16string(what) +
                              u": the Microsoft .NET Framework 4.0 is not detected.";
  ReportErrorEvent(printer, jobId, text.c_str());
}

}  // namespace

// Refuses null, empty, any quote, any character below 0x20 and DEL (0x7F). Blanks pass, because
// the path is always quoted.
bool ProgramPathUsable(LPCWSTR program) {
  if (!program || !*program) return false;
  for (const WCHAR* c = program; *c; ++c)
    if (*c == u'"' || *c < 0x20 || *c == 0x7F) return false;
  return true;
}

// Same check as ProgramPathUsable, except that an empty text passes: it still makes a valid pair
// of quotes.
bool QuotedArgumentUsable(LPCWSTR text) {
  if (!text) return false;
  for (const WCHAR* c = text; *c; ++c)
    if (*c == u'"' || *c < 0x20 || *c == 0x7F) return false;
  return true;
}

// Also refuses the ASCII space, the no-break space (0xA0) and the ideographic space (0x3000), so
// the index cannot split into more than one argument.
bool DatabaseIndexUsable(LPCWSTR text) {
  if (!QuotedArgumentUsable(text)) return false;
  for (const WCHAR* c = text; *c; ++c)
    if (*c == u' ' || *c == 0xA0 || *c == 0x3000) return false;
  return true;
}

// Bit 0x1 must be set, or the plan is empty and nothing starts. 0x20 (hidden) wins over 0x10
// (minimized), and 0x4 adds the arguments. For example, flags 0x35 give a hidden window with
// arguments.
LaunchPlan PlanApplication(LPCWSTR arguments, LPCWSTR program, DWORD flags) {
  if (!(flags & 0x1)) return {};
  const WORD show = (flags & 0x20) ? kShowHide : (flags & 0x10) ? kShowMinimized : kShowNormal;
  return Plan(arguments, program, (flags & 0x4) != 0, show);
}

// Only bit 0x1 is read. The arguments always go on and the window is always normal.
LaunchPlan PlanFormFiller(LPCWSTR arguments, LPCWSTR program, DWORD flags) {
  if (!(flags & 0x1)) return {};
  return Plan(arguments, program, true, kShowNormal);
}

// Always returns 0; a failure shows only in the error log. With 0x2 or 0x80 set and an event name
// given, the event is reset before the start and set only after a successful one. A failed start
// therefore leaves the event reset.
DWORD StartApplication(DWORD jobId, LPCWSTR arguments, LPCWSTR program, DWORD flags, LPCWSTR printer,
                       LPCWSTR eventName) {
  const LaunchPlan plan = PlanApplication(arguments, program, flags);
  // An empty command line means flag 0x1 was clear.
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
  if (error != ERROR_SUCCESS) ReportLaunchError(printer, jobId, u"application", program, arguments, error);
  if (event) {
    if (error == ERROR_SUCCESS) SetEvent(event);
    CloseHandle(event);
  }
  return 0;
}

// Always returns 0, like StartApplication. A clear 0x1 flag starts nothing.
DWORD StartFormFiller(LPCWSTR printer, DWORD jobId, LPCWSTR arguments, LPCWSTR program, DWORD flags) {
  const LaunchPlan plan = PlanFormFiller(arguments, program, flags);
  if (plan.commandLine.empty()) return 0;
  const DWORD error = Run(plan, program, nullptr);
  if (error != ERROR_SUCCESS) ReportLaunchError(printer, jobId, u"the Form Filler utility", program, arguments, error);
  return 0;
}

// The key path is kRoot, the printer, the kind and p in decimal; printer P1, kind QXFTP_TMP and p
// 7 end in \P1\QXFTP_TMP\7. SharePoint_TMP and QXFTP_TMP get the key path and group file, and
// HTTP_TMP gets the printer and group file. Every other kind gets the printer, group file and key
// path, with -PD in front for Leafscope_TMP.
std::u16string LauncherArguments(const char16_t* kind, LPCWSTR printer, DWORD p, LPCWSTR groupFilename) {
  const std::u16string kindText(kind);
  const std::u16string keyPath = std::u16string(kRoot) + printer + u"\\" + kindText + u"\\" + Decimal(p);
  auto quoted = [](const std::u16string& s) { return u"\"" + s + u"\""; };
  const std::u16string group = Text(groupFilename);
  if (kindText == u"SharePoint_TMP" || kindText == u"QXFTP_TMP") return quoted(keyPath) + u" " + quoted(group);
  if (kindText == u"HTTP_TMP") return quoted(printer) + u" " + quoted(group);
  std::u16string arguments = quoted(printer) + u" " + quoted(group) + u" " + quoted(keyPath);
  if (kindText == u"Leafscope_TMP") arguments = u"-PD " + arguments;
  return arguments;
}

// The program value is deleted after the attempt, whether or not the start worked.
void StartSharePointUploader(DWORD p, LPCWSTR printer, DWORD jobId) {
  Launch(kSharePoint, p, printer, nullptr, jobId);
  SharePoint_DeleteProgramValue(printer, p);
}

void StartFtpUploader(DWORD p, LPCWSTR printer, DWORD jobId) {
  Launch(kFtp, p, printer, nullptr, jobId);
  Ftp_DeleteProgramValue(printer, p);
}

// The whole HTTP key is deleted, not just one value.
void StartHttpUploader(DWORD p, LPCWSTR printer, DWORD jobId) {
  Launch(kHttp, p, printer, nullptr, jobId);
  Http_DeleteKey(printer, p);
}

// These three keep their keys and hand back only the started process.
void StartDatabaseUploader(DWORD p, LPCWSTR printer, HANDLE* process, DWORD jobId) {
  Launch(kDatabase, p, printer, process, jobId);
}
void StartMFilesUploader(DWORD p, LPCWSTR printer, HANDLE* process, DWORD jobId) {
  Launch(kMFiles, p, printer, process, jobId);
}
void StartLeafscope(DWORD p, LPCWSTR printer, HANDLE* process, DWORD jobId) {
  Launch(kLeafscope, p, printer, process, jobId);
}

// Runs in this order: the output folder (0x1), the email sender (0x2), the output file (0x4), the
// OCR output (0x10), then the uploads table, and last the viewer (0x200). Steps that open
// something on screen are skipped in a service session.
void StartPostPrintSteps(DWORD p, LPCWSTR printer, DWORD flags, HANDLE* database, HANDLE* mfiles, HANDLE* leafscope,
                         DWORD jobId) {
  const bool service = IsServiceSession();
  const bool dotnet = IsDotNet4Installed();
  // The warning box is shown at most once, only outside a service session, and only when 0x2, 0x8
  // or 0x20 is set. The skipped uploads are also logged one by one further down.
  if (!service && !dotnet && (flags & (0x2 | 0x8 | 0x20)))
    MessageBoxW(nullptr,
                u"The Microsoft .NET Framework 4.0 is not detected. Uploading to FTP server, SharePoint\u00AE or "
                u"Emailing printed documents requires .NET Framework 4.0 or later.",
                u"Printer Driver - .NET Framework", MB_OK | MB_ICONWARNING);
  // bytes is reset on each call, so a short earlier read cannot shrink the room given to the next
  // one.
  auto value = [&](LPCWSTR name, WCHAR (&buffer)[kValueBytes / sizeof(WCHAR)]) {
    DWORD bytes = sizeof(buffer);
    return PostPrint_ReadValue(printer, p, name, buffer, &bytes) != FALSE;
  };
  // The folder, file and OCR steps all reuse path; each read overwrites it.
  WCHAR path[kValueBytes / sizeof(WCHAR)] = {};

  if ((flags & 0x1) && !service && value(u"Output folder", path)) {
    const auto result = static_cast<int>(
        reinterpret_cast<std::uintptr_t>(ShellExecuteW(nullptr, u"open", path, nullptr, nullptr, SW_SHOWNA)));
    if (result <= 32) ReportShellError(printer, jobId, u"Cannot find", u"Failed to open", path, u"", result);
  }
  if (flags & 0x2) {
    if (!dotnet) {
      SkippedUpload(printer, jobId, u"the email sender utility");
    } else {
      WCHAR program[kValueBytes / sizeof(WCHAR)] = {};
      DWORD bytes = sizeof(program);
      // The sender program value is picked by the bitness that IsOutlook64Bit finds.
      const char16_t* name = IsOutlook64Bit() ? u"Email sending program 64bit" : u"Email sending program 32bit";
      if (Email_ReadValue(p, printer, name, program, &bytes)) {
        // The sender gets only its own quoted Email_TMP key path, which ends in p.
        const std::u16string arguments =
            u"\"" + std::u16string(kRoot) + printer + u"\\Email_TMP\\" + Decimal(p) + u"\"";
        const auto result = static_cast<int>(reinterpret_cast<std::uintptr_t>(
            ShellExecuteW(nullptr, u"open", program, arguments.c_str(), nullptr, SW_SHOW)));
        if (result <= 32)
          ReportEmailSenderError(printer, jobId, u"the email sender utility", program, arguments.c_str(), result);
      }
    }
  }
  if ((flags & 0x4) && !service && value(u"Output Filename", path)) {
    const int result = OpenWithViewer(path);
    if (result <= 32)
      ReportShellError(printer, jobId, u"Cannot find", u"Failed to start the default viewer for", path, u"", result);
  }
  // When the editor value is present and not empty, the OCR output opens in that editor, quoted.
  // Otherwise it opens through OpenWithViewer like any other file.
  if ((flags & 0x10) && !service && value(u"OCR Output", path)) {
    WCHAR editor[kValueBytes / sizeof(WCHAR)] = {};
    if (value(u"OCR Text Editor", editor) && editor[0]) {
      const std::u16string quoted = u"\"" + std::u16string(path) + u"\"";
      const auto result = static_cast<int>(reinterpret_cast<std::uintptr_t>(
          ShellExecuteW(nullptr, u"open", editor, quoted.c_str(), nullptr, SW_SHOW)));
      if (result <= 32)
        ReportShellError(printer, jobId, u"Cannot find", u"Failed to start", editor, quoted.c_str(), result);
    } else {
      const int result = OpenWithViewer(path);
      if (result <= 32)
        ReportShellError(printer, jobId, u"Cannot find", u"Failed to start the default viewer for", path, u"", result);
    }
  }
  // The table order is the start order, so 0x100 starts before 0x80. Only the last two entries
  // carry a process slot. If the caller passes a null slot for one of them, that upload does not
  // start at all.
  struct Upload {
    DWORD bit;
    const Launcher* launcher;
    HANDLE* process;
  } const uploads[] = {{0x8, &kSharePoint, nullptr}, {0x20, &kFtp, nullptr},      {0x40, &kHttp, nullptr},
                       {0x100, &kMFiles, mfiles},     {0x80, &kDatabase, database}};
  for (const auto& u : uploads) {
    if (!(flags & u.bit)) continue;
    if (!dotnet) {
      SkippedUpload(printer, jobId, u.launcher->what);
      continue;
    }
    if (u.launcher == &kSharePoint) StartSharePointUploader(p, printer, jobId);
    else if (u.launcher == &kFtp) StartFtpUploader(p, printer, jobId);
    else if (u.launcher == &kHttp) StartHttpUploader(p, printer, jobId);
    // A held process is running already: it is not started a second time.
    else if (u.process && !*u.process) Launch(*u.launcher, p, printer, u.process, jobId);
  }
  // The viewer needs flag 0x200, a session that is not a service session, and an empty leafscope
  // slot; .NET is not checked.
  if ((flags & 0x200) && !service && leafscope && !*leafscope) StartLeafscope(p, printer, leafscope, jobId);
}

// The search resumes after the inserted index, so an index that itself contains the macro is not
// expanded again. The result is cut to capacity-1 characters and copied back with its terminator:
// capacity 10 and a 14-character result keep 9 characters. Capacity 0 returns early, before
// capacity-1 could wrap.
void FillDatabaseIndex(LPWSTR commandLine, DWORD capacity, const std::u16string& index) {
  if (!commandLine || capacity == 0) return;
  std::u16string line(commandLine);
  const std::u16string macro(kDatabaseIndexMacro);
  for (std::size_t at = line.find(macro); at != std::u16string::npos; at = line.find(macro, at + index.size()))
    line.replace(at, macro.size(), index);
  if (line.size() > capacity - 1) line.resize(capacity - 1);
  std::char_traits<char16_t>::copy(commandLine, line.c_str(), line.size() + 1);
}

// Waits up to kDatabaseWaitMs whatever the outcome of the wait. A command line that is null,
// empty, of capacity 0 or without the macro is left as it is, yet 1 is still returned.
int WaitForDatabaseUpload(HANDLE database, LPWSTR commandLine, DWORD capacity, LPCWSTR printer, DWORD p) {
  if (!database) return 0;
  WaitForSingleObject(database, kDatabaseWaitMs);
  if (!commandLine || capacity == 0 || !commandLine[0] ||
      std::u16string_view(commandLine).find(kDatabaseIndexMacro) == std::u16string_view::npos)
    return 1;
  WCHAR index[kValueBytes / sizeof(WCHAR)] = {};
  DWORD bytes = sizeof(index);
  // If the value cannot be read, or is refused below, the index is empty, so the macro is removed
  // rather than kept.
  if (!Database_ReadValue(p, printer, u"DatabaseDocumentIndex", index, &bytes)) index[0] = u'\0';
  // The index lands in a command line: one that could add arguments or break quotes is not put in.
  if (!DatabaseIndexUsable(index)) {
    const std::u16string text = u"Refused the database document index for the application's command line: " +
                                std::u16string(index);
    // Logged with job id 0, because no job id is passed in.
    ReportErrorEvent(printer, 0, text.c_str());
    index[0] = u'\0';
  }
  FillDatabaseIndex(commandLine, capacity, index);
  return 1;
}

BOOL IsServiceSession() {
  // Services have session 0 to themselves only from version 6 on.
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // A failed GetVersionExW also gives FALSE.
  if (!GetVersionExW(&version) || version.dwMajorVersion <= 5) return FALSE;
  return GetProcessSessionId() == 0;
}

DWORD GetProcessSessionId() {
  // Looked up by name, so that a system without it still runs the program.
  using Query = BOOL(WINAPI*)(DWORD, DWORD*);
  HMODULE kernel = GetModuleHandleW(u"KERNEL32.DLL");
  if (!kernel) return 0;
  const FARPROC found = GetProcAddress(kernel, "ProcessIdToSessionId");
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(found));
  DWORD session = 0;
  // A missing function and a failed call both give 0, which IsServiceSession then reads as session
  // 0.
  if (!query || !query(GetCurrentProcessId(), &session)) return 0;
  return session;
}

BOOL IsDotNetKeyPresent(LPCWSTR version) {
  if (!version) return FALSE;
  const std::u16string path = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\" + std::u16string(version);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  RegCloseKey(key);
  return TRUE;
}

// Either key is enough; no value inside it is read.
BOOL IsDotNet4Installed() { return IsDotNetKeyPresent(u"v4") || IsDotNetKeyPresent(u"v4.0"); }

// Tries versions 99.0 down to 14.0, newest first. The first key whose Bitness value is a string
// decides, and only exactly x64 gives TRUE. Finding no such key gives FALSE, so the 32-bit sender
// is used.
BOOL IsOutlook64Bit() {
  for (int version = 99; version >= 14; --version) {
    const std::u16string path = u"Software\\Microsoft\\Office\\" + Number(version) + u".0\\Outlook";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    WCHAR bitness[256] = {};
    // One character short of the buffer, so the zeroed last character still ends the string even
    // when the stored value has no terminator.
    DWORD bytes = sizeof(bitness) - sizeof(WCHAR);
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, u"Bitness", nullptr, &type, reinterpret_cast<LPBYTE>(bitness), &bytes);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
      return std::u16string_view(bitness) == u"x64" ? TRUE : FALSE;
  }
  return FALSE;
}

// ERROR_FILE_NOT_FOUND gets the short form with no parameters. Any other error adds the
// parameters, the number and the system message.
std::u16string LaunchErrorText(LPCWSTR what, LPCWSTR program, LPCWSTR arguments, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND) return Cut(u"Cannot find " + Text(what) + u": " + Text(program));
  return Cut(u"Failed to start " + Text(what) + u": " + Text(program) + u"\nParameters: " + Text(arguments) +
             u"\nWindows error " + Number(static_cast<int>(error)) + u": " + SystemMessage(error));
}

std::u16string ShellErrorText(LPCWSTR cannotFind, LPCWSTR action, LPCWSTR path, LPCWSTR arguments, int result) {
  // Results 2 and 3, file or path not found, give the short form.
  if (result == 2 || result == 3) return Cut(Text(cannotFind) + u": " + Text(path));
  const char16_t* fixed = FixedShellText(result);
  return Cut(Text(action) + u": " + Text(path) + u"\nParameters: " + Text(arguments) + u"\nWindows error " +
             Number(result) + u": " + (fixed ? std::u16string(fixed) : SystemMessage(static_cast<DWORD>(result))));
}

std::u16string EmailSenderErrorText(LPCWSTR what, LPCWSTR program, LPCWSTR arguments, int result) {
  if (result == 2 || result == 3) return Cut(u"Cannot find " + Text(what) + u": " + Text(program));
  const char16_t* fixed = FixedShellText(result);
  return Cut(u"Failed to start " + Text(what) + u": " + Text(program) + u"\nParameters: " + Text(arguments) +
             u"\nWindows error " + Number(result) + u": " +
             (fixed ? std::u16string(fixed) : SystemMessage(static_cast<DWORD>(result))));
}

// The three report helpers only build the text and pass it with the job id to ReportErrorEvent.
void ReportLaunchError(LPCWSTR printer, DWORD jobId, LPCWSTR what, LPCWSTR program, LPCWSTR arguments, DWORD error) {
  ReportErrorEvent(printer, jobId, LaunchErrorText(what, program, arguments, error).c_str());
}

void ReportShellError(LPCWSTR printer, DWORD jobId, LPCWSTR cannotFind, LPCWSTR action, LPCWSTR path,
                      LPCWSTR arguments, int result) {
  ReportErrorEvent(printer, jobId, ShellErrorText(cannotFind, action, path, arguments, result).c_str());
}

void ReportEmailSenderError(LPCWSTR printer, DWORD jobId, LPCWSTR what, LPCWSTR program, LPCWSTR arguments,
                            int result) {
  ReportErrorEvent(printer, jobId, EmailSenderErrorText(what, program, arguments, result).c_str());
}

}  // namespace jobstarter
