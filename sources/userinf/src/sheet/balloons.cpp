// Help balloons of the pages and dialogs: the table of "?" icons with their title and text
// strings, and the balloons made for them.
#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include <drvui/drvui.h>
#include <settings/printer_key.h>
#include <win/layer.h>

#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"

namespace {

// Buffer sizes in characters for LoadText: titles are read into 512 characters and balloon texts
// into 2048, so LoadStringW cuts a longer string to one less than these.
constexpr DWORD kTitleChars = 512;
constexpr DWORD kBalloonTextChars = 2048;
// Only the first 64 characters of a caller's template name are compared with the table's names, so
// two names that agree in those characters select the same rows.
constexpr DWORD kTemplateNameChars = 64;
// Tooltip settings: the maximum width in pixels, which lets long texts wrap onto several lines,
// then delays in milliseconds before the first showing, between neighbouring tools, and before the
// balloon hides itself (30 seconds).
constexpr int kMaxTipWidth = 300;
constexpr int kInitialDelayMs = 400;
constexpr int kReshowDelayMs = 100;
constexpr int kAutoPopDelayMs = 30000;

// Builds one table row; conditions default to 0, which CreateControlTooltips treats as a row that
// applies whatever the printer and user are.
constexpr ControlHelpRow R(const char16_t* t, int id, UINT title, UINT text, DWORD conditions = 0) {
  return {t, id, title, text, conditions};
}

// Template names shared by many rows; a row applies to the window whose template name equals its
// name, compared without regard to case.
constexpr const char16_t* kGeneric = u"GENERIC_DIALOG";
constexpr const char16_t* kFileFormat = u"FILEFORMAT_DIALOG";
constexpr const char16_t* kFileGeneration = u"FILEGENERATION_DIALOG";
constexpr const char16_t* kStartApp = u"STARTAPP_DIALOG";
constexpr const char16_t* kWatermarkPage = u"WATERMARK_DIALOG";
constexpr const char16_t* kAnnotate = u"ANNOTATE_DIALOG";
constexpr const char16_t* kTextOutput = u"TEXT_OUTPUT_DIALOG";
constexpr const char16_t* kBates = u"BATES_DIALOG";
constexpr const char16_t* kProfiles = u"PROFILE_MANAGER";
constexpr const char16_t* kRedirect = u"REDIRECT_PRINTING";
constexpr const char16_t* kBarcode = u"BARCODE_DIALOG";
constexpr const char16_t* kOcr = u"OCR_DIALOG";
constexpr const char16_t* kEmail = u"EMAILSETTINGS_DIALOG";

// Order counts: CreateControlTooltips takes only the first applicable row for each control, so
// conditioned rows stand before their plain fallback. For control 1681 of the file-generation
// dialog on a network printer the row with text 815 is taken and the rows with 814 and 580 are
// skipped; on a local, unshared printer only the 580 row holds.
constexpr std::array<ControlHelpRow, kControlHelpRows> kRows = {{
    R(kGeneric, 1262, 543, 542), R(kGeneric, 1263, 545, 544), R(kGeneric, 1265, 547, 546),
    R(kGeneric, 1270, 549, 548), R(kGeneric, 1266, 551, 550), R(kGeneric, 1267, 553, 552),
    R(kGeneric, 1268, 555, 554), R(kGeneric, 1269, 557, 556), R(kGeneric, 1271, 755, 754),
    R(kGeneric, 1264, 782, 781), R(kGeneric, 1272, 802, 801), R(kGeneric, 1273, 876, 875),
    R(kFileFormat, 1677, 559, 558), R(kFileFormat, 1678, 561, 560), R(kFileFormat, 1679, 563, 562),
    R(kFileFormat, 1680, 565, 564), R(kFileFormat, 1681, 567, 566), R(kFileFormat, 1682, 569, 568),
    R(kFileFormat, 1683, 571, 570), R(kFileFormat, 1684, 573, 572),
    R(kFileGeneration, 1678, 575, 574), R(kFileGeneration, 1682, 577, 576), R(kFileGeneration, 1679, 579, 578),
    R(kFileGeneration, 1681, 581, 815, kBalloonIfNetwork), R(kFileGeneration, 1681, 581, 814, kBalloonIfShared),
    R(kFileGeneration, 1681, 581, 580), R(kFileGeneration, 1680, 583, 582),
    R(kFileGeneration, 1683, 813, 817, kBalloonIfNetwork), R(kFileGeneration, 1683, 813, 816, kBalloonIfAdmin),
    R(kFileGeneration, 1683, 813, 812),
    R(u"IDD_FGEN_DOCUMENTNAME", 1752, 825, 826),
    R(kStartApp, 1679, 585, 584), R(kStartApp, 1681, 587, 586), R(kStartApp, 1680, 589, 588),
    R(kStartApp, 1682, 591, 590), R(kStartApp, 1683, 593, 592), R(kStartApp, 1684, 595, 594),
    R(kStartApp, 1685, 800, 799), R(kStartApp, 1686, 848, 847),
    R(kWatermarkPage, 1680, 597, 596), R(kWatermarkPage, 1690, 756, 757), R(kWatermarkPage, 1681, 601, 600),
    R(kWatermarkPage, 1686, 603, 602), R(kWatermarkPage, 1682, 599, 598), R(kWatermarkPage, 1687, 603, 602),
    R(kWatermarkPage, 1683, 599, 598), R(kWatermarkPage, 1688, 603, 602), R(kWatermarkPage, 1684, 599, 598),
    R(kWatermarkPage, 1689, 603, 602), R(kWatermarkPage, 1685, 599, 598),
    R(kAnnotate, 1681, 605, 604), R(kAnnotate, 1682, 607, 606), R(kAnnotate, 1683, 609, 608),
    R(kAnnotate, 1684, 611, 610), R(kAnnotate, 1685, 613, 612), R(kAnnotate, 1686, 615, 614),
    R(kAnnotate, 1687, 617, 616),
    R(kTextOutput, 1682, 619, 618), R(kTextOutput, 1683, 621, 620), R(kTextOutput, 1686, 623, 622),
    R(kTextOutput, 1687, 625, 624), R(kTextOutput, 1688, 627, 626), R(kTextOutput, 1684, 629, 628),
    R(kTextOutput, 1685, 631, 630), R(kTextOutput, 1689, 633, 632), R(kTextOutput, 1690, 730, 731),
    R(kBates, 1683, 635, 634), R(kBates, 1684, 637, 636), R(kBates, 1685, 639, 638), R(kBates, 1686, 641, 640),
    R(kBates, 1687, 643, 642), R(kBates, 1688, 645, 644), R(kBates, 1692, 647, 646), R(kBates, 1693, 649, 648),
    R(kBates, 1689, 651, 650), R(kBates, 1690, 653, 652), R(kBates, 1691, 655, 654), R(kBates, 1695, 724, 725),
    R(kBates, 1694, 722, 723),
    R(kProfiles, 1684, 657, 656), R(kProfiles, 1685, 659, 658), R(kProfiles, 1686, 661, 660),
    R(kProfiles, 1687, 663, 662), R(kProfiles, 1688, 665, 664), R(kProfiles, 1689, 667, 666),
    R(kProfiles, 1690, 775, 774),
    R(kRedirect, 1685, 669, 668), R(kRedirect, 1686, 671, 670), R(kRedirect, 1687, 673, 672),
    R(kRedirect, 1689, 675, 674), R(kRedirect, 1690, 677, 676), R(kRedirect, 1688, 679, 678),
    R(kRedirect, 1691, 681, 680), R(kRedirect, 1692, 823, 824),
    R(kBarcode, 1686, 683, 682), R(kBarcode, 1687, 685, 684), R(kBarcode, 1688, 687, 686),
    R(kBarcode, 1689, 689, 688), R(kBarcode, 1690, 691, 690), R(kBarcode, 1691, 693, 692),
    R(kBarcode, 1694, 695, 694),
    R(kOcr, 1687, 697, 696), R(kOcr, 1688, 699, 698), R(kOcr, 1689, 701, 700), R(kOcr, 1690, 703, 702),
    R(kOcr, 1691, 705, 704), R(kOcr, 1692, 726, 727), R(kOcr, 1693, 728, 729), R(kOcr, 1694, 735, 734),
    R(kEmail, 1698, 740, 741), R(kEmail, 1699, 742, 743), R(kEmail, 1700, 744, 745),
    R(u"COVERPAGE_FILLER_DIALOG", 1782, 856, 855),
    R(u"ALL", 999, 759, 758),
}};
// A row left out would leave a zero row at the end.
static_assert(kRows[kControlHelpRows - 1].controlId == 999);

// The run-time half of the table: which window owns each row's balloon now. One per process;
// a later window that makes the same template's balloons takes its rows over. Locked, since two
// sheets may be open on two threads of one process.
struct Balloons {
  // Guards both arrays below; the constant row table is read without it.
  std::mutex lock;
  // For each row, the window that last made that row's balloon; null until one does.
  std::array<HWND, kControlHelpRows> owner{};
  // For each row, the tooltip window made for it, or null when none was made or the last creation
  // failed.
  std::array<HWND, kControlHelpRows> balloon{};
};

// A function-local static is built on the first call, and C++ makes that construction thread-safe,
// so the mutex exists before any thread locks it.
Balloons& BalloonState() {
  static Balloons state;
  return state;
}

// Returns string resource id of the module, at most chars - 1 characters, or an empty string when
// the module is null or the string is missing.
std::u16string LoadText(HMODULE resources, UINT id, DWORD chars) {
  std::u16string text(chars, u'\0');
  const int n = resources ? LoadStringW(resources, id, text.data(), static_cast<int>(chars)) : 0;
  // LoadStringW returns the number of characters copied, and the string is cut to that so no
  // trailing zeros stay in it.
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// Makes one tooltip window owned by the dialog and registers the control as its only tool; returns
// null when the control is absent or a step fails, leaving no tooltip window behind.
HWND CreateBalloonTooltip(int controlId, HWND window, UINT icon, LPCWSTR title, LPCWSTR text) {
  HWND control = GetDlgItem(window, controlId);
  if (!control) return nullptr;
  // TTS_ALWAYSTIP shows the tip even while the dialog is not the active window.
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, nullptr, nullptr);
  if (!tip) return nullptr;
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, kInitialDelayMs);
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_RESHOW, kReshowDelayMs);
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, kAutoPopDelayMs);
  // icon is TTM_SETTITLE's icon index; CreateControlTooltips passes 0, which shows no icon.
  SendMessageW(tip, TTM_SETTITLEW, icon, reinterpret_cast<LPARAM>(title));
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes uId the control's handle, and TTF_SUBCLASS lets the tooltip watch the
  // control's mouse messages itself, so the dialog relays none of them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<LPWSTR>(text);
  // If the tool cannot be added, the tooltip window is destroyed rather than kept empty.
  if (!SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
    DestroyWindow(tip);
    return nullptr;
  }
  return tip;
}

}  // namespace

// ---- Help balloons ----

const ControlHelpRow& GetControlHelpRow(int index) { return kRows.at(static_cast<std::size_t>(index)); }

// Reads one row's balloon and its owner under the lock; an index outside the table gives null and
// leaves *owner untouched.
HWND GetControlHelpBalloon(int index, HWND* owner) {
  Balloons& state = BalloonState();
  std::lock_guard lock(state.lock);
  if (index < 0 || index >= kControlHelpRows) return nullptr;
  if (owner) *owner = state.owner[index];
  return state.balloon[index];
}

// Makes the balloons of one window: rows whose template matches, plus the "ALL" row when matchAll
// is set, whose control exists in the window and whose conditions hold. When the devmode switches
// tooltips off, each matched control is hidden instead.
void CreateControlTooltips(LPCWSTR templateName, HWND window, HANDLE printer, HMODULE resources,
                           const QuorvaneDEVMODE* devmode, BOOL matchAll) {
  if (!templateName || !window) return;
  // Without a printer the devmode switch is not read and balloons are made.
  const bool enabled = !printer || IsUiTabsSwitchOn(devmode, u"Display Tooltips", nullptr);
  // holds gathers the conditions true now; a row applies only when every bit of its conditions is
  // in holds, e.g. a row needing kBalloonIfNetwork is skipped for a local printer.
  DWORD holds = 0;
  if (IsProcessElevated()) holds |= kBalloonIfElevated;
  if (IsUserAdmin()) holds |= kBalloonIfAdmin;
  if (printer && IsSharedPrinter(printer)) holds |= kBalloonIfShared;
  if (printer && IsNetworkPrinter(printer)) holds |= kBalloonIfNetwork;
  const std::u16string name(templateName, winlayer::Length(templateName));
  // Control ids given a balloon in this call, so a control listed by several rows gets only the
  // first applicable one.
  std::vector<int> served;
  Balloons& state = BalloonState();
  for (int i = 0; i < kControlHelpRows; ++i) {
    const ControlHelpRow& row = kRows[i];
    const bool applies = lstrcmpiW(row.templateName, name.substr(0, kTemplateNameChars).c_str()) == 0 ||
                         (matchAll && std::u16string_view(row.templateName) == u"ALL");
    if (!applies) continue;
    HWND control = GetDlgItem(window, row.controlId);
    if (!control) continue;
    if (!enabled) {
      ShowWindow(control, SW_HIDE);
      continue;
    }
    if ((row.conditions & holds) != row.conditions) continue;
    // Checked after the conditions, so a conditioned row that does not hold leaves its control
    // free for a later row.
    if (std::find(served.begin(), served.end(), row.controlId) != served.end()) continue;
    served.push_back(row.controlId);
    const std::u16string title = LoadText(resources, row.titleId, kTitleChars);
    const std::u16string text = LoadText(resources, row.textId, kBalloonTextChars);
    HWND balloon = CreateBalloonTooltip(row.controlId, window, 0, title.c_str(), text.c_str());
    {
      // The lock is held only to store the outcome, with the window calls made outside it. This
      // window takes row i over; a failed creation clears the stored balloon but keeps the
      // previous owner.
      std::lock_guard lock(state.lock);
      state.balloon[i] = balloon;
      if (balloon) state.owner[i] = window;
    }
    // A control whose balloon could not be made is hidden.
    if (!balloon) ShowWindow(control, SW_HIDE);
  }
}

// The page form: reads printer, resources and working devmode from the sheet context and includes
// the "ALL" row; a null context does nothing.
void CreatePageTooltips(LPCWSTR templateName, HWND page, PropertySheetContext* context) {
  if (!context) return;
  CreateControlTooltips(templateName, page, context->Printer, context->ResourceLibrary, context->WorkingDevMode, TRUE);
}

// Pops up, for a WM_COMMAND from a control, the balloons of that control owned by window; a zero
// id and every other message are ignored.
void ForwardCommandToBalloon(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_COMMAND || LOWORD(wParam) == 0) return;
  const int id = LOWORD(wParam);
  std::vector<HWND> pops;
  {
    Balloons& state = BalloonState();
    std::lock_guard lock(state.lock);
    // A control listed in several rows may yield several balloons here, one for each row that made
    // one for this window.
    for (int i = 0; i < kControlHelpRows; ++i)
      if (kRows[i].controlId == id && state.balloon[i] && state.owner[i] == window) pops.push_back(state.balloon[i]);
  }
  // Sent outside the lock: the balloon's procedure may come back into the table.
  for (HWND balloon : pops) SendMessageW(balloon, TTM_POPUP, 0, 0);
}

// Replaces the text of the control's balloon in window with string stringId; returns FALSE and
// changes nothing when the control, its balloon, the tool or the string is not found.
BOOL SetBalloonText(HMODULE resources, int controlId, HWND window, UINT stringId) {
  HWND control = GetDlgItem(window, controlId);
  if (!control) return FALSE;
  HWND balloon = nullptr;
  {
    Balloons& state = BalloonState();
    std::lock_guard lock(state.lock);
    // Takes the first row of this control that has a balloon owned by this window.
    for (int i = 0; i < kControlHelpRows && !balloon; ++i)
      if (kRows[i].controlId == controlId && state.owner[i] == window && state.balloon[i]) balloon = state.balloon[i];
  }
  if (!balloon) return FALSE;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  // TTM_GETTOOLINFOW finds the tool by hwnd and uId and fills the rest of tool, so the update
  // below keeps its flags.
  if (!SendMessageW(balloon, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return FALSE;
  std::u16string text = LoadText(resources, stringId, kBalloonTextChars);
  // An empty or missing string leaves the previous text in place.
  if (text.empty()) return FALSE;
  tool.lpszText = text.data();
  SendMessageW(balloon, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  return TRUE;
}

