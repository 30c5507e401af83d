// The General page: paper, orientation and rotation, resolution, fax header, the pages to print,
// the preview window, and the doors to the papers and resolution editors, the pages-per-sheet
// and overlay dialogs and the about box.
#include "sheet/general_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <drvui/message_boxes.h>
#include <drvui/services.h>
#include <drvui/utilities.h>
#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/prsht.h>

#include "sheet/property_sheet.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

using drvui_internal::CloseDialog;

namespace {

// Drives a printer-settings property page and two small modal dialogs, all of which edit the
// working DEVMODE held in the sheet context. On WM_INITDIALOG, GenericDlgProc creates a
// GeneralPageState, keeps it as a window property and fills every control from the DEVMODE through
// FillGeneralPage. Each WM_COMMAND writes one setting back and redraws the controls that depend on
// it, and leaving the page runs CheckGeneralPage. Paper records are copied from a shared cached
// list between LockPaperList and UnlockPaperList. Pixel sizes depend on paper, resolution and
// orientation together, so a change to any of the three re-applies the selected paper. The
// pages-per-sheet and overlay dialogs reach the DEVMODE through a stack record passed as the
// dialog parameter, and write to it only on OK.
constexpr int kPaperList = 113, kPortrait = 108, kLandscape = 109, kOrientationIcon = 102, kRotatePaper = 1010,
              kRotation = 1307, kPaperWidth = 110, kPaperHeight = 111, kUnitInch = 115, kUnitMm = 116,
              kUnitPixel = 117, kResolution = 1011, kCustomX = 1000, kCustomY = 1001, kForceDpi = 1130,
              kForcePaper = 1249, kFaxHeader = 112, kMemorySize = 1014, kMemoryUnit = 1016, kAllPages = 1308,
              kSelectedPages = 1309, kPageSelection = 1310, kPreview = 1787, kOverlayButton = 1788,
              kPreviewLabel = 1789, kPreviewHelp = 1273, kNUpButton = 1302, kNUpLabel = 1704, kNUpHelp = 1271,
              kEditPapers = 1067, kEditResolutions = 1068, kAbout = 89, kDebugIcon = 1261, kDebugText = 1383;

// Help topic number passed to HandleHelpIconMouse when the page's help icons are hovered or
// clicked.
constexpr int kHelpTopic = 4;
// A one-shot timer started at the end of InitGeneralPage. Its WM_TIMER handler kills it and then
// decides the restore-defaults visibility, so that decision runs after initialisation has returned
// rather than inside WM_INITDIALOG.
constexpr UINT_PTR kApplyButtonTimer = 1;
constexpr UINT kApplyButtonDelay = 100;
// EM_LIMITTEXT limits set in InitGeneralPage: 6 characters for paper width and height, 2 for the
// fax header, and 4 for each custom DPI edit, which is enough for the 3000 maximum.
constexpr int kDimensionChars = 6, kFaxHeaderChars = 2, kDpiChars = 4;
// The setter of "Selected Pages" keeps at most 259 characters: the edit takes no more.
constexpr int kPageSelectionChars = 259;
// Read buffers are larger than the edit limits, so a full edit is always read whole. The +1 at
// each use leaves room for the terminator.
constexpr int kPageSelectionReadChars = 1024;
constexpr int kFaxReadChars = 128;
constexpr int kResolutionNameRead = 256;
// Custom DPI range. It is enforced by SetCustomDPI and ClampCustomDpi, and
// ComputeShownPaperDimensions also uses it as a floor so that a zero DPI is never a divisor.
constexpr int kMinDpi = 50, kMaxDpi = 3000;

// String resource ids, loaded from the context's ResourceLibrary by Message or
// ShowResourceMessageBox.
constexpr UINT kMsgBadDpi = 73, kMsgDpiCaption = 779, kMsgDpiDiffer = 778, kMsgFaxNotNumber = 131,
               kMsgBadPages = 803, kMsgPagesCaption = 804, kMsgNUpRefused = 839, kMsgNUpCaption = 840,
               kMsgPreviewCaption = 877, kMsgPreviewMerged = 878, kMsgPreviewCover = 879, kMsgNoOverlay = 873,
               kMsgOverlayCaption = 874;

// Parallel to kRotationData: entry i of the rotation box shows kRotationTexts[i] and carries
// kRotationData[i] as item data.
constexpr const WCHAR* kRotationTexts[] = {u"0\u00B0", u"90\u00B0", u"180\u00B0", u"270\u00B0"};
// The stored values do not equal the box positions. 90° is stored as 3 and 270° as 1, so
// ShowOrientation searches for the stored value; a stored 1 selects position 3, "270°".
constexpr int kRotationData[] = {0, 3, 2, 1};
// Property name under which the page's GeneralPageState pointer lives. InitGeneralPage sets it,
// and WM_DESTROY removes it and then deletes the state.
constexpr const WCHAR kStateProperty[] = u"QvGeneralPage";

// What the page keeps beside the sheet's context: its copy of the process's paper list (item
// data of 113 indexes it) and the resolution list it shows.
struct GeneralPageState {
  // Item data in the paper box holds an index into this vector. Records that are not Available are
  // skipped when filling, so a box position and a vector index differ once any paper is hidden.
  std::vector<PaperRecord> papers;
  // Rebuilt by FillResolutionCombo and OnEditResolutions; only entries marked Visible reach the
  // resolution box.
  ResolutionList resolutions;
};

// Null before InitGeneralPage sets the property, or when BeginPageInit failed; GenericDlgProc then
// returns FALSE for every later message.
GeneralPageState* PageState(HWND page) { return static_cast<GeneralPageState*>(GetPropW(page, kStateProperty)); }

// Rounds halves toward positive infinity: 2.5 gives 3, and -2.5 gives -2.
LONG RoundHalfUp(double value) { return static_cast<LONG>(std::floor(value + 0.5)); }

int Message(PropertySheetContext* context, HWND owner, UINT text, UINT caption, UINT style) {
  return ShowResourceMessageBox(context->ResourceLibrary, owner, text, caption, style);
}

void ShowControl(HWND page, int id, bool show) { ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE); }
void EnableControl(HWND page, int id, bool enable) { EnableWindow(GetDlgItem(page, id), enable ? TRUE : FALSE); }

using drvui_internal::Checked;

bool FaxOutput(const QuorvaneDEVMODE* devmode) { return DEVMODE_IsFaxOutputEnabled(devmode) != 0; }

// ---- Papers ----

const PaperRecord* SelectedPaper(HWND page, const GeneralPageState* state) {
  // No selection gives null. Item data outside the vector's bounds, for example after
  // state->papers was replaced by a shorter list, also gives null instead of an out-of-range
  // access.
  const LRESULT selection = SendDlgItemMessageW(page, kPaperList, CB_GETCURSEL, 0, 0);
  if (selection == CB_ERR) return nullptr;
  const LRESULT index = SendDlgItemMessageW(page, kPaperList, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0);
  if (index < 0 || static_cast<std::size_t>(index) >= state->papers.size()) return nullptr;
  // The pointer stays valid only until state->papers is reassigned, which RefreshPaperList and the
  // restore-defaults command do.
  return &state->papers[static_cast<std::size_t>(index)];
}

bool IsSelectedPaperInPixels(HWND page, const GeneralPageState* state) {
  const PaperRecord* paper = SelectedPaper(page, state);
  return paper && paper->nUnits == kPaperUnitPixels;
}

// An empty list returns before CB_RESETCONTENT, so the box keeps whatever entries it had.
void FillPaperSizes(HWND page, SHORT currentCode, const std::vector<PaperRecord>& papers) {
  if (papers.empty()) return;
  HWND list = GetDlgItem(page, kPaperList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  int current = -1, letter = -1;
  for (std::size_t i = 0; i < papers.size(); ++i) {
    if (!papers[i].Available) continue;
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(papers[i].Title));
    if (at < 0) continue;  // a full box keeps the papers it has
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    // The current code goes through WORD before the comparison, so a negative SHORT paper code
    // such as -1 is matched as 65535.
    if (current < 0 && papers[i].WindowsPaperCode == static_cast<DWORD>(static_cast<WORD>(currentCode)))
      current = static_cast<int>(at);
    // Remembers the first entry whose Windows paper code is 1 (DMPAPER_LETTER) as the fallback.
    if (letter < 0 && papers[i].WindowsPaperCode == 1) letter = static_cast<int>(at);
  }
  // Prefers the entry matching the DEVMODE's paper, then that fallback, then position 0. If no
  // paper was Available the box is empty and ends up with no selection.
  const int selection = current >= 0 ? current : letter >= 0 ? letter : 0;
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Returns the first checked unit button, or 0 when none is checked; ComputeShownPaperDimensions
// then takes its default case and shows 0 × 0.
int CheckedUnitButton(HWND page) {
  for (int id : {kUnitInch, kUnitMm, kUnitPixel}) {
    if (Checked(page, id)) return id;
  }
  return 0;
}

// The width and height edits are display-only and are disabled on every call, while the three unit
// buttons are re-enabled. Numbers are written as signed values.
void ShowPaperDimensions(HWND page, const QuorvaneDEVMODE* devmode, BOOL pixelPaper) {
  LONG width = 0, height = 0;
  ComputeShownPaperDimensions(devmode, pixelPaper, CheckedUnitButton(page), &width, &height);
  EnableControl(page, kPaperWidth, false);
  EnableControl(page, kPaperHeight, false);
  for (int id : {kUnitInch, kUnitMm, kUnitPixel}) EnableControl(page, id, true);
  SetDlgItemInt(page, kPaperWidth, static_cast<UINT>(width), TRUE);
  SetDlgItemInt(page, kPaperHeight, static_cast<UINT>(height), TRUE);
}

void ApplySelectedPaperToDevMode(HWND page, PropertySheetContext* context, const GeneralPageState* state) {
  // Recomputes the physical size in tenths of a millimetre and the pixel size for the current DPI
  // and orientation. It does nothing without a selection.
  if (const PaperRecord* paper = SelectedPaper(page, state)) ApplyPaperRecordToDevMode(context->WorkingDevMode, *paper);
}

void ShowPageMemorySize(HWND page, const QuorvaneDEVMODE* devmode) {
  int bits = 1;
  // Colour formats 1 and 2 count as 8 bits per pixel, format 3 as 24, and any other value as 1.
  switch (DEVMODE_GetColorModeFormat(devmode)) {
    case 1:
    case 2:
      bits = 8;
      break;
    case 3:
      bits = 24;
      break;
    default:
      bits = 1;
  }
  // Worked example: 2480 × 3508 pixels at 24 bits is 26,099,520 bytes. That is 25,487.8 KB, and
  // after a second division 24.89 MB, which is shown as "24" with "MB".
  double size = static_cast<double>(DEVMODE_GetPageWidthInPixels(devmode)) *
                static_cast<double>(DEVMODE_GetPageHeightInPixels(devmode)) * bits / 8.0;
  const WCHAR* unit = u"Bytes";
  if (size > 1024) {
    size /= 1024;
    unit = u"KB";
    if (size > 1024) {
      size /= 1024;
      unit = u"MB";
    }
  }
  char number[32] = {};
  // The number is formatted as narrow text and widened character by character; this works because
  // the text holds only ASCII digits.
  std::snprintf(number, sizeof number, "%.0f", std::floor(size));
  std::u16string text(number, number + std::char_traits<char>::length(number));
  SetDlgItemTextW(page, kMemorySize, text.c_str());
  SetDlgItemTextW(page, kMemoryUnit, unit);
}

// ---- Orientation ----

void ShowOrientation(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  const bool fax = FaxOutput(devmode);
  const bool rotated = DEVMODE_IsRotatePaperEnabled(devmode) != 0;
  CheckDlgButton(page, kRotatePaper, rotated || fax ? BST_CHECKED : BST_UNCHECKED);
  int rotation = 0;
  REG_GetPageRotation(devmode, &rotation);
  int rotationIndex = 0;
  // A stored value not found in kRotationData leaves position 0 selected.
  for (int i = 0; i < 4; ++i) {
    if (kRotationData[i] == rotation) rotationIndex = i;
  }
  const bool landscape = DEVMODE_GetOrientation(devmode) == DMORIENT_LANDSCAPE;
  CheckRadioButton(page, kPortrait, kLandscape, landscape ? kLandscape : kPortrait);
  if (fax) {
    EnableControl(page, kRotation, false);
    SendDlgItemMessageW(page, kRotation, CB_SETCURSEL, 0, 0);
    EnableControl(page, kRotatePaper, false);
    CheckDlgButton(page, kForcePaper, BST_UNCHECKED);
    EnableControl(page, kForcePaper, false);
  } else if (rotated) {
    EnableControl(page, kRotation, false);
    SendDlgItemMessageW(page, kRotation, CB_SETCURSEL, 0, 0);
    EnableControl(page, kRotatePaper, true);
  } else {
    EnableControl(page, kRotation, true);
    SendDlgItemMessageW(page, kRotation, CB_SETCURSEL, static_cast<WPARAM>(rotationIndex), 0);
    EnableControl(page, kRotatePaper, true);
  }
  // Landscape with rotate-paper uses a second landscape icon. Portrait always uses the portrait
  // icon.
  const WCHAR* icon = landscape ? (rotated ? u"ICO_LANDSCAPE2" : u"ICO_LANDSCAPE") : u"ICO_PORTRAIT";
  if (HICON picture = LoadIconW(context->ResourceLibrary, icon))
    SendDlgItemMessageW(page, kOrientationIcon, STM_SETICON, reinterpret_cast<WPARAM>(picture), 0);
  // Runs after the three cases so that it overrides whatever they enabled.
  if (context->IgnoreClientDevMode) {
    EnableControl(page, kRotation, false);
    EnableControl(page, kRotatePaper, false);
  }
  // Outside fax output, "force paper" is re-enabled and reflects the stored flag, undoing the fax
  // case when fax is switched off.
  if (!fax) {
    EnableControl(page, kForcePaper, true);
    CheckDlgButton(page, kForcePaper, REG_GetPageForcePaperEnabled(devmode) ? BST_CHECKED : BST_UNCHECKED);
  }
}

// ---- Resolutions ----

LPARAM ResolutionData(const ResolutionRecord& r) {
  // Packs DpiY into the high word and DpiX into the low word. For example, 300 × 600 (X × Y)
  // becomes 0x0258012C.
  return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(r.DpiY)) << 16) |
                             static_cast<WORD>(r.DpiX));
}

// The custom entry is the record whose X and Y both truncate to 0xFFFF, for example -1.
bool IsCustomData(LRESULT data) { return (static_cast<DWORD>(data) & 0xFFFF) == 0xFFFF && (static_cast<DWORD>(data) >> 16) == 0xFFFF; }

// The selected entry's item data; CB_ERR without a selection.
LRESULT SelectedResolutionData(HWND page) {
  const LRESULT selection = SendDlgItemMessageW(page, kResolution, CB_GETCURSEL, 0, 0);
  if (selection == CB_ERR) return CB_ERR;
  return SendDlgItemMessageW(page, kResolution, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0);
}

bool IsCustomResolutionSelected(HWND page) {
  const LRESULT data = SelectedResolutionData(page);
  return data != CB_ERR && IsCustomData(data);
}

// Refills 1011 with the visible entries; each entry's place in the box.
void FillVisibleResolutions(HWND page, const ResolutionList& list) {
  HWND box = GetDlgItem(page, kResolution);
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  for (const auto& r : list) {
    if (!r.Visible) continue;
    const LRESULT at = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.Name));
    if (at >= 0) SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(at), ResolutionData(r));
  }
}

// The place of the first entry whose item data matches, -1 without one.
int FindResolution(HWND page, bool (*match)(LRESULT data, int x, int y), int x, int y) {
  // The matcher receives each entry's item data together with the x and y given here; CustomEntry
  // ignores the pair.
  const int count = static_cast<int>(SendDlgItemMessageW(page, kResolution, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const LRESULT data = SendDlgItemMessageW(page, kResolution, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    if (match(data, x, y)) return i;
  }
  return -1;
}

bool SamePair(LRESULT data, int x, int y) {
  // Both words are compared as signed 16-bit values, so a requested -1 matches a stored 0xFFFF.
  return static_cast<SHORT>(data & 0xFFFF) == x && static_cast<SHORT>((static_cast<DWORD>(data) >> 16) & 0xFFFF) == y;
}
bool CustomEntry(LRESULT data, int, int) { return IsCustomData(data); }

// The list is rebuilt from the DEVMODE and printer on every fill. The selection tries the exact
// DPI pair, then the custom entry, then position 0.
void FillResolutionCombo(HWND page, int x, int y, PropertySheetContext* context, GeneralPageState* state) {
  state->resolutions.clear();
  BuildResolutionList(context->ResourceLibrary, context->WorkingDevMode, context->Printer, &state->resolutions);
  FillVisibleResolutions(page, state->resolutions);
  int selection = FindResolution(page, SamePair, x, y);
  if (selection < 0) selection = FindResolution(page, CustomEntry, 0, 0);
  SendDlgItemMessageW(page, kResolution, CB_SETCURSEL, static_cast<WPARAM>(std::max(selection, 0)), 0);
}

void ShowResolutionSettings(HWND page, const QuorvaneDEVMODE* devmode, int x, int y) {
  // With the force-printer-DPI flag set, the edits show the pair packed in UserFlags (X low, Y
  // high) instead of the values passed in.
  if (DEVMODE_IsForcePrinterDPIEnabled(devmode)) {
    x = static_cast<int>(devmode->UserFlags & 0xFFFF);
    y = static_cast<int>(devmode->UserFlags >> 16);
  }
  SetDlgItemInt(page, kCustomX, static_cast<UINT>(x), TRUE);
  SetDlgItemInt(page, kCustomY, static_cast<UINT>(y), TRUE);
  const bool fax = FaxOutput(devmode);
  // The custom edits are usable only while the custom entry is selected and output is not fax. The
  // resolution box itself is locked for fax output.
  const bool custom = IsCustomResolutionSelected(page) && !fax;
  EnableControl(page, kCustomX, custom);
  EnableControl(page, kCustomY, custom);
  EnableControl(page, kResolution, !fax);
}

// Writes both DPIs and mirrors them into the force-paper DPI values when force-DPI is on.
void SetResolutionSettings(QuorvaneDEVMODE* devmode, int x, int y) {
  DEVMODE_SetXDPI(devmode, x);
  DEVMODE_SetYDPI(devmode, y);
  if (REG_GetPageForceDpiEnabled(devmode)) {
    REG_SetPageForcePaperXDpi(devmode, static_cast<DWORD>(x));
    REG_SetPageForcePaperYDpi(devmode, static_cast<DWORD>(y));
  }
  // UserFlags is repacked from the stored DPIs when the force-printer-DPI flag is set and cleared
  // to 0 otherwise. For example, X 600 and Y 300 give 0x012C0258.
  devmode->UserFlags = DEVMODE_IsForcePrinterDPIEnabled(devmode)
                           ? (static_cast<DWORD>(DEVMODE_GetYDPI(devmode)) << 16) | static_cast<DWORD>(DEVMODE_GetXDPI(devmode))
                           : 0;
}

// Does nothing while force-DPI is off; otherwise the force-paper DPIs follow the current DEVMODE
// DPIs.
void CopyForcedDpiFromDevMode(QuorvaneDEVMODE* devmode) {
  if (!REG_GetPageForceDpiEnabled(devmode)) return;
  REG_SetPageForcePaperXDpi(devmode, static_cast<DWORD>(DEVMODE_GetXDPI(devmode)));
  REG_SetPageForcePaperYDpi(devmode, static_cast<DWORD>(DEVMODE_GetYDPI(devmode)));
}

// Reads a custom resolution edit; with the range check a number outside 50..3000 is refused,
// the record takes the nearer limit and the edit shows it.
BOOL SetCustomDPI(HWND page, PropertySheetContext* context, bool isX, bool rangeCheck) {
  const int id = isX ? kCustomX : kCustomY;
  BOOL read = FALSE;
  const UINT value = GetDlgItemInt(page, id, &read, FALSE);
  // Text that does not read as an unsigned number counts as 0, which the range check then refuses
  // and clamps to 50.
  const UINT number = read ? value : 0;
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  const auto store = [&](UINT dpi) {
    if (isX) DEVMODE_SetXDPI(devmode, static_cast<int>(dpi));
    else DEVMODE_SetYDPI(devmode, static_cast<int>(dpi));
  };
  // Without the range check (the EN_CHANGE path), any typed number, including 0 or a partial
  // entry, is stored as it is; the check happens only when the page is left.
  if (!rangeCheck || (read && number >= kMinDpi && number <= kMaxDpi)) {
    store(number);
    return TRUE;
  }
  Message(context, page, kMsgBadDpi, kMsgDpiCaption, MB_ICONWARNING);
  // For example, "30" is refused and stored as 50, and "4000" is stored as 3000. The edit is
  // rewritten from the DEVMODE so it shows the clamped number.
  store(ClampCustomDpi(number));
  SetDlgItemInt(page, id, static_cast<UINT>(isX ? DEVMODE_GetXDPI(devmode) : DEVMODE_GetYDPI(devmode)), FALSE);
  return FALSE;
}

// ---- Pages to print, fax header ----

void ShowSelectedPages(HWND page, const QuorvaneDEVMODE* devmode) {
  // The edit is limited before the text is set. The read size is passed in bytes (2048 for 1024
  // characters), and a failed read shows an empty edit.
  SendDlgItemMessageW(page, kPageSelection, EM_LIMITTEXT, kPageSelectionChars, 0);
  WCHAR pages[1024] = {};
  DWORD size = sizeof(pages);
  if (!REG_GetPageSelectedPages(devmode, pages, &size)) pages[0] = 0;
  SetDlgItemTextW(page, kPageSelection, pages);
  const bool selected = REG_GetPagePrintSelectedPagesOnly(devmode) != 0;
  // The selection edit is enabled only in "selected pages" mode, and the radio pair is set to
  // match.
  EnableControl(page, kPageSelection, selected);
  CheckRadioButton(page, kAllPages, kSelectedPages, selected ? kSelectedPages : kAllPages);
}

void SetFaxHeaderFromEdit(HWND page, PropertySheetContext* context) {
  WCHAR text[kFaxReadChars + 1] = {};
  GetDlgItemTextW(page, kFaxHeader, text, kFaxReadChars + 1);
  unsigned long long value = 0;
  bool valid = true;
  // Accepts only a text made entirely of decimal digits whose value fits in 32 bits. The overflow
  // test runs after every digit, so a long run stops being valid as soon as it passes 0xFFFFFFFF.
  for (const WCHAR* c = text; *c && valid; ++c) {
    valid = *c >= u'0' && *c <= u'9';
    value = value * 10 + static_cast<unsigned>(*c - u'0');
    valid = valid && value <= 0xFFFFFFFFull;
  }
  if (valid) {
    DEVMODE_SetFaxHeader(context->WorkingDevMode, static_cast<DWORD>(value));
    return;
  }
  WCHAR message[kMessageTextChars] = {};
  LoadStringW(context->ResourceLibrary, kMsgFaxNotNumber, message, kMessageTextChars);
  // The caption is a literal, not a resource. After the warning the edit is reset to the stored
  // header, which discards the bad text.
  MessageBoxW(page, message, u"Input Error", MB_ICONWARNING);
  SetDlgItemInt(page, kFaxHeader, DEVMODE_GetFaxHeader(context->WorkingDevMode), FALSE);
}

// ---- Filling ----

void FillGeneralPage(HWND page, PropertySheetContext* context, GeneralPageState* state) {
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  // The lock covers both filling the paper box and showing its dimensions, because the dimensions
  // depend on the selected record.
  HANDLE lock = LockPaperList();
  FillPaperSizes(page, DEVMODE_GetPaperSize(devmode), state->papers);
  ShowPaperDimensions(page, devmode, IsSelectedPaperInPixels(page, state));
  UnlockPaperList(lock);
  SHORT x = 0, y = 0;
  GetEffectiveDPI(devmode, &x, &y);
  // ShowOrientation below may override this check box for fax output.
  CheckDlgButton(page, kRotatePaper, DEVMODE_IsRotatePaperEnabled(devmode) ? BST_CHECKED : BST_UNCHECKED);
  HWND rotation = GetDlgItem(page, kRotation);
  // The rotation box is refilled on every call, because FillGeneralPage runs again on each page
  // activation; ShowOrientation needs these items to exist before it selects one.
  SendMessageW(rotation, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < 4; ++i) {
    const LRESULT at = SendMessageW(rotation, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kRotationTexts[i]));
    if (at >= 0) SendMessageW(rotation, CB_SETITEMDATA, static_cast<WPARAM>(at), kRotationData[i]);
  }
  ShowOrientation(page, context);
  SetDlgItemInt(page, kFaxHeader, DEVMODE_GetFaxHeader(devmode), FALSE);
  // The resolution box must be filled before ShowResolutionSettings, which reads its selection to
  // decide whether the custom edits are enabled.
  FillResolutionCombo(page, x, y, context, state);
  ShowResolutionSettings(page, devmode, x, y);
  ShowPageMemorySize(page, devmode);
  if (context->IgnoreClientDevMode) {
    // With IgnoreClientDevMode this writes to the DEVMODE itself, clearing the force-printer-DPI
    // flag, and hides the force-DPI box.
    DEVMODE_ClearForcePrinterDPIEnabled(devmode);
    ShowControl(page, kForceDpi, false);
  } else {
    CheckDlgButton(page, kForceDpi, REG_GetPageForceDpiEnabled(devmode) ? BST_CHECKED : BST_UNCHECKED);
  }
  if (!IsUiTabsSwitchOn(devmode, u"Display N-Up", nullptr)) {
    for (int id : {kNUpLabel, kNUpButton, kNUpHelp}) ShowControl(page, id, false);
  }
  ShowSelectedPages(page, devmode);
  // Over a network connection the preview and overlay controls are hidden. Otherwise the overlay
  // button is usable only while preview is on.
  if (context->NetworkConnection) {
    for (int id : {kPreviewLabel, kPreview, kOverlayButton, kPreviewHelp}) ShowControl(page, id, false);
  } else {
    const bool preview = REG_GetPostPrintPreviewWindow(devmode) != 0;
    CheckDlgButton(page, kPreview, preview ? BST_CHECKED : BST_UNCHECKED);
    EnableControl(page, kOverlayButton, preview);
  }
}

// Rebuilds the page's paper list from the registry and shows it; FALSE when no list can be had.
BOOL RefreshPaperList(HWND page, PropertySheetContext* context, GeneralPageState* state) {
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  HANDLE lock = LockPaperList();
  // The copy replaces state->papers even when it comes back empty. The box then keeps its old
  // entries, but SelectedPaper finds no record until the next successful refill.
  state->papers = CopyCachedPaperList(context->Printer, devmode, TRUE);
  if (state->papers.empty()) {
    UnlockPaperList(lock);
    return FALSE;
  }
  FillPaperSizes(page, DEVMODE_GetPaperSize(devmode), state->papers);
  // The paper code is written first. Then the size is derived from the record, forced-paper
  // settings are updated and DoCorrectDevMode runs, all under one lock so the records cannot
  // change midway.
  if (const PaperRecord* paper = SelectedPaper(page, state))
    DEVMODE_SetPaperSize(devmode, static_cast<SHORT>(paper->WindowsPaperCode));
  ApplySelectedPaperToDevMode(page, context, state);
  UpdateForcedPaperSettings(devmode);
  DoCorrectDevMode(context->Printer, devmode, TRUE);
  ShowPaperDimensions(page, devmode, IsSelectedPaperInPixels(page, state));
  UnlockPaperList(lock);
  // Runs after unlocking because it reads only the DEVMODE.
  ShowPageMemorySize(page, devmode);
  UpdatePageChangedState(page, context);
  return TRUE;
}

void ShowDebugWarning(HWND page, PropertySheetContext* context) {
  const bool on = REG_GetTroubleshootingDebugLoggingEnable(context->WorkingDevMode) != 0;
  ShowControl(page, kDebugText, on);
  ShowControl(page, kDebugIcon, on);
}

void ShowRestoreDefaults(HWND page, PropertySheetContext* context) {
  // The restore-defaults button and its info icon are shown or hidden together, following the
  // Apply button's visibility.
  const bool visible = IsApplyButtonVisible(page, context) != 0;
  ShowControl(page, kRestoreDefaultsButton, visible);
  ShowControl(page, kRestoreDefaultsInfoIcon, visible);
}

// ---- Leaving the page ----

// TRUE when the page may be left.
bool CheckGeneralPage(HWND page, PropertySheetContext* context) {
  // Checks run in order, and the first failure stops the rest and focuses the offending edit: X
  // range, Y range, unequal custom X and Y (the user answers Yes to accept), then the page
  // selection. The two range checks run whatever resolution is selected and store the edits'
  // numbers into the DEVMODE.
  if (!SetCustomDPI(page, context, true, true)) {
    SetFocus(GetDlgItem(page, kCustomX));
    return false;
  }
  if (!SetCustomDPI(page, context, false, true)) {
    SetFocus(GetDlgItem(page, kCustomY));
    return false;
  }
  if (IsCustomResolutionSelected(page) &&
      GetDlgItemInt(page, kCustomX, nullptr, FALSE) != GetDlgItemInt(page, kCustomY, nullptr, FALSE) &&
      Message(context, page, kMsgDpiDiffer, kMsgDpiCaption, MB_ICONQUESTION | MB_YESNO) == IDNO) {
    SetFocus(GetDlgItem(page, kCustomX));
    return false;
  }
  if (Checked(page, kSelectedPages)) {
    WCHAR pages[kPageSelectionReadChars + 1] = {};
    GetDlgItemTextW(page, kPageSelection, pages, kPageSelectionReadChars + 1);
    // A selection the store refuses is as wrong as one that does not parse: the user is told,
    // rather than the page closing over a value that was never kept.
    if (!ValidatePageRangeText(pages) || !REG_SetPageSelectedPages(context->WorkingDevMode, pages)) {
      Message(context, page, kMsgBadPages, kMsgPagesCaption, MB_ICONWARNING);
      SetFocus(GetDlgItem(page, kPageSelection));
      return false;
    }
  }
  return true;
}

// ---- Commands ----

void OnPaperChosen(HWND page, PropertySheetContext* context, GeneralPageState* state) {
  // A null paper changes nothing and skips the changed-state update. The pixel units flag is read
  // from the record itself while it is still locked.
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  HANDLE lock = LockPaperList();
  const PaperRecord* paper = SelectedPaper(page, state);
  if (paper) {
    DEVMODE_SetPaperSize(devmode, static_cast<SHORT>(paper->WindowsPaperCode));
    ApplyPaperRecordToDevMode(devmode, *paper);
    ShowPaperDimensions(page, devmode, paper->nUnits == kPaperUnitPixels);
  }
  UnlockPaperList(lock);
  if (!paper) return;
  ShowPageMemorySize(page, devmode);
  UpdatePageChangedState(page, context);
}

void OnOrientation(HWND page, PropertySheetContext* context, GeneralPageState* state, SHORT orientation) {
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  // The orientation is written and the DEVMODE corrected before ShowOrientation, so the controls
  // reflect the corrected values.
  DEVMODE_SetOrientation(devmode, orientation);
  DoCorrectDevMode(context->Printer, devmode, FALSE);
  ShowOrientation(page, context);
  HANDLE lock = LockPaperList();
  // The paper is re-applied because ApplyPaperRecordToDevMode swaps the X and Y DPI for landscape,
  // which changes the pixel size.
  ApplySelectedPaperToDevMode(page, context, state);
  const BOOL pixels = IsSelectedPaperInPixels(page, state);
  UnlockPaperList(lock);
  ShowPaperDimensions(page, devmode, pixels);
  UpdatePageChangedState(page, context);
}

// Shared by the resolution box and the custom edits. It recomputes paper pixels for the new DPI,
// then copies the DPI into the force-paper values before the dimensions are redrawn.
void AfterResolutionChange(HWND page, PropertySheetContext* context, GeneralPageState* state) {
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  HANDLE lock = LockPaperList();
  ApplySelectedPaperToDevMode(page, context, state);
  const BOOL pixels = IsSelectedPaperInPixels(page, state);
  UnlockPaperList(lock);
  CopyForcedDpiFromDevMode(devmode);
  ShowPaperDimensions(page, devmode, pixels);
}

void OnResolutionChosen(HWND page, PropertySheetContext* context, GeneralPageState* state) {
  const LRESULT data = SelectedResolutionData(page);
  if (data == CB_ERR) return;
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  // The halves are read back as signed SHORTs, the same reading used by SamePair.
  SetResolutionSettings(devmode, static_cast<SHORT>(data & 0xFFFF), static_cast<SHORT>((static_cast<DWORD>(data) >> 16) & 0xFFFF));
  AfterResolutionChange(page, context, state);
  ShowResolutionSettings(page, devmode, DEVMODE_GetXDPI(devmode), DEVMODE_GetYDPI(devmode));
  ShowPageMemorySize(page, devmode);
  // For the custom entry, each packed half is 0xFFFF. After the DEVMODE and controls are updated,
  // both edits are reset to "0" and X gets focus; whatever the user then types is stored by the
  // EN_CHANGE handler.
  if (IsCustomData(data)) {
    SetDlgItemTextW(page, kCustomX, u"0");
    SetDlgItemTextW(page, kCustomY, u"0");
    SetFocus(GetDlgItem(page, kCustomX));
  }
  UpdatePageChangedState(page, context);
}

void OnEditResolutions(HWND page, PropertySheetContext* context, GeneralPageState* state) {
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  SHORT x = 0, y = 0;
  // The DPI, position and name are captured before the editor runs, so the previous choice can be
  // found again in the rebuilt list.
  GetEffectiveDPI(devmode, &x, &y);
  const int oldIndex = static_cast<int>(SendDlgItemMessageW(page, kResolution, CB_GETCURSEL, 0, 0));
  WCHAR oldName[kResolutionNameRead + 1] = {};
  GetDlgItemTextW(page, kResolution, oldName, kResolutionNameRead + 1);
  // If the editor reports no change, the list and selection are left untouched.
  if (!ShowResolutionListEditor(context->ResourceLibrary, devmode, page, context->Printer)) return;
  state->resolutions.clear();
  BuildResolutionList(context->ResourceLibrary, devmode, context->Printer, &state->resolutions);
  FillVisibleResolutions(page, state->resolutions);
  const int count = static_cast<int>(SendDlgItemMessageW(page, kResolution, CB_GETCOUNT, 0, 0));
  int selection = -1;
  for (int i = 0; i < count && selection < 0; ++i) {
    WCHAR name[kResolutionNameChars] = {};
    // Entries whose text would not fit kResolutionNameChars are skipped, not truncated. The name
    // comparison ignores case.
    if (SendDlgItemMessageW(page, kResolution, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < kResolutionNameChars &&
        SendDlgItemMessageW(page, kResolution, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name)) >= 0 &&
        lstrcmpiW(name, oldName) == 0)
      selection = i;
  }
  // Fallbacks in order: the same DPI pair, the old position if it still exists, the custom entry,
  // then position 0.
  if (selection < 0) selection = FindResolution(page, SamePair, x, y);
  if (selection < 0 && oldIndex >= 0 && oldIndex < count) selection = oldIndex;
  if (selection < 0) selection = FindResolution(page, CustomEntry, 0, 0);
  SendDlgItemMessageW(page, kResolution, CB_SETCURSEL, static_cast<WPARAM>(std::max(selection, 0)), 0);
  const LRESULT data = SelectedResolutionData(page);
  if (data == CB_ERR) return;
  const int newX = static_cast<SHORT>(data & 0xFFFF), newY = static_cast<SHORT>((static_cast<DWORD>(data) >> 16) & 0xFFFF);
  // The DEVMODE takes the newly selected entry's pair; unlike OnResolutionChosen, no paper sizes
  // are re-applied here.
  SetResolutionSettings(devmode, newX, newY);
  ShowResolutionSettings(page, devmode, newX, newY);
}

void OnPreview(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  // Turning preview off is always accepted, and it also disables the overlay button.
  if (!Checked(page, kPreview)) {
    EnableControl(page, kOverlayButton, false);
    REG_SetPostPrintPreviewWindow(devmode, FALSE);
    UpdatePageChangedState(page, context);
    return;
  }
  UINT refusal = 0;
  // Turning preview on is refused when existing-files mode is 0, or when a cover page with filler
  // starts before printing. A refusal only unchecks the box; the stored value and the changed
  // state stay as they were.
  if (DEVMODE_GetExistingFilesMode(devmode) == 0) {
    refusal = kMsgPreviewMerged;
  } else if (REG_GetCoverPageEnableCoverPage(devmode) && REG_GetCoverPageShowCoverPageFiller(devmode) &&
             REG_GetCoverPageStartBeforePrinting(devmode)) {
    refusal = kMsgPreviewCover;
  }
  if (refusal) {
    Message(context, page, refusal, kMsgPreviewCaption, MB_ICONWARNING);
    CheckDlgButton(page, kPreview, BST_UNCHECKED);
    return;
  }
  EnableControl(page, kOverlayButton, true);
  REG_SetPostPrintPreviewWindow(devmode, TRUE);
  UpdatePageChangedState(page, context);
}

void OnCommand(HWND page, PropertySheetContext* context, GeneralPageState* state, int id, int code) {
  QuorvaneDEVMODE* devmode = context->WorkingDevMode;
  // Every case tests the notification code and ignores the others, such as focus changes on edits
  // and combo boxes.
  switch (id) {
    case kPortrait:
    case kLandscape:
      if (code == BN_CLICKED) OnOrientation(page, context, state, id == kPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE);
      return;
    case kPaperList:
      if (code == CBN_SELCHANGE) OnPaperChosen(page, context, state);
      return;
    case kUnitInch:
    case kUnitMm:
    case kUnitPixel:
      // GeneralUnitButton remembers the unit last shown, so clicking the unit already active
      // redraws nothing.
      if (code == BN_CLICKED && static_cast<DWORD>(id) != context->GeneralUnitButton) {
        HANDLE lock = LockPaperList();
        ApplySelectedPaperToDevMode(page, context, state);
        const BOOL pixels = IsSelectedPaperInPixels(page, state);
        UnlockPaperList(lock);
        ShowPaperDimensions(page, devmode, pixels);
        context->GeneralUnitButton = static_cast<DWORD>(id);
      }
      return;
    case kCustomX:
    case kCustomY:
      // Runs only while the custom entry is selected, and without the range check, so intermediate
      // text such as "6" on the way to "600" is kept until CheckGeneralPage.
      if (code == EN_CHANGE && IsCustomResolutionSelected(page)) {
        SetCustomDPI(page, context, id == kCustomX, false);
        AfterResolutionChange(page, context, state);
        ShowPageMemorySize(page, devmode);
        UpdatePageChangedState(page, context);
      }
      return;
    case kRotatePaper:
      if (code == BN_CLICKED) {
        // BN_CLICKED arrives after the check box has toggled, so its new state is read here.
        if (Checked(page, kRotatePaper)) DEVMODE_SetRotatePaperEnabled(devmode);
        else DEVMODE_ClearRotatePaperEnabled(devmode);
        HANDLE lock = LockPaperList();
        const BOOL pixels = IsSelectedPaperInPixels(page, state);
        UnlockPaperList(lock);
        ShowPaperDimensions(page, devmode, pixels);
        ShowOrientation(page, context);
        UpdatePageChangedState(page, context);
      }
      return;
    case kResolution:
      if (code == CBN_SELCHANGE) OnResolutionChosen(page, context, state);
      return;
    case kEditPapers:
      if (code == BN_CLICKED) {
        PaperEditorRecord record{context->ResourceLibrary, context->Printer, devmode};
        // Any result other than IDCANCEL, including -1 when the dialog could not be created,
        // reloads the paper list. The changed state is refreshed either way.
        if (DialogBoxParamW(context->ResourceLibrary, u"EDITPAPERLIST", page, EditPapersDlgProc,
                            reinterpret_cast<LPARAM>(&record)) != IDCANCEL)
          RefreshPaperList(page, context, state);
        UpdatePageChangedState(page, context);
      }
      return;
    case kEditResolutions:
      if (code == BN_CLICKED) OnEditResolutions(page, context, state);
      return;
    case kForceDpi:
      if (code == BN_CLICKED) {
        // Both directions clear the force-printer-DPI flag. Turning force-DPI on also seeds the
        // force-paper DPIs from the current DEVMODE DPIs.
        if (Checked(page, kForceDpi)) {
          REG_SetPageForceDpiEnabled(devmode, 1);
          DEVMODE_ClearForcePrinterDPIEnabled(devmode);
          CopyForcedDpiFromDevMode(devmode);
        } else {
          REG_SetPageForceDpiEnabled(devmode, 0);
          DEVMODE_ClearForcePrinterDPIEnabled(devmode);
        }
        ShowResolutionSettings(page, devmode, DEVMODE_GetXDPI(devmode), DEVMODE_GetYDPI(devmode));
        UpdatePageChangedState(page, context);
      }
      return;
    case kForcePaper:
      if (code == BN_CLICKED) {
        REG_SetPageForcePaperEnabled(devmode, Checked(page, kForcePaper) ? 1 : 0);
        ShowOrientation(page, context);
        UpdatePageChangedState(page, context);
      }
      return;
    case kFaxHeader:
      if (code == EN_CHANGE) {
        // Runs on every keystroke, so a bad character is reported as soon as it is typed.
        SetFaxHeaderFromEdit(page, context);
        UpdatePageChangedState(page, context);
      }
      return;
    case kNUpButton:
      if (code == BN_CLICKED) ShowNUpDialog(context->ResourceLibrary, devmode, page);
      return;
    case kRotation:
      if (code == CBN_SELCHANGE) {
        const LRESULT selection = SendDlgItemMessageW(page, kRotation, CB_GETCURSEL, 0, 0);
        if (selection != CB_ERR) {
          // Stores the item data (see kRotationData), not the box position.
          REG_SetPageRotation(devmode, static_cast<int>(SendDlgItemMessageW(page, kRotation, CB_GETITEMDATA,
                                                                            static_cast<WPARAM>(selection), 0)));
        }
        ShowOrientation(page, context);
        UpdatePageChangedState(page, context);
      }
      return;
    case kAllPages:
    case kSelectedPages:
      if (code == BN_CLICKED) {
        REG_SetPagePrintSelectedPagesOnly(devmode, id == kSelectedPages ? 1 : 0);
        ShowSelectedPages(page, devmode);
        UpdatePageChangedState(page, context);
      }
      return;
    case kPageSelection:
      if (code == EN_CHANGE) {
        WCHAR pages[kPageSelectionReadChars + 1] = {};
        GetDlgItemTextW(page, kPageSelection, pages, kPageSelectionReadChars + 1);
        // Invalid text typed here is silently not stored; the warning comes from CheckGeneralPage
        // when the page is left.
        if (ValidatePageRangeText(pages)) REG_SetPageSelectedPages(devmode, pages);
        UpdatePageChangedState(page, context);
      }
      return;
    case kPreview:
      if (code == BN_CLICKED) OnPreview(page, context);
      return;
    case kOverlayButton:
      // The changed state is refreshed only when the overlay dialog returns OK.
      if (code == BN_CLICKED && ShowPreviewOverlayDialog(context->ResourceLibrary, devmode, page))
        UpdatePageChangedState(page, context);
      return;
    case kAbout:
      if (code == BN_CLICKED)
        DialogBoxParamW(context->ResourceLibrary, u"ABOUTDLG", page, AboutDlgProc, reinterpret_cast<LPARAM>(context));
      return;
    case kRestoreDefaultsButton:
      if (code == BN_CLICKED && ConfirmRestoreDefaults(context, page)) {
        // After the defaults are restored, the paper list is copied again before the full refill,
        // so the paper box matches the restored DEVMODE.
        RestorePageDefaults(context);
        HANDLE lock = LockPaperList();
        state->papers = CopyCachedPaperList(context->Printer, devmode, TRUE);
        UnlockPaperList(lock);
        FillGeneralPage(page, context, state);
        UpdatePageChangedState(page, context);
      }
      return;
  }
}

BOOL InitGeneralPage(HWND page, LPARAM pageRecord) {
  // If BeginPageInit fails, no state property is set, so GenericDlgProc ignores every later
  // message for this page.
  PropertySheetContext* context = BeginPageInit(page, pageRecord, u"GENERIC_DIALOG");
  if (!context) return TRUE;
  auto state = std::make_unique<GeneralPageState>();
  HANDLE lock = LockPaperList();
  state->papers = CopyCachedPaperList(context->Printer, context->WorkingDevMode, TRUE);
  UnlockPaperList(lock);
  GeneralPageState* kept = state.release();
  SetPropW(page, kStateProperty, kept);
  // Every initialisation starts in inches, and GeneralUnitButton is kept in step so the first inch
  // click counts as "no change".
  CheckRadioButton(page, kUnitInch, kUnitPixel, kUnitInch);
  context->GeneralUnitButton = kUnitInch;
  FillGeneralPage(page, context, kept);
  // The edit limits are set after the fill; SetDlgItemInt and SetDlgItemTextW are not bound by
  // EM_LIMITTEXT.
  SendDlgItemMessageW(page, kPaperWidth, EM_LIMITTEXT, kDimensionChars, 0);
  SendDlgItemMessageW(page, kPaperHeight, EM_LIMITTEXT, kDimensionChars, 0);
  SendDlgItemMessageW(page, kFaxHeader, EM_LIMITTEXT, kFaxHeaderChars, 0);
  SendDlgItemMessageW(page, kCustomX, EM_LIMITTEXT, kDpiChars, 0);
  SendDlgItemMessageW(page, kCustomY, EM_LIMITTEXT, kDpiChars, 0);
  FinishPageInit(page, context);
  SetTimer(page, kApplyButtonTimer, kApplyButtonDelay, nullptr);
  // The system warning icon is used for the debug-logging notice, which ShowDebugWarning shows or
  // hides on activation.
  if (HICON warning = LoadIconW(nullptr, IDI_WARNING))
    SendDlgItemMessageW(page, kDebugIcon, STM_SETICON, reinterpret_cast<WPARAM>(warning), 0);
  return TRUE;
}

}  // namespace

// Widths are hundredths of an inch for the inch unit and tenths of a millimetre for mm. For
// example, pixel paper of 2550 × 3300 at 300 DPI shows 850 × 1100 in inches and 2159 × 2794 in mm.
// Both outputs are zeroed first, so a null DEVMODE or an unknown unit yields 0 × 0, and a null
// output pointer leaves both untouched.
void ComputeShownPaperDimensions(const QuorvaneDEVMODE* devmode, BOOL pixelPaper, int unitButton, LONG* width,
                                 LONG* height) {
  if (!width || !height) return;
  *width = *height = 0;
  if (!devmode) return;
  // DPIs are floored at 50 so that a zero or tiny DPI cannot blow up the pixel-to-length division.
  const double dpiX = std::max(DEVMODE_GetXDPI(devmode), kMinDpi);
  const double dpiY = std::max(DEVMODE_GetYDPI(devmode), kMinDpi);
  const double pixelsX = DEVMODE_GetPageWidthInPixels(devmode), pixelsY = DEVMODE_GetPageHeightInPixels(devmode);
  const double scaledW = DEVMODE_GetScaledPaperWidth(devmode), scaledL = DEVMODE_GetScaledPaperLength(devmode);
  switch (unitButton) {
    case kUnitInch:
      if (pixelPaper) {
        *width = std::max<LONG>(1, RoundHalfUp(pixelsX * 100 / dpiX));
        *height = std::max<LONG>(1, RoundHalfUp(pixelsY * 100 / dpiY));
      } else {
        *width = RoundHalfUp(scaledW * 100 / 254);
        *height = RoundHalfUp(scaledL * 100 / 254);
      }
      break;
    case kUnitMm:
      if (pixelPaper) {
        *width = std::max<LONG>(1, RoundHalfUp(pixelsX * 254 / dpiX));
        *height = std::max<LONG>(1, RoundHalfUp(pixelsY * 254 / dpiY));
      } else {
        *width = static_cast<LONG>(scaledW);
        *height = static_cast<LONG>(scaledL);
      }
      break;
    case kUnitPixel:
      *width = static_cast<LONG>(pixelsX);
      *height = static_cast<LONG>(pixelsY);
      break;
    default:
      break;
  }
  // With rotate-paper or fax output, any orientation other than portrait swaps the two numbers
  // shown.
  if ((DEVMODE_IsRotatePaperEnabled(devmode) || FaxOutput(devmode)) && DEVMODE_GetOrientation(devmode) != DMORIENT_PORTRAIT)
    std::swap(*width, *height);
}

// Works in two passes. The first fixes the physical size in tenths of a millimetre; the second
// fixes the pixel size at the current DPI and orientation.
void ApplyPaperRecordToDevMode(QuorvaneDEVMODE* devmode, const PaperRecord& paper) {
  if (!devmode) return;
  const double dpiX = DEVMODE_GetXDPI(devmode);
  double dpiY = DEVMODE_GetYDPI(devmode);
  // A zero Y DPI falls back to the X DPI. A zero X DPI leaves width and length at 0.
  if (dpiY == 0) dpiY = dpiX;
  const double w = paper.sPhysSize.x, h = paper.sPhysSize.y;
  LONG tenthsW = 0, tenthsH = 0;
  if (dpiX != 0) {
    switch (paper.nUnits) {
      case kPaperUnitHundredthsInch:
        // Hundredths of an inch to tenths of a millimetre: 850 × 2.54 gives 2159.
        tenthsW = RoundHalfUp(w * 2.54);
        tenthsH = RoundHalfUp(h * 2.54);
        break;
      case kPaperUnitTenthsMm:
        tenthsW = paper.sPhysSize.x;
        tenthsH = paper.sPhysSize.y;
        break;
      case kPaperUnitPixels:
        tenthsW = std::max<LONG>(1, RoundHalfUp(w * 254 / dpiX));
        tenthsH = std::max<LONG>(1, RoundHalfUp(h * 254 / dpiY));
        break;
      default:
        break;
    }
  }
  DEVMODE_SetPaperWidth(devmode, tenthsW);
  DEVMODE_SetPaperLength(devmode, tenthsH);
  double pixelDpiX = DEVMODE_GetXDPI(devmode), pixelDpiY = DEVMODE_GetYDPI(devmode);
  // In landscape, outside fax output, the DPIs trade places. For example, letter (850 × 1100
  // hundredths of an inch) at X 600 and Y 300 gives 5100 × 3300 pixels in portrait but 2550 × 6600
  // in landscape.
  if (DEVMODE_GetOrientation(devmode) == DMORIENT_LANDSCAPE && !FaxOutput(devmode)) std::swap(pixelDpiX, pixelDpiY);
  LONG pixelsW = 0, pixelsH = 0;
  switch (paper.nUnits) {
    case kPaperUnitHundredthsInch:
      pixelsW = RoundHalfUp(w * pixelDpiX / 100);
      pixelsH = RoundHalfUp(h * pixelDpiY / 100);
      break;
    case kPaperUnitTenthsMm:
      pixelsW = RoundHalfUp(pixelDpiX / 254 * w);
      pixelsH = RoundHalfUp(pixelDpiY / 254 * h);
      break;
    case kPaperUnitPixels:
      pixelsW = paper.sPhysSize.x;
      pixelsH = paper.sPhysSize.y;
      break;
    default:
      break;
  }
  // Negative pixel counts are stored as 0.
  DEVMODE_SetPageWidthInPixels(devmode, static_cast<DWORD>(std::max<LONG>(pixelsW, 0)));
  DEVMODE_SetPageHeightInPixels(devmode, static_cast<DWORD>(std::max<LONG>(pixelsH, 0)));
}

// For example, 20 gives 50, 5000 gives 3000, and 0 gives 50.
UINT ClampCustomDpi(UINT value) {
  if (value >= kMinDpi && value <= kMaxDpi) return value;
  return value >= kMinDpi ? kMaxDpi : kMinDpi;
}

extern "C" INT_PTR CALLBACK GenericDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs for every message, including WM_INITDIALOG and messages that arrive before the page state
  // exists.
  ForwardCommandToBalloon(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) return InitGeneralPage(page, lParam);
  PropertySheetContext* context = GetPageContext(page);
  GeneralPageState* state = PageState(page);
  if (!context || !state) return FALSE;
  switch (message) {
    case WM_DESTROY:
      // The property is removed before the delete, so no later lookup can reach freed state.
      RemovePropW(page, kStateProperty);
      delete state;
      EndPage(page);
      return FALSE;
    case WM_TIMER:
      if (wParam == kApplyButtonTimer) {
        KillTimer(page, kApplyButtonTimer);
        ShowRestoreDefaults(page, context);
      }
      return TRUE;
    case WM_SHOWWINDOW:
      // The reload flag is cleared before the refresh, so the refresh happens once per request.
      if (context->ReloadPaperList) {
        context->ReloadPaperList = 0;
        RefreshPaperList(page, context, state);
      }
      return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      return HandleHelpIconMouse(page, message, lParam, context, kHelpTopic);
    case WM_COMMAND:
      // A read-only sheet changes nothing.
      if (!context->ReadOnly) OnCommand(page, context, state, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      // Each activation refills the whole page from the DEVMODE. Leaving skips validation when the
      // sheet is cancelled or read-only.
      return HandlePageNotify(page, context, lParam,
                              {.setActive =
                                   [&] {
                                     FillGeneralPage(page, context, state);
                                     ShowDebugWarning(page, context);
                                     KeepPageReadOnly(page, context);
                                   },
                               .mayLeave = [&] { return context->Cancelled || context->ReadOnly || CheckGeneralPage(page, context); },
                               .showRestartWarning = TRUE});
  }
  return FALSE;
}

// ---- Pages per sheet ----

namespace {

// Control ids in the pages-per-sheet dialog. kNUpBorder shares its number with kForcePaper, but it
// is looked up in a different dialog.
constexpr int kNUpCount = 1699, kNUpOrder = 1700, kNUpBorder = 1249, kNUpPicture = 1701;
// The seven pages-per-sheet choices. Box position i in the dialog is array index i, because the
// box is filled in this order.
constexpr int kNUpPages[] = {1, 2, 4, 6, 8, 9, 16};
constexpr UINT kNUpText1 = 752, kNUpTextN = 753, kNUpOrderTexts[] = {750, 751};
constexpr int kNUpTextChars = 128;

// Lives on ShowNUpDialog's stack for the whole modal dialog; the dialog keeps its address in
// DWLP_USER.
struct NUpRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
};

void ShowNUpPicture(HWND dialog, HMODULE resources) {
  // Chooses an icon resource by page count and border. One page, or an unmatched count, uses 157
  // whether or not a border is set.
  const int pages = NUpPagesForIndex(static_cast<int>(SendDlgItemMessageW(dialog, kNUpCount, CB_GETCURSEL, 0, 0)));
  const bool border = IsDlgButtonChecked(dialog, kNUpBorder) == BST_CHECKED;
  int icon = 157;
  switch (pages) {
    case 2: icon = border ? 757 : 158; break;
    case 4: icon = border ? 758 : 159; break;
    case 6: icon = border ? 759 : 160; break;
    case 8: icon = border ? 760 : 161; break;
    case 9: icon = border ? 761 : 162; break;
    case 16: icon = border ? 762 : 156; break;
    default: icon = 157;
  }
  if (HICON picture = LoadIconW(resources, MAKEINTRESOURCEW(icon)))
    SendDlgItemMessageW(dialog, kNUpPicture, STM_SETICON, reinterpret_cast<WPARAM>(picture), 0);
}

void EnableNUpControls(HWND dialog) {
  // The border and order settings matter only with more than one page per sheet, so both are
  // disabled for a single page.
  const bool several = NUpPagesForIndex(static_cast<int>(SendDlgItemMessageW(dialog, kNUpCount, CB_GETCURSEL, 0, 0))) > 1;
  EnableWindow(GetDlgItem(dialog, kNUpBorder), several);
  EnableWindow(GetDlgItem(dialog, kNUpOrder), several);
}

constexpr int kOverlayPath = 1786, kOverlayFirstOnly = 1249, kOverlayBrowse = 1132;
constexpr DWORD kOverlayChars = 260;

// Lives on ShowPreviewOverlayDialog's stack. Its path buffer receives the stored overlay during
// WM_INITDIALOG.
struct OverlayRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
  WCHAR path[kOverlayChars];
};

void BrowseOverlay(HWND dialog) {
  // Pairs of description and pattern, each ending in a null character, with a final extra null
  // ending the list.
  static constexpr WCHAR kFilter[] =
      u"All supported images\0*.TIF;*.TIFF;*.BMP;*.JPG;*.JPEG;*.PNG\0TIFF files (*.TIF;*.TIFF)\0*.TIF;*.TIFF\0"
      u"BMP files (*.BMP)\0*.BMP\0Jpeg files (*.JPG;*.JPEG)\0*.JPG;*.JPEG\0PNG files (*.PNG)\0*.PNG\0";
  WCHAR file[kOverlayChars] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kOverlayChars;
  ofn.lpstrTitle = u"Choose overlay file";
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  BOOL chosen = GetOpenFileNameW(&ofn);
  // A failure reported as an invalid file name is retried once with the buffer emptied. A cancel
  // leaves the path edit unchanged.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    file[0] = 0;
    chosen = GetOpenFileNameW(&ofn);
  }
  if (chosen) SetDlgItemTextW(dialog, kOverlayPath, file);
}

}  // namespace

// Any index out of range, including CB_ERR (-1), maps to one page.
int NUpPagesForIndex(int index) { return index >= 0 && index < 7 ? kNUpPages[index] : 1; }

// The search starts at 1, so a value of 1 or a count not in the table both map to position 0.
int NUpIndexForPages(int pages) {
  for (int i = 1; i < 7; ++i) {
    if (kNUpPages[i] == pages) return i;
  }
  return 0;
}

INT_PTR CALLBACK NUpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<NUpRecord*>(lParam);
    // Without a record the dialog closes at once with IDCANCEL.
    if (!record) {
      return CloseDialog(dialog, IDCANCEL);
    }
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    WCHAR text[kNUpTextChars] = {};
    LoadStringW(record->resources, kNUpText1, text, kNUpTextChars);
    SendDlgItemMessageW(dialog, kNUpCount, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    WCHAR format[kNUpTextChars] = {};
    LoadStringW(record->resources, kNUpTextN, format, kNUpTextChars);
    for (int i = 1; i < 7; ++i) {
      // The formatted entries follow kNUpPages from index 1, after the single-page entry, keeping
      // box position equal to array index.
      StringCchPrintfW(text, kNUpTextChars, format, kNUpPages[i]);
      SendDlgItemMessageW(dialog, kNUpCount, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    for (UINT id : kNUpOrderTexts) {
      LoadStringW(record->resources, id, text, kNUpTextChars);
      SendDlgItemMessageW(dialog, kNUpOrder, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendDlgItemMessageW(dialog, kNUpCount, CB_SETCURSEL,
                        static_cast<WPARAM>(NUpIndexForPages(DEVMODE_GetNUpPagesPerSheet(record->devmode))), 0);
    // The stored page order is used directly as the box position.
    SendDlgItemMessageW(dialog, kNUpOrder, CB_SETCURSEL, DEVMODE_GetNUpPageOrder(record->devmode), 0);
    CheckDlgButton(dialog, kNUpBorder, DEVMODE_IsNUpBorderEnabled(record->devmode) ? BST_CHECKED : BST_UNCHECKED);
    EnableNUpControls(dialog);
    ShowNUpPicture(dialog, record->resources);
    CenterDialog(dialog);
    return TRUE;
  }
  auto* record = reinterpret_cast<NUpRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // After initialisation only WM_COMMAND is handled; other messages go to the default dialog
  // handling.
  if (!record || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kNUpCount:
      if (HIWORD(wParam) != CBN_SELCHANGE) return FALSE;
      // A count change is handled like a border click; the border check box reacts to any
      // notification.
      [[fallthrough]];
    case kNUpBorder:
      EnableNUpControls(dialog);
      ShowNUpPicture(dialog, record->resources);
      return TRUE;
    case IDOK: {
      const int index = static_cast<int>(SendDlgItemMessageW(dialog, kNUpCount, CB_GETCURSEL, 0, 0));
      DEVMODE_SetNUpPagesPerSheet(record->devmode, static_cast<DWORD>(NUpPagesForIndex(index)));
      DEVMODE_SetNUpBorderEnabled(record->devmode, IsDlgButtonChecked(dialog, kNUpBorder) == BST_CHECKED);
      const LRESULT order = SendDlgItemMessageW(dialog, kNUpOrder, CB_GETCURSEL, 0, 0);
      // With no order selected, order 0 is stored.
      DEVMODE_SetNUpPageOrder(record->devmode, order == CB_ERR ? 0 : static_cast<DWORD>(order));
      return CloseDialog(dialog, IDOK);
    }
    case IDCANCEL:
      return CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

BOOL ShowNUpDialog(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner) {
  if (!devmode) return FALSE;
  int left = 0, right = 0, top = 0, bottom = 0;
  // Trimming counts only when the margins are read and at least one of them is non-zero.
  const bool trimming = REG_GetPageTrimWhitespace(devmode, &left, &right, &top, &bottom) &&
                        (left || right || top || bottom);
  // Cropping or trimming refuses the dialog outright and returns FALSE without changing anything.
  if (REG_GetPageCropPage(devmode) || trimming) {
    // No owner: the warning stands on its own, as the page may already be leaving.
    ShowResourceMessageBox(resources, nullptr, kMsgNUpRefused, kMsgNUpCaption, MB_ICONWARNING);
    return FALSE;
  }
  NUpRecord record{resources, devmode};
  // TRUE only when the dialog ends with OK, which is the only path that writes the DEVMODE.
  return DialogBoxParamW(resources, u"NUP_DIALOG", owner, NUpDlgProc, reinterpret_cast<LPARAM>(&record)) == IDOK;
}

INT_PTR CALLBACK PreviewOverlayDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<OverlayRecord*>(lParam);
    if (!record) {
      return CloseDialog(dialog, IDCANCEL);
    }
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // The edit is limited to kOverlayChars; the stored path is read with its size in bytes, and a
    // failed read shows an empty edit.
    SendDlgItemMessageW(dialog, kOverlayPath, EM_LIMITTEXT, kOverlayChars, 0);
    DWORD size = sizeof(record->path);
    if (!REG_GetPostPrintPreviewWindowOverlay(record->devmode, record->path, &size)) record->path[0] = 0;
    SetDlgItemTextW(dialog, kOverlayPath, record->path);
    CheckDlgButton(dialog, kOverlayFirstOnly,
                   REG_GetPostPrintPreviewWindowOverlayFirstPageOnly(record->devmode) ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  auto* record = reinterpret_cast<OverlayRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!record) return FALSE;
  if (message == WM_CLOSE) {
    return CloseDialog(dialog, IDCANCEL);
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kOverlayBrowse:
      BrowseOverlay(dialog);
      return TRUE;
    case IDOK: {
      WCHAR path[kOverlayChars + 1] = {};
      GetDlgItemTextW(dialog, kOverlayPath, path, kOverlayChars + 1);
      // A non-empty path must name something that exists; otherwise a warning appears and the
      // dialog stays open. An empty path is accepted and stored as it is.
      if (path[0] && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        ShowResourceMessageBox(record->resources, dialog, kMsgNoOverlay, kMsgOverlayCaption, MB_ICONWARNING);
        return TRUE;
      }
      REG_SetPostPrintPreviewWindowOverlay(record->devmode, path);
      REG_SetPostPrintPreviewWindowOverlayFirstPageOnly(record->devmode, IsDlgButtonChecked(dialog, kOverlayFirstOnly) == BST_CHECKED);
      return CloseDialog(dialog, IDOK);
    }
    case IDCANCEL:
      return CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

BOOL ShowPreviewOverlayDialog(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner) {
  if (!devmode) return FALSE;
  // The path buffer starts zeroed before WM_INITDIALOG fills it.
  OverlayRecord record{resources, devmode, {}};
  return DialogBoxParamW(resources, u"PREVIEWOVERLAY", owner, PreviewOverlayDlgProc,
                         reinterpret_cast<LPARAM>(&record)) == IDOK;
}
