// An A4 page bitmap at 300 dpi as the port monitor hands it over for redirect printing: the
// bitmap, and a metafile holding it stretched over the page on the reference grid.
#pragma once

#include <vector>

#include <win/windows.h>

namespace qvbench {

constexpr LONG kWidth = 2480;   // A4 at 300 dpi
constexpr LONG kHeight = 3508;

struct Page {
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  Page() {
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 24, BI_RGB, 0, 11811, 11811, 0, 0};
    const LONG stride = (kWidth * 3 + 3) / 4 * 4;
    bits.assign(static_cast<std::size_t>(stride) * kHeight, 0xFF);
    // Text-like dark bands on white.
    for (LONG y = 300; y < kHeight - 300; y += 60)
      for (LONG x = 250; x < kWidth - 250; ++x)
        for (int c = 0; c < 3; ++c) bits[static_cast<std::size_t>(y) * stride + x * 3 + c] = 0x20;
  }
};

inline std::vector<BYTE> PageMetafile(const Page& page) {
  const LONG w = kWidth * 96 / 300, h = kHeight * 96 / 300;
  const RECT frame{0, 0, w * 2540 / 96, h * 2540 / 96};
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  StretchDIBits(dc, 0, 0, w, h, 0, 0, kWidth, kHeight, page.bits.data(), &page.info, DIB_RGB_COLORS, SRCCOPY);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  std::vector<BYTE> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteEnhMetaFile(emf);
  return bytes;
}

}  // namespace qvbench
