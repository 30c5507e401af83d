// Choosing a folder for the pages' output and log settings.
#include <win/shlobj.h>

#include "sheet/general_page.h"

namespace {

constexpr int kDebugLogFolderLabel = 1293, kDebugLogFolder = 1291, kDebugLogBrowse = 1292;

// Starts the browser at the caller's path and shows the path of each folder the user moves to.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
  } else if (message == BFFM_SELCHANGED) {
    WCHAR path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path))
      SendMessageW(browser, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
  }
  return 0;
}

}  // namespace

LPITEMIDLIST BrowseForFolder(HWND owner, LPWSTR path) {
  if (!path) return nullptr;
  // The browser writes the display name into the caller's buffer; the start folder must be
  // kept apart before that.
  WCHAR start[MAX_PATH] = {};
  lstrcpynW(start, path, static_cast<int>(MAX_PATH));
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = path;
  info.lpszTitle = u"Choose a folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(start);
  LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
  if (chosen && !SHGetPathFromIDListW(chosen, path)) path[0] = 0;
  if (!chosen) lstrcpynW(path, start, static_cast<int>(MAX_PATH));
  return chosen;
}

void EnableDebugLoggingControls(HWND window, BOOL enable) {
  for (int id : {kDebugLogFolderLabel, kDebugLogFolder, kDebugLogBrowse}) EnableWindow(GetDlgItem(window, id), enable);
}
