// The Barcode page of the document property sheet with its live preview, the advanced dialog of
// each symbology and the regular-expression dialog; and the pure rules they follow (lists,
// presets, the preview's geometry and its warning flags), which tests read directly.
#pragma once
#include <string>

#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

INT_PTR CALLBACK BarcodeDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BarcodeAdvancedQrDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BarcodeAdvancedDmDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BarcodeAdvancedP417DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BarcodeAdvanced1DDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BarcodeRegExpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Fills the four lists, then shows the settings.
void ShowBarcodePage(HWND page, PropertySheetContext* context);
// Shows the settings with the enabling rules, then the preview.
void ShowBarcodeSettings(HWND page, PropertySheetContext* context);
// Draws the preview into 1345, shows the size and updates the context's BarcodeState.
void ShowBarcodePreview(HWND page, PropertySheetContext* context);
// TRUE when the page may be left; otherwise the reason was shown.
BOOL ValidateBarcodeSettings(HWND page, PropertySheetContext* context);
void ChooseBarcodeValueFile(HWND page, QuorvaneDEVMODE* devmode);
// The advanced dialog of the record's barcode type; nothing without an owner or a record.
void ShowBarcodeAdvancedDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode);
void ShowBarcodeRegExpDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode);
// TRUE when the file named in the edit (expanded) can be opened; otherwise says so.
BOOL CheckRegExpFile(HWND dialog, int editId, const QuorvaneDEVMODE* devmode);
void ChooseRegExpFile(HWND dialog, int editId);
// The control's number (unsigned) limited to the range and written back; the limited value.
int ClampDlgItemInt(HWND dialog, int controlId, int minimum, int maximum);

// ---- The rules of the page ----

// BarcodeState of the context, in its order.
enum BarcodeStateFlag { kBarcodeValueBad = 0, kBarcodeXOffsetBad = 1, kBarcodeYOffsetBad = 2, kBarcodeTooLarge = 3 };

struct BarcodeTypeRow {
  BYTE type;
  BYTE subtype;  // 1-D rows only
  UINT textId;
};
inline constexpr int kBarcodeTypeRows = 15;
const BarcodeTypeRow& GetBarcodeTypeRow(int row);
// The first row of the type (and, for 1-D, of the subtype); -1 when none.
int FindBarcodeTypeRow(BYTE type, BYTE subtype);

// Size presets 0 to 2 of the record's current type; 3 when none matches.
int FindBarcodeSizePreset(const QuorvaneDEVMODE* devmode);
// Stores preset 0, 1 or 2 for the record's current type.
void ApplyBarcodeSizePreset(QuorvaneDEVMODE* devmode, int entry);

// The position entry of an alignment pair; 0 for any other (centred) pair.
int BarcodePositionEntry(BYTE align, BYTE verticalAlign);
void BarcodePositionOfEntry(int entry, BYTE* align, BYTE* verticalAlign);

// Orientation list index of the QR, DataMatrix and PDF417 dialogs (1 and 3 exchanged); its
// own inverse.
int BarcodeOrientationIndex(int orientation);
// The smallest 1-D bar height for the quiet zone (limited to 1-99) and the write-text flag.
int MinimumBarcode1DHeight(int quietZone, bool writeText);

// An offset edit's text: an optional sign, then digits up to the first other character;
// empty (or no digits) is 0.
LONG ParseBarcodeOffset(LPCWSTR text);

// The preview's page: its size in preview pixels and the scale from tenths of a millimetre.
// A paper of no size gives a page with scale 0, on which nothing is drawn.
struct BarcodePreviewFrame {
  int width;
  int height;
  double scale;
};
BarcodePreviewFrame ComputeBarcodePreviewFrame(double displayedWidth, double displayedLength);
// Printer pixels at a resolution into preview pixels; 0 for a resolution of 0.
int ScaleIntoBarcodePreview(int pixels, int resolution, double scale);
// The size label's text for the unit ("%d x %d pixels", millimetres, inches; empty otherwise).
std::u16string FormatBarcodeSize(int unit, int width, int height, int xRes, int yRes);

// What one preview learnt: whether an image was made and, with or without it, the size and
// place on the page in printer pixels.
struct BarcodePreviewOutcome {
  bool image;
  int x, y, width, height;
  int pageWidth, pageHeight;
};
// Moves the four flags by the outcome; TRUE when the page must be repainted.
BOOL UpdateBarcodeState(DWORD state[4], const BarcodePreviewOutcome& outcome);
