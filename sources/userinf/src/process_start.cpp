// Starting programs from inside the printing process: outside a confining job through the
// management service, as the printing user with that user's environment, and the package-mode
// start of the post-print program; with the session and rights tests the print-time code uses.
#include <drvui/drvui.h>
#include <drvui/print_time.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <settings/printer_key.h>
#include <win/layer.h>

namespace {

// Starts programs for the print-time code and answers the session and rights questions it asks.
// StartProcessOutsideJob and StartProcessWithTokenOutsideJob first try a start through the WMI
// Win32_Process.Create method when the process sits in a job and its module path names one
// particular host. That way the management service starts the program instead of the caller. On
// any failure they fall back to CreateProcessW or CreateProcessWithTokenW. The WMI call runs on a
// thread of its own, which initialises and uninitialises COM around it. StartJobstarterForPackage
// starts the configured post-print program at most once per process, as the thread's user when a
// token is present.
constexpr DWORD kPathChars = 260;
// The management service's command line is kept in a buffer of this many characters.
constexpr std::size_t kWmiCommandLineChars = 260;
// StartJobstarterForPackage waits at most 10 seconds for the started program before closing its
// handle.
constexpr DWORD kPackageStartWaitMs = 10000;
// GENERIC_ALL with the rights to adjust the session and the defaults, query, duplicate and
// assign as primary: what the started program's token needs.
constexpr DWORD kPrimaryTokenAccess = 0x1000018B;

// These strings are parsed at run time by CLSIDFromString and IIDFromString in
// CreateProcessViaWmi.
constexpr const WCHAR* kLocatorClass = u"{4590f811-1d3a-11d0-891f-00aa004b2e24}";
constexpr const WCHAR* kLocatorInterface = u"{dc12a687-737f-11cf-884d-00aa004b2e24}";

std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  // CharLowerBuffW lowers the copy in place; an empty string is returned unchanged.
  if (!out.empty()) CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

std::u16string ModulePath() {
  WCHAR path[kPathChars] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, kPathChars);
  // A return of 0 is a failure, and a return of kPathChars means the path was cut, so both give an
  // empty string.
  return n && n < kPathChars ? std::u16string(path, n) : std::u16string();
}

// A host whose children a job would confine: it is in a job and its program is the one known
// to run every child inside that job.
bool NeedsStartOutsideJob() {
  BOOL inJob = FALSE;
  // Outside any job, or when the job query fails, no special start is needed.
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) || !inJob) return false;
  // The host is recognised by a fixed lowercase substring anywhere in its lowered module path.
  return Lower(ModulePath()).find(u"autocad") != std::u16string::npos;
}

// A function fetched by name, as the type the caller knows it by.
template <class F>
F Function(HMODULE module, const char* name) {
  // A missing export gives a null pointer, which the callers test before calling it.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

template <class T>
struct Releaser {
  void operator()(T* object) const {
    // Releases the COM object once, when its ComPtr goes out of scope; null is skipped.
    if (object) object->Release();
  }
};
template <class T>
using ComPtr = std::unique_ptr<T, Releaser<T>>;

struct BstrDeleter {
  // Frees a string from SysAllocString when the Bstr goes out of scope.
  void operator()(WCHAR* text) const { SysFreeString(text); }
};
using Bstr = std::unique_ptr<WCHAR, BstrDeleter>;

// Shared between StartProcessViaWmiThread and WmiThread: the caller fills commandLine, the thread
// writes the other three, and the caller reads them only after the thread has ended.
struct WmiStart {
  std::u16string commandLine;
  DWORD processId = 0;
  HANDLE process = nullptr;
  BOOL result = FALSE;
};

DWORD WINAPI WmiThread(LPVOID parameter) {
  auto* start = static_cast<WmiStart*>(parameter);
  // The fresh thread has no COM apartment yet, so the multithreaded initialisation in
  // CreateProcessViaWmi cannot be refused because of the apartment of the caller's thread.
  start->result = CreateProcessViaWmi(start->commandLine.c_str(), &start->processId, &start->process);
  return 0;
}

HANDLE OpenThreadUserToken() {
  HANDLE token = nullptr;
  // With OpenAsSelf TRUE the access check uses the process's identity; a thread that is not
  // impersonating has no token and gets null.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE, &token))
    return nullptr;
  return token;
}

// The post-print program's start for the package: as the thread's user when the thread carries
// a token, else as a plain child. True when a process came back.
bool StartPackageProgram(LPWSTR commandLine, LPCWSTR folder, PROCESS_INFORMATION& info) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The program starts with its window hidden, on both the token path and the plain path.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  if (HANDLE threadToken = OpenThreadUserToken()) {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE primary = nullptr;
    bool started = false;
    // The impersonation token is turned into a primary token, which CreateProcessWithTokenW needs,
    // and the user's own environment block is built from it.
    if (DuplicateTokenEx(threadToken, kPrimaryTokenAccess, &attributes, SecurityImpersonation, TokenPrimary, &primary)) {
      LPVOID environment = nullptr;
      if (!CreateEnvironmentBlock(&environment, primary, FALSE)) environment = nullptr;
      WCHAR desktop[] = u"winsta0\\default";
      // The process is placed on the default desktop of the interactive window station.
      startup.lpDesktop = desktop;
      DWORD error = 0;
      started = CreateProcessWithTokenByName(primary, LOGON_WITH_PROFILE, nullptr, commandLine,
                                             CREATE_UNICODE_ENVIRONMENT, environment, folder, &startup, &info, &error);
      // lpDesktop points at a buffer of this block, so it is reset before the buffer leaves scope
      // and before startup is reused below.
      startup.lpDesktop = nullptr;
      if (environment) DestroyEnvironmentBlock(environment);
      CloseHandle(primary);
    }
    CloseHandle(threadToken);
    if (started) return true;
  }
  // Any failure of the token start falls through to here. info is cleared because a failed attempt
  // may have written to it, and the plain start runs under the process's own identity with the
  // same hidden window.
  info = PROCESS_INFORMATION{};
  return CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info) != FALSE;
}

// A program path with a blank goes in double quotes.
std::u16string QuotedIfBlank(const std::u16string& path) {
  // Only a space triggers quoting: C:\Program Files\x.exe comes back wrapped in double quotes, and
  // a path without a space is returned unchanged.
  return path.find(u' ') == std::u16string::npos ? path : u"\"" + path + u"\"";
}

}  // namespace

BOOL StartProcessOutsideJob(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                            LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                            LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                            LPPROCESS_INFORMATION processInformation) {
  // The WMI start is tried only for a job-bound host with a command line and a result to fill. It
  // fills only hProcess and dwProcessId, and on failure CreateProcessW runs with all of the
  // caller's arguments.
  if (commandLine && processInformation && NeedsStartOutsideJob() &&
      StartProcessViaWmiThread(commandLine, processInformation))
    return TRUE;
  return CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                        creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

BOOL StartProcessWithTokenOutsideJob(HANDLE token, DWORD logonFlags, LPCWSTR applicationName, LPWSTR commandLine,
                                     DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                     LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation,
                                     DWORD* lastError) {
  // Only the command line reaches the WMI start. The token, logon flags, environment, folder and
  // startup information are used only by the fallback, and lastError is left untouched when the
  // WMI start succeeds.
  if (commandLine && processInformation && NeedsStartOutsideJob() &&
      StartProcessViaWmiThread(commandLine, processInformation))
    return TRUE;
  return CreateProcessWithTokenByName(token, logonFlags, applicationName, commandLine, creationFlags, environment,
                                      currentDirectory, startupInfo, processInformation, lastError);
}

BOOL CreateProcessWithTokenByName(HANDLE token, DWORD logonFlags, LPCWSTR applicationName, LPWSTR commandLine,
                                  DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                  LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation,
                                  DWORD* lastError) {
  using Start = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                              LPPROCESS_INFORMATION);
  // Advapi32 is loaded here, CreateProcessWithTokenW is fetched by name, and the library is freed
  // after the call.
  HMODULE advapi = LoadLibraryW(u"Advapi32.dll");
  if (!advapi) {
    if (lastError) *lastError = GetLastError();
    return FALSE;
  }
  BOOL result = FALSE;
  // If the export is missing, the result stays FALSE and lastError receives the error left by
  // GetProcAddress.
  if (auto start = Function<Start>(advapi, "CreateProcessWithTokenW"))
    result = start(token, logonFlags, applicationName, commandLine, creationFlags, environment, currentDirectory,
                   startupInfo, processInformation);
  // The error is captured before FreeLibrary, which could replace the thread's last error.
  if (lastError) *lastError = GetLastError();
  FreeLibrary(advapi);
  return result;
}

BOOL StartProcessViaWmiThread(LPCWSTR commandLine, LPPROCESS_INFORMATION processInformation) {
  // processInformation is cleared before anything else, so every later failure leaves it zeroed,
  // thread handle included.
  if (!processInformation) return FALSE;
  *processInformation = PROCESS_INFORMATION{};
  if (!commandLine) return FALSE;
  WmiStart start;
  start.commandLine = commandLine;
  HANDLE thread = CreateThread(nullptr, 0, &WmiThread, &start, 0, nullptr);
  if (!thread) return FALSE;
  // The wait has no timeout because start lives on this stack frame and the thread writes into it.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (!start.result) return FALSE;
  // Only the process handle and id are filled; hThread stays null and dwThreadId stays 0.
  processInformation->hProcess = start.process;
  processInformation->dwProcessId = start.processId;
  return TRUE;
}

BOOL CreateProcessViaWmi(LPCWSTR commandLine, DWORD* processId, HANDLE* process) {
  if (!commandLine || !processId || !process) return FALSE;
  // The service's buffer holds 260 characters; a longer line is left to the ordinary start
  // rather than cut into another command.
  const std::size_t length = winlayer::Length(commandLine);
  // The limit counts characters without the terminator, so a line of exactly 260 passes and one of
  // 261 is refused.
  if (length > kWmiCommandLineChars) return FALSE;
  // S_FALSE, returned for an apartment already initialised the same way, counts as success and is
  // balanced by the CoUninitialize below, just like S_OK.
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(initialised)) return FALSE;
  BOOL result = FALSE;
  // The lambda gives every step an early return, while all ComPtr and Bstr objects are released at
  // its end, before CoUninitialize runs.
  [&] {
    CLSID locatorClass{};
    IID locatorInterface{};
    if (FAILED(CLSIDFromString(kLocatorClass, &locatorClass)) || FAILED(IIDFromString(kLocatorInterface, &locatorInterface)))
      return;
    IWbemLocator* rawLocator = nullptr;
    if (FAILED(CoCreateInstance(locatorClass, nullptr, CLSCTX_INPROC_SERVER, locatorInterface,
                                reinterpret_cast<LPVOID*>(&rawLocator))) || !rawLocator)
      return;
    ComPtr<IWbemLocator> locator(rawLocator);
    Bstr space(SysAllocString(u"ROOT\\CIMV2"));
    IWbemServices* rawServices = nullptr;
    if (!space || FAILED(locator->ConnectServer(space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &rawServices)) ||
        !rawServices)
      return;
    ComPtr<IWbemServices> services(rawServices);
    // The proxy is set to the impersonate level so the service acts with the caller's identity on
    // this connection.
    if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
      return;
    auto getClass = [&](const WCHAR* name) -> ComPtr<IWbemClassObject> {
      Bstr path(SysAllocString(name));
      IWbemClassObject* object = nullptr;
      if (!path || FAILED(services->GetObject(path.get(), 0, nullptr, &object, nullptr))) return nullptr;
      return ComPtr<IWbemClassObject>(object);
    };
    // A Win32_ProcessStartup instance with default values is passed as the method's startup
    // information.
    ComPtr<IWbemClassObject> startupClass = getClass(u"Win32_ProcessStartup");
    if (!startupClass) return;
    IWbemClassObject* rawStartup = nullptr;
    if (FAILED(startupClass->SpawnInstance(0, &rawStartup)) || !rawStartup) return;
    ComPtr<IWbemClassObject> startup(rawStartup);
    ComPtr<IWbemClassObject> processClass = getClass(u"Win32_Process");
    if (!processClass) return;
    IWbemClassObject* rawSignature = nullptr;
    // The input parameters are an instance spawned from the Create method's signature, then filled
    // with CommandLine and ProcessStartupInformation.
    if (FAILED(processClass->GetMethod(u"Create", 0, &rawSignature, nullptr)) || !rawSignature) return;
    ComPtr<IWbemClassObject> signature(rawSignature);
    IWbemClassObject* rawInput = nullptr;
    if (FAILED(signature->SpawnInstance(0, &rawInput)) || !rawInput) return;
    ComPtr<IWbemClassObject> input(rawInput);

    VARIANT line;
    VariantInit(&line);
    line.vt = VT_BSTR;
    line.bstrVal = SysAllocString(commandLine);
    const HRESULT putLine = line.bstrVal ? input->Put(u"CommandLine", 0, &line, 0) : E_OUTOFMEMORY;
    // VariantClear frees the copied command line string whether or not Put succeeded.
    VariantClear(&line);
    if (FAILED(putLine)) return;
    VARIANT startupValue;
    VariantInit(&startupValue);
    startupValue.vt = VT_UNKNOWN;
    startupValue.punkVal = startup.get();
    // startupValue is not cleared: its pointer stays owned by startup, which releases it once at
    // the end of the lambda.
    if (FAILED(input->Put(u"ProcessStartupInformation", 0, &startupValue, 0))) return;

    Bstr className(SysAllocString(u"Win32_Process"));
    Bstr methodName(SysAllocString(u"Create"));
    IWbemClassObject* rawOutput = nullptr;
    if (!className || !methodName ||
        FAILED(services->ExecMethod(className.get(), methodName.get(), 0, nullptr, input.get(), &rawOutput, nullptr)))
      return;
    ComPtr<IWbemClassObject> output(rawOutput);
    if (!output) return;
    // The method's own result decides: a refused start or no process is a failure, so that the
    // caller's ordinary start follows.
    VARIANT value;
    VariantInit(&value);
    if (FAILED(output->Get(u"ReturnValue", 0, &value, nullptr, nullptr))) return;
    // The value is read through ulVal for both VT_I4 and VT_UI4; only 0 counts as a started
    // process.
    const bool started = (value.vt == VT_I4 || value.vt == VT_UI4) && value.ulVal == 0;
    VariantClear(&value);
    if (!started || FAILED(output->Get(u"ProcessId", 0, &value, nullptr, nullptr))) return;
    const DWORD id = (value.vt == VT_I4 || value.vt == VT_UI4) ? value.ulVal : 0;
    VariantClear(&value);
    // A missing or zero process id is a failure even after a successful return value.
    if (id == 0) return;
    *processId = id;
    *process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
    result = TRUE;
  }();
  CoUninitialize();
  return result;
}

void StartJobstarterForPackage(LPCWSTR registryName) {
  // Once per process, whatever comes of it: the flag is set before anything is tried.
  static std::atomic<bool> tried{false};
  // exchange returns the earlier value, so only the first call ever gets past this line; a call
  // with a null name still uses up that one chance.
  if (tried.exchange(true) || !registryName) return;

  HKEY maker = nullptr;
  // When the maker key exists and is not volatile, nothing is started; a missing key or a volatile
  // one goes on to start the program.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kMakerKey, 0, KEY_READ, &maker) == ERROR_SUCCESS) {
    RegCloseKey(maker);
    if (!IsVolatileKey(HKEY_CURRENT_USER, kMakerKey)) return;  // the user's settings are in place
  }

  WCHAR dataFile[kSettingsPathChars] = {};
  WCHAR configured[kPathChars] = {};
  // The program name comes from the printer's data file; with no data file or no entry, configured
  // stays empty.
  if (GetDataFileByPrinterName(registryName, dataFile))
    GetPrivateProfileStringW(u"Default Settings", u"AppStarterEXEName", u"", configured, kPathChars, dataFile);
  WCHAR system[kPathChars] = {};
  const UINT systemLength = GetSystemDirectoryW(system, kPathChars);
  // A system path too long for the buffer is dropped; the program path then begins with a bare
  // backslash, and no working folder is passed.
  if (systemLength >= kPathChars) system[0] = 0;

  const std::u16string name(configured);
  std::u16string program, fileName;
  // A name with a backslash is taken as a full path, with its last part as the file name. A bare
  // name, or the built-in default when the name is empty, is placed in the system directory.
  if (name.find(u'\\') != std::u16string::npos) {
    program = name;
    fileName = name.substr(name.rfind(u'\\') + 1);
  } else {
    fileName = name.empty() ? std::u16string(u"Jobstarter.exe") : name;
    program = std::u16string(system) + u"\\" + fileName;
  }
  // For example, program C:\Tools\run.exe and registry name Printer1 give the line
  // C:\Tools\run.exe MSIX,Printer1.
  std::u16string line = QuotedIfBlank(program) + u" MSIX," + registryName;

  // Inside the post-print program itself nothing is started. Programs here carry no ".exe":
  // a program file named as the name without it is the same program.
  const std::u16string self = Lower(ModulePath());
  const std::u16string lowerName = Lower(fileName);
  // If the lowered file name appears anywhere in the lowered module path, the process counts as
  // the program itself.
  if (!lowerName.empty() && self.find(lowerName) != std::u16string::npos) return;
  if (lowerName.size() > 4 && lowerName.ends_with(u".exe")) {
    const std::u16string stem = lowerName.substr(0, lowerName.size() - 4);
    const std::size_t slash = self.find_last_of(u"\\/");
    // For example, file name run.exe and module path c:\x\run: the stem run equals the last part
    // of the path, so nothing starts.
    if (self.substr(slash == std::u16string::npos ? 0 : slash + 1) == stem) return;
  }

  // The line is copied into a writable, terminated buffer because CreateProcessW may modify the
  // command line it is given.
  std::vector<WCHAR> commandLine(line.begin(), line.end());
  commandLine.push_back(0);
  PROCESS_INFORMATION info{};
  // The system directory is the working folder; when it was dropped, the new process uses the
  // caller's current folder.
  if (!StartPackageProgram(commandLine.data(), system[0] ? system : nullptr, info)) return;
  if (info.hProcess) {
    // The wait lasts up to 10 seconds whether or not the program has finished, and the handles are
    // closed either way.
    WaitForSingleObject(info.hProcess, kPackageStartWaitMs);
    CloseHandle(info.hProcess);
  }
  if (info.hThread) CloseHandle(info.hThread);
}

DWORD GetWindowsSessionID() {
  using Query = BOOL(WINAPI*)(DWORD, DWORD*);
  // ProcessIdToSessionId is fetched by name from the already loaded kernel32; any failure gives
  // session 0.
  HMODULE kernel = GetModuleHandleW(u"KERNEL32.DLL");
  if (!kernel) return 0;
  auto query = Function<Query>(kernel, "ProcessIdToSessionId");
  DWORD session = 0;
  if (!query || !query(GetCurrentProcessId(), &session)) return 0;
  return session;
}

BOOL IsServiceSession() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return FALSE;
  // Only systems with a major version above 5 count, and there session 0 means a service session;
  // a failed session query also reads as 0.
  return version.dwMajorVersion > 5 && GetWindowsSessionID() == 0 ? TRUE : FALSE;
}

extern "C" BOOL IsUserAdmin() {
  HANDLE token = nullptr;
  // The thread's token is preferred. The process token is used only when the thread is not
  // impersonating, and any other error answers FALSE.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  }
  BOOL admin = FALSE;
  DWORD size = 0;
  // The first call only sizes the buffer and must fail with ERROR_INSUFFICIENT_BUFFER before the
  // groups are read.
  if (!GetTokenInformation(token, TokenGroups, nullptr, 0, &size) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
      size > 0) {
    std::vector<BYTE> buffer(size);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // The group compared against is the built-in Administrators alias, built from the NT authority
    // and two RIDs.
    if (GetTokenInformation(token, TokenGroups, buffer.data(), size, &size) &&
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators)) {
      // Any entry counts, also one present only to deny access: the user is an administrator
      // even when this token does not use the group.
      const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
      for (DWORD i = 0; i < groups->GroupCount && !admin; ++i)
        if (EqualSid(groups->Groups[i].Sid, administrators)) admin = TRUE;
      FreeSid(administrators);
    }
  }
  // The token is closed on every path once it was opened.
  CloseHandle(token);
  return admin;
}
