// The prompt for a document's password.
#include "utilities/password_dialog.h"

namespace pagemint {

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
      SetFocus(GetDlgItem(dialog, kPasswordEdit));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const auto* target = reinterpret_cast<const PromptTarget*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
        // Shortened to the buffer, and always terminated.
        if (target) GetDlgItemTextW(dialog, kPasswordEdit, target->buffer, static_cast<int>(target->size));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR PasswordDialog(HINSTANCE instance, HWND parent, LPWSTR buffer, UINT size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = u'\0';
  // GetDlgItemTextW counts in an int.
  PromptTarget target{buffer, size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size};
  if (!instance) instance = GetModuleHandleW(u"Pagemint.dll");
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(kPasswordDialog), parent, PasswordDialogProc,
                         reinterpret_cast<LPARAM>(&target));
}

}  // namespace pagemint
