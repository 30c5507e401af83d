// Fuzz target: a bitmap file read by GlobalDib's file constructor, then flipped, turned and
// measured. A damaged file must give a DibError, never a read past what was read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

#include "pagemint_utilities.h"

namespace {

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/global_dib_fuzz_" + std::to_string(getpid()) + ".bmp";
  std::atexit([] { std::remove(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    pagemint::GlobalDib dib(winlayer::FromUtf8(g_path).c_str());
    if (!dib.IsValid()) __builtin_trap();  // the file constructor throws rather than keep nothing
    pagemint::GlobalDib flipped(dib.Flip());
    pagemint::GlobalDib turned(dib.Rotate());
    pagemint::GlobalDib copy(dib);
    RECT r;
    dib.ContentBounds(128, false, r);
    copy.CopyPixel(dib, dib.Width() - 1, dib.Height() - 1, 0, 0);
    if (HPALETTE palette = pagemint::CreateDibPalette(dib.Handle())) DeleteObject(palette);
  } catch (const pagemint::DibError& e) {
    if (e.code() == 0 || !*e.what()) __builtin_trap();  // a failure without its reason
  }
  return 0;
}
