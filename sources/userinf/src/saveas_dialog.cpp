// The print-time Save As dialog: the platform's Save As dialog with our hook and extra template,
// its Cancel button turned into "Options", the file-exists prompt on a thread of its own, and
// the result handed to the results step.
#include <drvui/print_time.h>
#include <drvui/saveas.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <drvui/connection_dialogs.h>
#include <drvui/image_pdf_options.h>
#include <drvui/pdf_settings.h>
#include <drvui/print_dialogs.h>
#include <drvui/text_overlays.h>
#include <drvui/services.h>
#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/commdlg.h>
#include <win/layer.h>

#include "help_icon.h"

namespace {

namespace ids = saveas_ids;

constexpr DWORD kPathChars = 260;
// The file buffer of the common dialog: a typed name may be longer than a path, and the dialog
// refuses what does not fit rather than cutting it.
constexpr DWORD kFileBufferChars = 508;
constexpr DWORD kCaptionChars = 32;
constexpr DWORD kMessageChars = 1024;
constexpr DWORD kShortTextChars = 100;
constexpr DWORD kDialogFlags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK |
                               OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
static_assert(kDialogFlags == 0x8086C);
constexpr int kSaveAsHelpTopic = 9;
constexpr UINT kPromptFlags = MB_YESNOCANCEL | MB_ICONQUESTION;  // 35
constexpr UINT kWarningFlags = MB_ICONINFORMATION;                 // 64
// Windows' CB_SETMINVISIBLE and ICON_SMALL.
constexpr UINT kComboSetMinVisible = 0x1701;
constexpr WPARAM kIconSmall = 0;

// The one Save As dialog of the process and what its hook and frame procedure need.
struct DialogState {
  QuorvaneDEVMODE* devmode = nullptr;
  DWORD format = 0;
  DWORD depth = 3;
  SaveAsDialogRecord* record = nullptr;
  WNDPROC previousFrameProc = nullptr;
  HWND frame = nullptr;
  HWND child = nullptr;
};
DialogState g_dialog;
// Dialogs of one process come one at a time; the same thread may come back in (a document
// started from a message the dialog dispatches), so the lock is recursive like a critical section.
std::recursive_mutex g_saveAsLock;

std::u16string LoadText(HMODULE resources, UINT id, DWORD chars) {
  std::vector<WCHAR> buffer(chars + 1, 0);
  if (!resources || LoadStringW(resources, id, buffer.data(), static_cast<int>(chars)) <= 0) return {};
  return buffer.data();
}

std::u16string WithFileName(std::u16string text, std::u16string_view file) {
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, file);
  return text;
}

void ShowStrings(HWND owner, UINT textId, UINT captionId, UINT flags, std::u16string_view file = {}) {
  const SaveAsDialogRecord* r = g_dialog.record;
  if (!r || !r->resources) return;
  const std::u16string text = WithFileName(LoadText(r->resources, textId, kMessageChars), file);
  const std::u16string caption = LoadText(r->resources, captionId, kShortTextChars);
  // A missing string shows nothing and the dialog goes on.
  if (text.empty()) return;
  MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
void SetCheck(HWND dlg, int id, bool on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND dlg, int id, bool on) {
  if (HWND item = GetDlgItem(dlg, id)) EnableWindow(item, on ? TRUE : FALSE);
}
bool Enabled(HWND dlg, int id) {
  HWND item = GetDlgItem(dlg, id);
  return item && IsWindowEnabled(item);
}

bool RememberedInt(const QuorvaneDEVMODE* dm, int number, int& value) {
  return REG_GetSaveAsDefaultInt(dm, number, &value) != FALSE;
}
// A remembered switch: on when above 0; the printer's value when nothing is remembered.
BOOL RememberedSwitch(const QuorvaneDEVMODE* dm, int number, BOOL otherwise) {
  int value = 0;
  return RememberedInt(dm, number, value) ? (value > 0 ? TRUE : FALSE) : (otherwise ? TRUE : FALSE);
}

std::u16string DataFileOf(HANDLE printer, const QuorvaneDEVMODE* dm) {
  WCHAR dataFile[kPathChars] = {};
  if (!(printer && GetDataFile(printer, dataFile, nullptr))) GetDataFileForDevMode(dm, dataFile);
  return dataFile;
}
int DataFileInt(const SaveAsDialogRecord& r, LPCWSTR name) {
  const std::u16string file = DataFileOf(r.printer, r.devmode);
  return file.empty() ? 0 : static_cast<int>(GetPrivateProfileIntW(u"Default Settings", name, 0, file.c_str()));
}

void FillRecord(SaveAsDialogRecord& r, QuorvaneDEVMODE* dm) {
  r.view = RememberedSwitch(dm, 1, REG_GetPostPrintViewInDefaultViewer(dm));
  r.openFolder = RememberedSwitch(dm, 2, REG_GetPostPrintOpenOutputFolder(dm));
  r.separatePages = RememberedSwitch(dm, 3, !DEVMODE_IsMultipageImageEnabled(dm));
  r.append = RememberedSwitch(dm, 4, DEVMODE_IsKeepExistingFilesEnabled(dm));
  if (r.append && r.separatePages) r.separatePages = FALSE;
  int warn = 1;
  r.overwriteWarning = (RememberedInt(dm, 7, warn) && warn == 0) ? FALSE : TRUE;
  int depth = static_cast<int>(DEVMODE_GetColorModeFormat(dm));
  RememberedInt(dm, 8, depth);
  r.colourDepth = static_cast<DWORD>(std::clamp(depth, 0, 3));
  r.redirect = RememberedSwitch(dm, 36, DEVMODE_IsRedirectPrintingEnabled(dm));
  r.email = RememberedSwitch(dm, 37, REG_GetPostPrintSendInEmail(dm));
  r.sharePoint = RememberedSwitch(dm, 38, REG_GetSharePointUpload(dm));
  int textWatermark = 0;
  REG_GetTextStampTextWatermarkEnable(dm, &textWatermark);
  r.textWatermark = RememberedSwitch(dm, 39, textWatermark != 0);
  r.imageWatermark = RememberedSwitch(dm, 102, DEVMODE_IsImageWatermarkEnabled(dm));
  r.ocr = RememberedSwitch(dm, 71, REG_GetOcrEnabled(dm) != 0);
  BOOL ftp = FALSE, ftpOcr = FALSE;
  if (REG_GetPostPrintFtpUpload(dm, &ftp) && ftp &&
      REG_GetFtpUploadOcr(dm, REG_GetFtpSelectedConnection(dm), &ftpOcr) && ftpOcr)
    r.ocr = TRUE;
  r.appendedAtPrompt = FALSE;
  r.ocrAvailable = IsOcrEngineAvailable(dm);
  r.doNotShowAgain = FALSE;
  r.upperCaseExtensions = DataFileInt(r, u"Uppercase Extensions") != 0;
  int encryption = 0;
  REG_GetPdfDocumentEncryption(dm, &encryption);
  r.encryption = RememberedSwitch(dm, 14, encryption != 0);
  int prompt = 0;
  REG_GetPdfPromptUserForPassword(dm, &prompt);
  r.passwordPrompt = RememberedSwitch(dm, 107, prompt != 0);
  r.coverPage = REG_GetCoverPageEnableCoverPage(dm) != 0;
}

// ---- The rules, applied through the control model ----
struct BoxBinding {
  int id;
  SaveAsControl SaveAsControls::*member;
};
constexpr BoxBinding kBoxes[] = {
    {ids::kSeparatePages, &SaveAsControls::separatePages}, {ids::kAppend, &SaveAsControls::append},
    {ids::kTextWatermark, &SaveAsControls::textWatermark}, {ids::kTextStampOptions, &SaveAsControls::textStampOptions},
    {ids::kImageWatermark, &SaveAsControls::imageWatermark}, {ids::kWatermarkOptions, &SaveAsControls::watermarkOptions},
    {ids::kEncryption, &SaveAsControls::encryption},       {ids::kCoverPage, &SaveAsControls::coverPage},
};

SaveAsControls ReadControls(HWND child) {
  SaveAsControls c;
  for (const BoxBinding& b : kBoxes) c.*b.member = {Enabled(child, b.id), Checked(child, b.id)};
  c.options.enabled = Enabled(g_dialog.frame, ids::kOptions);
  c.depthListEnabled = Enabled(child, ids::kColourDepth);
  c.selectedDepth = g_dialog.record ? g_dialog.record->colourDepth : 3;
  return c;
}

void WriteControls(HWND child, const SaveAsControls& c, bool refillDepths) {
  for (const BoxBinding& b : kBoxes) {
    Enable(child, b.id, (c.*b.member).enabled);
    // The options buttons are push buttons: they have a state to enable, none to check.
    if (b.id != ids::kTextStampOptions && b.id != ids::kWatermarkOptions) SetCheck(child, b.id, (c.*b.member).checked);
  }
  Enable(g_dialog.frame, ids::kOptions, c.options.enabled);
  if (refillDepths) {
    HWND list = GetDlgItem(child, ids::kColourDepth);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    const auto items = ColourDepthItems(FormatColourMask(g_dialog.format));
    for (const DepthItem& item : items) {
      const std::u16string name = LoadText(g_dialog.record->resources, item.stringId, kShortTextChars);
      const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      if (at < 0) continue;
      SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(item.depth));
      if (item.depth == c.selectedDepth) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    Enable(child, ids::kColourDepth, c.depthListEnabled);
  }
  // What the boxes show is what the job gets.
  SaveAsDialogRecord& r = *g_dialog.record;
  r.separatePages = c.separatePages.checked;
  r.append = c.append.checked;
  r.textWatermark = c.textWatermark.checked;
  r.imageWatermark = c.imageWatermark.checked;
  r.encryption = c.encryption.checked;
  r.coverPage = c.coverPage.checked;
  r.colourDepth = c.selectedDepth;
  g_dialog.depth = c.selectedDepth;
}

bool LeafscopeViewer() { return REG_GetPostPrintOpenLeafscope(g_dialog.devmode) != FALSE; }
bool CoverPageOffered() {
  const DWORD f = g_dialog.format;
  return IsCoverPageFormat(f) && CheckCoverPageForms(g_dialog.devmode, IsPdfCoverPageFormat(f));
}

void ApplyCoverRules(HWND child) {
  SaveAsControls c = ReadControls(child);
  ApplyCoverPageRules(c, g_dialog.format, LeafscopeViewer(), CoverPageOffered());
  WriteControls(child, c, false);
}

void ApplyFormat(HWND child, bool changed) {
  SaveAsControls c = ReadControls(child);
  ApplyFormatRules(c, {g_dialog.format, changed, LeafscopeViewer(), g_dialog.record->encryption != FALSE,
                       g_dialog.record->colourDepth});
  ApplyCoverPageRules(c, g_dialog.format, LeafscopeViewer(), CoverPageOffered());
  WriteControls(child, c, true);
}

void UpdateOptionButtons(HWND child) {
  Enable(child, ids::kRedirectOptions, Checked(child, ids::kRedirect));
  Enable(child, ids::kEmailOptions, Checked(child, ids::kEmail) && Enabled(child, ids::kEmail));
  Enable(child, ids::kSharePointOptions, Checked(child, ids::kSharePoint) && Enabled(child, ids::kSharePoint));
  Enable(child, ids::kTextStampOptions, Checked(child, ids::kTextWatermark));
  Enable(child, ids::kWatermarkOptions, Checked(child, ids::kImageWatermark));
}

// A control's rectangle in the coordinates of the window `in`.
RECT RectIn(HWND control, HWND in) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, in, reinterpret_cast<LPPOINT>(&r), 2);
  return r;
}

void Place(HWND control, HWND in, const RECT& r) {
  if (control) MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  (void)in;
}

// Widens the frame for the template below it and lines the frame's name, type and list up
// with the template's colour-depth list, and its buttons with the template's Close button.
void LayOut(HWND child) {
  HWND frame = g_dialog.frame;
  RECT frameRect{}, childRect{};
  GetWindowRect(frame, &frameRect);
  GetWindowRect(child, &childRect);
  const int extra = (childRect.right - childRect.left) - (frameRect.right - frameRect.left);
  if (extra > 0) {
    SetWindowPos(frame, nullptr, 0, 0, frameRect.right - frameRect.left + extra + 20, frameRect.bottom - frameRect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND close = GetDlgItem(child, ids::kClose);
  HWND depth = GetDlgItem(child, ids::kColourDepth);
  if (close) {
    // Save and Options end where Close ends; the fields end a gap before them.
    const RECT closeRect = RectIn(close, frame);
    int buttonsLeft = closeRect.right;
    for (int id : {ids::kOk, ids::kOptions}) {
      HWND button = GetDlgItem(frame, id);
      if (!button) continue;
      RECT r = RectIn(button, frame);
      const int width = r.right - r.left;
      r.right = closeRect.right;
      r.left = r.right - width;
      buttonsLeft = std::min<int>(buttonsLeft, r.left);
      Place(button, frame, r);
    }
    int fieldsRight = buttonsLeft - 8;
    for (int id : {ids::kFileNameCombo, ids::kTypeCombo, ids::kTypeLabel}) {
      HWND field = GetDlgItem(frame, id);
      if (!field) continue;
      RECT r = RectIn(field, frame);
      if (id == ids::kTypeLabel && r.right - r.left < 100) continue;  // a label, not the file list
      if (fieldsRight > r.left) r.right = fieldsRight;
      Place(field, frame, r);
    }
    if (depth) {
      HWND type = GetDlgItem(frame, ids::kTypeCombo);
      RECT r = RectIn(depth, child);
      RECT height{0, 0, 0, 150};
      MapDialogRect(child, &height);
      if (type) {
        RECT t = RectIn(type, child);
        r.left = t.left;
        r.right = t.right;
      }
      r.bottom = r.top + std::max<LONG>(height.bottom, r.bottom - r.top);
      Place(depth, child, r);
    }
  }
  SendDlgItemMessageW(frame, ids::kTypeCombo, kComboSetMinVisible, 100, 0);
  SetWindowPos(frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void InitDialog(HWND child, SaveAsDialogRecord* r) {
  g_dialog.child = child;
  g_dialog.frame = GetParent(child);
  SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(r));
  HWND frame = g_dialog.frame;
  if (HWND cancel = GetDlgItem(frame, ids::kCancel)) {
    SetWindowLongPtrW(cancel, GWLP_ID, ids::kOptions);
    SetWindowTextW(cancel, u"Options");
  }
  g_dialog.previousFrameProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SaveAsFrameProc)));

  QuorvaneDEVMODE* dm = r->devmode;
  const bool email = IsUiTabsSwitchOn(dm, u"Display Email", nullptr) != FALSE;
  const bool sharePoint = IsUiTabsSwitchOn(dm, u"Display SharePoint", nullptr) != FALSE;
  if (!email) r->email = FALSE;
  if (!sharePoint) r->sharePoint = FALSE;
  SetCheck(child, ids::kView, r->view);
  SetCheck(child, ids::kOpenFolder, r->openFolder);
  SetCheck(child, ids::kSeparatePages, r->separatePages);
  SetCheck(child, ids::kAppend, r->append);
  SetCheck(child, ids::kRedirect, r->redirect);
  SetCheck(child, ids::kEmail, r->email);
  SetCheck(child, ids::kSharePoint, r->sharePoint);
  SetCheck(child, ids::kTextWatermark, r->textWatermark);
  SetCheck(child, ids::kImageWatermark, r->imageWatermark);
  SetCheck(child, ids::kEncryption, r->encryption);
  SetCheck(child, ids::kCoverPage, r->coverPage);
  SetCheck(child, ids::kOcr, r->ocr && r->ocrAvailable);
  if (!r->ocrAvailable) r->ocr = FALSE;
  Enable(child, ids::kEmail, email);
  Enable(child, ids::kEmailOptions, email);
  Enable(child, ids::kSharePoint, sharePoint);
  Enable(child, ids::kSharePointOptions, sharePoint);
  Enable(child, ids::kOcr, r->ocrAvailable);
  ApplyFormat(child, false);
  UpdateOptionButtons(child);

  if (HANDLE icon = LoadImageW(r->resources, MAKEINTRESOURCEW(146), IMAGE_ICON, 24, 24, 0))
    SendDlgItemMessageW(child, ids::kHelpIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  if (HANDLE icon = LoadImageW(r->resources, u"ICO_DRIVER", IMAGE_ICON, 32, 32, 0))
    SendMessageW(frame, WM_SETICON, kIconSmall, reinterpret_cast<LPARAM>(icon));
  LayOut(child);
}

void ShowFormatOptions(HWND frame) {
  SaveAsDialogRecord& r = *g_dialog.record;
  FormatOptionFlags kind{};
  ClassifyFormatOptions(g_dialog.format, g_dialog.depth, &kind);
  // HTML, XML, TIFF and JPEG have no options sheet here.
  if (kind.pdf36) ShowPdfSettingsSheet(r.resources, frame, r.devmode, r.printer, TRUE, 36);
  else if (kind.pdf40) ShowPdfSettingsSheet(r.resources, frame, r.devmode, r.printer, TRUE, 40);
  else if (kind.pdfA) ShowPdfASettingsSheet(r.resources, frame, r.devmode, r.printer, TRUE);
  else if (kind.imagePdf) ShowImagePdfOptions(r.resources, frame, r.devmode, g_dialog.depth, TRUE);
}

void AfterOptions(HWND child) {
  SaveAsDialogRecord& r = *g_dialog.record;
  int encryption = 0;
  REG_GetPdfDocumentEncryption(r.devmode, &encryption);
  r.encryption = RememberedSwitch(r.devmode, 14, encryption != 0);
  int prompt = 0;
  REG_GetPdfPromptUserForPassword(r.devmode, &prompt);
  r.passwordPrompt = RememberedSwitch(r.devmode, 107, prompt != 0);
  SetCheck(child, ids::kEncryption, r.encryption);
  if (r.encryption) SetCheck(child, ids::kCoverPage, false);
  ApplyCoverRules(child);
}

int RedirectPrinterCount(const QuorvaneDEVMODE* dm) {
  int count = 0;
  if (!RememberedInt(dm, kSaveAsIntPrinterCount, count)) REG_GetRedirectPrinterCount(dm, &count);
  return count;
}

// One SharePoint setting: the remembered text, else the printer's.
bool SharePointValueEmpty(const QuorvaneDEVMODE* dm, int number, BOOL (*printer)(const QuorvaneDEVMODE*, LPWSTR, DWORD*)) {
  WCHAR text[kPathChars] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  if (REG_GetSaveAsDefaultText(dm, number, text, &size)) return text[0] == 0;
  size = sizeof(text) - sizeof(WCHAR);
  std::fill(std::begin(text), std::end(text), WCHAR{0});
  // A value too long for the buffer is still a value.
  if (!printer(dm, text, &size)) return size <= sizeof(WCHAR);
  return text[0] == 0;
}

// FALSE keeps the dialog open.
bool ValidateChosenFile(HWND child, OPENFILENAMEW* ofn) {
  SaveAsDialogRecord& r = *g_dialog.record;
  QuorvaneDEVMODE* dm = r.devmode;
  HWND frame = g_dialog.frame;
  const SaveAsFormat* format = r.SelectedFormat();
  std::u16string file = ofn->lpstrFile;
  if (format) file = FixChosenExtension(file, format->extension, r.upperCaseExtensions);
  const FileNameProblem problem = CheckChosenFileName(file);
  if (problem == FileNameProblem::kTooLong || file.size() + 1 > ofn->nMaxFile) {
    ShowStrings(frame, 435, 436, MB_OK | MB_ICONWARNING);
    return false;
  }
  if (problem != FileNameProblem::kNone) {
    // The resource library names no text for these; the common dialog's own words serve.
    const std::u16string text = file + (problem == FileNameProblem::kDeviceName
                                            ? u"\nThis file name is reserved for a device."
                                            : u"\nThe file name is not valid.");
    const std::u16string caption = LoadText(r.resources, 233, kCaptionChars);
    MessageBoxW(frame, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    return false;
  }
  std::copy(file.begin(), file.end(), ofn->lpstrFile);
  ofn->lpstrFile[file.size()] = 0;

  if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES && !r.separatePages) {
    int answer = IDYES;
    if (r.overwriteWarning && !r.append) {
      const bool preview = REG_GetPostPrintPreviewWindow(dm) != FALSE;
      const bool pdfCover = Checked(child, ids::kCoverPage) && IsPdfCoverPageFormat(g_dialog.format);
      const bool encrypted = Checked(child, ids::kEncryption) && Enabled(child, ids::kEncryption);
      const UINT textId = (preview || pdfCover) ? 857 : encrypted ? 854 : 234;
      const std::u16string text = WithFileName(LoadText(r.resources, textId, kMessageChars), file);
      const std::u16string caption = LoadText(r.resources, 235, kShortTextChars);
      answer = FileExistsPrompt(frame, text.c_str(), caption.c_str(), kPromptFlags, TRUE, textId != 234);
    }
    if (answer == IDYES) {
      if (DataFileInt(r, u"Disable Output File Access Check") != 0 || CanOpenFileForWriting(file.c_str())) {
        r.appendedAtPrompt = TRUE;
      } else {
        ShowStrings(frame, 536, 235, MB_OK | MB_ICONWARNING, file);
        return false;
      }
    } else if (answer == IDNO) {
      if (!DeleteFileW(file.c_str())) {
        ShowStrings(frame, 535, 235, MB_OK | MB_ICONWARNING, file);
        return false;
      }
    } else {
      return false;
    }
  }
  if (r.redirect && RedirectPrinterCount(dm) == 0) REG_SetSaveAsDefaultText(dm, kSaveAsTextRedirectPromptTheUser, u"Yes");
  if (r.sharePoint) {
    const struct {
      int number;
      BOOL (*printer)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
      UINT textId;
    } kNeeded[] = {{31, &REG_GetSharePointServer, 217},
                   {33, &REG_GetSharePointUser, 271},
                   {34, &REG_GetSharePointPass, 220},
                   {32, &REG_GetSharePointDirectory, 221}};
    for (const auto& n : kNeeded) {
      if (SharePointValueEmpty(dm, n.number, n.printer)) {
        const std::u16string text = LoadText(r.resources, n.textId, kMessageChars);
        FileExistsPrompt(frame, text.c_str(), u"Warning", kWarningFlags, FALSE, FALSE);
        return false;
      }
    }
  }
  r.doNotShowAgain = Checked(child, ids::kDoNotShowAgain);
  return true;
}

void OnCommand(HWND child, int id, int code) {
  SaveAsDialogRecord& r = *g_dialog.record;
  QuorvaneDEVMODE* dm = r.devmode;
  if (id == ids::kColourDepth) {
    if (code != CBN_SELCHANGE) return;
    const LRESULT at = SendDlgItemMessageW(child, ids::kColourDepth, CB_GETCURSEL, 0, 0);
    if (at < 0) return;
    r.colourDepth = static_cast<DWORD>(SendDlgItemMessageW(child, ids::kColourDepth, CB_GETITEMDATA, at, 0)) & 3;
    g_dialog.depth = r.colourDepth;
    Enable(g_dialog.frame, ids::kOptions, FormatHasOptions(g_dialog.format, r.colourDepth));
    return;
  }
  if (code != BN_CLICKED) return;
  const bool on = Checked(child, id);
  const bool preview = REG_GetPostPrintPreviewWindow(dm) != FALSE;
  switch (id) {
    case ids::kView: r.view = on; break;
    case ids::kOpenFolder: r.openFolder = on; break;
    case ids::kRedirect:
      r.redirect = on;
      if (on) REG_SetSaveAsDefaultText(dm, kSaveAsTextRedirectPromptTheUser, u"Yes");
      UpdateOptionButtons(child);
      break;
    case ids::kEmail: r.email = on; UpdateOptionButtons(child); break;
    case ids::kSharePoint: r.sharePoint = on; UpdateOptionButtons(child); break;
    case ids::kTextWatermark: r.textWatermark = on; UpdateOptionButtons(child); break;
    case ids::kImageWatermark: r.imageWatermark = on; UpdateOptionButtons(child); break;
    case ids::kOcr: r.ocr = on; break;
    case ids::kSeparatePages:
      r.separatePages = on;
      if (on) {
        r.append = FALSE;
        SetCheck(child, ids::kAppend, false);
      }
      ApplyCoverRules(child);
      break;
    case ids::kAppend:
      if (!on) {
        r.append = FALSE;
      } else if (preview) {
        ShowStrings(child, 880, 865, MB_OK | MB_ICONWARNING);
        SetCheck(child, ids::kAppend, false);
      } else if (Checked(child, ids::kEncryption) && Enabled(child, ids::kEncryption)) {
        ShowStrings(child, 852, 853, MB_OK | MB_ICONWARNING);
        SetCheck(child, ids::kAppend, false);
      } else {
        r.append = TRUE;
        r.separatePages = FALSE;
        SetCheck(child, ids::kSeparatePages, false);
      }
      break;
    case ids::kEncryption:
      if (on && Checked(child, ids::kAppend)) {
        ShowStrings(child, 852, 853, MB_OK | MB_ICONWARNING);
        SetCheck(child, ids::kEncryption, false);
      } else if (on) {
        const BOOL given = ShowPdfPasswordPrompt(r.resources, dm, child, TRUE, r.jobId, TRUE);
        if (!given) {
          SetCheck(child, ids::kEncryption, false);
          r.encryption = FALSE;
        } else {
          r.encryption = TRUE;
          r.passwordPrompt = TRUE;
        }
      } else {
        r.encryption = FALSE;
      }
      ApplyCoverRules(child);
      break;
    case ids::kCoverPage:
      if (on && preview && REG_GetCoverPageStartBeforePrinting(dm)) {
        ShowStrings(child, 881, 785, MB_OK | MB_ICONWARNING);
        SetCheck(child, ids::kCoverPage, false);
      }
      ApplyCoverRules(child);
      break;
    case ids::kRedirectOptions:
      ShowRedirectSaveAsDialog(r.resources, child, r.printer, dm);
      break;
    case ids::kEmailOptions:
      ShowEmailSettingsDialog(r.resources, child, r.printer, dm, TRUE);
      break;
    case ids::kSharePointOptions:
      if (ShowSharePointDialog(r.resources, child, dm, TRUE) == kSharePointWithoutCredentials) {
        SetCheck(child, ids::kSharePoint, false);
        r.sharePoint = FALSE;
        UpdateOptionButtons(child);
      }
      break;
    case ids::kTextStampOptions:
      ShowTextStampDialogForSaveAs(r.resources, child, dm);
      break;
    case ids::kWatermarkOptions:
      ShowWatermarkSaveAsDialog(r.resources, child, r.printer, dm);
      break;
    case ids::kClose:
      PostMessageW(g_dialog.frame, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

INT_PTR Reply(HWND child, LRESULT value) {
  SetWindowLongPtrW(child, DWLP_MSGRESULT, value);
  return TRUE;
}

// ---- The file-exists prompt's thread ----
struct PromptJob {
  std::u16string text;
  std::u16string caption;
  UINT flags = 0;
  BOOL customButtons = FALSE;
  BOOL disableAppend = FALSE;
  int result = 0;
};
thread_local HHOOK t_promptHook = nullptr;
thread_local BOOL t_disableAppend = FALSE;
thread_local bool t_activating = false;

LRESULT CALLBACK PromptHook(int code, WPARAM wParam, LPARAM lParam) {
  // Activating the box from here comes back through the hook; that round only passes on.
  if (code == HCBT_ACTIVATE && t_promptHook && !t_activating) {
    HWND box = reinterpret_cast<HWND>(wParam);
    t_activating = true;
    SetDlgItemTextW(box, IDYES, u"Append");
    if (t_disableAppend) EnableWindow(GetDlgItem(box, IDYES), FALSE);
    SetDlgItemTextW(box, IDNO, u"Overwrite");
    SetDlgItemTextW(box, IDCANCEL, u"Cancel");
    SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetActiveWindow(box);
    t_activating = false;
    HHOOK hook = t_promptHook;
    t_promptHook = nullptr;
    const LRESULT next = CallNextHookEx(hook, code, wParam, lParam);
    UnhookWindowsHookEx(hook);
    return next;
  }
  return CallNextHookEx(t_promptHook, code, wParam, lParam);
}

DWORD WINAPI PromptThread(LPVOID parameter) {
  auto* job = static_cast<PromptJob*>(parameter);
  UINT flags = job->flags;
  if (job->customButtons) {
    t_disableAppend = job->disableAppend;
    t_promptHook = SetWindowsHookExW(WH_CBT, &PromptHook, nullptr, GetCurrentThreadId());
    flags = (flags & ~MB_TYPEMASK) | MB_YESNOCANCEL;
  }
  job->result = MessageBoxW(nullptr, job->text.c_str(), job->caption.c_str(), flags | MB_TOPMOST);
  if (t_promptHook) {
    UnhookWindowsHookEx(t_promptHook);
    t_promptHook = nullptr;
  }
  return 0;
}

}  // namespace

int FileExistsPrompt(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags, BOOL customButtons, BOOL disableAppend) {
  HWND parent = owner ? GetParent(owner) : nullptr;
  if (owner) EnableWindow(owner, FALSE);
  if (parent) EnableWindow(parent, FALSE);
  PromptJob job{text ? text : u"", caption ? caption : u"", flags, customButtons, disableAppend, IDCANCEL};
  HANDLE thread = CreateThread(nullptr, 0, &PromptThread, &job, 0, nullptr);
  if (thread) {
    // The printing thread keeps its own windows alive while the question is open.
    while (WaitForSingleObject(thread, 10) == WAIT_TIMEOUT) {
      MSG msg{};
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    CloseHandle(thread);
  }
  if (parent) EnableWindow(parent, TRUE);
  if (owner) EnableWindow(owner, TRUE);
  return job.result;
}

UINT_PTR CALLBACK SaveAsDlgHookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEW*>(lParam);
    auto* r = ofn ? reinterpret_cast<SaveAsDialogRecord*>(ofn->lCustData) : nullptr;
    if (!r) return FALSE;
    InitDialog(hwnd, r);
    return TRUE;
  }
  if (!g_dialog.record || hwnd != g_dialog.child) return FALSE;
  switch (message) {
    case WM_SHOWWINDOW:
      SetWindowPos(g_dialog.frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      return FALSE;
    case WM_NOTIFY: {
      auto* note = reinterpret_cast<OFNOTIFYW*>(lParam);
      if (!note) return FALSE;
      if (note->hdr.code == CDN_TYPECHANGE && note->lpOFN) {
        g_dialog.record->formatIndex = static_cast<int>(note->lpOFN->nFilterIndex);
        g_dialog.format = g_dialog.record->SelectedCode();
        ApplyFormat(hwnd, true);
        return TRUE;
      }
      if (note->hdr.code == CDN_FILEOK && note->lpOFN) return Reply(hwnd, ValidateChosenFile(hwnd, note->lpOFN) ? 0 : 1);
      return FALSE;
    }
    case WM_COMMAND:
      OnCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      drvui::HelpIconMouse(hwnd, message, lParam, g_dialog.record->printer, kSaveAsHelpTopic);
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK SaveAsFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == ids::kOptions && HIWORD(wParam) == BN_CLICKED && g_dialog.record) {
    ShowFormatOptions(hwnd);
    AfterOptions(g_dialog.child);
  }
  return g_dialog.previousFrameProc ? CallWindowProcW(g_dialog.previousFrameProc, hwnd, message, wParam, lParam)
                                    : DefWindowProcW(hwnd, message, wParam, lParam);
}

int ShowSaveAsDialog(HANDLE printer, QuorvaneDEVMODE* devmode, DWORD jobId, LPCWSTR documentName, HMODULE resources) {
  WCHAR printerName[kPathChars] = {};
  GetPrinterNameForDevMode(devmode, printerName, sizeof(printerName));
  std::u16string title = documentName ? documentName : u"";
  CleanDocumentTitle(devmode, title);
  if (!resources) return -1;
  if (!devmode) return 0;
  const std::u16string caption = LoadText(resources, 233, kCaptionChars);

  SaveAsDialogRecord record;
  record.printer = printer;
  record.resources = resources;
  record.jobId = jobId;
  record.devmode = devmode;
  std::u16string filter;
  int selected = -1;
  GetFileFormats(printer, devmode, resources, filter, selected, record.formats);
  int remembered = 0;
  if (RememberedInt(devmode, kSaveAsIntFileFormat, remembered)) {
    record.formatIndex = 0;
    for (std::size_t i = 0; i < record.formats.size(); ++i)
      if (record.formats[i].code == static_cast<DWORD>(remembered)) record.formatIndex = static_cast<int>(i) + 1;
  } else {
    record.formatIndex = selected + 1;
  }

  std::vector<WCHAR> folder(kPathChars, 0);
  DWORD size = kPathChars * sizeof(WCHAR) - sizeof(WCHAR);
  // A job sent here because its output folder was refused (missing or not writable) starts in
  // the user's documents, named after the document: the naming methods work in the refused
  // folder (a counter, a unique name there) and would propose nothing usable.
  int forced = 0;
  const bool refusedFolder = REG_GetSaveAsJobInt(devmode, kSaveAsIntForceSaveAsDialog, jobId, &forced) && forced == 1;
  if (refusedFolder) {
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder.data())))
      folder[0] = 0;
  } else if (!REG_GetSaveAsDefaultText(devmode, kSaveAsTextOutputPath, folder.data(), &size)) {
    std::fill(folder.begin(), folder.end(), WCHAR{0});
    if (ExpandOutputPath(devmode, DEVMODE_GetOutputDirectory(devmode), folder.data()) != kPathExpanded) folder[0] = 0;
  }
  const std::u16string folderText = folder.data();
  std::u16string name =
      refusedFolder ? DocumentFileName(title) : GetDefaultSaveAsFileName(devmode, printerName, title, folderText.c_str());
  // A method that gives no name (its unique name cannot be made in a missing folder, an empty
  // stored name) would leave the user a dialog whose default answer is a cancel.
  if (name.empty()) name = DocumentFileName(title);
  FillRecord(record, devmode);

  std::vector<WCHAR> file(kFileBufferChars, 0);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kFileBufferChars - 1), file.begin());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = nullptr;
  ofn.hInstance = resources;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(std::max(record.formatIndex, 0));
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = kFileBufferChars;
  ofn.lpstrInitialDir = folderText.c_str();
  ofn.lpstrTitle = caption.c_str();
  ofn.Flags = kDialogFlags;
  ofn.lpfnHook = &SaveAsDlgHookProc;
  ofn.lpTemplateName = u"IDD_SAVEAS_DLG";
  ofn.lCustData = reinterpret_cast<LPARAM>(&record);

  bool accepted = false;
  std::u16string chosen;
  {
    std::lock_guard<std::recursive_mutex> lock(g_saveAsLock);
    const DialogState outer = g_dialog;
    g_dialog = DialogState{};
    g_dialog.devmode = devmode;
    g_dialog.record = &record;
    g_dialog.format = record.SelectedCode();
    g_dialog.depth = record.colourDepth;
    int skip = 0;
    if (RememberedInt(devmode, 103, skip) && skip > 0) {
      const SaveAsFormat* format = record.SelectedFormat();
      std::u16string extension = format ? format->extension : std::u16string(GetDefaultExtension(devmode));
      if (record.upperCaseExtensions && !extension.empty()) CharUpperBuffW(extension.data(), static_cast<DWORD>(extension.size()));
      chosen = folderText;
      if (!chosen.empty() && chosen.back() != u'\\') chosen += u'\\';
      chosen += name + u"." + extension;
      // A remembered choice that names no usable file (a long title, a device name) is put to
      // the user after all rather than handed on.
      accepted = CheckChosenFileName(chosen) == FileNameProblem::kNone;
      if (accepted) {
        record.separatePages = FALSE;
        record.append = FALSE;
        record.doNotShowAgain = TRUE;
      }
    }
    if (!accepted) {
      accepted = GetSaveFileNameW(&ofn) != FALSE;
      if (accepted) chosen = ofn.lpstrFile;
    }
    g_dialog = outer;
  }

  if (accepted) {
    WriteSaveAsResults(devmode, jobId, printer, record, chosen);
    return (record.view || record.openFolder || record.redirect || record.email || record.sharePoint) ? 2 : 1;
  }
  if (CommDlgExtendedError() == 0) REG_SetSaveAsJobInt(devmode, kSaveAsIntCancelWasPressed, jobId, 1);
  return 0;
}
