// A driver UI module for the spooler tests. Its record is a DEVMODEW with 16 private bytes
// of 0x5A; its capabilities answer 42 papers; every printer event it hears is added to the
// value "Events" of HKLM "SOFTWARE\SplTestUi" as "<event>:<printer>;", a driver event as
// "<10 + event>:<driver>;" (as one character from '0'). A printer event also notes who called
// (the client the spooler acts for, "Client") and who the module is once it left the client
// ("Self"), as user SIDs. Asking it for document settings leaves "Asked" under the current
// user's "SOFTWARE\SplTestUi". Its print query holds landscape jobs. Built with
// SPL_NO_DOCUMENT_SHEETS it has no document settings to give.
#include <cstring>
#include <string>

#include <win/windows.h>

namespace {
[[maybe_unused]] constexpr WORD kExtra = 16;

void Record(LPWSTR printer, int event) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\SplTestUi", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  WCHAR old[1024] = {};
  DWORD size = sizeof(old) - 2;
  RegQueryValueExW(key, u"Events", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size);
  std::u16string text = old;
  text += static_cast<char16_t>(u'0' + event);
  text += u':';
  text += printer;
  text += u';';
  RegSetValueExW(key, u"Events", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}
}  // namespace

#ifndef SPL_NO_DOCUMENT_SHEETS
extern "C" __attribute__((visibility("default"))) LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO info,
                                                                                  LPARAM lParam) {
  if (info) return -1;
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
  if (!header || header->cbSize != sizeof(DOCUMENTPROPERTYHEADER)) return -1;
  // Whoever asks leaves a mark in the current user's tree: "Asked" under "SOFTWARE\SplTestUi".
  HKEY mark = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\SplTestUi", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &mark,
                      nullptr) == ERROR_SUCCESS) {
    const DWORD one = 1;
    RegSetValueExW(mark, u"Asked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(mark);
  }
  const DWORD size = sizeof(DEVMODEW) + kExtra;
  if (header->fMode == 0 || !header->pdmOut) {
    header->cbOut = size;
    return 1;
  }
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = kExtra;
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  if ((header->fMode & DM_IN_BUFFER) && header->pdmIn && (header->pdmIn->dmFields & DM_ORIENTATION))
    dm.dmOrientation = header->pdmIn->dmOrientation;
  auto* out = reinterpret_cast<BYTE*>(header->pdmOut);
  std::memcpy(out, &dm, sizeof dm);
  std::memset(out + sizeof dm, 0x5A, kExtra);
  return 1;
}
#endif

extern "C" __attribute__((visibility("default"))) DWORD DrvDeviceCapabilities(HANDLE, PWSTR, WORD capability, void*,
                                                                              PDEVMODEW) {
  return capability == DC_PAPERS ? 42 : 0;
}

namespace {
std::u16string TokenUserSid(HANDLE token) {
  BYTE buffer[256] = {};
  DWORD needed = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed)) return u"?";
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return u"?";
  std::u16string sid = text;
  LocalFree(text);
  return sid;
}

void Note(const WCHAR* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\SplTestUi", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DrvPrinterEvent(LPWSTR printer, int event, DWORD, LPARAM) {
  HANDLE client = RevertToPrinterSelf();
  Note(u"Client", client ? TokenUserSid(client) : u"none");
  HANDLE self = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &self)) {
    HANDLE acting = nullptr;
    // Still impersonating after the revert would show as a thread token.
    Note(u"Self", OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &acting) ? u"impersonating"
                                                                                   : TokenUserSid(self));
    if (acting) CloseHandle(acting);
    CloseHandle(self);
  }
  Record(printer, event);
  if (client) ImpersonatePrinterClient(client);
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO info) {
  if (!info || info->Level != 1) return FALSE;
  if (!info->pDevMode || info->pDevMode->dmOrientation != DMORIENT_LANDSCAPE) return TRUE;
  const std::u16string text = u"Landscape paper is not loaded.";
  info->cchNeeded = static_cast<DWORD>(text.size());
  if (info->pszErrorStr && text.size() < info->cchErrorStr)
    std::memcpy(info->pszErrorStr, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return FALSE;
}

extern "C" __attribute__((visibility("default"))) BOOL DrvDriverEvent(DWORD event, DWORD level, LPBYTE info, LPARAM) {
  if (level == 3 && info) Record(reinterpret_cast<DRIVER_INFO_3W*>(info)->pName, 10 + static_cast<int>(event));
  return TRUE;
}
