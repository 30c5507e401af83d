// The flat functions of the library (the writer's and the document information's).
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api_internal.h"
#include "virtual_file.h"
#include "writer_internal.h"

using namespace pagemint;

namespace {

// Whatever escapes a wrapped call, of any exception type, is reported as this memory error,
// because Guarded catches everything.
constexpr DWORD kFailure = kErrMemory;  // what an exception inside the library answers

// Runs f on the live object behind h, or answers 2.
template <class F>
DWORD WithDocument(PDFHANDLE h, F&& f) {
  // The lookup runs inside the guard, so an exception from the handle table or from f comes back
  // as kFailure and never crosses the C boundary.
  return Guarded<DWORD>(kFailure, [&]() -> DWORD {
    CCreatePDF* pdf = LookupDocument(h);
    // Zero, all-ones and unknown handles stop here, before f runs.
    if (!pdf) return kErrInvalidHandle;
    return f(*pdf);
  });
}

// An ANSI argument as UTF-16 for the W form; null stays null.
struct Wide {
  // isNull comes from the pointer itself, so get() gives null for a null argument whatever
  // FromAnsi returns for it.
  explicit Wide(LPCSTR text) : isNull(text == nullptr), value(FromAnsi(text)) {}
  // The pointer lives only as long as this Wide. Every caller here builds the Wide inside the same
  // call expression that uses the pointer.
  LPCWSTR get() const { return isNull ? nullptr : value.c_str(); }
  bool isNull;
  std::u16string value;
};

// Loading calls the process's entry notification: the library says it is there, to the
// debugger only. The host's standard output belongs to the host (console programs write
// their data there).
BOOL DllMain(HINSTANCE, DWORD, LPVOID) {
  OutputDebugStringA("Pagemint DLLMain end");
  return TRUE;
}

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

// The load and unload hooks call DllMain with the attach and detach reasons, the way the Windows
// loader would.
__attribute__((constructor)) void OnLoad() { DllMain(nullptr, kProcessAttach, nullptr); }
__attribute__((destructor)) void OnUnload() { DllMain(nullptr, kProcessDetach, nullptr); }

// The length of an existing file, none when there is no file to open.
std::optional<std::uint64_t> FileLength(LPCWSTR path) {
  // The file is opened for reading and shares both read and write, so a file open elsewhere can
  // still be measured. OPEN_EXISTING makes a missing file answer none instead of creating one.
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  const BOOL ok = GetFileSizeEx(f, &size);
  CloseHandle(f);
  // A failed size query or a negative size counts as no file, so a caller never cuts back to a
  // length that was not read.
  if (!ok || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

void CutBack(LPCWSTR path, std::uint64_t length) {
  const std::optional<std::uint64_t> now = FileLength(path);
  // CutBack only ever shrinks. If the file is gone, or is no longer than length, it is left alone.
  // For example, a file with an old length of 4096 that is now 6000 bytes is cut back to 4096.
  if (!now || *now <= length) return;
  HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  // SetEndOfFile truncates at the current file pointer, so it runs only after the pointer is
  // placed at length. If the seek fails, the file stays whole.
  if (SetFilePointerEx(f, at, nullptr, FILE_BEGIN)) SetEndOfFile(f);
  CloseHandle(f);
}

}  // namespace

extern "C" {

int nCreatePDF = 0;

int fnCreatePDF() { return 42; }

DWORD WINAPI pdf_Init_PDF(PDFHANDLE* handle) {
  if (!handle) return kErrInvalidHandle;
  // The unique_ptr owns the object until the table holds it. It is released only once a nonzero
  // handle is issued, so a failed insert or an exception frees the object and leaves *handle
  // untouched.
  return Guarded<DWORD>(kFailure, [&]() -> DWORD {
    auto pdf = std::make_unique<CCreatePDF>();
    PDFHANDLE h = InsertDocument(pdf.get());
    if (!h) return kErrMemory;
    pdf.release();
    *handle = h;
    return kNoError;
  });
}

DWORD WINAPI pdf_Release_PDF(PDFHANDLE h) {
  return Guarded<DWORD>(kFailure, [&]() -> DWORD {
    // The handle is taken out of the table before the object is closed and deleted. A second
    // release of the same handle then finds nothing and answers kErrInvalidHandle.
    CCreatePDF* pdf = RemoveDocument(h);
    if (!pdf) return kErrInvalidHandle;
    pdf->ClosePDFFile();
    delete pdf;
    return kNoError;
  });
}

DWORD WINAPI pdf_PDF_GetLastError(PDFHANDLE h) {
  // This answers the object's stored code as it is, not through Result.
  return WithDocument(h, [](CCreatePDF& pdf) { return pdf.PDF_GetLastError(); });
}

DWORD WINAPI pdf_GetLastPDFErrorText(PDFHANDLE h, char* text) {
  return WithDocument(h, [&](CCreatePDF& pdf) -> DWORD { return pdf.GetLastPDFErrorText(text); });
}

DWORD WINAPI pdf_CreatePDFW(PDFHANDLE h, LPCWSTR path) {
  // Result turns FALSE into the object's LastError, or kErrSystem when that is 0, so a failure
  // never reads as kNoError.
  return WithDocument(h, [&](CCreatePDF& pdf) { return Result(pdf.CreatePDFW(path), pdf); });
}

DWORD WINAPI pdf_CreatePDF(PDFHANDLE h, LPCSTR path) {
  // The conversion happens inside the guard, so an exception while building the wide path also
  // answers kFailure.
  return Guarded<DWORD>(kFailure, [&] { return pdf_CreatePDFW(h, Wide(path).get()); });
}

DWORD WINAPI pdf_CreatePDFInMemory(PDFHANDLE h, BYTE* document, DWORD size) {
  return WithDocument(
      h, [&](CCreatePDF& pdf) { return Result(pdf.CreatePDFInMemory(document, size), pdf); });
}

DWORD WINAPI pdf_SaveDIBAsColorPDFPageW(PDFHANDLE h, HGLOBAL bitmap, LPCWSTR codecLibrary,
                                        DWORD compression, DWORD quality) {
  return WithDocument(h, [&](CCreatePDF& pdf) -> DWORD {
    // A null or invalid bitmap handle is refused before the member runs.
    if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return kErrInvalidHandle;
    return Result(pdf.SaveDIBAsColorPDFPageW(bitmap, codecLibrary, compression, quality), pdf);
  });
}

DWORD WINAPI pdf_SaveDIBAsColorPDFPage(PDFHANDLE h, HGLOBAL bitmap, LPCSTR codecLibrary,
                                       DWORD compression, DWORD quality) {
  return Guarded<DWORD>(kFailure, [&] {
    return pdf_SaveDIBAsColorPDFPageW(h, bitmap, Wide(codecLibrary).get(), compression, quality);
  });
}

DWORD WINAPI pdf_SaveDIBAsPDFPageW(PDFHANDLE h, HGLOBAL bitmap, LPCWSTR codecLibrary) {
  // The plain form is the colour form with CCITT compression and a quality of 0.
  return pdf_SaveDIBAsColorPDFPageW(h, bitmap, codecLibrary, PDF_COMPRESSION_CCITT, 0);
}

DWORD WINAPI pdf_SaveDIBAsPDFPage(PDFHANDLE h, HGLOBAL bitmap, LPCSTR codecLibrary) {
  return Guarded<DWORD>(kFailure, [&] {
    return pdf_SaveDIBAsPDFPageW(h, bitmap, Wide(codecLibrary).get());
  });
}

DWORD WINAPI pdf_FinishPDF(PDFHANDLE h) {
  return WithDocument(h, [](CCreatePDF& pdf) { return Result(pdf.FinishPDF(), pdf); });
}

DWORD WINAPI pdf_FinishPDFInMemory(PDFHANDLE h, BYTE** document, DWORD* size) {
  return WithDocument(
      h, [&](CCreatePDF& pdf) { return Result(pdf.FinishPDFInMemory(document, size), pdf); });
}

DWORD WINAPI pdf_FreePDFInMemory(BYTE* document) {
  // The block goes to std::free, so only memory from the C allocator may be passed. A null pointer
  // does nothing.
  std::free(document);
  return kNoError;
}

void WINAPI pdf_ClosePDFFile(PDFHANDLE h) {
  // The function returns nothing, so an unknown handle or a failure passes silently.
  WithDocument(h, [](CCreatePDF& pdf) -> DWORD {
    pdf.ClosePDFFile();
    return kNoError;
  });
}

DWORD WINAPI pdf_ClosePDFInMemory(PDFHANDLE h) {
  WithDocument(h, [](CCreatePDF& pdf) -> DWORD {
    pdf.ClosePDFFileInMemory(nullptr, nullptr);
    return kNoError;
  });
  return kNoError;
}

DWORD WINAPI pdf_GetNumberOfPages(PDFHANDLE h) {
  // The function answers 0 both for an unknown handle and for an exception.
  return Guarded<DWORD>(0, [&]() -> DWORD {
    CCreatePDF* pdf = LookupDocument(h);
    return pdf ? pdf->GetNumberOfPages() : 0;
  });
}

DWORD WINAPI pdf_SaveDIBToPDFW(LPCWSTR path, HGLOBAL bitmap, LPCWSTR codecLibrary,
                               DWORD compression, DWORD quality) {
  return Guarded<DWORD>(kFailure, [&]() -> DWORD {
    // The object is made before the argument checks. The unique_ptr frees it on every return.
    auto pdf = std::make_unique<CCreatePDF>();
    if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return kErrInvalidHandle;
    if (!path || !*path) return kErrNullPointer;
    // A failed save leaves the path as it found it: a file it created is removed, a file it
    // appended to is cut back to its old length (appending only ever writes behind it).
    const std::optional<std::uint64_t> oldLength = FileLength(path);
    DWORD result;
    // This call either creates the path or appends to it. The AppendMode and InputFile values read
    // right after it tell which one happened, so only a file this call opened fresh counts as
    // ours.
    const BOOL created = pdf->CreatePDFW(path);
    const bool ours = !pdf->AppendMode && pdf->InputFile != kNoFile;
    if (!created) {
      result = Result(FALSE, *pdf);
    } else if (!pdf->SaveDIBAsColorPDFPageW(bitmap, codecLibrary, compression, quality)) {
      result = Result(FALSE, *pdf);
    } else {
      result = Result(pdf->FinishPDF(), *pdf);
    }
    // The file is closed before any delete or cut-back, so this object holds no handle on the path
    // while it is changed.
    pdf->ClosePDFFile();
    if (result != kNoError) {
      if (ours) {
        DeleteFileW(path);
      } else if (oldLength) {
        // An existing file that was appended to is shrunk back. When the path did not exist before
        // and was not created, oldLength is none and nothing is touched.
        CutBack(path, *oldLength);
      }
    }
    return result;
  });
}

DWORD WINAPI pdf_SaveDIBToPDF(LPCSTR path, HGLOBAL bitmap, LPCSTR codecLibrary, DWORD compression,
                              DWORD quality) {
  return Guarded<DWORD>(kFailure, [&] {
    return pdf_SaveDIBToPDFW(Wide(path).get(), bitmap, Wide(codecLibrary).get(), compression,
                             quality);
  });
}

DWORD WINAPI pdf_SaveDIBToPDFInMemory(BYTE** document, DWORD* size, HGLOBAL bitmap,
                                      LPCWSTR codecLibrary, DWORD compression, DWORD quality) {
  return Guarded<DWORD>(kFailure, [&]() -> DWORD {
    auto pdf = std::make_unique<CCreatePDF>();
    if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return kErrInvalidHandle;
    if (!document || !size) return kErrNullPointer;
    DWORD result;
    // The caller's *document and *size go in as they were passed.
    if (!pdf->CreatePDFInMemory(*document, *size)) {
      result = Result(FALSE, *pdf);
    } else if (!pdf->SaveDIBAsColorPDFPageW(bitmap, codecLibrary, compression, quality)) {
      result = Result(FALSE, *pdf);
      // After a failed page the document is still finished before it is closed. FinishPDF's own
      // outcome is dropped, so the page's error code is the one returned.
      pdf->FinishPDF();
    } else {
      // Only on success are *document and *size replaced with the finished buffer.
      result = Result(pdf->FinishPDFInMemory(document, size), *pdf);
    }
    // Every path closes the object, whether or not the steps before succeeded.
    pdf->ClosePDFFile();
    return result;
  });
}

// ---- Document information ----

#define PAGEMINT_INFO_FUNCTIONS(Name)                                                        \
  DWORD WINAPI pdf_Set##Name##W(PDFHANDLE h, LPCWSTR text) {                                 \
    return WithDocument(h, [&](CCreatePDF& pdf) { return Result(pdf.Set##Name##W(text), pdf); }); \
  }                                                                                          \
  DWORD WINAPI pdf_Set##Name##A(PDFHANDLE h, LPCSTR text) {                                  \
    return Guarded<DWORD>(kFailure, [&] { return pdf_Set##Name##W(h, Wide(text).get()); });  \
  }                                                                                          \
  DWORD WINAPI pdf_Get##Name##W(PDFHANDLE h, LPWSTR text, DWORD* size) {                     \
    return WithDocument(h, [&](CCreatePDF& pdf) -> DWORD {                                   \
      if (!size) return kErrNullPointer;                                                     \
      return Result(pdf.Get##Name##W(text, size), pdf);                                      \
    });                                                                                      \
  }                                                                                          \
  DWORD WINAPI pdf_Get##Name##A(PDFHANDLE h, LPSTR text, DWORD* size) {                      \
    return WithDocument(h, [&](CCreatePDF& pdf) -> DWORD {                                   \
      if (!size) return kErrNullPointer;                                                     \
      return Result(pdf.Get##Name##A(text, size), pdf);                                      \
    });                                                                                      \
  }

// Each expansion defines four functions. The A setter converts its text and forwards to the W
// setter, while the A getter calls the object's own A getter, so text coming out is not converted
// here. Both getters refuse a null size but pass text through to the object as given.
PAGEMINT_INFO_FUNCTIONS(Title)
PAGEMINT_INFO_FUNCTIONS(Author)
PAGEMINT_INFO_FUNCTIONS(Subject)
PAGEMINT_INFO_FUNCTIONS(Keywords)

#undef PAGEMINT_INFO_FUNCTIONS

}  // extern "C"
