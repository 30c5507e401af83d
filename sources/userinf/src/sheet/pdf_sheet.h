// The pages of the PDF and PDF/A settings sheets. Both sheets share one page design: each page
// reads and writes its settings through a table of the sheet's kind, and each value through the
// mode of the sheet (the printer's value, or the Save As option with the printer's value as its
// fallback). The font page and its helpers are here too.
#pragma once
#include <atomic>
#include <vector>

#include <drvui/pdf_settings.h>
#include <win/commctrl.h>
#include <win/windows.h>

struct QuorvaneDEVMODE;

// The record every page of a sheet gets (lParam of its PROPSHEETPAGEW).
struct PdfPageRecord {
  DWORD perJob;
  QuorvaneDEVMODE* devmode;
  HMODULE resources;
  HANDLE printer;  // for help topics only
};
// The font page's record: the output format code between the library and the printer.
struct PdfFontsPageRecord {
  DWORD perJob;
  QuorvaneDEVMODE* devmode;
  HMODULE resources;
  DWORD format;
  HANDLE printer;
};

// ---- The page table ----

enum class PdfSheetKind { Pdf, PdfA };
struct PdfPageRow {
  LPCWSTR dialogTemplate;
  DLGPROC procedure;
  int helpTopic;
  bool fontPage;  // takes a PdfFontsPageRecord
};
// The pages of a sheet, in the order they are shown.
const std::vector<PdfPageRow>& PdfSheetPages(PdfSheetKind kind);

// The entries of a choice list, in display order: stored value and string id of its text.
struct PdfChoice {
  int value;
  UINT textId;
};
struct PdfChoiceList {
  int control;
  const PdfChoice* entries;
  int count;
};
// The lists of a page of the sheet: 1203, 1210 and 1206 of the compression page, 1307, 1308 and
// 1309 of the open page, 1219 of the security page, 1307 of the advanced page.
enum class PdfListPage { Compression, Open, Security, Advanced };
std::vector<PdfChoiceList> PdfPageLists(PdfSheetKind kind, PdfListPage page);

// ---- Page procedures ----

INT_PTR CALLBACK PdfDescriptionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfSecurityDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfCompressionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfFontsDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfOpenDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfAdvancedDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfaDescriptionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfaCompressionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfaOpenDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfaAdvancedDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Enabling rules ----

// 0 with "no encryption" (1309) set; else the level chosen in 1219 (its position + 1), 4 when
// nothing is chosen.
int GetSelectedPdfEncryption(HWND page);
void EnablePdfSecurityControls(HWND page);
void EnableJpegQualityControls(HWND page);
void EnableZoomControls(HWND page);
void EnableResamplingControls(HWND page);

// ---- The font page ----

// Names of fonts, as the page keeps and stores them.
inline constexpr int kFontNameChars = 128;
// A name read from a font file: at most this many characters and the terminator.
inline constexpr int kTrueTypeNameChars = 260;

// The full name (name id 4) and family (name id 1) of a TrueType file image of `size` bytes,
// from the language-0 records of its name table; each buffer holds kTrueTypeNameChars. TRUE
// when both were found. Nothing outside the image is read: a directory, table or string that
// does not lie whole inside it ends the search (FALSE).
BOOL ReadTrueTypeNames(const BYTE* image, DWORD size, LPWSTR fullName, LPWSTR family);
// Unsigned big-endian values at p (2 or 4 bytes, which the caller has checked lie inside).
WORD ReadBigEndian16(const BYTE* p);
DWORD ReadBigEndian32(const BYTE* p);

// The known-font list of this thread: every name offered with its image.
BOOL AddKnownFont(LPCWSTR name, int image);
BOOL FindKnownFont(LPCWSTR name);
int GetKnownFontImage(LPCWSTR name);  // 0 for a name not in the list
void FreeKnownFonts();

void AddFontListItem(HWND list, LPCWSTR name, int image);
// TRUE unless the face's licence forbids embedding; a failed query also gives TRUE.
BOOL IsFontEmbeddable(LPCWSTR face);
int CALLBACK EnumFontsCallback(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM list);
BOOL AddFontFilesFromFontsFolder(HWND list);

// The "Please wait" window of the font page: its thread owns the record and frees it.
struct WaitWindowRecord {
  std::atomic<bool> done{false};
  WCHAR text[257] = {};
};
HWND CreateWaitWindow(HWND owner, LPCWSTR text);
DWORD WINAPI WaitWindowThread(LPVOID record);
LRESULT CALLBACK WaitWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
