// The image-PDF options dialog.
#include <drvui/image_pdf_options.h>

#include <algorithm>
#include <iterator>

#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/saveas_options.h>

// Shows a modal dialog that picks an image-PDF compression filter and, for JPEG, a quality level,
// and saves both on OK. ShowImagePdfOptions passes a stack record to ImagePdfOptionsDlgProc, which
// keeps it in GWLP_USERDATA for the helpers. Initialisation reads quality and compression from the
// per-job save-as defaults when perJob is set and a value is stored, and from the DEVMODE
// otherwise. The compression list is built from this table, filtered by colour mode. Scroll bar,
// edit and list change only the record until OK writes it back to the place it was read from.
const PdfFilterRow aPDFFilters[kPdfFilterCount] = {
    {32, 143, 0xF, TRUE},    // no compression
    {64, 144, 0xF, FALSE},   {128, 145, 0xF, FALSE}, {256, 146, 0xF, FALSE},
    {512, 147, 0xF, TRUE},   // the default
    {1024, 148, 0xC, TRUE},  {2048, 149, 0x1, TRUE},  // CCITT fax
    {4096, 150, 0x2, TRUE},  // JPEG
};

// Maps a colour mode to the one bit a row's colour mask must carry: 0 gives 0x1, 1 gives 0x8, 2
// gives 0x4 and 3 gives 0x2. Any mode of 4 or more gives 0, which no mask matches, so no row is
// offered.
DWORD ColourModeMaskBit(DWORD colourMode) {
  constexpr DWORD kBits[] = {0x1, 0x8, 0x4, 0x2};
  return colourMode < std::size(kBits) ? kBits[colourMode] : 0;
}

namespace {

constexpr int kCompressionList = 1066;
constexpr int kQualityLabel = 1008;
constexpr int kQualityEdit = 1009;
constexpr int kQualityScroll = 1018;
// Three digits: the top of the range, 100, must be typeable.
constexpr WPARAM kQualityEditChars = 3;
constexpr int kFilterNameChars = 100;
constexpr int kQualityPage = 10;

ImagePdfOptionsRecord* RecordOf(HWND dialog) {
  return reinterpret_cast<ImagePdfOptionsRecord*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// Clamps first and stores the clamped value, so the scroll bar, the edit and r->quality agree; a
// thumb position or typed number out of range is pulled to the nearest end.
void ShowQuality(HWND dialog, ImagePdfOptionsRecord* r, int quality) {
  r->quality = std::clamp(quality, kImageQualityMin, kImageQualityMax);
  SendDlgItemMessageW(dialog, kQualityScroll, SBM_SETRANGE, kImageQualityMin, kImageQualityMax);
  SendDlgItemMessageW(dialog, kQualityScroll, SBM_SETPOS, static_cast<WPARAM>(r->quality), TRUE);
  SetDlgItemInt(dialog, kQualityEdit, static_cast<UINT>(r->quality), FALSE);
}

void EnableQuality(HWND dialog, const ImagePdfOptionsRecord* r) {
  // Quality applies only to JPEG; any other filter greys out the label, edit and scroll bar.
  const BOOL jpeg = r->compression == kPdfFilterJpeg ? TRUE : FALSE;
  for (int id : {kQualityLabel, kQualityEdit, kQualityScroll}) EnableWindow(GetDlgItem(dialog, id), jpeg);
}

void FillPDFCompressionCombo(HWND dialog, ImagePdfOptionsRecord* r) {
  int stored = 0;
  WORD current = 0;
  // A stored per-job default wins; otherwise, or when none is stored, the DEVMODE's flags give the
  // current code.
  if (r->perJob && REG_GetSaveAsDefaultInt(r->devmode, kSaveAsOptionImageCompression, &stored))
    current = static_cast<WORD>(stored);
  else
    current = DEVMODE_GetPdfFlags(r->devmode);
  const DWORD bit = ColourModeMaskBit(r->colourMode);
  HWND list = GetDlgItem(dialog, kCompressionList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  LRESULT selected = CB_ERR, fallback = CB_ERR;
  for (const PdfFilterRow& row : aPDFFilters) {
    // Rows switched off in the table, or whose mask lacks this colour mode's bit, are not offered;
    // a mask of 0xC, for example, is offered to modes whose bit is 0x8 or 0x4.
    if (!row.enabled || !(row.colourMask & bit)) continue;
    WCHAR name[kFilterNameChars] = {};
    LoadStringW(r->resources, row.stringId, name, kFilterNameChars);
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at < 0) continue;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), row.nPDFFilterType);
    if (row.nPDFFilterType == current) selected = at;
    if (row.nPDFFilterType == kPdfFilterDefault) fallback = at;
  }
  // The stored code is selected if it was offered, else the default filter's row; CB_ERR remains
  // only when the default row was filtered out too.
  const LRESULT chosen = selected != CB_ERR ? selected : fallback;
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
  // Without an offered row (a colour mode of no known depth) the stored code is kept.
  r->compression = chosen != CB_ERR
                       ? static_cast<WORD>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(chosen), 0))
                       : current;
}

// The typed quality within its range; an empty or unreadable edit keeps the quality shown last.
int TypedQuality(HWND dialog, const ImagePdfOptionsRecord* r) {
  int typed = 0;
  WCHAR text[8] = {};
  GetDlgItemTextW(dialog, kQualityEdit, text, static_cast<int>(std::size(text)));
  if (!text[0] || !IsIntegerText(text) || !GetDlgItemNumber(dialog, kQualityEdit, &typed)) return r->quality;
  return std::clamp(typed, kImageQualityMin, kImageQualityMax);
}

// Moves by 1 per line click and by kQualityPage per page click, stopping at the ends: at quality 7
// a page-left click goes to kImageQualityMin, and at 40 it goes to 30. Thumb positions arrive as
// 16-bit values, which ShowQuality clamps; other codes change nothing.
void Scroll(HWND dialog, ImagePdfOptionsRecord* r, UINT code, int position) {
  const int q = r->quality;
  int next = q;
  switch (code) {
    case SB_LINELEFT: next = std::max(q - 1, kImageQualityMin); break;
    case SB_LINERIGHT: next = std::min(q + 1, kImageQualityMax); break;
    case SB_PAGELEFT: next = q <= kQualityPage ? kImageQualityMin : q - kQualityPage; break;
    case SB_PAGERIGHT: next = q >= kImageQualityMax - kQualityPage ? kImageQualityMax : q + kQualityPage; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = position; break;
    default: return;
  }
  ShowQuality(dialog, r, next);
}

void Store(HWND dialog, ImagePdfOptionsRecord* r) {
  // The edit is read again because OK can arrive while the edit still has focus, before
  // EN_KILLFOCUS has put the typed value into the record.
  r->quality = TypedQuality(dialog, r);
  if (r->perJob) {
    REG_SetSaveAsDefaultInt(r->devmode, kSaveAsOptionImageQuality, r->quality);
    REG_SetSaveAsDefaultInt(r->devmode, kSaveAsOptionImageCompression, r->compression);
  } else {
    DEVMODE_SetLossRatio(r->devmode, static_cast<DWORD>(r->quality));
    DEVMODE_SetPdfFlags(r->devmode, r->compression);
  }
}

}  // namespace

INT_PTR CALLBACK ImagePdfOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* r = reinterpret_cast<ImagePdfOptionsRecord*>(lParam);
      if (!r || !r->devmode) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
      SendDlgItemMessageW(dialog, kQualityEdit, EM_LIMITTEXT, kQualityEditChars, 0);
      int quality = 0;
      if (!(r->perJob && REG_GetSaveAsDefaultInt(r->devmode, kSaveAsOptionImageQuality, &quality)))
        quality = static_cast<int>(std::min<DWORD>(DEVMODE_GetLossRatio(r->devmode), kImageQualityMax));
      ShowQuality(dialog, r, quality);
      // The list must be filled before EnableQuality, because EnableQuality reads the
      // r->compression that filling sets.
      FillPDFCompressionCombo(dialog, r);
      EnableQuality(dialog, r);
      CenterDialog(dialog);
      return TRUE;
    }
    case WM_HSCROLL: {
      ImagePdfOptionsRecord* r = RecordOf(dialog);
      if (r && reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, kQualityScroll))
        Scroll(dialog, r, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return TRUE;
    }
    case WM_COMMAND: {
      ImagePdfOptionsRecord* r = RecordOf(dialog);
      if (!r) return FALSE;
      const int id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      if (id == kCompressionList && code == CBN_SELCHANGE) {
        const LRESULT at = SendDlgItemMessageW(dialog, kCompressionList, CB_GETCURSEL, 0, 0);
        if (at != CB_ERR)
          r->compression =
              static_cast<WORD>(SendDlgItemMessageW(dialog, kCompressionList, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        EnableQuality(dialog, r);
        return TRUE;
      }
      if (id == kQualityEdit && code == EN_KILLFOCUS) {
        // Leaving the edit rewrites it with the clamped value, or with the last quality when the
        // text is empty or not a number.
        ShowQuality(dialog, r, TypedQuality(dialog, r));
        return TRUE;
      }
      if (id == IDOK) {
        Store(dialog, r);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// Returns 0 for a missing argument or when the dialog cannot be created (DialogBoxParamW's -1),
// else the IDOK or IDCANCEL the dialog ended with. The record lives in this frame, which outlasts
// the modal dialog that points to it.
INT_PTR ShowImagePdfOptions(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, DWORD colourMode, BOOL perJob) {
  if (!resources || !owner || !devmode) return 0;
  ImagePdfOptionsRecord record;
  record.perJob = perJob;
  record.devmode = devmode;
  record.resources = resources;
  record.colourMode = colourMode;
  const INT_PTR result = DialogBoxParamW(resources, u"IMAGEPDFOPTIONS", owner, ImagePdfOptionsDlgProc,
                                         reinterpret_cast<LPARAM>(&record));
  return result == -1 ? 0 : result;
}
