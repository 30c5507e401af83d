// The cover-page dialog of the Start application page: whether a job gets a cover page, the
// default one or one chosen at printing, which program fills it in and when.
#include <drvui/cover_pages.h>

#include <string>
#include <vector>

#include <drvui/utilities.h>
#include <settings/settings.h>
#include <win/shellapi.h>
#include <win/shlwapi.h>

#include "sheet/file_format_page.h"
#include "sheet/sheet_services.h"
#include "sheet/sheet_controls.h"

namespace {

constexpr int kFormatName = 1771, kNoCoverPage = 1772, kUseDefault = 1233, kChooseAtPrinting = 1249,
              kDefaultLabel = 1779, kFormName = 1768, kChoose = 1634, kFillerLabel = 1778, kFiller = 1769,
              kWhenLabel = 1777, kBefore = 1308, kAfter = 1309, kNoFiller = 1310, kMoreLabel = 1780,
              kDownloadLink = 1781, kDownloadInfo = 1782;
// Inclusive range of control ids whose static text WM_CTLCOLORSTATIC paints on the shade brush,
// together with kFormName; it starts at kFormatName and takes in kNoCoverPage as well.
constexpr int kShadedFirst = 1771, kShadedLast = 1776;
constexpr DWORD kCoverPageBytes = 520;
constexpr DWORD kFormatNameChars = 100;
constexpr DWORD kMessageChars = 1024;
constexpr DWORD kCaptionChars = 256;
// Used both as the text background and for the brush made in ShowCoverPageFillerDialog, so the
// shaded statics have one colour behind and around their text.
constexpr COLORREF kShade = 0xE3E3E3;
constexpr COLORREF kLinkColour = RGB(0, 0, 255);
// String resource ids loaded through Say; kCaption is the title of every message box this dialog
// shows.
constexpr UINT kCaption = 785, kNoneChosen = 784, kFileMissing = 783, kPreviewBeforePrinting = 881;
constexpr const char16_t* kTiffFiller = u"Quorvane Form Filler";
constexpr const char16_t* kNoApplication = u"No application found";
constexpr const char16_t* kBlankForm = u"Fax Cover - Blank";
constexpr const char16_t* kDownloadPage = u"https://www.quorvane.com/cover-page-filler/download";


using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;
void Show(HWND dialog, int id, bool on) { ShowWindow(GetDlgItem(dialog, id), on ? SW_SHOW : SW_HIDE); }

// Null until WM_INITDIALOG stores the state pointer, so every handler that needs the state checks
// it first.
CoverPageDialogState* StateOf(HWND dialog) { return reinterpret_cast<CoverPageDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

bool IsPdfFormat(const CoverPageDialogState& s) { return IsPdfCoverPageFormat(DEVMODE_GetFileFormat(s.devmode)) != FALSE; }

// The buffer has one extra zeroed slot, so the result stays terminated when the string is cut at
// chars; a failed load leaves it all zero and gives an empty string.
std::u16string LoadText(HMODULE resources, UINT id, DWORD chars) {
  std::vector<WCHAR> text(chars + 1, 0);
  LoadStringW(resources, id, text.data(), static_cast<int>(chars));
  return text.data();
}

void Say(const CoverPageDialogState& s, HWND dialog, UINT textId, UINT style) {
  MessageBoxW(dialog, LoadText(s.resources, textId, kMessageChars).c_str(), LoadText(s.resources, kCaption, kCaptionChars).c_str(),
              style);
}

// Compares only the tail, ignoring case: "Form.PDF" against ".pdf" has 8 >= 4 characters, compares
// ".PDF" and matches. A text shorter than the ending is false without indexing before its start.
bool EndsWithIgnoringCase(const std::u16string& text, const char16_t* end) {
  const std::u16string tail = end;
  return text.size() >= tail.size() && lstrcmpiW(text.c_str() + (text.size() - tail.size()), tail.c_str()) == 0;
}

// A path that names a directory counts as missing, as does any path GetFileAttributesW cannot
// read.
bool FileExists(LPCWSTR path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program that fills a PDF form in is the user's PDF viewer.
std::u16string PdfViewerName() {
  WCHAR name[MAX_PATH] = {};
  DWORD chars = MAX_PATH;
  // A failed query or an empty friendly name falls back to the no-application text, so the filler
  // box never stays blank.
  if (AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_FRIENDLYAPPNAME, u".pdf", nullptr, name, &chars) != S_OK || !name[0])
    return kNoApplication;
  return std::u16string(name) + u" (User default PDF Viewer)";
}

void ShowFormName(HWND dialog, const CoverPageDialogState& s) {
  WCHAR name[kFormPathChars] = {};
  // A stored path whose file is gone shows "None", the same as no path at all.
  if (s.path[0] && FileExists(s.path)) GetFormDisplayName(s.path, name, kFormPathChars);
  SetDlgItemTextW(dialog, kFormName, name[0] ? name : u"None");
}

// Besides enabling, this sets s.usePdfViewer when on, which OnOk and the Choose button write to
// the devmode. Turning off leaves usePdfViewer as it was.
void EnableCoverPageControls(HWND dialog, CoverPageDialogState& s, bool on) {
  for (int id : {kChoose, kDefaultLabel, kFillerLabel, kFiller, kWhenLabel, kDownloadLink, kMoreLabel, kNoFiller, kAfter})
    Enable(dialog, id, on);
  const bool pdf = IsPdfFormat(s);
  if (!on) {
    Enable(dialog, kBefore, false);
    // The download note stays visible for PDF formats even while the other controls are disabled.
    Show(dialog, kDownloadInfo, pdf);
  } else if (pdf) {
    s.usePdfViewer = TRUE;
    Enable(dialog, kBefore, false);
    Show(dialog, kDownloadInfo, true);
  } else {
    SetDlgItemTextW(dialog, kFiller, kTiffFiller);
    s.usePdfViewer = FALSE;
    Enable(dialog, kBefore, true);
    Show(dialog, kDownloadInfo, false);
  }
}

void InitDialog(HWND dialog, CoverPageDialogState& s) {
  QuorvaneDEVMODE* dm = s.devmode;
  CreateControlTooltips(u"COVERPAGE_FILLER_DIALOG", dialog, s.printer, s.resources, dm, FALSE);
  const auto font = [&](int id, HFONT f) {
    if (f) SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  };
  font(kDownloadLink, s.underlined);
  font(kFormatName, s.bold);
  font(kFormName, s.bold);
  font(kNoCoverPage, s.italic);
  const DWORD format = DEVMODE_GetFileFormat(dm);
  const OutputFormat* f = GetOutputFormat(format);
  // A format without an entry in the output-format table shows an empty name.
  SetDlgItemTextW(dialog, kFormatName, f ? LoadText(s.resources, f->stringId, kFormatNameChars).c_str() : u"");
  // The filler takes PDF forms for the PDF kinds and TIFF forms for the TIFF kinds, nothing else.
  if (!IsPdfCoverPageFormat(format) && !IsTiffCoverPageFormat(format)) {
    // Both boxes are unticked and disabled here, so OK takes the branch in OnOk that only switches
    // cover pages off.
    Show(dialog, kNoCoverPage, true);
    for (int id : {kChooseAtPrinting, kUseDefault}) {
      Enable(dialog, id, false);
      Check(dialog, id, false);
    }
    EnableCoverPageControls(dialog, s, false);
    CenterDialog(dialog);
    return;
  }
  const bool pdf = IsPdfFormat(s);
  Show(dialog, kNoCoverPage, false);
  Show(dialog, kDownloadLink, false);
  SetDlgItemTextW(dialog, kFiller, pdf ? PdfViewerName().c_str() : kTiffFiller);
  Enable(dialog, kChooseAtPrinting, true);
  Enable(dialog, kUseDefault, true);
  const bool enabled = REG_GetCoverPageEnableCoverPage(dm) != 0;
  const bool useDefault = REG_GetCoverPageEnableDefaultCoverPage(dm) != 0;
  // Stored flags map to at most one ticked box: enabled with default gives kUseDefault, enabled
  // alone gives kChooseAtPrinting, disabled gives neither.
  Check(dialog, kUseDefault, enabled && useDefault);
  Check(dialog, kChooseAtPrinting, enabled && !useDefault);

  // The size is in bytes and leaves one WCHAR free for a terminator; a failed read clears the
  // path.
  DWORD size = sizeof(s.path) - sizeof(WCHAR);
  if (!REG_GetCoverPageDefaultCoverPage(dm, s.path, &size)) s.path[0] = 0;
  const std::u16string stored = s.path;
  // A stored form of the other kind is dropped, e.g. "C:\Forms\a.tif" while the format is a PDF
  // kind.
  const bool fits = pdf ? EndsWithIgnoringCase(stored, u".pdf")
                        : EndsWithIgnoringCase(stored, u".tif") || EndsWithIgnoringCase(stored, u".tiff");
  if (!fits) s.path[0] = 0;
  // Without a usable stored form, the blank form in the common forms directory is tried:
  // "D:\Forms" becomes "D:\Forms\" plus kBlankForm plus ".pdf" or ".tif". It is taken only if it
  // fits in s.path and exists.
  if (!s.path[0]) {
    WCHAR common[kFormPathChars] = {};
    DWORD bytes = sizeof(common) - sizeof(WCHAR);
    if (!REG_GetCoverPageCommonFormsDirectory(dm, common, &bytes)) common[0] = 0;
    std::u16string blank = common;
    if (blank.empty() || blank.back() != u'\\') blank += u'\\';
    blank += kBlankForm;
    blank += pdf ? u".pdf" : u".tif";
    if (blank.size() < std::size(s.path) && FileExists(blank.c_str())) lstrcpynW(s.path, blank.c_str(), static_cast<int>(std::size(s.path)));
  }
  ShowFormName(dialog, s);
  if (REG_GetCoverPageShowCoverPageFiller(dm)) {
    // PDF forms are always filled after printing, whatever the stored start-before flag says.
    if (pdf) {
      Check(dialog, kAfter, true);
      Check(dialog, kBefore, false);
    } else {
      const bool before = REG_GetCoverPageStartBeforePrinting(dm) != 0;
      Check(dialog, kBefore, before);
      Check(dialog, kAfter, !before);
    }
    Check(dialog, kNoFiller, false);
  } else {
    Check(dialog, kNoFiller, true);
    Check(dialog, kBefore, false);
    Check(dialog, kAfter, false);
  }
  // Controls follow the stored enable flag, not the ticked boxes, though the two agree after the
  // checks above.
  EnableCoverPageControls(dialog, s, enabled);
  CenterDialog(dialog);
}

void OnOk(HWND dialog, CoverPageDialogState& s) {
  QuorvaneDEVMODE* dm = s.devmode;
  // With neither box ticked, only the enable flag is written; the stored form and filler settings
  // stay as they were.
  if (!Checked(dialog, kUseDefault) && !Checked(dialog, kChooseAtPrinting)) {
    REG_SetCoverPageEnableCoverPage(dm, 0);
    EndDialog(dialog, IDOK);
    return;
  }
  // Missing or vanished forms keep the dialog open after the message, so the user can choose again
  // or cancel.
  if (!s.path[0]) {
    Say(s, dialog, kNoneChosen, MB_ICONINFORMATION);
    return;
  }
  if (!FileExists(s.path)) {
    Say(s, dialog, kFileMissing, MB_ICONINFORMATION);
    return;
  }
  REG_SetCoverPageDefaultCoverPage(dm, s.path);
  REG_SetCoverPageEnableDefaultCoverPage(dm, Checked(dialog, kUseDefault) ? 1 : 0);
  REG_SetCoverPageStartBeforePrinting(dm, Checked(dialog, kBefore) ? 1 : 0);
  // The flag is stored inverted: ticking kNoFiller writes 0.
  REG_SetCoverPageShowCoverPageFiller(dm, Checked(dialog, kNoFiller) ? 0 : 1);
  REG_SetCoverPageShowPdfCoverPages(dm, s.usePdfViewer ? 1 : 0);
  REG_SetCoverPageEnableCoverPage(dm, 1);
  EndDialog(dialog, IDOK);
}

// The caller owns the returned font; ShowCoverPageFillerDialog deletes each one it made after the
// dialog ends.
HFONT MakeFont(LONG height, LONG weight, BOOL italic, BOOL underline) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  font.lfItalic = italic ? 1 : 0;
  font.lfUnderline = underline ? 1 : 0;
  font.lfCharSet = ANSI_CHARSET;
  lstrcpynW(font.lfFaceName, u"Microsoft Sans Serif", LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

// A negative height asks for character height. At 96 dpi, 8 points give -MulDiv(8, 96, 72) = -11,
// since MulDiv rounds 10.67 up. Without a screen DC, 96 dpi is assumed.
LONG PointsToHeight(int points) {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return -MulDiv(points, dpi, 72);
}

}  // namespace

INT_PTR CALLBACK CoverPageFillerDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs for every message, before the state is known and whatever the handlers below do.
  ForwardCommandToBalloon(dialog, message, wParam, lParam);
  CoverPageDialogState* s = StateOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      s = reinterpret_cast<CoverPageDialogState*>(lParam);
      // A missing state or devmode closes the dialog at once with IDCANCEL.
      if (!s || !s->devmode) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      InitDialog(dialog, *s);
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      if (!s) return FALSE;
      HDC dc = reinterpret_cast<HDC>(wParam);
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      // Only the download link gets the link colour; the other statics use the button text colour.
      SetTextColor(dc, id == kDownloadLink ? kLinkColour : GetSysColor(COLOR_BTNTEXT));
      if (id == kFormName || (id >= kShadedFirst && id <= kShadedLast)) {
        SetBkColor(dc, kShade);
        // The brush belongs to the state and must outlive the dialog, which is why it is deleted
        // only after DialogBoxParamW returns.
        return reinterpret_cast<INT_PTR>(s->brush);
      }
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == GetDlgItem(dialog, kDownloadLink)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // DWLP_MSGRESULT TRUE keeps the default handler from replacing the hand cursor.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND: {
      if (!s) return FALSE;
      const int id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      switch (id) {
        case kUseDefault:
        case kChooseAtPrinting:
          // Notifications other than clicks are ignored.
          if (code != BN_CLICKED) return TRUE;
          // Two boxes of which at most one is ticked.
          if (Checked(dialog, id)) Check(dialog, id == kUseDefault ? kChooseAtPrinting : kUseDefault, false);
          // The rest of the dialog is usable only while one of the two boxes is ticked.
          EnableCoverPageControls(dialog, *s, Checked(dialog, kUseDefault) || Checked(dialog, kChooseAtPrinting));
          return TRUE;
        case kBefore:
          // Starting before printing clashes with the post-print preview window, so the choice is
          // turned back to after with a warning.
          if (code == BN_CLICKED && REG_GetPostPrintPreviewWindow(s->devmode)) {
            Say(*s, dialog, kPreviewBeforePrinting, MB_ICONWARNING);
            Check(dialog, kBefore, false);
            Check(dialog, kAfter, true);
          }
          return TRUE;
        case kChoose:
          if (code != BN_CLICKED) return TRUE;
          // The devmode gets the current viewer choice before it is handed to ShowFormList; s.path
          // goes to ShowFormList too, and the shown name is read back from it afterwards.
          REG_SetCoverPageShowPdfCoverPages(s->devmode, s->usePdfViewer ? 1 : 0);
          ShowFormList(s->resources, dialog, s->devmode, TRUE, TRUE, s->path);
          ShowFormName(dialog, *s);
          return TRUE;
        case kDownloadLink:
          if (code == STN_CLICKED) ShellExecuteW(dialog, u"open", kDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
          return TRUE;
        case IDOK:
          OnOk(dialog, *s);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// Null owner, devmode or resources returns FALSE without showing anything; otherwise the result is
// TRUE only when the dialog ends with IDOK.
BOOL ShowCoverPageFillerDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer) {
  if (!owner || !devmode || !resources) return FALSE;
  CoverPageDialogState state;
  state.resources = resources;
  state.devmode = devmode;
  state.printer = printer;
  const LONG eightPoints = PointsToHeight(8);
  state.bold = MakeFont(eightPoints, FW_BOLD, FALSE, FALSE);
  state.italic = MakeFont(eightPoints, FW_NORMAL, TRUE, FALSE);
  // This height is in logical units, not points, unlike the bold and italic fonts.
  state.underlined = MakeFont(14, FW_NORMAL, FALSE, TRUE);
  state.brush = CreateSolidBrush(kShade);
  const INT_PTR result = DialogBoxParamW(resources, u"COVERPAGE_FILLER_DIALOG", owner, CoverPageFillerDlgProc,
                                         reinterpret_cast<LPARAM>(&state));
  // Objects whose creation failed are null and skipped.
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(state.bold), static_cast<HGDIOBJ>(state.italic),
                         static_cast<HGDIOBJ>(state.underlined), static_cast<HGDIOBJ>(state.brush)})
    if (object) DeleteObject(object);
  return result == IDOK ? TRUE : FALSE;
}
