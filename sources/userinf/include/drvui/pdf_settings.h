// The PDF and PDF/A settings sheets: modal property sheets over the printer's "Pdf Settings" or
// "PdfA Settings" values (printer mode) or over the Save As option defaults, which fall back to
// those values (per-job mode). The file-format options and the print-time Save As dialog open
// them.
#pragma once
#include <win/windows.h>

struct QuorvaneDEVMODE;

// TRUE when the sheet was closed with OK; FALSE at once without an owner or a record, and
// when a page cannot be made (after saying so). `format` is the output format code the font
// page gets (36, or 40 for formats 40 and 41).
BOOL ShowPdfSettingsSheet(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer, BOOL perJob,
                          DWORD format);
// The same for PDF/A (format 38): four pages, no security and no fonts.
BOOL ShowPdfASettingsSheet(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer, BOOL perJob);
