// The shell's folder browser: a dialog with the folders below the current selection, the
// caller's title, an optional status line and edit box, and the BFFM_* callback. Id lists of
// the layer carry a folder path in one item; they come from CoTaskMemAlloc.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include <win/file.h>
#include <win/layer.h>
#include <win/shlobj.h>

#include "comdlg/common.h"
#include "user/builder.h"
#include "user/driver.h"
#include "user/internal.h"

namespace winlayer::shell {
namespace {

// An item of a layer id list: the marker, then the path in UTF-16 with its terminator.
constexpr BYTE kMarker[4] = {'W', 'L', 'P', 'T'};
// An item header is its USHORT size field followed by the four marker bytes, so the path starts 6
// bytes into the item.
constexpr size_t kHeader = sizeof(USHORT) + sizeof kMarker;
// A path that fits in one item's USHORT size.
constexpr size_t kMaxItemPath = (0xFFFF - kHeader) / sizeof(WCHAR) - 1;
// This bounds the buffer for GetFullPathNameW and the text taken from callers through BoundedText.
constexpr size_t kMaxPathChars = 32767;
// Window property that holds the Browser pointer from WM_INITDIALOG until WM_DESTROY.
constexpr const char16_t* kStateProp = u"WinLayer.Browse";

// Builds one item and then a zero two-byte size that ends the list. For "C:\" the item is 6 + 4 *
// 2 = 14 bytes and the allocation is 16. It returns null when the path is too long or the
// allocation fails. The caller frees the result with ILFree.
PIDLIST_ABSOLUTE MakeIdList(const std::u16string& path) {
  if (path.size() > kMaxItemPath) return nullptr;
  size_t item = kHeader + (path.size() + 1) * sizeof(WCHAR);
  auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(item + sizeof(USHORT)));
  if (!bytes) return nullptr;
  // The size counts the whole item, including this field and the marker, which is why PathOf
  // subtracts kHeader.
  auto cb = static_cast<USHORT>(item);
  std::memcpy(bytes, &cb, sizeof cb);
  std::memcpy(bytes + sizeof cb, kMarker, sizeof kMarker);
  std::memcpy(bytes + kHeader, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  std::memset(bytes + item, 0, sizeof(USHORT));
  return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

// The path of a layer id list; false for another list (the desktop's empty one, a foreign
// item) or a damaged one.
bool PathOf(PCIDLIST_ABSOLUTE pidl, std::u16string& path) {
  // Only the first item is read. The desktop's empty list has size 0 and fails the size check.
  if (!pidl) return false;
  auto* bytes = reinterpret_cast<const BYTE*>(pidl);
  USHORT cb;
  std::memcpy(&cb, bytes, sizeof cb);
  // The size must cover the header and at least one character, and its byte count must be even.
  if (cb < kHeader + sizeof(WCHAR) || (cb - kHeader) % sizeof(WCHAR) != 0) return false;
  if (std::memcmp(bytes + sizeof cb, kMarker, sizeof kMarker) != 0) return false;
  size_t chars = (cb - kHeader) / sizeof(WCHAR);
  // On a false return, path may still hold the copied characters.
  path.resize(chars);
  std::memcpy(path.data(), bytes + kHeader, chars * sizeof(WCHAR));
  if (path.back() != 0) return false;
  path.pop_back();
  return path.find(u'\0') == std::u16string::npos;
}

// A relative path resolves against the process's current directory. If the call fails or the
// result would not fit, the input comes back unchanged. On success n is the length without the
// terminator.
std::u16string FullPath(const std::u16string& path) {
  std::u16string buffer(kMaxPathChars + 1, u'\0');
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (n == 0 || n > kMaxPathChars) return path;
  buffer.resize(n);
  return buffer;
}

bool IsFolder(const std::u16string& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// State shared by BrowseProc and SHBrowseForFolderW. It lives on the caller's stack while the
// modal dialog runs. selection starts as "C:\" unless a valid root is given.
struct Browser {
  BROWSEINFOW* info = nullptr;
  std::u16string selection = u"C:\\";
  HWND dialog = nullptr;
  bool selected = false;  // a selection was made since the flag was cleared
};

// Registered once. WM_INITDIALOG posts it so that BFFM_INITIALIZED reaches the callback only after
// initialization has returned.
UINT ReadyMessage() {
  static const UINT m = RegisterWindowMessageW(u"WinLayer.BrowseReady");
  return m;
}

// With no lpfn the answer is 0, which for BFFM_VALIDATEFAILEDW means the dialog closes.
int Callback(Browser& b, UINT msg, LPARAM lParam) {
  return b.info->lpfn ? b.info->lpfn(b.dialog, msg, lParam, b.info->lParam) : 0;
}

// The list shows only the immediate subfolders of the selection, sorted by LBS_SORT. For example,
// "C:\Users" becomes the pattern "C:\Users\*". A folder that cannot be searched leaves the list
// empty.
void FillList(Browser& b) {
  HWND list = GetDlgItem(b.dialog, IDC_BROWSE_TREE);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  std::u16string pattern = b.selection;
  if (!pattern.empty() && pattern.back() != u'\\') pattern += u'\\';
  pattern += u"*";
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::u16string name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != u"." && name != u"..")
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  } while (FindNextFileW(h, &found));
  FindClose(h);
}

// The order of steps is: store the full path, set the flag, refill the list, then notify. A path
// that is not an existing folder returns false and changes nothing.
bool Select(Browser& b, const std::u16string& path) {
  std::u16string full = FullPath(path);
  if (full.empty() || !IsFolder(full)) return false;
  b.selection = full;
  b.selected = true;
  FillList(b);
  ui::detail::Remark("notify BFFM_SELCHANGED \"" + ToUtf8(full) + "\"");
  // The id list exists only during the callback, so the callback must copy anything it keeps. A
  // path too long for one item sends a null lParam.
  std::unique_ptr<ITEMIDLIST, decltype(&ILFree)> pidl(MakeIdList(full), &ILFree);
  Callback(b, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl.get()));
  return true;
}

// A dialog procedure returns message results through DWLP_MSGRESULT; TRUE marks the message as
// handled.
INT_PTR Reply(HWND dialog, LRESULT value) {
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR CALLBACK BrowseProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* b = reinterpret_cast<Browser*>(lParam);
    b->dialog = dialog;
    SetPropW(dialog, kStateProp, b);
    FillList(*b);
    PostMessageW(dialog, ReadyMessage(), 0, 0);
    return TRUE;
  }
  // Messages that arrive before the property is set, or after it is removed, fall to default
  // handling.
  auto* b = static_cast<Browser*>(GetPropW(dialog, kStateProp));
  if (!b) return FALSE;
  if (msg == ReadyMessage()) {
    ui::detail::Remark("notify BFFM_INITIALIZED");
    // The flag is cleared before the callback, so a BFFM_SETSELECTIONW made inside the callback
    // shows up as selected.
    b->selected = false;
    Callback(*b, BFFM_INITIALIZED, 0);
    // The first selection is told unless the callback already chose another.
    if (!b->selected) {
      std::u16string now = b->selection;
      Select(*b, now);
    }
    return TRUE;
  }
  // This registered message carries a path string to select. The reply is TRUE only if the path
  // names a folder.
  static const UINT pick = RegisterWindowMessageW(user::kPickFolderMessage);
  if (msg == pick) {
    auto* path = reinterpret_cast<LPCWSTR>(lParam);
    return Reply(dialog, path && Select(*b, comdlg::BoundedText(path, kMaxPathChars)));
  }
  switch (msg) {
    // A nonzero wParam means lParam is a path string. Zero means lParam is an id list, and only a
    // layer list that PathOf accepts works.
    case BFFM_SETSELECTIONW: {
      std::u16string path;
      bool ok = wParam ? (lParam && (path = comdlg::BoundedText(reinterpret_cast<LPCWSTR>(lParam), kMaxPathChars),
                                     true))
                       : PathOf(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path);
      return Reply(dialog, ok && Select(*b, path));
    }
    case BFFM_ENABLEOK:
      EnableWindow(GetDlgItem(dialog, IDOK), lParam != 0);
      return Reply(dialog, TRUE);
    case BFFM_SETSTATUSTEXTW:
      SetDlgItemTextW(dialog, IDC_BROWSE_STATUS, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
      return Reply(dialog, TRUE);
    case BFFM_SETOKTEXT:
      SetDlgItemTextW(dialog, IDOK, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"OK");
      return Reply(dialog, TRUE);
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      // Choosing an entry descends into it. For example, "C:\" plus "Users" becomes "C:\Users",
      // and the list refills with that folder's children.
      if (id == IDC_BROWSE_TREE && HIWORD(wParam) == LBN_SELCHANGE) {
        HWND list = GetDlgItem(dialog, IDC_BROWSE_TREE);
        LRESULT i = SendMessageW(list, LB_GETCURSEL, 0, 0);
        // LB_GETCURSEL gives LB_ERR (-1) when nothing is selected, so the message is ignored.
        LRESULT n = i >= 0 ? SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) : -1;
        if (n < 0) return TRUE;
        std::u16string name(static_cast<size_t>(n) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name.data()));
        name.resize(static_cast<size_t>(n));
        std::u16string base = b->selection;
        if (base.back() != u'\\') base += u'\\';
        Select(*b, base + name);
        return TRUE;
      }
      // Text starting with a drive letter and colon is used as typed; other text is taken relative
      // to the selection. For example, "Docs" with "C:\Users" selected becomes "C:\Users\Docs",
      // while "D:\x" stays as typed.
      if (id == IDOK && HIWORD(wParam) == BN_CLICKED) {
        HWND edit = GetDlgItem(dialog, IDC_BROWSE_EDIT);
        int n = edit ? GetWindowTextLengthW(edit) : 0;
        if (n > 0) {
          std::u16string typed(static_cast<size_t>(n) + 1, u'\0');
          GetWindowTextW(edit, typed.data(), n + 1);
          typed.resize(static_cast<size_t>(n));
          std::u16string base = b->selection;
          if (base.back() != u'\\') base += u'\\';
          std::u16string path = typed.size() >= 2 && typed[1] == u':' ? typed : base + typed;
          // An unusable typed path ends the dialog as cancelled, unless BIF_VALIDATE is set and
          // the callback answers nonzero.
          if (!Select(*b, path)) {
            // The callback keeps the browser open with a nonzero answer.
            if ((b->info->ulFlags & BIF_VALIDATE) &&
                Callback(*b, BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(typed.c_str())) != 0)
              return TRUE;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
          }
        }
        // With an empty edit box, OK accepts the current selection.
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL && HIWORD(wParam) == BN_CLICKED) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      // Removing the property here stops later messages from reaching the Browser after it goes
      // out of scope.
      RemovePropW(dialog, kStateProp);
      return FALSE;
  }
  return FALSE;
}

// Positions are in dialog units. The list always ends at y 148: it is either at y 28 with height
// 120, or at y 40 with height 108 when the status line takes 12 units.
std::vector<BYTE> BrowseTemplate(const BROWSEINFOW& info) {
  using user::Kind;
  const UINT flags = info.ulFlags;
  user::TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 0, 0, 0, 212, 200,
                         u"Browse For Folder");
  t.Add(Kind::Static, IDC_BROWSE_TITLE, info.lpszTitle ? comdlg::BoundedText(info.lpszTitle, 1024) : u"",
        SS_LEFT | SS_NOPREFIX | WS_VISIBLE, 7, 6, 198, 20);
  short y = 28;
  if (flags & BIF_STATUSTEXT) {
    t.Add(Kind::Static, IDC_BROWSE_STATUS, u"", SS_LEFT | SS_NOPREFIX | WS_VISIBLE, 7, y, 198, 8);
    y += 12;
  }
  t.Add(Kind::ListBox, IDC_BROWSE_TREE, u"", LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE,
        7, y, 198, static_cast<short>(148 - y));
  if (flags & BIF_EDITBOX) {
    // The label uses id -1 because no code addresses it.
    t.Add(Kind::Static, -1, u"Folder:", SS_LEFT | WS_VISIBLE, 7, 160, 30, 8);
    t.Add(Kind::Edit, IDC_BROWSE_EDIT, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 40, 158, 165, 12);
  }
  t.Add(Kind::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 101, 179, 50, 14);
  t.Add(Kind::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 155, 179, 50, 14);
  return t.Bytes();
}

}  // namespace
}  // namespace winlayer::shell

using namespace winlayer::shell;

extern "C" {

// A zero-byte request still allocates one byte, so success always gives a non-null pointer.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }
void WINAPI ILFree(PIDLIST_ABSOLUTE pidl) { CoTaskMemFree(pidl); }

BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  if (!pszPath) return FALSE;
  // The output is cleared first, so every failure leaves an empty string.
  pszPath[0] = 0;
  try {
    std::u16string path;
    // The path plus its terminator must fit MAX_PATH characters; anything longer fails.
    if (!PathOf(pidl, path) || path.size() + 1 > MAX_PATH) return FALSE;
    std::memcpy(pszPath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW lpbi) {
  if (!lpbi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    Browser b;
    b.info = lpbi;
    std::u16string root;
    // The root is used as the start only if it is a layer id list naming an existing folder.
    // Otherwise the browser starts at "C:\".
    if (PathOf(lpbi->pidlRoot, root) && IsFolder(root)) b.selection = root;
    auto bytes = BrowseTemplate(*lpbi);
    INT_PTR r = winlayer::user::ModalDialog(nullptr, bytes, lpbi->hwndOwner, BrowseProc, reinterpret_cast<LPARAM>(&b),
                                            u"SHBrowseForFolder");
    // Cancel, or any result other than IDOK, returns null and leaves pszDisplayName untouched.
    if (r != IDOK) return nullptr;
    if (lpbi->pszDisplayName) {
      // The display name is the last path component: "C:\Users\Docs" gives "Docs". A path ending
      // in a backslash, such as "C:\", is returned whole.
      size_t cut = b.selection.find_last_of(u'\\');
      std::u16string name = cut == std::u16string::npos || cut + 1 == b.selection.size()
                                ? b.selection
                                : b.selection.substr(cut + 1);
      if (name.size() >= MAX_PATH) name.resize(MAX_PATH - 1);  // a component is at most 255
      std::memcpy(lpbi->pszDisplayName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    }
    // The caller owns the returned list and frees it with ILFree. The result is null if the path
    // does not fit one item.
    return MakeIdList(b.selection);
  } catch (...) {
    // Any exception is reported as a memory failure.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // extern "C"
