// The OCR page of the document property sheet: whether the printed pages are recognised as
// text, in which language and form, over the whole page or an area of it, and where the text
// goes. The languages come from the printer's OCR engine, asked each time the page is shown.
#pragma once
#include <memory>

#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

INT_PTR CALLBACK OCRDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The engine's language codes, comma separated, from the library named by the printer's
// "QxOCR.Dll" value; empty (null) without a record, a loadable library, its two exports or an
// answer. The library is loaded and freed within the call.
std::unique_ptr<WCHAR[]> QueryOcrLanguages(const QuorvaneDEVMODE* devmode);

// Fills the language and format lists, then shows the settings.
void InitOcrPage(HWND page, PropertySheetContext* context);
// Shows the settings, applies the enabling rules and draws the area preview.
void ShowOcrSettings(HWND page, PropertySheetContext* context);
// Draws the page with the stored area into the preview and sets the context's OcrState.
void DrawOcrAreaPreview(HWND page, PropertySheetContext* context);
// The check when the page is left: the text editor, the output folder, the area. FALSE keeps
// the page (the reason was shown).
BOOL ValidateOcrPage(HWND page, PropertySheetContext* context);
// The open-file dialog for the text editor; a chosen program is stored (with a record) and shown.
void BrowseTextEditor(HWND page, QuorvaneDEVMODE* devmode);

// The language table: the name shown for an engine code, and the table's own copy of the code;
// NULL for a code the table does not hold. Case is ignored.
LPCWSTR GetOcrLanguageName(LPCWSTR code);
LPCWSTR GetOcrLanguageCode(LPCWSTR code);
struct OcrLanguage {
  LPCWSTR code;
  LPCWSTR name;
};
inline constexpr int kOcrLanguageCount = 64;
const OcrLanguage* OcrLanguageTable();

// The picture of the area preview, worked out from the record's values alone.
struct OcrPreviewInput {
  int xDpi = 0, yDpi = 0;
  int paperWidth = 0, paperLength = 0;   // tenths of a millimetre
  bool landscape = false;
  bool faxOutput = false;
  int unit = 1;                          // 1 pixels, 2 tenths of a millimetre, 3 hundredths of an inch
  int top = 0, left = 0, width = 0, height = 0;
};
struct OcrPreviewGeometry {
  LONG pageWidth = 0, pageHeight = 0;    // the page in pixels
  double scale = 0;                      // preview pixels per page pixel
  LONG previewWidth = 0, previewHeight = 0;
  RECT area{};                           // the area in page pixels
  RECT frame{};                          // the area's frame in the preview
  bool offPage = false;                  // some of the area lies outside the page
};
inline constexpr LONG kOcrPreviewMaxWidth = 120, kOcrPreviewMaxHeight = 145, kOcrPreviewShadow = 5;
OcrPreviewGeometry ComputeOcrPreview(const OcrPreviewInput& input);
