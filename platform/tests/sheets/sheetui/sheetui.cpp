// A driver UI module whose document sheet has the three pages of its resources and whose
// device sheet has one, for the tests of the spooler's sheets. Its record is a DEVMODEW with
// 16 private bytes of 0x5A; checking 1002 on the first page makes it landscape at PSN_APPLY.
// What its callback and pages hear is kept in a log that the tests read through SheetUiLog.
#include <cstring>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

// Count of private bytes after the public DEVMODEW, so the full record is sizeof(DEVMODEW) + 16
// bytes. This sum is reported as cbOut and written by FillDevMode.
constexpr WORD kExtra = 16;
// Each Log call appends one newline-terminated line. Because the string is modified in place, a
// pointer from SheetUiLog stays valid only until the next Log or SheetUiClear.
std::string g_log;

void Log(const std::string& line) { g_log += line + "\n"; }

// Looks up the module that contains Log, so page templates load from this module rather than from
// the host executable. The unchanged-refcount flag means no matching FreeLibrary is needed.
HINSTANCE Self() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&Log), &self);
  return self;
}

// One object per document sheet, shared by all three pages through their lParam. Any page's
// PSN_APPLY sets applied, and PROPSHEETUI_REASON_DESTROY reads it.
struct SheetState {
  DOCUMENTPROPERTYHEADER* header = nullptr;
  PROPSHEETUI_INFO* info = nullptr;
  bool applied = false;
};

// Any other code yields null, which PageProc treats as unhandled.
const char* NotifyName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_QUERYCANCEL: return "querycancel";
  }
  return nullptr;
}

// The public part is built on the stack and copied, then the 0x5A bytes follow it. The caller must
// supply room for sizeof(DEVMODEW) + kExtra bytes.
void FillDevMode(DEVMODEW* out, short orientation) {
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = kExtra;
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  dm.dmOrientation = orientation;
  dm.dmPaperSize = DMPAPER_A4;
  std::memcpy(out, &dm, sizeof dm);
  std::memset(reinterpret_cast<BYTE*>(out) + sizeof dm, 0x5A, kExtra);
}

INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // For WM_INITDIALOG, lParam is the page's PROPSHEETPAGEW. Its lParam is the SheetState, or
      // null for the device page, and is stashed in DWLP_USER for WM_NOTIFY.
      auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
      SetWindowLongPtrW(page, DWLP_USER, psp->lParam);
      WCHAR title[64] = {};
      GetWindowTextW(page, title, 64);
      Log(winlayer::ToUtf8(title) + ":init");
      return TRUE;
    }
    case WM_COMMAND:
      // An EN_CHANGE from edit 1001 marks the page changed, which enables the sheet's Apply
      // button.
      if (LOWORD(wParam) == 1001 && HIWORD(wParam) == EN_CHANGE) PropSheet_Changed(GetParent(page), page);
      return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
      const char* name = NotifyName(n->hdr.code);
      if (!name) return FALSE;
      WCHAR title[64] = {};
      GetWindowTextW(page, title, 64);
      Log(winlayer::ToUtf8(title) + ":" + name);
      auto* state = reinterpret_cast<SheetState*>(GetWindowLongPtrW(page, DWLP_USER));
      // The device page has a null state, so its apply is only logged.
      if (n->hdr.code == PSN_APPLY && state && state->header) {
        state->applied = true;
        // Only a page with control 1002 rewrites the record. With the box checked, the result is
        // dmOrientation = DMORIENT_LANDSCAPE; unchecked gives DMORIENT_PORTRAIT.
        if (GetDlgItem(page, 1002) && state->header->pdmOut)
          FillDevMode(state->header->pdmOut,
                      IsDlgButtonChecked(page, 1002) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
      }
      // A result of 0 lets the sheet go on: the apply is accepted, the page change is allowed and
      // the cancel is not blocked.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    }
  }
  return FALSE;
}

bool AddPage(PROPSHEETUI_INFO* info, const char16_t* name, SheetState* state) {
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.hInstance = Self();
  psp.pszTemplate = name;
  psp.pfnDlgProc = PageProc;
  psp.lParam = reinterpret_cast<LPARAM>(state);
  return info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&psp), 0) != 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* SheetUiLog() { return g_log.c_str(); }
extern "C" __attribute__((visibility("default"))) void SheetUiClear() { g_log.clear(); }

extern "C" __attribute__((visibility("default"))) LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO info,
                                                                                  LPARAM lParam) {
  // A null info means a call without a sheet. The header is validated, the record size is reported
  // and, for a nonzero fMode, a portrait default is written.
  if (!info) {
    auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
    if (!header || header->cbSize != sizeof(DOCUMENTPROPERTYHEADER)) return -1;
    header->cbOut = sizeof(DEVMODEW) + kExtra;
    if (header->fMode != 0 && header->pdmOut) FillDevMode(header->pdmOut, DMORIENT_PORTRAIT);
    return 1;
  }
  auto* state = reinterpret_cast<SheetState*>(info->UserData);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
      Log("document init " + std::to_string(header->fMode));
      auto* fresh = new SheetState{header, info, false};
      for (const char16_t* name : {u"PAGE_GENERAL", u"PAGE_OUTPUT", u"PAGE_EXTRA"})
        if (!AddPage(info, name, fresh)) {
          delete fresh;
          return -1;
        }
      // Stored here so that SET_RESULT and DESTROY receive the same state on later calls.
      info->UserData = reinterpret_cast<ULONG_PTR>(fresh);
      // The result stays CPSUI_CANCEL unless SET_RESULT or an applied page changes it.
      info->Result = CPSUI_CANCEL;
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result);
      Log("document set result " + std::to_string(info->Result));
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      Log("document destroy");
      // If any page applied, CPSUI_OK is reported to the common sheet before the state is freed.
      if (state && state->applied) info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
      delete state;
      info->UserData = 0;
      return 1;
  }
  return -1;
}

extern "C" __attribute__((visibility("default"))) LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info) return -1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      auto* header = reinterpret_cast<DEVICEPROPERTYHEADER*>(lParam);
      Log("device init " + std::to_string(header->Flags) + " " + winlayer::ToUtf8(header->pszPrinterName));
      // A null state keeps this page's PSN_APPLY from writing any record.
      return AddPage(info, u"PAGE_EXTRA", nullptr) ? 1 : -1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      Log("device destroy");
      return 1;
  }
  // Unknown reasons return 1 here, whereas the document callback returns -1.
  return 1;
}
