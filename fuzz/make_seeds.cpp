// Writes the seed corpus of the reader's fuzz target into the current folder: one small
// document for every page kind the library makes, and one with two pages appended in memory.
#include <cstdio>
#include <cstring>
#include <string>

#include <win/windows.h>

#include "pagemint.h"

namespace {

HGLOBAL MakeDib(int w, int h, int bits) {
  const int colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + colours * 4 + stride * h);
  auto* p = static_cast<unsigned char*>(GlobalLock(g));
  const unsigned v[] = {40, static_cast<unsigned>(w), static_cast<unsigned>(h)};
  std::memcpy(p, v, sizeof v);
  p[12] = 1;
  p[14] = static_cast<unsigned char>(bits);
  const unsigned ppm = 3937;
  std::memcpy(p + 24, &ppm, 4);
  std::memcpy(p + 28, &ppm, 4);
  for (int i = 0; i < colours; ++i) p[40 + 4 * i] = p[41 + 4 * i] = p[42 + 4 * i] = static_cast<unsigned char>(i * 255 / (colours - 1));
  unsigned char* rows = p + 40 + colours * 4;
  for (std::size_t i = 0; i < stride * h; ++i) rows[i] = static_cast<unsigned char>((i * 37) ^ (i >> 5));
  GlobalUnlock(g);
  return g;
}

void Save(const std::string& name, BYTE* doc, DWORD size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return;
  std::fwrite(doc, 1, size, f);
  std::fclose(f);
}

}  // namespace

int main() {
  struct Kind {
    int bits;
    DWORD code;
    const char16_t* codec;
    const char* name;
  } kinds[] = {{1, 32, u"", "bw_none"},     {1, 512, u"", "bw_flate"},  {1, 2048, u"Tagops.dll", "bw_ccitt"},
               {8, 32, u"", "pal_none"},    {8, 512, u"", "pal_flate"}, {8, 1024, u"", "pal_rle"},
               {8, 4096, u"Jfifops.dll", "pal_jpeg"}, {24, 512, u"", "rgb_flate"},
               {24, 4096, u"Jfifops.dll", "rgb_jpeg"}};
  for (const auto& k : kinds) {
    HGLOBAL dib = MakeDib(24, 16, k.bits);
    BYTE* doc = nullptr;
    DWORD size = 0;
    if (pdf_SaveDIBToPDFInMemory(&doc, &size, dib, k.codec, k.code, 50) == 0) {
      Save(std::string("seed_") + k.name + ".pdf", doc, size);
      BYTE* two = doc;
      DWORD twoSize = size;
      if (pdf_SaveDIBToPDFInMemory(&two, &twoSize, dib, k.codec, k.code, 50) == 0) {
        Save(std::string("seed_") + k.name + "_appended.pdf", two, twoSize);
        pdf_FreePDFInMemory(two);
      }
      pdf_FreePDFInMemory(doc);
    }
    GlobalFree(dib);
  }
  return 0;
}
