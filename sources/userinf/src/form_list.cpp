// The list of cover-page forms from which a job's cover page is chosen: the PDF or TIFF forms of
// the printer's common and user forms folders. Adding, renaming and deleting forms belong to the
// settings dialogs and are not offered here.
#include <drvui/print_dialogs.h>
#include <drvui/print_time.h>

#include <algorithm>
#include <string>
#include <vector>

#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>

namespace {

constexpr int kFormList = 1737;
constexpr int kSelectedLabel = 1768;
constexpr int kItemHeight = 20;
constexpr DWORD kNameChars = 260;
constexpr int kUnsupported[] = {1070, 1071, 1072, 1073, 1739};

using Form = CoverPageForm;

using FolderGetter = BOOL (*)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);

std::u16string FormsFolder(const QuorvaneDEVMODE* devmode, FolderGetter getter) {
  WCHAR stored[kNameChars] = {};
  DWORD size = sizeof(stored);
  if (!getter(devmode, stored, &size) || !stored[0]) return {};
  WCHAR expanded[kSettingsPathChars] = {};
  if (ExpandOutputPath(devmode, stored, expanded) != kPathExpanded) return {};
  std::u16string folder = expanded;
  if (folder.back() != u'\\') folder += u'\\';
  return folder;
}

void AddMatches(const std::u16string& folder, const char16_t* pattern, std::vector<Form>& forms) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::u16string path = folder + found.cFileName;
    if (path.size() >= kNameChars) continue;  // the caller's buffer could not hold it
    forms.push_back({found.cFileName, path});
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

std::vector<Form> ListForms(const QuorvaneDEVMODE* devmode) {
  std::vector<Form> forms;
  const bool pdf = REG_GetCoverPageShowPdfCoverPages(devmode) != 0;
  for (FolderGetter getter : {REG_GetCoverPageCommonFormsDirectory, REG_GetCoverPageUserFormsDirectory}) {
    const std::u16string folder = FormsFolder(devmode, getter);
    if (folder.empty()) continue;
    std::vector<Form> here;
    if (pdf) {
      AddMatches(folder, u"*.pdf", here);
    } else {
      AddMatches(folder, u"*.tif", here);
      AddMatches(folder, u"*.tiff", here);
    }
    std::sort(here.begin(), here.end(), [](const Form& a, const Form& b) { return lstrcmpiW(a.name.c_str(), b.name.c_str()) < 0; });
    forms.insert(forms.end(), here.begin(), here.end());
  }
  return forms;
}

const Form* SelectedForm(HWND dialog, const FormListParams& params) {
  HWND list = GetDlgItem(dialog, kFormList);
  auto chosen = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
  if (GetWindowLongW(list, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
    chosen = -1;
    SendMessageW(list, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&chosen));
  }
  if (chosen < 0) return nullptr;
  const auto data = static_cast<size_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(chosen), 0));
  if (data == 0 || data > params.forms.size()) return nullptr;
  return &params.forms[data - 1];
}

void ShowSelection(HWND dialog, const FormListParams& params) {
  const Form* form = SelectedForm(dialog, params);
  SetDlgItemTextW(dialog, kSelectedLabel, form ? form->name.c_str() : u"");
  if (!params.edit) EnableWindow(GetDlgItem(dialog, IDOK), form ? TRUE : FALSE);
}

}  // namespace

std::vector<CoverPageForm> ListCoverPageForms(const QuorvaneDEVMODE* devmode) { return ListForms(devmode); }

INT_PTR CALLBACK FormListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* params = reinterpret_cast<FormListParams*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      params = reinterpret_cast<FormListParams*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      for (int id : kUnsupported) EnableWindow(GetDlgItem(dialog, id), FALSE);
      // The name goes in as the row's text where the list keeps texts; the row's data is the
      // form's number from 1, as 0 is what a row without data holds.
      for (size_t i = 0; i < params->forms.size(); ++i) {
        const auto row = SendDlgItemMessageW(dialog, kFormList, LB_ADDSTRING, 0,
                                             reinterpret_cast<LPARAM>(params->forms[i].name.c_str()));
        if (row >= 0)
          SendDlgItemMessageW(dialog, kFormList, LB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(i + 1));
      }
      ShowSelection(dialog, *params);
      return TRUE;
    }
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (measure->CtlID != kFormList) return FALSE;
      measure->itemHeight = kItemHeight;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (draw->CtlID != kFormList || !params) return FALSE;
      const bool selected = draw->itemState & ODS_SELECTED;
      FillRect(draw->hDC, &draw->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      const size_t index = draw->itemData - 1;
      if (draw->itemData == 0 || index >= params->forms.size()) return TRUE;
      SetBkMode(draw->hDC, TRANSPARENT);
      SetTextColor(draw->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      RECT text = draw->rcItem;
      text.left += 4;
      DrawTextW(draw->hDC, params->forms[index].name.c_str(), -1, &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      return TRUE;
    }
    case WM_COMMAND:
      if (!params) return FALSE;
      switch (LOWORD(wParam)) {
        case kFormList:
          if (HIWORD(wParam) == LBN_SELCHANGE) ShowSelection(dialog, *params);
          return TRUE;
        case IDOK:
        case IDCANCEL: {
          const Form* form = SelectedForm(dialog, *params);
          params->chosen = form ? form->path : u"";
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
        }
      }
      return FALSE;
  }
  return FALSE;
}

int ShowFormListDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, BOOL selectDefault, BOOL edit,
                       LPWSTR name) {
  if (!resources || !devmode) return 0;
  FormListParams params;
  params.forms = ListForms(devmode);
  params.edit = edit != FALSE;
  const WCHAR* templateName = !edit ? u"SELECTFORM" : selectDefault ? u"SELECTDEFAULTFORM" : u"EDITFORMLIST";
  const INT_PTR result = DialogBoxParamW(resources, templateName, owner, FormListDlgProc,
                                         reinterpret_cast<LPARAM>(&params));
  if (result != IDOK && !(edit && result == IDCANCEL)) return 0;
  if (name) {
    std::copy(params.chosen.begin(), params.chosen.end(), name);
    name[params.chosen.size()] = 0;
  }
  return 1;
}
