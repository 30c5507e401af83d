// Resource library, path and text-check helpers.
#include <drvui/utilities.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <win/layer.h>
#include <win/winver.h>

namespace {

// Path buffers here hold 260 characters with the terminator; Put refuses any path of that length
// or longer, so what it writes always fits with its terminator.
constexpr DWORD kPathChars = 260;
// With at most four digits per number, ValidatePageRangeText accepts pages 1 to 9999.
constexpr long kMaxPage = 9999;
// GetDlgItemTextW cuts the field to 31 characters and a terminator.
constexpr int kNumberTextChars = 32;
// ReadLeafscopeAppPath reads this key's default value under HKEY_LOCAL_MACHINE as the viewer's
// path.
constexpr const WCHAR* kLeafscopeAppPath = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Leafscope.exe";
// The oldest viewer whose command line the post-print side can drive.
constexpr DWORD kLeafscopeVersion[] = {13, 9, 7, 1998};

// Any failure to open the file for reading counts as unreadable, whatever the reason.
bool Readable(const std::u16string& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

// Keeps what follows the last backslash or forward slash, so "a\\b/c.dll" gives "c.dll". A name
// with no slash comes back whole, and one ending in a slash gives an empty string.
std::u16string FilePart(std::u16string_view name) {
  const auto slash = name.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
}

// The buffer size is given in bytes, as the API expects. Any failure gives an empty string, which
// callers treat as having no driver folder.
std::u16string DriverDirectory() {
  WCHAR dir[kPathChars] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed)) return {};
  return dir;
}

// Loading as a data file and image resource means none of the library's code runs. A bare name is
// searched for the way LoadLibraryExW searches.
bool Loads(const std::u16string& name) {
  HMODULE m = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!m) return false;
  FreeLibrary(m);
  return true;
}

// The output buffer must hold kPathChars characters. A path that is too long leaves the output
// untouched.
bool Put(LPWSTR output, const std::u16string& path) {
  if (path.size() >= kPathChars) return false;
  std::memcpy(output, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return true;
}

}  // namespace

LPCWSTR GetResourceDllName() { return u"Uipack.dll"; }
LPCWSTR GetImgUserDllName() { return u"QxImgUser.dll"; }

// Candidates are tried in order: the name as given, then its file part in the driver folder, then
// in its "3" subfolder. For example, "C:\\x\\Ui.dll" with folder D tries "C:\\x\\Ui.dll",
// "D\\Ui.dll" and "D\\3\\Ui.dll". If none can be read, the default's file part is used bare when
// it loads; otherwise D\\3\\default is written without a check.
BOOL GetCorrectDllName(LPCWSTR name, LPWSTR output, LPCWSTR defaultName) {
  if (!name || !output) return FALSE;
  // The driver's libraries are placed relative to the driver folder: without it there is no
  // answer that the later load could rely on.
  const std::u16string dir = DriverDirectory();
  if (dir.empty()) return FALSE;
  const std::u16string given(name, winlayer::Length(name));
  const std::u16string file = FilePart(given);
  // The first readable candidate settles the result. If Put refuses it for length, the call fails
  // without trying the later candidates.
  for (const std::u16string& candidate : {given, dir + u"\\" + file, dir + u"\\3\\" + file})
    if (!candidate.empty() && Readable(candidate)) return Put(output, candidate) ? TRUE : FALSE;
  if (!defaultName) return FALSE;
  const std::u16string fallback = FilePart(std::u16string_view(defaultName, winlayer::Length(defaultName)));
  if (Loads(fallback)) return Put(output, fallback) ? TRUE : FALSE;
  return Put(output, dir + u"\\3\\" + fallback) ? TRUE : FALSE;
}

// A folder given in file is dropped. The "3" subfolder comes before the driver folder itself,
// which is the reverse of GetCorrectDllName's order. The caller owns the returned module.
HMODULE LoadDriverModule(LPCWSTR file) {
  if (!file || !*file) return nullptr;
  const std::u16string name = FilePart(std::u16string_view(file, winlayer::Length(file)));
  const std::u16string dir = DriverDirectory();
  if (dir.empty() || name.empty()) return nullptr;
  for (const std::u16string& path : {dir + u"\\3\\" + name, dir + u"\\" + name})
    if (HMODULE m = LoadLibraryW(path.c_str())) return m;
  return nullptr;
}

HMODULE LoadResourceLibrary(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return nullptr;
  WCHAR recorded[kPathChars + 1] = {};
  // The name is copied into a zeroed local buffer before FilePart reads it as a terminated string.
  std::memcpy(recorded, devmode->ResourceDLLName, sizeof(devmode->ResourceDLLName));
  // Only the file part of the record's name counts: a record from an application must not
  // make the driver load a library from a folder of its choosing.
  const std::u16string file = FilePart(recorded);
  WCHAR path[kPathChars] = {};
  // An empty file part falls back to the standard resource library name, which also serves as the
  // default when no candidate is readable.
  if (!GetCorrectDllName(file.empty() ? GetResourceDllName() : file.c_str(), path, GetResourceDllName()))
    return nullptr;
  return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// Fails if the printer cannot be opened, has no global record, or has a record whose sizes are not
// exactly the driver's public and private sizes.
BOOL GetPrinterGlobalDevMode(LPCWSTR printerName, QuorvaneDEVMODE* output) {
  if (!printerName || !output) return FALSE;
  std::u16string name(printerName, winlayer::Length(printerName));
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return FALSE;
  DWORD needed = 0;
  // This sizing call is expected to fail and only reports the bytes needed. A size smaller than
  // PRINTER_INFO_8W means there is nothing usable.
  GetPrinterW(printer, 8, nullptr, 0, &needed);
  BOOL ok = FALSE;
  if (needed >= sizeof(PRINTER_INFO_8W)) {
    std::vector<BYTE> buffer(needed, 0);
    if (GetPrinterW(printer, 8, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data());
      const DEVMODEW* dm = info->pDevMode;
      // Only the driver's own whole record is copied: a smaller one would be read past its end.
      if (dm && dm->dmSize == kDevModePublicSize && dm->dmDriverExtra == kDevModeDriverExtra &&
          reinterpret_cast<const BYTE*>(dm) >= buffer.data() &&
          reinterpret_cast<const BYTE*>(dm) + kDevModeTotalSize <= buffer.data() + buffer.size()) {
        std::memcpy(output, dm, kDevModeTotalSize);
        ok = TRUE;
      }
    }
  }
  // Reached on every path after a successful OpenPrinterW.
  ClosePrinter(printer);
  return ok;
}

// Only an existing directory passes. A file, a missing path or an attribute failure all give
// FALSE.
BOOL IsExistingFolder(LPCWSTR path) {
  if (!path) return FALSE;
  const DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

// Writability is proven by having the system create a uniquely named "tmp" file in the folder and
// then deleting it. A folder that exists but refuses the file gives FALSE.
BOOL CanWriteToFolder(LPCWSTR path) {
  if (!IsExistingFolder(path)) return FALSE;
  WCHAR temp[kPathChars] = {};
  if (!GetTempFileNameW(path, u"tmp", 0, temp)) return FALSE;
  DeleteFileW(temp);
  return TRUE;
}

BOOL IsDigitChar(WCHAR c) { return c >= u'0' && c <= u'9' ? TRUE : FALSE; }

// Accepts digits, with a minus allowed only as the first character. "-" alone passes, while "",
// "12a" and "1-2" fail. The size of the number is not checked.
BOOL IsIntegerText(LPCWSTR text) {
  if (!text || !text[0]) return FALSE;
  for (std::size_t i = 0; text[i]; ++i)
    if (!IsDigitChar(text[i]) && !(text[i] == u'-' && i == 0)) return FALSE;
  return TRUE;
}

// Spaces and tabs are squeezed out in place, even when the result is invalid. " 1, 3 - 5" becomes
// "1,3-5" and gives TRUE; "1;2" stays "1;2" and gives FALSE.
BOOL StripPageRangeBlanks(LPWSTR text) {
  if (!text) return FALSE;
  std::size_t out = 0;
  bool valid = true;
  for (std::size_t i = 0; text[i]; ++i) {
    if (text[i] == u' ' || text[i] == u'\t') continue;
    if (!IsDigitChar(text[i]) && text[i] != u',' && text[i] != u'-') valid = false;
    text[out++] = text[i];
  }
  text[out] = 0;
  return valid ? TRUE : FALSE;
}

BOOL ValidatePageRangeText(LPWSTR text) {
  // On return the caller's text is left in its stripped form.
  if (!StripPageRangeBlanks(text)) return FALSE;
  // Parts separated by commas, each a page or a range of two pages joined by one "-"; an empty
  // part, a range without its second page or a third number in a range is no page selection.
  const std::u16string_view t(text);
  if (t.empty()) return FALSE;
  // A number is one to four digits with a value from 1 to 9999. "0012" gives 12, but "00012" is
  // refused for its length and "0" for its value.
  const auto number = [](std::u16string_view digits, long& n) {
    if (digits.empty() || digits.size() > 4) return false;
    n = 0;
    for (WCHAR c : digits) {
      if (!IsDigitChar(c)) return false;
      n = n * 10 + (c - u'0');
    }
    return n >= 1 && n <= kMaxPage;
  };
  std::size_t start = 0;
  // Using <= makes the loop also examine the part after a trailing comma, so "1," fails on its
  // empty last part. "1,3-5" passes with parts "1" and "3-5". "3-5-7" fails because "5-7" is not
  // all digits.
  while (start <= t.size()) {
    const std::size_t comma = std::min(t.find(u',', start), t.size());
    const std::u16string_view part = t.substr(start, comma - start);
    const std::size_t dash = part.find(u'-');
    long first = 0, last = 0;
    if (dash == std::u16string_view::npos) {
      if (!number(part, first)) return FALSE;
    } else if (!number(part.substr(0, dash), first) || !number(part.substr(dash + 1), last)) {
      return FALSE;
    }
    // After the last part, comma equals the size, so start becomes size + 1 and the loop ends.
    start = comma + 1;
  }
  return TRUE;
}

BOOL IsVersionAtLeast(DWORD major, DWORD minor, DWORD build, DWORD revision, DWORD fileMajor, DWORD fileMinor,
                      DWORD fileBuild, DWORD fileRevision) {
  // Unsigned throughout: a part of 0x80000000 or more is a large version, not a negative one.
  const DWORD want[] = {major, minor, build, revision};
  const DWORD have[] = {fileMajor, fileMinor, fileBuild, fileRevision};
  for (int i = 0; i < 4; ++i)
    if (have[i] != want[i]) return have[i] > want[i] ? TRUE : FALSE;
  return TRUE;
}

// Works like a "%d" scan. An empty field gives TRUE with 0; no digits, or a value outside the int
// range, gives FALSE with 0. A "-" before any blanks is removed first, so a second minus cancels
// it: "-5" gives -5, "--5" gives 5, and "12abc" gives 12.
BOOL GetDlgItemNumber(HWND dialog, int control, int* value) {
  if (!value) return FALSE;
  *value = 0;
  WCHAR text[kNumberTextChars] = {};
  GetDlgItemTextW(dialog, control, text, kNumberTextChars);
  std::u16string_view t(text);
  if (t.empty()) return TRUE;
  bool negate = false;
  if (t.front() == u'-') {
    negate = true;
    t.remove_prefix(1);
  }
  // "%d": blanks, an optional sign, then the digits up to the first other character.
  while (!t.empty() && (t.front() == u' ' || (t.front() >= u'\t' && t.front() <= u'\r'))) t.remove_prefix(1);
  bool minus = false;
  if (!t.empty() && (t.front() == u'-' || t.front() == u'+')) {
    minus = t.front() == u'-';
    t.remove_prefix(1);
  }
  long long number = 0;
  std::size_t digits = 0;
  for (; digits < t.size() && IsDigitChar(t[digits]); ++digits) {
    number = number * 10 + (t[digits] - u'0');
    // Stopping above 2147483648, the largest magnitude an int can need (as a negative value),
    // keeps the accumulator from growing any further.
    if (number > 2147483648LL) return FALSE;
  }
  if (digits == 0) return FALSE;
  if (minus != negate) number = -number;
  // 2147483648 survives this check only after negation, as -2147483648.
  if (number > 2147483647LL || number < -2147483648LL) return FALSE;
  *value = static_cast<int>(number);
  return TRUE;
}

// The file buffer supplies the initial name and receives the result, and must hold
// kChooseIniFileChars characters. The INI filter is preselected because filter indexes start at 1.
// Cancel gives FALSE.
BOOL ChooseIniFile(HWND owner, LPWSTR file) {
  if (!file) return FALSE;
  static constexpr WCHAR kFilter[] = u"All files (*.*)\0*.*\0INI files (*.ini)\0*.ini\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 2;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kChooseIniFileChars;
  ofn.lpstrTitle = u"Choose INI File";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  return GetOpenFileNameW(&ofn) ? TRUE : FALSE;
}

// With a NULL buffer or a *size that is too small, *size is set to the bytes needed and the call
// returns FALSE. On success *size holds the bytes written. A missing key or value gives FALSE with
// *size unchanged.
BOOL ReadLeafscopeAppPath(LPWSTR buffer, DWORD* size) {
  if (!size) return FALSE;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLeafscopeAppPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
  DWORD needed = 0, type = 0;
  BOOL ok = FALSE;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &needed) == ERROR_SUCCESS) {
    if (!buffer || *size < needed) {
      *size = needed;
    } else if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &needed) ==
               ERROR_SUCCESS) {
      *size = needed;
      ok = TRUE;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Only an empty path or an older file version gives FALSE. When the version cannot be read (no
// resource, a failed read, short fixed info or a wrong signature), the file passes.
BOOL CheckFileVersion(LPCWSTR path, DWORD major, DWORD minor, DWORD build, DWORD revision) {
  if (!path || !*path) return FALSE;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return TRUE;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, handle, size, block.data())) return TRUE;
  LPVOID fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) return TRUE;
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, fixed, sizeof info);
  if (info.dwSignature != VS_FFI_SIGNATURE) return TRUE;
  return IsVersionAtLeast(major, minor, build, revision, HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
                          HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
}

// A path that cannot be read gives FALSE. A version that cannot be read passes, through
// CheckFileVersion.
BOOL IsLeafscopeVersionSupported() {
  // One character more than the size given, so a stored path without a terminator ends anyway.
  WCHAR path[kPathChars + 1] = {};
  DWORD size = kPathChars * sizeof(WCHAR);
  if (!ReadLeafscopeAppPath(path, &size)) return FALSE;
  return CheckFileVersion(path, kLeafscopeVersion[0], kLeafscopeVersion[1], kLeafscopeVersion[2],
                          kLeafscopeVersion[3]);
}

// The window is centred across and placed two fifths of the way down. For example, an area of
// 1000x800 and a dialog of 400x300 give x = 300 and y = (800 - 300) * 2 / 5 = 200. Always returns
// TRUE.
BOOL CenterDialog(HWND window) {
  // A dialog is centred over the top-level window that owns it (a page's dialog over the
  // sheet), never over that window's own owner.
  HWND over = GetParent(window);
  if (over) {
    if (HWND root = GetAncestor(over, GA_ROOT)) over = root;
  }
  RECT self{};
  GetWindowRect(window, &self);
  const LONG width = self.right - self.left;
  const LONG height = self.bottom - self.top;
  RECT area{};
  if (over) {
    // Client coordinates start at 0,0; ClientToScreen below turns the point into screen
    // coordinates.
    GetClientRect(over, &area);
  } else {
    area.right = GetSystemMetrics(SM_CXSCREEN);
    area.bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  POINT at{area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) * 2 / 5};
  if (over) ClientToScreen(over, &at);
  // The window is kept within the primary screen when it fits. One larger than the screen starts
  // at 0.
  at.x = std::max<LONG>(0, std::min<LONG>(at.x, GetSystemMetrics(SM_CXSCREEN) - width));
  at.y = std::max<LONG>(0, std::min<LONG>(at.y, GetSystemMetrics(SM_CYSCREEN) - height));
  // A child window's position is in its parent's client coordinates.
  if (HWND parent = GetParent(window); parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
    ScreenToClient(parent, &at);
  // The window is repainted only if it is already visible.
  MoveWindow(window, at.x, at.y, width, height, IsWindowVisible(window));
  return TRUE;
}
