// The common property sheet UI: page creation callbacks (PFNPROPSHEETUI) describe a sheet
// through ComPropSheet; their pages are shown in one PropertySheetW. Each callback is a group:
// the one given to CommonPropertySheetUIW is the root, CPSFUNC_ADD_PFNPROPSHEETUIW adds a child
// of the group it is called for. CPSFUNC_SET_RESULT walks from a group up to the root, telling
// each callback with PROPSHEETUI_REASON_SET_RESULT until one answers below 1. When the sheet
// ends, every callback hears PROPSHEETUI_REASON_DESTROY, the ones added last first, and the
// root's Result is the caller's result. A callback whose INIT fails has cleaned up after
// itself: it hears nothing more, and the pages it added are dropped unseen (their data went
// with it).
#include <win/compstui.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <win/layer.h>

#include "user/internal.h"

namespace winlayer::user {
namespace {

struct Session;

struct Group {
  Session* session = nullptr;
  Group* parent = nullptr;
  PFNPROPSHEETUI pfn = nullptr;
  PROPSHEETUI_INFO info{};
  bool alive = false;  // INIT went through; DESTROY is owed
};

struct PageEntry {
  Group* group = nullptr;
  HPROPSHEETPAGE page = nullptr;
};

struct Session {
  std::vector<std::unique_ptr<Group>> groups;  // in the order they were added
  std::vector<std::unique_ptr<PageEntry>> pages;
  PageEntry* start = nullptr;
  bool shown = false;  // pages can no longer be added
};

std::mutex& HandlesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Group and page handles of the sheets being built or shown now.
std::set<const void*>& LiveHandles() {
  static auto* handles = new std::set<const void*>;
  return *handles;
}
void Register(const void* handle) {
  std::lock_guard lock(HandlesLock());
  LiveHandles().insert(handle);
}
void Unregister(const void* handle) {
  std::lock_guard lock(HandlesLock());
  LiveHandles().erase(handle);
}
bool IsLive(const void* handle) {
  std::lock_guard lock(HandlesLock());
  return handle && LiveHandles().count(handle) != 0;
}

bool Within(const Group* group, const Group* ancestor) {
  for (; group; group = group->parent)
    if (group == ancestor) return true;
  return false;
}

LONG Call(Group& g, WORD reason, LPARAM lParam) {
  g.info.Reason = reason;
  return g.pfn(&g.info, lParam);
}

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);

Group* AddGroup(Session& session, Group* parent, PFNPROPSHEETUI pfn, LPARAM lParam) {
  auto g = std::make_unique<Group>();
  g->session = &session;
  g->parent = parent;
  g->pfn = pfn;
  g->info.cbSize = sizeof(PROPSHEETUI_INFO);
  g->info.Version = PROPSHEETUI_INFO_VERSION;
  g->info.Flags = PSUIINFO_UNICODE;
  g->info.hComPropSheet = g.get();
  g->info.pfnComPropSheet = ComPropSheet;
  g->info.lParamInit = lParam;
  Group* group = g.get();
  session.groups.push_back(std::move(g));
  Register(group);
  if (Call(*group, PROPSHEETUI_REASON_INIT, lParam) >= 1) {
    group->alive = true;
    return group;
  }
  // Pages of the failed callback and of any callback it added go unseen.
  auto& pages = session.pages;
  for (auto it = pages.begin(); it != pages.end();) {
    if (Within((*it)->group, group)) {
      if (session.start == it->get()) session.start = nullptr;
      DestroyPropertySheetPage((*it)->page);
      Unregister(it->get());
      it = pages.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& other : session.groups)
    if (Within(other.get(), group)) {
      other->alive = false;
      Unregister(other.get());
    }
  return nullptr;
}

LONG_PTR AddPage(Group& g, HPROPSHEETPAGE page) {
  if (!page || g.session->shown) return 0;
  auto entry = std::make_unique<PageEntry>();
  entry->group = &g;
  entry->page = page;
  PageEntry* handle = entry.get();
  g.session->pages.push_back(std::move(entry));
  Register(handle);
  return reinterpret_cast<LONG_PTR>(handle);
}

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  try {
    if (!IsLive(hComPropSheet)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    auto& g = *static_cast<Group*>(hComPropSheet);
    Session& session = *g.session;
    switch (function) {
      case CPSFUNC_ADD_HPROPSHEETPAGE: {
        auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
        return IsPropertySheetPage(page) ? AddPage(g, page) : 0;
      }
      case CPSFUNC_ADD_PROPSHEETPAGEW: {
        if (session.shown) return 0;
        HPROPSHEETPAGE page = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1));
        return page ? AddPage(g, page) : 0;
      }
      case CPSFUNC_ADD_PFNPROPSHEETUIW: {
        auto pfn = reinterpret_cast<PFNPROPSHEETUI>(lParam1);
        if (!pfn || session.shown) return 0;
        return reinterpret_cast<LONG_PTR>(AddGroup(session, &g, pfn, lParam2));
      }
      case CPSFUNC_SET_HSTARTPAGE: {
        auto* handle = reinterpret_cast<const void*>(lParam1);
        if (!IsLive(handle)) return 0;
        for (auto& entry : session.pages) {
          // A group's handle names its first page.
          if (entry.get() == handle || Within(entry->group, static_cast<const Group*>(handle))) {
            session.start = entry.get();
            return 1;
          }
        }
        return 0;
      }
      case CPSFUNC_GET_PAGECOUNT:
        return std::count_if(session.pages.begin(), session.pages.end(),
                             [&g](const auto& entry) { return Within(entry->group, &g); });
      case CPSFUNC_SET_RESULT: {
        SETRESULT_INFO result{};
        result.cbSize = sizeof result;
        result.hSetResult = reinterpret_cast<HANDLE>(lParam1);
        result.Result = lParam2;
        LONG_PTR called = 0;
        for (Group* at = &g; at; at = at->parent) {
          if (!at->alive) continue;
          ++called;
          if (Call(*at, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&result)) < 1) break;
        }
        return called;
      }
    }
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return ERR_CPSUI_FUNCTION_NOT_IMPLEMENTED;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

std::u16string Title(const PROPSHEETUI_INFO_HEADER& header) {
  std::u16string title;
  if (header.pTitle && IS_INTRESOURCE(header.pTitle)) {
    WCHAR text[512] = {};
    LoadStringW(header.hInst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(header.pTitle)), text, 512);
    title = text;
  } else if (header.pTitle) {
    title = header.pTitle;
  }
  if (header.Flags & PSUIHDRF_EXACT_PTITLE) return title;
  if (header.Flags & PSUIHDRF_DEFTITLE) title += u" Default";
  if (header.Flags & PSUIHDRF_PROPTITLE) title += u" Properties";
  return title;
}

// Ends a session: every callback still owed hears DESTROY, the last added first.
void Destroy(Session& session, LPARAM userClosed) {
  for (auto it = session.groups.rbegin(); it != session.groups.rend(); ++it) {
    Group& g = **it;
    if (!g.alive) continue;
    Call(g, PROPSHEETUI_REASON_DESTROY, userClosed);
    g.alive = false;
  }
  for (auto& entry : session.pages) {
    if (IsPropertySheetPage(entry->page)) DestroyPropertySheetPage(entry->page);
    Unregister(entry.get());
  }
  for (auto& g : session.groups) Unregister(g.get());
}

}  // namespace
}  // namespace winlayer::user

using namespace winlayer::user;

extern "C" {

LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult) {
  if (!pfnPropSheetUI) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  Session session;
  try {
    Group* root = AddGroup(session, nullptr, pfnPropSheetUI, lParam);
    if (!root || session.pages.empty()) {
      // Nothing to show: the callback failed, or gave no page.
      if (root) Destroy(session, 0);
      if (pResult) *pResult = static_cast<DWORD>(session.groups.front()->info.Result);
      return CPSUI_CANCEL;
    }
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    header.Flags = PSUIHDRF_PROPTITLE;
    header.hWndParent = hWndOwner;
    if (Call(*root, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)) < 1) {
      header = PROPSHEETUI_INFO_HEADER{};
      header.Flags = PSUIHDRF_PROPTITLE;
      header.hWndParent = hWndOwner;
    }
    std::u16string caption = Title(header);
    std::vector<HPROPSHEETPAGE> pages;
    UINT start = 0;
    for (auto& entry : session.pages) {
      if (entry.get() == session.start) start = static_cast<UINT>(pages.size());
      pages.push_back(entry->page);
    }
    session.shown = true;
    PROPSHEETHEADERW sheet{};
    sheet.dwSize = sizeof sheet;
    sheet.dwFlags = (header.Flags & PSUIHDRF_NOAPPLYNOW) ? PSH_NOAPPLYNOW : 0;
    sheet.hwndParent = header.hWndParent;
    sheet.hInstance = header.hInst;
    sheet.pszCaption = caption.c_str();
    sheet.nPages = static_cast<UINT>(pages.size());
    sheet.nStartPage = start;
    sheet.phpage = pages.data();
    INT_PTR shown = PropertySheetW(&sheet);
    DWORD error = GetLastError();
    Destroy(session, shown >= 0 ? 1 : 0);
    if (shown < 0) {
      SetLastError(error);
      return ERR_CPSUI_GETLASTERROR;
    }
    if (pResult) *pResult = static_cast<DWORD>(root->info.Result);
    if (shown == ID_PSREBOOTSYSTEM) return CPSUI_REBOOTSYSTEM;
    if (shown == ID_PSRESTARTWINDOWS) return CPSUI_RESTARTWINDOWS;
    return CPSUI_OK;
  } catch (...) {
    for (auto& entry : session.pages) Unregister(entry.get());
    for (auto& g : session.groups) Unregister(g.get());
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return ERR_CPSUI_GETLASTERROR;
  }
}

ULONG_PTR WINAPI GetCPSUIUserData(HWND hDlg) {
  return reinterpret_cast<ULONG_PTR>(GetPropW(hDlg, u"CPSUIUserData"));
}

BOOL WINAPI SetCPSUIUserData(HWND hDlg, ULONG_PTR CPSUIUserData) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SetPropW(hDlg, u"CPSUIUserData", reinterpret_cast<HANDLE>(CPSUIUserData));
}

}  // extern "C"
