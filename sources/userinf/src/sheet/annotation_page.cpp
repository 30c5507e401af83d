// The Annotation page. The annotation travels in the working record; the header and footer
// switches are printer settings written at once. The page shows the line as it would print now
// and a miniature of the page with the line placed on it.
#include "sheet/annotation_page.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include <drvui/drvui.h>
#include <drvui/message_boxes.h>
#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <win/commdlg.h>
#include <win/prsht.h>

#include "sheet/overlay_dialogs.h"
#include "sheet/overlay_preview.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

namespace {

// Identifiers of the page's controls, as passed to GetDlgItem, Check, Enable and the command
// switch in OnCommand.
constexpr int kOn = 1065, kTextOn = 1079, kText = 1082, kSeparator = 1083, kDateOn = 1080, kDateFormat = 1366,
              kTimeOn = 1081, kClock = 1363, kMinutes = 1096, kSeconds = 1097, kTimeZone = 1098,
              kBackground = 1364, kPosition = 1310, kUnit = 1311, kXOffset = 1111, kYOffset = 1113,
              kRotation = 1115, kFont = 1085, kColour = 1121, kBit25 = 1671, kHeaderOn = 1099,
              kHeaderSettings = 1365, kFooterOn = 1100, kFooterSettings = 1087, kLine = 1103, kPreview = 1380;
// The help balloons' icons of the page.
constexpr int kBalloonIcons[] = {1681, 1682, 1683, 1684, 1685, 1686, 1687};

constexpr int kHelpTopic = 1;
constexpr const WCHAR* kBalloons = u"ANNOTATE_DIALOG";
constexpr DWORD kEmfFormat = 18;
// Edit limits and read lengths: the text and separator edits take up to 127 characters, the
// offsets 6 and the rotation 4, and line buffers hold 256 characters with the terminator.
constexpr int kTextChars = 127;
constexpr int kNumberReadChars = 31;
constexpr int kOffsetChars = 6, kRotationChars = 4;
constexpr DWORD kLineChars = 256;
constexpr int kListTextChars = 128;
constexpr LONG kRotationLimit = 360;

// Resource ids of the warning caption and message texts shown by Warn and MayLeave.
constexpr UINT kCaption = 142, kXBad = 138, kYBad = 139, kRotationBad = 140, kNothingToPrint = 225,
               kHeaderEmpty = 437, kFooterEmpty = 438;

// The lists, each item's code its index.
constexpr UINT kDateTexts[] = {424, 354, 370, 349, 371, 372};
// Code 0 is the 12-hour clock and code 1 the 24-hour clock, as InitAnnotationPage selects them.
constexpr UINT kClockTexts[] = {425, 426};
// Code 0 is transparent and code 1 opaque, as InitAnnotationPage selects them.
constexpr UINT kBackgroundTexts[] = {428, 427};
// Codes 0 to 4 are top left, top right, centre, bottom left and bottom right, matching
// PositionCode.
constexpr UINT kPositionTexts[] = {373, 374, 375, 376, 377};
// Codes 0 to 2 are millimetres, inches and pixels, matching the selection in InitAnnotationPage.
constexpr UINT kUnitTexts[] = {378, 379, 396};

// Month abbreviations for date format 4, indexed by month minus one.
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The user's own colours stay for the next colour dialog while the module is loaded.
COLORREF g_customColours[16] = {};

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;

// Walks only the page's direct children, so every control is switched and nested windows are left
// to their parents.
void EnableAll(HWND page, bool on) {
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    EnableWindow(child, on ? TRUE : FALSE);
}

// The per-thread filling flag: commands are ignored while the page fills its controls.
DWORD* FillingFlag() {
  // With no thread state there is no flag: Filling then reports false and FillingGuard does
  // nothing.
  auto* block = static_cast<BYTE*>(GetThreadState());
  return block ? reinterpret_cast<DWORD*>(block + kThreadStateFillingOffset) : nullptr;
}
bool Filling() {
  const DWORD* flag = FillingFlag();
  return flag && *flag != 0;
}

// Raises the filling flag for as long as it lives, giving it back as it was: the edits' change
// notifications while the page shows the settings are the settings' own, not the user's.
class FillingGuard {
 public:
  // Keeps the earlier value so nested guards give back the outer guard's raised flag rather than
  // clearing it.
  FillingGuard() : flag_(FillingFlag()), old_(flag_ ? *flag_ : 0) {
    if (flag_) *flag_ = 1;
  }
  ~FillingGuard() {
    if (flag_) *flag_ = old_;
  }
  FillingGuard(const FillingGuard&) = delete;
  FillingGuard& operator=(const FillingGuard&) = delete;

 private:
  DWORD* flag_;
  DWORD old_;
};

// True only when the getter succeeds and reports a non-zero value; a failed read counts as off.
bool RegistrySwitch(BOOL (*get)(const QuorvaneDEVMODE*, int*), const QuorvaneDEVMODE* dm) {
  int value = 0;
  return get(dm, &value) && value != 0;
}

// Each byte becomes one UTF-16 unit, which is right for the ASCII digits and letters formatted
// here.
std::u16string Widen(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// Appends as much of `part` as the line's room allows.
void Append(std::u16string& line, std::u16string_view part, std::size_t room) {
  // For example, with room 255, a line of 250 and a part of 10 characters, only the first 5 are
  // added.
  if (line.size() >= room) return;
  line.append(part.substr(0, room - line.size()));
}

std::u16string DateText(const QuorvaneDEVMODE* dm, const SYSTEMTIME& now) {
  char text[32] = {};
  // Formats the date by the record's format code, the same codes as the date list. For 5 March
  // 2024: 0 gives 03/05/2024, 1 gives 3/5/24, 2 gives 2024/03/05, 3 gives 05/03/2024, 4 gives
  // 05-MAR-2024.
  const int d = now.wDay, m = now.wMonth, y = now.wYear;
  switch (DEVMODE_GetAnnotationDateFormat(dm)) {
    case 1:
      // Two digits of the year, in every century.
      std::snprintf(text, sizeof text, "%01d/%01d/%02d", m, d, y % 100);
      break;
    case 2: std::snprintf(text, sizeof text, "%04d/%02d/%02d", y, m, d); break;
    case 3: std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, y); break;
    case 4:
      // A month outside 1..12 is clamped to JAN or DEC instead of indexing past the table.
      std::snprintf(text, sizeof text, "%02d-%s-%04d", d, kMonths[std::clamp(m, 1, 12) - 1], y);
      break;
    // For 1 January 2000 this prints 2451545.
    case 5: std::snprintf(text, sizeof text, "%ld", static_cast<long>(GetJulianDayNumber(now))); break;
    default: std::snprintf(text, sizeof text, "%02d/%02d/%04d", m, d, y); break;
  }
  return Widen(text);
}

std::u16string TimeText(const QuorvaneDEVMODE* dm, const SYSTEMTIME& now) {
  const bool twelve = DEVMODE_IsAnnotationTime12Hour(dm) != FALSE;
  // With neither clock form set in the record, the time part is empty.
  if (!twelve && !DEVMODE_IsAnnotationTime24Hour(dm)) return {};
  char text[32] = {};
  int hour = now.wHour;
  // On the 12-hour clock hour 0 shows as 12 and 13 to 23 as 1 to 11; AM or PM below is taken from
  // the unconverted hour, so 14:05:09 with minutes and seconds gives 02:05:09 PM.
  if (twelve) hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  int used = std::snprintf(text, sizeof text, "%02d", hour);
  if (DEVMODE_IsAnnotationMinutesEnabled(dm)) used += std::snprintf(text + used, sizeof text - used, ":%02d", now.wMinute);
  if (DEVMODE_IsAnnotationSecondsEnabled(dm)) used += std::snprintf(text + used, sizeof text - used, ":%02d", now.wSecond);
  if (twelve) std::snprintf(text + used, sizeof text - used, "%s", now.wHour < 12 ? " AM" : " PM");
  std::u16string out = Widen(text);
  if (DEVMODE_IsAnnotationTimeZoneEnabled(dm)) {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID && zone.StandardName[0]) {
      const WCHAR* name = zone.StandardName;
      out += u' ';
      // The zone name is taken up to its first NUL or the end of the array, whichever comes first.
      out += std::u16string(name, std::find(name, name + std::size(zone.StandardName), u'\0'));
    }
  }
  return out;
}

// Focus goes to the offending edit only after the modal box closes.
void Warn(HWND page, const PropertySheetContext* context, UINT textId, int focus) {
  ShowResourceMessageBox(context->ResourceLibrary, page, textId, kCaption, MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(page, focus));
}

// Each item's data is its code, the index into `texts`, so the code is read back from the item
// data. When no code equals `selectCode`, or its item failed to add, the first item is selected.
void FillList(HWND page, int id, HMODULE resources, const UINT* texts, int count, int selectCode) {
  SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
  int select = 0;
  for (int code = 0; code < count; ++code) {
    WCHAR text[kListTextChars] = {};
    LoadStringW(resources, texts[code], text, kListTextChars);
    const auto item = SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (item < 0) continue;
    SendDlgItemMessageW(page, id, CB_SETITEMDATA, static_cast<WPARAM>(item), code);
    if (code == selectCode) select = static_cast<int>(item);
  }
  SendDlgItemMessageW(page, id, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

// The selected item's code; `otherwise` for none or one outside 0..count-1.
DWORD SelectedCode(HWND page, int id, int count, DWORD otherwise) {
  // CB_ERR is negative, so no selection yields `otherwise`.
  const auto index = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
  if (index < 0) return otherwise;
  const auto code = SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return code >= 0 && code < count ? static_cast<DWORD>(code) : otherwise;
}

// The list codes of the record, as the lists select them (none is code 0).
int DateCode(const QuorvaneDEVMODE* dm) {
  // The checks run in a fixed order, so when several date flags are set the first match wins; with
  // none set, code 0 is used.
  if (DEVMODE_IsAnnotationDateMMDDYYYY(dm)) return 0;
  if (DEVMODE_IsAnnotationDateDDMMYYYY(dm)) return 3;
  if (DEVMODE_IsAnnotationDateMDYY(dm)) return 1;
  if (DEVMODE_IsAnnotationDateYYYYMMDD(dm)) return 2;
  if (DEVMODE_IsAnnotationDateDDMonYYYY(dm)) return 4;
  if (DEVMODE_IsAnnotationDateJulian(dm)) return 5;
  return 0;
}
int PositionCode(const QuorvaneDEVMODE* dm) {
  if (DEVMODE_IsAnnotationPositionTopLeft(dm)) return 0;
  if (DEVMODE_IsAnnotationPositionTopRight(dm)) return 1;
  if (DEVMODE_IsAnnotationPositionCenter(dm)) return 2;
  if (DEVMODE_IsAnnotationPositionBottomLeft(dm)) return 3;
  if (DEVMODE_IsAnnotationPositionBottomRight(dm)) return 4;
  return 0;
}

void ShowLine(HWND page, QuorvaneDEVMODE* dm) {
  WCHAR line[kLineChars] = {};
  BuildAnnotationText(dm, line, kLineChars);
  SetDlgItemTextW(page, kLine, line);
}

// Refreshes controls, the page-changed state and the preview in that order; commands stay ignored
// during the refresh because ShowAnnotationSettings raises the filling flag.
void ShowAgain(HWND page, PropertySheetContext* context) {
  ShowAnnotationSettings(page, context->WorkingDevMode, context);
  // Showing the settings again must not undo a read-only sheet's disabled controls.
  if (context->ReadOnly) EnableAll(page, false);
  UpdatePageChangedState(page, context);
  DrawAnnotationPreview(page, context->WorkingDevMode);
}

void ChooseFont(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  LOGFONTW font{};
  DEVMODE_GetAnnotationFont(&font, dm);
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = page;
  cf.lpLogFont = &font;
  // A record font with zero height is not used to start the dialog, which then opens on its own
  // default.
  cf.Flags = CF_SCREENFONTS | CF_TTONLY | CF_NOSCRIPTSEL | (font.lfHeight != 0 ? CF_INITTOLOGFONTSTRUCT : 0);
  if (ChooseFontW(&cf)) {
    DEVMODE_SetAnnotationFont(dm, font);
    UpdatePageChangedState(page, context);
  }
  // The preview is redrawn even when the dialog is cancelled.
  DrawAnnotationPreview(page, dm);
}

void ChooseColour(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = page;
  cc.rgbResult = DEVMODE_GetAnnotationColor(dm);
  // The dialog reads and writes the module-wide custom colours, so colours the user defines appear
  // again the next time.
  cc.lpCustColors = g_customColours;
  cc.Flags = CC_FULLOPEN | CC_RGBINIT;
  if (ChooseColorW(&cc)) {
    DEVMODE_SetAnnotationColor(dm, cc.rgbResult);
    UpdatePageChangedState(page, context);
  }
  DrawAnnotationPreview(page, dm);
}

void OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  // Change notifications caused by filling the controls are dropped here, so showing settings
  // never writes back into the record.
  if (Filling()) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Read for every id but only meaningful for the check boxes.
  const bool on = Checked(page, id);
  switch (id) {
    // Check boxes write their flag and refresh the whole page, since they change which other
    // controls are enabled.
    case kOn: on ? DEVMODE_SetAnnotationEnabled(dm) : DEVMODE_ClearAnnotationEnabled(dm); return ShowAgain(page, context);
    case kDateOn: on ? DEVMODE_SetAnnotationDateEnabled(dm) : DEVMODE_ClearAnnotationDateEnabled(dm); return ShowAgain(page, context);
    case kTimeOn: on ? DEVMODE_SetAnnotationTimeEnabled(dm) : DEVMODE_ClearAnnotationTimeEnabled(dm); return ShowAgain(page, context);
    case kMinutes: on ? DEVMODE_SetAnnotationMinutesEnabled(dm) : DEVMODE_ClearAnnotationMinutesEnabled(dm); return ShowAgain(page, context);
    case kSeconds: on ? DEVMODE_SetAnnotationSecondsEnabled(dm) : DEVMODE_ClearAnnotationSecondsEnabled(dm); return ShowAgain(page, context);
    case kTimeZone: on ? DEVMODE_SetAnnotationTimeZoneEnabled(dm) : DEVMODE_ClearAnnotationTimeZoneEnabled(dm); return ShowAgain(page, context);
    // Switching the text on or off refreshes the controls and moves focus to the text edit; the
    // preview is not redrawn here.
    case kTextOn:
      on ? DEVMODE_SetAnnotationTextEnabled(dm) : DEVMODE_ClearAnnotationTextEnabled(dm);
      ShowAnnotationSettings(page, dm, context);
      if (context->ReadOnly) EnableAll(page, false);
      SetFocus(GetDlgItem(page, kText));
      UpdatePageChangedState(page, context);
      return;
    case kHeaderOn: REG_SetHeaderEnable(dm, on ? 1 : 0); return ShowAgain(page, context);
    case kFooterOn: REG_SetFooterEnable(dm, on ? 1 : 0); return ShowAgain(page, context);
    // The header and footer dialogs write their settings themselves; the page is refreshed when
    // they close.
    case kHeaderSettings: ShowHeaderDialog(context->ResourceLibrary, page, dm); return ShowAgain(page, context);
    case kFooterSettings: ShowFooterDialog(context->ResourceLibrary, page, dm); return ShowAgain(page, context);
    case kDateFormat:
    case kClock:
    case kBackground:
    case kPosition:
    case kUnit:
      // Lists act only on a selection change, so opening or closing a drop-down does nothing.
      if (code != CBN_SELCHANGE) return;
      break;
    default: break;
  }
  switch (id) {
    // An out-of-range or missing selection stores code 0, and the counts match the sizes of the
    // text tables.
    case kDateFormat: DEVMODE_SetAnnotationDateFormat(dm, SelectedCode(page, id, 6, 0)); break;
    case kClock: DEVMODE_SetAnnotationTimeFormat(dm, SelectedCode(page, id, 2, 0)); break;
    case kBackground: DEVMODE_SetAnnotationBackground(dm, SelectedCode(page, id, 2, 0)); break;
    case kPosition: DEVMODE_SetAnnotationPosition(dm, SelectedCode(page, id, 5, 0)); break;
    case kUnit:
      // A unit change refreshes at once and returns; the other lists break out to the same refresh
      // at the end.
      DEVMODE_SetAnnotationUnits(dm, SelectedCode(page, id, 3, 0));
      ShowAgain(page, context);
      return;
    case kXOffset:
    case kYOffset:
    case kRotation:
      if (code != EN_CHANGE) return;
      // The offsets and rotation use slots 0, 1 and 2 of AnnotationTexts, the same order
      // ShowAnnotationEdits fills them.
      drvui_internal::KeepIntegerText(page, id,
                                      context->AnnotationTexts[id == kXOffset ? 0 : id == kYOffset ? 1 : 2],
                                      kSheetShortTextChars);
      // The number edits then go through the same store-and-redraw path as the text edits.
      [[fallthrough]];
    case kText:
    case kSeparator:
      if (code != EN_CHANGE) return;
      // Without validation, unreadable numbers keep their old values silently; warnings wait for
      // MayLeave.
      SetAnnotation(page, context, FALSE);
      UpdatePageChangedState(page, context);
      ShowLine(page, dm);
      DrawAnnotationPreview(page, dm);
      return;
    case kFont: ChooseFont(page, context); return;
    case kColour: ChooseColour(page, context); return;
    // This switch is stored without refreshing the page or preview.
    case kBit25: DEVMODE_SetAnnotationBit25(dm, on ? TRUE : FALSE); return;
    default: return;
  }
  // Reached only by the date, clock, background and position lists after a selection change.
  ShowAgain(page, context);
}

// The text, the separator and the three numbers; the numbers shown are also the edits' last
// accepted texts.
void ShowAnnotationEdits(HWND page, QuorvaneDEVMODE* dm, PropertySheetContext* context) {
  if (const LPCWSTR t = DEVMODE_GetAnnotationText(dm))
    SetDlgItemTextW(page, kText, std::u16string(t, std::find(t, t + 128, u'\0')).c_str());
  if (const LPCWSTR s = DEVMODE_GetAnnotationSeparator(dm))
    SetDlgItemTextW(page, kSeparator, std::u16string(s, std::find(s, s + 128, u'\0')).c_str());
  const LONG numbers[] = {DEVMODE_GetAnnotationXOffset(dm), DEVMODE_GetAnnotationYOffset(dm),
                          ShownAnnotationRotation(DEVMODE_GetAnnotationRotation(dm))};
  const int edits[] = {kXOffset, kYOffset, kRotation};
  for (int i = 0; i < 3; ++i) {
    WCHAR shown[kSheetShortTextChars] = {};
    wsprintfW(shown, u"%d", static_cast<int>(numbers[i]));
    // Without a context the edits are still filled but the remembered texts are not updated.
    if (context) std::copy(std::begin(shown), std::end(shown), context->AnnotationTexts[i]);
    SetDlgItemTextW(page, edits[i], shown);
  }
}

bool MayLeave(HWND page, PropertySheetContext* context) {
  // A cancelled sheet leaves without any checks or writes.
  if (context->Cancelled) return true;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const auto tell = [&](UINT text) {
    ShowResourceMessageBox(context->ResourceLibrary, page, text, kCaption, MB_OK | MB_ICONINFORMATION);
    return false;
  };
  // Leaving is refused when the annotation is on but prints nothing: no text, date or time.
  if (DEVMODE_IsAnnotationEnabled(dm) && !DEVMODE_IsAnnotationTextEnabled(dm) &&
      !DEVMODE_IsAnnotationDateEnabled(dm) && !DEVMODE_IsAnnotationTimeEnabled(dm))
    return tell(kNothingToPrint);
  // Asks the getter for the needed size with no buffer; the getter's own result is ignored and
  // only a zero size counts as empty.
  const auto empty = [&](BOOL (*get)(const QuorvaneDEVMODE*, LPWSTR, DWORD*)) {
    DWORD size = 0;
    get(dm, nullptr, &size);
    return size == 0;
  };
  // A header or footer switched on with no text keeps the user on the page.
  if (RegistrySwitch(REG_GetHeaderEnable, dm) && empty(REG_GetHeaderText)) return tell(kHeaderEmpty);
  if (RegistrySwitch(REG_GetFooterEnable, dm) && empty(REG_GetFooterText)) return tell(kFooterEmpty);
  // The last check stores the edits with validation, so an unreadable number also refuses leaving.
  return SetAnnotation(page, context, TRUE) != FALSE;
}

BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  // Without a context the message is still reported as handled and the page stays unfilled.
  if (!context) return TRUE;
  InitAnnotationPage(page, context);
  const std::pair<int, int> limits[] = {{kXOffset, kOffsetChars}, {kYOffset, kOffsetChars}, {kRotation, kRotationChars},
                                        {kText, kTextChars},      {kSeparator, kTextChars}};
  // Edit limits are set before the first refresh, so the edits are filled within these limits.
  for (const auto& [id, chars] : limits) SendDlgItemMessageW(page, id, EM_LIMITTEXT, static_cast<WPARAM>(chars), 0);
  FinishPageInit(page, context);
  ShowAgain(page, context);
  return TRUE;
}

}  // namespace

// ---- The rules ----

LONG StoredAnnotationRotation(LONG typed) { return -(typed % kRotationLimit); }

// Stored 90 gives (360 - 90) % 360 = 270; stored -90 gives 450 % 360 = 90; stored 0 gives 0.
LONG ShownAnnotationRotation(LONG stored) { return (kRotationLimit - stored % kRotationLimit) % kRotationLimit; }

BOOL ReadAnnotationNumber(LPCWSTR text, LONG* value) {
  // With no place for the result the call fails and nothing is written.
  if (!value) return FALSE;
  *value = 0;
  // A null or empty text reads as 0 and succeeds.
  std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
  if (t.empty()) return TRUE;
  bool negate = false;
  // "- 12" reads as -12: the leading minus is remembered, the blank skipped and 12 read. "--5"
  // reads as 5, because both minus signs apply.
  if (t.front() == u'-') {
    negate = true;
    t.remove_prefix(1);
  }
  while (!t.empty() && (t.front() == u' ' || (t.front() >= u'\t' && t.front() <= u'\r'))) t.remove_prefix(1);
  bool minus = false;
  if (!t.empty() && (t.front() == u'-' || t.front() == u'+')) {
    minus = t.front() == u'-';
    t.remove_prefix(1);
  }
  // After the optional blanks and sign a digit must follow, otherwise the result is FALSE with the
  // value left at 0; characters after the digits are ignored, so "12ab" reads as 12.
  if (t.empty() || t.front() < u'0' || t.front() > u'9') return FALSE;
  long long n = 0;
  for (; !t.empty() && t.front() >= u'0' && t.front() <= u'9'; t.remove_prefix(1))
    n = std::min<long long>(n * 10 + (t.front() - u'0'), INT_MAX);
  if (minus) n = -n;
  if (negate) n = -n;
  *value = static_cast<LONG>(n);
  return TRUE;
}

LONG GetJulianDayNumber(const SYSTEMTIME& date) {
  long long y = date.wYear, m = date.wMonth;
  // January and February count as months 13 and 14 of the year before.
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  const long long a = y / 100;
  // For 1 January 2000: y 1999, m 13, a 19, so 2452653 + 428 + 1 + 4 - 19 - 1522 = 2451545.
  const long long jdn = static_cast<long long>(std::floor(365.25 * static_cast<double>(y + 4716))) +
                        static_cast<long long>(std::floor(30.6001 * static_cast<double>(m + 1))) + date.wDay + a / 4 -
                        a - 1522;
  return static_cast<LONG>(jdn);
}

void BuildAnnotationText(QuorvaneDEVMODE* dm, LPWSTR buffer, DWORD capacity) {
  // A missing buffer or zero capacity is left untouched; otherwise the buffer is at least an empty
  // string.
  if (!buffer || capacity == 0) return;
  buffer[0] = 0;
  if (!dm || !DEVMODE_IsAnnotationEnabled(dm)) return;
  // One place is kept for the terminator, so the finished line always fits with it.
  const std::size_t room = capacity - 1;
  std::u16string line;
  if (DEVMODE_IsAnnotationTextEnabled(dm)) {
    const LPCWSTR stored = DEVMODE_GetAnnotationText(dm);
    const std::u16string text = stored ? std::u16string(stored, std::find(stored, stored + 128, u'\0')) : u"";
    // A stored text of `capacity` characters or more is left out, and with it the separator.
    if (text.size() < capacity) {
      std::u16string expanded(capacity, u'\0');
      ExpandDocumentNameMacros(dm, text.c_str(), expanded.data(), capacity);
      // The last place is forced to a terminator in case the expansion filled the whole buffer.
      expanded.back() = 0;
      Append(line, expanded.c_str(), room);
      const LPCWSTR sep = DEVMODE_GetAnnotationSeparator(dm);
      const std::u16string separator = sep ? std::u16string(sep, std::find(sep, sep + 128, u'\0')) : u"";
      // The separator is added only whole, after a blank, and only when it fits.
      if (!separator.empty() && line.size() + 1 + separator.size() <= room) line += u" " + separator;
    }
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (DEVMODE_IsAnnotationDateEnabled(dm)) {
    // Each part gets a leading blank even on an empty line, so a date-only line starts with a
    // blank.
    Append(line, u" ", room);
    Append(line, DateText(dm, now), room);
  }
  if (DEVMODE_IsAnnotationTimeEnabled(dm)) {
    Append(line, u" ", room);
    Append(line, TimeText(dm, now), room);
  }
  std::copy(line.begin(), line.end(), buffer);
  buffer[line.size()] = 0;
}

// ---- The page ----

void InitAnnotationPage(HWND page, PropertySheetContext* context) {
  // Shows the settings first, then fills the lists, each selecting the code the record holds.
  if (!page || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  ShowAnnotationSettings(page, dm, context);
  HMODULE r = context->ResourceLibrary;
  FillList(page, kDateFormat, r, kDateTexts, 6, DateCode(dm));
  // With neither clock flag set the list shows code 0.
  FillList(page, kClock, r, kClockTexts, 2, DEVMODE_IsAnnotationTime12Hour(dm) ? 0 : DEVMODE_IsAnnotationTime24Hour(dm) ? 1 : 0);
  FillList(page, kBackground, r, kBackgroundTexts, 2,
           DEVMODE_IsAnnotationBackgroundTransparent(dm) ? 0 : DEVMODE_IsAnnotationBackgroundOpaque(dm) ? 1 : 0);
  FillList(page, kPosition, r, kPositionTexts, 5, PositionCode(dm));
  FillList(page, kUnit, r, kUnitTexts, 3,
           DEVMODE_IsAnnotationUnitsMillimeters(dm) ? 0
           : DEVMODE_IsAnnotationUnitsInches(dm)    ? 1
           : DEVMODE_IsAnnotationUnitsPixels(dm)    ? 2
                                                    : 0);
}

void ShowAnnotationSettings(HWND page, QuorvaneDEVMODE* dm, PropertySheetContext* context) {
  if (!page || !dm) return;
  // The flag stays raised until every return below, so the edits' EN_CHANGE notifications from
  // SetDlgItemTextW are ignored.
  const FillingGuard filling;
  // For the kEmfFormat file format the annotation is switched off in the record itself, and all
  // controls but the restore-defaults button are disabled; the edits and line are not refreshed.
  if (DEVMODE_GetFileFormat(dm) == kEmfFormat) {
    DEVMODE_ClearAnnotationEnabled(dm);
    Check(page, kOn, false);
    EnableAll(page, false);
    Enable(page, kRestoreDefaultsButton, true);
    return;
  }
  const bool on = DEVMODE_IsAnnotationEnabled(dm) != FALSE;
  Check(page, kOn, on);
  EnableAll(page, on);
  // With the annotation off only its own switch and restore defaults stay usable.
  if (!on) {
    Enable(page, kOn, true);
    Enable(page, kRestoreDefaultsButton, true);
  }
  // Help balloon icons stay usable even while the rest of the page is disabled.
  for (int id : kBalloonIcons) Enable(page, id, true);
  const bool network = context && context->NetworkConnection;
  // On a network connection both switches are disabled and shown unchecked, and their settings
  // buttons disabled, whatever the record holds.
  const bool header = !network && RegistrySwitch(REG_GetHeaderEnable, dm);
  const bool footer = !network && RegistrySwitch(REG_GetFooterEnable, dm);
  Enable(page, kHeaderOn, !network);
  Check(page, kHeaderOn, header);
  Enable(page, kHeaderSettings, header);
  Enable(page, kFooterOn, !network);
  Check(page, kFooterOn, footer);
  Enable(page, kFooterSettings, footer);
  // The edits hold the stored values also while the annotation is off, so that switching it on
  // shows them and whatever later reads the edits reads them.
  ShowAnnotationEdits(page, dm, context);
  // The lines below set the per-part switches, which matter only while the annotation is on.
  if (!on) return;

  Check(page, kBit25, DEVMODE_IsAnnotationBit25(dm) != FALSE);
  const bool text = DEVMODE_IsAnnotationTextEnabled(dm) != FALSE;
  Check(page, kTextOn, text);
  Enable(page, kText, text);
  Enable(page, kSeparator, text);
  const bool date = DEVMODE_IsAnnotationDateEnabled(dm) != FALSE;
  Check(page, kDateOn, date);
  // The date list is only disabled here and was already enabled by EnableAll when the annotation
  // is on.
  if (!date) Enable(page, kDateFormat, false);
  const bool time = DEVMODE_IsAnnotationTimeEnabled(dm) != FALSE;
  Check(page, kTimeOn, time);
  // The clock list and the minute, second and zone switches follow the time switch.
  for (int id : {kClock, kMinutes, kSeconds, kTimeZone}) Enable(page, id, time);
  Check(page, kMinutes, DEVMODE_IsAnnotationMinutesEnabled(dm) != FALSE);
  Check(page, kSeconds, DEVMODE_IsAnnotationSecondsEnabled(dm) != FALSE);
  Check(page, kTimeZone, DEVMODE_IsAnnotationTimeZoneEnabled(dm) != FALSE);
  ShowLine(page, dm);
}

BOOL SetAnnotation(HWND page, PropertySheetContext* context, BOOL validate) {
  if (!page || !context) return TRUE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // With the annotation off nothing is read from the edits and the result is TRUE.
  if (!DEVMODE_IsAnnotationEnabled(dm)) return TRUE;
  const auto number = [&](int id) {
    std::u16string text = drvui_internal::ControlText(page, id, kNumberReadChars);
    // An empty number edit counts as 0, so clearing it stores 0 instead of failing.
    return text.empty() ? std::u16string(u"0") : text;
  };
  const std::u16string x = number(kXOffset), y = number(kYOffset), rotation = number(kRotation);
  // Text and separator are stored before any number is checked, so a failing number still leaves
  // them, and any earlier number, stored.
  DEVMODE_SetAnnotationSeparator(dm, drvui_internal::ControlText(page, kSeparator, kTextChars).c_str());
  DEVMODE_SetAnnotationText(dm, drvui_internal::ControlText(page, kText, kTextChars).c_str());
  LONG value = 0;
  if (ReadAnnotationNumber(x.c_str(), &value)) {
    DEVMODE_SetAnnotationXOffset(dm, value);
  } else if (validate) {
    Warn(page, context, kXBad, kXOffset);
    return FALSE;
  }
  if (ReadAnnotationNumber(y.c_str(), &value)) {
    DEVMODE_SetAnnotationYOffset(dm, value);
  } else if (validate) {
    Warn(page, context, kYBad, kYOffset);
    return FALSE;
  }
  // A rotation outside -360..360, such as 400, counts as unreadable.
  if (ReadAnnotationNumber(rotation.c_str(), &value) && value >= -kRotationLimit && value <= kRotationLimit) {
    // The page shows a stored angle in its own form (a stored 90 shows as 270, which stores as
    // -270): the same angle typed back keeps the value as stored.
    const LONG stored = StoredAnnotationRotation(value);
    // Compared modulo 360: stored 90 with typed 270 gives -270 - 90 = -360, so the record keeps
    // 90; typed 90 gives -90 and is stored.
    if ((stored - DEVMODE_GetAnnotationRotation(dm)) % kRotationLimit != 0) DEVMODE_SetAnnotationRotation(dm, stored);
  } else if (validate) {
    Warn(page, context, kRotationBad, kRotation);
    return FALSE;
  }
  return TRUE;
}

// Gathers the paper, resolution, orientation, font, stored rotation, current line, colour, place
// and offsets into one request for DrawOverlayPreview.
HBITMAP DrawAnnotationPreviewPicture(QuorvaneDEVMODE* dm) {
  if (!dm) return nullptr;
  OverlayPreviewRequest r;
  r.box = kAnnotationPreviewBox;
  r.paperWidth = DEVMODE_GetScaledPaperWidth(dm);
  r.paperLength = DEVMODE_GetScaledPaperLength(dm);
  r.xDpi = DEVMODE_GetXDPI(dm);
  r.yDpi = DEVMODE_GetYDPI(dm);
  r.landscape = DEVMODE_GetOrientation(dm) == DMORIENT_LANDSCAPE;
  DEVMODE_GetAnnotationFont(&r.font, dm);
  // The rotation goes to the preview in its stored form, not as shown in the edit.
  r.rotation = DEVMODE_GetAnnotationRotation(dm);
  WCHAR line[kLineChars] = {};
  BuildAnnotationText(dm, line, kLineChars);
  r.text = line;
  r.colour = DEVMODE_GetAnnotationColor(dm);
  r.anchor = OverlayAnchorKind::Corners;
  r.position = static_cast<int>(DEVMODE_GetAnnotationPosition(dm));
  r.unit = static_cast<int>(DEVMODE_GetAnnotationUnits(dm));
  r.offsetX = DEVMODE_GetAnnotationXOffset(dm);
  r.offsetY = DEVMODE_GetAnnotationYOffset(dm);
  return DrawOverlayPreview(r);
}

// Nothing is drawn without a page or a record.
void DrawAnnotationPreview(HWND page, QuorvaneDEVMODE* dm) {
  if (!page || !dm) return;
  ShowOverlayPreviewPicture(page, kPreview, DrawAnnotationPreviewPicture(dm));
}

INT_PTR CALLBACK AnnotateDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // One static table routes the page's messages; RunPageProcedure calls these handlers.
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      // The page shows the settings with its preview, also after the defaults came back.
      .setActive =
          [](HWND p, PropertySheetContext* c) {
            // Activating the page refills the lists and controls from the record, so restored
            // defaults show up.
            InitAnnotationPage(p, c);
            DrawAnnotationPreview(p, c->WorkingDevMode);
          },
      .mayLeave = MayLeave,
      .command = [](HWND p, PropertySheetContext* c, int id, int code) {
        OnCommand(p, c, id, code);
        // The command handler always reports false to RunPageProcedure.
        return false;
      },
      .destroy = [](HWND p, PropertySheetContext*) { ShowOverlayPreviewPicture(p, kPreview, nullptr); }};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}
