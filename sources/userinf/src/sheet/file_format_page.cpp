// The File format page: which PDF kind is written, at what colour depth, dithered how and how
// bright, and what becomes of the pages (one file or many, in memory, none, blank pages removed).
#include "sheet/file_format_page.h"

#include <algorithm>
#include <iterator>

#include <drvui/image_pdf_options.h>
#include <drvui/pdf_settings.h>
#include <drvui/services.h>
#include <settings/settings.h>
#include <uipack/ids.h>
#include <win/prsht.h>

#include "sheet/dithering_preview.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"
#include "sheet/sheet_controls.h"

namespace {

// Runs a property-sheet page that edits the working devmode's output format, colour depth,
// dithering, brightness and page-output options. Both exported dialog procedures pass into
// PageProc with a flag that selects the older page's behaviour. WM_INITDIALOG and page activation
// call Refresh, which reloads the controls from context->WorkingDevMode. WM_COMMAND and WM_HSCROLL
// write the user's change into that devmode, then re-show the controls that depend on it. A format
// is stored before depth, dithering and options are re-shown, because those helpers read it back.
// ShowColorDepth and ShowOptions also push the devmode into a state the stored format allows.
constexpr OutputFormat kOutputFormats[kOutputFormatCount] = {
    {u"bmp", u"BMP", 3, 0xF},                     // 0
    {u"pcx", u"PCX", 1, 0xF},                     // 1
    {u"dcx", u"DCX", 2, 0xF},                     // 2
    {u"tif", u"TIF (Uncompressed)", 4, 0xF},      // 3
    {u"tif", u"TIF (G3 1D)", 5, 0x1},             // 4
    {u"tif", u"TIF (G3 1D No EOLN)", 6, 0x1},     // 5
    {u"tif", u"TIF (G3 2D)", 7, 0x1},             // 6
    {u"tif", u"TIF (G4)", 8, 0x1},                // 7
    {u"tif", u"TIF (Packed)", 9, 0xF},            // 8
    {u"tif", u"TIF (LZW)", 10, 0xF},              // 9
    {u"tif", u"TIF (JPG)", 11, 0xA},              // 10
    {u"cg4", u"CG4", 14, 0x1},                    // 11
    {u"raw", u"RAW (G3 1D)", 15, 0x1},            // 12
    {u"raw", u"RAW (G3 1D No EOLN)", 16, 0x1},    // 13
    {u"raw", u"RAW (G3 2D)", 17, 0x1},            // 14
    {u"raw", u"RAW (G4)", 18, 0x1},               // 15
    {u"jpg", u"JPG", 12, 0x2},                    // 16
    {u"jpg", u"JPG (LAB)", 13, 0x2},              // 17
    {u"emf", u"EMF", 19, 0x2},                    // 18
    {u"ica", u"ICA", 20, 0xB},                    // 19
    {u"pdf", u"PDF", 132, 0xF},                   // 20
    {u"tif", u"TIF", 151, 0x1},                   // 21
    {u"tif", u"TIF", 152, 0x1},                   // 22
    {u"tif", u"TIF", 153, 0x1},                   // 23
    {u"png", u"PNG", 154, 0xF},                   // 24
    {u"gif", u"GIF", 158, 0xD},                   // 25
    {u"htm", u"HTM", 159, 0xD},                   // 26
    {u"htm", u"HTM", 160, 0xF},                   // 27
    {u"htm", u"HTM", 161, 0x2},                   // 28
    {u"htm", u"HTM", 162, 0xF},                   // 29
    {u"tif", u"TIF (CISCO)", 169, 0x1},           // 30
    {u"gif", u"GIF", 173, 0xD},                   // 31
    {u"png", u"PNG", 174, 0xF},                   // 32
    {u"jpg", u"JPG", 175, 0x2},                   // 33
    {u"bmp", u"BMP", 176, 0xF},                   // 34
    {u"pdf", u"PDF", 177, 0xF},                   // 35
    {u"pdf", u"PDF", 178, 0xF},                   // 36
    {u"htm", u"HTM", 200, 0x2},                   // 37
    {u"pdf", u"PDF/A", 291, 0xF},                 // 38
    {u"xml", u"XML", 386, 0x2},                   // 39
    {u"pdf", u"PDF", 780, 0xF},                   // 40
    {u"pdf", u"PDF", 827, 0xF},                   // 41
    {u"tif", u"TIF (G4)", 828, 0x1},              // 42
    {u"tif", u"TIF (G4)", 829, 0x1},              // 43
    {u"tif", u"TIF (G3 1D)", 830, 0x1},           // 44
    {u"tif", u"TIF (G3 1D)", 831, 0x1},           // 45
    {u"tif", u"TIF (Uncompressed)", 832, 0xF},    // 46
    {u"tif", u"TIF (Uncompressed)", 833, 0xF},    // 47
    {u"mca", u"MCA", 843, 0xB},                   // 48
};

// ShowColorDepth disables this control every time it runs.
constexpr int kColourLabel = 1178;
// The colour buttons by mode: 0 one bit, 1 eight-bit grey, 2 eight-bit colour, 3 24-bit colour.
constexpr int kColourButtons[] = {IDC_1BIT, IDC_1BITgray, IDC_8BIT, IDC_24BIT};
// The dithering buttons by method 0 to 9.
constexpr int kDitheringButtons[] = {IDR_DISABLEDITHERING, IDR_FS4,      IDR_JJN,       IDR_SMOOTH, IDR_SHARP,
                                     IDR_STUCKI,           IDR_THRESHOLD, IDR_CLUSTERED, IDR_FS4_HQ, IDR_JJN_HQ};
// Every control that ShowDitheringControls enables or disables together. It holds all ten
// dithering buttons and the brightness scroll and number (1013 and 1020, as named below), plus
// other controls given by bare ids.
constexpr int kDitheringControls[] = {1010, 1020, 1019, 1013, IDR_DISABLEDITHERING, IDR_SHARP, IDR_STUCKI, IDR_FS4,
                                      IDR_FS4_HQ, IDR_SMOOTH, IDR_THRESHOLD, IDR_JJN, IDR_JJN_HQ, IDR_CLUSTERED,
                                      1265, 1266};
// The brightness scroll bar and the box that shows its value as a number.
constexpr int kBrightnessScroll = 1013, kBrightnessNumber = 1020;
// The button whose caption, visibility and enabled state ShowFormatOptionsButton sets from the
// format kind.
constexpr int kOptionsButton = 1180;

constexpr int kHelpTopic = 0;
constexpr const WCHAR* kBalloons = u"FILEFORMAT_DIALOG";
constexpr int kFormatNameChars = 100;
constexpr int kCaptionChars = 32;
// Buffer length for the printer's data-file path from GetDataFile.
constexpr DWORD kDataFileChars = 260;
// A byte count: divided by sizeof(WCHAR) it gives a 260-character buffer for the cover-page name.
constexpr DWORD kCoverPageBytes = 520;
// Brightness runs from 0 to 199 inclusive; the scroll range and every clamp use this value.
constexpr DWORD kBrightnessMax = 199;
// Step for a page click on the brightness scroll bar.
constexpr DWORD kBrightnessPage = 10;
// The value OnColourChosen passes to DEVMODE_SetPdfFlags when the colour depth really changes.
constexpr WORD kPdfFlagsOnDepthChange = 512;
// Colour modes are also indexes into kColourButtons, so a button's position is its mode.
constexpr DWORD kModeOneBit = 0, kModeGrey = 1, kModeColour8 = 2, kModeColour24 = 3;
// These match the standard DMCOLOR_MONOCHROME and DMCOLOR_COLOR values of the public devmode's
// dmColor field.
constexpr BYTE kDmColorMonochrome = 1, kDmColorColour = 2;

// String ids for the options button caption; ShowFormatOptionsButton picks one from the format
// kind.
constexpr UINT kCaptionPdfOptions = 201, kCaptionHtmlOptions = 202, kCaptionXmlOptions = 385,
               kCaptionTiffOptions = 211, kCaptionJpegOptions = 212;
// Text and caption ids for the message boxes shown when a cover page is switched off or refused,
// and for the fax notice.
constexpr UINT kCoverPageDroppedText = 866, kCoverPageDroppedCaption = 867;
constexpr UINT kCoverPageSeparateText = 862, kCoverPageSeparateCaption = 864;
constexpr UINT kFaxNotificationText = 251;

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;

// Linear search of a brace list, for example IsIn(38, {36, 40, 41, 38}) is true.
bool IsIn(DWORD value, std::initializer_list<DWORD> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// TRUE only when a printer handle exists, GetDataFile succeeds and the path is not empty. The
// buffer is emptied first, so on failure callers still see an empty string.
BOOL DataFileOf(HANDLE printer, WCHAR (&dataFile)[kDataFileChars]) {
  dataFile[0] = 0;
  return printer && GetDataFile(printer, dataFile, nullptr) && dataFile[0] ? TRUE : FALSE;
}

// The format code of the list's selection; false without one.
bool SelectedFormat(HWND page, DWORD* format) {
  // CB_GETCURSEL gives CB_ERR when nothing is selected, and then *format is left untouched.
  const LRESULT at = SendDlgItemMessageW(page, IDC_FILEFORMAT, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return false;
  *format = static_cast<DWORD>(SendDlgItemMessageW(page, IDC_FILEFORMAT, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  return true;
}

// Rebuilds the format list from kPdfPageFormats and drops names that IsFileFormatHidden rejects
// for this printer's data file. Each item's data holds the format code, so readers never depend on
// the item's position in the list.
void FillFileForm(HWND page, PropertySheetContext* context) {
  HWND list = GetDlgItem(page, IDC_FILEFORMAT);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  WCHAR dataFile[kDataFileChars] = {};
  DataFileOf(context->Printer, dataFile);
  const DWORD current = DEVMODE_GetFileFormat(context->WorkingDevMode);
  LRESULT selected = CB_ERR;
  for (DWORD code : kPdfPageFormats) {
    WCHAR name[kFormatNameChars] = {};
    LoadStringW(context->ResourceLibrary, GetOutputFormat(code)->stringId, name, kFormatNameChars);
    if (IsFileFormatHidden(name, dataFile)) continue;
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // CB_ADDSTRING returns a negative error code on failure, and such an entry is skipped before
    // any item data is set.
    if (at < 0) continue;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(code));
    if (code == current) selected = at;
  }
  // If the stored format is not listed, the first item is shown selected. Only the display falls
  // back; the devmode's format stays as it was.
  SendMessageW(list, CB_SETCURSEL, selected == CB_ERR ? 0 : static_cast<WPARAM>(selected), 0);
}

// A cover page whose default file does not fit the new format is switched off, with a word why.
void CheckCoverPageForFormat(HWND page, PropertySheetContext* context, DWORD format) {
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (!REG_GetCoverPageEnableCoverPage(dm)) return;
  // The size is passed in bytes and leaves one WCHAR spare, so the name is always terminated.
  WCHAR cover[kCoverPageBytes / sizeof(WCHAR)] = {};
  DWORD size = sizeof(cover) - sizeof(WCHAR);
  // A failed read becomes an empty name, and the compatibility check then decides on that.
  if (!REG_GetCoverPageDefaultCoverPage(dm, cover, &size)) cover[0] = 0;
  if (IsCoverPageCompatibleWithFormat(format, cover)) return;
  // The cover page is switched off before the warning appears, so the devmode already holds the
  // change when the box closes.
  REG_SetCoverPageEnableCoverPage(dm, 0);
  ShowStringMessageBox(context->ResourceLibrary, page, kCoverPageDroppedText, kCoverPageDroppedCaption, MB_ICONWARNING);
}

// Output without memory: "no output file" is free again and shows its bit.
void LeaveMemoryOutput(HWND page, QuorvaneDEVMODE* dm) {
  // The box is enabled before its check mark is restored from the devmode, so it shows the stored
  // output-file choice again.
  Enable(page, IDC_DISABLEIMAGE, true);
  Check(page, IDC_DISABLEIMAGE, DEVMODE_IsOutputFileDisabled(dm) != FALSE);
  DEVMODE_ClearMemoryImageEnabled(dm);
  Check(page, IDC_MEMIMAGE, false);
  Enable(page, IDC_MEMIMAGE, false);
}

// Memory output ticks and locks "no output file", as OnMemoryOutput does. Otherwise that box keeps
// the check ShowOptions gave it and only becomes editable again.
void ShowMemoryOutput(HWND page, const QuorvaneDEVMODE* dm) {
  if (DEVMODE_IsMemoryImageEnabled(dm)) {
    Enable(page, IDC_DISABLEIMAGE, false);
    Check(page, IDC_DISABLEIMAGE, true);
    Check(page, IDC_MEMIMAGE, true);
  } else {
    Enable(page, IDC_DISABLEIMAGE, true);
    Check(page, IDC_MEMIMAGE, false);
  }
}

// Runs last in Refresh so that it disables every child, including the ones the earlier steps just
// enabled.
void DisableAllWhenReadOnly(HWND page, const PropertySheetContext* context) {
  if (context->ReadOnly)
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
}

// Reloads every control from the devmode. ShowOptions gets reset FALSE, so the stored one-file or
// many-files choice survives. The two page kinds differ only in whether the options button is
// shown before or after the memory-output state.
void Refresh(HWND page, PropertySheetContext* context, bool olderPage) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  FillFileForm(page, context);
  ShowColorDepth(page, dm, context->MonochromeMode);
  ShowDitheringControls(page, context);
  ShowOptions(page, dm, FALSE);
  if (!olderPage) ShowFormatOptionsButton(page, context);
  ShowMemoryOutput(page, dm);
  if (olderPage) ShowFormatOptionsButton(page, context);
  DisableAllWhenReadOnly(page, context);
}

// Stores the chosen format first, because the cover-page check and every Show helper below read it
// back from the devmode. An empty selection changes nothing.
void OnFormatChosen(HWND page, PropertySheetContext* context, bool olderPage) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  DWORD format = 0;
  if (!SelectedFormat(page, &format)) return;
  DEVMODE_SetFileFormat(dm, format);
  // Only the older page resets the extension here, and never when the user set a custom extension.
  if (olderPage && !DEVMODE_IsCustomExtensionEnabled(dm)) DEVMODE_SetFileExtension(dm, GetDefaultExtension(dm));
  CheckCoverPageForFormat(page, context, format);
  if (olderPage) {
    // The notice appears only when fax output is off. The data file's setting must also be 1, and
    // a missing key counts as 1.
    if (IsIn(format, {21, 22, 23, 30}) && !DEVMODE_IsFaxOutputEnabled(dm)) {
      WCHAR dataFile[kDataFileChars] = {};
      if (DataFileOf(context->Printer, dataFile) &&
          GetPrivateProfileIntW(u"Default Settings", u"Show Faxable Image Notification", 1, dataFile) == 1) {
        WCHAR text[512] = {};
        LoadStringW(context->ResourceLibrary, kFaxNotificationText, text, static_cast<int>(std::size(text)));
        MessageBoxW(page, text, u"Information", MB_ICONINFORMATION);
      }
    }
    ApplyFaxFormatDefaults(format, dm);
    // When memory output does not fit the format, LeaveMemoryOutput also clears the devmode's
    // memory bit, not just the box.
    if (IsMemoryOutputFormat(format, TRUE)) Enable(page, IDC_MEMIMAGE, true);
    else LeaveMemoryOutput(page, dm);
    ShowColorDepth(page, dm, context->MonochromeMode);
    // Reset TRUE sets the pages back to one file when the new format allows a choice. ShowOptions
    // then sets the memory box's enabled state again from IsMemoryOutputFormat.
    ShowOptions(page, dm, TRUE);
    ShowDitheringControls(page, context);
  } else {
    // The newer page lists its own memory-capable codes here rather than asking
    // IsMemoryOutputFormat.
    if (IsIn(format, {36, 40, 41, 38})) Enable(page, IDC_MEMIMAGE, true);
    else LeaveMemoryOutput(page, dm);
    ShowColorDepth(page, dm, context->MonochromeMode);
    ShowDitheringControls(page, context);
    ShowOptions(page, dm, TRUE);
    ShowFormatOptionsButton(page, context);
  }
}

// Only the newer page reaches this, because OnCommand ignores the colour buttons on the older one.
// Clicking the mode already stored returns at once and leaves the PDF flags and extension
// untouched.
void OnColourChosen(HWND page, PropertySheetContext* context, DWORD mode) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (DEVMODE_GetColorModeFormat(dm) == mode) return;
  DEVMODE_SetPdfFlags(dm, kPdfFlagsOnDepthChange);
  SaveColorDepth(dm, mode, context->MonochromeMode);
  DWORD format = 0;
  if (SelectedFormat(page, &format)) DEVMODE_SetFileFormat(dm, format);
  ShowFormatOptionsButton(page, context);
  ShowDitheringControls(page, context);
  // A custom extension is the user's own choice: a new depth keeps it.
  if (!DEVMODE_IsCustomExtensionEnabled(dm)) DEVMODE_SetFileExtension(dm, GetDefaultExtension(dm));
  // Reset FALSE keeps the user's one-file or many-files choice across a depth change.
  ShowOptions(page, dm, FALSE);
}

// Reads the box after the click. Unticking only clears the devmode bit; ticking also turns off the
// after-print actions that need a file.
void OnNoOutputFile(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (!Checked(page, IDC_DISABLEIMAGE)) {
    DEVMODE_ClearOutputFileDisabled(dm);
    return;
  }
  DEVMODE_SetOutputFileDisabled(dm);
  // Without a file nothing can be viewed, opened or sent; what works on the pages in memory stays.
  REG_SetPostPrintViewInDefaultViewer(dm, FALSE);
  REG_SetPostPrintOpenOutputFolder(dm, FALSE);
  REG_SetSharePointUpload(dm, FALSE);
  REG_SetPostPrintFtpUpload(dm, FALSE);
  REG_SetPostPrintSendInEmail(dm, FALSE);
  // When the pages are not kept in memory either, the uploads that would need them are switched
  // off as well.
  if (!Checked(page, IDC_MEMIMAGE)) {
    REG_SetPostPrintHttpUpload(dm, FALSE);
    REG_SetPostPrintMFilesUpload(dm, FALSE);
    // A database upload stays while text writing or OCR is on, since either still produces data to
    // send.
    if (!DEVMODE_IsWriteTextEnabled(dm) && !REG_GetOcrEnabled(dm)) REG_SetPostPrintDatabaseUpload(dm, FALSE);
  }
  // Save-as is cleared whenever "no output file" is ticked, whether or not memory output is on.
  DEVMODE_ClearSaveAsOptionEnabled(dm);
}

// Ticking memory output ticks and locks "no output file" on screen only; the devmode's
// output-file-disabled bit is not written here. Unticking restores that box from the devmode and
// clears both the group-file and memory bits.
void OnMemoryOutput(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (Checked(page, IDC_MEMIMAGE)) {
    DEVMODE_SetMemoryImageEnabled(dm);
    Enable(page, IDC_DISABLEIMAGE, false);
    Check(page, IDC_DISABLEIMAGE, true);
    Check(page, IDC_MEMIMAGE, true);
    DEVMODE_ClearSaveAsOptionEnabled(dm);
    REG_SetPostPrintViewInDefaultViewer(dm, FALSE);
    REG_SetPostPrintOpenOutputFolder(dm, FALSE);
    REG_SetPostPrintSendInEmail(dm, FALSE);
  } else {
    Enable(page, IDC_DISABLEIMAGE, true);
    Check(page, IDC_DISABLEIMAGE, DEVMODE_IsOutputFileDisabled(dm) != FALSE);
    DEVMODE_ClearGroupFileDisabled(dm);
    DEVMODE_ClearMemoryImageEnabled(dm);
  }
}

// Returns whether the page's change state is to be brought up to date.
bool OnCommand(HWND page, PropertySheetContext* context, int id, int code, bool olderPage) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (id == IDC_FILEFORMAT) {
    // Other combo notifications, such as focus changes, are ignored.
    if (code != CBN_SELCHANGE) return false;
    OnFormatChosen(page, context, olderPage);
    return true;
  }
  if (code != BN_CLICKED) return false;
  if (const int* colour = std::find(std::begin(kColourButtons), std::end(kColourButtons), id);
      colour != std::end(kColourButtons)) {
    // Returning false leaves the devmode and the change state untouched on the older page.
    if (olderPage) return false;
    // For example IDC_8BIT sits at index 2, so mode 2 is stored.
    OnColourChosen(page, context, static_cast<DWORD>(colour - std::begin(kColourButtons)));
    return true;
  }
  if (const int* method = std::find(std::begin(kDitheringButtons), std::end(kDitheringButtons), id);
      method != std::end(kDitheringButtons)) {
    // The button's position is the method number, for example IDR_SMOOTH gives 3.
    DEVMODE_SetDithering(dm, static_cast<DWORD>(method - std::begin(kDitheringButtons)));
    ShowDitheringPreview(page, context);
    return true;
  }
  switch (id) {
    // Ticked means pages go to separate files: ShowOptions shows this box as the opposite of the
    // append bit.
    case IDC_MULTIPAGEIMAGE:
      if (!Checked(page, id)) {
        DEVMODE_SetAppendImageEnabled(dm);
        return true;
      }
      // A cover page goes in front of the one document: pages in files of their own cannot have it.
      if (REG_GetCoverPageEnableCoverPage(dm)) {
        ShowStringMessageBox(context->ResourceLibrary, page, kCoverPageSeparateText, kCoverPageSeparateCaption,
                             MB_ICONWARNING);
        // The click is undone on screen and false is returned, so the page is not marked as
        // changed.
        Check(page, id, false);
        return false;
      }
      DEVMODE_ClearAppendImageEnabled(dm);
      return true;
    case IDC_EASTERNCHARSUPPORT:
      // The devmode bit simply follows the box.
      Checked(page, id) ? DEVMODE_SetEasternCharSupportEnabled(dm) : DEVMODE_ClearEasternCharSupportEnabled(dm);
      return true;
    case IDC_DISABLEIMAGE:
      OnNoOutputFile(page, context);
      return true;
    case IDC_MEMIMAGE:
      OnMemoryOutput(page, context);
      return true;
    case IDC_SKIPBLANK:
      REG_SetPageRemoveBlankPages(dm, Checked(page, id) ? 1 : 0);
      return true;
    case kOptionsButton:
      if (olderPage) return false;
      ShowFormatOptionsDialog(page, context);
      return false;  // the dialog brought the change state up to date
    case kRestoreDefaultsButton:
      // A declined restore changes nothing and reports no change.
      if (!ConfirmRestoreDefaults(context, page)) return false;
      RestorePageDefaults(context);
      // The restored devmode has to be shown again in full, format list included.
      Refresh(page, context, olderPage);
      return true;
  }
  return false;
}

void OnScroll(HWND page, PropertySheetContext* context, WPARAM wParam, LPARAM lParam) {
  if (reinterpret_cast<HWND>(lParam) != GetDlgItem(page, kBrightnessScroll)) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const DWORD now = DEVMODE_GetBrightness(dm);
  // The new value is worked out before the code is checked, but it is stored only for the six
  // codes below. SB_ENDSCROLL and the rest leave brightness alone. The thumb position is read as a
  // signed short.
  const DWORD next = ScrollBrightness(now, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
  const UINT code = LOWORD(wParam);
  const bool known = code == SB_LINELEFT || code == SB_LINERIGHT || code == SB_PAGELEFT || code == SB_PAGERIGHT ||
                     code == SB_THUMBPOSITION || code == SB_THUMBTRACK;
  if (!known) return;
  DEVMODE_SetBrightness(dm, next);
  // The value is read back after storing, so the display shows exactly what the devmode holds.
  ShowBrightness(page, context, DEVMODE_GetBrightness(dm));
  UpdatePageChangedState(page, context);
}

INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam, bool olderPage) {
  // Every message, including WM_INITDIALOG, goes to the balloon handler first.
  ForwardCommandToBalloon(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    PropertySheetContext* context = BeginPageInit(page, lParam, kBalloons);
    // Without a context the page stays empty, and TRUE is still returned as WM_INITDIALOG expects.
    if (!context) return TRUE;
    Refresh(page, context, olderPage);
    FinishPageInit(page, context);
    return TRUE;
  }
  PropertySheetContext* context = GetPageContext(page);
  // Messages that arrive before setup or after teardown have no context and are left to the
  // default handling.
  if (!context) return FALSE;
  switch (message) {
    case WM_DESTROY:
      EndPage(page);
      return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      return HandleHelpIconMouse(page, message, lParam, context, kHelpTopic);
    case WM_HSCROLL:
      OnScroll(page, context, wParam, lParam);
      return TRUE;
    case WM_COMMAND:
      // The change state is updated only when OnCommand reports a real change.
      if (OnCommand(page, context, LOWORD(wParam), HIWORD(wParam), olderPage)) UpdatePageChangedState(page, context);
      return TRUE;
    case WM_NOTIFY:
      // Each time the page is activated it is rebuilt, so changes made on other pages show here.
      return HandlePageNotify(page, context, lParam, {.setActive = [&] { Refresh(page, context, olderPage); }});
  }
  return FALSE;
}

}  // namespace

// ---- Output formats ----

const OutputFormat* GetOutputFormat(DWORD format) {
  // Format codes index the table directly. Codes at or beyond kOutputFormatCount give nullptr, for
  // example GetOutputFormat(20) is the "PDF" entry.
  return format < kOutputFormatCount ? &kOutputFormats[format] : nullptr;
}

BOOL IsColourModeAllowed(DWORD format, DWORD colourMode) {
  const OutputFormat* f = GetOutputFormat(format);
  // An unknown format allows no mode. Otherwise the entry's colour mask must contain the mode's
  // bit.
  return f && (f->colourMask & ColourModeMaskBit(colourMode)) ? TRUE : FALSE;
}

BOOL IsMemoryOutputFormat(DWORD format, BOOL olderPage) {
  // Code 30 allows memory output only on the older page. Every other answer comes from the fixed
  // list below, for example 44 gives TRUE and 19 gives FALSE.
  if (format == 30) return olderPage;
  return (format == 0 || (format >= 3 && format <= 9) || format == 18 || (format >= 21 && format <= 23) ||
          format == 36 || format == 38 || (format >= 40 && format <= 47))
             ? TRUE
             : FALSE;
}

FormatOptionsOpeners& FormatOptionsDialogs() {
  // Built once on first call and returned by non-const reference, so its members can be replaced.
  // The callers test each opener for null before they use it.
  static FormatOptionsOpeners openers{ShowPdfSettingsSheet, ShowPdfASettingsSheet, ShowImagePdfOptions};
  return openers;
}

// ---- The page ----

void RefreshFileFormatPage(HWND page, PropertySheetContext* context) {
  // Null page or context does nothing; this entry point always uses the newer page's behaviour.
  if (page && context) Refresh(page, context, false);
}

// Enables only the modes the stored format allows and ticks the stored mode if it is one of them.
// Otherwise the deepest allowed mode is saved and ticked. For example, with 24-bit stored and only
// one-bit allowed, modes 3, 2 and 1 are skipped and 0 is saved. If no mode is allowed, no button
// is ticked and the devmode is left as it was.
void ShowColorDepth(HWND page, QuorvaneDEVMODE* devmode, BOOL monochrome) {
  Enable(page, kColourLabel, false);
  const DWORD format = DEVMODE_GetFileFormat(devmode);
  bool allowed[std::size(kColourButtons)] = {};
  for (DWORD mode = 0; mode < std::size(kColourButtons); ++mode) {
    allowed[mode] = IsColourModeAllowed(format, mode) != FALSE;
    Check(page, kColourButtons[mode], false);
    Enable(page, kColourButtons[mode], allowed[mode]);
  }
  const DWORD current = DEVMODE_GetColorModeFormat(devmode);
  if (current < std::size(kColourButtons) && allowed[current]) {
    Check(page, kColourButtons[current], true);
    return;
  }
  for (DWORD mode : {kModeColour24, kModeColour8, kModeGrey, kModeOneBit}) {
    if (!allowed[mode]) continue;
    SaveColorDepth(devmode, mode, monochrome);
    Check(page, kColourButtons[mode], true);
    return;
  }
}

void SaveColorDepth(QuorvaneDEVMODE* devmode, DWORD mode, BOOL monochrome) {
  if (!devmode) return;
  DEVMODE_SetColorModeFormat(devmode, mode);
  // Grey counts as monochrome only under the monochrome flag. For example mode 1 with monochrome
  // FALSE sets the colour value.
  const bool mono = mode == kModeOneBit || (mode == kModeGrey && monochrome);
  devmode->dmPublic.dmColor = mono ? kDmColorMonochrome : kDmColorColour;
}

void ShowDitheringControls(HWND page, PropertySheetContext* context) {
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const DWORD method = DEVMODE_GetDithering(dm);
  // A stored method outside 0 to 9 leaves every dithering button unticked.
  for (DWORD m = 0; m < std::size(kDitheringButtons); ++m) Check(page, kDitheringButtons[m], m == method);
  ShowBrightness(page, context, DEVMODE_GetBrightness(dm));
  const DWORD format = DEVMODE_GetFileFormat(dm);
  const DWORD mode = DEVMODE_GetColorModeFormat(dm);
  // Dithering only means something where the page is reduced to few colours.
  const bool on = !IsIn(format, {37, 39, 18}) && mode != kModeColour24 && mode != kModeGrey;
  for (int id : kDitheringControls) Enable(page, id, on);
  ShowDitheringPreview(page, context);
}

void ShowBrightness(HWND page, PropertySheetContext* context, DWORD brightness) {
  // Only the display is clamped, for example a stored 250 shows as 199; the devmode keeps its
  // value.
  const DWORD shown = std::min(brightness, kBrightnessMax);
  SendDlgItemMessageW(page, kBrightnessScroll, SBM_SETRANGE, 0, kBrightnessMax);
  SendDlgItemMessageW(page, kBrightnessScroll, SBM_SETPOS, shown, TRUE);
  SetDlgItemInt(page, kBrightnessNumber, shown, FALSE);
  ShowDitheringPreview(page, context);
}

// Moves brightness and keeps it within 0 to 199. Page left from 5 gives 0, and page right from 195
// gives 199 because 195 is at least 189. Unknown codes return the value unchanged.
DWORD ScrollBrightness(DWORD b, UINT code, int position) {
  switch (code) {
    case SB_LINELEFT: return b == 0 ? 0 : b - 1;
    case SB_LINERIGHT: return std::min(b + 1, kBrightnessMax);
    case SB_PAGELEFT: return b <= kBrightnessPage ? 0 : b - kBrightnessPage;
    case SB_PAGERIGHT: return b >= kBrightnessMax - kBrightnessPage ? kBrightnessMax : b + kBrightnessPage;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return static_cast<DWORD>(std::clamp(position, 0, static_cast<int>(kBrightnessMax)));
  }
  return b;
}

// Sets the check boxes from the devmode, then forces the page-file choice to fit the format.
// Single-page formats are locked to separate files. Formats that cannot save pages separately, or
// any format while the post-print open option checked below is set, are locked to one file.
// Otherwise the box stays free, and reset sets it back to one file.
void ShowOptions(HWND page, QuorvaneDEVMODE* dm, BOOL reset) {
  Check(page, IDC_MULTIPAGEIMAGE, !DEVMODE_IsAppendImageEnabled(dm));
  Check(page, IDC_EASTERNCHARSUPPORT, DEVMODE_IsEasternCharSupportEnabled(dm) != FALSE);
  Check(page, IDC_DISABLEIMAGE, DEVMODE_IsOutputFileDisabled(dm) != FALSE);
  Check(page, IDC_SKIPBLANK, REG_GetPageRemoveBlankPages(dm) != 0);
  const DWORD format = DEVMODE_GetFileFormat(dm);
  if (!IsMultipageFormat(format)) {
    DEVMODE_ClearAppendImageEnabled(dm);
    Check(page, IDC_MULTIPAGEIMAGE, true);
    Enable(page, IDC_MULTIPAGEIMAGE, false);
    DEVMODE_ClearKeepExistingFilesEnabled(dm);
  } else if (!CanSavePagesSeparately(format) || REG_GetPostPrintOpenLeafscope(dm)) {
    DEVMODE_SetAppendImageEnabled(dm);
    Check(page, IDC_MULTIPAGEIMAGE, false);
    Enable(page, IDC_MULTIPAGEIMAGE, false);
    DEVMODE_ClearKeepExistingFilesEnabled(dm);
  } else {
    Enable(page, IDC_MULTIPAGEIMAGE, true);
    if (reset) {
      Check(page, IDC_MULTIPAGEIMAGE, false);
      DEVMODE_SetAppendImageEnabled(dm);
    }
  }
  // Uses the newer page's rule for format 30, whichever page calls this.
  Enable(page, IDC_MEMIMAGE, IsMemoryOutputFormat(format, FALSE) != FALSE);
}

// Hides the button when the format has no options dialog, or when the opener for its PDF kind is
// null. The caption is chosen in this order: any PDF kind, then HTML, XML, TIFF, and JPEG last. A
// network connection or read-only access leaves the button visible but disabled.
void ShowFormatOptionsButton(HWND page, PropertySheetContext* context) {
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  FormatOptionFlags kind{};
  HWND button = GetDlgItem(page, kOptionsButton);
  const FormatOptionsOpeners& open = FormatOptionsDialogs();
  const bool any = ClassifyFormatOptions(DEVMODE_GetFileFormat(dm), DEVMODE_GetColorModeFormat(dm), &kind) != FALSE;
  // A PDF kind whose settings dialog is not in this build has nothing to open.
  const bool missing = ((kind.pdf36 || kind.pdf40) && !open.pdfSheet) || (kind.pdfA && !open.pdfASheet) ||
                       (kind.imagePdf && !open.imagePdf);
  if (!any || missing) {
    ShowWindow(button, SW_HIDE);
    return;
  }
  const UINT caption = (kind.pdf36 || kind.imagePdf || kind.pdfA || kind.pdf40) ? kCaptionPdfOptions
                       : kind.html37                                            ? kCaptionHtmlOptions
                       : kind.xml39                                             ? kCaptionXmlOptions
                       : kind.tiff                                              ? kCaptionTiffOptions
                                                                                : kCaptionJpegOptions;
  WCHAR text[kCaptionChars] = {};
  LoadStringW(context->ResourceLibrary, caption, text, kCaptionChars);
  SetWindowTextW(button, text);
  ShowWindow(button, SW_SHOW);
  EnableWindow(button, context->NetworkConnection || context->ReadOnly ? FALSE : TRUE);
}

void ShowFormatOptionsDialog(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  FormatOptionFlags kind{};
  ClassifyFormatOptions(DEVMODE_GetFileFormat(dm), DEVMODE_GetColorModeFormat(dm), &kind);
  const FormatOptionsOpeners& open = FormatOptionsDialogs();
  HMODULE resources = context->ResourceLibrary;
  // PDF kinds are tried in this order, and only the first match with an opener runs. The general
  // PDF sheet is told which of its two codes, 36 or 40, is in use.
  if (kind.pdf36 && open.pdfSheet) open.pdfSheet(resources, page, dm, context->Printer, FALSE, 36);
  else if (kind.pdf40 && open.pdfSheet) open.pdfSheet(resources, page, dm, context->Printer, FALSE, 40);
  else if (kind.pdfA && open.pdfASheet) open.pdfASheet(resources, page, dm, context->Printer, FALSE);
  else if (kind.imagePdf && open.imagePdf) open.imagePdf(resources, page, dm, DEVMODE_GetColorModeFormat(dm), FALSE);
  // Runs even when no dialog opened, so the page's change state always matches the devmode
  // afterwards.
  UpdatePageChangedState(page, context);
}

// The newer page's dialog procedure.
extern "C" INT_PTR CALLBACK FileTypeDlgProc_PDF(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(page, message, wParam, lParam, false);
}

// The older page's dialog procedure: it ignores the colour and options buttons and handles fax
// formats and extensions on a format change.
extern "C" INT_PTR CALLBACK FileTypeDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(page, message, wParam, lParam, true);
}
