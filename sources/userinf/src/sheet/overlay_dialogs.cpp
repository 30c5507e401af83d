// The page header, page footer and text stamp dialogs. The three differ only in their template,
// control ids, registry values and messages, and the text stamp's rotation and visibility; one
// procedure serves all three from a row of the kind table.
#include "sheet/overlay_dialogs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include <drvui/message_boxes.h>
#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <win/commdlg.h>

#include "sheet/overlay_preview.h"
#include "sheet/sheet_controls.h"

namespace {

// Also the length at which AppendOverlayMacro cuts and up to which ControlText reads, so the edit,
// the insert button and OK agree on 127 characters.
constexpr int kTextChars = 127;      // the edit's limit; buffers hold one more
// Limits the X and Y offset edits.
constexpr int kNumberChars = 6;      // offsets
// Limits the text stamp's rotation edit.
constexpr int kRotationChars = 4;
// The buffer for one string resource; a longer string is cut to 127 characters.
constexpr int kListTextChars = 128;
// The visibility list holds 100% down to 10% in steps of ten, so item i stands for 100 - 10 * i.
constexpr int kVisibilityItems = 10;

using IntGetter = BOOL (*)(const QuorvaneDEVMODE*, int*);
using IntSetter = BOOL (*)(const QuorvaneDEVMODE*, int);

// One integer registry value of a kind: its name, as told to the listener, and its accessors.
struct IntSetting {
  LPCWSTR name;
  IntGetter get;
  // A null setter makes Write do nothing and keeps the listener silent. The header and footer rows
  // use this for rotation and visibility.
  IntSetter set;
  // Also replaces whatever the getter left in the value when the read fails.
  int missing;  // shown when the value is not stored
};

// One row per dialog kind. A control id of 0 marks a control the kind lacks; the code tests
// row.rotation or row.visibility before it touches them.
struct KindRow {
  LPCWSTR templateName;
  DLGPROC procedure;
  // Controls.
  int text, firstPage, macroList, insert, position, unit, x, y, rotation, visibility, background0, background1,
      fontButton, colourButton, label, preview;
  // The string ids of the position list. An entry's index in the array is the code stored for it.
  const UINT* positionTexts;
  int positionCount;
  // Registry values.
  LPCWSTR textName;
  // The size is in bytes on the way in; Open passes sizeof of a 128-WCHAR buffer.
  BOOL (*getText)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
  BOOL (*setText)(const QuorvaneDEVMODE*, LPCWSTR);
  // Each one is read by Stored in Open and written by Write in Accept.
  IntSetting firstPageOnly, positionCode, units, offsetX, offsetY, background, colour, rotationDegrees, visibilityPercent;
  LPCWSTR fontName;
  BOOL (*getFont)(const QuorvaneDEVMODE*, LOGFONTW*);
  BOOL (*setFont)(const QuorvaneDEVMODE*, LOGFONTW);
  // Empty text on OK (the text stamp's pair follows its switch).
  UINT emptyText, emptyCaption;
  // Picks how DrawOverlayPreview places the text: at a corner or the centre with rotation, or
  // along the top or bottom edge.
  OverlayAnchorKind anchor;
};

// Header and footer positions: codes 0 to 2.
constexpr UINT kHeaderFooterPositions[] = {397, 398, 399};
// Text stamp positions: codes 0 to 4, matching the cases of OverlayCornerAnchor.
constexpr UINT kStampPositions[] = {373, 374, 375, 376, 377};
// Unit codes 0 to 2, matching the cases of ConvertOverlayOffset.
constexpr UINT kUnitTexts[] = {378, 379, 396};
constexpr UINT kMacroTexts[] = {404, 416, 433, 434, 418, 419, 420, 429, 430, 431, 432, 511};
// A macro's index here is its code, which the macro list stores as item data and
// AppendOverlayMacro looks up.
constexpr LPCWSTR kMacros[] = {u"<<PRINTING TIME>>", u"<<PRINTING DATE US>>", u"<<PRINTING DATE EU>>",
                               u"<<PRINTING DATE ASIA>>", u"<<PAGENUM>>", u"<<USERNAME>>", u"<<COMPUTERNAME>>",
                               u"<<DOCNAME>>", u"<<IPADDRESS>>", u"<<DOMAINNAME>>", u"<<PRINTERNAME>>",
                               u"<<COPY>>"};
// Keeps the list's string ids and the macros in step, since one index serves both.
static_assert(std::size(kMacroTexts) == std::size(kMacros));

// The text stamp's wording: title, label 1707, label 1726; with the stamp on, else the watermark's.
constexpr int kStampLabel = 1707, kLookLabel = 1726;
// Open picks the stamp wording only when not in save-as mode and the stamp switch is on.
constexpr UINT kStampWording[] = {764, 766, 768}, kWatermarkWording[] = {765, 767, 769};
// Accept picks these by the stamp switch alone, not by save-as mode.
constexpr UINT kStampEmptyText = 763, kStampEmptyCaption = 762, kWatermarkEmptyText = 772,
               kWatermarkEmptyCaption = 771;

// Neither header nor footer has rotation or visibility controls: both ids are 0, and both settings
// have null accessors. A stored unit is missing as code 2.
const KindRow kHeader{u"HEADER_DIALOG", HeaderDlgProc,
                      1367, 1670, 1307, 1262, 1368, 1370, 1310, 1313, 0, 0, 1309, 1312, 1302, 1303, 1311, 1369,
                      kHeaderFooterPositions, 3,
                      u"Header Text", REG_GetHeaderText, REG_SetHeaderText,
                      {u"Header First Page Only", REG_GetHeaderFirstPageOnly, REG_SetHeaderFirstPageOnly, 0},
                      {u"Header Position", REG_GetHeaderPosition, REG_SetHeaderPosition, 0},
                      {u"Header Offset Units", REG_GetHeaderOffsetUnits, REG_SetHeaderOffsetUnits, 2},
                      {u"Header Offset X", REG_GetHeaderOffsetX, REG_SetHeaderOffsetX, 0},
                      {u"Header Offset Y", REG_GetHeaderOffsetY, REG_SetHeaderOffsetY, 0},
                      {u"Header Background Mode", REG_GetHeaderBackgroundMode, REG_SetHeaderBackgroundMode, 0},
                      {u"Header Color", REG_GetHeaderColor, REG_SetHeaderColor, 0},
                      {nullptr, nullptr, nullptr, 0},
                      {nullptr, nullptr, nullptr, 100},
                      u"Header Font", REG_GetHeaderFont, REG_SetHeaderFont,
                      440, 441, OverlayAnchorKind::Header};
// The footer row differs from the header's only in its ids, names and messages, and its anchor.
const KindRow kFooter{u"FOOTER_DIALOG", FooterDlgProc,
                      1370, 1249, 1371, 1372, 1373, 1382, 1310, 1381, 0, 0, 1377, 1378, 1375, 1376, 1379, 1374,
                      kHeaderFooterPositions, 3,
                      u"Footer Text", REG_GetFooterText, REG_SetFooterText,
                      {u"Footer First Page Only", REG_GetFooterFirstPageOnly, REG_SetFooterFirstPageOnly, 0},
                      {u"Footer Position", REG_GetFooterPosition, REG_SetFooterPosition, 0},
                      {u"Footer Offset Units", REG_GetFooterOffsetUnits, REG_SetFooterOffsetUnits, 2},
                      {u"Footer Offset X", REG_GetFooterOffsetX, REG_SetFooterOffsetX, 0},
                      {u"Footer Offset Y", REG_GetFooterOffsetY, REG_SetFooterOffsetY, 0},
                      {u"Footer Background Mode", REG_GetFooterBackgroundMode, REG_SetFooterBackgroundMode, 0},
                      {u"Footer Color", REG_GetFooterColor, REG_SetFooterColor, 0},
                      {nullptr, nullptr, nullptr, 0},
                      {nullptr, nullptr, nullptr, 100},
                      u"Footer Font", REG_GetFooterFont, REG_SetFooterFont,
                      439, 442, OverlayAnchorKind::Footer};
// The empty-text pair is 0, 0 here because Accept replaces it with the stamp or watermark pair. A
// missing position shows as code 2, the centre.
const KindRow kStamp{u"TEXTSTAMP_DIALOG", TextStampDlgProc,
                     1705, 1708, 1710, 1711, 1713, 1719, 1716, 1717, 1732, 1735, 1724, 1725, 1721, 1722, 1728, 1730,
                     kStampPositions, 5,
                     u"Text", REG_GetTextStampText, REG_SetTextStampText,
                     {u"First Page Only", REG_GetTextStampFirstPageOnly, REG_SetTextStampFirstPageOnly, 0},
                     {u"Position", REG_GetTextStampPosition, REG_SetTextStampPosition, 2},
                     {u"Offset Units", REG_GetTextStampOffsetUnits, REG_SetTextStampOffsetUnits, 2},
                     {u"Offset X", REG_GetTextStampOffsetX, REG_SetTextStampOffsetX, 0},
                     {u"Offset Y", REG_GetTextStampOffsetY, REG_SetTextStampOffsetY, 0},
                     {u"Background Mode", REG_GetTextStampBackgroundMode, REG_SetTextStampBackgroundMode, 0},
                     {u"Color", REG_GetTextStampColor, REG_SetTextStampColor, 0},
                     {u"Rotation", REG_GetTextStampRotation, REG_SetTextStampRotation, 0},
                     {u"Visibility", REG_GetTextStampVisibility, REG_SetTextStampVisibility, 100},
                     u"Font", REG_GetTextStampFont, REG_SetTextStampFont,
                     0, 0, OverlayAnchorKind::Corners};

// The user's own colours of each colour button stay while the module is loaded.
COLORREF g_headerColours[16] = {}, g_footerColours[16] = {}, g_stampColours[16] = {};
// Called by Write and Accept after each value is set.
OverlayWriteListener g_listener = nullptr;

// The dialog's window data: its kind and its state.
struct DialogData {
  // Procedure compares this with its own row and ignores messages when they differ.
  const KindRow* row;
  // Points into Run's stack frame, which lives as long as the modal dialog.
  HeaderFooterDialogState* state;
};

// Chooses by the row's address, so each kind keeps its own 16 custom colours across openings.
COLORREF* CustomColours(const KindRow& row) {
  return &row == &kHeader ? g_headerColours : &row == &kFooter ? g_footerColours : g_stampColours;
}

// The missing value applies both when there is no getter and when the getter fails. The reset
// matters because a failing getter may have written to the value.
int Stored(const QuorvaneDEVMODE* dm, const IntSetting& s) {
  int value = s.missing;
  if (s.get && !s.get(dm, &value)) value = s.missing;
  return value;
}

// The listener hears of every write with a setter, whatever the setter returns.
void Write(const QuorvaneDEVMODE* dm, const IntSetting& s, int value) {
  if (!s.set) return;
  s.set(dm, value);
  if (g_listener) g_listener(s.name);
}

// An unreadable enable value counts as off.
bool StampSwitchOn(const QuorvaneDEVMODE* dm) {
  int on = 0;
  return REG_GetTextStampEnable(dm, &on) && on != 0;
}

// The zero-filled buffer gives an empty string when the resource cannot be loaded.
std::u16string LoadText(HMODULE resources, UINT id) {
  WCHAR text[kListTextChars] = {};
  LoadStringW(resources, id, text, kListTextChars);
  return text;
}

// Fills a list whose items carry their codes 0.. and selects the item of the code (item 0 when
// none carries it).
void FillCodedList(HWND dialog, int id, HMODULE resources, const UINT* texts, int count, int selectCode) {
  // Emptied first, so refilling does not append to earlier items.
  SendDlgItemMessageW(dialog, id, CB_RESETCONTENT, 0, 0);
  int select = 0;
  for (int code = 0; code < count; ++code) {
    const std::u16string text = LoadText(resources, texts[code]);
    const auto item = SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // An item that could not be added gets no code and cannot be selected.
    if (item < 0) continue;
    // The code goes into the item data because CB_ADDSTRING returns the item's index. That index
    // differs from the code when the list sorts its items.
    SendDlgItemMessageW(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(item), code);
    // Records the item's index, not the code, since CB_SETCURSEL takes an index.
    if (code == selectCode) select = static_cast<int>(item);
  }
  // For example, a stored code of 7 in a three-item list matches nothing, so item 0 is selected.
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

// CB_ERR (-1) when nothing is selected.
int SelectedIndex(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

// The code of the list's selected item; `otherwise` without a selection.
int SelectedCode(HWND dialog, int id, int otherwise) {
  const int index = SelectedIndex(dialog, id);
  if (index < 0) return otherwise;
  // The code stored by FillCodedList or Open, read through the selected index.
  return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

int Number(HWND dialog, int id) {
  int value = 0;
  // Text that GetDlgItemNumber does not accept counts as 0.
  if (!GetDlgItemNumber(dialog, id, &value)) value = 0;
  return value;
}

// Null until WM_INITDIALOG stores the data.
DialogData* DataOf(HWND dialog) { return reinterpret_cast<DialogData*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

INT_PTR Run(const KindRow& row, HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode,
            HeaderFooterDialogState* state) {
  // Returns before the state is touched, so the dialog never sees a null record.
  if (!owner || !devmode) return 0;
  state->resources = resources;
  state->devmode = devmode;
  DialogData data{&row, state};
  // The address of the local data is safe to hand over only because DialogBoxParamW returns after
  // the dialog has closed.
  return DialogBoxParamW(resources, row.templateName, owner, row.procedure, reinterpret_cast<LPARAM>(&data));
}

// ---- The preview ----

void Draw(HWND dialog, const KindRow& row, HeaderFooterDialogState* state) {
  // Also called before the record is set, and then draws nothing.
  if (!dialog || !state || !state->devmode) return;
  const QuorvaneDEVMODE* dm = state->devmode;
  OverlayPreviewRequest r;
  r.box = kOverlayDialogPreviewBox;
  r.paperWidth = DEVMODE_GetScaledPaperWidth(dm);
  r.paperLength = DEVMODE_GetScaledPaperLength(dm);
  r.xDpi = DEVMODE_GetXDPI(dm);
  r.yDpi = DEVMODE_GetYDPI(dm);
  r.landscape = DEVMODE_GetOrientation(dm) == DMORIENT_LANDSCAPE;
  r.font = state->font;
  r.text = state->expandedText;
  r.colour = state->colour;
  r.anchor = row.anchor;
  // Position, unit and offsets come from the controls, not the record, so the preview shows
  // choices that are not yet saved.
  r.position = SelectedCode(dialog, row.position, 0);
  r.unit = SelectedCode(dialog, row.unit, 0);
  r.offsetX = Number(dialog, row.x);
  r.offsetY = Number(dialog, row.y);
  if (row.rotation) {
    r.rotation = Number(dialog, row.rotation);
    // The stamp's text is drawn paler the lower the visibility. Index 0 (100%) leaves the colour
    // as it is.
    r.colour = FadeOverlayColour(state->colour, SelectedIndex(dialog, row.visibility));
  }
  // The new bitmap goes to the control, and the control's previous one is deleted there.
  ShowOverlayPreviewPicture(dialog, row.preview, DrawOverlayPreview(r));
}

void Update(HWND dialog, const KindRow& row, HeaderFooterDialogState* state) {
  if (!dialog || !state) return;
  // The same 127-character read that OK writes.
  const std::u16string text = drvui_internal::ControlText(dialog, row.text, kTextChars);
  ExpandDocumentNameMacros(state->devmode, text.c_str(), state->expandedText, std::size(state->expandedText));
  // Terminates the buffer even when the expansion fills it completely.
  state->expandedText[std::size(state->expandedText) - 1] = 0;
  // The label shows the text as it will print, with its macros expanded.
  SetDlgItemTextW(dialog, row.label, state->expandedText);
  Draw(dialog, row, state);
}

// ---- Opening ----

void Open(HWND dialog, const KindRow& row, HeaderFooterDialogState* state) {
  const QuorvaneDEVMODE* dm = state->devmode;
  HMODULE resources = state->resources;
  // Keeps typed text within the 128-WCHAR buffers used here and in Command.
  SendDlgItemMessageW(dialog, row.text, EM_LIMITTEXT, kTextChars, 0);
  if (row.rotation) {
    // The cast holds only because the stamp row, the only row with a rotation control, is always
    // run with a TextStampDialogState.
    const bool saveAs = static_cast<TextStampDialogState*>(state)->saveAsMode != FALSE;
    const UINT* wording = !saveAs && StampSwitchOn(dm) ? kStampWording : kWatermarkWording;
    SetWindowTextW(dialog, LoadText(resources, wording[0]).c_str());
    SetDlgItemTextW(dialog, kStampLabel, LoadText(resources, wording[1]).c_str());
    SetDlgItemTextW(dialog, kLookLabel, LoadText(resources, wording[2]).c_str());
  }
  WCHAR text[kTextChars + 1] = {};
  // The size in bytes: 256.
  DWORD size = sizeof text;
  if (!row.getText(dm, text, &size)) text[0] = 0;
  // Terminates the buffer even when the stored text filled it.
  text[kTextChars] = 0;
  SetDlgItemTextW(dialog, row.text, text);
  CheckDlgButton(dialog, row.firstPage, Stored(dm, row.firstPageOnly) ? BST_CHECKED : BST_UNCHECKED);

  // Item data is the index into kMacros. The first macro is selected so the insert button has a
  // code.
  SendDlgItemMessageW(dialog, row.macroList, CB_RESETCONTENT, 0, 0);
  for (int code = 0; code < static_cast<int>(std::size(kMacroTexts)); ++code) {
    const std::u16string item = LoadText(resources, kMacroTexts[code]);
    const auto index = SendDlgItemMessageW(dialog, row.macroList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    if (index >= 0) SendDlgItemMessageW(dialog, row.macroList, CB_SETITEMDATA, static_cast<WPARAM>(index), code);
  }
  SendDlgItemMessageW(dialog, row.macroList, CB_SETCURSEL, 0, 0);

  FillCodedList(dialog, row.position, resources, row.positionTexts, row.positionCount, Stored(dm, row.positionCode));
  FillCodedList(dialog, row.unit, resources, kUnitTexts, static_cast<int>(std::size(kUnitTexts)),
                Stored(dm, row.units));
  if (row.visibility) {
    SendDlgItemMessageW(dialog, row.visibility, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kVisibilityItems; ++i) {
      WCHAR item[16] = {};
      // Produces the items 100%, 90%, ..., 10%.
      wsprintfW(item, u"%d%%", 100 - 10 * i);
      SendDlgItemMessageW(dialog, row.visibility, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    // A visibility below 10 selects no item.
    SendDlgItemMessageW(dialog, row.visibility, CB_SETCURSEL,
                        static_cast<WPARAM>(kVisibilityItems - Stored(dm, row.visibilityPercent) / 10), 0);
  }

  // The edits' first texts are their first accepted ones.
  const auto showNumber = [&](int id, int chars, int value, WCHAR* accepted) {
    // Each lambda call serves one numeric edit: it sets the edit's limit, its text and the copy
    // kept in the state.
    SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, static_cast<WPARAM>(chars), 0);
    // The same text goes into the state's buffer, which KeepIntegerText later receives as the last
    // accepted text.
    wsprintfW(accepted, u"%d", value);
    SetDlgItemTextW(dialog, id, accepted);
  };
  showNumber(row.x, kNumberChars, Stored(dm, row.offsetX), state->acceptedX);
  showNumber(row.y, kNumberChars, Stored(dm, row.offsetY), state->acceptedY);
  if (row.rotation)
    showNumber(row.rotation, kRotationChars, Stored(dm, row.rotationDegrees),
               static_cast<TextStampDialogState*>(state)->acceptedRotation);
  // 0 checks the first background button; any other stored value checks the second.
  const bool first = Stored(dm, row.background) == 0;
  CheckDlgButton(dialog, row.background0, first ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, row.background1, first ? BST_UNCHECKED : BST_CHECKED);
  // A zeroed font has lfHeight 0. The preview then draws Arial, and the font dialog does not start
  // from it.
  if (!row.getFont(dm, &state->font)) state->font = LOGFONTW{};
  state->colour = static_cast<COLORREF>(Stored(dm, row.colour));
  // Fills the expanded-text label and draws the first preview.
  Update(dialog, row, state);
  CenterDialog(dialog);
}

// ---- OK ----

bool Accept(HWND dialog, const KindRow& row, HeaderFooterDialogState* state) {
  const QuorvaneDEVMODE* dm = state->devmode;
  const std::u16string text = drvui_internal::ControlText(dialog, row.text, kTextChars);
  // Returning false leaves the dialog open; nothing has been written yet.
  if (text.empty()) {
    UINT message = row.emptyText, caption = row.emptyCaption;
    if (row.rotation) {
      const bool stamp = StampSwitchOn(dm);
      message = stamp ? kStampEmptyText : kWatermarkEmptyText;
      caption = stamp ? kStampEmptyCaption : kWatermarkEmptyCaption;
    }
    ShowResourceMessageBox(state->resources, dialog, message, caption, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  // The order of the writes below is the order in which the listener hears the value names.
  row.setText(dm, text.c_str());
  if (g_listener) g_listener(row.textName);
  Write(dm, row.firstPageOnly, IsDlgButtonChecked(dialog, row.firstPage) == BST_CHECKED ? 1 : 0);
  Write(dm, row.positionCode, SelectedCode(dialog, row.position, 0));
  Write(dm, row.units, SelectedCode(dialog, row.unit, 0));
  // No selection counts as index -1: 110, which the setter holds to 100.
  if (row.visibility) Write(dm, row.visibilityPercent, 100 - 10 * SelectedIndex(dialog, row.visibility));
  Write(dm, row.offsetX, Number(dialog, row.x));
  Write(dm, row.offsetY, Number(dialog, row.y));
  if (row.rotation) Write(dm, row.rotationDegrees, Number(dialog, row.rotation));
  // Mirrors Open: 0 for the first button, 1 otherwise.
  Write(dm, row.background, IsDlgButtonChecked(dialog, row.background0) == BST_CHECKED ? 0 : 1);
  // Written even if no font was ever chosen or stored, in which case the zeroed font is written.
  row.setFont(dm, state->font);
  if (g_listener) g_listener(row.fontName);
  Write(dm, row.colour, static_cast<int>(state->colour));
  return true;
}

// ---- Commands ----

void ChooseFont(HWND dialog, HeaderFooterDialogState* state) {
  // Works on a copy so that a cancelled font dialog leaves the state unchanged.
  LOGFONTW font = state->font;
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = dialog;
  cf.lpLogFont = &font;
  // CF_INITTOLOGFONTSTRUCT is set only for a font with a height, i.e. one that was stored or
  // chosen.
  cf.Flags = CF_SCREENFONTS | CF_TTONLY | CF_NOSCRIPTSEL | (font.lfHeight != 0 ? CF_INITTOLOGFONTSTRUCT : 0);
  if (ChooseFontW(&cf)) state->font = font;
}

void ChooseColour(HWND dialog, const KindRow& row, HeaderFooterDialogState* state) {
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = dialog;
  cc.rgbResult = state->colour;
  // The array lives for as long as the module is loaded, so custom colours survive between
  // openings.
  cc.lpCustColors = CustomColours(row);
  cc.Flags = CC_FULLOPEN | CC_RGBINIT;
  if (ChooseColorW(&cc)) state->colour = cc.rgbResult;
}

// Returns TRUE for the commands it handles and FALSE otherwise, so the dialog manager processes
// the rest.
INT_PTR Command(HWND dialog, const KindRow& row, HeaderFooterDialogState* state, int id, int code) {
  if (id == IDOK) {
    // EndDialog is called only after Accept succeeds; an empty text keeps the dialog open.
    if (Accept(dialog, row, state)) EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (id == IDCANCEL) return drvui_internal::CloseDialog(dialog, IDCANCEL);
  if (id == row.text) {
    if (code == EN_CHANGE) Update(dialog, row, state);
    return TRUE;
  }
  if (id == row.insert) {
    if (code != BN_CLICKED) return TRUE;
    WCHAR text[kTextChars + 1] = {};
    // Reads at most 127 characters, leaving room in the 128-WCHAR buffer that AppendOverlayMacro
    // fills up to index 127.
    GetDlgItemTextW(dialog, row.text, text, kTextChars + 1);
    // With no macro selected, the code -1 makes AppendOverlayMacro leave the text as it is.
    AppendOverlayMacro(text, SelectedCode(dialog, row.macroList, -1));
    // Setting the text raises EN_CHANGE, which also updates the preview.
    SetDlgItemTextW(dialog, row.text, text);
    Update(dialog, row, state);
    return TRUE;
  }
  if (id == row.position || id == row.unit || (row.visibility && id == row.visibility)) {
    if (code == CBN_SELCHANGE) Update(dialog, row, state);
    return TRUE;
  }
  if (id == row.x || id == row.y || (row.rotation && id == row.rotation)) {
    if (code != EN_CHANGE) return TRUE;
    // The rotation buffer is reached only for the stamp row, the only one with a rotation id.
    WCHAR* accepted = id == row.x   ? state->acceptedX
                      : id == row.y ? state->acceptedY
                                    : static_cast<TextStampDialogState*>(state)->acceptedRotation;
    // The size of acceptedX serves all three edits because their buffers are all 32 WCHARs.
    drvui_internal::KeepIntegerText(dialog, id, accepted, std::size(state->acceptedX));
    Update(dialog, row, state);
    return TRUE;
  }
  if (id == row.fontButton) {
    if (code == BN_CLICKED) {
      ChooseFont(dialog, state);
      // Redraws so that the preview shows the new font or colour.
      Update(dialog, row, state);
    }
    return TRUE;
  }
  if (id == row.colourButton) {
    if (code == BN_CLICKED) {
      ChooseColour(dialog, row, state);
      Update(dialog, row, state);
    }
    return TRUE;
  }
  return FALSE;
}

INT_PTR Procedure(const KindRow& row, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* data = reinterpret_cast<DialogData*>(lParam);
    // Stored before Open, so messages sent while Open runs find the data.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // Open takes the row from the data rather than from this procedure's row.
    if (data && data->state) Open(dialog, *data->row, data->state);
    return TRUE;
  }
  DialogData* data = DataOf(dialog);
  // Messages before WM_INITDIALOG, or with data from another kind's row, go unhandled.
  if (!data || !data->state || data->row != &row) return FALSE;
  switch (message) {
    case WM_COMMAND: return Command(dialog, row, data->state, LOWORD(wParam), HIWORD(wParam));
    case WM_DESTROY:
      // Setting a null image makes ShowOverlayPreviewPicture delete the last preview bitmap.
      ShowOverlayPreviewPicture(dialog, row.preview, nullptr);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

LPCWSTR OverlayMacroText(int code) {
  // Codes outside 0-11, including the -1 of an empty macro list, give NULL.
  if (code < 0 || code >= static_cast<int>(std::size(kMacros))) return nullptr;
  return kMacros[code];
}

// The buffer must hold 128 WCHARs, since up to 127 characters plus the terminator are written.
void AppendOverlayMacro(LPWSTR text, int code) {
  const LPCWSTR macro = OverlayMacroText(code);
  if (!text || !macro) return;
  std::size_t length = 0;
  while (length < kTextChars && text[length]) ++length;
  // The macro is cut, not dropped. For example, a 120-character text gains "<<PAGEN" from
  // "<<PAGENUM>>".
  for (const WCHAR* m = macro; *m && length < kTextChars; ++m) text[length++] = *m;
  text[length] = 0;
}

void SetOverlayWriteListener(OverlayWriteListener listener) { g_listener = listener; }

INT_PTR ShowHeaderDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode) {
  // Zero-filled, as the state's declaration requires.
  HeaderFooterDialogState state{};
  return Run(kHeader, resources, owner, devmode, &state);
}

INT_PTR ShowFooterDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode) {
  HeaderFooterDialogState state{};
  return Run(kFooter, resources, owner, devmode, &state);
}

INT_PTR ShowTextStampDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode) {
  TextStampDialogState state{};
  // Save-as mode makes Open show the watermark wording whatever the stamp switch says.
  state.saveAsMode = FALSE;
  return Run(kStamp, resources, owner, devmode, &state);
}

INT_PTR ShowTextStampDialogForSaveAs(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode) {
  TextStampDialogState state{};
  state.saveAsMode = TRUE;
  return Run(kStamp, resources, owner, devmode, &state);
}

// Each callback binds its own row, and Procedure checks the window data against it.
INT_PTR CALLBACK HeaderDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Procedure(kHeader, dialog, message, wParam, lParam);
}
INT_PTR CALLBACK FooterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Procedure(kFooter, dialog, message, wParam, lParam);
}
INT_PTR CALLBACK TextStampDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Procedure(kStamp, dialog, message, wParam, lParam);
}

// The exported wrappers bind the row to Update or Draw for callers outside this file.
void UpdateHeaderPreview(HWND dialog, HeaderFooterDialogState* state) { Update(dialog, kHeader, state); }
void UpdateFooterPreview(HWND dialog, HeaderFooterDialogState* state) { Update(dialog, kFooter, state); }
void UpdateTextStampPreview(HWND dialog, TextStampDialogState* state) { Update(dialog, kStamp, state); }
void DrawHeaderPreview(HWND dialog, HeaderFooterDialogState* state) { Draw(dialog, kHeader, state); }
void DrawFooterPreview(HWND dialog, HeaderFooterDialogState* state) { Draw(dialog, kFooter, state); }
void DrawTextStampPreview(HWND dialog, TextStampDialogState* state) { Draw(dialog, kStamp, state); }
