// The suppressible message, string message boxes, the about box, the .NET Framework tests and
// the printer's folders.
#include "sheet/sheet_services.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <drvui/drvui.h>
#include <drvui/print_time.h>
#include <drvui/utilities.h>
#include <settings/output_settings.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <win/layer.h>

#include "sheet/property_sheet.h"

namespace {

constexpr DWORD kTitleChars = 512;
constexpr DWORD kMessageChars = 1024;
constexpr DWORD kPathChars = 260;
constexpr const char16_t* kNetFrameworkKey = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\";
constexpr const char16_t* kMakerFolder = u"\\Quorvane Software LLC\\";
constexpr int kMessageText = 1749;
constexpr int kMessageIcon = 1748;
constexpr int kMessageDoNotShow = 1695;
// Shell32 exports IsUserAnAdmin by this ordinal where it has no name.
constexpr WORD kIsUserAnAdminOrdinal = 680;

std::u16string LoadText(HMODULE resources, UINT id, DWORD chars) {
  std::u16string text(chars, u'\0');
  // Without a resource library, or when the string is missing, the text is empty.
  const int n = resources ? LoadStringW(resources, id, text.data(), static_cast<int>(chars)) : 0;
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

bool IsNtAboveVersion5() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Version 6 and later go through the token-elevation query in IsProcessElevated; older NT and
  // other platforms take the Shell32 path.
  return GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 5;
}

std::u16string PrinterNameOf(const QuorvaneDEVMODE* devmode) {
  WCHAR name[kPathChars] = {};
  if (!devmode || !GetPrinterNameForDevMode(devmode, name, sizeof(name)) || !name[0]) return {};
  return name;
}

bool EnsureDirectory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

bool CopyOut(LPWSTR output, DWORD outputChars, const std::u16string& path) {
  // The path must fit with its terminator, so a path of exactly outputChars characters is refused.
  if (!output || path.size() >= outputChars) return false;
  std::memcpy(output, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return true;
}

}  // namespace

BOOL IsProcessElevated() {
  if (IsNtAboveVersion5()) {
    HANDLE token = nullptr;
    // A token that cannot be opened counts as not elevated.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated ? TRUE : FALSE;
  }
  HMODULE shell = LoadLibraryW(u"Shell32.dll");
  if (!shell) return FALSE;
  using IsUserAnAdminFn = BOOL(WINAPI*)();
  auto query = reinterpret_cast<IsUserAnAdminFn>(reinterpret_cast<void*>(GetProcAddress(shell, "IsUserAnAdmin")));
  // Falls back to the ordinal when the export has no name; a module with neither gives FALSE.
  if (!query) query = reinterpret_cast<IsUserAnAdminFn>(reinterpret_cast<void*>(GetProcAddress(shell, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(kIsUserAnAdminOrdinal)))));
  const BOOL admin = query ? query() : FALSE;
  // Freed only after the call, since `query` points into the module.
  FreeLibrary(shell);
  return admin;
}

// ---- Messages and the about box ----

namespace {
struct MessageDialogData {
  const QuorvaneDEVMODE* devmode;
  LPCWSTR valueName;
  const char16_t* caption;
  const char16_t* text;
};
}  // namespace

INT_PTR CALLBACK MessageDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* data = reinterpret_cast<const MessageDialogData*>(lParam);
      // Stored before the null test so the do-not-show handler reads the same pointer later.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      if (data) {
        SetWindowTextW(dialog, data->caption);
        SetDlgItemTextW(dialog, kMessageText, data->text);
      }
      SendDlgItemMessageW(dialog, kMessageIcon, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK) {
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      // Ticking the box stores 1 at once; clearing it again writes nothing back, so the value
      // stays 1 for this dialog.
      if (id == kMessageDoNotShow && IsDlgButtonChecked(dialog, kMessageDoNotShow) == BST_CHECKED) {
        const auto* data = reinterpret_cast<const MessageDialogData*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (data) REG_SetPrinterIntValue(data->devmode, data->valueName, 1);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

void ShowSuppressibleMessage(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner, UINT textId, UINT captionId,
                             LPCWSTR valueName) {
  // Shows nothing without a value name or once that printer value is non-zero, which is what the
  // do-not-show box writes.
  if (!valueName || REG_GetPrinterIntValue(devmode, valueName) != 0) return;
  const std::u16string caption = LoadText(resources, captionId, kTitleChars);
  const std::u16string text = LoadText(resources, textId, kMessageChars);
  // The strings outlive the dialog because DialogBoxParamW returns only after it closes.
  MessageDialogData data{devmode, valueName, caption.c_str(), text.c_str()};
  DialogBoxParamW(resources, u"MESSAGE_DIALOG", owner, MessageDlgProc, reinterpret_cast<LPARAM>(&data));
}

int ShowStringMessageBox(HMODULE resources, HWND owner, UINT textId, UINT captionId, UINT style) {
  const std::u16string text = LoadText(resources, textId, kMessageChars);
  // The caption is read with the message's larger limit.
  const std::u16string caption = LoadText(resources, captionId, kMessageChars);
  return MessageBoxW(owner, text.c_str(), caption.c_str(), style);
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      CenterDialog(dialog);
      ShowWindow(GetDlgItem(dialog, 40001), SW_SHOW);
      ShowWindow(GetDlgItem(dialog, 40000), SW_SHOW);
      // Stores the caller's parameter; nothing in this procedure reads it back.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      LayoutAboutControlsForDpi(dialog, 10, 129, 10, 145, 109, 25, 68, 50, 107, 50, 164, 50, 0, 75, 380, 133, 0, 90);
      ShowWindow(GetDlgItem(dialog, 40008), SW_HIDE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        // OK and Cancel both end the box with IDOK, so callers cannot tell them apart.
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- .NET Framework 4 ----

BOOL IsNetFrameworkKeyPresent(LPCWSTR version) {
  if (!version) return FALSE;
  // Appends the version to the key's trailing backslash; e.g. "v4" opens ...\NDP\v4.
  const std::u16string path = std::u16string(kNetFrameworkKey) + version;
  HKEY key = nullptr;
  // Only whether the key opens matters; none of its values are read.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  RegCloseKey(key);
  return TRUE;
}

BOOL IsNetFramework4KeyPresent() {
  // Either spelling of the version key counts as present.
  return IsNetFrameworkKeyPresent(u"v4") || IsNetFrameworkKeyPresent(u"v4.0") ? TRUE : FALSE;
}

bool IsStorablePassword(LPCWSTR password) {
  // Two digits a character and the terminator.
  std::vector<WCHAR> encoded(2 * static_cast<std::size_t>(password ? lstrlenW(password) : 0) + 1, 0);
  // Sizes the buffer for two characters a source character plus a terminator; e.g. "abc" gives 7.
  // A null password gives a one-character buffer, and the encoder's result alone decides.
  return EncodeStoredPassword(password, encoded.data(), static_cast<DWORD>(encoded.size())) != FALSE;
}

bool IsStorableSmtpPassword(LPCWSTR password) {
  std::vector<WCHAR> encoded(2 * static_cast<std::size_t>(password ? lstrlenW(password) : 0) + 1, 0);
  return EncodeHexText(password, encoded.data(), static_cast<DWORD>(encoded.size())) != FALSE;
}

BOOL IsNetFramework4Installed() {
  const std::u16string path = std::u16string(kNetFrameworkKey) + u"v4\\Full";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  // Only the presence of the value is tested; its data is not read.
  const bool has = RegQueryValueExW(key, u"Release", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return has ? TRUE : FALSE;
}

// ---- Folders ----

BOOL GetPrinterDocumentsFolder(LPWSTR output, DWORD outputChars, const QuorvaneDEVMODE* devmode) {
  const std::u16string name = PrinterNameOf(devmode);
  // A devmode without a printer name gives FALSE, and no folder is looked up.
  if (name.empty()) return FALSE;
  return GetDocumentsSubfolder(output, outputChars, name.c_str());
}

// Builds the common application-data folder, then the maker folder, then `name`, then the optional
// `subFolder`, creating each level that is missing; the path ends with a backslash.
BOOL GetCommonAppDataFolder(LPCWSTR subFolder, LPWSTR output, DWORD outputChars, LPCWSTR name, BOOL openToAll) {
  if (!name || !output) return FALSE;
  WCHAR common[kPathChars] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common) != S_OK) return FALSE;
  std::u16string path = std::u16string(common) + kMakerFolder;
  // A file with that name is not a directory, so CreateDirectoryW fails and the whole call returns
  // FALSE.
  if (!EnsureDirectory(path)) return FALSE;
  path += name;
  path += u"\\";
  if (!EnsureDirectory(path)) return FALSE;
  if (subFolder && subFolder[0]) {
    path += subFolder;
    path += u"\\";
    if (!EnsureDirectory(path)) return FALSE;
  }
  // Only the deepest folder gets the access change, and its result does not affect the return
  // value.
  if (openToAll) GrantEveryoneAccess(path.c_str());
  return CopyOut(output, outputChars, path) ? TRUE : FALSE;
}

BOOL GetPrinterCommonAppDataFolder(LPCWSTR subFolder, LPWSTR output, DWORD outputChars,
                                   const QuorvaneDEVMODE* devmode, BOOL openToAll) {
  const std::u16string name = PrinterNameOf(devmode);
  if (name.empty()) return FALSE;
  // The printer's name becomes the folder below the maker folder.
  return GetCommonAppDataFolder(subFolder, output, outputChars, name.c_str(), openToAll);
}
