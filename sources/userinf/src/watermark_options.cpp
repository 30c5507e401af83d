// The image watermark options of the Save As dialog: the portrait and landscape pictures, a
// different first page, positions and brightness, kept as the remembered Save As defaults.
#include <drvui/message_boxes.h>
#include <drvui/print_dialogs.h>

#include "help_icon.h"

#include <algorithm>
#include <array>
#include <string>

#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>

namespace {

constexpr int kHelpTopic = 17;
// The dialog procedure keeps these two boxes exclusive: checking one unchecks the other.
constexpr int kFirstPageOnly = 1060;
constexpr int kUniqueFirstPage = 1173;
constexpr int kPortraitPagesLabel = 1176;
constexpr int kLandscapePagesLabel = 1177;
constexpr DWORD kPathChars = 260;

constexpr UINT kTextChooseImage = 133;
constexpr UINT kCaptionImage = 87;

// The position list entries' texts, in list order.
constexpr std::array<UINT, kWatermarkPositionCount> kPositionTexts = {134, 135, 136, 137, 507, 869,
                                                                       870, 508, 394, 871, 872, 395};
// Each list row's flag, in the same order as kPositionTexts. WatermarkPositionFlag and
// WatermarkPositionListIndex translate between the two.
constexpr std::array<DWORD, kWatermarkPositionCount> kPositionFlags = {1, 2, 4, 8, 64, 320, 576, 128, 16, 272, 528, 32};

// One picture of the dialog: its path field, position and brightness lists, browse button, the
// remembered default numbers of each, and where the printer keeps it when nothing is remembered.
struct Picture {
  // Dialog control ids.
  int path, position, brightness, browse;
  // Numbers under which the Save As defaults remember each value.
  int pathOption, positionOption, brightnessOption;
  // Which printer setting supplies the value when nothing is remembered: from the record for
  // regular pictures, from the registry for first-page ones.
  bool portrait, firstPage;
};
constexpr Picture kPortrait{1062, 1064, 1065, 1063, 37, 42, 47, true, false};
constexpr Picture kLandscape{1069, 1072, 1074, 1070, 38, 43, 48, false, false};
constexpr Picture kFirstPortrait{1078, 1080, 1081, 1079, 39, 44, 49, true, true};
constexpr Picture kFirstLandscape{1085, 1087, 1088, 1086, 40, 45, 50, false, true};
// Regular pair first, then the first-page pair.
constexpr std::array<Picture, 4> kPictures = {kPortrait, kLandscape, kFirstPortrait, kFirstLandscape};

// The first-page picture controls, which UpdateWatermarkPageLabels enables only while the
// unique-first-page box is checked.
constexpr std::array<int, 16> kFirstImageControls = {1174, 1082, 1078, 1079, 1083, 1080, 1084, 1081,
                                                     1175, 1089, 1085, 1086, 1090, 1087, 1091, 1088};

// An indeterminate box counts as unchecked.
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::u16string FieldText(HWND dialog, int id) {
  // One character more than kPathChars, so any text that EM_LIMITTEXT allows fits with room to
  // spare.
  WCHAR text[kPathChars + 1] = {};
  GetDlgItemTextW(dialog, id, text, kPathChars + 1);
  return text;
}

int RememberedInt(const QuorvaneDEVMODE* dm, int number, int otherwise) {
  // Starts from otherwise, which REG_GetSaveAsDefaultInt may replace with the remembered number.
  int value = otherwise;
  REG_GetSaveAsDefaultInt(dm, number, &value);
  return value;
}

std::u16string PrinterPath(QuorvaneDEVMODE* dm, const Picture& p) {
  if (!p.firstPage) {
    const LPCWSTR file = p.portrait ? DEVMODE_GetWatermarkFilePortrait(dm) : DEVMODE_GetWatermarkFileLandscape(dm);
    // The record's name is read up to its first terminator or kPathChars characters, whichever
    // comes first.
    return file ? std::u16string(file, std::find(file, file + kPathChars, u'\0')) : std::u16string();
  }
  WCHAR buffer[kPathChars] = {};
  DWORD size = sizeof(buffer);
  // A registry failure gives an empty path.
  return REG_GetWatermarkFirstImage(dm, buffer, &size, p.portrait ? TRUE : FALSE) ? buffer : u"";
}

std::u16string RememberedPath(QuorvaneDEVMODE* dm, const Picture& p) {
  WCHAR buffer[kPathChars] = {};
  DWORD size = sizeof(buffer);
  // A remembered path wins over the printer's.
  if (REG_GetSaveAsDefaultText(dm, p.pathOption, buffer, &size)) return buffer;
  return PrinterPath(dm, p);
}

DWORD PrinterPosition(const QuorvaneDEVMODE* dm, const Picture& p) {
  return p.firstPage ? REG_GetWatermarkFirstImagePosition(dm, p.portrait ? TRUE : FALSE)
                     : DEVMODE_GetWatermarkPosition(dm, p.portrait ? TRUE : FALSE);
}

int PrinterBrightness(const QuorvaneDEVMODE* dm, const Picture& p) {
  if (p.firstPage) return static_cast<int>(REG_GetWatermarkFirstImageBrightness(dm, p.portrait ? TRUE : FALSE));
  return p.portrait ? DEVMODE_GetWatermarkBrightnessPortrait(dm) : DEVMODE_GetWatermarkBrightnessLandscape(dm);
}

// Brightness row i shows 100 - 10*i percent. Because BrightnessListIndex maps a stored 30 to row
// 3, that value appears as "70%".
void FillLists(HWND dialog, HMODULE resources, const Picture& p) {
  for (UINT id : kPositionTexts) {
    WCHAR text[128] = {};
    LoadStringW(resources, id, text, 128);
    SendDlgItemMessageW(dialog, p.position, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  for (int i = 0; i < kBrightnessEntries; ++i) {
    WCHAR text[16] = {};
    wsprintfW(text, u"%d%%", 100 - 10 * i);
    SendDlgItemMessageW(dialog, p.brightness, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
}

void InitDialog(HWND dialog, const OptionDialogParams& params) {
  QuorvaneDEVMODE* dm = params.devmode;
  for (const Picture& p : kPictures) {
    FillLists(dialog, params.resources, p);
    // Limits typed paths to 259 characters.
    SendDlgItemMessageW(dialog, p.path, EM_LIMITTEXT, kPathChars - 1, 0);
  }
  // The two checkboxes are set before UpdateWatermarkPageLabels, so the labels and the first-page
  // enabling match them. Option numbers 41 and 46 belong to the two checkboxes.
  CheckDlgButton(dialog, kFirstPageOnly,
                 RememberedInt(dm, 41, DEVMODE_IsWatermarkFirstPageOnlyEnabled(dm)) ? BST_CHECKED : BST_UNCHECKED);
  for (const Picture& p : kPictures) {
    SetDlgItemTextW(dialog, p.path, RememberedPath(dm, p).c_str());
    SelectWatermarkPositionItem(
        static_cast<DWORD>(RememberedInt(dm, p.positionOption, static_cast<int>(PrinterPosition(dm, p)))), dialog,
        p.position);
  }
  CheckDlgButton(dialog, kUniqueFirstPage,
                 RememberedInt(dm, 46, DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(dm)) ? BST_CHECKED
                                                                                         : BST_UNCHECKED);
  UpdateWatermarkPageLabels(dialog);
  // Brightness is selected only after the lists are filled, because CB_SETCURSEL needs existing
  // rows.
  for (const Picture& p : kPictures)
    SendDlgItemMessageW(dialog, p.brightness, CB_SETCURSEL,
                        static_cast<WPARAM>(BrightnessListIndex(RememberedInt(dm, p.brightnessOption,
                                                                              PrinterBrightness(dm, p)))),
                        0);
  drvui::SetHelpIcon(dialog, params.resources);
}

// Both pictures of a pair must be named, one standing in for the other, and must exist.
bool CheckPair(HWND dialog, const OptionDialogParams& params, const Picture& portrait, const Picture& landscape) {
  // Both are copied because either one may be replaced by the other below.
  std::u16string first = FieldText(dialog, portrait.path), second = FieldText(dialog, landscape.path);
  const auto refuse = [&](int focus) {
    ShowResourceMessageBox(params.resources, dialog, kTextChooseImage, kCaptionImage, MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, focus));
    return false;
  };
  if (first.empty() && second.empty()) return refuse(portrait.path);
  // An empty field takes the other field's path. A portrait "a.bmp" with an empty landscape field
  // sets both to "a.bmp".
  if (first.empty()) SetDlgItemTextW(dialog, portrait.path, (first = second).c_str());
  if (second.empty()) SetDlgItemTextW(dialog, landscape.path, (second = first).c_str());
  // Each path must expand and open for reading. Focus goes to the field that failed.
  if (!WatermarkFileExists(params.devmode, first.c_str())) return refuse(portrait.path);
  if (!WatermarkFileExists(params.devmode, second.c_str())) return refuse(landscape.path);
  return true;
}

// Checks everything first, then writes: a refusal leaves the remembered defaults as they were.
bool Accept(HWND dialog, const OptionDialogParams& params) {
  // A pair is checked only while its path field is enabled, so the first-page pair is checked only
  // with a unique first page.
  if (Enabled(dialog, kPortrait.path) && !CheckPair(dialog, params, kPortrait, kLandscape)) return false;
  if (Enabled(dialog, kFirstPortrait.path) && !CheckPair(dialog, params, kFirstPortrait, kFirstLandscape))
    return false;
  const QuorvaneDEVMODE* dm = params.devmode;
  // Paths are written for all four pictures, even disabled ones. Brightness is written only from
  // an enabled list with a selection.
  for (const Picture& p : kPictures) {
    if (Enabled(dialog, p.brightness)) {
      const auto row = static_cast<int>(SendDlgItemMessageW(dialog, p.brightness, CB_GETCURSEL, 0, 0));
      // Row r is stored as 10*r.
      if (row >= 0) REG_SetSaveAsDefaultInt(dm, p.brightnessOption, BrightnessStoredValue(row));
    }
    REG_SetSaveAsDefaultText(dm, p.pathOption, FieldText(dialog, p.path).c_str());
  }
  REG_SetSaveAsDefaultInt(dm, 41, Checked(dialog, kFirstPageOnly) ? 1 : 0);
  REG_SetSaveAsDefaultInt(dm, 46, Checked(dialog, kUniqueFirstPage) ? 1 : 0);
  // Positions are written only from enabled lists with a selection.
  for (const Picture& p : kPictures) {
    if (!Enabled(dialog, p.position)) continue;
    const auto row = static_cast<int>(SendDlgItemMessageW(dialog, p.position, CB_GETCURSEL, 0, 0));
    if (row >= 0) REG_SetSaveAsDefaultInt(dm, p.positionOption, static_cast<int>(WatermarkPositionFlag(row)));
  }
  return true;
}

}  // namespace

DWORD WatermarkPositionFlag(int listIndex) {
  // An out-of-range row gives 0, which is not in the table.
  if (listIndex < 0 || listIndex >= kWatermarkPositionCount) return 0;
  return kPositionFlags[static_cast<size_t>(listIndex)];
}

int WatermarkPositionListIndex(DWORD flag) {
  const auto it = std::find(kPositionFlags.begin(), kPositionFlags.end(), flag);
  // A flag not in the table selects the kWatermarkPositionOther row.
  return it == kPositionFlags.end() ? kWatermarkPositionOther : static_cast<int>(it - kPositionFlags.begin());
}

// A stored value becomes its tens digit, clamped to the list. For example, 35 gives row 3, -5
// gives row 0 because division truncates toward zero, and 250 gives the last row. Writing row 3
// stores 30, so a round trip from 35 comes back as 30.
int BrightnessListIndex(int storedValue) { return std::clamp(storedValue / 10, 0, kBrightnessEntries - 1); }
int BrightnessStoredValue(int listIndex) { return 10 * std::clamp(listIndex, 0, kBrightnessEntries - 1); }

void SelectWatermarkPositionItem(DWORD flag, HWND dialog, int control) {
  SendDlgItemMessageW(dialog, control, CB_SETCURSEL, static_cast<WPARAM>(WatermarkPositionListIndex(flag)), 0);
}

void EnableFirstImageControls(HWND dialog, BOOL enable) {
  for (int id : kFirstImageControls) EnableWindow(GetDlgItem(dialog, id), enable);
}

void UpdateWatermarkPageLabels(HWND dialog) {
  const bool unique = Checked(dialog, kUniqueFirstPage);
  const WCHAR* text = unique ? u"Other pages" : Checked(dialog, kFirstPageOnly) ? u"1. page only" : u"All pages";
  SetDlgItemTextW(dialog, kPortraitPagesLabel, text);
  SetDlgItemTextW(dialog, kLandscapePagesLabel, text);
  EnableFirstImageControls(dialog, unique ? TRUE : FALSE);
}

// The path goes through ExpandOutputPath first; only a fully expanded path that opens for reading
// counts as existing.
BOOL WatermarkFileExists(const QuorvaneDEVMODE* devmode, LPCWSTR path) {
  if (!path || !*path) return FALSE;
  WCHAR expanded[kSettingsPathChars] = {};
  if (ExpandOutputPath(devmode, path, expanded) != kPathExpanded) return FALSE;
  HANDLE file = CreateFileW(expanded, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(file);
  return TRUE;
}

INT_PTR ShowWatermarkSaveAsDialog(HMODULE resources, HWND owner, HANDLE printer, QuorvaneDEVMODE* devmode) {
  if (!resources || !devmode) return 0;
  // DialogBoxParamW is modal, so these parameters stay on this stack for the dialog's whole life.
  // A missing library or record returns 0 without showing a dialog.
  OptionDialogParams params{resources, printer, devmode};
  return DialogBoxParamW(resources, u"WATERMARK_DIALOG_SAVEAS", owner, WatermarkSaveAsDlgProc,
                         reinterpret_cast<LPARAM>(&params));
}

INT_PTR CALLBACK WatermarkSaveAsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Before WM_INITDIALOG stores the pointer, this reads zero, so commands are ignored until then.
  auto* params = reinterpret_cast<OptionDialogParams*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      if (lParam) InitDialog(dialog, *reinterpret_cast<OptionDialogParams*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (!params) return FALSE;
      switch (LOWORD(wParam)) {
        case kFirstPageOnly:
          if (Checked(dialog, kFirstPageOnly)) CheckDlgButton(dialog, kUniqueFirstPage, BST_UNCHECKED);
          UpdateWatermarkPageLabels(dialog);
          return TRUE;
        case kUniqueFirstPage:
          if (Checked(dialog, kUniqueFirstPage)) CheckDlgButton(dialog, kFirstPageOnly, BST_UNCHECKED);
          UpdateWatermarkPageLabels(dialog);
          return TRUE;
        case kPortrait.browse:
        case kLandscape.browse:
          BrowseWatermarkFile(dialog, LOWORD(wParam) == kPortrait.browse, params->devmode);
          return TRUE;
        case kFirstPortrait.browse:
        case kFirstLandscape.browse:
          BrowseFirstPageImage(dialog, LOWORD(wParam) == kFirstPortrait.browse, params->devmode);
          return TRUE;
        case IDOK:
          // When Accept refuses, the dialog stays open, with focus on the field it refused.
          if (Accept(dialog, *params)) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      // Returning FALSE leaves the message to default processing.
      if (params) drvui::HelpIconMouse(dialog, message, lParam, params->printer, kHelpTopic);
      return FALSE;
    case WM_DESTROY:
      drvui::DropHelpIcon(dialog);
      return FALSE;
  }
  return FALSE;
}
