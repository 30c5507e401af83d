// The Text output page: whether the printer also writes the text of the printed pages, in what
// form and where, and the layout dialog with its margins and character grid.
#include "sheet/text_output_page.h"

#include <algorithm>
#include <iterator>

#include <drvui/message_boxes.h>
#include <drvui/utilities.h>
#include <settings/job_handover.h>
#include <settings/settings.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/shlobj.h>

#include "sheet/general_page.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"
#include "sheet/sheet_controls.h"

namespace {

// The page's control ids. kEnabledWithText below lists the ones that follow the text-output
// switch.
constexpr int kTextOn = 1249, kMailMerge = 1233, kNoPageHeaders = 1255, kFilterJunk = 1296, kLegacy = 1672,
              kInMemory = 1695, kInOutputFolder = 1308, kInSeparateFolder = 1309, kFolder = 1310, kBrowse = 1262,
              kStyle = 1307, kEncoding = 1313, kLineBreaks = 1314, kGlyphs = 1316, kExisting = 1673,
              kAddSpace = 1674, kExistingLabel = 1697, kAdvanced = 1302;
// These are the control ids of the layout dialog: four margin edits, the row and column edits, and
// the three unit buttons.
constexpr int kTopMargin = 1740, kLeftMargin = 1741, kBottomMargin = 1743, kRightMargin = 1744, kRows = 1745,
              kColumns = 1746, kInches = 1080, kMillimetres = 1081, kPixels = 1747;

constexpr int kHelpTopic = 33;
constexpr const WCHAR* kBalloons = u"TEXT_OUTPUT_DIALOG";
// This is the limit of the folder edit. Text of 259 characters plus its terminator fills a
// kPathChars buffer exactly.
constexpr int kFolderChars = 259;
constexpr DWORD kPathChars = 260;
constexpr int kListTextChars = 128;
// ShowTextOutputSettings changes a stored style of kStyleWithLayout into kStyleShown and writes
// the change back to the record.
constexpr DWORD kStyleWithLayout = 3, kStyleShown = 2;
// Checking the legacy-coordinates box also forces glyph conversion 3 and added space 1. Unchecking
// it leaves both as they are.
constexpr DWORD kLegacyGlyphs = 3, kLegacySpace = 1;
// Choosing kAppendTexts in the existing-files list offers to switch the record's existing-files
// mode to kAppendFiles as well.
constexpr DWORD kAppendTexts = 1, kAppendFiles = 1;
// These are edit limits. Rows and columns take up to 3 digits (at most 999) and margins up to 4.
constexpr int kGridChars = 3, kMarginChars = 4;
// Margins are kept in hundredths of an inch, tenths of a millimetre or pixels, each at most
// about four inches.
constexpr int kInchLimit = 400, kMillimetreLimit = 100, kPixelLimit = 2400;

// String ids for the page's message boxes; kCaptionTextOutput is the caption of all of them.
constexpr UINT kTextFolderMissing = 109, kCaptionTextOutput = 529, kTextFolderUnusable = 530,
               kTextAppendFiles = 538;

// ShowTextOutputSettings enables all of these when text output is on. When it is off, it disables
// all of them except kTextOn itself.
constexpr int kEnabledWithText[] = {kTextOn,  kMailMerge, kNoPageHeaders, kLegacy,   kFilterJunk, kInMemory,
                                    kInOutputFolder, kInSeparateFolder, kStyle, kEncoding, kLineBreaks,
                                    kGlyphs,  kExisting,  kAddSpace,      kExistingLabel, kFolder, kBrowse};

// Each item pairs a stored value with its string id, in display order. SelectValue and
// SelectedValue match on item data, not position, so the order may differ from the values, as in
// kGlyphItems (0, 3, 2, 1).
constexpr TextOutputListItem kStyles[] = {{0, 512}, {1, 513}, {2, 514}};
constexpr TextOutputListItem kEncodings[] = {{1, 515}, {2, 516}, {3, 517}, {0, 518}};
constexpr TextOutputListItem kLineBreakItems[] = {{1, 520}, {2, 521}, {3, 522}};
constexpr TextOutputListItem kGlyphItems[] = {{0, 523}, {3, 534}, {2, 525}, {1, 524}};
constexpr TextOutputListItem kExistingItems[] = {{0, 526}, {1, 527}, {2, 528}};
constexpr TextOutputListItem kSpaceItems[] = {{0, 533}, {1, 532}, {2, 531}, {3, 717}};
// Ties each combo box to its items. InitTextOutputPage fills the lists from this table and
// TextOutputLists hands it out.
constexpr TextOutputList kLists[] = {
    {kStyle, kStyles, static_cast<int>(std::size(kStyles))},
    {kEncoding, kEncodings, static_cast<int>(std::size(kEncodings))},
    {kLineBreaks, kLineBreakItems, static_cast<int>(std::size(kLineBreakItems))},
    {kGlyphs, kGlyphItems, static_cast<int>(std::size(kGlyphItems))},
    {kExisting, kExistingItems, static_cast<int>(std::size(kExistingItems))},
    {kAddSpace, kSpaceItems, static_cast<int>(std::size(kSpaceItems))},
};

// The init parameter of the layout dialog. It lives on ShowTextOutputAdvancedDialog's stack, which
// outlasts the modal dialog, and is kept in DWLP_USER.
struct AdvancedRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
};

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;

// Searches the items linearly for matching item data. For example, glyph value 3 is found at index
// 1. With no match, found stays -1, and CB_SETCURSEL with -1 clears the selection.
void SelectValue(HWND page, int id, DWORD value) {
  const auto count = static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0));
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i)
    if (static_cast<DWORD>(SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == value)
      found = i;
  SendDlgItemMessageW(page, id, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

// The selected item's value; false when nothing is selected.
bool SelectedValue(HWND page, int id, DWORD* value) {
  // CB_ERR means nothing is selected, so *value is left untouched.
  const LRESULT selection = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
  if (selection == CB_ERR) return false;
  *value = static_cast<DWORD>(SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0));
  return true;
}

// Starts browsing from the record's output directory after expansion. The chosen folder goes into
// the edit, whose EN_CHANGE then stores it. The returned item list is freed here.
void BrowseTextFolder(HWND page, PropertySheetContext* context) {
  WCHAR path[kPathChars] = {};
  ExpandOutputPath(nullptr, DEVMODE_GetOutputDirectory(context->WorkingDevMode), path);
  if (LPITEMIDLIST chosen = BrowseForFolder(page, path)) {
    SetDlgItemTextW(page, kFolder, path);
    CoTaskMemFree(chosen);
  }
}

// Returns whether the command changed a setting (the page is then shown again).
bool OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Buttons act only on BN_CLICKED and lists only on CBN_SELCHANGE. Any other notification returns
  // false.
  const bool clicked = code == BN_CLICKED, chosen = code == CBN_SELCHANGE;
  DWORD value = 0;
  switch (id) {
    case kTextOn:
      if (!clicked) return false;
      Checked(page, id) ? DEVMODE_SetWriteTextEnabled(dm) : DEVMODE_ClearWriteTextEnabled(dm);
      return true;
    case kMailMerge:
      if (!clicked) return false;
      Checked(page, id) ? DEVMODE_SetMailMergeEnabled(dm) : DEVMODE_ClearMailMergeEnabled(dm);
      return true;
    case kNoPageHeaders:
      if (!clicked) return false;
      // The box is stored inverted: a checked box writes FALSE.
      REG_SetTextOutputNoPageHeaders(dm, Checked(page, id) ? FALSE : TRUE);
      return true;
    case kFilterJunk:
      if (!clicked) return false;
      REG_SetTextOutputFilterJunkCharacters(dm, Checked(page, id) ? TRUE : FALSE);
      return true;
    case kInMemory:
      if (!clicked) return false;
      REG_SetTextOutputGenerateInMemory(dm, Checked(page, id) ? TRUE : FALSE);
      return true;
    case kLegacy:
      if (!clicked) return false;
      // Legacy coordinates also force a glyph method and an added space. Unchecking keeps whatever
      // those two hold.
      if (Checked(page, id)) {
        REG_SetTextOutputUseLegacyCoordinates(dm, TRUE);
        REG_SetTextOutputGlyphConversionMethod(dm, kLegacyGlyphs);
        REG_SetTextOutputAddSpace(dm, kLegacySpace);
      } else {
        REG_SetTextOutputUseLegacyCoordinates(dm, FALSE);
      }
      return true;
    case kInOutputFolder:
    case kInSeparateFolder:
      if (!clicked) return false;
      // CheckRadioButton checks one button of the id range 1308–1309 and clears the other, so the
      // two ids must stay adjacent.
      CheckRadioButton(page, kInOutputFolder, kInSeparateFolder, id);
      REG_SetTextOutputSeparateTextOutputDirectory(dm, id == kInSeparateFolder ? TRUE : FALSE);
      return true;
    case kStyle:
      // A selection change that leaves no item selected is ignored and counts as no change.
      if (!chosen || !SelectedValue(page, id, &value)) return false;
      DEVMODE_SetTextOutputFormattingStyle(dm, value);
      return true;
    case kEncoding:
      if (!chosen || !SelectedValue(page, id, &value)) return false;
      DEVMODE_SetTextOutputEncoding(dm, value);
      return true;
    case kLineBreaks:
      if (!chosen || !SelectedValue(page, id, &value)) return false;
      REG_SetTextOutputLineBreaks(dm, value);
      return true;
    case kGlyphs:
      if (!chosen || !SelectedValue(page, id, &value)) return false;
      REG_SetTextOutputGlyphConversionMethod(dm, value);
      return true;
    case kAddSpace:
      if (!chosen || !SelectedValue(page, id, &value)) return false;
      REG_SetTextOutputAddSpace(dm, value);
      return true;
    case kExisting:
      if (!chosen || !SelectedValue(page, id, &value)) return false;
      REG_SetTextOutputActionOnExistingFiles(dm, value);
      // The question comes only when appending texts while the file mode is not already append. A
      // "No" still keeps the text setting at append; only the file mode stays unchanged.
      if (value == kAppendTexts && DEVMODE_GetExistingFilesMode(dm) != kAppendFiles &&
          ShowResourceMessageBox(context->ResourceLibrary, page, kTextAppendFiles, kCaptionTextOutput,
                                 MB_YESNO | MB_ICONQUESTION) == IDYES)
        DEVMODE_SetExistingFilesMode(dm, kAppendFiles);
      return true;
    case kFolder:
      // Only EN_CHANGE matters. The function returns false, so the page is not shown again while
      // the user types; the changed state is updated here instead.
      if (code == EN_CHANGE) {
        WCHAR text[kPathChars + 1] = {};
        GetDlgItemTextW(page, kFolder, text, kPathChars + 1);
        // Showing the stored folder (or no folder) again writes nothing, so that a look at the
        // page never counts as a change.
        WCHAR stored[kPathChars] = {};
        // The size is in bytes, as the setting reader expects.
        DWORD size = sizeof(stored);
        const bool have = REG_GetTextOutputDirectory(dm, stored, &size) != FALSE;
        // Writes when the text differs from the stored folder, or when nothing is stored and the
        // text is not empty.
        if (have ? lstrcmpW(stored, text) != 0 : text[0] != 0) REG_SetTextOutputDirectory(dm, text);
        UpdatePageChangedState(page, context);
      }
      return false;
    case kBrowse:
      // Browsing reports no change itself: the chosen folder arrives through the edit's EN_CHANGE.
      if (clicked) BrowseTextFolder(page, context);
      return false;
    case kAdvanced:
      // The dialog writes straight into the working record when OK is pressed.
      if (clicked) ShowTextOutputAdvancedDialog(context->ResourceLibrary, page, dm);
      return false;
  }
  return false;
}

BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  // Without a context nothing is filled. TRUE still lets the dialog manager set the default focus.
  if (!context) return TRUE;
  InitTextOutputPage(page, context);
  // The limit is set after filling, which matches kPathChars less the terminator.
  SendDlgItemMessageW(page, kFolder, EM_LIMITTEXT, kFolderChars, 0);
  FinishPageInit(page, context);
  return TRUE;
}

}  // namespace

const TextOutputList* TextOutputLists(int* count) {
  // count may be null when only the table is wanted.
  if (count) *count = static_cast<int>(std::size(kLists));
  return kLists;
}

// Returns value bounded to [low, high], which assumes low <= high. For example, ClampInt(500, 0,
// 400) gives 400 and ClampInt(-3, 0, 400) gives 0.
int ClampInt(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void InitTextOutputPage(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  for (const TextOutputList& list : kLists) {
    // This also runs on each activation as setActive. Resetting first keeps the items from being
    // added twice.
    SendDlgItemMessageW(page, list.control, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < list.count; ++i) {
      WCHAR text[kListTextChars] = {};
      // A string that fails to load leaves the text empty; the item is still added with its value.
      LoadStringW(context->ResourceLibrary, list.items[i].textId, text, kListTextChars);
      const LRESULT at = SendDlgItemMessageW(page, list.control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      // An item that failed to add (negative index) gets no value.
      if (at >= 0)
        SendDlgItemMessageW(page, list.control, CB_SETITEMDATA, static_cast<WPARAM>(at),
                            static_cast<LPARAM>(list.items[i].value));
    }
  }
  ShowTextOutputSettings(page, context);
}

void ShowTextOutputSettings(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool on = DEVMODE_IsWriteTextEnabled(dm) != FALSE;
  Check(page, kTextOn, on);
  // Enables everything first. The narrower rules below then turn parts off, and the !on block at
  // the end disables all but the switch.
  if (on)
    for (int id : kEnabledWithText) Enable(page, id, true);
  Check(page, kLegacy, REG_GetTextOutputUseLegacyCoordinates(dm) != FALSE);
  // The store answers TRUE when "No Page Headers" is "no": headers are then written.
  Check(page, kNoPageHeaders, REG_GetTextOutputNoPageHeaders(dm) == FALSE);
  Check(page, kMailMerge, DEVMODE_IsMailMergeEnabled(dm) != FALSE);
  const bool filter = REG_GetTextOutputFilterJunkCharacters(dm) != FALSE;
  Check(page, kFilterJunk, filter);
  // The glyph list is off while junk characters are filtered.
  Enable(page, kGlyphs, on && !filter);
  const bool separate = REG_GetTextOutputSeparateTextOutputDirectory(dm) != FALSE;
  CheckRadioButton(page, kInOutputFolder, kInSeparateFolder, separate ? kInSeparateFolder : kInOutputFolder);
  const bool inMemory = REG_GetTextOutputGenerateInMemory(dm) != FALSE;
  Check(page, kInMemory, inMemory);
  // Generating in memory disables the folder choice and the existing-files action, whatever the
  // separate-folder flag says.
  if (inMemory) {
    for (int id : {kInSeparateFolder, kInOutputFolder, kFolder, kBrowse, kExisting, kExistingLabel})
      Enable(page, id, false);
  } else {
    Enable(page, kFolder, on && separate);
    Enable(page, kBrowse, on && separate);
  }
  WCHAR folder[kPathChars] = {};
  DWORD size = sizeof(folder);
  // A failed read shows an empty folder.
  if (!REG_GetTextOutputDirectory(dm, folder, &size)) folder[0] = 0;
  // Setting the edit's text sends EN_CHANGE, which stores the same text again.
  SetDlgItemTextW(page, kFolder, folder);
  if (DEVMODE_GetTextOutputFormattingStyle(dm) == kStyleWithLayout)
    DEVMODE_SetTextOutputFormattingStyle(dm, kStyleShown);
  Enable(page, kAdvanced, DEVMODE_GetTextOutputFormattingStyle(dm) == kStyleWithLayout);
  SelectValue(page, kStyle, DEVMODE_GetTextOutputFormattingStyle(dm));
  SelectValue(page, kEncoding, DEVMODE_GetTextOutputEncoding(dm));
  SelectValue(page, kLineBreaks, REG_GetTextOutputLineBreaks(dm));
  SelectValue(page, kGlyphs, REG_GetTextOutputGlyphConversionMethod(dm));
  SelectValue(page, kExisting, REG_GetTextOutputActionOnExistingFiles(dm));
  SelectValue(page, kAddSpace, REG_GetTextOutputAddSpace(dm));
  // This runs last so that it overrides every enable above.
  if (!on) {
    for (int id : kEnabledWithText)
      if (id != kTextOn) Enable(page, id, false);
    Enable(page, kAdvanced, false);
  }
  // Showing the settings again must not undo a read-only sheet's disabled controls.
  if (context->ReadOnly)
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
}

BOOL ValidateTextOutputPage(HWND page, PropertySheetContext* context) {
  if (!context) return TRUE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Only a separate text folder is checked. Text written beside the output always passes.
  if (!REG_GetTextOutputSeparateTextOutputDirectory(dm)) return TRUE;
  WCHAR folder[kPathChars] = {};
  DWORD size = sizeof(folder);
  if (!REG_GetTextOutputDirectory(dm, folder, &size)) folder[0] = 0;
  bool usable = true;
  // An empty folder gets its own message. Any other folder goes through ValidateOutputFolder with
  // the unusable-folder string.
  if (!folder[0]) {
    ShowResourceMessageBox(context->ResourceLibrary, page, kTextFolderMissing, kCaptionTextOutput,
                           MB_OK | MB_ICONWARNING);
    usable = false;
  } else {
    usable = ValidateOutputFolder(folder, dm, page, context->ResourceLibrary, kTextFolderUnusable,
                                  kCaptionTextOutput) != FALSE;
  }
  // On failure the folder edit takes the focus, so the user lands on the value to correct.
  if (!usable) SetFocus(GetDlgItem(page, kFolder));
  return usable ? TRUE : FALSE;
}

INT_PTR CALLBACK TextOutputDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      .setActive = InitTextOutputPage,
      .mayLeave = [](HWND p, PropertySheetContext* c) {
        // No check after Cancel or while text output is off, so the page can then always be left.
        const bool check = !c->Cancelled && DEVMODE_IsWriteTextEnabled(c->WorkingDevMode);
        return !check || ValidateTextOutputPage(p, c);
      },
      .command = OnCommand,
      .showSettings = ShowTextOutputSettings};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}

// ---- The layout dialog ----

INT_PTR ShowTextOutputAdvancedDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode) {
  // Returns 0 without an owner or record. Otherwise it returns the DialogBoxParamW result: IDOK,
  // IDCANCEL, or -1 when the dialog cannot be created.
  if (!owner || !devmode) return 0;
  AdvancedRecord record{resources, devmode};
  return DialogBoxParamW(resources, u"IDD_TEXTOUTPUT_ADVANCED", owner, TextOutputAdvancedDlgProc,
                         reinterpret_cast<LPARAM>(&record));
}

INT_PTR CALLBACK TextOutputAdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<AdvancedRecord*>(lParam);
    // A missing record ends the dialog at once as cancelled.
    if (!record || !record->devmode) {
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    // WM_COMMAND finds the record here. Messages that arrive before WM_INITDIALOG read null and
    // return FALSE.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    const QuorvaneDEVMODE* dm = record->devmode;
    for (int id : {kRows, kColumns}) SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, kGridChars, 0);
    for (int id : {kTopMargin, kLeftMargin, kBottomMargin, kRightMargin})
      SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, kMarginChars, 0);
    // Unit 1 means millimetres and 2 means pixels. Any other stored value is shown as inches.
    const DWORD unit = REG_GetTextOutputMarginUnits(dm);
    // The unit buttons' ids are not in one run: only the chosen one stays checked.
    for (int id : {kInches, kMillimetres, kPixels})
      CheckDlgButton(dialog, id,
                     id == (unit == 1 ? kMillimetres : unit == 2 ? kPixels : kInches) ? BST_CHECKED : BST_UNCHECKED);
    ShowDimensionEdit(dialog, kTopMargin, static_cast<LONG>(REG_GetTextOutputMarginTop(dm)), unit);
    ShowDimensionEdit(dialog, kLeftMargin, static_cast<LONG>(REG_GetTextOutputMarginLeft(dm)), unit);
    ShowDimensionEdit(dialog, kBottomMargin, static_cast<LONG>(REG_GetTextOutputMarginBottom(dm)), unit);
    ShowDimensionEdit(dialog, kRightMargin, static_cast<LONG>(REG_GetTextOutputMarginRight(dm)), unit);
    // Rows and columns are shown unsigned, as they are read back.
    SetDlgItemInt(dialog, kRows, REG_GetTextOutputCharacterRows(dm), FALSE);
    SetDlgItemInt(dialog, kColumns, REG_GetTextOutputCharacterColumns(dm), FALSE);
    CenterDialog(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  auto* record = reinterpret_cast<AdvancedRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!record) return FALSE;
  switch (LOWORD(wParam)) {
    case kInches:
    case kMillimetres:
    case kPixels:
      if (HIWORD(wParam) == BN_CLICKED)
        for (int id : {kInches, kMillimetres, kPixels})
          CheckDlgButton(dialog, id, id == LOWORD(wParam) ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case IDOK: {
      const QuorvaneDEVMODE* dm = record->devmode;
      DWORD unit = 0;
      int limit = kInchLimit;
      // Inches are the default when neither of the other buttons is checked. The unit chooses the
      // limit of each margin.
      if (IsDlgButtonChecked(dialog, kMillimetres) == BST_CHECKED) {
        unit = 1;
        limit = kMillimetreLimit;
      } else if (IsDlgButtonChecked(dialog, kPixels) == BST_CHECKED) {
        unit = 2;
        limit = kPixelLimit;
      }
      // Each margin is read in the chosen unit and clamped. For example, 5000 pixels store 2400,
      // and a negative value stores 0.
      const auto margin = [&](int id) {
        return static_cast<DWORD>(ClampInt(ReadDimensionEdit(dialog, id, kMillimetres, kInches), 0, limit));
      };
      // Nothing reaches the record before OK, and everything is written together here.
      REG_SetTextOutputMarginUnits(dm, unit);
      REG_SetTextOutputMarginTop(dm, margin(kTopMargin));
      REG_SetTextOutputMarginLeft(dm, margin(kLeftMargin));
      REG_SetTextOutputMarginRight(dm, margin(kRightMargin));
      REG_SetTextOutputMarginBottom(dm, margin(kBottomMargin));
      // GetDlgItemInt returns 0 for an empty or non-numeric edit, so such a field stores 0.
      REG_SetTextOutputCharacterRows(dm, GetDlgItemInt(dialog, kRows, nullptr, FALSE));
      REG_SetTextOutputCharacterColumns(dm, GetDlgItemInt(dialog, kColumns, nullptr, FALSE));
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      // Cancel leaves the record as it was.
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}
