// The Watermark page of the document property sheet: the image watermark or stamp with its
// portrait, landscape and first-page pictures, and the switches of the two text overlays whose
// settings the text stamp dialog edits. The helpers it shares with the Save As dialog's
// watermark options (EnableFirstImageControls, BrowseWatermarkFile, BrowseFirstWatermarkFile)
// are declared in drvui/print_dialogs.h.
#pragma once
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

INT_PTR CALLBACK WatermarkDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Refills the position and visibility lists, then shows the settings.
void InitWatermarkPage(HWND page, PropertySheetContext* context);
// Shows the record's settings with the enabling rules; nothing for a NULL record.
void ShowWatermarkSettings(HWND page, QuorvaneDEVMODE* devmode);
// Stores the portrait (1062) or landscape (1069) picture in the record; with validate the
// picture must open first (else the user is told, and FALSE).
BOOL SetWatermark(HWND page, PropertySheetContext* context, BOOL validate, BOOL portrait);
// The same for the first-page pictures (1078, 1085) and the registry; FALSE also when the
// registry refuses the value.
BOOL SetWatermarkFirst(HWND page, PropertySheetContext* context, BOOL validate, BOOL portrait);

// ---- The rules of the page ----

// The visibility list's item for a stored brightness (0-90 in tens): brightness / 10, or -1
// (no item) for a brightness outside 0-99.
int WatermarkVisibilityIndex(int brightness);
// The caption of 1176 and 1177: which pages the regular pictures serve.
LPCWSTR WatermarkPagesCaption(BOOL uniqueFirstPage, BOOL firstPageOnly);
