// The password prompt's dialog, for the tests that show it without the modal loop.
#pragma once

#include "pagemint_utilities.h"

namespace pagemint {

inline constexpr int kPasswordDialog = 103;
inline constexpr int kPasswordEdit = 1000;

// Where OK copies the typed text; the dialog's creation parameter.
struct PromptTarget {
  LPWSTR buffer;
  UINT size;
};

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace pagemint
