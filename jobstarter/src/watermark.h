// The image watermark of forwarded pages: the job's picture, lightened and placed in the page's
// area before the page is played over it. Every setting is the job's effective value: its own
// Save As option when the job carries per-job options, else the printer's.
#pragma once

#include <win/windows.h>

struct QuorvaneDEVMODE;

namespace jobstarter {

BOOL GetJobImageWatermarkEnabled(QuorvaneDEVMODE* devMode, DWORD jobId);
BOOL GetJobWatermarkFirstPageOnly(QuorvaneDEVMODE* devMode, DWORD jobId);
BOOL GetJobUniqueFirstPageWatermark(QuorvaneDEVMODE* devMode, DWORD jobId);
// Paths into a buffer of `chars` characters; FALSE when there is none.
BOOL GetJobWatermarkImage(QuorvaneDEVMODE* devMode, DWORD jobId, BOOL portrait, LPWSTR path, DWORD chars);
DWORD GetJobWatermarkBrightness(QuorvaneDEVMODE* devMode, DWORD jobId, BOOL portrait);
DWORD GetJobWatermarkPosition(QuorvaneDEVMODE* devMode, DWORD jobId, BOOL portrait);
BOOL GetJobWatermarkFirstImage(QuorvaneDEVMODE* devMode, DWORD jobId, BOOL portrait, LPWSTR path, DWORD chars);
DWORD GetJobWatermarkFirstImageBrightness(QuorvaneDEVMODE* devMode, DWORD jobId, BOOL portrait);
DWORD GetJobWatermarkFirstImagePosition(QuorvaneDEVMODE* devMode, DWORD jobId, BOOL portrait);

// The placement code (1 to 12) of a stored position code.
int PlacementOfPosition(DWORD stored);

// 0 failure, 1 watermark drawn, 2 no watermark for this page.
int ApplyPageImageWatermark(HDC dc, const QuorvaneDEVMODE* devMode, DWORD devModeSize, DWORD page, LONG x, LONG y,
                            LONG width, LONG height, DWORD jobId);
// A packed device-independent bitmap in global memory, or nothing.
HGLOBAL LoadImageAsDib(LPCWSTR file, QuorvaneDEVMODE* devMode);
// 1 with the path to load into `path` (260 characters), 0 without a printer-driver directory.
int GetCorrectDllName(LPCWSTR name, LPWSTR path);
// A new 24-bit bitmap, lighter by `brightness` percent; nothing for a picture it cannot read.
HGLOBAL LightenDib(HGLOBAL dib, int brightness);
void DrawDibAtPosition(HDC dc, HGLOBAL dib, BOOL landscape, int placement, LONG x, LONG y, LONG width, LONG height);

}  // namespace jobstarter
