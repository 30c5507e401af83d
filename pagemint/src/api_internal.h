// What the flat functions share: the table of live document handles and the guard that keeps
// exceptions inside the library.
#pragma once

#include <new>

#include <win/types.h>

#include "errors.h"
#include "pagemint.h"
#include "pagemint_class.h"

namespace pagemint {

// Enters a new document object; 0 when the table cannot take it.
PDFHANDLE InsertDocument(CCreatePDF* document);
// The object behind a live handle, or nullptr (0, all ones and unknown numbers).
CCreatePDF* LookupDocument(PDFHANDLE handle);
// Removes the handle and hands its object back, or nullptr.
CCreatePDF* RemoveDocument(PDFHANDLE handle);

// Runs f, answering `failure` if anything escapes it.
template <class R, class F>
R Guarded(R failure, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return failure;
  }
}

// The flat result of a member: 0 for success, else the object's code (never 0 for a failure).
inline DWORD Result(BOOL ok, const CCreatePDF& pdf) {
  if (ok) return kNoError;
  return pdf.LastError ? pdf.LastError : kErrSystem;
}

}  // namespace pagemint
