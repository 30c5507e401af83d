// The application starter, barcode, OCR, header, footer, text watermark and stamp, text output,
// troubleshooting, cover page and UI tab settings of a printer, one getter REG_Get<Name> and one
// setter REG_Set<Name> per value, with the common rules of registry_settings.h and the shapes of
// upload_settings.h (Nr: the number returned, the default when missing).
#pragma once

#include <win/windows.h>

struct QuorvaneDEVMODE;

// ---- Texts ----
BOOL REG_GetAppStarterExeName(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetAppStarterExeName(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetBarcodeValue(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetBarcodeValue(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetBarcodeValueFile(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetBarcodeValueFile(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetBarcodeRegExpFile(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetBarcodeRegExpFile(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetBarcodeRegExpFormatFile(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetBarcodeRegExpFormatFile(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetOcrOutputDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetOcrOutputDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetOcrTextEditor(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetOcrTextEditor(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetOcrQxOcrDll(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetOcrQxOcrDll(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetOcrQxOcrxDll(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetOcrQxOcrxDll(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetHeaderText(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetHeaderText(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetFooterText(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetFooterText(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetTextStampText(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetTextStampText(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetTextOutputDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetTextOutputDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetTroubleshootingDebugLoggingDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetTroubleshootingDebugLoggingDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetCoverPageDefaultCoverPage(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetCoverPageDefaultCoverPage(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetCoverPageFillerDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetCoverPageFillerDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetCoverPageCommonFormsDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetCoverPageCommonFormsDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetCoverPageUserFormsDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetCoverPageUserFormsDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);

// ---- Numbers returned (Nr) ----
int REG_GetOcrEnabled(const QuorvaneDEVMODE* devmode);
BOOL REG_SetOcrEnabled(const QuorvaneDEVMODE* devmode, int value);
int REG_GetOcrSelectArea(const QuorvaneDEVMODE* devmode);
BOOL REG_SetOcrSelectArea(const QuorvaneDEVMODE* devmode, int value);
int REG_GetOcrClosingFilter(const QuorvaneDEVMODE* devmode);
BOOL REG_SetOcrClosingFilter(const QuorvaneDEVMODE* devmode, int value);
int REG_GetOcrOpenOutput(const QuorvaneDEVMODE* devmode);
BOOL REG_SetOcrOpenOutput(const QuorvaneDEVMODE* devmode, int value);
int REG_GetOcrFirstPageOnly(const QuorvaneDEVMODE* devmode);
BOOL REG_SetOcrFirstPageOnly(const QuorvaneDEVMODE* devmode, int value);
int REG_GetOcrGenerateInMemory(const QuorvaneDEVMODE* devmode);
BOOL REG_SetOcrGenerateInMemory(const QuorvaneDEVMODE* devmode, int value);
int REG_GetTroubleshootingDebugLoggingEnable(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTroubleshootingDebugLoggingEnable(const QuorvaneDEVMODE* devmode, int value);
int REG_GetTroubleshootingIgnoreApplicationDevmode(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTroubleshootingIgnoreApplicationDevmode(const QuorvaneDEVMODE* devmode, int value);
int REG_GetCoverPageEnableCoverPage(const QuorvaneDEVMODE* devmode);
BOOL REG_SetCoverPageEnableCoverPage(const QuorvaneDEVMODE* devmode, int value);
int REG_GetCoverPageEnableDefaultCoverPage(const QuorvaneDEVMODE* devmode);
BOOL REG_SetCoverPageEnableDefaultCoverPage(const QuorvaneDEVMODE* devmode, int value);
int REG_GetCoverPageShowCoverPageFiller(const QuorvaneDEVMODE* devmode);
BOOL REG_SetCoverPageShowCoverPageFiller(const QuorvaneDEVMODE* devmode, int value);
int REG_GetCoverPageShowPdfCoverPages(const QuorvaneDEVMODE* devmode);
BOOL REG_SetCoverPageShowPdfCoverPages(const QuorvaneDEVMODE* devmode, int value);
int REG_GetCoverPageStartBeforePrinting(const QuorvaneDEVMODE* devmode);
BOOL REG_SetCoverPageStartBeforePrinting(const QuorvaneDEVMODE* devmode, int value);

// ---- Numbers (REG_SZ decimal text): the default, then the stored value; TRUE ----
BOOL REG_GetTextStampTextWatermarkEnable(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampTextWatermarkEnable(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampEnable(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampEnable(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampPosition(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampPosition(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampBackgroundMode(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampBackgroundMode(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampFirstPageOnly(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampFirstPageOnly(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHeaderEnable(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHeaderEnable(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHeaderPosition(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHeaderPosition(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHeaderBackgroundMode(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHeaderBackgroundMode(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHeaderFirstPageOnly(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHeaderFirstPageOnly(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetFooterEnable(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetFooterEnable(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetFooterPosition(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetFooterPosition(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetFooterBackgroundMode(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetFooterBackgroundMode(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetFooterFirstPageOnly(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetFooterFirstPageOnly(const QuorvaneDEVMODE* devmode, int value);

// ---- DWORDs into an int: the default, then the stored value; TRUE ----
BOOL REG_GetOcrAreaUnit(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetOcrAreaUnit(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetOcrFormat(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetOcrFormat(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetOcrAreaTop(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetOcrAreaTop(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetOcrAreaLeft(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetOcrAreaLeft(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetOcrAreaWidth(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetOcrAreaWidth(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetOcrAreaHeight(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetOcrAreaHeight(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampColor(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampColor(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampOffsetX(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampOffsetX(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampOffsetY(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampOffsetY(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampOffsetUnits(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampOffsetUnits(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetTextStampRotation(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampRotation(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHeaderColor(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHeaderColor(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHeaderOffsetX(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHeaderOffsetX(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHeaderOffsetY(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHeaderOffsetY(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHeaderOffsetUnits(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHeaderOffsetUnits(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetFooterColor(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetFooterColor(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetFooterOffsetX(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetFooterOffsetX(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetFooterOffsetY(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetFooterOffsetY(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetFooterOffsetUnits(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetFooterOffsetUnits(const QuorvaneDEVMODE* devmode, int value);

// ---- Switches ----
BOOL REG_GetTextOutputGenerateInMemory(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputGenerateInMemory(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetTextOutputUseLegacyCoordinates(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputUseLegacyCoordinates(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetTextOutputFilterJunkCharacters(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputFilterJunkCharacters(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetTextOutputSeparateTextOutputDirectory(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputSeparateTextOutputDirectory(const QuorvaneDEVMODE* devmode, BOOL flag);

// ---- DWORDs returned ----
DWORD REG_GetTextOutputLineBreaks(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputLineBreaks(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputGlyphConversionMethod(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputGlyphConversionMethod(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputActionOnExistingFiles(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputActionOnExistingFiles(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputAddSpace(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputAddSpace(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputMarginUnits(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputMarginUnits(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputMarginTop(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputMarginTop(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputMarginLeft(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputMarginLeft(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputMarginBottom(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputMarginBottom(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputMarginRight(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputMarginRight(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputCharacterRows(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputCharacterRows(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetTextOutputCharacterColumns(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputCharacterColumns(const QuorvaneDEVMODE* devmode, DWORD value);

// "Languages": the setter drops the blanks and turns "," and ";" into "+"; 260 characters or
// more are refused.
BOOL REG_GetOcrLanguages(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetOcrLanguages(const QuorvaneDEVMODE* devmode, LPCWSTR text);
// "Visibility", percent: read and written clamped to 0..100 (100 when missing).
BOOL REG_GetTextStampVisibility(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetTextStampVisibility(const QuorvaneDEVMODE* devmode, int value);
// "No Page Headers" keeps its plain meaning in the registry; the flag is its opposite (TRUE:
// page headers are written): the setter writes "No" for 1 and "Yes" otherwise, the getter is
// TRUE only for a stored "no".
BOOL REG_GetTextOutputNoPageHeaders(const QuorvaneDEVMODE* devmode);
BOOL REG_SetTextOutputNoPageHeaders(const QuorvaneDEVMODE* devmode, BOOL flag);

// ---- Fonts: thirteen DWORDs and the face name ----
// The getter zeroes the font, reads the members in order and stops with FALSE at the first
// missing one; TRUE when the face name was read as well. The setter attempts all fourteen
// writes and is TRUE only when all succeeded.
BOOL REG_GetHeaderFont(const QuorvaneDEVMODE* devmode, LOGFONTW* font);
BOOL REG_SetHeaderFont(const QuorvaneDEVMODE* devmode, LOGFONTW font);
BOOL REG_GetFooterFont(const QuorvaneDEVMODE* devmode, LOGFONTW* font);
BOOL REG_SetFooterFont(const QuorvaneDEVMODE* devmode, LOGFONTW font);
BOOL REG_GetTextStampFont(const QuorvaneDEVMODE* devmode, LOGFONTW* font);
BOOL REG_SetTextStampFont(const QuorvaneDEVMODE* devmode, LOGFONTW font);

// A job's own cover page form: "Default Cover Page" of the job's hand-over key ("<printer>\<job
// id>"); at most 259 characters.
BOOL REG_SetJobDefaultCoverPage(const QuorvaneDEVMODE* devmode, DWORD jobId, LPCWSTR text);

// Decimal numbers directly under the printer key, named by the caller (0 when missing).
int REG_GetPrinterIntValue(const QuorvaneDEVMODE* devmode, LPCWSTR valueName);
BOOL REG_SetPrinterIntValue(const QuorvaneDEVMODE* devmode, LPCWSTR valueName, int value);

// ---- UI tabs ----
// The switch name of a property-sheet tab (0 to 10 and 50); the empty text for any other.
LPCWSTR UiTabSwitchName(int tab);
// A switch of "UI Tabs Settings" (REG_DWORD), else the same key of the driver data file's
// "UI Tabs Settings" section, else 1; on exactly when the value is 1. On for a NULL record.
BOOL REG_IsUiSwitchOn(const QuorvaneDEVMODE* devmode, LPCWSTR valueName);
BOOL REG_IsUiTabVisible(const QuorvaneDEVMODE* devmode, int tab);
// The property sheet's name of the same function.
inline BOOL REG_IsUiTabShown(const QuorvaneDEVMODE* devmode, int tab) { return REG_IsUiTabVisible(devmode, tab); }

// Converts a terminated text of the ANSI code page into the wide buffer (capacity in characters,
// terminator included); the wide buffer, or NULL when a pointer is NULL or it does not fit.
LPWSTR AnsiToWide(LPCSTR text, LPWSTR wide, int capacity);

// When "Use Windows Session ID" is on, the current process's session id becomes the record's
// session id and the printer's "Messaging Interface ID". FALSE only for a NULL record.
BOOL ApplyWindowsSessionID(QuorvaneDEVMODE* devmode);
