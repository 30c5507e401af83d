#include "page_metafile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace qvportmon {
namespace {

// A packed page bitmap's parts, checked to lie inside its block.
struct PageBits {
  const BITMAPINFO* info = nullptr;
  const BYTE* bits = nullptr;
  LONG width = 0, height = 0;  // rows in the block's order (bottom-up unless biHeight < 0)
  std::size_t stride = 0;
};

// The monochrome picture a page is masked with: palette black, white.
struct MaskInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[2];
};

// Which of a page's pixels are blank (pure white), as a 1-bit picture (1 blank, 0 ink) in the
// rows' order of the page; whether any inked pixel is not black.
struct Mask {
  MaskInfo info{};
  std::vector<BYTE> bits;
  bool colouredInk = false;
};

bool PixelIsWhite(const PageBits& p, LONG x, LONG y, bool& black) {
  const BYTE* row = p.bits + p.stride * static_cast<std::size_t>(y);
  const WORD depth = p.info->bmiHeader.biBitCount;
  BYTE r, g, b;
  if (depth == 1) {
    const RGBQUAD& q = p.info->bmiColors[(row[x >> 3] >> (7 - (x & 7))) & 1];
    r = q.rgbRed, g = q.rgbGreen, b = q.rgbBlue;
  } else {
    b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
  }
  black = r == 0 && g == 0 && b == 0;
  return r == 255 && g == 255 && b == 255;
}

Mask MaskOf(const PageBits& p) {
  Mask m;
  BITMAPINFOHEADER& h = m.info.header;
  h.biSize = sizeof h;
  h.biWidth = p.width;
  h.biHeight = p.info->bmiHeader.biHeight;
  h.biPlanes = 1;
  h.biBitCount = 1;
  h.biCompression = BI_RGB;
  h.biClrUsed = 2;
  m.info.colours[1] = RGBQUAD{255, 255, 255, 0};
  const std::size_t stride = (static_cast<std::size_t>(p.width) + 31) / 32 * 4;
  m.bits.assign(stride * static_cast<std::size_t>(p.height), 0);
  for (LONG y = 0; y < p.height; ++y) {
    BYTE* out = m.bits.data() + stride * static_cast<std::size_t>(y);
    for (LONG x = 0; x < p.width; ++x) {
      bool black = false;
      if (PixelIsWhite(p, x, y, black))
        out[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
      else if (!black)
        m.colouredInk = true;
    }
  }
  return m;
}

// The page's colours with its blank made black, so that ORing it changes only the inked pixels.
std::vector<BYTE> InkOnBlack(const PageBits& p) {
  std::vector<BYTE> out(p.bits, p.bits + p.stride * static_cast<std::size_t>(p.height));
  for (LONG y = 0; y < p.height; ++y) {
    BYTE* row = out.data() + p.stride * static_cast<std::size_t>(y);
    for (LONG x = 0; x < p.width; ++x) {
      bool black = false;
      if (!PixelIsWhite(p, x, y, black)) continue;
      if (p.info->bmiHeader.biBitCount == 1)
        row[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
      else
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 0;
    }
  }
  return out;
}

}  // namespace

std::string PageMetafile(HGLOBAL dib) {
  const SIZE_T total = GlobalSize(dib);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(dib));
  if (!bytes || total < sizeof(BITMAPINFOHEADER)) {
    if (bytes) GlobalUnlock(dib);
    return {};
  }
  struct Unlock {
    HGLOBAL h;
    ~Unlock() { GlobalUnlock(h); }
  } unlock{dib};
  BITMAPINFOHEADER info;
  std::memcpy(&info, bytes, sizeof(info));
  if (info.biSize < sizeof(info) || info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN)
    return {};
  const std::size_t colours =
      info.biBitCount <= 8 ? (info.biClrUsed ? info.biClrUsed : std::size_t{1} << info.biBitCount) : 0;
  const std::size_t headerBytes = info.biSize + 4 * colours;
  const LONG width = info.biWidth;
  const LONG height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * info.biBitCount + 31) / 32 * 4;
  if (headerBytes > total || stride * static_cast<std::uint64_t>(height) > total - headerBytes) return {};

  // The page on the screen's reference grid, its frame exactly the picture's extent there; the
  // bitmap keeps its own resolution inside the record (300 dpi when it names none).
  const LONG perMetre = info.biXPelsPerMeter > 0 ? info.biXPelsPerMeter : 11811;
  const LONG perMetreY = info.biYPelsPerMeter > 0 ? info.biYPelsPerMeter : perMetre;
  HDC probe = CreateCompatibleDC(nullptr);
  const LONG refDpi = probe ? GetDeviceCaps(probe, LOGPIXELSX) : 0;
  if (probe) DeleteDC(probe);
  if (refDpi <= 0) return {};
  // Pixels per metre to dots per inch: 0.0254 m to the inch.
  const auto scaled = [&](LONG pixels, LONG density) {
    return std::max<LONG>(1, static_cast<LONG>((static_cast<std::int64_t>(pixels) * refDpi * 10000 + density * 127) /
                                               (static_cast<std::int64_t>(density) * 254)));
  };
  const LONG destWidth = scaled(width, perMetre), destHeight = scaled(height, perMetreY);
  const RECT frame{0, 0, static_cast<LONG>(static_cast<std::int64_t>(destWidth) * 2540 / refDpi),
                   static_cast<LONG>(static_cast<std::int64_t>(destHeight) * 2540 / refDpi)};
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  if (!dc) return {};
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(bytes);
  const auto draw = [&](const void* bits, const BITMAPINFO* how, DWORD rop) {
    return StretchDIBits(dc, 0, 0, destWidth, destHeight, 0, 0, width, height, bits, how, DIB_RGB_COLORS, rop) != 0;
  };
  bool drawn = false;
  // Like the application's own drawing, the page covers only what it inks: its blank leaves
  // whatever the page is played over (a watermark) as it was. The mask blackens the inked
  // pixels, the page's colours then go onto them alone.
  if ((info.biBitCount == 1 && colours == 2) || info.biBitCount == 24) {
    const PageBits page{bmi, bytes + headerBytes, width, height, static_cast<std::size_t>(stride)};
    try {
      const Mask mask = MaskOf(page);
      drawn = draw(mask.bits.data(), reinterpret_cast<const BITMAPINFO*>(&mask.info), SRCAND);
      if (drawn && mask.colouredInk) drawn = draw(InkOnBlack(page).data(), bmi, SRCPAINT);
    } catch (const std::bad_alloc&) {
      drawn = false;
    }
  } else {
    drawn = draw(bytes + headerBytes, bmi, SRCCOPY);
  }
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  if (!emf) return {};
  std::string out;
  if (drawn) {
    out.resize(GetEnhMetaFileBits(emf, 0, nullptr));
    if (GetEnhMetaFileBits(emf, static_cast<UINT>(out.size()), reinterpret_cast<BYTE*>(out.data())) != out.size())
      out.clear();
  }
  DeleteEnhMetaFile(emf);
  return out;
}

}  // namespace qvportmon
