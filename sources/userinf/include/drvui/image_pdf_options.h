// The options of image PDFs ("IMAGEPDFOPTIONS"): compression and JPEG quality, edited in the
// record (printer mode) or in the Save As option defaults (per-job mode). The file-format page
// and the print-time Save As dialog open it.
#pragma once
#include <win/windows.h>

struct QuorvaneDEVMODE;

// One compression choice; a row is offered when it is enabled and its colour mask has the
// colour mode's bit (ColourModeMaskBit).
struct PdfFilterRow {
  WORD nPDFFilterType;  // the code stored as the record's PDF flags
  UINT stringId;        // its name in the resource library
  DWORD colourMask;
  BOOL enabled;
};
inline constexpr int kPdfFilterCount = 8;
extern const PdfFilterRow aPDFFilters[kPdfFilterCount];
inline constexpr WORD kPdfFilterDefault = 512;
inline constexpr WORD kPdfFilterJpeg = 4096;

// The colour-depth bit of a colour mode: 0 one bit 0x1, 1 eight-bit grey 0x8, 2 eight-bit colour
// 0x4, 3 24-bit colour 0x2; 0 for any other mode.
DWORD ColourModeMaskBit(DWORD colourMode);

// Save As option numbers of the per-job values.
inline constexpr int kSaveAsOptionImageQuality = 9;
inline constexpr int kSaveAsOptionImageCompression = 13;
inline constexpr int kImageQualityMin = 1;
inline constexpr int kImageQualityMax = 100;

// The dialog's parameter block.
struct ImagePdfOptionsRecord {
  BOOL perJob = FALSE;
  QuorvaneDEVMODE* devmode = nullptr;
  HMODULE resources = nullptr;
  DWORD colourMode = 0;
  int quality = 0;
  WORD compression = 0;
};
INT_PTR CALLBACK ImagePdfOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog: IDOK when it stored the choice, IDCANCEL when cancelled, 0 when it could not
// be shown (no owner, record or resource library).
INT_PTR ShowImagePdfOptions(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, DWORD colourMode, BOOL perJob);
