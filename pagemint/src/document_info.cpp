// The four document-information texts of a document object.
#include <cstring>

#include "document_info.h"
#include "errors.h"
#include "writer_internal.h"

using namespace pagemint;

namespace {

using TextField = std::u16string DocumentInfo::*;

// Copies `text` into whichever of the record's four texts `field` points to. The null text is
// checked before the missing record, so a null text reports kErrNullPointer even when the document
// has no record. Returns 1, or 0 with LastError set.
BOOL SetText(CCreatePDF& pdf, TextField field, LPCWSTR text) {
  if (!text) {
    pdf.LastError = kErrNullPointer;
    return 0;
  }
  if (!pdf.DocInfo) {
    pdf.LastError = kErrInvalidHandle;
    return 0;
  }
  pdf.DocInfo->*field = text;
  return 1;
}

// The null check comes before FromAnsi, so a null text never reaches the conversion. The converted
// copy then takes the same path as a wide text.
BOOL SetTextA(CCreatePDF& pdf, TextField field, LPCSTR text) {
  if (!text) {
    pdf.LastError = kErrNullPointer;
    return 0;
  }
  std::u16string wide = FromAnsi(text);
  return SetText(pdf, field, wide.c_str());
}

// Follows the ask-then-fill pattern. On entry `*size` is the buffer's capacity in WCHARs. Once the
// record and `size` exist, `*size` always leaves holding the length including the terminator. A
// null `out` is a plain query and succeeds. For example, "Abc" needs 4: with a capacity of 3 the
// call fails with kErrInsufficientBuffer and `*size` still becomes 4.
BOOL GetText(CCreatePDF& pdf, TextField field, LPWSTR out, DWORD* size) {
  if (!pdf.DocInfo) {
    pdf.LastError = kErrInvalidHandle;
    return 0;
  }
  if (!size) {
    pdf.LastError = kErrNullPointer;
    return 0;
  }
  const std::u16string& text = pdf.DocInfo->*field;
  DWORD given = *size;
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  *size = needed;
  if (!out) return 1;
  if (needed > given) {
    pdf.LastError = kErrInsufficientBuffer;
    return 0;
  }
  std::memcpy(out, text.c_str(), needed * sizeof(WCHAR));
  return 1;
}

// Works the same as GetText, but the count is in bytes of the text ToAnsi gives, terminator
// included, not in WCHARs of the stored text. A caller must therefore ask the size through this
// function for an ANSI buffer.
BOOL GetTextA(CCreatePDF& pdf, TextField field, LPSTR out, DWORD* size) {
  if (!pdf.DocInfo) {
    pdf.LastError = kErrInvalidHandle;
    return 0;
  }
  if (!size) {
    pdf.LastError = kErrNullPointer;
    return 0;
  }
  std::string text = ToAnsi(pdf.DocInfo->*field);
  DWORD given = *size;
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  *size = needed;
  if (!out) return 1;
  if (needed > given) {
    pdf.LastError = kErrInsufficientBuffer;
    return 0;
  }
  std::memcpy(out, text.c_str(), needed);
  return 1;
}

}  // namespace

// The member pointer picks which of the four texts each setter and getter works on. All of them
// share the checks and error codes above.
BOOL CCreatePDF::SetTitleW(LPCWSTR t) { return SetText(*this, &DocumentInfo::Title, t); }
BOOL CCreatePDF::SetAuthorW(LPCWSTR t) { return SetText(*this, &DocumentInfo::Author, t); }
BOOL CCreatePDF::SetSubjectW(LPCWSTR t) { return SetText(*this, &DocumentInfo::Subject, t); }
BOOL CCreatePDF::SetKeywordsW(LPCWSTR t) { return SetText(*this, &DocumentInfo::Keywords, t); }
BOOL CCreatePDF::SetTitleA(LPCSTR t) { return SetTextA(*this, &DocumentInfo::Title, t); }
BOOL CCreatePDF::SetAuthorA(LPCSTR t) { return SetTextA(*this, &DocumentInfo::Author, t); }
BOOL CCreatePDF::SetSubjectA(LPCSTR t) { return SetTextA(*this, &DocumentInfo::Subject, t); }
BOOL CCreatePDF::SetKeywordsA(LPCSTR t) { return SetTextA(*this, &DocumentInfo::Keywords, t); }

BOOL CCreatePDF::GetTitleW(LPWSTR t, DWORD* n) { return GetText(*this, &DocumentInfo::Title, t, n); }
BOOL CCreatePDF::GetAuthorW(LPWSTR t, DWORD* n) {
  return GetText(*this, &DocumentInfo::Author, t, n);
}
BOOL CCreatePDF::GetSubjectW(LPWSTR t, DWORD* n) {
  return GetText(*this, &DocumentInfo::Subject, t, n);
}
BOOL CCreatePDF::GetKeywordsW(LPWSTR t, DWORD* n) {
  return GetText(*this, &DocumentInfo::Keywords, t, n);
}
BOOL CCreatePDF::GetTitleA(LPSTR t, DWORD* n) { return GetTextA(*this, &DocumentInfo::Title, t, n); }
BOOL CCreatePDF::GetAuthorA(LPSTR t, DWORD* n) {
  return GetTextA(*this, &DocumentInfo::Author, t, n);
}
BOOL CCreatePDF::GetSubjectA(LPSTR t, DWORD* n) {
  return GetTextA(*this, &DocumentInfo::Subject, t, n);
}
BOOL CCreatePDF::GetKeywordsA(LPSTR t, DWORD* n) {
  return GetTextA(*this, &DocumentInfo::Keywords, t, n);
}

// Unlike SetTitleW and the other BOOL setters, these return nothing and set no LastError. A
// missing record or a null text is silently ignored.
void CCreatePDF::SetTitle(LPCWSTR t) {
  if (DocInfo && t) DocInfo->Title = t;
}
void CCreatePDF::SetAuthor(LPCWSTR t) {
  if (DocInfo && t) DocInfo->Author = t;
}
void CCreatePDF::SetSubject(LPCWSTR t) {
  if (DocInfo && t) DocInfo->Subject = t;
}
void CCreatePDF::SetKeywords(LPCWSTR t) {
  if (DocInfo && t) DocInfo->Keywords = t;
}
