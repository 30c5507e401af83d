// The PDF password prompt of one job: whether the hand-off asks at all, the prompt itself and
// the job's password values it leaves for the port monitor.
#include <drvui/print_dialogs.h>
#include <drvui/print_time.h>

#include <string>

#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/passwords.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>

namespace {

// Decides whether a job's PDF password is asked for, shows the modal prompt, and writes the job's
// user password, owner password, prompted flag and prompt result through the registry setters.
// ShowPdfPasswordPrompt checks the session, the unattended post-print steps and ShouldAsk. When
// the job gets no prompt it writes empty passwords before returning FALSE. Otherwise it hands a
// PdfPasswordParams on its own stack to PdfPasswordDlgProc, which keeps its address in the
// dialog's DWLP_USER slot, rates the typed text on each change and stores it through StorePassword
// on OK. Cancel and a refused store both leave empty passwords with the prompted flag set.
constexpr int kPasswordEdit = 1764;
constexpr int kConfirmEdit = 1765;
constexpr int kStrengthLabel = 1766;
constexpr int kRequiredToOpen = 1308;
constexpr int kRequiredToChange = 1309;
constexpr int kDoNotAskAgain = 1695;
// ItemText reads at most this many characters including the terminator, so a longer entry comes
// back cut to 255 characters.
constexpr int kReadChars = 256;

constexpr UINT kTextWeak = 849;
constexpr UINT kTextMedium = 850;
constexpr UINT kTextStrong = 851;
constexpr UINT kTextNotEqual = 488;
constexpr UINT kTextTooLong = 846;
constexpr const WCHAR* kWarningCaption = u"Quorvane Printer Driver";

constexpr COLORREF kWeakColor = RGB(255, 0, 0);
constexpr COLORREF kMediumColor = RGB(255, 128, 0);
constexpr COLORREF kStrongColor = RGB(0, 128, 0);

constexpr int kSaveAsEncryption = 14;
constexpr int kSaveAsPromptForPassword = 107;

// ShouldAsk compares both the Save As job format and the printer's format against these three
// values; any other format is never asked for a password.
bool IsPasswordFormat(DWORD format) { return format == 36 || format == 40 || format == 41; }

// The job's values when no password was taken: the port monitor then writes no encryption.
void WriteJobPasswordValues(const QuorvaneDEVMODE* devmode, DWORD job, BOOL prompted) {
  REG_SetJobDocumentUserPassword(devmode, job, u"");
  REG_SetJobDocumentOwnerPassword(devmode, job, u"");
  // prompted is TRUE when the user saw the dialog and cancelled it or the store failed, and FALSE
  // when the prompt was skipped; the result is FALSE in every case.
  REG_SetJobPromptUserForPassword(devmode, job, prompted);
  REG_SetJobPasswordPromptResult(devmode, job, FALSE);
}

// A post-print step that runs without the user: nobody is there to answer a prompt either.
bool RunsUnattended(const QuorvaneDEVMODE* devmode) {
  BOOL on = FALSE;
  // Each post-print step counts only when it is both enabled and silent. The last three getters
  // report the enabled state through on, and on is reset before the second and third so that a
  // value left by one getter cannot count for the next.
  if (REG_GetSharePointUpload(devmode) && REG_GetSharePointSilent(devmode)) return true;
  if (REG_GetPostPrintSendInEmail(devmode) && REG_GetEmailSendSilently(devmode)) return true;
  if (REG_GetPostPrintHttpUpload(devmode, &on) && on && REG_GetHttpSilentMode(devmode)) return true;
  on = FALSE;
  if (REG_GetPostPrintDatabaseUpload(devmode, &on) && on && REG_GetDatabaseSilent(devmode)) return true;
  on = FALSE;
  if (REG_GetPostPrintMFilesUpload(devmode, &on) && on && REG_GetMFilesSilent(devmode)) return true;
  // With no silent post-print step, the job still counts as unattended when the existing-files
  // mode is 0 and the merge window is enabled.
  return DEVMODE_GetExistingFilesMode(devmode) == 0 && DEVMODE_IsMergeWindowEnabled(devmode);
}

// The job's option, else the remembered default, else 0.
int JobOrDefaultInt(const QuorvaneDEVMODE* devmode, int number, DWORD job) {
  int value = 0;
  // When the job has no value of its own, the default fills value; if neither has one it stays 0,
  // which ShouldAsk reads as off.
  if (!REG_GetSaveAsJobInt(devmode, number, job, &value)) REG_GetSaveAsDefaultInt(devmode, number, &value);
  return value;
}

bool ShouldAsk(const QuorvaneDEVMODE* devmode, BOOL fromSaveAs, DWORD job, BOOL fromDialog) {
  // A Save As started from the dialog always asks, whatever format or options the job has.
  if (fromSaveAs && fromDialog) return true;
  if (fromSaveAs) {
    int format = 0;
    // The job's format is read without a default; if the job has none, format stays 0, which is
    // not one of the password formats.
    REG_GetSaveAsJobInt(devmode, kSaveAsIntFileFormat, job, &format);
    return IsPasswordFormat(static_cast<DWORD>(format)) && JobOrDefaultInt(devmode, kSaveAsEncryption, job) != 0 &&
           JobOrDefaultInt(devmode, kSaveAsPromptForPassword, job) != 0;
  }
  // Outside Save As the printer-wide PDF settings decide: encryption on, prompting on and a
  // password format. For example, encryption 1, prompt 1 and format 40 asks, while prompt 0 does
  // not.
  int encryption = 0, prompt = 0;
  REG_GetPdfDocumentEncryption(devmode, &encryption);
  REG_GetPdfPromptUserForPassword(devmode, &prompt);
  return IsPasswordFormat(DEVMODE_GetFileFormat(devmode)) && encryption != 0 && prompt != 0;
}

std::u16string ItemText(HWND dialog, int control) {
  WCHAR text[kReadChars] = {};
  // The zeroed array gives an empty string if the read fails, and GetDlgItemTextW terminates the
  // text within the buffer.
  GetDlgItemTextW(dialog, control, text, kReadChars);
  return text;
}

void ShowWarning(HWND dialog, HMODULE resources, UINT textId) {
  WCHAR text[512] = {};
  // The message appears only when the string resource loads, but focus returns to the password
  // edit either way so the user can retype.
  if (LoadStringW(resources, textId, text, 512) > 0) MessageBoxW(dialog, text, kWarningCaption, MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(dialog, kPasswordEdit));
}

void ShowStrength(HWND dialog, PdfPasswordParams* params) {
  const std::u16string password = ItemText(dialog, kPasswordEdit);
  // The rating is kept in params so that WM_CTLCOLORSTATIC can colour the label to match when it
  // repaints after SetWindowTextW.
  params->strength = RatePasswordStrength(password.c_str());
  HWND label = GetDlgItem(dialog, kStrengthLabel);
  // A rating of 0 means an empty password, so the label is hidden rather than coloured.
  if (params->strength == 0) {
    ShowWindow(label, SW_HIDE);
  } else {
    const UINT id = params->strength == kPasswordWeak ? kTextWeak
                    : params->strength == kPasswordMedium ? kTextMedium
                                                          : kTextStrong;
    WCHAR text[64] = {};
    LoadStringW(params->resources, id, text, 64);
    SetWindowTextW(label, text);
    ShowWindow(label, SW_SHOW);
  }
  // OK stays disabled while the password edit is empty.
  EnableWindow(GetDlgItem(dialog, IDOK), password.empty() ? FALSE : TRUE);
}

// Writes the accepted password; false when the store refused a value, with the job then marked
// as without password so that no half-written pair is used.
bool StorePassword(HWND dialog, const PdfPasswordParams& params, const std::u16string& password) {
  const QuorvaneDEVMODE* dm = params.devmode;
  // With required-to-open checked, the user password equals the owner password. Unchecked, the
  // user password is empty and only the owner password is set.
  const BOOL toOpen = IsDlgButtonChecked(dialog, kRequiredToOpen) == BST_CHECKED;
  // The && chain stops at the first setter that fails, so later values may stay unwritten; the
  // reset below then overwrites all four.
  const bool stored = REG_SetJobDocumentUserPassword(dm, params.jobId, toOpen ? password.c_str() : u"") &&
                      REG_SetJobDocumentOwnerPassword(dm, params.jobId, password.c_str()) &&
                      REG_SetJobPromptUserForPassword(dm, params.jobId, TRUE) &&
                      REG_SetJobPasswordPromptResult(dm, params.jobId, TRUE);
  if (!stored) {
    WriteJobPasswordValues(dm, params.jobId, TRUE);
    return false;
  }
  // The printer-wide prompt option is switched off only after a successful store, so a failed
  // store keeps asking next time.
  if (IsDlgButtonChecked(dialog, kDoNotAskAgain) == BST_CHECKED) REG_SetPdfPromptUserForPassword(dm, 0);
  return true;
}

}  // namespace

int RatePasswordStrength(LPCWSTR text) {
  // Null or empty text rates 0, which ShowStrength treats as no password.
  if (!text || !*text) return 0;
  bool lower = false, upper = false, digit = false, special = false;
  size_t n = 0;
  for (const WCHAR* p = text; *p; ++p, ++n) {
    const WCHAR c = *p;
    if (c >= u'a' && c <= u'z') lower = true;
    else if (c >= u'A' && c <= u'Z') upper = true;
    else if (c >= u'0' && c <= u'9') digit = true;
    else if (c != u' ') special = true;
  }
  // Strong needs all four kinds and 8 characters, e.g. Abc1!xyz. Medium needs a letter, a special
  // character and 6 characters, e.g. abc!de. abcdefgh12 has no special character and rates weak.
  if (lower && upper && digit && special && n >= 8) return kPasswordStrong;
  if ((lower || upper) && special && n >= 6) return kPasswordMedium;
  return kPasswordWeak;
}

BOOL ShowPdfPasswordPrompt(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner, BOOL fromSaveAs, DWORD jobId,
                           BOOL fromDialog) {
  // In a service session, or without a devmode, nothing is shown and the job's values are left as
  // they are.
  if (!devmode || IsServiceSession()) return FALSE;
  // A prompt started from the dialog is asked even when a post-print step runs silently. A skipped
  // prompt writes empty passwords with prompted FALSE.
  if ((!fromDialog && RunsUnattended(devmode)) || !ShouldAsk(devmode, fromSaveAs, jobId, fromDialog)) {
    WriteJobPasswordValues(devmode, jobId, FALSE);
    return FALSE;
  }
  // A missing resource module returns FALSE after the ask test, without writing the job's values.
  if (!resources) return FALSE;
  PdfPasswordParams params;
  params.resources = resources;
  params.devmode = devmode;
  params.fromSaveAs = fromSaveAs;
  params.jobId = jobId;
  // params lives on this stack frame for the whole modal loop. The result is TRUE only when the
  // dialog ends with IDOK, which happens only after StorePassword succeeded.
  return DialogBoxParamW(resources, u"IDD_PDF_PASSWORD", owner, PdfPasswordDlgProc,
                         reinterpret_cast<LPARAM>(&params)) == IDOK;
}

INT_PTR CALLBACK PdfPasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // DWLP_USER holds 0 until WM_INITDIALOG stores the pointer, so messages that arrive before it
  // see params as null, and each handler checks for that.
  auto* params = reinterpret_cast<PdfPasswordParams*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      params = reinterpret_cast<PdfPasswordParams*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      // The edit's limit bounds typed text; the too-long test on OK still compares against
      // kMaxPdfPasswordChars.
      SendDlgItemMessageW(dialog, kPasswordEdit, EM_LIMITTEXT, kPasswordEditLimit, 0);
      // Required-to-open starts checked, so by default the user password is set as well.
      CheckDlgButton(dialog, kRequiredToOpen, BST_CHECKED);
      CheckDlgButton(dialog, kRequiredToChange, BST_UNCHECKED);
      if (params) ShowStrength(dialog, params);
      SetFocus(GetDlgItem(dialog, kPasswordEdit));
      return FALSE;  // the focus is set
    }
    case WM_SHOWWINDOW:
      if (wParam) {
        // Each time the dialog becomes visible it is made topmost, brought to the foreground and
        // given focus on the password edit.
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(dialog);
        SetActiveWindow(dialog);
        SetFocus(GetDlgItem(dialog, kPasswordEdit));
      }
      return FALSE;
    case WM_CTLCOLORSTATIC: {
      // Only the strength label is coloured; other static controls keep the dialog's defaults
      // because FALSE is returned.
      if (!params || reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, kStrengthLabel)) return FALSE;
      const auto dc = reinterpret_cast<HDC>(wParam);
      // Weak is red, medium is orange and any other rating is green; the hidden label at rating 0
      // falls into the last branch.
      SetTextColor(dc, params->strength == kPasswordWeak     ? kWeakColor
                       : params->strength == kPasswordMedium ? kMediumColor
                                                             : kStrongColor);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      // The returned brush paints the label's background in the button face colour, matching the
      // text background set above.
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_COMMAND:
      if (!params) return FALSE;
      switch (LOWORD(wParam)) {
        case kPasswordEdit:
          // Every edit change rates the text again and updates the label and the OK button.
          if (HIWORD(wParam) == EN_CHANGE) ShowStrength(dialog, params);
          return TRUE;
        case IDOK: {
          const std::u16string password = ItemText(dialog, kPasswordEdit);
          const std::u16string confirmation = ItemText(dialog, kConfirmEdit);
          // Too long is said first: a password cut at the edit's limit differs from its
          // confirmation only because it is too long.
          if (password.size() > kMaxPdfPasswordChars) {
            ShowWarning(dialog, params->resources, kTextTooLong);
            return TRUE;
          }
          if (password != confirmation) {
            ShowWarning(dialog, params->resources, kTextNotEqual);
            return TRUE;
          }
          // A failed store ends with IDCANCEL, so ShowPdfPasswordPrompt returns FALSE and the job
          // carries the empty values StorePassword wrote.
          EndDialog(dialog, StorePassword(dialog, *params, password) ? IDOK : IDCANCEL);
          return TRUE;
        }
        case IDCANCEL:
          // Cancel records that the user was prompted but gave no password.
          WriteJobPasswordValues(params->devmode, params->jobId, TRUE);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
