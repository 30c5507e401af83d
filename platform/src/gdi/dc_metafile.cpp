// Recording on a metafile DC.
#include "gdi/dc_internal.h"

namespace winlayer::gdi {

// ---- Recording on a metafile DC --------------------------------------------------------------
// Logical units of a metafile DC are the reference device's pixels; each call becomes the
// records GDI writes for it.

namespace {

int StockNumber(HGDIOBJ h) {
  const auto& stock = Stock();
  for (std::size_t i = 0; i < stock.size(); ++i)
    if (stock[i] && stock[i] == h) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The pen, brush or font as the metafile's object table holds it, selected by a record.
void RecordSelect(DeviceContext& dc, const GdiObject& object) {
  emf::Body logical;
  DWORD create = 0;
  if (const auto* pen = std::get_if<PenData>(&object.data)) {
    create = EMR_CREATEPEN;
    logical.Put(static_cast<DWORD>(pen->style)).Put(pen->width).Put(LONG{0}).Put(pen->color);
  } else if (const auto* brush = std::get_if<BrushData>(&object.data)) {
    create = EMR_CREATEBRUSHINDIRECT;
    logical.Put(brush->null ? DWORD{BS_NULL} : DWORD{BS_SOLID}).Put(brush->color).Put(DWORD{0});
  } else if (const auto* font = std::get_if<FontData>(&object.data)) {
    create = EMR_EXTCREATEFONTINDIRECTW;
    // The logical font and the zeroed rest of its 320-byte extended form.
    logical.Put(font->systemFont ? dc.devinfo.lfDefaultFont : font->lf);
    constexpr std::size_t kExtendedFont = 320;
    for (std::size_t n = sizeof(LOGFONTW); n < kExtendedFont; ++n) logical.Put(BYTE{0});
  } else {
    return;
  }
  const DWORD index = dc.recorder->ObjectIndex(object.handle, object.stock ? StockNumber(object.handle) : -1, create,
                                               logical.span());
  dc.recorder->Add(EMR_SELECTOBJECT, emf::Body().Put(index).span());
}

void RecordValue(DeviceContext& dc, DWORD type, DWORD value) {
  if (dc.recorder) dc.recorder->Add(type, emf::Body().Put(value).span());
}

// Bounds fields of records are inclusive.
RECTL Inclusive(RECTL r) {
  r = Ordered(r);
  return {r.left, r.top, std::max(r.left, r.right - 1), std::max(r.top, r.bottom - 1)};
}

void RecordPatBlt(DeviceContext& dc, RECTL r, DWORD rop) {
  const XFORM identity{1, 0, 0, 1, 0, 0};
  emf::Body b;
  b.Put(Inclusive(r)).Put(r.left).Put(r.top).Put(r.right - r.left).Put(r.bottom - r.top).Put(rop);
  b.Put(LONG{0}).Put(LONG{0}).Put(identity).Put(COLORREF{0}).Put(DWORD{DIB_RGB_COLORS});
  for (int i = 0; i < 4; ++i) b.Put(DWORD{0});  // no source bitmap
  dc.recorder->Add(EMR_BITBLT, b.span());
  dc.recorder->Bound(Ordered(RECTL{dc.DevX(r.left), dc.DevY(r.top), dc.DevX(r.right), dc.DevY(r.bottom)}));
}

BOOL RecordText(DeviceContext& dc, int x, int y, UINT options, const RECT* lprect, std::u16string_view text,
                const INT* lpDx) {
  Font* font = DcFont(dc);
  if (!font) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const bool pdy = (options & ETO_PDY) && lpDx;
  const TextLayout t = LayOut(dc, *font, x, y, text, lpDx, pdy);
  std::vector<INT> dx;
  if (lpDx) {
    dx.assign(lpDx, lpDx + text.size() * (pdy ? 2 : 1));
  } else if (dc.realizedAngled) {
    // A turned run's advances are its lengths along the baseline.
    const AngledLayout a = LayOutAngled(dc, *font, x, y, text, nullptr, false);
    for (double length : a.lengths) dx.push_back(DeviceContext::ClampCoord(length));
  } else {
    dx.assign(t.run.advances.begin(), t.run.advances.end());
  }
  constexpr DWORD kFixed = 76;  // the record up to its string
  const DWORD stringBytes = static_cast<DWORD>((text.size() * 2 + 3) / 4 * 4);
  const RECTL rect = lprect ? RECTL{lprect->left, lprect->top, lprect->right, lprect->bottom} : RECTL{0, 0, -1, -1};
  RECTL drawn = t.box;
  if (lprect && (options & ETO_OPAQUE)) drawn = Ordered(rect);
  emf::Body b;
  b.Put(Inclusive(drawn)).Put(DWORD{GM_COMPATIBLE}).Put(FLOAT{0}).Put(FLOAT{0});
  b.Put(POINTL{x, y}).Put(static_cast<DWORD>(text.size())).Put(kFixed).Put(static_cast<DWORD>(options & ~ETO_GLYPH_INDEX));
  b.Put(rect).Put(kFixed + stringBytes);
  b.PutBytes({reinterpret_cast<const BYTE*>(text.data()), text.size() * 2}).Pad();
  b.PutBytes({reinterpret_cast<const BYTE*>(dx.data()), dx.size() * sizeof(INT)});
  dc.recorder->Add(EMR_EXTTEXTOUTW, b.span());
  dc.recorder->Bound(drawn);
  if (dc.textAlign & TA_UPDATECP) dc.pos.x = x + t.run.width;
  return TRUE;
}

}  // namespace winlayer::gdi

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

HDC WINAPI CreateEnhMetaFileW(HDC hdcRef, LPCWSTR lpFilename, const RECT* lprc, LPCWSTR lpDescription) {
  ContextPtr ref;
  if (hdcRef && !(ref = FindContext(hdcRef))) return nullptr;
  // Two strings, each with its terminator, then one more; longer is no description.
  constexpr std::size_t kMaxDescription = 32768;
  std::u16string description;
  if (lpDescription) {
    std::size_t n = 0;
    while (n + 1 < kMaxDescription && !(lpDescription[n] == 0 && n > 0 && lpDescription[n - 1] == 0)) ++n;
    if (n + 1 >= kMaxDescription) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    description.assign(lpDescription, n + 1);
  }
  if (lpFilename) {
    // The file is made now, as GDI does, so that a path that cannot be written fails here.
    HANDLE file = CreateFileW(lpFilename, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    CloseHandle(file);
  }
  HDC hdc = CreateCompatibleDC(nullptr);
  if (!hdc) return nullptr;
  ContextPtr dc = FindContext(hdc);
  try {
    // The reference device's resolution and size, which the drawing's logical units are: a
    // printer's, or else the screen's.
    if (ref && ref->printer) {
      const POINTL keep = dc->gdi.ptlPhysOffset;
      dc->gdi = ref->gdi;
      dc->gdi.ptlPhysOffset = keep;
      dc->devinfo.lfDefaultFont = ref->devinfo.lfDefaultFont;
    } else {
      dc->gdi.ulHorzRes = static_cast<ULONG>(GetSystemMetrics(SM_CXSCREEN));
      dc->gdi.ulVertRes = static_cast<ULONG>(GetSystemMetrics(SM_CYSCREEN));
    }
    const auto micrometres = [](ULONG size, ULONG res, ULONG dpi) -> LONG {
      const LONG s = static_cast<LONG>(size);
      if (s < 0) return -s;
      if (s > 0) return s * 1000;
      return dpi ? static_cast<LONG>(static_cast<std::int64_t>(res) * 25400 / dpi) : 0;
    };
    const SIZEL pixels{static_cast<LONG>(dc->gdi.ulHorzRes), static_cast<LONG>(dc->gdi.ulVertRes)};
    const SIZEL um{micrometres(dc->gdi.ulHorzSize, dc->gdi.ulHorzRes, dc->gdi.ulLogPixelsX),
                   micrometres(dc->gdi.ulVertSize, dc->gdi.ulVertRes, dc->gdi.ulLogPixelsY)};
    std::optional<RECTL> frame;
    if (lprc) frame = RECTL{lprc->left, lprc->top, lprc->right, lprc->bottom};
    dc->memory = false;  // no bitmap is selected into a metafile DC
    dc->recorder = std::make_unique<emf::Recorder>(pixels, um, frame, std::move(description),
                                                   lpFilename ? std::u16string(lpFilename) : std::u16string());
    return hdc;
  } catch (...) {
    DeleteDC(hdc);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HENHMETAFILE WINAPI CloseEnhMetaFile(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return nullptr;
  if (!dc->recorder) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  try {
    std::vector<BYTE> bytes = dc->recorder->Finish();
    const std::u16string fileName = dc->recorder->fileName();
    DeleteDC(hdc);
    if (!fileName.empty()) {
      HANDLE file = CreateFileW(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return nullptr;
      DWORD written = 0;
      const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      const DWORD error = GetLastError();
      CloseHandle(file);
      if (!ok || written != bytes.size()) {
        SetLastError(ok ? ERROR_WRITE_FAULT : error);
        return nullptr;
      }
    }
    return emf::NewMetafile(std::move(bytes));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI GdiComment(HDC hdc, UINT nSize, const BYTE* lpData) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  // A comment is only kept in a metafile; other devices have nowhere to put it.
  if (!dc->recorder) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if ((nSize && !lpData) || nSize > emf::kMaxMetafileBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    emf::Body b;
    b.Put(static_cast<DWORD>(nSize));
    if (nSize) b.PutBytes({lpData, nSize});
    b.Pad();
    dc->recorder->Add(EMR_GDICOMMENT, b.span());
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
