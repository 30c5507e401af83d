// The explorer-style Open and Save As dialogs. The frame holds the standard controls under
// their usual ids (1137 folder, 1120 file list, 1148 name, 1136 type, OK and Cancel); a caller's
// hook runs as the procedure of a child dialog inside the frame (its own template, or an empty
// one), hears CDN_* through WM_NOTIFY and talks to the frame with CDM_*. Files are the layer's:
// "C:\..." maps under the state root.
#include <algorithm>
#include <memory>
#include <span>

#include <win/commdlg.h>
#include <win/environment.h>
#include <win/file.h>
#include <win/layer.h>
#include <win/user.h>

#include "comdlg/common.h"
#include "file/file_common.h"
#include "user/builder.h"
#include "user/driver.h"
#include "user/internal.h"

namespace winlayer::comdlg {
namespace {

// A filter list has no stated size; one without its closing empty string is cut here rather
// than read on without end.
constexpr size_t kMaxFilterChars = 32767;
// Longest path the dialog builds (the layer's long-path limit).
constexpr size_t kMaxPathChars = 32767;
constexpr WORD kMaxWord = 0xFFFF;
constexpr const char16_t* kStateProp = u"WinLayer.FileDialog";

struct Filter {
  std::u16string display;
  std::u16string patterns;  // "*.pdf;*.PDF"
};

struct FileDialog {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  std::vector<Filter> filters;
  bool customActive = false;  // the custom filter (index 0) is the one in effect
  std::u16string customDisplay;
  std::u16string customPattern;
  std::u16string pattern = u"*.*";
  std::u16string folder;
  std::u16string defExt;
  std::u16string title;
  std::vector<BYTE> childBytes;  // owned child template, when the layer read or made it
  std::span<const BYTE> childTemplate;
  HINSTANCE childInstance = nullptr;
  HWND frame = nullptr;
  HWND child = nullptr;
  bool ready = false;
  DWORD error = 0;
};

UINT ReadyMessage() {
  static const UINT m = RegisterWindowMessageW(u"WinLayer.FileDialogReady");
  return m;
}

UINT PickMessage() {
  static const UINT m = RegisterWindowMessageW(user::kPickFolderMessage);
  return m;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string Trim(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  size_t first = s.find_first_not_of(u" \t");
  s.erase(0, first == std::u16string::npos ? s.size() : first);
  if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') s = s.substr(1, s.size() - 2);
  return s;
}

std::u16string FullPath(const std::u16string& path) {
  WCHAR buffer[kMaxPathChars + 1];
  DWORD n = GetFullPathNameW(path.c_str(), kMaxPathChars + 1, buffer, nullptr);
  if (n == 0 || n > kMaxPathChars) return path;
  return std::u16string(buffer, n);
}

// A name typed in the dialog, against its current folder.
std::u16string Resolve(const std::u16string& folder, const std::u16string& name) {
  bool absolute = (name.size() >= 2 && name[1] == u':') || (!name.empty() && IsSeparator(name[0]));
  if (absolute) {
    if (IsSeparator(name[0]) && !(name.size() > 1 && IsSeparator(name[1])) && folder.size() >= 2 && folder[1] == u':')
      return FullPath(folder.substr(0, 2) + name);
    return FullPath(name);
  }
  std::u16string base = folder;
  if (!base.empty() && !IsSeparator(base.back())) base += u'\\';
  return FullPath(base + name);
}

size_t FilePart(const std::u16string& path) {
  size_t cut = path.find_last_of(u"\\/");
  if (cut == std::u16string::npos) cut = path.size() >= 2 && path[1] == u':' ? 1 : std::u16string::npos;
  return cut == std::u16string::npos ? 0 : cut + 1;
}

std::u16string Parent(const std::u16string& path) {
  size_t part = FilePart(path);
  if (part == 0) return {};
  std::u16string parent = path.substr(0, part);
  // "C:\" keeps its separator; "C:\a\" does not.
  if (parent.size() > 3 && IsSeparator(parent.back())) parent.pop_back();
  return parent;
}

DWORD Attributes(const std::u16string& path) { return GetFileAttributesW(path.c_str()); }
bool IsFolder(const std::u16string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Matches(const std::u16string& patterns, const std::u16string& name) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(u';', start);
    if (end == std::u16string::npos) end = patterns.size();
    std::u16string one = Trim(patterns.substr(start, end - start));
    if (!one.empty() && (one == u"*.*" || files::MatchPattern(one, name))) return true;
    start = end + 1;
  }
  return false;
}

std::vector<Filter> ParseFilters(LPCWSTR list) {
  std::vector<Filter> out;
  if (!list) return out;
  size_t i = 0;
  auto next = [&](std::u16string& s) {
    s.clear();
    while (i < kMaxFilterChars && list[i]) s.push_back(list[i++]);
    if (i >= kMaxFilterChars) return false;
    ++i;
    return !s.empty();
  };
  Filter f;
  while (next(f.display) && next(f.patterns)) out.push_back(f);
  return out;
}

LRESULT Notify(FileDialog& fd, UINT code) {
  if (!fd.child || !(fd.ofn->Flags & OFN_ENABLEHOOK)) return 0;
  OFNOTIFYW n{};
  n.hdr.hwndFrom = fd.frame;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = fd.ofn;
  return SendMessageW(fd.child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

std::u16string TextOf(HWND dlg, int id) {
  HWND h = GetDlgItem(dlg, id);
  int n = h ? GetWindowTextLengthW(h) : 0;
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  if (h) GetWindowTextW(h, s.data(), n + 1);
  s.resize(static_cast<size_t>(n));
  return s;
}

void FillList(FileDialog& fd) {
  HWND list = GetDlgItem(fd.frame, lst1);
  if (!list) return;
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  std::u16string pattern = fd.folder;
  if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += u'\\';
  pattern += u"*";
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::u16string name = found.cFileName;
    if (name == u"." || name == u"..") continue;
    // Folders show with a trailing separator, so that a script can tell them from files.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>((name + u"\\").c_str()));
    else if (Matches(fd.pattern, name))
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  } while (FindNextFileW(h, &found));
  FindClose(h);
}

void Navigate(FileDialog& fd, const std::u16string& folder) {
  fd.folder = folder;
  HWND combo = GetDlgItem(fd.frame, cmb2);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  std::vector<std::u16string> chain;
  for (std::u16string p = folder; !p.empty(); p = Parent(p)) {
    chain.push_back(p);
    if (Parent(p) == p) break;
  }
  std::reverse(chain.begin(), chain.end());
  for (auto& p : chain) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.c_str()));
  SendMessageW(combo, CB_SETCURSEL, chain.empty() ? 0 : chain.size() - 1, 0);
  FillList(fd);
  if (fd.ready) Notify(fd, CDN_FOLDERCHANGE);
}

int Message(FileDialog& fd, const std::u16string& text, UINT type) {
  return MessageBoxW(fd.frame, text.c_str(), fd.title.c_str(), type);
}

bool Fits(const std::u16string& text, DWORD size) { return text.size() + 1 <= size; }

void Write(const std::u16string& text, LPWSTR buffer) {
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
}

// The size a buffer needs, in its first character, as the caller's contract for a buffer too
// small says.
void WriteNeeded(const std::u16string& text, LPWSTR buffer, DWORD size) {
  if (size >= 1) buffer[0] = static_cast<WCHAR>(std::min<size_t>(text.size() + 1, kMaxWord));
}

void Accept(FileDialog& fd) {
  OPENFILENAMEW& ofn = *fd.ofn;
  std::u16string typed = Trim(TextOf(fd.frame, cmb13));
  if (typed.empty()) return;
  if (typed.find_first_of(u"*?") != std::u16string::npos && typed.find_first_of(u"\\/") == std::u16string::npos) {
    // A pattern typed as the name filters the list, as the type list does.
    fd.pattern = typed;
    SetDlgItemTextW(fd.frame, cmb13, u"");
    FillList(fd);
    return;
  }
  std::u16string path = Resolve(fd.folder, typed);
  if (!(ofn.Flags & OFN_NOVALIDATE) && (!files::CheckName(path) || path.size() > kMaxPathChars)) {
    Message(fd, typed + u"\nThe file name is not valid.", MB_OK | MB_ICONWARNING);
    return;
  }
  if (IsFolder(path)) {
    SetDlgItemTextW(fd.frame, cmb13, u"");
    Navigate(fd, path);
    return;
  }
  size_t part = FilePart(path);
  std::u16string file = path.substr(part);
  if (!fd.defExt.empty() && file.find(u'.') == std::u16string::npos) {
    path += u'.' + fd.defExt;
    file += u'.' + fd.defExt;
  }
  std::u16string folder = Parent(path);
  if ((ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsFolder(folder)) {
    Message(fd, path + u"\nPath does not exist.\nCheck the path and try again.", MB_OK | MB_ICONWARNING);
    return;
  }
  bool exists = Attributes(path) != INVALID_FILE_ATTRIBUTES;
  if (!fd.save && (ofn.Flags & OFN_FILEMUSTEXIST) && !exists) {
    Message(fd, file + u"\nFile not found.\nCheck the file name and try again.", MB_OK | MB_ICONWARNING);
    return;
  }
  if (fd.save && (ofn.Flags & OFN_OVERWRITEPROMPT) && exists &&
      Message(fd, file + u" already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  if (!fd.save && (ofn.Flags & OFN_CREATEPROMPT) && !exists &&
      Message(fd, file + u" does not exist.\nDo you want to create it?", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;

  // The caller's buffers take the whole name or nothing: a name cut to fit would name another file.
  bool title = ofn.lpstrFileTitle && ofn.nMaxFileTitle;
  bool fileFits = Fits(path, ofn.nMaxFile);
  bool titleFits = !title || Fits(file, ofn.nMaxFileTitle);
  if (!fileFits || !titleFits) {
    if (!fileFits) WriteNeeded(path, ofn.lpstrFile, ofn.nMaxFile);
    if (!titleFits) WriteNeeded(file, ofn.lpstrFileTitle, ofn.nMaxFileTitle);
    fd.error = FNERR_BUFFERTOOSMALL;
    EndDialog(fd.frame, IDABORT);
    return;
  }
  Write(path, ofn.lpstrFile);
  if (title) Write(file, ofn.lpstrFileTitle);
  ofn.nFileOffset = static_cast<WORD>(std::min<size_t>(part, kMaxWord));
  size_t dot = file.rfind(u'.');
  if (dot == std::u16string::npos) ofn.nFileExtension = static_cast<WORD>(std::min<size_t>(path.size(), kMaxWord));
  else if (dot + 1 == file.size()) ofn.nFileExtension = 0;
  else ofn.nFileExtension = static_cast<WORD>(std::min<size_t>(part + dot + 1, kMaxWord));
  ofn.Flags &= ~OFN_EXTENSIONDIFFERENT;
  if (ofn.lpstrDefExt && *ofn.lpstrDefExt) {
    std::u16string ext = dot == std::u16string::npos ? u"" : file.substr(dot + 1);
    if (!EqualNoCase(ext, BoundedText(ofn.lpstrDefExt, 3))) ofn.Flags |= OFN_EXTENSIONDIFFERENT;
  }
  if (!fd.save && !(ofn.Flags & OFN_HIDEREADONLY)) {
    if (IsDlgButtonChecked(fd.frame, chx1) == BST_CHECKED) ofn.Flags |= OFN_READONLY;
    else ofn.Flags &= ~OFN_READONLY;
  }
  if (ofn.lpstrCustomFilter && ofn.nMaxCustFilter && fd.customActive &&
      fd.customDisplay.size() + fd.pattern.size() + 3 <= ofn.nMaxCustFilter) {
    LPWSTR out = ofn.lpstrCustomFilter + fd.customDisplay.size() + 1;
    std::copy(fd.pattern.begin(), fd.pattern.end(), out);
    out[fd.pattern.size()] = 0;
    out[fd.pattern.size() + 1] = 0;
  }
  // The hook sees the name in the caller's record and may keep the dialog open.
  if (Notify(fd, CDN_FILEOK) != 0) {
    ui::detail::Remark("refused CDN_FILEOK");
    return;
  }
  EndDialog(fd.frame, IDOK);
}

void TypeChanged(FileDialog& fd) {
  LRESULT i = SendDlgItemMessageW(fd.frame, cmb1, CB_GETCURSEL, 0, 0);
  if (i < 0 || static_cast<size_t>(i) >= fd.filters.size()) return;
  fd.customActive = false;
  fd.ofn->nFilterIndex = static_cast<DWORD>(i + 1);
  fd.pattern = fd.filters[static_cast<size_t>(i)].patterns;
  FillList(fd);
  Notify(fd, CDN_TYPECHANGE);
}

void Chosen(FileDialog& fd) {
  HWND list = GetDlgItem(fd.frame, lst1);
  LRESULT i = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (i < 0) return;
  LRESULT n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return;
  std::u16string item(static_cast<size_t>(n) + 1, u'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
  item.resize(static_cast<size_t>(n));
  if (!item.empty() && item.back() == u'\\') {
    item.pop_back();
    Navigate(fd, Resolve(fd.folder, item));
    return;
  }
  SetDlgItemTextW(fd.frame, cmb13, item.c_str());
  Notify(fd, CDN_SELCHANGE);
}

void PlaceChild(FileDialog& fd) {
  RECT frame{}, child{};
  GetClientRect(fd.frame, &frame);
  GetWindowRect(fd.child, &child);
  int cx = child.right - child.left, cy = child.bottom - child.top;
  // The child's part of the dialog goes below the standard controls.
  MoveWindow(fd.child, 0, frame.bottom, std::max<int>(cx, frame.right), cy, FALSE);
  RECT outer{};
  GetWindowRect(fd.frame, &outer);
  int grow = std::max<int>(0, cx - frame.right);
  SetWindowPos(fd.frame, nullptr, 0, 0, outer.right - outer.left + grow, outer.bottom - outer.top + cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(fd.child, SW_SHOWNA);
}

bool HasMatchingFile(const FileDialog& fd, const std::u16string& folder) {
  std::u16string pattern = folder;
  if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += u'\\';
  pattern += u"*";
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    any = !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Matches(fd.pattern, found.cFileName);
  } while (!any && FindNextFileW(h, &found));
  FindClose(h);
  return any;
}

// The folder the dialog opens in: the folder of the caller's file name, else the initial folder
// the caller gave; without either, the current folder when it holds files of the chosen type.
// Otherwise (a given folder that does not exist among them) the user's documents: a folder of
// the user's, never a folder of whatever program happened to start the caller.
std::u16string InitialFolder(const FileDialog& fd, const std::u16string& fileFolder) {
  const OPENFILENAMEW& ofn = *fd.ofn;
  std::u16string given = fileFolder;
  if (given.empty() && ofn.lpstrInitialDir && *ofn.lpstrInitialDir)
    given = BoundedText(ofn.lpstrInitialDir, kMaxPathChars);
  if (!given.empty() && IsFolder(FullPath(given))) return FullPath(given);
  if (given.empty()) {
    WCHAR current[kMaxPathChars + 1];
    const DWORD n = GetCurrentDirectoryW(kMaxPathChars + 1, current);
    if (n && n <= kMaxPathChars && HasMatchingFile(fd, std::u16string(current, n))) return std::u16string(current, n);
  }
  WCHAR documents[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, documents)))
    return documents;
  return u"C:\\";
}

bool InitFrame(HWND frame, FileDialog& fd) {
  fd.frame = frame;
  SetPropW(frame, kStateProp, &fd);
  OPENFILENAMEW& ofn = *fd.ofn;
  HWND types = GetDlgItem(frame, cmb1);
  for (auto& f : fd.filters) SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.display.c_str()));
  if (ofn.nFilterIndex == 0 && !fd.customPattern.empty()) {
    fd.customActive = true;
    fd.pattern = fd.customPattern;
  } else if (!fd.filters.empty()) {
    size_t index = ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= fd.filters.size() ? ofn.nFilterIndex : 1;
    ofn.nFilterIndex = static_cast<DWORD>(index);
    SendMessageW(types, CB_SETCURSEL, index - 1, 0);
    fd.pattern = fd.filters[index - 1].patterns;
  }
  std::u16string initial = BoundedText(ofn.lpstrFile, ofn.nMaxFile);
  size_t part = FilePart(initial);
  SetDlgItemTextW(frame, cmb13, initial.substr(part).c_str());
  if (fd.save || (ofn.Flags & OFN_HIDEREADONLY)) ShowWindow(GetDlgItem(frame, chx1), SW_HIDE);
  else CheckDlgButton(frame, chx1, (ofn.Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
  if (!(ofn.Flags & OFN_SHOWHELP)) ShowWindow(GetDlgItem(frame, pshHelp), SW_HIDE);
  Navigate(fd, InitialFolder(fd, part > 0 ? Parent(initial) : std::u16string()));
  if (!fd.childTemplate.empty()) {
    auto proc = (ofn.Flags & OFN_ENABLEHOOK) ? reinterpret_cast<DLGPROC>(ofn.lpfnHook) : nullptr;
    fd.child = user::CreateDialogFrom(fd.childInstance, fd.childTemplate, frame, proc, reinterpret_cast<LPARAM>(fd.ofn),
                                      u"(child)");
    if (!fd.child) {
      fd.error = CDERR_DIALOGFAILURE;
      return false;
    }
    PlaceChild(fd);
  }
  // The hook hears that the dialog is ready once the modal loop runs it, as on Windows.
  PostMessageW(frame, ReadyMessage(), 0, 0);
  return true;
}

INT_PTR Reply(HWND frame, LRESULT value) {
  SetWindowLongPtrW(frame, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR CALLBACK FrameProc(HWND frame, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* fd = reinterpret_cast<FileDialog*>(lParam);
    if (!InitFrame(frame, *fd)) EndDialog(frame, IDABORT);
    return TRUE;
  }
  auto* fd = static_cast<FileDialog*>(GetPropW(frame, kStateProp));
  if (!fd) return FALSE;
  if (msg == ReadyMessage()) {
    fd->ready = true;
    Notify(*fd, CDN_INITDONE);
    Notify(*fd, CDN_FOLDERCHANGE);
    return TRUE;
  }
  if (msg == PickMessage()) {
    auto* path = reinterpret_cast<LPCWSTR>(lParam);
    std::u16string full = path ? FullPath(BoundedText(path, kMaxPathChars)) : u"";
    if (full.empty() || !IsFolder(full)) return Reply(frame, FALSE);
    Navigate(*fd, full);
    return Reply(frame, TRUE);
  }
  switch (msg) {
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      int code = HIWORD(wParam);
      if (id == IDOK && code == BN_CLICKED) Accept(*fd);
      else if (id == IDCANCEL && code == BN_CLICKED) EndDialog(frame, IDCANCEL);
      else if (id == cmb1 && code == CBN_SELCHANGE) TypeChanged(*fd);
      else if (id == lst1 && code == LBN_SELCHANGE) Chosen(*fd);
      else if (id == pshHelp && code == BN_CLICKED) Notify(*fd, CDN_HELP);
      else if (id == cmb2 && code == CBN_SELCHANGE) {
        LRESULT i = SendDlgItemMessageW(frame, cmb2, CB_GETCURSEL, 0, 0);
        WCHAR text[kMaxPathChars + 1];
        if (i >= 0 && SendDlgItemMessageW(frame, cmb2, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) <=
                          static_cast<LRESULT>(kMaxPathChars)) {
          SendDlgItemMessageW(frame, cmb2, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
          Navigate(*fd, text);
        }
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case CDM_GETSPEC:
      return Reply(frame, CopyOut(Trim(TextOf(frame, cmb13)), reinterpret_cast<LPWSTR>(lParam), wParam));
    case CDM_GETFILEPATH: {
      std::u16string name = Trim(TextOf(frame, cmb13));
      std::u16string path = name.empty() ? fd->folder : Resolve(fd->folder, name);
      return Reply(frame, CopyOut(path, reinterpret_cast<LPWSTR>(lParam), wParam));
    }
    case CDM_GETFOLDERPATH:
      return Reply(frame, CopyOut(fd->folder, reinterpret_cast<LPWSTR>(lParam), wParam));
    case CDM_GETFOLDERIDLIST:
      return Reply(frame, -1);
    case CDM_SETCONTROLTEXT: {
      HWND control = GetDlgItem(frame, static_cast<int>(wParam));
      if (control) SetWindowTextW(control, reinterpret_cast<LPCWSTR>(lParam));
      return Reply(frame, control != nullptr);
    }
    case CDM_HIDECONTROL: {
      HWND control = GetDlgItem(frame, static_cast<int>(wParam));
      if (control) ShowWindow(control, SW_HIDE);
      return Reply(frame, control != nullptr);
    }
    case CDM_SETDEFEXT:
      fd->defExt = lParam ? BoundedText(reinterpret_cast<LPCWSTR>(lParam), 3) : u"";
      return Reply(frame, TRUE);
    case WM_DESTROY:
      RemovePropW(frame, kStateProp);
      return FALSE;
  }
  return FALSE;
}

std::vector<BYTE> FrameTemplate(const FileDialog& fd) {
  using user::Kind;
  constexpr DWORD kTab = WS_TABSTOP | WS_VISIBLE;
  user::TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | WS_CLIPCHILDREN, 0, 0, 0,
                         280, 158, fd.title);
  t.Add(Kind::Static, stc4, fd.save ? u"Save &in:" : u"Look &in:", SS_LEFT | WS_VISIBLE, 7, 8, 40, 8);
  t.Add(Kind::ComboBox, cmb2, u"", CBS_DROPDOWNLIST | WS_VSCROLL | kTab, 50, 6, 170, 100);
  t.Add(Kind::ListBox, lst1, u"", LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | kTab, 7, 24, 266, 80);
  t.Add(Kind::Static, stc3, u"File &name:", SS_LEFT | WS_VISIBLE, 7, 112, 50, 8);
  t.Add(Kind::ComboBox, cmb13, u"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | kTab, 60, 110, 155, 100);
  t.Add(Kind::Static, stc2, fd.save ? u"Save as &type:" : u"Files of &type:", SS_LEFT | WS_VISIBLE, 7, 128, 52, 8);
  t.Add(Kind::ComboBox, cmb1, u"", CBS_DROPDOWNLIST | WS_VSCROLL | kTab, 60, 126, 155, 100);
  t.Add(Kind::Button, chx1, u"Open as &read-only", BS_AUTOCHECKBOX | kTab, 60, 142, 100, 10);
  t.Add(Kind::Button, IDOK, fd.save ? u"&Save" : u"&Open", BS_DEFPUSHBUTTON | kTab, 222, 110, 50, 14);
  t.Add(Kind::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | kTab, 222, 126, 50, 14);
  t.Add(Kind::Button, pshHelp, u"&Help", BS_PUSHBUTTON | kTab, 222, 142, 50, 14);
  return t.Bytes();
}

BOOL Run(OPENFILENAMEW* ofn, bool save) {
  SetExtendedError(0);
  if (!ofn) {
    SetExtendedError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W) {
    SetExtendedError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    SetExtendedError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
    SetExtendedError(CDERR_NOHOOK);
    return FALSE;
  }
  auto fd = std::make_unique<FileDialog>();
  fd->ofn = ofn;
  fd->save = save;
  fd->filters = ParseFilters(ofn->lpstrFilter);
  if (ofn->lpstrCustomFilter && ofn->nMaxCustFilter) {
    fd->customDisplay = BoundedText(ofn->lpstrCustomFilter, ofn->nMaxCustFilter);
    if (fd->customDisplay.size() + 1 < ofn->nMaxCustFilter)
      fd->customPattern = BoundedText(ofn->lpstrCustomFilter + fd->customDisplay.size() + 1,
                                      ofn->nMaxCustFilter - fd->customDisplay.size() - 1);
  }
  fd->defExt = BoundedText(ofn->lpstrDefExt, 3);
  fd->title = ofn->lpstrTitle && *ofn->lpstrTitle ? BoundedText(ofn->lpstrTitle, kMaxPathChars)
                                                   : (save ? u"Save As" : u"Open");
  if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) {
    if (!ofn->hInstance) {
      SetExtendedError(CDERR_NOHINSTANCE);
      return FALSE;
    }
    // The caller's template in memory has no stated size: it is read as far as it says.
    fd->childTemplate = std::span<const BYTE>(reinterpret_cast<const BYTE*>(ofn->hInstance), 0x7FFFFFFF);
  } else if (ofn->Flags & OFN_ENABLETEMPLATE) {
    fd->childBytes = ChildTemplate(ofn->hInstance, ofn->lpTemplateName);
    if (fd->childBytes.empty()) return FALSE;
    fd->childInstance = ofn->hInstance;
    fd->childTemplate = fd->childBytes;
  } else if (ofn->Flags & OFN_ENABLEHOOK) {
    fd->childBytes = EmptyChildTemplate();
    fd->childTemplate = fd->childBytes;
  }
  auto bytes = FrameTemplate(*fd);
  INT_PTR r = user::ModalDialog(nullptr, bytes, ofn->hwndOwner, FrameProc, reinterpret_cast<LPARAM>(fd.get()),
                                save ? u"GetSaveFileName" : u"GetOpenFileName");
  if (r == IDOK) return TRUE;
  SetExtendedError(fd->error ? fd->error : (r == -1 ? CDERR_DIALOGFAILURE : 0));
  return FALSE;
}

}  // namespace
}  // namespace winlayer::comdlg

extern "C" {

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn) {
  try {
    return winlayer::comdlg::Run(lpofn, false);
  } catch (...) {
    winlayer::comdlg::SetExtendedError(CDERR_MEMALLOCFAILURE);
    return FALSE;
  }
}

BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn) {
  try {
    return winlayer::comdlg::Run(lpofn, true);
  } catch (...) {
    winlayer::comdlg::SetExtendedError(CDERR_MEMALLOCFAILURE);
    return FALSE;
  }
}

}  // extern "C"
