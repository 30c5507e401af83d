#include "progress.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <settings/merge_queue.h>
#include <settings/settings.h>

#include "job_info.h"
#include "jobstarter.h"
#include "launch.h"

namespace jobstarter {
namespace {

constexpr DWORD kStatusTextChars = 100;
constexpr int kSaveAsFilenameOption = 1;
constexpr DWORD kSaveAsTextBytes = 520;

struct ProgressRecord {
  WCHAR printer[kPrinterNameChars] = {};
  WCHAR title[kPrinterNameChars] = {};
  DWORD jobId = 0;
  DWORD storedTotal = 0;
};

bool EqualsPrintingNoCase(std::u16string_view text) {
  constexpr std::u16string_view kPrinting = u"printing";
  if (text.size() != kPrinting.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kPrinting[i]) return false;
  }
  return true;
}

std::u16string Format(const char16_t* format, DWORD a, DWORD b = 0) {
  WCHAR buffer[128];
  wsprintfW(buffer, format, a, b);
  return buffer;
}

void Apply(HWND dlg, const ProgressView& view) {
  SetDlgItemTextW(dlg, kProgressStatusControl, view.statusLine.c_str());
  SetWindowTextW(dlg, view.caption.c_str());
  SendDlgItemMessageW(dlg, kProgressBarControl, PBM_SETRANGE32, 0, static_cast<LPARAM>(view.storedTotal));
  SendDlgItemMessageW(dlg, kProgressBarControl, PBM_SETPOS, view.page, 0);
}

INT_PTR CALLBACK ProgressDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* record = reinterpret_cast<ProgressRecord*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      record = reinterpret_cast<ProgressRecord*>(lParam);
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      SetWindowTextW(dlg, record->printer);
      // The window closes with its job, not by the user.
      EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
      if (HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgressIcon), IMAGE_ICON, 0, 0,
                                   LR_DEFAULTCOLOR))
        SendDlgItemMessageW(dlg, kProgressIconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      SetForegroundWindow(dlg);
      SetActiveWindow(dlg);
      SetFocus(dlg);
      SetTimer(dlg, kProgressTimer, kProgressTickMs, nullptr);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      return FALSE;
    case WM_TIMER: {
      if (wParam != kProgressTimer || !record) return FALSE;
      ProgressSnapshot s;
      WCHAR status[kStatusTextChars] = {};
      JobInfoOutputs out;
      out.pagesPrinted = &s.pagesPrinted;
      out.totalPages = &s.totalPages;
      std::u16string document;
      out.documentName = &document;
      out.statusText = status;
      out.statusTextChars = kStatusTextChars;
      out.statusCode = &s.statusCode;
      out.jobsQueued = &s.jobsQueued;
      s.jobPresent = QueryJobInfo(record->printer, record->jobId, out) != FALSE;
      s.statusText = status;
      s.previewRunning = s.jobPresent && IsPreviewRunning(record->printer, record->jobId);
      const ProgressView view = ProgressTick(s, record->storedTotal, record->printer, record->title);
      record->storedTotal = view.storedTotal;
      if (s.jobPresent) Apply(dlg, view);
      if (view.close) {
        KillTimer(dlg, kProgressTimer);
        EndDialog(dlg, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

DWORD WINAPI ProgressThread(LPVOID argument) {
  std::unique_ptr<ProgressRecord> record(static_cast<ProgressRecord*>(argument));
  Sleep(kProgressDelayMs);
  if (QueryJobInfo(record->printer, record->jobId))
    DialogBoxParamW(GetModuleHandleW(nullptr), u"IDD_PROGRESS_DIALOG", nullptr, ProgressDlgProc,
                    reinterpret_cast<LPARAM>(record.get()));
  return 0;
}

}  // namespace

ProgressView ProgressTick(const ProgressSnapshot& s, DWORD storedTotal, std::u16string_view printer,
                          std::u16string_view title) {
  ProgressView view;
  view.storedTotal = storedTotal;
  if (!s.jobPresent) {
    view.close = true;
    return view;
  }
  DWORD page = s.pagesPrinted;
  bool waiting = false;
  if (page == 0) {
    // Another job ahead of this one: the spooler is not printing this one yet. The status bit
    // says so whatever other bits are set.
    if (s.jobsQueued > 1 && !EqualsPrintingNoCase(s.statusText)) waiting = (s.statusCode & JOB_STATUS_PRINTING) == 0;
    page = 1;
  }
  if (s.totalPages >= view.storedTotal)
    view.storedTotal = s.totalPages;
  else
    view.storedTotal = page + s.totalPages;
  view.page = page;
  if (waiting)
    view.statusLine = u"Waiting for another print job to finish printing.";
  else if (view.storedTotal > 0)
    view.statusLine = Format(u"Printing page %d of %d...", page, view.storedTotal);
  else
    view.statusLine = Format(u"Printing page %d...", page);
  view.caption = std::u16string(printer);
  if (!title.empty()) view.caption += u" - " + std::u16string(title);
  view.close = s.previewRunning;
  return view;
}

std::u16string PreviewEventName(LPCWSTR printer, DWORD jobId) {
  WCHAR name[MAX_PATH] = {};
  wsprintfW(name, u"Global\\QX_PREVIEW_%d", static_cast<int>(jobId));
  AppendSanitisedPrinterName(name, MAX_PATH, printer);
  return name;
}

BOOL IsPreviewRunning(LPCWSTR printer, DWORD jobId) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, PreviewEventName(printer, jobId).c_str());
  if (!event) return FALSE;
  CloseHandle(event);
  return TRUE;
}

void StartProgressWindow(LPCWSTR printer, DWORD jobId) {
  if (!printer || !*printer || jobId == 0 || IsServiceSession()) return;
  auto record = std::make_unique<ProgressRecord>();
  lstrcpynW(record->printer, printer, kPrinterNameChars);
  record->jobId = jobId;
  if (HGLOBAL settings = QueryPrinterDevMode(printer)) {
    if (const auto* devmode = static_cast<const QuorvaneDEVMODE*>(GlobalLock(settings))) {
      WCHAR title[kSaveAsTextBytes / sizeof(WCHAR)] = {};
      DWORD size = kSaveAsTextBytes;
      if (REG_GetSaveAsJobText(devmode, kSaveAsFilenameOption, jobId, title, &size)) {
        title[kSaveAsTextBytes / sizeof(WCHAR) - 1] = 0;
        lstrcpynW(record->title, title, kPrinterNameChars);
      }
      GlobalUnlock(settings);
    }
    GlobalFree(settings);
  }
  HANDLE thread = CreateThread(nullptr, 0, ProgressThread, record.get(), 0, nullptr);
  if (!thread) return;
  record.release();
  CloseHandle(thread);
}

}  // namespace jobstarter
