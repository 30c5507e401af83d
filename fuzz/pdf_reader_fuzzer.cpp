// Fuzz target: open a document from memory, count its pages and read the first pages' images
// through the library's flat functions, as an outside program calls them. A failure must
// always leave an error code.
#include <cstddef>
#include <cstdint>

#include <win/windows.h>

#include "pagemint.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Kept loaded, so that the per-call loading of the codecs never unloads them (the leak
  // checker cannot follow thread-local blocks of unloaded libraries).
  LoadLibraryW(u"Jfifops.dll");
  LoadLibraryW(u"Tagops.dll");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xffffffffu) return 0;
  PDFHANDLE h = 0;
  if (pdf_Init_PDF(&h) != 0) return 0;
  const DWORD opened = pdf_OpenPDFInMemory(h, data, static_cast<DWORD>(size));
  if (opened == 0) {
    const DWORD pages = pdf_GetNumberOfPages(h);
    for (DWORD page = 0; page < pages && page < 4; ++page) {
      HGLOBAL dib = pdf_LoadImageFromPDF(h, page);
      if (dib) {
        GlobalFree(dib);
      } else if (pdf_PDF_GetLastError(h) == 0) {
        __builtin_trap();  // a failure without an error code
      }
    }
  } else if (size > 0 && pdf_PDF_GetLastError(h) == 0) {
    __builtin_trap();
  }
  pdf_Release_PDF(h);
  return 0;
}
