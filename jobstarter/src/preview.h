// The page preview: while the port monitor makes the job's output, its pages arrive through the
// preview pipe and are shown in a dialog where the user pages, zooms and accepts or cancels
// the job. A cancel is signalled to the port monitor by two named events; what the job had left
// under its announced names at that moment is deleted once the job has ended, and only while
// each name still holds that very file: after the cancel the name may be taken by a new job.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <win/windows.h>

#include "image_button.h"
#include "page_view.h"
#include "pipe_reader.h"

namespace jobstarter {

// The dialog's private messages: a pipe message (wParam the record block, lParam 0, the
// payload block or a server error code), the first visible page after a scroll, and the zoom
// step after a Ctrl+wheel.
inline constexpr UINT kPreviewPipeMessage = 2024;
inline constexpr UINT kPreviewFirstVisibleMessage = 2025;
inline constexpr UINT kPreviewZoomStepMessage = 2026;

inline constexpr int kPreviewPageLabel = 1010;
inline constexpr int kPreviewPrevPage = 1005;
inline constexpr int kPreviewNextPage = 1006;
inline constexpr int kPreviewZoomLabel = 1011;
inline constexpr int kPreviewZoomOut = 1008;
inline constexpr int kPreviewZoomTrack = 1004;
inline constexpr int kPreviewZoomIn = 1007;
// The page view's window, below the tool strip.
inline constexpr int kPreviewView = 1001;
inline constexpr int kPreviewStripHeight = 47;
inline constexpr int kPreviewIcon = 101;

inline constexpr DWORD kPreviewStartDelayMs = 1000;
// The preview's end waits for the job to leave the spooler (the port monitor keeps it while
// the preview is open), at most as long as the poll loop runs: four hours.
inline constexpr DWORD kPreviewJobGoneWaitMs = 4u * 60 * 60 * 1000;
inline constexpr DWORD kPreviewJobPollMs = 500;
// How long the port monitor has to acknowledge a cancel by signalling both events.
inline constexpr DWORD kPreviewCancelAckMs = 10000;

// A file the cancelled job had left, as it was when the job was cancelled. A file that has
// since replaced it under the name, or been written into it, is someone else's.
struct LeftFile {
  std::u16string path;
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  FILETIME created{};
  FILETIME written{};
};

// The page view with its zoom step and current page, and the pictures it was handed.
struct PreviewPane {
  PageLayoutView view;
  HWND window = nullptr;
  HWND parent = nullptr;
  int zoomStep = kZoomDefaultStep;
  int currentPage = 0;
  // Page bitmaps and overlays the pane was given: freed with it.
  std::vector<HGLOBAL> owned;
  PreviewPane() = default;
  PreviewPane(const PreviewPane&) = delete;
  PreviewPane& operator=(const PreviewPane&) = delete;
  ~PreviewPane();
};

struct PreviewSession {
  HWND dialog = nullptr;
  WCHAR printer[MAX_PATH] = {};
  WCHAR pipeName[MAX_PATH] = {};
  WCHAR overlayName[MAX_PATH] = {};  // kept, not used
  DWORD jobId = 0;
  DWORD postPrintId = 0;  // the job's hand-over keys, for its upload files; 0 when unknown
  DWORD reserved = 0;
  WCHAR abortEventName[MAX_PATH] = {};
  HANDLE abortEvent = nullptr;
  WCHAR previewEventName[MAX_PATH] = {};
  HANDLE previewEvent = nullptr;
  WCHAR cancelEventName[MAX_PATH] = {};
  HANDLE cancelEvent = nullptr;
  DWORD cancelled = 0;
  DWORD endOfDocument = 0;
  bool shown = false;  // the dialog ran and ended
  PreviewPane pane;
  std::array<std::unique_ptr<CImageButton>, 4> buttons;  // Prev. Page, Next Page, Zoom In, Zoom Out
  std::vector<std::u16string> deleteList;
  std::vector<std::u16string> foldersToRemove;
  // Taken once, at the cancel, from the lists above (and each folder's files then).
  std::vector<LeftFile> leftFiles;
  bool leftFilesTaken = false;

  PreviewSession() = default;
  PreviewSession(const PreviewSession&) = delete;
  PreviewSession& operator=(const PreviewSession&) = delete;
  ~PreviewSession();
};

// The session of the job's preview, after the dialog has ended; none when the printer name or
// job id is missing or the process runs in a service session. Blocks while the dialog is open.
std::unique_ptr<PreviewSession> StartPreview(LPCWSTR printer, LPCWSTR pipeName, LPCWSTR abortEventName, DWORD jobId,
                                             LPCWSTR overlayName, DWORD postPrintId = 0);
// The end of the preview: waits until the job has left the spooler and, for a cancelled
// preview, for the port monitor's acknowledgement (each bounded); then, the job's writes being
// over, the files it left go, once.
void WaitForPreviewEnd(PreviewSession* session);
// A cancelled job's uploads will not happen: the files handed to the uploaders and the viewer
// ("Group Filename" of their keys) are deleted with the rest.
void Preview_AddUploadFilesToDeleteList(PreviewSession* session, LPCWSTR printer, DWORD p);
// The user's cancel: the files the job has left (the announced ones, the upload files and the
// folders' files) are taken while the port monitor still holds the job, before the two events
// that tell it to stop are made.
void CancelPreview(PreviewSession& session);
// Takes the left files of the session, once: each announced name that holds a file now.
void TakeLeftFiles(PreviewSession& session);

// "Global\QX_PREVIEW_CANCEL_%d" with the job id, "_" and the sanitised printer name.
std::u16string PreviewCancelEventName(LPCWSTR printer, DWORD jobId);
// The file with everything from its last "." replaced by the suffix (appended when it has none).
std::u16string ReplaceExtension(std::u16string_view file, std::u16string_view suffix);

// A session as StartPreview makes it, without its thread (for the dialog and the tests).
std::unique_ptr<PreviewSession> MakePreviewSession(LPCWSTR printer, LPCWSTR pipeName, LPCWSTR abortEventName,
                                                   DWORD jobId, LPCWSTR overlayName, DWORD postPrintId = 0);
// One message 2024: acts on the record and frees both blocks (a page or overlay is kept by the
// pane). Used by the dialog; without a dialog only the session changes.
void HandlePreviewMessage(PreviewSession& session, HGLOBAL record, LPARAM lParam);
// Type 3: the output names and their companions into the delete list.
void RecordOutputFiles(PreviewSession& session, const PipeMessage& message);
// When cancelled: deletes each left file whose name still holds it, then removes the folders
// that are empty by then.
void DeleteAnnouncedFiles(const PreviewSession& session);

// The view window's class ("QxPreviewClass") and the pane's window over the dialog's client
// area below the tool strip.
HWND CreatePreviewPaneWindow(PreviewPane& pane, HWND dialog);

INT_PTR CALLBACK PreviewDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace jobstarter
