// The per-printer settings kept in the registry, one getter REG_Get<Section><Value> and one
// setter REG_Set<Section><Value> per value, in the section keys below the printer's settings key
// (see printer_key.h) under HKEY_CURRENT_USER.
//
// Common rules: every accessor takes the record that names the printer first. Setters return
// TRUE when the value was written and FALSE, writing nothing, for a NULL record or text, a value
// outside the setter's range or limit, or a key that cannot be created or written. Getters never
// create anything and give their defaults when a value is missing or unreadable; a value of
// another kind reads as missing. Text getters take the buffer's size in bytes and return FALSE
// when the value is missing, or when the buffer is NULL or too small for the text and its
// terminator, with *size then the bytes needed; on success the text is terminated and *size
// receives its length in bytes. Number texts read back exactly what their setters write.
#pragma once

#include <win/windows.h>

struct QuorvaneDEVMODE;

// ---- Texts (REG_SZ): getter (record, buffer, size in bytes in/out), setter (record, text) ----
BOOL REG_GetMessagingInterfaceName(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetMessagingInterfaceName(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPageSelectedPages(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPageSelectedPages(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPageForcePaperName(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPageForcePaperName(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetFileGenRemoveTextFromDocumentName(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetFileGenRemoveTextFromDocumentName(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetFileGenIniFileName(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetFileGenIniFileName(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetFileGenRegKeyName(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetFileGenRegKeyName(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetFileGenMergeUtility(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetFileGenMergeUtility(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetStartAppCustomParameter(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetStartAppCustomParameter(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPdfDocumentTitle(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfDocumentTitle(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPdfDocumentSubject(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfDocumentSubject(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPdfDocumentAuthor(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfDocumentAuthor(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPdfDocumentKeywords(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfDocumentKeywords(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPdfaDocumentTitle(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfaDocumentTitle(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPdfaDocumentSubject(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfaDocumentSubject(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPdfaDocumentAuthor(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfaDocumentAuthor(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPdfaDocumentKeywords(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfaDocumentKeywords(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetHtmlContentOutputDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetHtmlContentOutputDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetXmlContentOutputDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetXmlContentOutputDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetRedirectPrintingLogFile(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetRedirectPrintingLogFile(const QuorvaneDEVMODE* devmode, LPCWSTR text);

// ---- Numbers (REG_SZ decimal text): getter stores the default, then the stored value; TRUE ----
BOOL REG_GetPageRotation(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPageRotation(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfPromptUserForPassword(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfPromptUserForPassword(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfDocumentEncryption(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfDocumentEncryption(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfDocumentSecurityFlag(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfDocumentSecurityFlag(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfEmbedAllFonts(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfEmbedAllFonts(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfCreateSubset(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfCreateSubset(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfEmbedLicensedFonts(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfEmbedLicensedFonts(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfEmbedAdobeFonts(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfEmbedAdobeFonts(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfEmbedWindowsFonts(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfEmbedWindowsFonts(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfEmbedCidFontsOnly(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfEmbedCidFontsOnly(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfLinearized(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfLinearized(const QuorvaneDEVMODE* devmode, int value);
// The most names a force or forbid embedding list holds: what a settings file or profile carries
// ("Count" is bounded so there). A stored or remembered count is outside data to every reader: a
// larger or negative one is no list, and no reader walks further.
inline constexpr int kMaxEmbedFontListNames = 1000;
BOOL REG_GetPdfForceEmbedFontCount(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfForceEmbedFontCount(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfForbidEmbedFontCount(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfForbidEmbedFontCount(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlPageSizeSetting(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlPageSizeSetting(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlCssSettings(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlCssSettings(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlVectorGraphicsDisplayMode(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlVectorGraphicsDisplayMode(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlEmbedAllFonts(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlEmbedAllFonts(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlCreateSubset(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlCreateSubset(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlRemoveUnusedFontTables(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlRemoveUnusedFontTables(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlSeparatePages(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlSeparatePages(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlEmbedLicensedFonts(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlEmbedLicensedFonts(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlForceEmbedFontCount(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlForceEmbedFontCount(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetHtmlForbidEmbedFontCount(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetHtmlForbidEmbedFontCount(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetXmlIncludeText(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetXmlIncludeText(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetXmlIncludeImages(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetXmlIncludeImages(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetXmlIncludePath(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetXmlIncludePath(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetXmlIncludeDtd(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetXmlIncludeDtd(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetXmlImageFormat(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetXmlImageFormat(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfStreamCompression(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfStreamCompression(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfMonoImageCompression(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfMonoImageCompression(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfColorImageCompression(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfColorImageCompression(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfJpegQuality(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfJpegQuality(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfTransparency(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfTransparency(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfAddWhiteBackgroundToPage(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfAddWhiteBackgroundToPage(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfUrlParsing(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfUrlParsing(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfResamplingMethod(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfResamplingMethod(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfResamplingRate(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfResamplingRate(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfColorPatterns(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfColorPatterns(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenPageLayout(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenPageLayout(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenPageView(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenPageView(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenMagnification(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenMagnification(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenHideMenubar(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenHideMenubar(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenHideToolbar(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenHideToolbar(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenHideControls(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenHideControls(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenFitToWindow(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenFitToWindow(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenCenterWindow(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenCenterWindow(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenShowTitle(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenShowTitle(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenAtPage(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenAtPage(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfOpenZoom(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfOpenZoom(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaStreamCompression(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaStreamCompression(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaMonoImageCompression(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaMonoImageCompression(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaColorImageCompression(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaColorImageCompression(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaJpegQuality(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaJpegQuality(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaTransparency(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaTransparency(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaAddWhiteBackgroundToPage(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaAddWhiteBackgroundToPage(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaUrlParsing(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaUrlParsing(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaResamplingMethod(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaResamplingMethod(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaResamplingRate(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaResamplingRate(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaColorPatterns(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaColorPatterns(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenPageLayout(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenPageLayout(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenPageView(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenPageView(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenMagnification(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenMagnification(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenHideMenubar(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenHideMenubar(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenHideToolbar(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenHideToolbar(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenHideControls(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenHideControls(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenFitToWindow(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenFitToWindow(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenCenterWindow(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenCenterWindow(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenShowTitle(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenShowTitle(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenAtPage(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenAtPage(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetPdfaOpenZoom(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetPdfaOpenZoom(const QuorvaneDEVMODE* devmode, int value);

// ---- Switches (REG_SZ "Yes"/"No"): TRUE only for "yes" in any letter case ----
BOOL REG_GetMessagingUseWindowsSessionId(const QuorvaneDEVMODE* devmode);
BOOL REG_SetMessagingUseWindowsSessionId(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetRedirectEnableRedirectPrintingLog(const QuorvaneDEVMODE* devmode);
BOOL REG_SetRedirectEnableRedirectPrintingLog(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetRedirectPromptTheUser(const QuorvaneDEVMODE* devmode);
BOOL REG_SetRedirectPromptTheUser(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetRedirectUseNumberOfCopies(const QuorvaneDEVMODE* devmode);
BOOL REG_SetRedirectUseNumberOfCopies(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetRedirectCollatePages(const QuorvaneDEVMODE* devmode);
BOOL REG_SetRedirectCollatePages(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetRedirectPrintAsBitmap(const QuorvaneDEVMODE* devmode);
BOOL REG_SetRedirectPrintAsBitmap(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetRedirectContentBasedRedirection(const QuorvaneDEVMODE* devmode);
BOOL REG_SetRedirectContentBasedRedirection(const QuorvaneDEVMODE* devmode, BOOL flag);

// ---- DWORDs: getter returns the stored value or the default ----
DWORD REG_GetPagePrintSelectedPagesOnly(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPagePrintSelectedPagesOnly(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageRemoveBlankPages(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageRemoveBlankPages(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageTrimWhitespaceByGrayscale(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageTrimWhitespaceByGrayscale(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageGrayscaleIntensityForTrimming(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageGrayscaleIntensityForTrimming(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageCropPage(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageCropPage(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageCropMode(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageCropMode(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageSplitDocument(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageSplitDocument(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageStartNewFileAfterPage(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageStartNewFileAfterPage(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForcePaperEnabled(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForcePaperEnabled(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForceDpiEnabled(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForceDpiEnabled(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForcePaperSize(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForcePaperSize(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForcePaperWidth(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForcePaperWidth(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForcePaperHeight(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForcePaperHeight(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForcePaperXDpi(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForcePaperXDpi(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForcePaperYDpi(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForcePaperYDpi(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForcePaperWidthInPixels(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForcePaperWidthInPixels(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageForcePaperHeightInPixels(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageForcePaperHeightInPixels(const QuorvaneDEVMODE* devmode, DWORD value);
DWORD REG_GetPageAntialiasing(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPageAntialiasing(const QuorvaneDEVMODE* devmode, DWORD value);

// ---- DWORDs read into an int: getter stores the default, then the stored value; TRUE ----
// The most redirect printers a list holds. "Printer count" is outside data to every reader: a
// larger count is no list (the post-print program reads it so too), and no reader walks further.
inline constexpr int kMaxRedirectPrinters = 256;
BOOL REG_GetRedirectPrinterCount(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetRedirectPrinterCount(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetRedirectPrintingScalingMode(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetRedirectPrintingScalingMode(const QuorvaneDEVMODE* devmode, int value);
BOOL REG_GetRedirectNumberOfCopies(const QuorvaneDEVMODE* devmode, int* value);
BOOL REG_SetRedirectNumberOfCopies(const QuorvaneDEVMODE* devmode, int value);

// ---- Numbered lists: entry index is the value "Font <index + 1>" ----
BOOL REG_GetPdfForceEmbedFont(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size, int index);
BOOL REG_SetPdfForceEmbedFont(const QuorvaneDEVMODE* devmode, LPCWSTR name, int index);
BOOL REG_GetPdfForbidEmbedFont(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size, int index);
BOOL REG_SetPdfForbidEmbedFont(const QuorvaneDEVMODE* devmode, LPCWSTR name, int index);
BOOL REG_GetHtmlForceEmbedFont(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size, int index);
BOOL REG_SetHtmlForceEmbedFont(const QuorvaneDEVMODE* devmode, LPCWSTR name, int index);
BOOL REG_GetHtmlForbidEmbedFont(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size, int index);
BOOL REG_SetHtmlForbidEmbedFont(const QuorvaneDEVMODE* devmode, LPCWSTR name, int index);

// ---- PDF passwords: stored in the PDF password form, at most 32 characters ----
BOOL REG_GetPdfDocumentUserPassword(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfDocumentUserPassword(const QuorvaneDEVMODE* devmode, LPCWSTR password);
BOOL REG_GetPdfDocumentOwnerPassword(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPdfDocumentOwnerPassword(const QuorvaneDEVMODE* devmode, LPCWSTR password);

// ---- Messaging Interface Settings ----

// "Messaging Interface ID" (REG_DWORD): the default 0, then the stored value; FALSE for a NULL
// record or value.
BOOL REG_GetMessagingInterfaceId(const QuorvaneDEVMODE* devmode, int* value);
// Stores the id in the record's session id first, then writes it.
BOOL REG_SetMessagingInterfaceId(QuorvaneDEVMODE* devmode, DWORD value);

// ---- Page Settings: four values at once ----

// "Trim Whitespace Left", "Right", "Top", "Bottom" as 0 or 1 into each given pointer (0 when
// missing); FALSE only for a NULL record.
BOOL REG_GetPageTrimWhitespace(const QuorvaneDEVMODE* devmode, int* left, int* right, int* top,
                               int* bottom);
// Writes all four as 0 or 1; TRUE only when all four were written.
BOOL REG_SetPageTrimWhitespace(const QuorvaneDEVMODE* devmode, int left, int right, int top,
                               int bottom);
// "Crop Left", "Right", "Top", "Bottom", stored unchanged.
BOOL REG_GetPageCropMargins(const QuorvaneDEVMODE* devmode, int* left, int* right, int* top,
                            int* bottom);
BOOL REG_SetPageCropMargins(const QuorvaneDEVMODE* devmode, int left, int right, int top,
                            int bottom);

// ---- Watermark ----

// The size of a path buffer in bytes, reported when the directory is asked with no buffer.
inline constexpr DWORD kWatermarkDirectoryQuerySize = 520;
// "Watermark Directory"; when it cannot be read into the buffer, the driver data file's
// "WatermarkDirectory" of "Default Settings" cut to the buffer (empty when there is none). With
// a NULL buffer or size 0, *size := 520. Always TRUE for a record and size.
BOOL REG_GetWatermarkDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetWatermarkDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
// "First Image Portrait" (portrait non-zero) or "First Image Landscape": at most 259 characters
// are read; *size in bytes, on a FALSE for a small buffer the bytes needed with the terminator.
BOOL REG_GetWatermarkFirstImage(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size,
                                BOOL portrait);
BOOL REG_SetWatermarkFirstImage(const QuorvaneDEVMODE* devmode, LPCWSTR fileName, BOOL portrait);
// Percent, 0 to 100; 40 when missing or above 100, 0 for a NULL record.
DWORD REG_GetWatermarkFirstImageBrightness(const QuorvaneDEVMODE* devmode, BOOL portrait);
BOOL REG_SetWatermarkFirstImageBrightness(const QuorvaneDEVMODE* devmode, DWORD value,
                                          BOOL portrait);
// One of the twelve position codes; 4 for any other or a missing value, 0 for a NULL record.
DWORD REG_GetWatermarkFirstImagePosition(const QuorvaneDEVMODE* devmode, BOOL portrait);
BOOL REG_SetWatermarkFirstImagePosition(const QuorvaneDEVMODE* devmode, DWORD value,
                                        BOOL portrait);
// The twelve position codes that the setter accepts.
BOOL IsWatermarkPositionCode(DWORD value);

// ---- Filename Generation Settings, machine-wide ----

// "Use Output Directory from Client" (REG_DWORD) under HKEY_USERS ".DEFAULT\...": 1 when
// present and non-zero, else 0.
DWORD REG_GetFileGenUseOutputDirectoryFromClient(const QuorvaneDEVMODE* devmode);
BOOL REG_SetFileGenUseOutputDirectoryFromClient(const QuorvaneDEVMODE* devmode, BOOL flag);

// ---- Values of the printer key itself ----

// "Driver name" directly under the printer key; at most 259 characters.
BOOL REG_SetDriverName(const QuorvaneDEVMODE* devmode, LPCWSTR text);

// ---- Bates numbering formats ----

// One value of the stored Bates numbering format formatIndex ("Number of Formats", in any
// letter case, is read from the "BatesNumbering" key itself). size counts characters: on FALSE
// for a small buffer it receives the characters needed with the terminator.
BOOL REG_GetBatesNumberingValue(const QuorvaneDEVMODE* devmode, int formatIndex,
                                LPCWSTR valueName, LPWSTR buffer, DWORD* size);

// ---- Redirect Printing Settings: the printer list ----

// The text that stands in a list entry for the printing user's default printer, and the display
// text that the setter stores as it.
inline constexpr const WCHAR* kRedirectDefaultPrinter = u"<<DEFAULT>>";
inline constexpr const WCHAR* kRedirectDefaultPrinterDisplay = u"Use the user default printer";
// Entry index is the value "Printer <index + 1>"; the text is returned as stored.
BOOL REG_GetRedirectPrinter(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size, int index);
BOOL REG_SetRedirectPrinter(const QuorvaneDEVMODE* devmode, LPCWSTR printerName, int index);

// ---- Settings kept partly in the record ----

// The registry's forced paper and resolution override the record's own ("Force Paper Enabled":
// paper code, size, resolution and page size in pixels; else "Force DPI Enabled": the
// resolution), after which the record's own force-resolution bit is cleared. FALSE only for a
// NULL record.
BOOL ApplyForcedPageSettings(QuorvaneDEVMODE* devmode);
// "Use Output Directory from Client" from the record's own switch (fromDevMode non-zero) or from
// the machine-wide registry value.
BOOL GetUseOutputDirectoryFromClient(const QuorvaneDEVMODE* devmode, BOOL fromDevMode);
// Sets the record's switch and, unless devModeOnly, the machine-wide registry value.
void SetUseOutputDirectoryFromClient(QuorvaneDEVMODE* devmode, BOOL value, BOOL devModeOnly);
// The start application's custom parameter: up to 63 characters in the record (the registry
// value then written empty), a longer one in "Custom Parameter" alone with the record's bit that
// says so. The result is that of the registry write; the record is changed first either way.
BOOL SetStartAppCustomParameter(QuorvaneDEVMODE* devmode, LPCWSTR text);
// From the registry when the record's bit says so, else the record's text; size in bytes, on a
// FALSE for a small buffer the bytes needed with the terminator.
BOOL GetStartAppCustomParameter(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
