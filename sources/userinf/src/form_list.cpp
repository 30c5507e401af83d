// The cover-page forms: the list a job's cover page is chosen from at print time, and the same
// list from the cover-page dialog where the default is chosen and forms are added, given names
// and deleted; the form-name dialog; and the display names kept in Forms.ini beside the forms.
#include <drvui/cover_pages.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <win/commdlg.h>
#include <win/shellapi.h>

#include "sheet/sheet_services.h"

namespace {

constexpr int kTitle = 1736, kList = 1737, kBand = 1738, kLink = 1739, kSelectedLabel = 1768, kAddPrivate = 1070,
              kRename = 1071, kDelete = 1072, kAddCommon = 1073, kNameEdit = 1310;
constexpr int kItemHeight = 106;
constexpr int kItemMargin = 10;
constexpr int kTextLeft = 96;
constexpr int kNameTop = 10, kKindTop = 26, kDefaultTop = 42;
constexpr DWORD kIniChars = 260;
constexpr DWORD kUserNameChars = 256;
constexpr DWORD kMessageChars = 1024;
constexpr DWORD kCaptionChars = 256;
constexpr int kFormPictures = 6;
constexpr int kFirstFormPicture = 788;
constexpr COLORREF kBandColour = 0xD9D9D9;
constexpr COLORREF kLinkColour = RGB(0, 0, 255);
constexpr int kCommon = 1, kPrivate = 0;

constexpr UINT kCaption = 785, kDeleteCommonQuestion = 788, kCommonNotDeleted = 789, kNotCopied = 790,
               kFolderNotCreated = 791, kCommonNotRenamed = 792, kNameEmpty = 793, kNotDeleted = 794,
               kExistsThere = 795, kDeletePrivateQuestion = 796;

constexpr const char16_t* kDefaultCommonFolder =
    u"c:\\Program Files\\Quorvane Software LLC\\Cover Page Filler 64-bit\\Common Forms\\";
constexpr const char16_t* kDefaultUserFolder = u"<<USERPROFILE>>\\Documents\\Quorvane Cover Page Filler Forms\\";
constexpr const char16_t* kFormDesignerPage = u"https://www.quorvane.com/cover-page-filler/form-designer";

// Each form of a list gets the next of the six pictures, across every list the process shows.
int g_nextPicture = 0;


struct EditFormState {
  HMODULE resources;
  LPWSTR name;
};

std::u16string LoadText(HMODULE resources, UINT id, DWORD chars) {
  std::vector<WCHAR> text(chars + 1, 0);
  LoadStringW(resources, id, text.data(), static_cast<int>(chars));
  return text.data();
}

// A message of the resource library with its %s and %d filled in.
int Say(HMODULE resources, HWND owner, UINT textId, UINT style, LPCWSTR text = nullptr, int number = 0) {
  const std::u16string format = LoadText(resources, textId, kMessageChars);
  WCHAR message[kMessageChars * 2] = {};
  if (text) wsprintfW(message, format.c_str(), text, number);
  else wsprintfW(message, format.c_str(), number);
  const std::u16string caption = LoadText(resources, kCaption, kCaptionChars);
  return MessageBoxW(owner, message, caption.c_str(), style);
}

std::u16string FileTitle(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'\\');
  std::u16string title = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = title.rfind(u'.');
  if (dot != std::u16string::npos) title.erase(dot);
  return title;
}

// Forms.ini in the folder of the form; empty for a path without a folder.
std::u16string FormsIniOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return {};
  return path.substr(0, slash + 1) + u"Forms.ini";
}

std::u16string SectionName(UINT number) {
  WCHAR section[32] = {};
  wsprintfW(section, u"Form %d", number);
  return section;
}

// "Number of Forms" of a Forms.ini: the file is outside data, so a negative count is none and
// no count goes beyond what a folder of forms holds.
constexpr UINT kMaxFormsIniCount = 100000;
UINT FormCount(const std::u16string& ini) {
  const int count = static_cast<int>(GetPrivateProfileIntW(u"Forms", u"Number of Forms", 0, ini.c_str()));
  return static_cast<UINT>(std::clamp(count, 0, static_cast<int>(kMaxFormsIniCount)));
}

// The numbers i from 1 to count whose section "Form i" the file holds, in ascending order: the
// sections a walk from 1 to count would find, at the cost of one read of the file's sections
// however large the count.
std::vector<UINT> ListedFormSections(const std::u16string& ini, UINT count) {
  std::vector<WCHAR> names(4096);
  for (;;) {
    const DWORD got = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), ini.c_str());
    if (got + 2 < names.size() || names.size() >= (1u << 24)) break;
    names.assign(names.size() * 4, 0);
  }
  std::vector<UINT> numbers;
  for (const WCHAR* name = names.data(); *name; name += lstrlenW(name) + 1) {
    const std::u16string_view text(name);
    constexpr std::u16string_view kPrefix = u"Form ";
    if (text.size() <= kPrefix.size() || text.size() > kPrefix.size() + 10) continue;
    unsigned long long n = 0;
    bool digits = true;
    for (char16_t c : text.substr(kPrefix.size())) {
      if (c < u'0' || c > u'9') {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<unsigned long long>(c - u'0');
    }
    if (!digits || n < 1 || n > count) continue;
    // Only the spelling SectionName gives is the section a lookup by number finds.
    if (lstrcmpiW(SectionName(static_cast<UINT>(n)).c_str(), name) != 0) continue;
    numbers.push_back(static_cast<UINT>(n));
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::u16string Folder(const QuorvaneDEVMODE* devmode, BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*),
                      const char16_t* fallback) {
  WCHAR stored[kFormPathChars] = {};
  DWORD size = sizeof(stored) - sizeof(WCHAR);
  if (!getter(devmode, stored, &size)) stored[0] = 0;
  std::u16string folder = stored[0] ? stored : fallback;
  if (folder.back() != u'\\') folder += u'\\';
  WCHAR expanded[kSettingsPathChars] = {};
  if (ExpandOutputPath(devmode, folder.c_str(), expanded) != kPathExpanded) return {};
  std::u16string result = expanded;
  if (!result.empty() && result.back() != u'\\') result += u'\\';
  return result;
}

void AddMatches(const std::u16string& folder, const char16_t* pattern, int kind, std::vector<FormItem>& forms) {
  if (folder.empty()) return;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<FormItem> here;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::u16string path = folder + found.cFileName;
    if (path.size() >= kFormPathChars) continue;  // no caller's buffer could hold it
    FormItem item;
    item.path = path;
    WCHAR name[kFormPathChars] = {};
    GetFormDisplayName(path.c_str(), name, kFormPathChars);
    item.name = name;
    item.kind = kind;
    here.push_back(std::move(item));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(here.begin(), here.end(),
            [](const FormItem& a, const FormItem& b) { return lstrcmpiW(a.path.c_str(), b.path.c_str()) < 0; });
  forms.insert(forms.end(), here.begin(), here.end());
}

FormListState* StateOf(HWND dialog) { return reinterpret_cast<FormListState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

bool MultipleSelection(HWND list) { return (GetWindowLongW(list, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// The list's selected entries, in list order, as indexes into the state's items.
std::vector<size_t> SelectedItems(HWND dialog, const FormListState& state) {
  HWND list = GetDlgItem(dialog, kList);
  std::vector<int> rows;
  if (MultipleSelection(list)) {
    const auto count = static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
    if (count > 0) {
      rows.resize(static_cast<size_t>(count));
      const auto got = static_cast<int>(
          SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rows.data())));
      rows.resize(static_cast<size_t>(std::max(got, 0)));
    }
  } else {
    const auto row = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    if (row >= 0) rows.push_back(row);
  }
  std::vector<size_t> items;
  for (int row : rows) {
    const auto data = static_cast<size_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    if (data >= 1 && data <= state.items.size()) items.push_back(data - 1);
  }
  return items;
}

// The item with the caret: the one the list shows as current.
const FormItem* CurrentItem(HWND dialog, const FormListState& state) {
  HWND list = GetDlgItem(dialog, kList);
  auto row = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
  if (row < 0) {
    const auto selected = SelectedItems(dialog, state);
    return selected.empty() ? nullptr : &state.items[selected.front()];
  }
  const auto data = static_cast<size_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
  return data >= 1 && data <= state.items.size() ? &state.items[data - 1] : nullptr;
}

void EnableButtons(HWND dialog, const FormListState& state) {
  const size_t selected = SelectedItems(dialog, state).size();
  EnableWindow(GetDlgItem(dialog, IDOK), selected == 1 ? TRUE : FALSE);
  if (state.listMode) {
    EnableWindow(GetDlgItem(dialog, kRename), selected == 1 ? TRUE : FALSE);
    EnableWindow(GetDlgItem(dialog, kDelete), selected >= 1 ? TRUE : FALSE);
  }
}

void FreeItems(FormListState& state) {
  for (FormItem& item : state.items)
    if (item.bitmap) DeleteObject(item.bitmap);
  state.items.clear();
}

void FillFormList(HWND dialog, FormListState& state) {
  HWND list = GetDlgItem(dialog, kList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  FreeItems(state);
  state.items = ListForms(state.devmode, state.commonFolder, state.userFolder);
  std::u16string select;
  if (state.selectByDoubleClick && state.listMode) {
    select = state.path;
  } else {
    WCHAR stored[kFormPathChars] = {};
    DWORD size = sizeof(stored) - sizeof(WCHAR);
    if (REG_GetCoverPageDefaultCoverPage(state.devmode, stored, &size)) select = stored;
  }
  bool selected = false;
  for (size_t i = 0; i < state.items.size(); ++i) {
    FormItem& item = state.items[i];
    item.bitmap = static_cast<HBITMAP>(LoadImageW(
        state.resources, MAKEINTRESOURCEW(kFirstFormPicture + g_nextPicture), IMAGE_BITMAP, 0, 0, 0));
    g_nextPicture = (g_nextPicture + 1) % kFormPictures;
    const LRESULT row = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.name.c_str()));
    if (row < 0) continue;
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(i + 1));
    if (!selected && !select.empty() && lstrcmpiW(item.path.c_str(), select.c_str()) == 0) {
      selected = true;
      if (MultipleSelection(list)) SendMessageW(list, LB_SETSEL, TRUE, row);
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
  }
  EnableButtons(dialog, state);
}

void AddForm(HWND dialog, FormListState& state, bool common) {
  const std::u16string& folder = common ? state.commonFolder : state.userFolder;
  if (folder.empty()) return;
  const bool pdf = REG_GetCoverPageShowPdfCoverPages(state.devmode) != 0;
  WCHAR file[kFormPathChars] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = pdf ? u"Cover Page Files (*.pdf)\0*.pdf\0All files (*.*)\0*.*\0"
                        : u"Cover Page Files (*.tif;*.tiff)\0*.tif;*.tiff\0All files (*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kFormPathChars;
  ofn.lpstrTitle = u"Add Cover Page";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&ofn)) return;
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(folder.c_str(), nullptr)) {
    Say(state.resources, dialog, kFolderNotCreated, MB_ICONINFORMATION, folder.c_str(), static_cast<int>(GetLastError()));
    return;
  }
  const std::u16string chosen = file;
  const std::size_t slash = chosen.find_last_of(u"\\/");
  const std::u16string target = folder + (slash == std::u16string::npos ? chosen : chosen.substr(slash + 1));
  if (!CopyFileW(chosen.c_str(), target.c_str(), TRUE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) Say(state.resources, dialog, kExistsThere, MB_ICONINFORMATION);
    else Say(state.resources, dialog, kNotCopied, MB_ICONINFORMATION, nullptr, static_cast<int>(error));
    return;
  }
  if (state.items.empty() && target.size() < kFormPathChars) lstrcpynW(state.path, target.c_str(), kFormPathChars);
  FillFormList(dialog, state);
}

void RenameForm(HWND dialog, FormListState& state) {
  const FormItem* item = CurrentItem(dialog, state);
  if (!item) return;
  if (item->kind == kCommon && !IsProcessElevated()) {
    Say(state.resources, dialog, kCommonNotRenamed, MB_ICONINFORMATION);
    return;
  }
  WCHAR name[kFormPathChars] = {};
  lstrcpynW(name, item->name.c_str(), kFormPathChars);
  if (!EditFormName(state.resources, dialog, name)) return;
  SetFormDisplayName(item->path.c_str(), name);
  FillFormList(dialog, state);
}

void DeleteForms(HWND dialog, FormListState& state) {
  bool deletedCurrent = false;
  for (size_t index : SelectedItems(dialog, state)) {
    const FormItem& item = state.items[index];
    if (item.kind == kCommon && !IsProcessElevated()) {
      Say(state.resources, dialog, kCommonNotDeleted, MB_ICONINFORMATION, item.name.c_str());
      continue;
    }
    const UINT question = item.kind == kCommon ? kDeleteCommonQuestion : kDeletePrivateQuestion;
    if (Say(state.resources, dialog, question, MB_ICONQUESTION | MB_OKCANCEL, item.name.c_str()) != IDOK) continue;
    if (!DeleteFileW(item.path.c_str())) {
      Say(state.resources, dialog, kNotDeleted, MB_ICONINFORMATION, item.path.c_str(), static_cast<int>(GetLastError()));
      break;
    }
    SetFormDisplayName(item.path.c_str(), u"");
    if (lstrcmpiW(item.path.c_str(), state.path) == 0) deletedCurrent = true;
  }
  FillFormList(dialog, state);
  if (deletedCurrent && !state.items.empty()) lstrcpynW(state.path, state.items.front().path.c_str(), kFormPathChars);
}

void DrawForm(const DRAWITEMSTRUCT& draw, const FormListState& state) {
  const bool selected = (draw.itemState & ODS_SELECTED) != 0;
  FillRect(draw.hDC, &draw.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
  const size_t index = static_cast<size_t>(draw.itemData) - 1;
  if (draw.itemData == 0 || index >= state.items.size()) return;
  const FormItem& item = state.items[index];
  const RECT& r = draw.rcItem;
  if (item.bitmap) {
    BITMAP bm{};
    GetObjectW(item.bitmap, sizeof bm, &bm);
    HDC memory = CreateCompatibleDC(draw.hDC);
    HGDIOBJ old = SelectObject(memory, item.bitmap);
    const int height = (r.bottom - r.top) - 2 * kItemMargin;
    StretchBlt(draw.hDC, r.left + kItemMargin, r.top + kItemMargin, height, height, memory, 0, 0, bm.bmWidth,
               bm.bmHeight, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  SetBkMode(draw.hDC, TRANSPARENT);
  SetTextColor(draw.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
  const int x = r.left + kTextLeft;
  TextOutW(draw.hDC, x, r.top + kNameTop, item.name.c_str(), static_cast<int>(item.name.size()));
  std::u16string kind;
  if (item.kind == kCommon) {
    kind = u"(Common)";
  } else {
    WCHAR user[kUserNameChars + 1] = {};
    DWORD chars = kUserNameChars;
    if (!GetUserNameW(user, &chars)) user[0] = 0;
    WCHAR text[kUserNameChars + 32] = {};
    wsprintfW(text, u"(Private - %s)", user);
    kind = text;
  }
  TextOutW(draw.hDC, x, r.top + kKindTop, kind.c_str(), static_cast<int>(kind.size()));
  if (lstrcmpiW(item.path.c_str(), state.path) == 0) {
    HGDIOBJ old = state.boldFont ? SelectObject(draw.hDC, state.boldFont) : nullptr;
    constexpr char16_t kCurrent[] = u"Currently selected default";
    TextOutW(draw.hDC, x, r.top + kDefaultTop, kCurrent, static_cast<int>(std::size(kCurrent) - 1));
    if (old) SelectObject(draw.hDC, old);
  }
}

HFONT MakeFont(const char16_t* face, LONG height, LONG weight, BOOL underline) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  font.lfUnderline = underline ? 1 : 0;
  font.lfCharSet = ANSI_CHARSET;
  lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

LONG PointsToHeight(int points) {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return -MulDiv(points, dpi, 72);
}

}  // namespace

// ---- Forms.ini ----

BOOL GetFormDisplayName(LPCWSTR path, LPWSTR out, DWORD size) {
  if (!path || !out || size == 0) return FALSE;
  const std::u16string title = FileTitle(path);
  lstrcpynW(out, title.c_str(), static_cast<int>(size));
  const std::u16string ini = FormsIniOf(path);
  if (ini.empty()) return TRUE;
  for (UINT i : ListedFormSections(ini, FormCount(ini))) {
    const std::u16string section = SectionName(i);
    WCHAR file[kIniChars] = {};
    GetPrivateProfileStringW(section.c_str(), u"Filename", u"", file, kIniChars, ini.c_str());
    if (lstrcmpiW(file, path) != 0) continue;
    GetPrivateProfileStringW(section.c_str(), u"Name", title.c_str(), out, size, ini.c_str());
    if (!out[0]) lstrcpynW(out, title.c_str(), static_cast<int>(size));
    return TRUE;
  }
  return TRUE;
}

BOOL SetFormDisplayName(LPCWSTR path, LPCWSTR name) {
  if (!path || !name) return FALSE;
  const std::u16string ini = FormsIniOf(path);
  if (ini.empty()) return FALSE;
  const UINT count = FormCount(ini);
  for (UINT i : ListedFormSections(ini, count)) {
    const std::u16string section = SectionName(i);
    WCHAR file[kIniChars] = {};
    GetPrivateProfileStringW(section.c_str(), u"Filename", u"", file, kIniChars, ini.c_str());
    if (lstrcmpiW(file, path) == 0) return WritePrivateProfileStringW(section.c_str(), u"Name", name, ini.c_str());
  }
  // The new section is one no other form holds, also beyond the count (a damaged count can leave
  // forms there): this form's own section beyond the count, else the first free number after the
  // count, else a gap below it, all within the counts a reader takes.
  const std::vector<UINT> taken = ListedFormSections(ini, kMaxFormsIniCount);
  const auto isFree = [&](UINT n) { return !std::binary_search(taken.begin(), taken.end(), n); };
  UINT next = 0;
  for (UINT i : taken) {
    if (i <= count) continue;
    WCHAR file[kIniChars] = {};
    GetPrivateProfileStringW(SectionName(i).c_str(), u"Filename", u"", file, kIniChars, ini.c_str());
    if (lstrcmpiW(file, path) == 0) {
      next = i;
      break;
    }
  }
  for (UINT n = count + 1; n <= kMaxFormsIniCount && !next; ++n)
    if (isFree(n)) next = n;
  for (UINT n = 1; n <= count && !next; ++n)
    if (isFree(n)) next = n;
  if (!next) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  WCHAR number[16] = {};
  wsprintfW(number, u"%d", std::max(count, next));
  const std::u16string section = SectionName(next);
  return WritePrivateProfileStringW(u"Forms", u"Number of Forms", number, ini.c_str()) &&
                 WritePrivateProfileStringW(section.c_str(), u"Name", name, ini.c_str()) &&
                 WritePrivateProfileStringW(section.c_str(), u"Filename", path, ini.c_str())
             ? TRUE
             : FALSE;
}

// ---- The list ----

void GetFormsFolders(const QuorvaneDEVMODE* devmode, std::u16string* commonFolder, std::u16string* userFolder) {
  if (commonFolder) *commonFolder = Folder(devmode, REG_GetCoverPageCommonFormsDirectory, kDefaultCommonFolder);
  if (userFolder) *userFolder = Folder(devmode, REG_GetCoverPageUserFormsDirectory, kDefaultUserFolder);
}

std::vector<FormItem> ListForms(const QuorvaneDEVMODE* devmode, const std::u16string& commonFolder,
                                const std::u16string& userFolder) {
  std::vector<FormItem> forms;
  if (REG_GetCoverPageShowPdfCoverPages(devmode) != 0) {
    AddMatches(commonFolder, u"*.pdf", kCommon, forms);
    AddMatches(userFolder, u"*.pdf", kPrivate, forms);
  } else {
    AddMatches(commonFolder, u"*.tif", kCommon, forms);
    AddMatches(commonFolder, u"*.tiff", kCommon, forms);
    AddMatches(userFolder, u"*.tif", kPrivate, forms);
    AddMatches(userFolder, u"*.tiff", kPrivate, forms);
  }
  return forms;
}

INT_PTR CALLBACK FormListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  FormListState* state = StateOf(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<FormListState*>(lParam);
      if (!state) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SendDlgItemMessageW(dialog, kList, LB_SETITEMHEIGHT, 0, kItemHeight);
      EnableWindow(GetDlgItem(dialog, kAddCommon), IsProcessElevated());
      FillFormList(dialog, *state);
      if (state->titleFont) SendDlgItemMessageW(dialog, kTitle, WM_SETFONT, reinterpret_cast<WPARAM>(state->titleFont), FALSE);
      if (state->linkFont) SendDlgItemMessageW(dialog, kLink, WM_SETFONT, reinterpret_cast<WPARAM>(state->linkFont), FALSE);
      if (state->boldFont)
        SendDlgItemMessageW(dialog, kSelectedLabel, WM_SETFONT, reinterpret_cast<WPARAM>(state->boldFont), FALSE);
      SetFocus(GetDlgItem(dialog, kList));
      ShowWindow(dialog, SW_SHOW);
      SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(dialog);
      SetActiveWindow(dialog);
      return FALSE;
    }
    case WM_DESTROY:
      if (state) FreeItems(*state);
      return FALSE;
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (!measure || measure->CtlID != kList) return FALSE;
      measure->itemHeight = kItemHeight;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!draw || draw->CtlID != kList || !state) return FALSE;
      DrawForm(*draw, *state);
      return TRUE;
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC: {
      if (!state) return FALSE;
      HDC dc = reinterpret_cast<HDC>(wParam);
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      if (id == kBand) {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, kBandColour);
        return reinterpret_cast<INT_PTR>(state->brush);
      }
      SetTextColor(dc, id == kLink ? kLinkColour : GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == GetDlgItem(dialog, kLink)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND: {
      if (!state) return FALSE;
      const int id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      switch (id) {
        case IDOK:
          if (const FormItem* item = CurrentItem(dialog, *state)) lstrcpynW(state->path, item->path.c_str(), kFormPathChars);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kAddPrivate:
        case kAddCommon:
          if (code == BN_CLICKED) AddForm(dialog, *state, id == kAddCommon);
          return TRUE;
        case kRename:
          if (code == BN_CLICKED && !SelectedItems(dialog, *state).empty()) RenameForm(dialog, *state);
          return TRUE;
        case kDelete:
          if (code == BN_CLICKED && !SelectedItems(dialog, *state).empty()) DeleteForms(dialog, *state);
          return TRUE;
        case kLink:
          if (code == STN_CLICKED) ShellExecuteW(dialog, u"open", kFormDesignerPage, nullptr, nullptr, SW_SHOWNORMAL);
          return TRUE;
        case kList:
          if (code == LBN_SELCHANGE) {
            EnableButtons(dialog, *state);
          } else if (code == LBN_DBLCLK && state->selectByDoubleClick) {
            const FormItem* item = CurrentItem(dialog, *state);
            if (!item) return TRUE;
            if (state->listMode) {
              ShellExecuteW(dialog, u"open", item->path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            } else {
              lstrcpynW(state->path, item->path.c_str(), kFormPathChars);
              EndDialog(dialog, IDOK);
            }
          }
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

BOOL ShowFormList(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, BOOL selectByDoubleClick, BOOL listMode,
                  LPWSTR path) {
  if (!resources || !devmode) return FALSE;
  auto state = std::make_unique<FormListState>();
  state->resources = resources;
  state->devmode = devmode;
  state->selectByDoubleClick = selectByDoubleClick;
  state->listMode = listMode;
  if (path) lstrcpynW(state->path, path, kFormPathChars);
  GetFormsFolders(devmode, &state->commonFolder, &state->userFolder);
  state->titleFont = MakeFont(u"Segoe UI", 26, 200, FALSE);
  state->linkFont = MakeFont(u"Microsoft Sans Serif", 14, FW_NORMAL, TRUE);
  state->boldFont = MakeFont(u"Microsoft Sans Serif", PointsToHeight(8), FW_BOLD, FALSE);
  state->brush = CreateSolidBrush(kBandColour);
  const WCHAR* templateName = !listMode ? u"SELECTFORM" : selectByDoubleClick ? u"SELECTDEFAULTFORM" : u"EDITFORMLIST";
  const INT_PTR result =
      DialogBoxParamW(resources, templateName, owner, FormListDlgProc, reinterpret_cast<LPARAM>(state.get()));
  FreeItems(*state);
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(state->titleFont), static_cast<HGDIOBJ>(state->linkFont),
                         static_cast<HGDIOBJ>(state->boldFont), static_cast<HGDIOBJ>(state->brush)})
    if (object) DeleteObject(object);
  if (result != IDOK && !(listMode && result != -1)) return FALSE;
  if (path) lstrcpynW(path, state->path, kFormPathChars);
  return TRUE;
}

// ---- The form's name ----

INT_PTR CALLBACK EditFormDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<EditFormState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    state = reinterpret_cast<EditFormState*>(lParam);
    if (!state || !state->name) {
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    SendDlgItemMessageW(dialog, kNameEdit, EM_LIMITTEXT, kFormPathChars - 1, 0);
    SetDlgItemTextW(dialog, kNameEdit, state->name);
    return TRUE;
  }
  if (message != WM_COMMAND || !state) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      WCHAR name[kFormPathChars] = {};
      GetDlgItemTextW(dialog, kNameEdit, name, kFormPathChars);
      if (!name[0]) {
        Say(state->resources, dialog, kNameEmpty, MB_ICONINFORMATION);
        SetFocus(GetDlgItem(dialog, kNameEdit));
        return TRUE;
      }
      lstrcpynW(state->name, name, kFormPathChars);
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

BOOL EditFormName(HMODULE resources, HWND owner, LPWSTR name) {
  if (!resources || !name) return FALSE;
  EditFormState state{resources, name};
  return DialogBoxParamW(resources, u"EDITFORM", owner, EditFormDlgProc, reinterpret_cast<LPARAM>(&state)) == IDOK
             ? TRUE
             : FALSE;
}
