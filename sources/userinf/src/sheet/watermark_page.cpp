// The Watermark page. The regular pictures travel in the working record; the first-page pictures
// and the text overlay switches are printer settings written at once (Cancel puts them back from
// the sheet's snapshot). Typing stores without checks; a picture that cannot be opened is named
// when the user leaves the page.
#include "sheet/watermark_page.h"

#include <algorithm>
#include <array>
#include <string>

#include <drvui/message_boxes.h>
#include <drvui/print_dialogs.h>
#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/prsht.h>

#include "sheet/overlay_dialogs.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

namespace {

constexpr int kImageWatermark = 1059, kImageStamp = 1092, kFirstPageOnly = 1060, kUniqueFirstPage = 1173;
constexpr int kPortraitFile = 1062, kPortraitBrowse = 1063, kPortraitPosition = 1064, kPortraitVisibility = 1065;
constexpr int kLandscapeFile = 1069, kLandscapeBrowse = 1070, kLandscapePosition = 1072,
              kLandscapeVisibility = 1074;
constexpr int kFirstPortraitFile = 1078, kFirstPortraitBrowse = 1079, kFirstPortraitPosition = 1080,
              kFirstPortraitVisibility = 1081;
constexpr int kFirstLandscapeFile = 1085, kFirstLandscapeBrowse = 1086, kFirstLandscapePosition = 1087,
              kFirstLandscapeVisibility = 1088;
constexpr int kPortraitPages = 1176, kLandscapePages = 1177;
constexpr int kTextStampOn = 1732, kTextStampSettings = 1735, kTextWatermarkOn = 1734, kTextWatermarkSettings = 1733;

constexpr int kHelpTopic = 7;
constexpr const WCHAR* kBalloons = u"WATERMARK_DIALOG";
constexpr DWORD kPathChars = 260;
constexpr int kListTextChars = 128;
// In file format 18 the image watermark is cleared in the record, and both image boxes are
// disabled.
constexpr DWORD kEmfFormat = 18;

constexpr UINT kImageMissing = 133, kStampImageMissing = 770, kImageCaption = 87;
constexpr UINT kStampTextMissing = 761, kStampCaption = 762, kWatermarkTextMissing = 773, kWatermarkCaption = 771;

// Twelve position strings in list order. A list index reaches the settings through
// WatermarkPositionFlag.
constexpr std::array<UINT, kWatermarkPositionCount> kPositionTexts = {134, 135, 136, 137, 507, 869,
                                                                       870, 508, 394, 871, 872, 395};
constexpr int kPositionLists[] = {kPortraitPosition, kLandscapePosition, kFirstPortraitPosition,
                                  kFirstLandscapePosition};
constexpr int kVisibilityLists[] = {kPortraitVisibility, kLandscapeVisibility, kFirstPortraitVisibility,
                                    kFirstLandscapeVisibility};
// Enabled while an image watermark or stamp is on.
constexpr int kWithImage[] = {kFirstPageOnly, kPortraitFile, kLandscapeFile, kPortraitPosition, kLandscapePosition,
                              kPortraitVisibility, kLandscapeVisibility, kPortraitBrowse, kLandscapeBrowse,
                              kUniqueFirstPage};

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;
// Returns CB_ERR (-1) when nothing is selected, so callers test for >= 0.
int Selection(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0)); }

bool ImageOn(const QuorvaneDEVMODE* dm) {
  return DEVMODE_IsImageWatermarkEnabled(dm) || DEVMODE_IsImageStampEnabled(dm);
}

// Reads an integer switch and gives 0 when the getter fails.
int Switch(BOOL (*get)(const QuorvaneDEVMODE*, int*), const QuorvaneDEVMODE* dm) {
  int value = 0;
  return get(dm, &value) ? value : 0;
}

std::u16string RecordFile(QuorvaneDEVMODE* dm, bool portrait) {
  const LPCWSTR file = portrait ? DEVMODE_GetWatermarkFilePortrait(dm) : DEVMODE_GetWatermarkFileLandscape(dm);
  // Copies at most kPathChars characters, up to the first NUL. A null file gives an empty string.
  return file ? std::u16string(file, std::find(file, file + kPathChars, u'\0')) : std::u16string();
}

bool FirstFile(const QuorvaneDEVMODE* dm, bool portrait, std::u16string* out) {
  WCHAR buffer[kPathChars] = {};
  DWORD size = sizeof buffer;
  if (!REG_GetWatermarkFirstImage(dm, buffer, &size, portrait ? TRUE : FALSE)) return false;
  // Forces a terminator in case the stored value filled the buffer. On failure, *out is left
  // unchanged.
  buffer[kPathChars - 1] = 0;
  *out = buffer;
  return true;
}

void ShowWithRules(HWND page, PropertySheetContext* context) {
  ShowWatermarkSettings(page, context->WorkingDevMode);
  // Showing the settings again must not undo a read-only sheet's disabled controls.
  if (context->ReadOnly)
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
}

// The check of a pair of pictures and the message that names a missing one.
bool PictureOpens(HWND page, PropertySheetContext* context, int editId, const std::u16string& text) {
  // The message names the stamp or the watermark picture, whichever is on, and the edit takes the
  // focus.
  if (WatermarkFileExists(context->WorkingDevMode, text.c_str())) return true;
  ShowResourceMessageBox(context->ResourceLibrary, page,
                         DEVMODE_IsImageStampEnabled(context->WorkingDevMode) ? kStampImageMissing : kImageMissing,
                         kImageCaption, MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(page, editId));
  return false;
}

// With validate: the pair's empty edit takes the other's text. The text to store for `editId`.
std::u16string PairText(HWND page, int editId, int otherId, BOOL validate) {
  std::u16string text = drvui_internal::ControlText(page, editId, kPathChars - 1);
  if (!validate) return text;
  const std::u16string other = drvui_internal::ControlText(page, otherId, kPathChars - 1);
  // Only when exactly one edit is empty. For example, portrait "a.png" with an empty landscape
  // edit puts "a.png" into the landscape edit, and "a.png" is returned for portrait.
  if (text.empty() != other.empty()) {
    if (text.empty()) {
      text = other;
      SetDlgItemTextW(page, editId, text.c_str());
    } else {
      SetDlgItemTextW(page, otherId, text.c_str());
    }
  }
  return text;
}

bool LeaveChecks(HWND page, PropertySheetContext* context) {
  // The order is regular portrait, then landscape, then both first-page pictures. The first
  // failure stops the checks, so only one message appears.
  if (!SetWatermark(page, context, TRUE, TRUE) || !SetWatermark(page, context, TRUE, FALSE) ||
      !SetWatermarkFirst(page, context, TRUE, TRUE) || !SetWatermarkFirst(page, context, TRUE, FALSE))
    return false;
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool stamp = Switch(REG_GetTextStampEnable, dm) != 0;
  // Text is required only while either text overlay is on.
  if (!stamp && !Switch(REG_GetTextStampTextWatermarkEnable, dm)) return true;
  DWORD size = 0;
  // Called with a null buffer only to learn the stored size. A size of 0 means no text, which
  // blocks leaving.
  REG_GetTextStampText(dm, nullptr, &size);
  if (size != 0) return true;
  ShowResourceMessageBox(context->ResourceLibrary, page, stamp ? kStampTextMissing : kWatermarkTextMissing,
                         stamp ? kStampCaption : kWatermarkCaption, MB_OK | MB_ICONINFORMATION);
  return false;
}

// Returns whether the command changed something for change tracking.
bool OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  switch (id) {
    case kImageWatermark:
      // The image watermark and stamp exclude each other. Each toggle shows the page again so the
      // enabling rules follow.
      if (Checked(page, id)) {
        DEVMODE_SetImageWatermarkEnabled(dm);
        DEVMODE_ClearImageStampEnabled(dm);
      } else {
        DEVMODE_ClearImageWatermarkEnabled(dm);
      }
      ShowWithRules(page, context);
      return true;
    case kImageStamp:
      if (Checked(page, id)) {
        DEVMODE_SetImageStampEnabled(dm);
        DEVMODE_ClearImageWatermarkEnabled(dm);
      } else {
        DEVMODE_ClearImageStampEnabled(dm);
      }
      ShowWithRules(page, context);
      return true;
    case kFirstPageOnly:
      // First-page-only and a unique first page exclude each other in the same way.
      if (Checked(page, id)) {
        DEVMODE_SetWatermarkFirstPageOnlyEnabled(dm);
        DEVMODE_ClearUniqueWatermarkOnFirstPageEnabled(dm);
      } else {
        DEVMODE_ClearWatermarkFirstPageOnlyEnabled(dm);
      }
      ShowWithRules(page, context);
      return true;
    case kUniqueFirstPage:
      if (Checked(page, id)) {
        DEVMODE_SetUniqueWatermarkOnFirstPageEnabled(dm);
        DEVMODE_ClearWatermarkFirstPageOnlyEnabled(dm);
      } else {
        DEVMODE_ClearUniqueWatermarkOnFirstPageEnabled(dm);
      }
      ShowWithRules(page, context);
      return true;
    case kPortraitFile:
    case kLandscapeFile:
      if (code != EN_CHANGE) return false;
      // Typing stores without the file check. validate stays FALSE until the page is left.
      SetWatermark(page, context, FALSE, id == kPortraitFile);
      return true;
    case kFirstPortraitFile:
      // Stored at once, and counted as a change only when the user leaves the page.
      if (code == EN_CHANGE) SetWatermarkFirst(page, context, FALSE, TRUE);
      return false;
    case kFirstLandscapeFile:
      // Counted as a change but not stored here. The leave checks store it through
      // SetWatermarkFirst.
      return code == EN_CHANGE;
    case kPortraitBrowse:
    case kLandscapeBrowse:
      // Both browse dialogs count as a change whether or not a file was chosen.
      BrowseWatermarkFile(page, id == kPortraitBrowse, dm);
      return true;
    case kFirstPortraitBrowse:
    case kFirstLandscapeBrowse:
      BrowseFirstWatermarkFile(page, id == kFirstPortraitBrowse, dm);
      return true;
    case kPortraitPosition:
    case kLandscapePosition: {
      const int index = Selection(page, id);
      // The index goes through WatermarkPositionFlag, and the last argument chooses the portrait
      // setting.
      if (index >= 0) DEVMODE_SetWatermarkPosition(dm, WatermarkPositionFlag(index), id == kPortraitPosition);
      return true;
    }
    case kFirstPortraitPosition:
    case kFirstLandscapePosition: {
      const int index = Selection(page, id);
      if (index >= 0)
        REG_SetWatermarkFirstImagePosition(dm, WatermarkPositionFlag(index), id == kFirstPortraitPosition);
      return true;
    }
    case kPortraitVisibility:
    case kLandscapeVisibility: {
      const int index = Selection(page, id);
      if (index < 0) return true;
      // The index goes through BrightnessStoredValue. The list shows 100% at index 0, falling in
      // 10% steps.
      const auto brightness = static_cast<WORD>(BrightnessStoredValue(index));
      id == kPortraitVisibility ? DEVMODE_SetWatermarkBrightnessPortrait(dm, brightness)
                                : DEVMODE_SetWatermarkBrightnessLandscape(dm, brightness);
      return true;
    }
    case kFirstPortraitVisibility:
    case kFirstLandscapeVisibility: {
      const int index = Selection(page, id);
      if (index >= 0)
        REG_SetWatermarkFirstImageBrightness(dm, static_cast<DWORD>(BrightnessStoredValue(index)),
                                             id == kFirstPortraitVisibility);
      return true;
    }
    case kTextStampOn:
      if (Checked(page, id)) {
        // The text stamp and text watermark exclude each other.
        REG_SetTextStampEnable(dm, 1);
        REG_SetTextStampTextWatermarkEnable(dm, 0);
      } else {
        REG_SetTextStampEnable(dm, 0);
      }
      ShowWithRules(page, context);
      return true;
    case kTextWatermarkOn:
      if (Checked(page, id)) {
        REG_SetTextStampTextWatermarkEnable(dm, 1);
        REG_SetTextStampEnable(dm, 0);
      } else {
        REG_SetTextStampTextWatermarkEnable(dm, 0);
      }
      ShowWithRules(page, context);
      return true;
    case kTextStampSettings:
    case kTextWatermarkSettings:
      // Both settings buttons open the same text dialog.
      ShowTextStampDialog(context->ResourceLibrary, page, dm);
      return true;
  }
  return false;
}

BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  if (!context) return TRUE;
  InitWatermarkPage(page, context);
  for (int id : {kPortraitFile, kLandscapeFile, kFirstPortraitFile, kFirstLandscapeFile})
    SendDlgItemMessageW(page, id, EM_LIMITTEXT, kPathChars, 0);
  FinishPageInit(page, context);
  return TRUE;
}

}  // namespace

// ---- The rules ----

int WatermarkVisibilityIndex(int brightness) {
  // Maps a brightness to its list index by tens. For example, 35 gives 3, the item "70%". A
  // negative brightness or one beyond kBrightnessEntries gives -1, which clears the selection.
  return brightness >= 0 && brightness / 10 < kBrightnessEntries ? brightness / 10 : -1;
}

LPCWSTR WatermarkPagesCaption(BOOL uniqueFirstPage, BOOL firstPageOnly) {
  // A unique first page wins over first-page-only.
  return uniqueFirstPage ? u"Other pages" : firstPageOnly ? u"1. page only" : u"All pages";
}

// ---- The page ----

void InitWatermarkPage(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  for (int id : kPositionLists) {
    SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
    // Every position list gets the same twelve strings in the order of kPositionTexts.
    for (UINT text : kPositionTexts) {
      WCHAR item[kListTextChars] = {};
      LoadStringW(context->ResourceLibrary, text, item, kListTextChars);
      SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
  }
  for (int id : kVisibilityLists) {
    SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kBrightnessEntries; ++i) {
      WCHAR item[16] = {};
      // Item i shows 100 - 10·i percent, so i = 2 shows "80%".
      wsprintfW(item, u"%d%%", 100 - 10 * i);
      SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
  }
  ShowWithRules(page, context);
}

void ShowWatermarkSettings(HWND page, QuorvaneDEVMODE* dm) {
  if (!page || !dm) return;
  const bool emf = DEVMODE_GetFileFormat(dm) == kEmfFormat;
  if (emf) DEVMODE_ClearImageWatermarkEnabled(dm);
  Enable(page, kImageWatermark, !emf);
  Enable(page, kImageStamp, !emf);
  const bool watermark = DEVMODE_IsImageWatermarkEnabled(dm) != FALSE;
  Check(page, kImageWatermark, watermark);
  // The stamp box shows checked only while the watermark is off.
  Check(page, kImageStamp, !watermark && DEVMODE_IsImageStampEnabled(dm));
  Check(page, kFirstPageOnly, DEVMODE_IsWatermarkFirstPageOnlyEnabled(dm) != FALSE);

  // Each text set here sends EN_CHANGE, which finds it already stored.
  SetDlgItemTextW(page, kPortraitFile, RecordFile(dm, true).c_str());
  SetDlgItemTextW(page, kLandscapeFile, RecordFile(dm, false).c_str());
  SelectWatermarkPositionItem(DEVMODE_GetWatermarkPosition(dm, TRUE), page, kPortraitPosition);
  SelectWatermarkPositionItem(DEVMODE_GetWatermarkPosition(dm, FALSE), page, kLandscapePosition);
  SelectWatermarkPositionItem(REG_GetWatermarkFirstImagePosition(dm, TRUE), page, kFirstPortraitPosition);
  SelectWatermarkPositionItem(REG_GetWatermarkFirstImagePosition(dm, FALSE), page, kFirstLandscapePosition);
  std::u16string first;
  // A failed read leaves the edit with its previous text.
  if (FirstFile(dm, true, &first)) SetDlgItemTextW(page, kFirstPortraitFile, first.c_str());
  if (FirstFile(dm, false, &first)) SetDlgItemTextW(page, kFirstLandscapeFile, first.c_str());

  const bool unique = DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(dm) != FALSE;
  Check(page, kUniqueFirstPage, unique);
  // The first-page picture controls follow the unique-first-page switch; they are disabled again
  // below while no image is on.
  EnableFirstImageControls(page, unique ? TRUE : FALSE);
  const LPCWSTR caption =
      WatermarkPagesCaption(unique ? TRUE : FALSE, DEVMODE_IsWatermarkFirstPageOnlyEnabled(dm) ? TRUE : FALSE);
  SetDlgItemTextW(page, kPortraitPages, caption);
  SetDlgItemTextW(page, kLandscapePages, caption);

  const auto select = [&](int id, int brightness) {
    // A brightness outside the list gives -1, which clears the selection.
    SendDlgItemMessageW(page, id, CB_SETCURSEL, static_cast<WPARAM>(WatermarkVisibilityIndex(brightness)), 0);
  };
  select(kPortraitVisibility, DEVMODE_GetWatermarkBrightnessPortrait(dm));
  select(kLandscapeVisibility, DEVMODE_GetWatermarkBrightnessLandscape(dm));
  select(kFirstPortraitVisibility, static_cast<int>(REG_GetWatermarkFirstImageBrightness(dm, TRUE)));
  select(kFirstLandscapeVisibility, static_cast<int>(REG_GetWatermarkFirstImageBrightness(dm, FALSE)));

  const bool on = ImageOn(dm);
  for (int id : kWithImage) Enable(page, id, on);
  if (!on) EnableFirstImageControls(page, FALSE);

  // The two text overlays exclude each other; a record with both on keeps the stamp.
  const bool stamp = Switch(REG_GetTextStampEnable, dm) != 0;
  bool textWatermark = Switch(REG_GetTextStampTextWatermarkEnable, dm) != 0;
  if (stamp && textWatermark) {
    REG_SetTextStampTextWatermarkEnable(dm, 0);
    textWatermark = false;
  }
  Check(page, kTextStampOn, stamp);
  Enable(page, kTextStampSettings, stamp);
  Check(page, kTextWatermarkOn, textWatermark);
  Enable(page, kTextWatermarkSettings, textWatermark);
}

BOOL SetWatermark(HWND page, PropertySheetContext* context, BOOL validate, BOOL portrait) {
  if (!page || !context) return TRUE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Without an image watermark or stamp nothing is read or checked, and TRUE lets the page be
  // left.
  if (!ImageOn(dm)) return TRUE;
  const int edit = portrait ? kPortraitFile : kLandscapeFile, other = portrait ? kLandscapeFile : kPortraitFile;
  const std::u16string text = PairText(page, edit, other, validate);
  if (validate && !PictureOpens(page, context, edit, text)) return FALSE;
  // Writes only when the text differs from the record, so showing the page stores nothing new.
  if (text != RecordFile(dm, portrait != FALSE))
    portrait ? DEVMODE_SetWatermarkFilePortrait(dm, text.c_str()) : DEVMODE_SetWatermarkFileLandscape(dm, text.c_str());
  return TRUE;
}

BOOL SetWatermarkFirst(HWND page, PropertySheetContext* context, BOOL validate, BOOL portrait) {
  if (!page || !context) return TRUE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // First-page pictures count only with an image on and a unique first page.
  if (!ImageOn(dm) || !DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(dm)) return TRUE;
  const int edit = portrait ? kFirstPortraitFile : kFirstLandscapeFile,
            other = portrait ? kFirstLandscapeFile : kFirstPortraitFile;
  const std::u16string text = PairText(page, edit, other, validate);
  if (validate && !PictureOpens(page, context, edit, text)) return FALSE;
  // Showing the stored picture again writes nothing, so a look at the page is no change.
  std::u16string stored;
  const bool have = FirstFile(dm, portrait != FALSE, &stored);
  if (have ? stored == text : text.empty()) return TRUE;
  // The result of the write is returned, so a failed write also keeps the user on the page.
  return REG_SetWatermarkFirstImage(dm, text.c_str(), portrait);
}

INT_PTR CALLBACK WatermarkDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      .setActive = InitWatermarkPage,
      .mayLeave = [](HWND p, PropertySheetContext* c) { return c->Cancelled || LeaveChecks(p, c); },
      .command = OnCommand};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}
