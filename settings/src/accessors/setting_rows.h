// The regular settings of the printer's sections, one row each. Every row becomes a getter
// REG_Get<Name> and a setter REG_Set<Name> of its kind (registry_settings.cpp) and a row of the
// tables that the tests walk.
//
// Ranges are tested on the value taken as unsigned, so a range starting at 0 refuses every
// negative value; kAnyValue accepts everything, kNonNegative refuses exactly the negative values.
#pragma once

// The leading "%s" of each section is a placeholder for the base key that is put in front of it.
// This section holds the text row Messaging Interface Name, limited to 259 characters, and the
// switch row Use Windows Session ID.
#define QV_SEC_MESSAGING u"%s\\Messaging Interface Settings"
// The busiest section: the text rows Selected Pages and Force Paper Name, the number row Rotation
// limited to 0 through 3, and every DWORD row returned by its getter. Among those, Crop Mode is
// held to 0 through 1 and Antialiasing to 0 through 4, with default 4 at its top.
#define QV_SEC_PAGE u"%s\\Page Settings"
#define QV_SEC_WATERMARK u"%s\\Watermark"
// Three text rows limited to 259 characters, and Merge Utility, whose 0 means no length limit
// rather than an empty text.
#define QV_SEC_FILEGEN u"%s\\Filename Generation Settings"
// Holds a single text row, Custom Parameter, with the largest limit in the table, 8192 characters.
#define QV_SEC_STARTAPP u"%s\\Start Application"
// Holds the document title, subject and author limited to 255 characters and keywords to 515, the
// two password rows, the PDF-only number rows, and the common number rows pasted with the prefix
// Pdf.
#define QV_SEC_PDF u"%s\\Pdf Settings"
// Nested below Pdf Settings. It pairs the Font count number row, which refuses only negative
// values, with the numbered list "Font %d", where list index 0 names the value "Font 1".
#define QV_SEC_PDF_FORCE u"%s\\Pdf Settings\\Force Embed Fonts"
// Built like the force section: its own Font count and "Font %d" list. The same value names appear
// in both, told apart only by the section.
#define QV_SEC_PDF_FORBID u"%s\\Pdf Settings\\Forbid Embed Fonts"
// Uses the same length limits for title, subject, author and keywords as the PDF section and takes
// the common number rows with the prefix Pdfa. It holds no font list, password or encryption row.
#define QV_SEC_PDFA u"%s\\PdfA Settings"
// Holds the output directory text row and the HTML number rows. Value names such as "Embed all
// fonts", "Create subset" and "Embed licensed fonts" also occur in the PDF section; each row reads
// its own section, so they never share a value.
#define QV_SEC_HTML u"%s\\Html Settings"
// Nested below Html Settings, with its own Font count and "Font %d" list, built like the PDF force
// section.
#define QV_SEC_HTML_FORCE u"%s\\Html Settings\\Force Embed Fonts"
// Nested below Html Settings; its Font count and "Font %d" list are separate from the force
// section's despite the equal value names.
#define QV_SEC_HTML_FORBID u"%s\\Html Settings\\Forbid Embed Fonts"
// Holds the output directory text row and the Include rows, which default to 1, plus Image Format,
// which defaults to 0 and accepts any value.
#define QV_SEC_XML u"%s\\XML Settings"
// Holds the log file text row, five of the switch rows and the three DWORD rows read into an int.
// Among those, Printer count refuses only negative values, the scaling mode is held to 0 through
// 1, and Number of copies defaults to 1 within 1 through 999.
#define QV_SEC_REDIRECT u"%s\\Redirect Printing Settings"

// Text (REG_SZ): X(name, section, value name, longest text in characters or 0 for no limit)
#define QV_TEXT_SETTINGS(X)                                                                   \
  X(MessagingInterfaceName, QV_SEC_MESSAGING, u"Messaging Interface Name", 259)              \
  X(PageSelectedPages, QV_SEC_PAGE, u"Selected Pages", 259)                                  \
  X(PageForcePaperName, QV_SEC_PAGE, u"Force Paper Name", 259)                               \
  X(FileGenRemoveTextFromDocumentName, QV_SEC_FILEGEN, u"Remove Text from Document Name", 259) \
  X(FileGenIniFileName, QV_SEC_FILEGEN, u"INI File Name", 259)                               \
  X(FileGenRegKeyName, QV_SEC_FILEGEN, u"Reg Key Name", 259)                                 \
  X(FileGenMergeUtility, QV_SEC_FILEGEN, u"Merge Utility", 0)                                \
  X(StartAppCustomParameter, QV_SEC_STARTAPP, u"Custom Parameter", 8192)                     \
  X(PdfDocumentTitle, QV_SEC_PDF, u"Document Title", 255)                                    \
  X(PdfDocumentSubject, QV_SEC_PDF, u"Document Subject", 255)                                \
  X(PdfDocumentAuthor, QV_SEC_PDF, u"Document Author", 255)                                  \
  X(PdfDocumentKeywords, QV_SEC_PDF, u"Document Keywords", 515)                              \
  X(PdfaDocumentTitle, QV_SEC_PDFA, u"Document Title", 255)                                  \
  X(PdfaDocumentSubject, QV_SEC_PDFA, u"Document Subject", 255)                              \
  X(PdfaDocumentAuthor, QV_SEC_PDFA, u"Document Author", 255)                                \
  X(PdfaDocumentKeywords, QV_SEC_PDFA, u"Document Keywords", 515)                            \
  X(HtmlContentOutputDirectory, QV_SEC_HTML, u"Html content output directory", 259)          \
  X(XmlContentOutputDirectory, QV_SEC_XML, u"XML content output directory", 259)            \
  X(RedirectPrintingLogFile, QV_SEC_REDIRECT, u"Redirect Printing Log File", 259)

// Number (REG_SZ decimal text): X(name, section, value name, default, lowest, highest)
#define QV_PDF_COMMON_NUMBERS(X, P, S)                                              \
  X(P##StreamCompression, S, u"Stream Compression", 105, 0, 106)                   \
  X(P##MonoImageCompression, S, u"Mono Image Compression", 307, 0, 308)            \
  X(P##ColorImageCompression, S, u"Color Image Compression", 207, 0, 207)          \
  X(P##JpegQuality, S, u"JPEG Quality", 85, 1, 100)                                \
  X(P##Transparency, S, u"Transparency", 0, 0, kAnyValue)                          \
  X(P##AddWhiteBackgroundToPage, S, u"Add White Background to Page", 0, 0, kAnyValue) \
  X(P##UrlParsing, S, u"URL Parsing", 0, 0, kAnyValue)                             \
  X(P##ResamplingMethod, S, u"Resampling Method", 0, 0, 2)                         \
  X(P##ResamplingRate, S, u"Resampling Rate", 100, 1, 200)                         \
  X(P##ColorPatterns, S, u"Color Patterns", 0, 0, kAnyValue)                       \
  X(P##OpenPageLayout, S, u"Open Page Layout", 0, 0, 6)                            \
  X(P##OpenPageView, S, u"Open Page View", 0, 0, 3)                                \
  X(P##OpenMagnification, S, u"Open Magnification", 0, 0, 4)                      \
  X(P##OpenHideMenubar, S, u"Open Hide Menubar", 0, 0, kAnyValue)                  \
  X(P##OpenHideToolbar, S, u"Open Hide Toolbar", 0, 0, kAnyValue)                  \
  X(P##OpenHideControls, S, u"Open Hide Controls", 0, 0, kAnyValue)                \
  X(P##OpenFitToWindow, S, u"Open Fit To Window", 0, 0, kAnyValue)                 \
  X(P##OpenCenterWindow, S, u"Open Center Window", 0, 0, kAnyValue)                \
  X(P##OpenShowTitle, S, u"Open Show Title", 0, 0, kAnyValue)                      \
  X(P##OpenAtPage, S, u"Open At Page", 1, 0, kAnyValue)                            \
  X(P##OpenZoom, S, u"Open Zoom", 100, 0, kAnyValue)

// QV_PDF_COMMON_NUMBERS is expanded twice, and token pasting turns P##JpegQuality into
// PdfJpegQuality and PdfaJpegQuality, so each of its 21 rows becomes two settings in their own
// sections. Ranges follow the unsigned test: JPEG Quality, 1 through 100, refuses 0 and also -5,
// which is read as 4294967291. Color Image Compression, 0 through 207, has its default of 207 at
// the top of its range.
#define QV_NUMBER_SETTINGS(X)                                                                  \
  X(PageRotation, QV_SEC_PAGE, u"Rotation", 0, 0, 3)                                          \
  X(PdfPromptUserForPassword, QV_SEC_PDF, u"Prompt User for Password", 0, 0, kAnyValue)       \
  X(PdfDocumentEncryption, QV_SEC_PDF, u"Document Encryption", 0, 0, 4)                       \
  X(PdfDocumentSecurityFlag, QV_SEC_PDF, u"Document Security Flag", 0, 0, kAnyValue)          \
  X(PdfEmbedAllFonts, QV_SEC_PDF, u"Embed all fonts", 1, 0, kAnyValue)                        \
  X(PdfCreateSubset, QV_SEC_PDF, u"Create subset", 1, 0, kAnyValue)                           \
  X(PdfEmbedLicensedFonts, QV_SEC_PDF, u"Embed licensed fonts", 0, 0, kAnyValue)              \
  X(PdfEmbedAdobeFonts, QV_SEC_PDF, u"Embed adobe fonts", 0, 0, kAnyValue)                    \
  X(PdfEmbedWindowsFonts, QV_SEC_PDF, u"Embed windows fonts", 0, 0, kAnyValue)                \
  X(PdfEmbedCidFontsOnly, QV_SEC_PDF, u"Embed CID fonts only", 0, 0, kAnyValue)               \
  X(PdfLinearized, QV_SEC_PDF, u"Linearized", 0, 0, kAnyValue)                                \
  QV_PDF_COMMON_NUMBERS(X, Pdf, QV_SEC_PDF)                                                    \
  QV_PDF_COMMON_NUMBERS(X, Pdfa, QV_SEC_PDFA)                                                  \
  X(PdfForceEmbedFontCount, QV_SEC_PDF_FORCE, u"Font count", 0, 0, kNonNegative)              \
  X(PdfForbidEmbedFontCount, QV_SEC_PDF_FORBID, u"Font count", 0, 0, kNonNegative)            \
  X(HtmlPageSizeSetting, QV_SEC_HTML, u"Page size setting", 0, 0, kAnyValue)                  \
  X(HtmlCssSettings, QV_SEC_HTML, u"CSS settings", 1, 0, kAnyValue)                           \
  X(HtmlVectorGraphicsDisplayMode, QV_SEC_HTML, u"Vector graphics display mode", 1, 0, kAnyValue) \
  X(HtmlEmbedAllFonts, QV_SEC_HTML, u"Embed all fonts", 1, 0, kAnyValue)                      \
  X(HtmlCreateSubset, QV_SEC_HTML, u"Create subset", 1, 0, kAnyValue)                         \
  X(HtmlRemoveUnusedFontTables, QV_SEC_HTML, u"Remove Unused Font Tables", 1, 0, kAnyValue)   \
  X(HtmlSeparatePages, QV_SEC_HTML, u"Separate pages", 0, 0, kAnyValue)                       \
  X(HtmlEmbedLicensedFonts, QV_SEC_HTML, u"Embed licensed fonts", 0, 0, kAnyValue)            \
  X(HtmlForceEmbedFontCount, QV_SEC_HTML_FORCE, u"Font count", 0, 0, kNonNegative)            \
  X(HtmlForbidEmbedFontCount, QV_SEC_HTML_FORBID, u"Font count", 0, 0, kNonNegative)          \
  X(XmlIncludeText, QV_SEC_XML, u"Include Text", 1, 0, kAnyValue)                             \
  X(XmlIncludeImages, QV_SEC_XML, u"Include Images", 1, 0, kAnyValue)                         \
  X(XmlIncludePath, QV_SEC_XML, u"Include Path", 1, 0, kAnyValue)                             \
  X(XmlIncludeDtd, QV_SEC_XML, u"Include DTD", 1, 0, kAnyValue)                               \
  X(XmlImageFormat, QV_SEC_XML, u"Image Format", 0, 0, kAnyValue)

// Switch (REG_SZ "Yes"/"No"): X(name, section, value name, which flags write "Yes")
#define QV_SWITCH_SETTINGS(X)                                                                  \
  X(MessagingUseWindowsSessionId, QV_SEC_MESSAGING, u"Use Windows Session ID", YesForOne)     \
  X(RedirectEnableRedirectPrintingLog, QV_SEC_REDIRECT, u"Enable Redirect Printing Log", YesForOne) \
  X(RedirectPromptTheUser, QV_SEC_REDIRECT, u"Prompt the User", YesForOne)                    \
  X(RedirectUseNumberOfCopies, QV_SEC_REDIRECT, u"Use number of copies", YesForNonZero)       \
  X(RedirectCollatePages, QV_SEC_REDIRECT, u"Collate pages", YesForNonZero)                   \
  X(RedirectPrintAsBitmap, QV_SEC_REDIRECT, u"Print as Bitmap", YesForNonZero)                \
  X(RedirectContentBasedRedirection, QV_SEC_REDIRECT, u"Content Based Redirection", YesForNonZero)

// DWORD, returned by the getter: X(name, section, value name, default, boolean, lowest, highest)
#define QV_DWORD_SETTINGS(X)                                                                     \
  X(PagePrintSelectedPagesOnly, QV_SEC_PAGE, u"Print Selected Pages Only", 0, true, 0, kAnyValue) \
  X(PageRemoveBlankPages, QV_SEC_PAGE, u"Remove Blank Pages", 0, true, 0, kAnyValue)            \
  X(PageTrimWhitespaceByGrayscale, QV_SEC_PAGE, u"Trim Whitespace Based on Grayscale Intensity", \
    0, true, 0, kAnyValue)                                                                      \
  X(PageGrayscaleIntensityForTrimming, QV_SEC_PAGE, u"Grayscale Intensity for Trimming", 0,     \
    false, 0, kAnyValue)                                                                        \
  X(PageCropPage, QV_SEC_PAGE, u"Crop Page", 0, true, 0, kAnyValue)                             \
  X(PageCropMode, QV_SEC_PAGE, u"Crop Mode", 0, false, 0, 1)                                    \
  X(PageSplitDocument, QV_SEC_PAGE, u"Split Document", 0, true, 0, kAnyValue)                   \
  X(PageStartNewFileAfterPage, QV_SEC_PAGE, u"Start New File After Page", 0, false, 0, kAnyValue) \
  X(PageForcePaperEnabled, QV_SEC_PAGE, u"Force Paper Enabled", 0, true, 0, kAnyValue)          \
  X(PageForceDpiEnabled, QV_SEC_PAGE, u"Force DPI Enabled", 0, true, 0, kAnyValue)              \
  X(PageForcePaperSize, QV_SEC_PAGE, u"Force Paper Size", 1, false, 0, kAnyValue)               \
  X(PageForcePaperWidth, QV_SEC_PAGE, u"Force Paper Width", 2159, false, 0, kAnyValue)          \
  X(PageForcePaperHeight, QV_SEC_PAGE, u"Force Paper Height", 2794, false, 0, kAnyValue)        \
  X(PageForcePaperXDpi, QV_SEC_PAGE, u"Force Paper X DPI", 300, false, 0, kAnyValue)            \
  X(PageForcePaperYDpi, QV_SEC_PAGE, u"Force Paper Y DPI", 300, false, 0, kAnyValue)            \
  X(PageForcePaperWidthInPixels, QV_SEC_PAGE, u"Force Paper Width in Pixels", 2550, false, 0,   \
    kAnyValue)                                                                                  \
  X(PageForcePaperHeightInPixels, QV_SEC_PAGE, u"Force Paper Height in Pixels", 3300, false, 0, \
    kAnyValue)                                                                                  \
  X(PageAntialiasing, QV_SEC_PAGE, u"Antialiasing", 4, false, 0, 4)

// DWORD, read into an int by the getter (always TRUE): X(name, section, value name, default,
// lowest, highest)
#define QV_DWORD_OUT_SETTINGS(X)                                                                \
  X(RedirectPrinterCount, QV_SEC_REDIRECT, u"Printer count", 0, 0, kNonNegative)               \
  X(RedirectPrintingScalingMode, QV_SEC_REDIRECT, u"Redirect Printing Scaling Mode", 0, 0, 1)  \
  X(RedirectNumberOfCopies, QV_SEC_REDIRECT, u"Number of copies", 1, 1, 999)

// Numbered text lists: X(name, section, value-name format with one %d for index + 1)
#define QV_LIST_SETTINGS(X)                                             \
  X(PdfForceEmbedFont, QV_SEC_PDF_FORCE, u"Font %d")                   \
  X(PdfForbidEmbedFont, QV_SEC_PDF_FORBID, u"Font %d")                 \
  X(HtmlForceEmbedFont, QV_SEC_HTML_FORCE, u"Font %d")                 \
  X(HtmlForbidEmbedFont, QV_SEC_HTML_FORBID, u"Font %d")

// PDF passwords (REG_SZ in the PDF password form): X(name, section, value name)
#define QV_PDF_PASSWORD_SETTINGS(X)                                              \
  X(PdfDocumentUserPassword, QV_SEC_PDF, u"Document User Password")             \
  X(PdfDocumentOwnerPassword, QV_SEC_PDF, u"Document Owner Password")
