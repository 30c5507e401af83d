// The papers editor: which papers of the printer's list the General page offers, and the user's
// own papers. It works on a private copy and writes the list back only on OK.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <drvui/message_boxes.h>
#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <win/commctrl.h>

#include "sheet/general_page.h"
#include "sheet/sheet_controls.h"

using namespace drvui_internal;

namespace {

constexpr int kListView = 1068, kUserDefinedOnly = 1249, kCheckAll = 1233;
constexpr int kAdd = 1070, kChange = 1071, kDelete = 1072;
constexpr int kName = 1077, kWidth = 1078, kHeight = 1079;
constexpr int kInches = 1080, kMillimetres = 1081, kPixels = 1084;
constexpr int kListColumnWidth = 220;

constexpr int kNameLimit = 63;
constexpr int kNameReadChars = 260;
constexpr int kDimensionChars = 6;
constexpr int kDimensionReadChars = 20;
constexpr int kFilterReadChars = 50;
// Sizes the printer can take: tenths of a millimetre and hundredths of an inch as the paper
// records store them (a 32767-tenth limit times ten), and a pixel count.
constexpr LONG kMaxTenthsMm = 327660, kMaxHundredthsInch = 129000, kMaxPixels = 200000;
constexpr LONG kMinInches = 4, kMinOther = 10;
constexpr UINT_PTR kDecimalFilterId = 1;

constexpr UINT kMsgOutOfRange = 72, kMsgPixelsTooSmall = 237, kMsgPixelsTooLarge = 238, kMsgExists = 239,
               kMsgNoName = 240, kMsgNoHeight = 241, kMsgNoWidth = 242, kMsgNotYoursChange = 249,
               kMsgNotYoursDelete = 250, kMsgNoneAvailable = 269;

struct PaperEditorState {
  PaperEditorRecord record;
  std::vector<PaperRecord> papers;
  bool filling = false;
};

PaperEditorState* EditorState(HWND dialog) {
  return reinterpret_cast<PaperEditorState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

std::u16string LoadText(HMODULE resources, UINT id) {
  WCHAR text[kMessageTextChars] = {};
  if (!resources || LoadStringW(resources, id, text, kMessageTextChars) <= 0) return {};
  return text;
}

// A message whose text is a string of the resource library and whose caption is fixed.
void ShowMessage(HMODULE resources, HWND owner, UINT textId, LPCWSTR caption, UINT style) {
  const std::u16string text = LoadText(resources, textId);
  MessageBoxW(owner, text.c_str(), caption, style);
}

bool SameTitle(const WCHAR* a, const WCHAR* b) { return lstrcmpiW(a, b) == 0; }

// The selected row's index in the private list, -1 without one.
int SelectedPaper(HWND dialog, const PaperEditorState* state) {
  const LPARAM index = SelectedRowData(GetDlgItem(dialog, kListView));
  return index >= 0 && static_cast<std::size_t>(index) < state->papers.size() ? static_cast<int>(index) : -1;
}

void EnablePaperButtons(HWND dialog, PaperEditorState* state) {
  const int index = SelectedPaper(dialog, state);
  const bool userDefined = index >= 0 && state->papers[static_cast<std::size_t>(index)].AdvancedPaperSize != 0;
  EnableWindow(GetDlgItem(dialog, kChange), userDefined);
  EnableWindow(GetDlgItem(dialog, kDelete), userDefined);
}

void FillPaperListView(HWND dialog, PaperEditorState* state, int row) {
  std::vector<CheckListRow> rows;
  for (const PaperRecord& paper : state->papers)
    rows.push_back({paper.Title, paper.Available != 0, paper.AdvancedPaperSize != 0});
  state->filling = true;
  FillCheckListView(dialog, kListView, kUserDefinedOnly, kCheckAll, rows, row);
  state->filling = false;
  EnablePaperButtons(dialog, state);
}

// TRUE when another paper than `except` has the title (letter case ignored).
bool TitleTaken(const std::vector<PaperRecord>& papers, const WCHAR* title, int except) {
  for (std::size_t i = 0; i < papers.size(); ++i) {
    if (static_cast<int>(i) != except && SameTitle(papers[i].Title, title)) return true;
  }
  return false;
}

DWORD NextPaperCode(const std::vector<PaperRecord>& papers) {
  DWORD code = kCustomPaperCodeBase;
  for (const auto& paper : papers) {
    if (paper.WindowsPaperCode >= code) code = paper.WindowsPaperCode + 1;
  }
  return code;
}

void AddPaper(HWND dialog, PaperEditorState* state) {
  PaperRecord paper{};
  PaperFormRecord form{state->record.resources, state->record.devmode, &paper};
  if (DialogBoxParamW(state->record.resources, u"IDD_PAPER", dialog, AddPaperDlgProc,
                      reinterpret_cast<LPARAM>(&form)) != IDOK)
    return;
  if (TitleTaken(state->papers, paper.Title, -1)) {
    ShowMessage(state->record.resources, dialog, kMsgExists, u"Paper already defined.", MB_ICONINFORMATION);
    return;
  }
  paper.WindowsPaperCode = NextPaperCode(state->papers);
  state->papers.push_back(paper);
  const int rows = static_cast<int>(SendMessageW(GetDlgItem(dialog, kListView), LVM_GETITEMCOUNT, 0, 0));
  FillPaperListView(dialog, state, rows);
}

void ChangePaper(HWND dialog, PaperEditorState* state) {
  const int index = SelectedPaper(dialog, state);
  if (index < 0) {
    MessageBoxW(dialog, u"Please select a paper to modify.", u"No selection", MB_ICONQUESTION);
    return;
  }
  PaperRecord& paper = state->papers[static_cast<std::size_t>(index)];
  if (!paper.AdvancedPaperSize) {
    ShowMessage(state->record.resources, dialog, kMsgNotYoursChange, u"Error", MB_ICONWARNING);
    return;
  }
  PaperRecord copy = paper;
  PaperFormRecord form{state->record.resources, state->record.devmode, &copy};
  if (DialogBoxParamW(state->record.resources, u"IDD_PAPER", dialog, EditPaperDlgProc,
                      reinterpret_cast<LPARAM>(&form)) != IDOK)
    return;
  if (TitleTaken(state->papers, copy.Title, index)) {
    ShowMessage(state->record.resources, dialog, kMsgExists, u"Paper already defined.", MB_ICONINFORMATION);
    return;
  }
  paper = copy;
  FillPaperListView(dialog, state, SelectedRow(GetDlgItem(dialog, kListView)));
}

void DeletePaper(HWND dialog, PaperEditorState* state) {
  const int index = SelectedPaper(dialog, state);
  if (index < 0) {
    MessageBoxW(dialog, u"There is no paper selected for deletion.", u"No selection", MB_ICONQUESTION);
    return;
  }
  if (!state->papers[static_cast<std::size_t>(index)].AdvancedPaperSize) {
    ShowMessage(state->record.resources, dialog, kMsgNotYoursDelete, u"Error", MB_ICONWARNING);
    return;
  }
  state->papers.erase(state->papers.begin() + index);
  FillPaperListView(dialog, state, 0);
}

BOOL SavePapers(HWND dialog, PaperEditorState* state) {
  if (std::none_of(state->papers.begin(), state->papers.end(), [](const PaperRecord& p) { return p.Available; })) {
    ShowMessage(state->record.resources, dialog, kMsgNoneAvailable, u"Error", MB_ICONWARNING);
    return FALSE;
  }
  WCHAR registryName[kPaperTitleChars] = {};
  if (!GetRegistryNameByPrinterID(state->record.devmode, registryName, sizeof(registryName)) ||
      !SavePaperList(state->papers.data(), static_cast<DWORD>(state->papers.size()), registryName)) {
    // The user's papers would be lost without a word: say so and keep the dialog open.
    MessageBoxW(dialog, u"The paper list cannot be saved.", u"Error", MB_ICONWARNING);
    return FALSE;
  }
  return TRUE;
}

// ---- The paper form ----

PaperFormRecord* FormRecord(HWND dialog) {
  return reinterpret_cast<PaperFormRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

std::u16string Trimmed(std::u16string text) {
  const auto blank = [](WCHAR c) { return c == u' ' || c == u'\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

DWORD CheckedUnit(HWND dialog) {
  if (IsDlgButtonChecked(dialog, kInches) == BST_CHECKED) return kPaperUnitHundredthsInch;
  if (IsDlgButtonChecked(dialog, kMillimetres) == BST_CHECKED) return kPaperUnitTenthsMm;
  return kPaperUnitPixels;
}

void InitPaperForm(HWND dialog, PaperFormRecord* form, bool change) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(form));
  CenterDialog(dialog);
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kNameLimit, 0);
  for (int id : {kWidth, kHeight}) {
    SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, kDimensionChars, 0);
    SetWindowSubclass(GetDlgItem(dialog, id), DecimalEditSubclassProc, kDecimalFilterId, 0);
  }
  if (!change) {
    CheckRadioButton(dialog, kInches, kPixels, kMillimetres);
    return;
  }
  const PaperRecord& paper = *form->paper;
  SetDlgItemTextW(dialog, kName, paper.Title);
  ShowDimensionEdit(dialog, kWidth, paper.sPhysSize.x, paper.nUnits);
  ShowDimensionEdit(dialog, kHeight, paper.sPhysSize.y, paper.nUnits);
  const int button = paper.nUnits == kPaperUnitHundredthsInch ? kInches
                     : paper.nUnits == kPaperUnitTenthsMm    ? kMillimetres
                                                             : kPixels;
  CheckRadioButton(dialog, kInches, kPixels, button);
}

// Reads and checks one size edit; the value, or -1 after the message was shown.
LONG ReadCheckedDimension(HWND dialog, PaperFormRecord* form, int edit, UINT emptyMessage) {
  if (ControlText(dialog, edit, kDimensionReadChars).empty()) {
    ShowMessage(form->resources, dialog, emptyMessage, u"No value", MB_ICONINFORMATION);
    SetFocus(GetDlgItem(dialog, edit));
    return -1;
  }
  const LONG value = ReadDimensionEdit(dialog, edit, kMillimetres, kInches);
  const LONG dpi = edit == kWidth ? DEVMODE_GetXDPI(form->devmode) : DEVMODE_GetYDPI(form->devmode);
  const UINT wrong = CheckPaperDimension(value, CheckedUnit(dialog), dpi);
  if (wrong) {
    ShowMessage(form->resources, dialog, wrong, u"Wrong value", MB_ICONINFORMATION);
    SetFocus(GetDlgItem(dialog, edit));
    return -1;
  }
  return value;
}

INT_PTR PaperFormProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool change) {
  if (message == WM_INITDIALOG) {
    auto* form = reinterpret_cast<PaperFormRecord*>(lParam);
    if (!form || !form->paper) {
      return CloseDialog(dialog, IDCANCEL);
    }
    InitPaperForm(dialog, form, change);
    return TRUE;
  }
  PaperFormRecord* form = FormRecord(dialog);
  if (!form) return FALSE;
  if (message == WM_DESTROY) {
    for (int id : {kWidth, kHeight})
      RemoveWindowSubclass(GetDlgItem(dialog, id), DecimalEditSubclassProc, kDecimalFilterId);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      const std::u16string title = Trimmed(ControlText(dialog, kName, kNameReadChars));
      if (title.empty()) {
        ShowMessage(form->resources, dialog, kMsgNoName, u"No value", MB_ICONINFORMATION);
        SetFocus(GetDlgItem(dialog, kName));
        return TRUE;
      }
      const LONG width = ReadCheckedDimension(dialog, form, kWidth, kMsgNoWidth);
      if (width < 0) return TRUE;
      const LONG height = ReadCheckedDimension(dialog, form, kHeight, kMsgNoHeight);
      if (height < 0) return TRUE;
      PaperRecord& paper = *form->paper;
      const std::size_t n = std::min<std::size_t>(title.size(), kPaperTitleChars - 1);
      std::memset(paper.Title, 0, sizeof(paper.Title));
      std::memcpy(paper.Title, title.data(), n * sizeof(WCHAR));
      paper.sPhysSize.x = width;
      paper.sPhysSize.y = height;
      paper.nUnits = CheckedUnit(dialog);
      paper.AdvancedPaperSize = 1;
      if (!change) paper.Available = 1;
      return CloseDialog(dialog, IDOK);
    }
    case IDCANCEL:
      return CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

LONG RoundHalfUp(double value) { return static_cast<LONG>(std::floor(value + 0.5)); }

}  // namespace

UINT CheckPaperDimension(LONG value, DWORD unit, LONG dpi) {
  const bool pixels = unit == kPaperUnitPixels;
  const LONG minimum = unit == kPaperUnitHundredthsInch ? kMinInches : kMinOther;
  if (value <= 0 || value < minimum) return pixels ? kMsgPixelsTooSmall : kMsgOutOfRange;
  if (unit == kPaperUnitTenthsMm && value > kMaxTenthsMm) return kMsgOutOfRange;
  if (unit == kPaperUnitHundredthsInch && value > kMaxHundredthsInch) return kMsgOutOfRange;
  if (pixels) {
    if (value > kMaxPixels) return kMsgPixelsTooLarge;
    if (RoundHalfUp(static_cast<double>(value) * 254.0 / std::max<LONG>(dpi, 1)) > kMaxTenthsMm)
      return kMsgPixelsTooLarge;
  }
  return 0;
}

LONG ReadDimensionEdit(HWND window, int edit, int millimetreButton, int inchButton) {
  WCHAR text[kDimensionReadChars + 1] = {};
  GetDlgItemTextW(window, edit, text, kDimensionReadChars + 1);
  WCHAR separator[4] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4) <= 0) separator[0] = u'.';
  // Digits with at most one separator (the locale's, or a point); anything else ends the number.
  double value = 0, scale = 0;
  for (const WCHAR* c = text; *c; ++c) {
    if (*c >= u'0' && *c <= u'9') {
      if (scale == 0) {
        value = value * 10 + (*c - u'0');
      } else {
        value += (*c - u'0') * scale;
        scale /= 10;
      }
    } else if ((*c == separator[0] || *c == u'.') && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  if (IsDlgButtonChecked(window, millimetreButton) == BST_CHECKED) value *= 10;
  else if (IsDlgButtonChecked(window, inchButton) == BST_CHECKED) value *= 100;
  return RoundHalfUp(value);
}

void ShowDimensionEdit(HWND window, int edit, LONG value, DWORD unit) {
  char text[32] = {};
  if (unit == kPaperUnitHundredthsInch) std::snprintf(text, sizeof text, "%.2f", value / 100.0);
  else if (unit == kPaperUnitTenthsMm) std::snprintf(text, sizeof text, "%.1f", value / 10.0);
  else std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  // The user reads and types the locale's separator; the formatting gives a point.
  WCHAR separator[4] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4) <= 0) separator[0] = u'.';
  std::u16string wide;
  for (const char* c = text; *c; ++c) wide.push_back(*c == '.' ? separator[0] : static_cast<WCHAR>(*c));
  SetDlgItemTextW(window, edit, wide.c_str());
}

BOOL DecimalFilterAccepts(LPCWSTR text, WCHAR typed, WCHAR separator) {
  if (typed < 32) return TRUE;
  const bool digit = typed >= u'0' && typed <= u'9';
  if (!digit && typed != separator) return FALSE;
  const std::u16string_view current = text ? text : u"";
  const bool hasSeparator = current.find(separator) != std::u16string_view::npos;
  if (!hasSeparator) return current.size() < 5;
  if (typed == separator) return FALSE;
  return current.size() < 6;
}

LRESULT CALLBACK DecimalEditSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR) {
  if (message == WM_CHAR) {
    WCHAR separator[4] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4) <= 0) separator[0] = u'.';
    WCHAR text[kFilterReadChars + 1] = {};
    GetWindowTextW(edit, text, kFilterReadChars + 1);
    if (!DecimalFilterAccepts(text, static_cast<WCHAR>(wParam), separator[0])) return 0;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

INT_PTR CALLBACK AddPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return PaperFormProc(dialog, message, wParam, lParam, false);
}

INT_PTR CALLBACK EditPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return PaperFormProc(dialog, message, wParam, lParam, true);
}

INT_PTR CALLBACK EditPapersDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<PaperEditorRecord*>(lParam);
    if (!record || !record->devmode) {
      return CloseDialog(dialog, IDCANCEL);
    }
    auto* state = new PaperEditorState{*record, {}};
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    CenterDialog(dialog);
    HWND list = GetDlgItem(dialog, kListView);
    InitCheckListView(list, kListColumnWidth);
    // A fresh build from the registry: the private copy must not carry what another sheet of
    // this process left in the cache.
    state->papers = CopyCachedPaperList(record->printer, record->devmode, TRUE);
    FillPaperListView(dialog, state, 0);
    for (int id : {kWidth, kHeight}) {
      if (HWND edit = GetDlgItem(dialog, id)) {
        SendMessageW(edit, EM_LIMITTEXT, kDimensionChars, 0);
        SetWindowSubclass(edit, DecimalEditSubclassProc, kDecimalFilterId, 0);
      }
    }
    SetFocus(list);
    return FALSE;
  }
  PaperEditorState* state = EditorState(dialog);
  if (!state) return FALSE;
  switch (message) {
    case WM_DESTROY:
      for (int id : {kWidth, kHeight}) {
        if (HWND edit = GetDlgItem(dialog, id)) RemoveWindowSubclass(edit, DecimalEditSubclassProc, kDecimalFilterId);
      }
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      delete state;
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->idFrom != kListView) return FALSE;
      if (header->code == NM_CLICK) {
        EnablePaperButtons(dialog, state);
      } else if (header->code == LVN_ITEMACTIVATE) {
        ChangePaper(dialog, state);
      } else if (header->code == LVN_ITEMCHANGED && !state->filling) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (CheckChanged(*change)) {
          const LPARAM index = change->lParam;
          const UINT image = change->uNewState & LVIS_STATEIMAGEMASK;
          if (index >= 0 && static_cast<std::size_t>(index) < state->papers.size()) {
            if (image == INDEXTOSTATEIMAGEMASK(2)) state->papers[static_cast<std::size_t>(index)].Available = 1;
            else if (image == INDEXTOSTATEIMAGEMASK(1)) state->papers[static_cast<std::size_t>(index)].Available = 0;
          }
        }
        if (SelectionChanged(*change))
          EnablePaperButtons(dialog, state);
      }
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCheckAll: {
          const BOOL checked = IsDlgButtonChecked(dialog, kCheckAll) == BST_CHECKED;
          CheckAllRows(GetDlgItem(dialog, kListView), checked);
          return TRUE;
        }
        case kUserDefinedOnly:
          FillPaperListView(dialog, state, 0);
          return TRUE;
        case kAdd:
          AddPaper(dialog, state);
          return TRUE;
        case kChange:
          ChangePaper(dialog, state);
          return TRUE;
        case kDelete:
          DeletePaper(dialog, state);
          return TRUE;
        case IDOK:
          if (SavePapers(dialog, state)) return CloseDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          return CloseDialog(dialog, IDCANCEL);
      }
      return FALSE;
  }
  return FALSE;
}
