// Resource library, path and text-check helpers.
#include <drvui/utilities.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <win/layer.h>

namespace {

constexpr DWORD kPathChars = 260;
constexpr long kMaxPage = 9999;

bool Readable(const std::u16string& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

std::u16string FilePart(std::u16string_view name) {
  const auto slash = name.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
}

std::u16string DriverDirectory() {
  WCHAR dir[kPathChars] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed)) return {};
  return dir;
}

bool Loads(const std::u16string& name) {
  HMODULE m = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!m) return false;
  FreeLibrary(m);
  return true;
}

bool Put(LPWSTR output, const std::u16string& path) {
  if (path.size() >= kPathChars) return false;
  std::memcpy(output, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return true;
}

}  // namespace

LPCWSTR GetResourceDllName() { return u"Uipack.dll"; }
LPCWSTR GetImgUserDllName() { return u"QxImgUser.dll"; }

BOOL GetCorrectDllName(LPCWSTR name, LPWSTR output, LPCWSTR defaultName) {
  if (!name || !output) return FALSE;
  const std::u16string given(name, winlayer::Length(name));
  const std::u16string dir = DriverDirectory();
  const std::u16string file = FilePart(given);
  for (const std::u16string& candidate : {given, dir + u"\\" + file, dir + u"\\3\\" + file})
    if (!candidate.empty() && Readable(candidate)) return Put(output, candidate) ? TRUE : FALSE;
  if (!defaultName) return FALSE;
  const std::u16string fallback = FilePart(std::u16string_view(defaultName, winlayer::Length(defaultName)));
  if (Loads(fallback)) return Put(output, fallback) ? TRUE : FALSE;
  if (Loads(dir + u"\\3\\" + fallback)) return Put(output, dir + u"\\3\\" + fallback) ? TRUE : FALSE;
  return Put(output, fallback) ? TRUE : FALSE;
}

HMODULE LoadResourceLibrary(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return nullptr;
  WCHAR recorded[kPathChars + 1] = {};
  std::memcpy(recorded, devmode->ResourceDLLName, sizeof(devmode->ResourceDLLName));
  // Only the file part of the record's name counts: a record from an application must not
  // make the driver load a library from a folder of its choosing.
  const std::u16string file = FilePart(recorded);
  WCHAR path[kPathChars] = {};
  if (!GetCorrectDllName(file.empty() ? GetResourceDllName() : file.c_str(), path, GetResourceDllName()))
    return nullptr;
  return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

BOOL GetPrinterGlobalDevMode(LPCWSTR printerName, QuorvaneDEVMODE* output) {
  if (!printerName || !output) return FALSE;
  std::u16string name(printerName, winlayer::Length(printerName));
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return FALSE;
  DWORD needed = 0;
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
  ClosePrinter(printer);
  return ok;
}

BOOL IsExistingFolder(LPCWSTR path) {
  if (!path) return FALSE;
  const DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

BOOL CanWriteToFolder(LPCWSTR path) {
  if (!IsExistingFolder(path)) return FALSE;
  WCHAR temp[kPathChars] = {};
  if (!GetTempFileNameW(path, u"tmp", 0, temp)) return FALSE;
  DeleteFileW(temp);
  return TRUE;
}

BOOL IsDigitChar(WCHAR c) { return c >= u'0' && c <= u'9' ? TRUE : FALSE; }

BOOL IsIntegerText(LPCWSTR text) {
  if (!text || !text[0]) return FALSE;
  for (std::size_t i = 0; text[i]; ++i)
    if (!IsDigitChar(text[i]) && !(text[i] == u'-' && i == 0)) return FALSE;
  return TRUE;
}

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
  if (!StripPageRangeBlanks(text)) return FALSE;
  long pages = 0, first = 0;
  bool inRange = false;
  std::u16string_view t(text);
  std::size_t i = 0;
  while (i <= t.size()) {
    std::size_t j = i;
    while (j < t.size() && IsDigitChar(t[j])) ++j;
    const std::u16string_view digits = t.substr(i, j - i);
    const WCHAR end = j < t.size() ? t[j] : u'\0';
    if (!digits.empty()) {
      if (digits.size() > 4) return FALSE;
      long n = 0;
      for (WCHAR c : digits) n = n * 10 + (c - u'0');
      if (n < 1 || n > kMaxPage) return FALSE;
      if (inRange) {
        pages += (n > first ? n - first : first - n) + 1;
        inRange = false;
        if (end == u'-') return FALSE;
      } else if (end == u'-') {
        first = n;
        inRange = true;
      } else {
        ++pages;
      }
    }
    i = j + 1;
  }
  return pages > 0 ? TRUE : FALSE;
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

BOOL CenterDialog(HWND window) {
  RECT own{};
  if (!GetWindowRect(window, &own)) return TRUE;
  const int width = own.right - own.left, height = own.bottom - own.top;
  // The widest of the window's ancestors; the screen when it has none.
  HWND over = nullptr;
  int widest = -1;
  for (HWND at = GetParent(window); at; at = GetParent(at)) {
    RECT r{};
    if (GetWindowRect(at, &r) && r.right - r.left > widest) {
      widest = r.right - r.left;
      over = at;
    }
  }
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  RECT area{0, 0, screenWidth, screenHeight};
  if (over) GetClientRect(over, &area);
  POINT place{area.left + (area.right - area.left - width) / 2,
              area.top + (area.bottom - area.top - height) * 2 / 5};
  if (over) ClientToScreen(over, &place);
  place.x = std::max(LONG{0}, std::min(place.x, static_cast<LONG>(screenWidth - width)));
  place.y = std::max(LONG{0}, std::min(place.y, static_cast<LONG>(screenHeight - height)));
  // A child window is placed in its parent's client area, so the screen point is taken there.
  if (HWND parent = GetParent(window); parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
    ScreenToClient(parent, &place);
  MoveWindow(window, place.x, place.y, width, height, IsWindowVisible(window));
  return TRUE;
}
