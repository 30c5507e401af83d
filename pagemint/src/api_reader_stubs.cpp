// The reading side of the library until the reader lands: every function checks its
// arguments as documented and then refuses, so no caller mistakes it for a success.
//
// The reader replaces this file. It must define: pdf_OpenPDFFile, pdf_OpenPDFFileW,
// pdf_OpenPDFInMemory, pdf_LoadImageFromPDF, pdf_LoadPDFIntoDIB, pdf_LoadPDFIntoDIBW,
// pdf_LoadPDFIntoDIBInMemory, GetNumberOfPagesInPDFFile, GetNumberOfPagesInPDFFileW,
// GetNumberOfPagesInPDFInMemory; the members OpenPDFFile, OpenPDFFileW, OpenPDFFileInMemory,
// BuildObjectListFromFile, LoadImageFromPDF, LoadImageAndInfoFromPDF,
// CreatePagesRootObjectForAppend, WriteXrefForAppend; and pagemint::ReleaseReaderObjects.
#include "api_internal.h"
#include "document_info.h"

using namespace pagemint;

namespace pagemint {
void ReleaseReaderObjects(DocumentInfo& info) {
  info.XRef = nullptr;
  info.StreamCache = nullptr;
}
}  // namespace pagemint

BOOL CCreatePDF::OpenPDFFile(LPCSTR path) {
  LastError = path ? kErrOpenFile : kErrInvalidParameter;
  return 0;
}
BOOL CCreatePDF::OpenPDFFileW(LPCWSTR path) {
  LastError = path ? kErrOpenFile : kErrInvalidParameter;
  return 0;
}
BOOL CCreatePDF::OpenPDFFileInMemory(const BYTE* document, DWORD size) {
  LastError = (document && size) ? kErrOpenFile : kErrInvalidParameter;
  return 0;
}
DWORD CCreatePDF::BuildObjectListFromFile() {
  LastError = kErrReadFile;
  return 0;
}
HGLOBAL CCreatePDF::LoadImageFromPDF(DWORD) {
  LastError = kErrOpenFile;
  return nullptr;
}
HGLOBAL CCreatePDF::LoadImageAndInfoFromPDF(DWORD, DWORD*, DWORD*) {
  LastError = kErrOpenFile;
  return nullptr;
}
BOOL CCreatePDF::CreatePagesRootObjectForAppend() {
  LastError = kErrReadFile;
  return 0;
}
BOOL CCreatePDF::WriteXrefForAppend() {
  LastError = kErrReadFile;
  return 0;
}

extern "C" {

DWORD WINAPI pdf_OpenPDFFileW(PDFHANDLE h, LPCWSTR path) {
  return Guarded<DWORD>(kErrMemory, [&]() -> DWORD {
    CCreatePDF* pdf = LookupDocument(h);
    if (!pdf || !path) return kErrInvalidHandle;
    return Result(pdf->OpenPDFFileW(path), *pdf);
  });
}

DWORD WINAPI pdf_OpenPDFFile(PDFHANDLE h, LPCSTR path) {
  return Guarded<DWORD>(kErrMemory, [&]() -> DWORD {
    CCreatePDF* pdf = LookupDocument(h);
    if (!pdf) return kErrInvalidHandle;
    return Result(pdf->OpenPDFFile(path), *pdf);
  });
}

DWORD WINAPI pdf_OpenPDFInMemory(PDFHANDLE h, const BYTE* document, DWORD size) {
  return Guarded<DWORD>(kErrMemory, [&]() -> DWORD {
    CCreatePDF* pdf = LookupDocument(h);
    if (!pdf) return kErrInvalidHandle;
    if (!document) return kErrNullPointer;
    if (size == 0) return kErrNotPdf;
    return Result(pdf->OpenPDFFileInMemory(document, size), *pdf);
  });
}

HGLOBAL WINAPI pdf_LoadImageFromPDF(PDFHANDLE h, DWORD page) {
  return Guarded<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    CCreatePDF* pdf = LookupDocument(h);
    if (!pdf) return nullptr;
    pdf->LastError = kNoError;
    return pdf->LoadImageFromPDF(page);
  });
}

HGLOBAL WINAPI pdf_LoadPDFIntoDIBW(LPCWSTR, DWORD) { return nullptr; }
HGLOBAL WINAPI pdf_LoadPDFIntoDIB(LPCSTR, DWORD) { return nullptr; }
HGLOBAL WINAPI pdf_LoadPDFIntoDIBInMemory(const BYTE*, DWORD, DWORD) { return nullptr; }
int WINAPI GetNumberOfPagesInPDFFileW(LPCWSTR) { return -1; }
int WINAPI GetNumberOfPagesInPDFFile(LPCSTR) { return -1; }
int WINAPI GetNumberOfPagesInPDFInMemory(const BYTE*, DWORD) { return -1; }

}  // extern "C"
