// Fuzz target: a watermark picture of a forwarded page. The first byte chooses how the rest is
// read: as a bitmap file, through the JPEG codec (".jpg") or the TIFF codec (".tif", and ".png"
// for the pictures it reads through the image library), or as a packed bitmap in global memory
// as the codecs hand it over. The second byte is the brightness, the third the placement. What
// was read is lightened and drawn into a small page; nothing may read past what was read,
// overflow, or keep more than the largest page's pixels.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

#include <settings/settings.h>

#include "watermark.h"

namespace {

std::string g_base;
HDC g_dc = nullptr;
// The largest picture the reader keeps (A3 at 600 dpi), which a result must not exceed.
constexpr std::uint64_t kLargestPicture = std::uint64_t{7016} * 9921;
constexpr const char* kExtensions[] = {".bmp", ".jpg", ".tif", ".png"};

// The picture's pixel count from a packed bitmap's header (core or info form).
std::uint64_t Pixels(HGLOBAL dib) {
  const auto* p = static_cast<const BYTE*>(GlobalLock(dib));
  if (!p) return 0;
  DWORD size;
  std::memcpy(&size, p, 4);
  std::uint64_t pixels;
  if (size == 12) {
    WORD w, h;
    std::memcpy(&w, p + 4, 2);
    std::memcpy(&h, p + 6, 2);
    pixels = std::uint64_t{w} * h;
  } else {
    LONG w, h;
    std::memcpy(&w, p + 4, 4);
    std::memcpy(&h, p + 8, 4);
    pixels = static_cast<std::uint64_t>(w < 0 ? -std::int64_t{w} : w) * static_cast<std::uint64_t>(h < 0 ? -std::int64_t{h} : h);
  }
  GlobalUnlock(dib);
  return pixels;
}

void Draw(HGLOBAL picture, int brightness, int placement) {
  if (!picture) return;
  HGLOBAL light = jobstarter::LightenDib(picture, brightness);
  if (!light) return;
  if (Pixels(light) > kLargestPicture) __builtin_trap();
  jobstarter::DrawDibAtPosition(g_dc, light, FALSE, placement, 3, 2, 90, 60);
  GlobalFree(light);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  g_base = std::string(tmp && *tmp ? tmp : "/tmp") + "/watermark_fuzz_" + std::to_string(getpid());
  std::atexit([] {
    for (const char* ext : kExtensions) std::remove((g_base + ext).c_str());
  });
  // The pages the pictures are drawn into: 96 x 64 pixels, 24 bits.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 96;
  info.bmiHeader.biHeight = -64;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  g_dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  SelectObject(g_dc, CreateDIBSection(g_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned form = data[0] % 5;
  const int brightness = data[1] % 101;
  const int placement = data[2] % 13;
  data += 3;
  size -= 3;
  if (form == 4) {
    // A packed bitmap as a codec hands it over.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return 0;
    if (size) std::memcpy(GlobalLock(block), data, size), GlobalUnlock(block);
    Draw(block, brightness, placement);
    GlobalFree(block);
    return 0;
  }
  const std::string path = g_base + kExtensions[form];
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto dm = std::make_unique<QuorvaneDEVMODE>();
  const std::u16string jpeg = u"Jfifops.dll", tiff = u"Tagops.dll";
  jpeg.copy(dm->JPEGDLLName, jpeg.size());
  tiff.copy(dm->TIFFDLLName, tiff.size());
  HGLOBAL picture = jobstarter::LoadImageAsDib(winlayer::FromUtf8(path).c_str(), dm.get());
  if (picture && Pixels(picture) > kLargestPicture) __builtin_trap();
  Draw(picture, brightness, placement);
  if (picture) GlobalFree(picture);
  return 0;
}
