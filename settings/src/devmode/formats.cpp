// Output format codes: extensions and the rules derived from them.
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include <settings/devmode.h>

#include "devmode/record_access.h"

namespace {

// Extension of each format code 0 to 48, by index.
constexpr const char16_t* kExtensions[] = {
    u"bmp", u"pcx", u"dcx", u"tif", u"tif", u"tif", u"tif", u"tif", u"tif", u"tif",  // 0-9
    u"tif", u"cg4", u"raw", u"raw", u"raw", u"raw", u"jpg", u"jpg", u"emf", u"ica",  // 10-19
    u"pdf", u"tif", u"tif", u"tif", u"png", u"gif", u"htm", u"htm", u"htm", u"htm",  // 20-29
    u"tif", u"gif", u"png", u"jpg", u"bmp", u"pdf", u"pdf", u"htm", u"pdf", u"xml",  // 30-39
    u"pdf", u"pdf", u"tif", u"tif", u"tif", u"tif", u"tif", u"tif", u"mca",          // 40-48
};
// The table needs exactly 49 entries so that each index equals its format code. One missing or
// extra entry would shift the extension of every later code.
static_assert(std::size(kExtensions) == 49);
constexpr char16_t kUnknownExtension[] = u"tmp";

// Inclusive ranges of codes.
struct Range {
  DWORD first;
  DWORD last;
};

// Returns TRUE as soon as the format falls inside any inclusive pair, and FALSE for an empty list.
// For example, 43 tested against {40,42},{44,44} gives FALSE.
BOOL InRanges(DWORD format, std::initializer_list<Range> ranges) {
  for (const Range& r : ranges) {
    if (format >= r.first && format <= r.last) return TRUE;
  }
  return FALSE;
}

constexpr DWORD kFaxFormats[] = {21, 22, 23, 30};

}  // namespace

LPCWSTR GetDefaultExtension(const QuorvaneDEVMODE* pDevMode) {
  const DWORD format = DEVMODE_GetFileFormat(pDevMode);
  // Codes 0 to 48 index the table directly. Any other code, such as 49 or 0xFFFFFFFF, gets "tmp".
  // Both results point to static storage.
  return format < std::size(kExtensions) ? kExtensions[format] : kUnknownExtension;
}

BOOL IsMultipageFormat(DWORD f) {
  // Codes 43, 45 and 47 map to "tif" but are not multipage, so the extension alone does not decide
  // this rule.
  return InRanges(f, {{2, 10}, {20, 23}, {30, 30}, {35, 42}, {44, 44}, {46, 46}, {48, 48}});
}

BOOL CanSavePagesSeparately(DWORD f) {
  // Every code except 39, 42, 44 and 46 returns TRUE, including codes above 48 that have no
  // extension.
  return (f == 39 || f == 42 || f == 44 || f == 46) ? FALSE : TRUE;
}

BOOL IsAppendableFormat(DWORD f) {
  return InRanges(f, {{2, 10}, {20, 23}, {30, 30}, {35, 36}, {38, 38}, {40, 42}, {44, 44},
                      {46, 46}});
}

BOOL IsCoverPageFormat(DWORD f) {
  return InRanges(f, {{3, 10}, {21, 23}, {30, 30}, {36, 36}, {40, 42}, {44, 44}, {46, 46}});
}

BOOL IsPdfCoverPageFormat(DWORD f) { return InRanges(f, {{36, 36}, {40, 41}}); }

BOOL IsTiffCoverPageFormat(DWORD f) { return InRanges(f, {{3, 10}, {21, 23}, {30, 30}}); }

BOOL IsLeafscopeFormat(DWORD f) { return InRanges(f, {{3, 10}, {36, 36}, {38, 38}, {40, 47}}); }

BOOL IsPdfOptionFormat(DWORD f) { return InRanges(f, {{35, 36}, {40, 41}}); }

// The ".pdf" test is letter-case exact and looks only at its first occurrence, as the stored
// cover-page names have always been judged.
BOOL IsCoverPageCompatibleWithFormat(DWORD format, LPCWSTR coverPageFile) {
  // A null or empty name is rejected before any format test runs.
  if (!coverPageFile || coverPageFile[0] == 0) return FALSE;
  constexpr std::u16string_view kPdf = u".pdf";
  const std::u16string_view name(coverPageFile);
  const std::size_t at = name.find(kPdf);
  // "a.pdf" takes the PDF test. "a.PDF" and "a.pdf.pdf" take the TIFF test: the first has no exact
  // match, and the second's first match at index 1 does not end the name.
  if (at != std::u16string_view::npos && at + kPdf.size() == name.size()) {
    return IsPdfCoverPageFormat(format);
  }
  return IsTiffCoverPageFormat(format);
}

void ApplyFaxFormatDefaults(DWORD format, QuorvaneDEVMODE* pDevMode) {
  if (!pDevMode) return;
  bool fax = false;
  // Only codes 21, 22, 23 and 30 count as fax formats here.
  for (DWORD f : kFaxFormats) fax = fax || f == format;
  if (!fax) return;
  constexpr int kFineFax = -6;
  // The output mode, rotation and the fine-fax value -6 for both resolutions are written only when
  // fax output is off. The append bit is set for every fax format either way.
  if (!DEVMODE_IsFaxOutputEnabled(pDevMode)) {
    DEVMODE_SetFaxOutputMode(pDevMode, 0);
    DEVMODE_SetRotatePaperEnabled(pDevMode);
    DEVMODE_SetXDPI(pDevMode, kFineFax);
    DEVMODE_SetYDPI(pDevMode, kFineFax);
  }
  DEVMODE_SetAppendImageEnabled(pDevMode);
}
