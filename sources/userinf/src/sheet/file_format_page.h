// The File format page of the document property sheet (the PDF kinds, colour depth, dithering
// with its sample, brightness and the output switches), its older form for "FILEFORMAT_DIALOG",
// and the table of output formats that the page, the Save As dialog and the cover-page dialog
// read names and colour depths from.
#pragma once
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

// ---- Output formats ----

// One output format, indexed by the code stored in the record. The colour mask has 0x1 for one
// bit, 0x2 for 24-bit colour, 0x4 for eight-bit colour and 0x8 for eight-bit grey.
struct OutputFormat {
  const char16_t* extension;
  const char16_t* name;
  UINT stringId;  // the display name in the resource library
  DWORD colourMask;
};
inline constexpr DWORD kOutputFormatCount = 49;
// The format of a code; NULL for a code outside the table.
const OutputFormat* GetOutputFormat(DWORD format);
// The formats the page offers, in their order.
inline constexpr DWORD kPdfPageFormats[] = {36, 40, 41, 38, 20, 35};
// Whether the format's colour mask allows the colour mode (0 one bit ... 3 24-bit colour).
BOOL IsColourModeAllowed(DWORD format, DWORD colourMode);

// ---- The options dialogs of the formats ----

// The options dialog the page opens for each kind of format, in a table tests can fill with
// stand-ins; a kind left without one has its options button left out.
struct FormatOptionsOpeners {
  BOOL (*pdfSheet)(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer, BOOL perJob,
                   DWORD format);
  BOOL (*pdfASheet)(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer, BOOL perJob);
  INT_PTR (*imagePdf)(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, DWORD colourMode, BOOL perJob);
};
FormatOptionsOpeners& FormatOptionsDialogs();

// ---- The page ----

extern "C" {
INT_PTR CALLBACK FileTypeDlgProc_PDF(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The older page of the same settings, for "FILEFORMAT_DIALOG": the colour depth follows the
// format, and its options button does nothing.
INT_PTR CALLBACK FileTypeDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
}

// Fills the format list and shows every setting of the page.
void RefreshFileFormatPage(HWND page, PropertySheetContext* context);
// The colour buttons the format allows; a mode it does not allow becomes the best one it does,
// 24-bit first, stored with SaveColorDepth.
void ShowColorDepth(HWND page, QuorvaneDEVMODE* devmode, BOOL monochrome);
// Stores the colour mode and the public colour field (monochrome for one bit, and for grey on a
// monochrome printer).
void SaveColorDepth(QuorvaneDEVMODE* devmode, DWORD mode, BOOL monochrome);
void ShowDitheringControls(HWND page, PropertySheetContext* context);
void ShowBrightness(HWND page, PropertySheetContext* context, DWORD brightness);
// The brightness after a scroll code of the scroll bar; the old one for a code it ignores.
DWORD ScrollBrightness(DWORD brightness, UINT code, int position);
// The output switches by the format; with reset a format that can save pages one by one starts
// as one multipage file.
void ShowOptions(HWND page, QuorvaneDEVMODE* devmode, BOOL reset);
void ShowFormatOptionsButton(HWND page, PropertySheetContext* context);
void ShowFormatOptionsDialog(HWND page, PropertySheetContext* context);
// Whether output in memory can be chosen for the format on the PDF page and on the older page.
BOOL IsMemoryOutputFormat(DWORD format, BOOL olderPage);
