/*
 * Loads and saves the settings of one numbered FTP connection through the REG_ getter and setter
 * functions, checks a remote directory's characters, and tests a connection by running the
 * configured sending program. TestConnection writes every setting as text into a temporary key
 * under the maker key and the printer's registry name, with the passwords encoded. It starts the
 * program with that key's full path as its argument, waits while pumping messages, then reads back
 * the error message and the exit code. TestKey deletes its key when it leaves scope, and
 * DeleteStaleTestKeys removes keys left by earlier runs before each test.
 */
#include "sheet/ftp_connections.h"

#include <cstring>
#include <string>
#include <vector>

#include <settings/job_handover.h>
#include <settings/passwords.h>
#include <settings/settings.h>
#include <win/layer.h>

namespace {

// A command line of this many characters or more is not started.
constexpr DWORD kCommandLineChars = 1024;

template <std::size_t N>
void LoadText(BOOL (*getter)(const QuorvaneDEVMODE*, int, LPWSTR, DWORD*), const QuorvaneDEVMODE* devmode, int number,
              WCHAR (&field)[N]) {
  // A field changes only when the getter succeeds, so a failing getter keeps the value already in
  // the connection.
  WCHAR buffer[N] = {};
  // The size is in bytes and leaves one character free, so the terminator set below lies past
  // anything the getter can write.
  DWORD size = sizeof(buffer) - sizeof(WCHAR);
  if (getter(devmode, number, buffer, &size)) {
    buffer[N - 1] = u'\0';
    // Copies all N characters, terminator included.
    std::char_traits<char16_t>::copy(field, buffer, N);
  }
}

template <class T>
void LoadNumber(BOOL (*getter)(const QuorvaneDEVMODE*, int, T*), const QuorvaneDEVMODE* devmode, int number, T& field) {
  T value{};
  // Same rule as LoadText: the field is untouched when the getter fails.
  if (getter(devmode, number, &value)) field = value;
}

std::u16string Decimal(long long value) { return winlayer::FromUtf8(std::to_string(value)); }

class TestKey {
 public:
  TestKey(HKEY maker, std::u16string path) : maker_(maker), path_(std::move(path)) {}
  ~TestKey() { Delete(); }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  bool Create() {
    return RegCreateKeyExW(maker_, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key_,
                           nullptr) == ERROR_SUCCESS;
  }
  void Text(LPCWSTR name, const std::u16string& value) {
    RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  }
  void ReadText(LPCWSTR name, LPWSTR out, DWORD bytes) {
    if (!out || bytes < sizeof(WCHAR)) return;
    DWORD type = 0;
    // One character is left free, so the terminator always fits.
    DWORD size = bytes - sizeof(WCHAR);
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      size = 0;
    // A missing value, or a value of another type, gives empty text.
    out[size / sizeof(WCHAR)] = u'\0';
  }
  // The key goes with every value in it; the passwords must not outlive the test.
  void Delete() {
    // The handle is closed before the tree is deleted. deleted_ makes a later call, such as the
    // destructor's, do nothing.
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
    if (!deleted_) RegDeleteTreeW(maker_, path_.c_str());
    deleted_ = true;
  }
  const std::u16string& path() const { return path_; }

 private:
  HKEY maker_;
  std::u16string path_;
  HKEY key_ = nullptr;
  bool deleted_ = false;
};

// Test keys that an earlier test left behind (a crash, a killed process) still hold passwords.
void DeleteStaleTestKeys(HKEY maker, const std::u16string& folder) {
  HKEY parent = nullptr;
  if (RegOpenKeyExW(maker, folder.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &parent) != ERROR_SUCCESS)
    return;
  std::vector<std::u16string> stale;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256] = {};
    DWORD chars = 256;
    // The loop stops at the first failure, which includes the end of the list; 256 characters hold
    // any key name.
    if (RegEnumKeyExW(parent, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Subkeys whose names start with "Test", in any case, are collected.
    if (chars >= 4 && winlayer::EqualNoCase(std::u16string_view(name, 4), u"Test")) stale.emplace_back(name, chars);
  }
  // Deletion waits until enumeration is done, because deleting during it would shift the indices.
  RegCloseKey(parent);
  for (const auto& name : stale) RegDeleteTreeW(maker, (folder + u"\\" + name).c_str());
}

std::u16string Encoded(LPCWSTR password) {
  WCHAR encoded[2 * 65 + 1] = {};
  // Empty text when encoding fails, so the raw password is never written in its place.
  if (!EncodeStoredPassword(password, encoded, 2 * 65 + 1)) return {};
  return encoded;
}

// Waits for the process while the thread's messages are handled, so that the dialog keeps
// painting; TRUE when it ended in time.
bool WaitPumping(HANDLE process, DWORD timeoutMs) {
  // GetTickCount64 does not wrap, so a plain subtraction gives the elapsed time.
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const ULONGLONG spent = GetTickCount64() - start;
    // When the time is up, one last check without waiting decides.
    if (spent >= timeoutMs) return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    const DWORD result =
        MsgWaitForMultipleObjects(1, &process, FALSE, static_cast<DWORD>(timeoutMs - spent), QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) return true;
    if (result == WAIT_OBJECT_0 + 1) {
      MSG msg;
      // Handles every queued message before waiting again.
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // Not ours to take: put it back for the loop that owns the thread.
          PostQuitMessage(static_cast<int>(msg.wParam));
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      continue;
    }
    if (result == WAIT_TIMEOUT) return false;
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;  // WAIT_FAILED: look once more
  }
}

}  // namespace

BOOL LoadFtpConnection(FtpConnection* c, const QuorvaneDEVMODE* devmode, int number) {
  // Returns TRUE for any non-null connection, whether or not each getter succeeded.
  if (!c) return FALSE;
  LoadText(REG_GetFtpConnectionName, devmode, number, c->connectionName);
  LoadNumber(REG_GetFtpSecurityMode, devmode, number, c->securityMode);
  LoadText(REG_GetFtpServerAddress, devmode, number, c->serverAddress);
  LoadNumber(REG_GetFtpPort, devmode, number, c->port);
  LoadText(REG_GetFtpLoginName, devmode, number, c->loginName);
  LoadText(REG_GetFtpPassword, devmode, number, c->password);
  LoadText(REG_GetFtpRemoteDirectory, devmode, number, c->remoteDirectory);
  LoadNumber(REG_GetFtpIsPassive, devmode, number, c->isPassive);
  LoadNumber(REG_GetFtpTrustedCertificate, devmode, number, c->trustedCertificate);
  LoadText(REG_GetFtpProxyServerAddress, devmode, number, c->proxyServerAddress);
  LoadNumber(REG_GetFtpProxyPort, devmode, number, c->proxyPort);
  LoadText(REG_GetFtpProxyUserName, devmode, number, c->proxyUserName);
  LoadText(REG_GetFtpProxyUserPassword, devmode, number, c->proxyUserPassword);
  LoadNumber(REG_GetFtpProxyType, devmode, number, c->proxyType);
  LoadNumber(REG_GetFtpProxyAuthentication, devmode, number, c->proxyAuthentication);
  LoadText(REG_GetFtpProxyDomain, devmode, number, c->proxyDomain);
  LoadNumber(REG_GetFtpTransferMethod, devmode, number, c->transferMethod);
  LoadNumber(REG_GetFtpActionOnExistingFiles, devmode, number, c->actionOnExistingFiles);
  LoadNumber(REG_GetFtpLogging, devmode, number, c->logging);
  LoadText(REG_GetFtpLogfile, devmode, number, c->logfile);
  LoadNumber(REG_GetFtpShowSuccess, devmode, number, c->showSuccess);
  LoadNumber(REG_GetFtpShowError, devmode, number, c->showError);
  LoadNumber(REG_GetFtpUploadDocument, devmode, number, c->uploadDocument);
  LoadNumber(REG_GetFtpUploadText, devmode, number, c->uploadText);
  LoadNumber(REG_GetFtpUploadOcr, devmode, number, c->uploadOcr);
  return TRUE;
}

BOOL SaveFtpConnection(const FtpConnection* c, const QuorvaneDEVMODE* devmode, int number) {
  // The setters' results are not checked; any non-null connection gives TRUE.
  if (!c) return FALSE;
  REG_SetFtpConnectionName(devmode, number, c->connectionName);
  REG_SetFtpSecurityMode(devmode, number, c->securityMode);
  REG_SetFtpServerAddress(devmode, number, c->serverAddress);
  REG_SetFtpPort(devmode, number, c->port);
  REG_SetFtpLoginName(devmode, number, c->loginName);
  REG_SetFtpPassword(devmode, number, c->password);
  REG_SetFtpRemoteDirectory(devmode, number, c->remoteDirectory);
  REG_SetFtpIsPassive(devmode, number, c->isPassive);
  REG_SetFtpTrustedCertificate(devmode, number, c->trustedCertificate);
  REG_SetFtpProxyServerAddress(devmode, number, c->proxyServerAddress);
  REG_SetFtpProxyPort(devmode, number, c->proxyPort);
  REG_SetFtpProxyUserName(devmode, number, c->proxyUserName);
  REG_SetFtpProxyUserPassword(devmode, number, c->proxyUserPassword);
  REG_SetFtpProxyType(devmode, number, c->proxyType);
  REG_SetFtpProxyAuthentication(devmode, number, c->proxyAuthentication);
  REG_SetFtpProxyDomain(devmode, number, c->proxyDomain);
  REG_SetFtpTransferMethod(devmode, number, c->transferMethod);
  REG_SetFtpActionOnExistingFiles(devmode, number, c->actionOnExistingFiles);
  REG_SetFtpLogging(devmode, number, c->logging);
  REG_SetFtpLogfile(devmode, number, c->logfile);
  REG_SetFtpShowSuccess(devmode, number, c->showSuccess);
  REG_SetFtpShowError(devmode, number, c->showError);
  REG_SetFtpUploadDocument(devmode, number, c->uploadDocument);
  REG_SetFtpUploadText(devmode, number, c->uploadText);
  REG_SetFtpUploadOcr(devmode, number, c->uploadOcr);
  return TRUE;
}

BOOL IsValidRemoteDirectory(LPCWSTR text) {
  if (!text) return FALSE;
  // Only these seven characters are refused, so "/" and "\" pass. Empty text is valid; null is
  // not.
  for (const WCHAR* c = text; *c; ++c)
    if (*c == u'<' || *c == u'>' || *c == u'?' || *c == u'*' || *c == u'"' || *c == u':' || *c == u'|') return FALSE;
  return TRUE;
}

int TestConnection(const FtpConnection* c, const QuorvaneDEVMODE* devmode, int* reply, LPWSTR message,
                   DWORD messageBytes) {
  // reply and message are cleared first, so every early return leaves them empty.
  if (reply) *reply = 0;
  // The byte count is rounded down to an even number before clearing.
  if (message && messageBytes >= sizeof(WCHAR)) std::memset(message, 0, messageBytes & ~DWORD{1});
  if (!c) return kFtpTestNoProgram;

  WCHAR stored[kSettingsPathChars] = {};
  DWORD size = sizeof(stored) - sizeof(WCHAR);
  WCHAR program[kSettingsPathChars] = {};
  // When no program is stored, or it expands to empty text, the call returns before anything is
  // written to the registry.
  if (!REG_GetPostPrintFtpSendingProgram(devmode, stored, &size) || !stored[0] ||
      !ExpandPathWithRecordedEnvVars(devmode, stored, program) || !program[0])
    return kFtpTestNoProgram;

  HKEY maker = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kMakerKey, 0, nullptr, 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE | KEY_QUERY_VALUE,
                      nullptr, &maker, nullptr) != ERROR_SUCCESS)
    return kFtpTestNoMakerKey;
  WCHAR printer[kSettingsPathChars] = {};
  // Without a printer registry name no test key is made, and the outcome stays kFtpTestNoTestKey.
  const bool named = GetRegistryNameByPrinterID(devmode, printer, sizeof(printer)) && printer[0];
  const std::u16string folder = std::u16string(printer) + u"\\QXFTP_TMP";
  if (named) DeleteStaleTestKeys(maker, folder);
  int outcome = kFtpTestNoTestKey;
  {
    // The tick count gives each test a different name. The key lives in its own scope, so it is
    // deleted before the maker key is closed.
    TestKey key(maker, folder + u"\\Test" + Decimal(GetTickCount()));
    if (named && key.Create()) {
      WCHAR expanded[kSettingsPathChars] = {};
      std::u16string remote;
      if (ExpandPathWithRecordedEnvVars(devmode, c->remoteDirectory, expanded)) remote = expanded;
      // An empty or unexpandable remote directory becomes "/".
      if (remote.empty()) remote = u"/";
      // Cleared so that the log file cannot keep the remote directory's text.
      expanded[0] = u'\0';
      ExpandPathWithRecordedEnvVars(devmode, c->logfile, expanded);
      const std::u16string logfile = expanded;
      // Every value is written as REG_SZ text: flags as "1" or "0", numbers in decimal.
      auto flag = [](BOOL on) { return std::u16string(on ? u"1" : u"0"); };
      key.Text(u"Printer Name", printer);
      key.Text(u"Connection Name", c->connectionName);
      key.Text(u"Server Address", c->serverAddress);
      key.Text(u"Security Mode", Decimal(c->securityMode));
      key.Text(u"Port", Decimal(c->port));
      key.Text(u"Login Name", c->loginName);
      key.Text(u"Password", Encoded(c->password));
      key.Text(u"Remote Directory", remote);
      key.Text(u"Is Passive", flag(c->isPassive));
      key.Text(u"Proxy Server Address", c->proxyServerAddress);
      key.Text(u"Proxy Type", Decimal(c->proxyType));
      key.Text(u"Proxy Port", Decimal(c->proxyPort));
      key.Text(u"Proxy User Name", c->proxyUserName);
      key.Text(u"Proxy User Password", Encoded(c->proxyUserPassword));
      key.Text(u"Proxy Authentication", Decimal(c->proxyAuthentication));
      key.Text(u"Proxy Domain", c->proxyDomain);
      key.Text(u"Trusted Certificate", Decimal(c->trustedCertificate));
      key.Text(u"Transfer Method", Decimal(c->transferMethod));
      key.Text(u"Action on Existing Files", Decimal(c->actionOnExistingFiles));
      key.Text(u"Logging", flag(c->logging));
      key.Text(u"Logfile", logfile);
      key.Text(u"Show Success", flag(c->showSuccess));
      key.Text(u"Show Error", flag(c->showError));
      key.Text(u"Upload Document", flag(c->uploadDocument));
      key.Text(u"Upload Text", flag(c->uploadText));
      key.Text(u"Upload OCR", flag(c->uploadOcr));
      key.Text(u"Test Connection", u"1");
      // Starts empty, so only what the program writes is read back.
      key.Text(u"Error Message", u"");

      // Quotes the program and the key's full path, such as "program"
      // "makerKey\printer\QXFTP_TMP\Test12345".
      std::u16string line =
          u"\"" + std::u16string(program) + u"\" \"" + std::u16string(kMakerKey) + u"\\" + key.path() + u"\"";
      // From here on, a start that fails reports kFtpTestNotStarted, and so does a command line
      // that is too long.
      outcome = kFtpTestNotStarted;
      PROCESS_INFORMATION info{};
      STARTUPINFOW startup{};
      startup.cb = sizeof(startup);
      // CreateProcessW may modify the command line it is given, so it gets the string's writable
      // data().
      if (line.size() < kCommandLineChars &&
          CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        // Only the process handle is needed for waiting and for the exit code.
        CloseHandle(info.hThread);
        if (!WaitPumping(info.hProcess, kFtpTestTimeoutMs)) {
          // A program still running at the timeout is killed and waited for, so it cannot write to
          // the key after the key is deleted.
          TerminateProcess(info.hProcess, static_cast<UINT>(-1));
          WaitForSingleObject(info.hProcess, INFINITE);
          outcome = kFtpTestTimedOut;
        } else {
          // The message is read only when the program ended in time.
          key.ReadText(u"Error Message", message, messageBytes);
          DWORD code = 0;
          if (GetExitCodeProcess(info.hProcess, &code)) {
            // The low 16 bits of the exit code are the outcome; the high 16 bits are the server's
            // reply, kept only for kFtpTestServerRefused. An exit code of (421 << 16) |
            // kFtpTestServerRefused gives reply 421. If the exit code cannot be read, the outcome
            // stays kFtpTestNotStarted.
            outcome = static_cast<int>(code & 0xFFFF);
            if (outcome == kFtpTestServerRefused && reply) *reply = static_cast<int>(code >> 16);
          }
        }
        CloseHandle(info.hProcess);
      }
    }
  }
  // Closed only after the test key's scope has ended and its tree is deleted.
  RegCloseKey(maker);
  return outcome;
}
