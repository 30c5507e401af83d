// An outside program: shows the password dialog of Uipack with a procedure of its own, while
// the layer's UI driver plays the user from the script file named by $WINLAYER_UI_SCRIPT and
// writes its record to $WINLAYER_UI_RECORD.
#include <cstdio>
#include <string>

#include <win/windows.h>

namespace {

std::u16string g_password;

INT_PTR CALLBACK Proc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SendDlgItemMessageW(dlg, 1764, EM_LIMITTEXT, 66, 0);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    WCHAR text[128];
    GetDlgItemTextW(dlg, 1764, text, 128);
    g_password = text;
    EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int main() {
  HMODULE uipack = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!uipack) {
    std::printf("uipack-dialog: Uipack not found (%u)\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  INT_PTR result = DialogBoxParamW(uipack, u"IDD_PDF_PASSWORD", nullptr, Proc, 0);
  int answer = MessageBoxW(nullptr, u"Keep the password?", u"Password", MB_YESNO);
  FreeLibrary(uipack);
  if (result != IDOK || g_password != u"s3cret" || answer != IDYES) {
    std::printf("uipack-dialog: unexpected result %d\n", static_cast<int>(result));
    return 1;
  }
  std::printf("uipack-dialog: ok\n");
  return 0;
}
