// The dialogs of the text overlays that code outside the property sheet opens: the text stamp
// (or text watermark) settings, from the Watermark page and from the print-time Save As dialog.
#pragma once
#include <win/windows.h>

struct QuorvaneDEVMODE;

// Each returns the dialog's result; 0 at once with no owner or no record. The Save As form
// always shows the text watermark's wording.
INT_PTR ShowTextStampDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode);
INT_PTR ShowTextStampDialogForSaveAs(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode);
