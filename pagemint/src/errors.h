// Error codes of the PDF library (the numbers are part of its interface) and their texts.
#pragma once

#include <string>

#include <win/types.h>

namespace pagemint {

enum ErrorCode : DWORD {
  kNoError = 0,
  kErrSystem = 1,             // the text is the system's message for the thread's last error
  kErrInvalidHandle = 2,
  kErrFileExists = 3,
  kErrImageSize = 4,
  kErrBitsPerPixel = 5,
  kErrNullPointer = 7,
  kErrZeroBytes = 8,
  kErrDpi = 9,
  kErrMemory = 10,
  kErrObjectExists = 11,
  kErrDocumentLimit = 12,     // the page limit, or the object table is full
  kErrResourceKind = 13,
  kErrZeroLength = 14,
  kErrFilter = 15,
  kErrNegative = 16,
  kErrTempFolder = 17,
  kErrTempFile = 18,
  kErrTiffCodec = 19,
  kErrEncoding = 20,
  kErrJpegCodec = 21,
  kErrInvalidParameter = 22,
  kErrOpenFile = 23,
  kErrNotPdf = 24,
  kErrReadFile = 26,
  kErrNotInitialized = 32,
  kErrInsufficientBuffer = 35,
  kErrNewPageObject = 40,     // a new document would be finished without a page
};

// The ANSI text of a code (code 1: the system's message for the calling thread's last error).
std::string ErrorTextA(DWORD code);
// The same text as UTF-16, at most 512 units.
std::u16string ErrorTextW(DWORD code);

}  // namespace pagemint
