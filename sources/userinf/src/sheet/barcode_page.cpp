// The Barcode page: whether a barcode is stamped on the printed pages, its symbology, where its
// value comes from, its size and place, with a live miniature of the page that marks a value
// the writer refuses, a barcode over a page edge and one larger than the page.
#include "sheet/barcode_page.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include <drvui/message_boxes.h>
#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <win/commdlg.h>
#include <win/prsht.h>

#include "sheet/barcode_writer.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

namespace {

// Control ids of the Barcode page's template; the four kSource ids are radio buttons whose order,
// 0 to 3, is the value source stored in the devmode.
constexpr int kOn = 1318, kType = 1320, kSourceText = 1308, kSourceFile = 1309, kSourceRegExp = 1312,
              kSourcePage = 1352, kValue = 1321, kValueFile = 1322, kBrowse = 1262, kRegExp = 1350, kUnit = 1323,
              kPosition = 1314, kXOffset = 1324, kYOffset = 1325, kSizeLabel = 1326, kPreset = 1316,
              kAdvanced = 1302, kFirstPageOnly = 1319, kInsertPage = 1327, kPreview = 1345;

constexpr int kHelpTopic = 23;
// Template name given to BeginPageInit; it matches the rows of the balloon table listed under
// BARCODE_DIALOG.
constexpr const WCHAR* kBalloons = u"BARCODE_DIALOG";
// Character limits of the edits: the value edit takes 8192, the value-file edit 260.
constexpr int kValueChars = 8192;
constexpr int kFileChars = 260;
// Offset edits hold 6 characters but are read with 9, so the whole text and its terminator always
// fit the read.
constexpr int kOffsetChars = 6;
constexpr int kOffsetReadChars = 9;
constexpr int kListTextChars = 128;
constexpr int kSizeTextChars = 100;
constexpr int kMessageChars = 512;
// File format code compared with DEVMODE_GetFileFormat; with it the barcode is switched off and
// its switch disabled.
constexpr DWORD kEmfFormat = 18;
// Barcode type codes as stored in the devmode; kType1D covers the one-dimensional symbologies,
// told apart by a subtype.
constexpr BYTE kTypeQr = 0, kTypeDataMatrix = 1, kTypePdf417 = 2, kType1D = 3;
// COLORREF is 0x00BBGGRR, so 0x0000FF is pure red.
constexpr COLORREF kRed = 0x0000FF, kBlack = 0;
// Destination AND (brush OR source): the symbol's dark modules take the brush, its white parts
// leave the page as it is.
constexpr DWORD kStampRop = 0xA803A9;

constexpr UINT kCaption = 315, kValueFileMissing = 316, kOffEdge = 317, kTooLarge = 706, kValueFileBad = 712;
constexpr UINT kQrValueBad = 355, kDmValueBad = 356, kP417ValueBad = 357, k1DValueBad = 358;
// 1D subtypes that have their own message: subtype s warns with string k1DValueBad + s, e.g.
// subtype 4 gives 362.
constexpr int k1DSubtypes = 12;

// Maps each entry of the type list to a type, a 1D subtype and its text. The 1D rows list subtypes
// in display order, not numeric order: entry 4 is subtype 4, entry 8 is subtype 0, and
// FindBarcodeTypeRow maps back.
constexpr BarcodeTypeRow kTypeRows[kBarcodeTypeRows] = {
    {kTypeQr, 0, 292}, {kTypeDataMatrix, 0, 293}, {kTypePdf417, 0, 294}, {kType1D, 2, 295}, {kType1D, 4, 296},
    {kType1D, 5, 297}, {kType1D, 10, 298},        {kType1D, 11, 299},     {kType1D, 0, 300}, {kType1D, 1, 301},
    {kType1D, 3, 302}, {kType1D, 6, 303},         {kType1D, 7, 304},      {kType1D, 8, 305}, {kType1D, 9, 306},
};
// List texts; their order fixes entry indexes: positions 0 to 3 as BarcodePositionOfEntry decodes
// them, presets 0 to 2 as kPresets, then advanced, and units 0 pixels, 1 mm, 2 inches as
// FormatBarcodeSize reads them.
constexpr UINT kPositionTexts[] = {330, 331, 332, 333};
constexpr UINT kPresetTexts[] = {325, 326, 327, 328};
constexpr UINT kUnitTexts[] = {320, 321, 322};
// The fourth preset entry opens the advanced dialog instead of applying sizes; it is also what
// FindBarcodeSizePreset returns when no preset matches.
constexpr int kPresetAdvanced = 3;

// One preset's sizes for each type; only the fields of the current type are written or compared.
struct Preset {
  BYTE qrModule, qrQuiet, dmModule, p417Width, p417Height, oneD;
};
// Three presets, indexes 0 to 2, matching the first three entries of the preset list.
constexpr Preset kPresets[] = {{8, 8, 10, 2, 24, 4}, {12, 12, 15, 3, 36, 6}, {16, 16, 20, 4, 48, 8}};

// The controls the barcode switch enables (1350 follows the value source instead).
constexpr int kWithBarcode[] = {kType,     kSourceText, kSourceFile, kValue,     kValueFile,     kBrowse,
                                kSourceRegExp, kSourcePage, kUnit,   kPosition,  kXOffset,       kYOffset,
                                kSizeLabel, kPreset,    kAdvanced,   kFirstPageOnly, kInsertPage};

// Handed by pointer to a modal dialog as its init parameter; it lives on the caller's stack, which
// outlasts the dialog since DialogBoxParamW returns only after the dialog ends.
struct DialogRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
};

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;

// Refills a combo box from string ids. A missing string still adds an empty entry, so entry
// indexes stay aligned with the id table.
void FillList(HWND window, int id, HMODULE resources, const UINT* texts, int count) {
  SendDlgItemMessageW(window, id, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) {
    WCHAR text[kListTextChars] = {};
    LoadStringW(resources, texts[i], text, kListTextChars);
    SendDlgItemMessageW(window, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
}

// CB_GETCURSEL gives CB_ERR (-1) when nothing is selected; callers test for a negative value.
int Selection(HWND window, int id) { return static_cast<int>(SendDlgItemMessageW(window, id, CB_GETCURSEL, 0, 0)); }
void Select(HWND window, int id, int index) {
  SendDlgItemMessageW(window, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// 0.5 added and the fraction cut off, kept inside an int.
int Rounded(double v) {
  // E.g. 159.5 becomes 160.0 and then 160, and -2.7 becomes -2.2 and then -2; a NaN fails both
  // tests and gives INT_MIN.
  v += 0.5;
  if (!(v > INT_MIN)) return INT_MIN;
  if (!(v < INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

// Reads a stored string through getter into a zeroed buffer one character longer than the size
// given in bytes, so the result is terminated even when the getter fills its whole room. On
// failure it returns empty and sets *present false.
std::u16string StoredText(BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*), const QuorvaneDEVMODE* devmode,
                          DWORD chars, bool* present = nullptr) {
  std::vector<WCHAR> text(chars + 1, u'\0');
  DWORD size = chars * sizeof(WCHAR);
  const bool have = getter(devmode, text.data(), &size) != FALSE;
  if (present) *present = have;
  return have ? std::u16string(text.data()) : std::u16string();
}

// The whole stored value, however long: its size is asked first.
std::u16string StoredValue(const QuorvaneDEVMODE* devmode, bool* present) {
  // The first call, with no buffer, only reports the size in bytes; zero means no value is stored.
  DWORD size = 0;
  REG_GetBarcodeValue(devmode, nullptr, &size);
  *present = size != 0;
  if (size == 0) return {};
  // size / 2 characters plus one zero, so the text read is always terminated.
  std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, u'\0');
  DWORD got = static_cast<DWORD>(text.size() * sizeof(WCHAR));
  if (!REG_GetBarcodeValue(devmode, text.data(), &got)) return {};
  return text.data();
}

// Shows a warning under the kCaption title; a zero textId shows an empty text under that title.
void Warn(HWND page, const PropertySheetContext* context, UINT textId) {
  WCHAR caption[kMessageChars] = {}, text[kMessageChars] = {};
  LoadStringW(context->ResourceLibrary, kCaption, caption, kMessageChars);
  if (textId) LoadStringW(context->ResourceLibrary, textId, text, kMessageChars);
  MessageBoxW(page, text, caption, MB_OK | MB_ICONWARNING);
}

// True only if the file opens for reading; the handle is closed at once.
bool CanOpen(LPCWSTR path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

// The open-file dialog with one retry when the start name is refused; the chosen path or empty.
std::u16string ChooseFile(HWND owner, const WCHAR* title, const WCHAR* filter, DWORD filterIndex,
                          const std::u16string& initialFile, const std::u16string& initialDir) {
  // The start name is cut to 259 characters so the buffer keeps its terminator.
  WCHAR file[kFileChars] = {};
  std::copy_n(initialFile.c_str(), std::min<std::size_t>(initialFile.size(), kFileChars - 1), file);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = filterIndex;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kFileChars;
  ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  BOOL chosen = GetOpenFileNameW(&ofn);
  // Only an invalid-file-name error is retried, with an empty name; the start folder is kept. A
  // cancel or other error gives empty.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    file[0] = 0;
    chosen = GetOpenFileNameW(&ofn);
  }
  return chosen ? std::u16string(file) : std::u16string();
}

// ---- The preview's drawing ----

// The writer's bitmap, checked before it is read: a 40-byte header of a 24-bit picture whose
// rows all lie inside the block.
bool UsableDib(HGLOBAL image, const BITMAPINFOHEADER** header) {
  // A block smaller than the header is refused before it is locked.
  const SIZE_T size = GlobalSize(image);
  if (size < sizeof(BITMAPINFOHEADER)) return false;
  const auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(image));
  if (!h) return false;
  // A negative biHeight marks a top-down picture; its size is used either way.
  const std::uint64_t height = h->biHeight < 0 ? -static_cast<std::int64_t>(h->biHeight) : h->biHeight;
  // Rows are padded to 4 bytes: a width of 10 gives (240 + 31) / 32 * 4 = 32 bytes per row.
  const std::uint64_t stride = (static_cast<std::uint64_t>(h->biWidth > 0 ? h->biWidth : 0) * 24 + 31) / 32 * 4;
  if (h->biSize != sizeof(BITMAPINFOHEADER) || h->biBitCount != 24 || h->biWidth <= 0 || height == 0 ||
      sizeof(BITMAPINFOHEADER) + stride * height > size) {
    GlobalUnlock(image);
    return false;
  }
  *header = h;
  // On success the block stays locked, and the caller must GlobalUnlock it.
  return true;
}

// Draws the writer's picture stretched into place on dc, in red or black; a bitmap that fails
// UsableDib draws nothing.
void StampBarcode(HDC dc, HGLOBAL image, const RECT& place, bool red) {
  const BITMAPINFOHEADER* h = nullptr;
  if (!UsableDib(image, &h)) return;
  HBRUSH brush = CreateSolidBrush(red ? kRed : kBlack);
  // The brush is selected into dc because kStampRop combines it with the picture.
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // HALFTONE keeps thin modules visible when the picture is shrunk to the miniature.
  const int oldMode = SetStretchBltMode(dc, HALFTONE);
  const int height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  StretchDIBits(dc, place.left, place.top, place.right - place.left, place.bottom - place.top, 0, 0, h->biWidth,
                height, reinterpret_cast<const BYTE*>(h) + sizeof(BITMAPINFOHEADER),
                reinterpret_cast<const BITMAPINFO*>(h), DIB_RGB_COLORS, kStampRop);
  SetStretchBltMode(dc, oldMode);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  // Balances the lock that UsableDib left on success.
  GlobalUnlock(image);
}

// ---- Commands ----

// Returns whether the page is then shown again in full.
bool OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  // Each handler writes the devmode at once; returning true lets the page show again, so controls
  // that depend on the change are enabled or disabled.
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool clicked = code == BN_CLICKED, chosen = code == CBN_SELCHANGE;
  switch (id) {
    case kOn:
      if (!clicked) return false;
      Checked(page, id) ? DEVMODE_SetBarcodeEnabled(dm) : DEVMODE_ClearBarcodeEnabled(dm);
      return true;
    case kFirstPageOnly:
      if (!clicked) return false;
      // First-page-only and insert-page exclude each other: turning one on clears the other.
      if (Checked(page, id)) {
        DEVMODE_SetBarcodeFirstPageOnlyEnabled(dm);
        DEVMODE_ClearBarcodeInsertPageEnabled(dm);
      } else {
        DEVMODE_ClearBarcodeFirstPageOnlyEnabled(dm);
      }
      return true;
    case kInsertPage:
      if (!clicked) return false;
      if (Checked(page, id)) {
        DEVMODE_SetBarcodeInsertPageEnabled(dm);
        DEVMODE_ClearBarcodeFirstPageOnlyEnabled(dm);
      } else {
        DEVMODE_ClearBarcodeInsertPageEnabled(dm);
      }
      return true;
    case kSourceText:
    case kSourceFile:
    case kSourceRegExp:
    case kSourcePage:
      if (!clicked) return false;
      // Radio to value source: text 0, file 1, regular expression 2, page 3; ShowBarcodeSettings
      // reads the same numbers back.
      DEVMODE_SetBarcodeValueSource(dm, id == kSourceText ? 0 : id == kSourceFile ? 1 : id == kSourceRegExp ? 2 : 3);
      return true;
    case kType: {
      if (!chosen) return false;
      const int row = Selection(page, id);
      // An entry outside the table, as with nothing selected, writes nothing; only 1D rows write
      // the subtype.
      if (row >= 0 && row < kBarcodeTypeRows) {
        DEVMODE_SetBarcodeType(dm, kTypeRows[row].type);
        if (kTypeRows[row].type == kType1D) DEVMODE_SetBarcode1DSubtype(dm, kTypeRows[row].subtype);
      }
      return true;
    }
    case kPosition: {
      if (!chosen) return false;
      BYTE align = 0, vertical = 0;
      const int entry = Selection(page, id);
      if (entry >= 0) {
        // Entry to alignment pair, e.g. entry 3 gives align 2 and vertical 2.
        BarcodePositionOfEntry(entry, &align, &vertical);
        DEVMODE_SetBarcodeAlign(dm, align);
        DEVMODE_SetBarcodeVerticalAlign(dm, vertical);
      }
      return true;
    }
    case kUnit: {
      if (!chosen) return false;
      const int entry = Selection(page, id);
      // The entry index is stored as the unit itself.
      if (entry >= 0) DEVMODE_SetBarcodeUnit(dm, static_cast<BYTE>(entry));
      return true;
    }
    case kPreset: {
      if (!chosen) return false;
      const int entry = Selection(page, id);
      // The advanced entry opens the dialog; entries 0 to 2 write that preset's sizes for the
      // current type.
      if (entry == kPresetAdvanced) ShowBarcodeAdvancedDialog(context->ResourceLibrary, page, dm);
      else if (entry >= 0) ApplyBarcodeSizePreset(dm, entry);
      return true;
    }
    case kAdvanced:
      if (!clicked) return false;
      ShowBarcodeAdvancedDialog(context->ResourceLibrary, page, dm);
      return true;
    case kRegExp:
      if (!clicked) return false;
      ShowBarcodeRegExpDialog(context->ResourceLibrary, page, dm);
      return true;
    case kBrowse:
      if (!clicked) return false;
      ChooseBarcodeValueFile(page, dm);
      return true;
    case kValue:
      // Each keystroke stores the value and redraws the preview, but returns false, so the page is
      // not shown again while the user types.
      if (code == EN_CHANGE) {
        const int length = GetWindowTextLengthW(GetDlgItem(page, kValue));
        std::vector<WCHAR> text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
        GetDlgItemTextW(page, kValue, text.data(), static_cast<int>(text.size()));
        // Showing the stored value again writes nothing, so that a look at the page is no change.
        bool present = false;
        const std::u16string stored = StoredValue(dm, &present);
        // With no value stored, an empty edit writes nothing; otherwise only a differing text is
        // written.
        if (present ? stored != text.data() : text[0] != 0) REG_SetBarcodeValue(dm, text.data());
        ShowBarcodePreview(page, context);
        UpdatePageChangedState(page, context);
        return false;
      }
      // Leaving the edit shows the page again; other notifications do nothing.
      return code == EN_KILLFOCUS;
    case kValueFile:
      if (code == EN_CHANGE) {
        const std::u16string text = drvui_internal::ControlText(page, kValueFile, kFileChars);
        bool present = false;
        const std::u16string stored = StoredText(REG_GetBarcodeValueFile, dm, kFileChars, &present);
        if (present ? stored != text : !text.empty()) REG_SetBarcodeValueFile(dm, text.c_str());
        UpdatePageChangedState(page, context);
        return false;
      }
      return code == EN_KILLFOCUS;
    case kXOffset:
    case kYOffset:
      if (code == EN_CHANGE) {
        const std::u16string text = drvui_internal::ControlText(page, id, kOffsetReadChars);
        // Each change stores the parsed offset, so an edit holding "-" or "" stores 0 until digits
        // follow.
        const LONG offset = ParseBarcodeOffset(text.c_str());
        id == kXOffset ? DEVMODE_SetBarcodeXOffset(dm, offset) : DEVMODE_SetBarcodeYOffset(dm, offset);
        ShowBarcodePreview(page, context);
        UpdatePageChangedState(page, context);
      }
      return false;
  }
  return false;
}

// Limits the edits before the first show, then fills and shows the page; a failed BeginPageInit
// still returns TRUE.
BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  if (!context) return TRUE;
  SendDlgItemMessageW(page, kValue, EM_LIMITTEXT, kValueChars, 0);
  SendDlgItemMessageW(page, kValueFile, EM_LIMITTEXT, kFileChars, 0);
  SendDlgItemMessageW(page, kXOffset, EM_LIMITTEXT, kOffsetChars, 0);
  SendDlgItemMessageW(page, kYOffset, EM_LIMITTEXT, kOffsetChars, 0);
  ShowBarcodePage(page, context);
  FinishPageInit(page, context);
  return TRUE;
}

// Colours an edit's text red while its BarcodeState flag is set; edits other than the value and
// offsets keep their text colour but get the same background.
INT_PTR ColourEdit(HWND page, HDC dc, HWND control, const PropertySheetContext* context) {
  const int id = GetDlgCtrlID(control);
  const int flag = id == kValue ? kBarcodeValueBad : id == kXOffset ? kBarcodeXOffsetBad
                   : id == kYOffset ? kBarcodeYOffsetBad : -1;
  if (flag >= 0) SetTextColor(dc, context->BarcodeState[flag] ? kRed : kBlack);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  (void)page;
  return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
}

// Returns FALSE for every static except the size label, so Windows paints the others itself; the
// label is red while the barcode is too large for the page.
INT_PTR ColourStatic(HDC dc, HWND control, const PropertySheetContext* context) {
  if (GetDlgCtrlID(control) != kSizeLabel) return FALSE;
  SetTextColor(dc, context->BarcodeState[kBarcodeTooLarge] ? kRed : kBlack);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace

// ---- The rules ----

const BarcodeTypeRow& GetBarcodeTypeRow(int row) { return kTypeRows[std::clamp(row, 0, kBarcodeTypeRows - 1)]; }

// The subtype is compared only for 1D rows; -1 when no row has the pair, e.g. an unknown type
// code.
int FindBarcodeTypeRow(BYTE type, BYTE subtype) {
  for (int i = 0; i < kBarcodeTypeRows; ++i)
    if (kTypeRows[i].type == type && (type != kType1D || kTypeRows[i].subtype == subtype)) return i;
  return -1;
}

// The first preset whose sizes equal all stored sizes of the current type, e.g. a QR code with
// module 12 and quiet zone 12 gives 1. A 1D barcode with its own height on, or a type outside the
// four, matches none and gives kPresetAdvanced.
int FindBarcodeSizePreset(const QuorvaneDEVMODE* dm) {
  for (int i = 0; i < static_cast<int>(std::size(kPresets)); ++i) {
    const Preset& p = kPresets[i];
    bool match = false;
    switch (DEVMODE_GetBarcodeType(dm)) {
      case kTypeQr:
        match = DEVMODE_GetBarcodeQrModuleSize(dm) == p.qrModule && DEVMODE_GetBarcodeQrQuietZone(dm) == p.qrQuiet;
        break;
      case kTypeDataMatrix: match = DEVMODE_GetBarcodeDmModuleSize(dm) == p.dmModule; break;
      case kTypePdf417:
        match = DEVMODE_GetBarcodeP417ColumnWidth(dm) == p.p417Width &&
                DEVMODE_GetBarcodeP417ColumnHeight(dm) == p.p417Height;
        break;
      case kType1D:
        match = !DEVMODE_IsBarcode1DHeightEnabled(dm) && DEVMODE_GetBarcode1DMinimalBarWidth(dm) == p.oneD &&
                DEVMODE_GetBarcode1DMinimalSpaceWidth(dm) == p.oneD && DEVMODE_GetBarcode1DRatio(dm) == p.oneD &&
                DEVMODE_GetBarcode1DQuietZone(dm) == p.oneD;
        break;
      default: break;
    }
    if (match) return i;
  }
  return kPresetAdvanced;
}

// Writes the sizes of preset entry for the current type only; an entry outside 0 to 2 writes
// nothing.
void ApplyBarcodeSizePreset(QuorvaneDEVMODE* dm, int entry) {
  if (entry < 0 || entry >= static_cast<int>(std::size(kPresets))) return;
  const Preset& p = kPresets[entry];
  switch (DEVMODE_GetBarcodeType(dm)) {
    case kTypeQr:
      DEVMODE_SetBarcodeQrModuleSize(dm, p.qrModule);
      DEVMODE_SetBarcodeQrQuietZone(dm, p.qrQuiet);
      break;
    case kTypeDataMatrix: DEVMODE_SetBarcodeDmModuleSize(dm, p.dmModule); break;
    case kTypePdf417:
      DEVMODE_SetBarcodeP417ColumnWidth(dm, p.p417Width);
      DEVMODE_SetBarcodeP417ColumnHeight(dm, p.p417Height);
      break;
    case kType1D:
      DEVMODE_SetBarcode1DMinimalBarWidth(dm, p.oneD);
      DEVMODE_SetBarcode1DMinimalSpaceWidth(dm, p.oneD);
      DEVMODE_SetBarcode1DRatio(dm, p.oneD);
      DEVMODE_SetBarcode1DQuietZone(dm, p.oneD);
      // Own height is switched off so that FindBarcodeSizePreset finds this preset again.
      DEVMODE_ClearBarcode1DHeightEnabled(dm);
      break;
    default: break;
  }
}

// Position pair to list entry: align 0 or 2 with vertical 0 or 2 gives entries 0 to 3, e.g. align
// 2 with vertical 0 gives 1; any other value gives 0.
int BarcodePositionEntry(BYTE align, BYTE verticalAlign) {
  if (verticalAlign == 0) return align == 0 ? 0 : align == 2 ? 1 : 0;
  if (verticalAlign == 2) return align == 0 ? 2 : align == 2 ? 3 : 0;
  return 0;
}

// The inverse of BarcodePositionEntry: odd entries align 2, entries 2 and 3 vertical 2, e.g. entry
// 2 gives align 0 and vertical 2.
void BarcodePositionOfEntry(int entry, BYTE* align, BYTE* verticalAlign) {
  *align = (entry == 1 || entry == 3) ? 2 : 0;
  *verticalAlign = (entry == 2 || entry == 3) ? 2 : 0;
}

// Swaps 1 and 3 and keeps 0 and 2; applying it twice gives the input back, so the same call maps
// stored orientations to list entries and entries back.
int BarcodeOrientationIndex(int orientation) { return orientation == 1 ? 3 : orientation == 3 ? 1 : orientation; }

// Lowest 1D height for a quiet zone kept in 1 to 99: a quiet zone of 5 gives 34 with text written,
// 16 without.
int MinimumBarcode1DHeight(int quietZone, bool writeText) {
  const int q = std::clamp(quietZone, 1, 99);
  return writeText ? q * 4 + 14 : q * 2 + 6;
}

// Reads an optional sign and then digits up to the first other character: "-12x" gives -12, "" and
// "+" give 0. A value beyond LONG_MAX gives LONG_MAX or LONG_MIN.
LONG ParseBarcodeOffset(LPCWSTR text) {
  if (!text) return 0;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  long long value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    value = value * 10 + (*text - u'0');
    if (value > LONG_MAX) return negative ? LONG_MIN : LONG_MAX;  // more digits than any edit holds
  }
  return static_cast<LONG>(negative ? -value : value);
}

// Fits the paper into a 160 by 230 pixel box and returns the frame's size with its pixels per
// paper unit. For w 210 and l 297, 297 / 210 is about 1.414, below 230 / 160 = 1.4375, so the
// width is 160, the height Rounded(297 * 160 / 210) = 226 and the scale 160 / 210.
BarcodePreviewFrame ComputeBarcodePreviewFrame(double w, double l) {
  // A paper of no size cannot be scaled: the page is shown empty.
  if (!(w > 0) || !(l > 0)) return {160, 230, 0};
  if (l / w > 1.4375) return {Rounded(w * 230 / l), 230, 230 / l};
  return {160, Rounded(l * 160 / w), 160 / w};
}

// Converts writer pixels into preview pixels through the resolution and frame scale: 300 pixels at
// resolution 300 with scale 0.5 give 300 * 254 / 300 * 0.5 = 127. A resolution of zero or less
// gives 0.
int ScaleIntoBarcodePreview(int pixels, int resolution, double scale) {
  if (resolution <= 0) return 0;
  return Rounded(static_cast<double>(pixels) * 254 / resolution * scale);
}

// The text of the size label: unit 0 in pixels, 1 in mm, 2 in inches, e.g. 600 x 300 pixels at 300
// per inch gives "50.8 x 25.4 mm" or "2.00 x 1.00 inches". The text is ASCII, so each char widens
// to one char16_t; an unknown unit or a resolution of zero or less gives an empty text.
std::u16string FormatBarcodeSize(int unit, int width, int height, int xRes, int yRes) {
  char text[kSizeTextChars] = {};
  switch (unit) {
    case 0: std::snprintf(text, sizeof text, "%d x %d pixels", width, height); break;
    case 1:
      if (xRes > 0 && yRes > 0)
        std::snprintf(text, sizeof text, "%.1f x %.1f mm", width / static_cast<double>(xRes) * 25.4,
                      height / static_cast<double>(yRes) * 25.4);
      break;
    case 2:
      if (xRes > 0 && yRes > 0)
        std::snprintf(text, sizeof text, "%.2f x %.2f inches", width / static_cast<double>(xRes),
                      height / static_cast<double>(yRes));
      break;
    default: break;
  }
  return std::u16string(text, text + std::strlen(text));
}

// Sets the page's warning flags from one writer run and returns whether they changed in a way that
// needs a repaint for the red marks.
BOOL UpdateBarcodeState(DWORD state[4], const BarcodePreviewOutcome& o) {
  bool repaint = false;
  // With no picture, a value already marked bad changes nothing. Otherwise a barcode larger than
  // the page is marked too large, any other failure marks the value bad, and the offset marks are
  // cleared.
  if (!o.image) {
    if (state[kBarcodeValueBad]) return FALSE;
    if (o.width > o.pageWidth || o.height > o.pageHeight) state[kBarcodeTooLarge] = 1;
    else state[kBarcodeValueBad] = 1;
    state[kBarcodeXOffsetBad] = state[kBarcodeYOffsetBad] = 0;
    return TRUE;
  }
  state[kBarcodeTooLarge] = 0;
  // Tested in 64 bits so x + width cannot overflow: x 2400 plus width 300 is 2700, past a page
  // width of 2550, so the X offset is marked.
  const DWORD xBad = (o.x < 0 || static_cast<long long>(o.x) + o.width > o.pageWidth) ? 1 : 0;
  const DWORD yBad = (o.y < 0 || static_cast<long long>(o.y) + o.height > o.pageHeight) ? 1 : 0;
  if (xBad != state[kBarcodeXOffsetBad] || yBad != state[kBarcodeYOffsetBad]) repaint = true;
  state[kBarcodeXOffsetBad] = xBad;
  state[kBarcodeYOffsetBad] = yBad;
  if (state[kBarcodeValueBad]) {
    state[kBarcodeValueBad] = 0;
    repaint = true;
  }
  return repaint ? TRUE : FALSE;
}

// ---- The page ----

void ShowBarcodePage(HWND page, PropertySheetContext* context) {
  // Refills every list and then shows the settings; it runs at init and each time the page becomes
  // active.
  if (!page || !context) return;
  SendDlgItemMessageW(page, kType, CB_RESETCONTENT, 0, 0);
  UINT typeTexts[kBarcodeTypeRows];
  for (int i = 0; i < kBarcodeTypeRows; ++i) typeTexts[i] = kTypeRows[i].textId;
  FillList(page, kType, context->ResourceLibrary, typeTexts, kBarcodeTypeRows);
  FillList(page, kPosition, context->ResourceLibrary, kPositionTexts, static_cast<int>(std::size(kPositionTexts)));
  FillList(page, kPreset, context->ResourceLibrary, kPresetTexts, static_cast<int>(std::size(kPresetTexts)));
  FillList(page, kUnit, context->ResourceLibrary, kUnitTexts, static_cast<int>(std::size(kUnitTexts)));
  ShowBarcodeSettings(page, context);
}

void ShowBarcodeSettings(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // With this file format the barcode is forced off in the devmode, not only shown off.
  const bool emf = DEVMODE_GetFileFormat(dm) == kEmfFormat;
  if (emf) DEVMODE_ClearBarcodeEnabled(dm);
  Enable(page, kOn, !emf);
  const bool on = DEVMODE_IsBarcodeEnabled(dm) != FALSE;
  Check(page, kOn, on);
  // Enabling comes first and disabling last, so with the barcode off the source-dependent enables
  // in between are overridden.
  if (on) {
    for (int id : kWithBarcode) Enable(page, id, true);
    ShowWindow(GetDlgItem(page, kPreview), SW_SHOW);
  }
  // Shows the two exclusive options, disabling the one the other excludes.
  if (DEVMODE_IsBarcodeFirstPageOnlyEnabled(dm)) {
    Check(page, kFirstPageOnly, true);
    Check(page, kInsertPage, false);
    Enable(page, kInsertPage, false);
  } else if (DEVMODE_IsBarcodeInsertPageEnabled(dm)) {
    Check(page, kInsertPage, true);
    Check(page, kFirstPageOnly, false);
    Enable(page, kFirstPageOnly, false);
  } else {
    Check(page, kFirstPageOnly, false);
    Check(page, kInsertPage, false);
  }
  const int row = FindBarcodeTypeRow(DEVMODE_GetBarcodeType(dm), DEVMODE_GetBarcode1DSubtype(dm));
  // A type with no list entry leaves the current selection.
  if (row >= 0) Select(page, kType, row);
  Select(page, kPosition, BarcodePositionEntry(DEVMODE_GetBarcodeAlign(dm), DEVMODE_GetBarcodeVerticalAlign(dm)));
  Select(page, kUnit, DEVMODE_GetBarcodeUnit(dm));

  // Each text set here sends EN_CHANGE, which finds it already stored.
  bool present = false;
  SetDlgItemTextW(page, kValue, StoredValue(dm, &present).c_str());
  SetDlgItemTextW(page, kValueFile, StoredText(REG_GetBarcodeValueFile, dm, kFileChars).c_str());
  // Signed, so negative offsets show with their sign.
  SetDlgItemInt(page, kXOffset, static_cast<UINT>(DEVMODE_GetBarcodeXOffset(dm)), TRUE);
  SetDlgItemInt(page, kYOffset, static_cast<UINT>(DEVMODE_GetBarcodeYOffset(dm)), TRUE);

  const BYTE source = DEVMODE_GetBarcodeValueSource(dm);
  const int radios[] = {kSourceText, kSourceFile, kSourceRegExp, kSourcePage};
  // Exactly the radio of the stored source is checked; a source above 3 checks none.
  for (int i = 0; i < 4; ++i) Check(page, radios[i], source == i);
  Enable(page, kValue, source == 0);
  Enable(page, kValueFile, source == 1);
  Enable(page, kBrowse, source == 1);
  Enable(page, kRegExp, source == 2);
  Select(page, kPreset, FindBarcodeSizePreset(dm));
  if (!on) {
    for (int id : kWithBarcode) Enable(page, id, false);
    Enable(page, kRegExp, false);
    ShowWindow(GetDlgItem(page, kPreview), SW_HIDE);
  }
  // Showing the settings again must not undo a read-only sheet's disabled controls.
  if (context->ReadOnly)
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
  // The preview is rebuilt after every settings show.
  ShowBarcodePreview(page, context);
}

// Draws the miniature: a white page with a grey shadow, the writer's barcode on it in red when an
// offset is marked, then the size label and warning flags. The finished bitmap goes to the preview
// control, which keeps it until the next call or the page's destroy handler.
void ShowBarcodePreview(HWND page, PropertySheetContext* context) {
  if (!page || !context || !context->WorkingDevMode) return;
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const BarcodePageGeometry geometry = GetBarcodePageGeometry(dm);
  const double paperWidth = DEVMODE_GetScaledPaperWidth(dm), paperLength = DEVMODE_GetScaledPaperLength(dm);
  // In landscape the paper's width and length are swapped before fitting.
  const BarcodePreviewFrame frame = ComputeBarcodePreviewFrame(geometry.landscape ? paperLength : paperWidth,
                                                               geometry.landscape ? paperWidth : paperLength);
  HDC screen = GetDC(nullptr);
  if (!screen) return;
  HDC dc = CreateCompatibleDC(screen);
  // Five extra pixels each way hold the shadow drawn five pixels below and right of the page.
  HBITMAP picture = dc ? CreateCompatibleBitmap(screen, frame.width + 5, frame.height + 5) : nullptr;
  ReleaseDC(nullptr, screen);
  if (!picture) {
    if (dc) DeleteDC(dc);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, picture);
  const RECT all{0, 0, frame.width + 5, frame.height + 5}, shadow{5, 5, frame.width + 5, frame.height + 5};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  FillRect(dc, &shadow, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Rectangle(dc, 0, 0, frame.width, frame.height);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);

  BarcodePreviewOutcome outcome{};
  outcome.pageWidth = geometry.pageWidth;
  outcome.pageHeight = geometry.pageHeight;
  int bitmapWidth = 0, bitmapHeight = 0;
  HGLOBAL image = nullptr;
  {
    // The writer lives only for the call; the picture it returns is a global block freed below.
    CBarcodeWriter writer;
    image = writer.CreateBarcodeImage(&bitmapWidth, &bitmapHeight, &outcome.width, &outcome.height, &outcome.x,
                                      &outcome.y, dm);
  }
  // Too large, bad value and off-edge are judged on the writer's sizes in page pixels, before any
  // scaling.
  outcome.image = image != nullptr;
  const BOOL repaint = UpdateBarcodeState(context->BarcodeState, outcome);
  if (image) {
    SetDlgItemTextW(page, kSizeLabel,
                    FormatBarcodeSize(DEVMODE_GetBarcodeUnit(dm), outcome.width, outcome.height, geometry.xRes,
                                      geometry.yRes)
                        .c_str());
    RECT place{};
    place.left = ScaleIntoBarcodePreview(outcome.x, geometry.xRes, frame.scale);
    place.top = ScaleIntoBarcodePreview(outcome.y, geometry.yRes, frame.scale);
    place.right = place.left + ScaleIntoBarcodePreview(outcome.width, geometry.xRes, frame.scale);
    place.bottom = place.top + ScaleIntoBarcodePreview(outcome.height, geometry.yRes, frame.scale);
    // A place that scales to nothing draws nothing.
    if (place.right > place.left && place.bottom > place.top)
      StampBarcode(dc, image, place,
                   context->BarcodeState[kBarcodeXOffsetBad] || context->BarcodeState[kBarcodeYOffsetBad]);
    GlobalFree(image);
  }
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  if (HWND control = GetDlgItem(page, kPreview)) {
    auto previous = reinterpret_cast<HGDIOBJ>(
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)));
    // STM_SETIMAGE returns the bitmap shown before, which is deleted unless it is the same one.
    if (previous && previous != picture) DeleteObject(previous);
  } else {
    DeleteObject(picture);
  }
  // The colour messages repaint the edits and label only when the page is invalidated.
  if (repaint) InvalidateRect(page, nullptr, TRUE);
}

// Checks run in a fixed order, and the first failure warns, moves the focus where it can, and
// returns FALSE: the value for sources 0 and 1, then the X offset, the Y offset and the size.
// Sources 2 and 3 check no value here.
BOOL ValidateBarcodeSettings(HWND page, PropertySheetContext* context) {
  if (!context) return TRUE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const BYTE source = DEVMODE_GetBarcodeValueSource(dm);
  if (source == 0) {
    CBarcodeWriter writer;
    if (!writer.VerifyValue(dm)) {
      const BYTE type = DEVMODE_GetBarcodeType(dm);
      const BYTE subtype = DEVMODE_GetBarcode1DSubtype(dm);
      // The message follows the type, e.g. 1D subtype 3 gives 361; a 1D subtype of 12 or more
      // gives 0 and an empty message text.
      const UINT text = type == kTypeQr            ? kQrValueBad
                        : type == kTypeDataMatrix  ? kDmValueBad
                        : type == kTypePdf417      ? kP417ValueBad
                        : subtype < k1DSubtypes    ? k1DValueBad + subtype
                                                   : 0;
      Warn(page, context, text);
      SetFocus(GetDlgItem(page, kValue));
      return FALSE;
    }
  } else if (source == 1) {
    const std::u16string stored = StoredText(REG_GetBarcodeValueFile, dm, kFileChars);
    WCHAR path[kSettingsPathChars] = {};
    // The stored name is expanded before the test, so a name with parts ExpandOutputPath replaces
    // is tested as it will be used.
    ExpandOutputPath(dm, stored.c_str(), path);
    if (!CanOpen(path)) {
      Warn(page, context, kValueFileMissing);
      return FALSE;
    }
    // The file must both open and hold a value the writer accepts.
    CBarcodeWriter writer;
    if (!writer.VerifyValue(dm)) {
      Warn(page, context, kValueFileBad);
      return FALSE;
    }
  }
  if (context->BarcodeState[kBarcodeXOffsetBad]) {
    Warn(page, context, kOffEdge);
    SetFocus(GetDlgItem(page, kXOffset));
    return FALSE;
  }
  if (context->BarcodeState[kBarcodeYOffsetBad]) {
    Warn(page, context, kOffEdge);
    SetFocus(GetDlgItem(page, kYOffset));
    return FALSE;
  }
  if (context->BarcodeState[kBarcodeTooLarge]) {
    Warn(page, context, kTooLarge);
    SetFocus(GetDlgItem(page, kPreset));
    return FALSE;
  }
  return TRUE;
}

// Starts the dialog in the printer's documents folder when one is known. A cancelled dialog
// changes nothing; a chosen file is stored at once, so the EN_CHANGE of the edit finds it already
// stored.
void ChooseBarcodeValueFile(HWND page, QuorvaneDEVMODE* devmode) {
  WCHAR folder[kFileChars] = {};
  const std::u16string initialDir =
      devmode && GetPrinterDocumentsFolder(folder, kFileChars, devmode) ? std::u16string(folder) : std::u16string();
  const std::u16string chosen =
      ChooseFile(page, u"Choose barcode file", u"All files\0*.*\0", 1, std::u16string(), initialDir);
  if (chosen.empty()) return;
  if (devmode) REG_SetBarcodeValueFile(devmode, chosen.c_str());
  SetDlgItemTextW(page, kValueFile, chosen.c_str());
}

// The page's handlers, given to RunPageProcedure as one constant table.
INT_PTR CALLBACK BarcodeDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      .setActive = ShowBarcodePage,
      .mayLeave = [](HWND p, PropertySheetContext* c) {
        // Leaving is checked only when the sheet is not cancelled and the barcode is on.
        const bool check = !c->Cancelled && DEVMODE_IsBarcodeEnabled(c->WorkingDevMode);
        return !check || ValidateBarcodeSettings(p, c);
      },
      .command = OnCommand,
      .showSettings = ShowBarcodeSettings,
      .destroy = [](HWND p, PropertySheetContext*) {
        // Detaching the bitmap with a null image returns it, so it is deleted with the page.
        auto shown = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(p, kPreview, STM_SETIMAGE, IMAGE_BITMAP, 0));
        if (shown) DeleteObject(shown);
      },
      .other = [](HWND p, PropertySheetContext* c, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_CTLCOLOREDIT)
          return ColourEdit(p, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), c);
        if (message == WM_CTLCOLORSTATIC)
          return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), c);
        return FALSE;
      }};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}

// ---- The advanced dialogs ----

int ClampDlgItemInt(HWND dialog, int controlId, int minimum, int maximum) {
  // Reads the edit unsigned and writes the kept value back; text that is no number reads as 0 and
  // becomes minimum. With range 1 to 255, 300 becomes 255.
  const UINT read = GetDlgItemInt(dialog, controlId, nullptr, FALSE);
  const int value = read > static_cast<UINT>(maximum) ? maximum : std::max(static_cast<int>(read), minimum);
  SetDlgItemInt(dialog, controlId, static_cast<UINT>(value), FALSE);
  return value;
}

namespace {

// One numeric edit of an advanced dialog: its limit and range.
struct NumberEdit {
  // Control id, character limit and inclusive range of one edit; the limits give room for the
  // largest value, e.g. 3 characters for 255 and 5 for 64515.
  int id;
  int chars;
  int minimum;
  int maximum;
};

constexpr int kQrOrientation = 1307, kQrLevel = 1313;
constexpr NumberEdit kQrModule{1310, 3, 1, 255}, kQrQuiet{1311, 3, 1, 255};
constexpr int kDmOrientation = 1335, kDmAppend = 1336;
constexpr NumberEdit kDmModule{1333, 3, 1, 255}, kDmQuiet{1334, 3, 1, 255}, kDmIndex{1337, 2, 1, 16},
    kDmTotal{1338, 2, 2, 16}, kDmChain{1317, 5, 0, 64515};
constexpr int kP417Orientation = 1341, kP417Level = 1342, kP417Truncated = 1249, kP417Levels = 9;
constexpr NumberEdit kP417Rows{1339, 3, 0, 255}, kP417Columns{1340, 3, 0, 255}, kP417Width{1241, 3, 1, 255},
    kP417Height{1315, 3, 1, 255};
constexpr int k1DOrientation = 1331, k1DOwnHeight = 1695, k1DWriteText = 1233, k1DTransparent = 1332;
constexpr NumberEdit k1DBar{1327, 2, 1, 99}, k1DSpace{1328, 2, 1, 99}, k1DRatio{1329, 2, 1, 99},
    k1DQuiet{1330, 2, 1, 99};
// The 1D height shares id 1333 with the Data Matrix module edit; they lie in different dialog
// templates.
constexpr int k1DHeight = 1333, k1DHeightChars = 4, k1DHeightMaximum = 9999;
constexpr UINT kOrientationTexts[] = {340, 341, 342, 343};
// The 1D orientation list is not remapped: stored orientation n selects entry n, and its texts run
// in a different order from the other dialogs' list.
constexpr UINT k1DOrientationTexts[] = {345, 347, 346, 348};
constexpr UINT kQrLevelTexts[] = {350, 351, 352, 353};

// Null until OpenDialog stores the record, so command messages before WM_INITDIALOG are not
// handled.
DialogRecord* RecordOf(HWND dialog) { return reinterpret_cast<DialogRecord*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// The common opening of the dialogs: the record kept, the edits limited, centred. NULL when no
// record came (the dialog then ends).
DialogRecord* OpenDialog(HWND dialog, LPARAM lParam, std::initializer_list<NumberEdit> edits) {
  // A missing record or devmode ends the dialog at once, cancelled.
  auto* record = reinterpret_cast<DialogRecord*>(lParam);
  if (!record || !record->devmode) {
    EndDialog(dialog, IDCANCEL);
    return nullptr;
  }
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  for (const NumberEdit& e : edits) SendDlgItemMessageW(dialog, e.id, EM_LIMITTEXT, static_cast<WPARAM>(e.chars), 0);
  CenterDialog(dialog);
  return record;
}

// EN_KILLFOCUS of one of the edits clamps it; TRUE when it was one of them.
bool ClampOnLeave(HWND dialog, WPARAM wParam, std::initializer_list<NumberEdit> edits) {
  // Only focus loss clamps, so partial numbers are left alone while being typed.
  if (HIWORD(wParam) != EN_KILLFOCUS) return false;
  for (const NumberEdit& e : edits)
    if (e.id == LOWORD(wParam)) {
      ClampDlgItemInt(dialog, e.id, e.minimum, e.maximum);
      return true;
    }
  return false;
}

// A number of an edit as stored: limited to its range, so that a number typed past it is never
// cut into the setting's byte.
int Clamped(HWND dialog, const NumberEdit& e) { return ClampDlgItemInt(dialog, e.id, e.minimum, e.maximum); }

// Fills the orientation list and selects the stored orientation's entry, e.g. stored 1 selects
// entry 3.
void FillOrientation(HWND dialog, int id, HMODULE resources, int orientation) {
  FillList(dialog, id, resources, kOrientationTexts, static_cast<int>(std::size(kOrientationTexts)));
  Select(dialog, id, BarcodeOrientationIndex(orientation));
}

BYTE ChosenOrientation(HWND dialog, int id) {
  const int index = Selection(dialog, id);
  // With nothing selected 0 is stored; otherwise entry 3 stores 1 and entry 1 stores 3.
  return static_cast<BYTE>(index < 0 ? 0 : BarcodeOrientationIndex(index));
}

// The height's minimum follows the quiet zone as typed and the text check box; its maximum is
// 9999. A quiet zone of 10 with text gives 54.
int Clamp1DHeight(HWND dialog) {
  const int quiet = static_cast<int>(GetDlgItemInt(dialog, k1DQuiet.id, nullptr, FALSE));
  return ClampDlgItemInt(dialog, k1DHeight, MinimumBarcode1DHeight(quiet, Checked(dialog, k1DWriteText)),
                         k1DHeightMaximum);
}

}  // namespace

// Opens the advanced dialog of the current type, which writes the devmode only on OK; a type
// outside the four opens nothing.
void ShowBarcodeAdvancedDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode) {
  if (!owner || !devmode) return;
  DialogRecord record{resources, devmode};
  const LPARAM param = reinterpret_cast<LPARAM>(&record);
  switch (DEVMODE_GetBarcodeType(devmode)) {
    case kTypeQr: DialogBoxParamW(resources, u"BARCODE_ADVANCED_QR", owner, BarcodeAdvancedQrDlgProc, param); break;
    case kTypeDataMatrix:
      DialogBoxParamW(resources, u"BARCODE_ADVANCED_DM", owner, BarcodeAdvancedDmDlgProc, param);
      break;
    case kTypePdf417:
      DialogBoxParamW(resources, u"BARCODE_ADVANCED_P417", owner, BarcodeAdvancedP417DlgProc, param);
      break;
    case kType1D: DialogBoxParamW(resources, u"BARCODE_ADVANCED_1D", owner, BarcodeAdvanced1DDlgProc, param); break;
    default: break;
  }
}

// At open it fills the lists and edits from the devmode; on OK it stores orientation, level,
// module size and quiet zone, and cancel stores nothing.
INT_PTR CALLBACK BarcodeAdvancedQrDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    DialogRecord* record = OpenDialog(dialog, lParam, {kQrModule, kQrQuiet});
    if (!record) return TRUE;
    const QuorvaneDEVMODE* dm = record->devmode;
    FillOrientation(dialog, kQrOrientation, record->resources, DEVMODE_GetBarcodeOrientation(dm));
    FillList(dialog, kQrLevel, record->resources, kQrLevelTexts, static_cast<int>(std::size(kQrLevelTexts)));
    Select(dialog, kQrLevel, DEVMODE_GetBarcodeQrEcLevel(dm));
    SetDlgItemInt(dialog, kQrModule.id, DEVMODE_GetBarcodeQrModuleSize(dm), FALSE);
    SetDlgItemInt(dialog, kQrQuiet.id, DEVMODE_GetBarcodeQrQuietZone(dm), FALSE);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  DialogRecord* record = RecordOf(dialog);
  if (!record) return FALSE;
  if (ClampOnLeave(dialog, wParam, {kQrModule, kQrQuiet})) return TRUE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      QuorvaneDEVMODE* dm = record->devmode;
      DEVMODE_SetBarcodeOrientation(dm, ChosenOrientation(dialog, kQrOrientation));
      const int level = Selection(dialog, kQrLevel);
      // No level selected leaves the stored level.
      if (level >= 0) DEVMODE_SetBarcodeQrEcLevel(dm, static_cast<BYTE>(level));
      DEVMODE_SetBarcodeQrModuleSize(dm, static_cast<BYTE>(Clamped(dialog, kQrModule)));
      DEVMODE_SetBarcodeQrQuietZone(dm, static_cast<BYTE>(Clamped(dialog, kQrQuiet)));
      return drvui_internal::CloseDialog(dialog, IDOK);
    }
    case IDCANCEL: return drvui_internal::CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

INT_PTR CALLBACK BarcodeAdvancedDmDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The index, total and chain edits are enabled only while structured append is checked.
  const auto enableAppend = [dialog] {
    const bool on = Checked(dialog, kDmAppend);
    for (int id : {kDmIndex.id, kDmTotal.id, kDmChain.id}) Enable(dialog, id, on);
  };
  if (message == WM_INITDIALOG) {
    // Five edits are limited and clamped on leaving; OK clamps them again before storing.
    DialogRecord* record = OpenDialog(dialog, lParam, {kDmModule, kDmQuiet, kDmIndex, kDmTotal, kDmChain});
    if (!record) return TRUE;
    const QuorvaneDEVMODE* dm = record->devmode;
    FillOrientation(dialog, kDmOrientation, record->resources, DEVMODE_GetBarcodeOrientation(dm));
    SetDlgItemInt(dialog, kDmModule.id, DEVMODE_GetBarcodeDmModuleSize(dm), FALSE);
    SetDlgItemInt(dialog, kDmQuiet.id, DEVMODE_GetBarcodeDmQuietZone(dm), FALSE);
    Check(dialog, kDmAppend, DEVMODE_IsBarcodeDmAppendEnabled(dm) != FALSE);
    SetDlgItemInt(dialog, kDmIndex.id, DEVMODE_GetBarcodeDmAppendIndex(dm), FALSE);
    SetDlgItemInt(dialog, kDmTotal.id, DEVMODE_GetBarcodeDmAppendTotal(dm), FALSE);
    SetDlgItemInt(dialog, kDmChain.id, DEVMODE_GetBarcodeDmAppendChainId(dm), FALSE);
    enableAppend();
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  DialogRecord* record = RecordOf(dialog);
  if (!record) return FALSE;
  if (ClampOnLeave(dialog, wParam, {kDmModule, kDmQuiet, kDmIndex, kDmTotal, kDmChain})) return TRUE;
  switch (LOWORD(wParam)) {
    case kDmAppend:
      if (HIWORD(wParam) == BN_CLICKED) enableAppend();
      return TRUE;
    case IDOK: {
      QuorvaneDEVMODE* dm = record->devmode;
      DEVMODE_SetBarcodeOrientation(dm, ChosenOrientation(dialog, kDmOrientation));
      DEVMODE_SetBarcodeDmModuleSize(dm, static_cast<BYTE>(Clamped(dialog, kDmModule)));
      DEVMODE_SetBarcodeDmQuietZone(dm, static_cast<BYTE>(Clamped(dialog, kDmQuiet)));
      Checked(dialog, kDmAppend) ? DEVMODE_SetBarcodeDmAppendEnabled(dm) : DEVMODE_ClearBarcodeDmAppendEnabled(dm);
      DEVMODE_SetBarcodeDmAppendIndex(dm, static_cast<BYTE>(Clamped(dialog, kDmIndex)));
      DEVMODE_SetBarcodeDmAppendTotal(dm, static_cast<BYTE>(Clamped(dialog, kDmTotal)));
      // The chain id is stored as a WORD, its range reaching 64515.
      DEVMODE_SetBarcodeDmAppendChainId(dm, static_cast<WORD>(Clamped(dialog, kDmChain)));
      return drvui_internal::CloseDialog(dialog, IDOK);
    }
    case IDCANCEL: return drvui_internal::CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

// At open it fills the lists and edits from the devmode; on OK it stores orientation, level, rows,
// columns, column sizes and the truncated flag.
INT_PTR CALLBACK BarcodeAdvancedP417DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    DialogRecord* record = OpenDialog(dialog, lParam, {kP417Rows, kP417Columns, kP417Width, kP417Height});
    if (!record) return TRUE;
    const QuorvaneDEVMODE* dm = record->devmode;
    FillOrientation(dialog, kP417Orientation, record->resources, DEVMODE_GetBarcodeOrientation(dm));
    SendDlgItemMessageW(dialog, kP417Level, CB_RESETCONTENT, 0, 0);
    // Levels 0 to 8 and then "Auto" as entry 9, so the stored level selects its entry directly.
    for (int level = 0; level < kP417Levels; ++level) {
      WCHAR text[kListTextChars] = {};
      wsprintfW(text, u"Level %d", level);
      SendDlgItemMessageW(dialog, kP417Level, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendDlgItemMessageW(dialog, kP417Level, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Auto"));
    Select(dialog, kP417Level, DEVMODE_GetBarcodeP417EcLevel(dm));
    SetDlgItemInt(dialog, kP417Rows.id, DEVMODE_GetBarcodeP417Rows(dm), FALSE);
    SetDlgItemInt(dialog, kP417Columns.id, DEVMODE_GetBarcodeP417Columns(dm), FALSE);
    SetDlgItemInt(dialog, kP417Width.id, DEVMODE_GetBarcodeP417ColumnWidth(dm), FALSE);
    SetDlgItemInt(dialog, kP417Height.id, DEVMODE_GetBarcodeP417ColumnHeight(dm), FALSE);
    Check(dialog, kP417Truncated, DEVMODE_IsBarcodeP417TruncatedEnabled(dm) != FALSE);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  DialogRecord* record = RecordOf(dialog);
  if (!record) return FALSE;
  if (ClampOnLeave(dialog, wParam, {kP417Rows, kP417Columns, kP417Width, kP417Height})) return TRUE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      QuorvaneDEVMODE* dm = record->devmode;
      DEVMODE_SetBarcodeOrientation(dm, ChosenOrientation(dialog, kP417Orientation));
      const int level = Selection(dialog, kP417Level);
      if (level >= 0) DEVMODE_SetBarcodeP417EcLevel(dm, static_cast<BYTE>(level));
      DEVMODE_SetBarcodeP417Rows(dm, static_cast<BYTE>(Clamped(dialog, kP417Rows)));
      DEVMODE_SetBarcodeP417Columns(dm, static_cast<BYTE>(Clamped(dialog, kP417Columns)));
      DEVMODE_SetBarcodeP417ColumnWidth(dm, static_cast<BYTE>(Clamped(dialog, kP417Width)));
      DEVMODE_SetBarcodeP417ColumnHeight(dm, static_cast<BYTE>(Clamped(dialog, kP417Height)));
      Checked(dialog, kP417Truncated) ? DEVMODE_SetBarcodeP417TruncatedEnabled(dm)
                                      : DEVMODE_ClearBarcodeP417TruncatedEnabled(dm);
      return drvui_internal::CloseDialog(dialog, IDOK);
    }
    case IDCANCEL: return drvui_internal::CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

// The four small edits share one range; the height is kept apart since its minimum depends on the
// quiet zone and the text box.
INT_PTR CALLBACK BarcodeAdvanced1DDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::initializer_list<NumberEdit> small = {k1DBar, k1DSpace, k1DRatio, k1DQuiet};
  if (message == WM_INITDIALOG) {
    DialogRecord* record = OpenDialog(dialog, lParam, small);
    if (!record) return TRUE;
    SendDlgItemMessageW(dialog, k1DHeight, EM_LIMITTEXT, k1DHeightChars, 0);
    const QuorvaneDEVMODE* dm = record->devmode;
    FillList(dialog, k1DOrientation, record->resources, k1DOrientationTexts,
             static_cast<int>(std::size(k1DOrientationTexts)));
    Select(dialog, k1DOrientation, DEVMODE_GetBarcodeOrientation(dm));
    SetDlgItemInt(dialog, k1DBar.id, DEVMODE_GetBarcode1DMinimalBarWidth(dm), FALSE);
    SetDlgItemInt(dialog, k1DSpace.id, DEVMODE_GetBarcode1DMinimalSpaceWidth(dm), FALSE);
    SetDlgItemInt(dialog, k1DRatio.id, DEVMODE_GetBarcode1DRatio(dm), FALSE);
    SetDlgItemInt(dialog, k1DQuiet.id, DEVMODE_GetBarcode1DQuietZone(dm), FALSE);
    SetDlgItemInt(dialog, k1DHeight, DEVMODE_GetBarcode1DHeight(dm), FALSE);
    Check(dialog, k1DOwnHeight, DEVMODE_IsBarcode1DHeightEnabled(dm) != FALSE);
    Check(dialog, k1DWriteText, DEVMODE_IsBarcode1DWriteTextEnabled(dm) != FALSE);
    Check(dialog, k1DTransparent, DEVMODE_IsBarcodeTransparencyEnabled(dm) != FALSE);
    Enable(dialog, k1DHeight, Checked(dialog, k1DOwnHeight));
    // Clamped at open, so stored numbers out of range show already corrected.
    for (const NumberEdit& e : small) Clamped(dialog, e);
    Clamp1DHeight(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  DialogRecord* record = RecordOf(dialog);
  if (!record) return FALSE;
  if (ClampOnLeave(dialog, wParam, small)) return TRUE;
  switch (LOWORD(wParam)) {
    case k1DHeight:
      if (HIWORD(wParam) == EN_KILLFOCUS) Clamp1DHeight(dialog);
      return TRUE;
    case k1DOwnHeight:
      if (HIWORD(wParam) == BN_CLICKED) Enable(dialog, k1DHeight, Checked(dialog, k1DOwnHeight));
      return TRUE;
    case IDOK: {
      QuorvaneDEVMODE* dm = record->devmode;
      DEVMODE_SetBarcode1DMinimalBarWidth(dm, static_cast<BYTE>(Clamped(dialog, k1DBar)));
      DEVMODE_SetBarcode1DMinimalSpaceWidth(dm, static_cast<BYTE>(Clamped(dialog, k1DSpace)));
      DEVMODE_SetBarcode1DRatio(dm, static_cast<BYTE>(Clamped(dialog, k1DRatio)));
      DEVMODE_SetBarcode1DQuietZone(dm, static_cast<BYTE>(Clamped(dialog, k1DQuiet)));
      const int orientation = Selection(dialog, k1DOrientation);
      DEVMODE_SetBarcodeOrientation(dm, static_cast<BYTE>(orientation < 0 ? 0 : orientation));
      // The height is clamped and stored even when own height is off.
      DEVMODE_SetBarcode1DHeight(dm, static_cast<WORD>(Clamp1DHeight(dialog)));
      Checked(dialog, k1DOwnHeight) ? DEVMODE_SetBarcode1DHeightEnabled(dm) : DEVMODE_ClearBarcode1DHeightEnabled(dm);
      Checked(dialog, k1DWriteText) ? DEVMODE_SetBarcode1DWriteTextEnabled(dm)
                                    : DEVMODE_ClearBarcode1DWriteTextEnabled(dm);
      Checked(dialog, k1DTransparent) ? DEVMODE_SetBarcodeTransparencyEnabled(dm)
                                      : DEVMODE_ClearBarcodeTransparencyEnabled(dm);
      return drvui_internal::CloseDialog(dialog, IDOK);
    }
    case IDCANCEL: return drvui_internal::CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

// ---- The regular-expression dialog ----

namespace {
constexpr int kRegExpFile = 1346, kFormatFile = 1347, kBrowseRegExp = 1348, kBrowseFormat = 1349;
// The edits take 259 characters, one less than the 260 used to read them back.
constexpr int kRegExpFileChars = 259;
}  // namespace

// Opens the regular-expression dialog, which writes both file names to the devmode only on OK.
void ShowBarcodeRegExpDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode) {
  if (!owner || !devmode) return;
  DialogRecord record{resources, devmode};
  DialogBoxParamW(resources, u"BARCODE_REGEXP", owner, BarcodeRegExpDlgProc, reinterpret_cast<LPARAM>(&record));
}

// Expands the edit's name with the devmode and tests that it opens; on failure it warns with a
// fixed English text and focuses the edit.
BOOL CheckRegExpFile(HWND dialog, int editId, const QuorvaneDEVMODE* devmode) {
  const std::u16string text = drvui_internal::ControlText(dialog, editId, kFileChars);
  WCHAR path[kSettingsPathChars] = {};
  ExpandOutputPath(devmode, text.c_str(), path);
  if (CanOpen(path)) return TRUE;
  MessageBoxW(dialog, u"The specified regular expression file cannot be found.", u"File access error",
              MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(dialog, editId));
  return FALSE;
}

// The start name is the edit's text expanded without a devmode; filter index 2 preselects the text
// files.
void ChooseRegExpFile(HWND dialog, int editId) {
  const std::u16string text = drvui_internal::ControlText(dialog, editId, kFileChars);
  WCHAR initial[kSettingsPathChars] = {};
  ExpandOutputPath(nullptr, text.c_str(), initial);
  const std::u16string chosen = ChooseFile(dialog, u"Choose regular expression file",
                                           u"All files\0*.*\0Text files\0*.txt\0", 2, initial, std::u16string());
  if (!chosen.empty()) SetDlgItemTextW(dialog, editId, chosen.c_str());
}

// OK stores neither name unless both files open; a failing file keeps the dialog open.
INT_PTR CALLBACK BarcodeRegExpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    DialogRecord* record = OpenDialog(dialog, lParam, {});
    if (!record) return TRUE;
    for (int id : {kRegExpFile, kFormatFile}) SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, kRegExpFileChars, 0);
    SetDlgItemTextW(dialog, kRegExpFile, StoredText(REG_GetBarcodeRegExpFile, record->devmode, kFileChars).c_str());
    SetDlgItemTextW(dialog, kFormatFile,
                    StoredText(REG_GetBarcodeRegExpFormatFile, record->devmode, kFileChars).c_str());
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  DialogRecord* record = RecordOf(dialog);
  if (!record) return FALSE;
  switch (LOWORD(wParam)) {
    case kBrowseRegExp:
    case kBrowseFormat:
      if (HIWORD(wParam) == BN_CLICKED) ChooseRegExpFile(dialog, LOWORD(wParam) == kBrowseRegExp ? kRegExpFile : kFormatFile);
      return TRUE;
    case IDOK:
      if (!CheckRegExpFile(dialog, kRegExpFile, record->devmode) ||
          !CheckRegExpFile(dialog, kFormatFile, record->devmode))
        return TRUE;
      REG_SetBarcodeRegExpFile(record->devmode, drvui_internal::ControlText(dialog, kRegExpFile, kFileChars).c_str());
      REG_SetBarcodeRegExpFormatFile(record->devmode,
                                     drvui_internal::ControlText(dialog, kFormatFile, kFileChars).c_str());
      return drvui_internal::CloseDialog(dialog, IDOK);
    case IDCANCEL: return drvui_internal::CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}
