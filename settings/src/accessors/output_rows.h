// The application starter, barcode, OCR, header, footer, text stamp, text output,
// troubleshooting and cover page settings, one row each (kinds as in setting_rows.h and
// upload_rows.h). Every row becomes a getter REG_Get<Name> and a setter REG_Set<Name>
// (output_settings.cpp) and a row of the tables the tests walk.
#pragma once

// Every QV_SEC_ value is a section format, not a finished name: its %s stands for the printer key,
// which u"%s" alone names for the numbers read directly under it in output_settings.cpp. This
// section holds only "EXE Name", at most 259 characters.
#define QV_SEC_APPSTARTER u"%s\\Application Starter"
// Only text rows use this section, each with limit 0, so the setters put no length limit on the
// barcode value, the value file or the regular expression files.
#define QV_SEC_BARCODE u"%s\\Barcode Settings"
// Shared by the OCR text, returned-number and DWORD rows, and by "Languages", which
// REG_SetOcrLanguages writes and REG_GetOcrLanguages reads outside the row lists; its number
// switches read as their default when missing or unreadable.
#define QV_SEC_OCR u"%s\\OCR"
// Holds "Header Text" and the band values that QV_BAND_NUMBERS and QV_BAND_DWORDS make with the
// prefix Header, such as "Header Enable" and "Header Offset Units", plus the font values "Header
// Font Height" through "Header Font Facename".
#define QV_SEC_HEADER u"%s\\Header Settings"
// The same layout as the header section with Footer in place of Header: "Footer Text", band values
// such as "Footer Position", and font values beginning "Footer Font". Both bands go through the
// same macros, so a value added there appears in both sections.
#define QV_SEC_FOOTER u"%s\\Footer Settings"
#define QV_SEC_TEXTSTAMP u"%s\\Text Watermark Stamp Settings"
// Holds the text output directory, the four switches written as "Yes" or "No", the DWORD rows for
// margins and line breaks, and "No Page Headers", whose setter writes "No" for a flag of 1.
#define QV_SEC_TEXTOUTPUT u"%s\\Text Output Settings"
// Holds "Debug Logging Directory" as a text without limit and two returned numbers, both
// defaulting to 0 and accepting any value from 0 up to kAnyValue.
#define QV_SEC_TROUBLESHOOTING u"%s\\Troubleshooting Settings"
// Holds the cover page texts and returned numbers; "Show Cover Page Filler" is the only returned
// number in these rows with default 1. A job's own "Default Cover Page" is kept not here but in
// the section "%s\<job id>".
#define QV_SEC_COVERPAGE u"%s\\Cover Page Settings"
// No row uses this section; REG_IsUiSwitchOn reads it by value name and falls back to the section
// "UI Tabs Settings" of the printer's data file, the same name without the %s part.
#define QV_SEC_UITABS u"%s\\UI Tabs Settings"

// Text (T): X(name, section, value name, longest text in characters or 0 for no limit)
#define QV_OUTPUT_TEXT_SETTINGS(X)                                                              \
  X(AppStarterExeName, QV_SEC_APPSTARTER, u"EXE Name", 259)                                    \
  X(BarcodeValue, QV_SEC_BARCODE, u"Value", 0)                                                 \
  X(BarcodeValueFile, QV_SEC_BARCODE, u"Value File", 0)                                        \
  X(BarcodeRegExpFile, QV_SEC_BARCODE, u"RegExp File", 0)                                      \
  X(BarcodeRegExpFormatFile, QV_SEC_BARCODE, u"RegExp Format File", 0)                         \
  X(OcrOutputDirectory, QV_SEC_OCR, u"Output Directory", 259)                                  \
  X(OcrTextEditor, QV_SEC_OCR, u"Text Editor", 259)                                            \
  X(OcrQxOcrDll, QV_SEC_OCR, u"QxOCR.Dll", 259)                                                \
  X(OcrQxOcrxDll, QV_SEC_OCR, u"QxOCRx.Dll", 259)                                              \
  X(HeaderText, QV_SEC_HEADER, u"Header Text", 0)                                              \
  X(FooterText, QV_SEC_FOOTER, u"Footer Text", 0)                                              \
  X(TextStampText, QV_SEC_TEXTSTAMP, u"Text", 0)                                               \
  X(TextOutputDirectory, QV_SEC_TEXTOUTPUT, u"Text Output Directory", 0)                       \
  X(TroubleshootingDebugLoggingDirectory, QV_SEC_TROUBLESHOOTING, u"Debug Logging Directory", 0) \
  X(CoverPageDefaultCoverPage, QV_SEC_COVERPAGE, u"Default Cover Page", 0)                     \
  X(CoverPageFillerDirectory, QV_SEC_COVERPAGE, u"Cover Page Filler Directory", 0)             \
  X(CoverPageCommonFormsDirectory, QV_SEC_COVERPAGE, u"Common Forms Directory", 0)             \
  X(CoverPageUserFormsDirectory, QV_SEC_COVERPAGE, u"User Forms Directory", 0)

// Number returned (Nr): X(name, section, value name, default, lowest, highest)
#define QV_OUTPUT_RETURNED_NUMBER_SETTINGS(X)                                                    \
  X(OcrEnabled, QV_SEC_OCR, u"Enabled", 0, 0, kAnyValue)                                        \
  X(OcrSelectArea, QV_SEC_OCR, u"Select Area", 0, 0, kAnyValue)                                 \
  X(OcrClosingFilter, QV_SEC_OCR, u"Closing Filter", 0, 0, kAnyValue)                           \
  X(OcrOpenOutput, QV_SEC_OCR, u"Open Output", 0, 0, kAnyValue)                                 \
  X(OcrFirstPageOnly, QV_SEC_OCR, u"First Page Only", 0, 0, kAnyValue)                          \
  X(OcrGenerateInMemory, QV_SEC_OCR, u"Generate In Memory", 0, 0, kAnyValue)                    \
  X(TroubleshootingDebugLoggingEnable, QV_SEC_TROUBLESHOOTING, u"Debug Logging Enable", 0, 0,   \
    kAnyValue)                                                                                  \
  X(TroubleshootingIgnoreApplicationDevmode, QV_SEC_TROUBLESHOOTING,                            \
    u"Ignore Application Devmode", 0, 0, kAnyValue)                                             \
  X(CoverPageEnableCoverPage, QV_SEC_COVERPAGE, u"Enable Cover Page", 0, 0, kAnyValue)          \
  X(CoverPageEnableDefaultCoverPage, QV_SEC_COVERPAGE, u"Enable Default Cover Page", 0, 0,      \
    kAnyValue)                                                                                  \
  X(CoverPageShowCoverPageFiller, QV_SEC_COVERPAGE, u"Show Cover Page Filler", 1, 0, kAnyValue) \
  X(CoverPageShowPdfCoverPages, QV_SEC_COVERPAGE, u"Show PDF Cover Pages", 0, 0, kAnyValue)     \
  X(CoverPageStartBeforePrinting, QV_SEC_COVERPAGE, u"Start Before Printing", 0, 0, kAnyValue)

// The header's and footer's numbers (N) and DWORDs (D*), one set per prefix.
#define QV_BAND_NUMBERS(X, P, S)                                                       \
  X(P##Enable, S, u"" #P " Enable", 0, 0, kAnyValue)                                  \
  X(P##Position, S, u"" #P " Position", 0, 0, 2)                                      \
  X(P##BackgroundMode, S, u"" #P " Background Mode", 0, 0, 1)                         \
  X(P##FirstPageOnly, S, u"" #P " First Page Only", 0, 0, kAnyValue)
// For prefix P and section S this makes four DWORD rows whose value names join P and a suffix: u""
// #P " Color" becomes u"Footer Color" for P Footer, the empty u"" making the joined literal a
// UTF-16 one. Only "Offset Units" has default 2 and range 0 to 2. The rows go into
// QV_OUTPUT_DWORD_OUT_SETTINGS, giving REG_GetHeaderColor and the like.
#define QV_BAND_DWORDS(X, P, S)                                                        \
  X(P##Color, S, u"" #P " Color", 0, 0, kAnyValue)                                    \
  X(P##OffsetX, S, u"" #P " Offset X", 0, 0, kAnyValue)                               \
  X(P##OffsetY, S, u"" #P " Offset Y", 0, 0, kAnyValue)                               \
  X(P##OffsetUnits, S, u"" #P " Offset Units", 2, 0, 2)

// Number (N, getter always TRUE): X(name, section, value name, default, lowest, highest)
#define QV_OUTPUT_NUMBER_SETTINGS(X)                                                           \
  QV_BAND_NUMBERS(X, Header, QV_SEC_HEADER)                                                    \
  QV_BAND_NUMBERS(X, Footer, QV_SEC_FOOTER)                                                    \
  X(TextStampTextWatermarkEnable, QV_SEC_TEXTSTAMP, u"Text Watermark Enable", 0, 0, kAnyValue) \
  X(TextStampEnable, QV_SEC_TEXTSTAMP, u"Text Stamp Enable", 0, 0, kAnyValue)                  \
  X(TextStampPosition, QV_SEC_TEXTSTAMP, u"Position", 2, 0, 4)                                 \
  X(TextStampBackgroundMode, QV_SEC_TEXTSTAMP, u"Background Mode", 0, 0, 1)                    \
  X(TextStampFirstPageOnly, QV_SEC_TEXTSTAMP, u"First Page Only", 0, 0, kAnyValue)

// DWORD into an int (D*): X(name, section, value name, default, lowest, highest)
#define QV_OUTPUT_DWORD_OUT_SETTINGS(X)                                       \
  X(OcrAreaUnit, QV_SEC_OCR, u"Area Unit", 1, 1, 3)                          \
  X(OcrFormat, QV_SEC_OCR, u"OCR Format", 0, 0, 1)                           \
  X(OcrAreaTop, QV_SEC_OCR, u"Area Top", 0, 0, kAnyValue)                    \
  X(OcrAreaLeft, QV_SEC_OCR, u"Area Left", 0, 0, kAnyValue)                  \
  X(OcrAreaWidth, QV_SEC_OCR, u"Area Width", 0, 0, kAnyValue)                \
  X(OcrAreaHeight, QV_SEC_OCR, u"Area Height", 0, 0, kAnyValue)              \
  QV_BAND_DWORDS(X, Header, QV_SEC_HEADER)                                   \
  QV_BAND_DWORDS(X, Footer, QV_SEC_FOOTER)                                   \
  X(TextStampColor, QV_SEC_TEXTSTAMP, u"Color", 0, 0, kAnyValue)             \
  X(TextStampOffsetX, QV_SEC_TEXTSTAMP, u"Offset X", 0, 0, kAnyValue)        \
  X(TextStampOffsetY, QV_SEC_TEXTSTAMP, u"Offset Y", 0, 0, kAnyValue)        \
  X(TextStampOffsetUnits, QV_SEC_TEXTSTAMP, u"Offset Units", 2, 0, 2)        \
  X(TextStampRotation, QV_SEC_TEXTSTAMP, u"Rotation", 0, 0, kAnyValue)

// Switch (S): X(name, section, value name, which flags write "Yes")
#define QV_OUTPUT_SWITCH_SETTINGS(X)                                                       \
  X(TextOutputGenerateInMemory, QV_SEC_TEXTOUTPUT, u"Generate In Memory", YesForOne)      \
  X(TextOutputUseLegacyCoordinates, QV_SEC_TEXTOUTPUT, u"Use Legacy Coordinates", YesForOne) \
  X(TextOutputFilterJunkCharacters, QV_SEC_TEXTOUTPUT, u"Filter Junk Characters", YesForOne) \
  X(TextOutputSeparateTextOutputDirectory, QV_SEC_TEXTOUTPUT,                              \
    u"Separate Text Output Directory", YesForOne)

// DWORD returned (D): X(name, section, value name, default, boolean, lowest, highest)
#define QV_OUTPUT_DWORD_SETTINGS(X)                                                            \
  X(TextOutputLineBreaks, QV_SEC_TEXTOUTPUT, u"Line Breaks", 1, false, 0, 3)                  \
  X(TextOutputGlyphConversionMethod, QV_SEC_TEXTOUTPUT, u"Glyph Conversion Method", 0, false,  \
    0, 3)                                                                                      \
  X(TextOutputActionOnExistingFiles, QV_SEC_TEXTOUTPUT, u"Action on Existing Files", 0, false, \
    0, 2)                                                                                      \
  X(TextOutputAddSpace, QV_SEC_TEXTOUTPUT, u"Add Space", 2, false, 0, 3)                       \
  X(TextOutputMarginUnits, QV_SEC_TEXTOUTPUT, u"Margin Units", 0, false, 0, 2)                 \
  X(TextOutputMarginTop, QV_SEC_TEXTOUTPUT, u"Margin Top", 0, false, 0, kAnyValue)             \
  X(TextOutputMarginLeft, QV_SEC_TEXTOUTPUT, u"Margin Left", 0, false, 0, kAnyValue)           \
  X(TextOutputMarginBottom, QV_SEC_TEXTOUTPUT, u"Margin Bottom", 0, false, 0, kAnyValue)       \
  X(TextOutputMarginRight, QV_SEC_TEXTOUTPUT, u"Margin Right", 0, false, 0, kAnyValue)         \
  X(TextOutputCharacterRows, QV_SEC_TEXTOUTPUT, u"Character Rows", 62, false, 0, kAnyValue)    \
  X(TextOutputCharacterColumns, QV_SEC_TEXTOUTPUT, u"Character Columns", 80, false, 0,         \
    kAnyValue)

// The fonts: X(name, section, prefix of the value names)
#define QV_FONT_SETTINGS(X)                     \
  X(HeaderFont, QV_SEC_HEADER, u"Header ")     \
  X(FooterFont, QV_SEC_FOOTER, u"Footer ")     \
  X(TextStampFont, QV_SEC_TEXTSTAMP, u"")
