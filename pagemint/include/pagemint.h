// Pagemint: the PDF library's flat functions, with C linkage for outside callers.
//
// A handle is a 32-bit number that names one live document object; 0, all ones and any
// number not handed out by pdf_Init_PDF (or already released) are invalid (error 2).
// Bitmaps cross this boundary as packed device-independent bitmaps in movable global memory.
// Results are 0 for success or an error code whose text pdf_GetLastPDFErrorText gives, unless
// a function says otherwise.
#pragma once

#include <win/types.h>

using PDFHANDLE = DWORD;

// Numeric codes of the image compression choice (an enumeration value or one flag bit).
inline constexpr DWORD PDF_COMPRESSION_NONE = 0;
inline constexpr DWORD PDF_COMPRESSION_FLATE = 4;
inline constexpr DWORD PDF_COMPRESSION_RUNLENGTH = 5;
inline constexpr DWORD PDF_COMPRESSION_CCITT = 6;
inline constexpr DWORD PDF_COMPRESSION_JPEG = 7;

// Size of the buffer that pdf_GetLastPDFErrorText fills (terminator included).
inline constexpr DWORD PDF_ERROR_TEXT_SIZE = 512;

extern "C" {

DWORD WINAPI pdf_Init_PDF(PDFHANDLE* handle);
DWORD WINAPI pdf_Release_PDF(PDFHANDLE h);
DWORD WINAPI pdf_PDF_GetLastError(PDFHANDLE h);
DWORD WINAPI pdf_GetLastPDFErrorText(PDFHANDLE h, char* text);

DWORD WINAPI pdf_CreatePDF(PDFHANDLE h, LPCSTR path);
DWORD WINAPI pdf_CreatePDFW(PDFHANDLE h, LPCWSTR path);
DWORD WINAPI pdf_CreatePDFInMemory(PDFHANDLE h, BYTE* document, DWORD size);
DWORD WINAPI pdf_SaveDIBAsPDFPage(PDFHANDLE h, HGLOBAL bitmap, LPCSTR codecLibrary);
DWORD WINAPI pdf_SaveDIBAsPDFPageW(PDFHANDLE h, HGLOBAL bitmap, LPCWSTR codecLibrary);
DWORD WINAPI pdf_SaveDIBAsColorPDFPage(PDFHANDLE h, HGLOBAL bitmap, LPCSTR codecLibrary,
                                       DWORD compression, DWORD quality);
DWORD WINAPI pdf_SaveDIBAsColorPDFPageW(PDFHANDLE h, HGLOBAL bitmap, LPCWSTR codecLibrary,
                                        DWORD compression, DWORD quality);
DWORD WINAPI pdf_FinishPDF(PDFHANDLE h);
DWORD WINAPI pdf_FinishPDFInMemory(PDFHANDLE h, BYTE** document, DWORD* size);
DWORD WINAPI pdf_FreePDFInMemory(BYTE* document);
void WINAPI pdf_ClosePDFFile(PDFHANDLE h);
DWORD WINAPI pdf_ClosePDFInMemory(PDFHANDLE h);
// The page count itself, 0 for an invalid handle.
DWORD WINAPI pdf_GetNumberOfPages(PDFHANDLE h);

DWORD WINAPI pdf_OpenPDFFile(PDFHANDLE h, LPCSTR path);
DWORD WINAPI pdf_OpenPDFFileW(PDFHANDLE h, LPCWSTR path);
DWORD WINAPI pdf_OpenPDFInMemory(PDFHANDLE h, const BYTE* document, DWORD size);
// A bitmap handle, 0 on failure.
HGLOBAL WINAPI pdf_LoadImageFromPDF(PDFHANDLE h, DWORD page);
HGLOBAL WINAPI pdf_LoadPDFIntoDIB(LPCSTR path, DWORD page);
HGLOBAL WINAPI pdf_LoadPDFIntoDIBW(LPCWSTR path, DWORD page);
HGLOBAL WINAPI pdf_LoadPDFIntoDIBInMemory(const BYTE* document, DWORD size, DWORD page);
// The page count, -1 when the document could not be opened.
int WINAPI GetNumberOfPagesInPDFFile(LPCSTR path);
int WINAPI GetNumberOfPagesInPDFFileW(LPCWSTR path);
int WINAPI GetNumberOfPagesInPDFInMemory(const BYTE* document, DWORD size);

DWORD WINAPI pdf_SaveDIBToPDF(LPCSTR path, HGLOBAL bitmap, LPCSTR codecLibrary,
                              DWORD compression, DWORD quality);
DWORD WINAPI pdf_SaveDIBToPDFW(LPCWSTR path, HGLOBAL bitmap, LPCWSTR codecLibrary,
                               DWORD compression, DWORD quality);
DWORD WINAPI pdf_SaveDIBToPDFInMemory(BYTE** document, DWORD* size, HGLOBAL bitmap,
                                      LPCWSTR codecLibrary, DWORD compression, DWORD quality);

DWORD WINAPI pdf_GetTitleA(PDFHANDLE h, LPSTR text, DWORD* size);
DWORD WINAPI pdf_GetTitleW(PDFHANDLE h, LPWSTR text, DWORD* size);
DWORD WINAPI pdf_GetAuthorA(PDFHANDLE h, LPSTR text, DWORD* size);
DWORD WINAPI pdf_GetAuthorW(PDFHANDLE h, LPWSTR text, DWORD* size);
DWORD WINAPI pdf_GetSubjectA(PDFHANDLE h, LPSTR text, DWORD* size);
DWORD WINAPI pdf_GetSubjectW(PDFHANDLE h, LPWSTR text, DWORD* size);
DWORD WINAPI pdf_GetKeywordsA(PDFHANDLE h, LPSTR text, DWORD* size);
DWORD WINAPI pdf_GetKeywordsW(PDFHANDLE h, LPWSTR text, DWORD* size);
DWORD WINAPI pdf_SetTitleA(PDFHANDLE h, LPCSTR text);
DWORD WINAPI pdf_SetTitleW(PDFHANDLE h, LPCWSTR text);
DWORD WINAPI pdf_SetAuthorA(PDFHANDLE h, LPCSTR text);
DWORD WINAPI pdf_SetAuthorW(PDFHANDLE h, LPCWSTR text);
DWORD WINAPI pdf_SetSubjectA(PDFHANDLE h, LPCSTR text);
DWORD WINAPI pdf_SetSubjectW(PDFHANDLE h, LPCWSTR text);
DWORD WINAPI pdf_SetKeywordsA(PDFHANDLE h, LPCSTR text);
DWORD WINAPI pdf_SetKeywordsW(PDFHANDLE h, LPCWSTR text);

int fnCreatePDF();
extern int nCreatePDF;

}  // extern "C"
