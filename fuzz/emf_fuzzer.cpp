// Fuzz target: the bytes as an enhanced metafile. One the layer accepts is enumerated without a
// device, then played onto a small bitmap, stretched and mirrored.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <win/windows.h>

namespace {

struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Canvas() {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, -64, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<BYTE> bytes(data, data + size);
  HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
  if (!emf) return 0;
  int records = 0;
  EnumEnhMetaFile(
      nullptr, emf,
      [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
        *reinterpret_cast<int*>(p) += r->nSize >= 8 ? 1 : 0;
        return 1;
      },
      &records, nullptr);
  ENHMETAHEADER header;
  GetEnhMetaFileHeader(emf, sizeof header, &header);
  static Canvas canvas;
  for (RECT target : {RECT{0, 0, 64, 64}, RECT{60, 2, 4, 40}}) PlayEnhMetaFile(canvas.dc, emf, &target);
  DeleteEnhMetaFile(emf);
  return 0;
}
