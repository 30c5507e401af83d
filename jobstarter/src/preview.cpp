#include "preview.h"

#include <algorithm>
#include <cstring>

#include <settings/merge_queue.h>

#include "handover.h"
#include "job_info.h"
#include "launch.h"
#include "pipe_server.h"
#include "progress.h"

namespace jobstarter {
namespace {

constexpr const char16_t* kViewClass = u"QxPreviewClass";
constexpr int kMinTrackWidth = 730;
constexpr int kMinTrackHeight = 200;
constexpr int kPreviewWidth = 1000;
constexpr int kPreviewHeight = 768;
constexpr int kOkFromRight = 170;
constexpr int kCancelFromRight = 90;
constexpr int kButtonsTop = 12;
// The view's default page: US Letter at 300 dpi, one page per row.
constexpr int kDefaultPixelsX = 2550, kDefaultPixelsY = 3300, kDefaultDpi = 300;

// The four image buttons: control, then normal, hover, pressed and disabled picture.
struct ButtonPictures {
  int control;
  UINT normal, hover, pressed, disabled;
};
constexpr ButtonPictures kButtons[4] = {{kPreviewPrevPage, 104, 107, 105, 106},
                                        {kPreviewNextPage, 108, 111, 109, 110},
                                        {kPreviewZoomIn, 112, 115, 113, 114},
                                        {kPreviewZoomOut, 116, 119, 117, 118}};

// Format codes whose output has companion files: the suffixes put in place of the extension.
struct Companions {
  std::uint32_t format;
  const char16_t* first;
  const char16_t* second;
  bool itemsFolder;
};
constexpr Companions kCompanions[] = {
    {26, u".GIF", u".HTM", false}, {27, u".PNG", u".HTM", false}, {28, u".JPG", u".HTM", false},
    {29, u".BMP", u".HTM", false}, {31, u".GIF", u".XML", false}, {32, u".PNG", u".XML", false},
    {33, u".JPG", u".XML", false}, {34, u".BMP", u".XML", false}, {35, u".PDF", u".XML", false},
    {37, u".css", nullptr, true},  {39, nullptr, nullptr, true}};

// The uploader and viewer keys whose "Group Filename" a cancel deletes.
constexpr const char16_t* kUploadKeys[] = {u"QXFTP_TMP", u"SharePoint_TMP", u"HTTP_TMP",
                                           u"DB_TMP",    u"MFiles_TMP",     u"Leafscope_TMP"};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file the handle holds; false for a folder or when it cannot be told.
bool Identify(HANDLE file, LeftFile& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  out.volume = info.dwVolumeSerialNumber;
  out.indexHigh = info.nFileIndexHigh;
  out.indexLow = info.nFileIndexLow;
  out.created = info.ftCreationTime;
  out.written = info.ftLastWriteTime;
  return true;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// File indexes are reused once a file is gone, so the times must agree as well.
bool SameFile(const LeftFile& a, const LeftFile& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow &&
         SameTime(a.created, b.created) && SameTime(a.written, b.written);
}

void TakeLeftFile(PreviewSession& s, const std::u16string& path) {
  for (const LeftFile& f : s.leftFiles)
    if (f.path == path) return;
  HANDLE h = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  LeftFile file;
  file.path = path;
  if (Identify(h, file)) s.leftFiles.push_back(std::move(file));
  CloseHandle(h);
}

// Deletes the file while its name still holds it; the handle keeps the file, and so its index,
// from going to another one while the two are compared.
void DeleteIfStillLeft(const LeftFile& left) {
  HANDLE h = CreateFileW(left.path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  LeftFile now;
  if (Identify(h, now) && SameFile(now, left)) DeleteFileW(left.path.c_str());
  CloseHandle(h);
}

std::u16string FieldText(const WCHAR* field, std::size_t chars) {
  std::size_t n = 0;
  while (n < chars && field[n]) ++n;
  return std::u16string(field, n);
}

void Copy(WCHAR* to, LPCWSTR from) {
  if (from) lstrcpynW(to, from, MAX_PATH);
}

PreviewSession* SessionOf(HWND dialog) {
  return reinterpret_cast<PreviewSession*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void ShowPage(PreviewSession& s, int index, bool scroll) {
  const int count = s.pane.view.PageCount();
  const int i = std::clamp(index, 0, std::max(0, count - 1));
  WCHAR label[64];
  wsprintfW(label, u"Page %d / %d", count > 0 ? i + 1 : 0, count);
  if (s.dialog) SetDlgItemTextW(s.dialog, kPreviewPageLabel, label);
  if (i >= 0 && i < count) {
    s.pane.currentPage = i;
    if (scroll) s.pane.view.GoToPage(i);
  }
  if (s.dialog) {
    EnableWindow(GetDlgItem(s.dialog, kPreviewPrevPage), count > 0 && i > 0);
    EnableWindow(GetDlgItem(s.dialog, kPreviewNextPage), count > 0 && i < count - 1);
  }
}

void SetZoomStep(PreviewSession& s, int step) {
  const int z = std::clamp(step, 0, kZoomSteps - 1);
  s.pane.zoomStep = z;
  WCHAR label[64];
  wsprintfW(label, u"Zoom: %d%%", static_cast<int>(ZoomForStep(z) * 100 + 1e-9));
  if (s.dialog) SetDlgItemTextW(s.dialog, kPreviewZoomLabel, label);
  s.pane.view.SetZoom(ZoomForStep(z));
  if (s.dialog) {
    EnableWindow(GetDlgItem(s.dialog, kPreviewZoomOut), z > 0);
    EnableWindow(GetDlgItem(s.dialog, kPreviewZoomIn), z < kZoomSteps - 1);
    SendDlgItemMessageW(s.dialog, kPreviewZoomTrack, TBM_SETPOS, TRUE, z);
  }
}

// A pipe message's blocks, when nobody acts on it: the record, and the payload of types 8 to 10
// (type 6 carries an error code there, type 7 its exchange's DEVMODE).
void FreePipeBlocks(HGLOBAL record, LPARAM lParam) {
  std::uint32_t type = 0;
  if (const void* p = record ? GlobalLock(record) : nullptr) {
    std::memcpy(&type, p, sizeof type);
    GlobalUnlock(record);
  }
  if (type >= QUORVANE_MESSAGE_MEMIMAGE && type <= QUORVANE_MESSAGE_TEXT && lParam)
    GlobalFree(reinterpret_cast<HGLOBAL>(lParam));
  if (record) GlobalFree(record);
}

void LayOutDialog(HWND dialog, int width, int height) {
  if (HWND view = GetDlgItem(dialog, kPreviewView))
    MoveWindow(view, 0, kPreviewStripHeight, width, std::max(0, height - kPreviewStripHeight), TRUE);
  SetWindowPos(GetDlgItem(dialog, IDOK), nullptr, width - kOkFromRight, kButtonsTop, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(GetDlgItem(dialog, IDCANCEL), nullptr, width - kCancelFromRight, kButtonsTop, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(dialog, nullptr, TRUE);
}

BOOL InitDialog(HWND dialog, PreviewSession& s) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&s));
  s.dialog = dialog;
  SetWindowTextW(dialog, s.printer);
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(kPreviewIcon), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR)) {
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }
  CreatePreviewPaneWindow(s.pane, dialog);
  for (std::size_t i = 0; i < 4; ++i) {
    const ButtonPictures& b = kButtons[i];
    auto button = std::make_unique<CImageButton>();
    if (button->SubclassDlgItem(static_cast<UINT>(b.control), dialog))
      button->SetImages(module, b.normal, b.hover, b.pressed, b.disabled, TRUE);
    s.buttons[i] = std::move(button);
  }
  SendDlgItemMessageW(dialog, kPreviewZoomTrack, TBM_SETRANGE, TRUE, MAKELONG(0, kZoomSteps - 1));
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
  SetFocus(dialog);
  SetWindowPos(dialog, nullptr, 0, 0, kPreviewWidth, kPreviewHeight, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  GetClientRect(dialog, &client);
  LayOutDialog(dialog, client.right, client.bottom);
  ShowPage(s, 0, true);
  SetZoomStep(s, kZoomDefaultStep);
  WaitForPrnPipe(s.pipeName, dialog, kPreviewPipeMessage);
  return TRUE;
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* pane = reinterpret_cast<PreviewPane*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(hwnd, &ps);
      if (pane && dc) pane->view.Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the back buffer covers the whole client area
    case WM_SIZE:
      if (pane) {
        pane->view.Layout();
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (!pane) break;
      pane->view.OnScroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
      if (LOWORD(wParam) != SB_ENDSCROLL) {
        int first = 0, last = 0;
        pane->view.VisibleRange(&first, &last);
        PostMessageW(pane->parent, kPreviewFirstVisibleMessage, static_cast<WPARAM>(first), 0);
      }
      return 0;
    case WM_MOUSEWHEEL: {
      if (!pane) break;
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      const WORD keys = GET_KEYSTATE_WPARAM(wParam);
      if (keys & MK_CONTROL) {
        const int step = std::clamp(pane->zoomStep + (delta > 0 ? 1 : -1), 0, kZoomSteps - 1);
        PostMessageW(pane->parent, kPreviewZoomStepMessage, static_cast<WPARAM>(step), 0);
        return 0;
      }
      if (keys & MK_SHIFT)
        pane->view.ScrollBy(-delta, 0);
      else
        pane->view.ScrollBy(0, -delta);
      int first = 0, last = 0;
      pane->view.VisibleRange(&first, &last);
      PostMessageW(pane->parent, kPreviewFirstVisibleMessage, static_cast<WPARAM>(first), 0);
      return 0;
    }
    case WM_DESTROY:
      if (pane) {
        pane->view.Destroy();
        pane->window = nullptr;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

PreviewPane::~PreviewPane() {
  view.Destroy();
  for (HGLOBAL block : owned) GlobalFree(block);
}

PreviewSession::~PreviewSession() {
  for (HANDLE h : {abortEvent, previewEvent, cancelEvent})
    if (h) CloseHandle(h);
}

std::u16string PreviewCancelEventName(LPCWSTR printer, DWORD jobId) {
  WCHAR name[MAX_PATH] = {};
  wsprintfW(name, u"Global\\QX_PREVIEW_CANCEL_%d", static_cast<int>(jobId));
  AppendSanitisedPrinterName(name, MAX_PATH, printer);
  return name;
}

std::u16string ReplaceExtension(std::u16string_view file, std::u16string_view suffix) {
  const std::size_t dot = file.rfind(u'.');
  std::u16string out(dot == std::u16string_view::npos ? file : file.substr(0, dot));
  out += suffix;
  return out;
}

std::unique_ptr<PreviewSession> MakePreviewSession(LPCWSTR printer, LPCWSTR pipeName, LPCWSTR abortEventName,
                                                   DWORD jobId, LPCWSTR overlayName, DWORD postPrintId) {
  auto s = std::make_unique<PreviewSession>();
  Copy(s->printer, printer);
  Copy(s->pipeName, pipeName);
  Copy(s->abortEventName, abortEventName);
  Copy(s->overlayName, overlayName);
  s->jobId = jobId;
  s->postPrintId = postPrintId;
  lstrcpynW(s->previewEventName, PreviewEventName(s->printer, jobId).c_str(), MAX_PATH);
  lstrcpynW(s->cancelEventName, PreviewCancelEventName(s->printer, jobId).c_str(), MAX_PATH);
  s->previewEvent = CreateEventW(nullptr, TRUE, FALSE, s->previewEventName);
  s->pane.view.Create(nullptr, 0, kDefaultPixelsX, kDefaultPixelsY, kDefaultDpi, kDefaultDpi, 1, 0);
  return s;
}

HWND CreatePreviewPaneWindow(PreviewPane& pane, HWND dialog) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (!GetClassInfoExW(module, kViewClass, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = ViewProc;
    wc.hInstance = module;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kViewClass;
    RegisterClassExW(&wc);
  }
  RECT client{};
  GetClientRect(dialog, &client);
  pane.parent = dialog;
  pane.window = CreateWindowExW(0, kViewClass, u"Preview",
                                WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | WS_CLIPSIBLINGS | WS_TABSTOP,
                                client.left, client.top + kPreviewStripHeight, client.right - client.left,
                                std::max<LONG>(0, client.bottom - client.top - kPreviewStripHeight), dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPreviewView)), module, &pane);
  if (!pane.window) return nullptr;
  // The view keeps the pages it had (none, or those that came before the window).
  const int pages = pane.view.PageCount();
  std::vector<HGLOBAL> bitmaps;
  for (int i = 0; i < pages; ++i) bitmaps.push_back(pane.view.Page(i) ? pane.view.Page(i)->bitmap : nullptr);
  const HGLOBAL overlay = pane.view.Overlay();
  pane.view.Create(pane.window, 0, kDefaultPixelsX, kDefaultPixelsY, kDefaultDpi, kDefaultDpi, 1, 0);
  for (HGLOBAL b : bitmaps) pane.view.AddPage(b);
  if (overlay) pane.view.SetOverlay(overlay, 0);
  return pane.window;
}

void RecordOutputFiles(PreviewSession& s, const PipeMessage& m) {
  const std::u16string main = FieldText(m.outputFile1, std::size(m.outputFile1));
  for (const std::u16string& name : {main, FieldText(m.outputFile2, std::size(m.outputFile2)),
                                     FieldText(m.outputFile3, std::size(m.outputFile3)),
                                     FieldText(m.outputFile4, std::size(m.outputFile4))})
    if (!name.empty()) s.deleteList.push_back(name);
  if (main.empty()) return;
  for (const Companions& c : kCompanions) {
    if (c.format != m.outputFormat) continue;
    if (c.first) s.deleteList.push_back(ReplaceExtension(main, c.first));
    if (c.second) s.deleteList.push_back(ReplaceExtension(main, c.second));
    // The folder's files are listed when it is deleted: they are made after this message.
    if (c.itemsFolder) s.foldersToRemove.push_back(ReplaceExtension(main, u"_items"));
  }
}

void HandlePreviewMessage(PreviewSession& s, HGLOBAL record, LPARAM lParam) {
  // Only the DEVMODE exchange is sent; its reader may have given up on it and freed it already.
  if (InSendMessage() && !TakeDevModeRecord(record, reinterpret_cast<const BYTE*>(lParam))) return;
  PipeMessage m{};
  const void* data = record ? GlobalLock(record) : nullptr;
  if (!data) {
    FreePipeBlocks(record, lParam);
    return;
  }
  std::memcpy(&m, data, std::min<SIZE_T>(sizeof m, GlobalSize(record)));
  GlobalUnlock(record);
  switch (m.type) {
    case 3:
      RecordOutputFiles(s, m);
      break;
    case kPipeMessageEndDoc:
      s.endOfDocument = 1;
      break;
    case 5:
      // The port monitor has cancelled the job itself: what it left is taken now.
      s.endOfDocument = 1;
      s.cancelled = 1;
      TakeLeftFiles(s);
      break;
    case QUORVANE_MESSAGE_MEMIMAGE: {
      auto payload = reinterpret_cast<HGLOBAL>(lParam);
      const void* bits = payload ? GlobalLock(payload) : nullptr;
      if (!bits) {
        if (payload) GlobalFree(payload);
        break;
      }
      GlobalUnlock(payload);
      s.pane.owned.push_back(payload);
      if (m.overlayFlag) {
        // The overlay it replaces is no use to anybody any more.
        const HGLOBAL old = s.pane.view.Overlay();
        s.pane.view.SetOverlay(payload, m.overlayMode);
        if (old && old != payload) {
          std::erase(s.pane.owned, old);
          GlobalFree(old);
        }
      } else {
        s.pane.view.AddPage(payload);
        ShowPage(s, s.pane.currentPage, false);
      }
      GlobalFree(record);
      return;
    }
    default:
      break;
  }
  FreePipeBlocks(record, lParam);
}

void TakeLeftFiles(PreviewSession& s) {
  if (s.leftFilesTaken) return;
  s.leftFilesTaken = true;
  if (s.postPrintId) Preview_AddUploadFilesToDeleteList(&s, s.printer, s.postPrintId);
  for (const std::u16string& file : s.deleteList) TakeLeftFile(s, file);
  for (const std::u16string& folder : s.foldersToRemove) {
    WIN32_FIND_DATAW found{};
    const std::u16string pattern = folder + u"\\*.*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) TakeLeftFile(s, folder + u"\\" + found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
}

void CancelPreview(PreviewSession& s) {
  TakeLeftFiles(s);
  s.cancelled = 1;
  s.abortEvent = CreateEventW(nullptr, TRUE, FALSE, s.abortEventName);
  s.cancelEvent = CreateEventW(nullptr, TRUE, FALSE, s.cancelEventName);
}

void DeleteAnnouncedFiles(const PreviewSession& s) {
  if (!s.cancelled) return;
  for (const LeftFile& file : s.leftFiles) DeleteIfStillLeft(file);
  // A folder that holds files of somebody else's stays with them.
  for (const std::u16string& folder : s.foldersToRemove) RemoveDirectoryW(folder.c_str());
}

void Preview_AddUploadFilesToDeleteList(PreviewSession* s, LPCWSTR printer, DWORD p) {
  if (!s || !printer) return;
  for (const char16_t* kind : kUploadKeys) {
    WCHAR file[kNameChars] = {};
    DWORD bytes = sizeof file;
    if (Handover_ReadValue(kind, p, printer, u"Group Filename", file, &bytes) && file[0])
      s->deleteList.emplace_back(file);
  }
}

INT_PTR CALLBACK PreviewDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return InitDialog(dialog, *reinterpret_cast<PreviewSession*>(lParam));
  PreviewSession* s = SessionOf(dialog);
  if (!s) return FALSE;
  switch (message) {
    case WM_SIZE:
      LayOutDialog(dialog, LOWORD(lParam), HIWORD(lParam));
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {kMinTrackWidth, kMinTrackHeight};
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      for (std::size_t i = 0; i < 4; ++i)
        if (item && static_cast<int>(item->CtlID) == kButtons[i].control && s->buttons[i]) {
          s->buttons[i]->DrawItem(item);
          SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
          return TRUE;
        }
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 2);
          return TRUE;
        case kPreviewPrevPage:
          ShowPage(*s, s->pane.currentPage - 1, true);
          return TRUE;
        case kPreviewNextPage:
          ShowPage(*s, s->pane.currentPage + 1, true);
          return TRUE;
        case kPreviewZoomIn:
          SetZoomStep(*s, s->pane.zoomStep + 1);
          return TRUE;
        case kPreviewZoomOut:
          SetZoomStep(*s, s->pane.zoomStep - 1);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, 2);
      return TRUE;
    case WM_HSCROLL:
      if (reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, kPreviewZoomTrack)) return FALSE;
      if (LOWORD(wParam) == TB_THUMBTRACK)
        SetZoomStep(*s, static_cast<short>(HIWORD(wParam)));
      else if (LOWORD(wParam) == TB_ENDTRACK)
        SetZoomStep(*s, static_cast<int>(SendDlgItemMessageW(dialog, kPreviewZoomTrack, TBM_GETPOS, 0, 0)));
      return TRUE;
    case kPreviewFirstVisibleMessage:
      ShowPage(*s, static_cast<int>(wParam), false);
      return TRUE;
    case kPreviewZoomStepMessage:
      SetZoomStep(*s, static_cast<int>(wParam));
      return TRUE;
    case kPreviewPipeMessage:
      HandlePreviewMessage(*s, reinterpret_cast<HGLOBAL>(wParam), lParam);
      return TRUE;
    case WM_DESTROY: {
      // What the pipe server posted and the dialog never saw is freed here; nothing more comes.
      ClosePipeWindow(dialog);
      MSG pending;
      while (PeekMessageW(&pending, dialog, kPreviewPipeMessage, kPreviewPipeMessage, PM_REMOVE))
        FreePipeBlocks(reinterpret_cast<HGLOBAL>(pending.wParam), pending.lParam);
      s->dialog = nullptr;
      return FALSE;
    }
    default:
      return FALSE;
  }
}

namespace {

DWORD WINAPI PreviewThread(LPVOID argument) {
  auto& s = *static_cast<PreviewSession*>(argument);
  Sleep(kPreviewStartDelayMs);
  // The job may be gone already: then nothing is shown and the preview event stays unset.
  if (!QueryJobInfo(s.printer, s.jobId)) return 0;
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), u"IDD_PREVIEW_DIALOG", nullptr, PreviewDlgProc,
                                         reinterpret_cast<LPARAM>(&s));
  s.shown = true;
  if (result != 1) CancelPreview(s);
  if (s.previewEvent) SetEvent(s.previewEvent);
  return 0;
}

}  // namespace

std::unique_ptr<PreviewSession> StartPreview(LPCWSTR printer, LPCWSTR pipeName, LPCWSTR abortEventName, DWORD jobId,
                                             LPCWSTR overlayName, DWORD postPrintId) {
  if (!printer || !*printer || jobId == 0 || IsServiceSession()) return nullptr;
  auto session = MakePreviewSession(printer, pipeName, abortEventName, jobId, overlayName, postPrintId);
  HANDLE thread = CreateThread(nullptr, 0, PreviewThread, session.get(), 0, nullptr);
  if (!thread) return session;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return session;
}

void WaitForPreviewEnd(PreviewSession* s) {
  if (!s) return;
  const ULONGLONG until = GetTickCount64() + kPreviewJobGoneWaitMs;
  while (QueryJobInfo(s->printer, s->jobId) && GetTickCount64() < until) Sleep(kPreviewJobPollMs);
  if (s->abortEvent) {
    if (s->cancelEvent) {
      HANDLE both[2] = {s->abortEvent, s->cancelEvent};
      WaitForMultipleObjects(2, both, TRUE, kPreviewCancelAckMs);
    } else {
      WaitForSingleObject(s->abortEvent, kPreviewCancelAckMs);
    }
  } else if (s->cancelEvent) {
    WaitForSingleObject(s->cancelEvent, kPreviewCancelAckMs);
  }
  DeleteAnnouncedFiles(*s);
}

}  // namespace jobstarter
