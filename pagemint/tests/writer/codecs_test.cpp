// The codec stand-ins as the reader calls them: decoding what the writer's encoders made.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <winlayer/state_root_test.h>

#include "pagemint_class.h"
#include "support.h"

namespace {

using RowCallback = int(WINAPI*)(BYTE* row, int index, void* context);
using OpenFn = void*(WINAPI*)(HGLOBAL, DWORD);
using SeekFn = DWORD(WINAPI*)(void*, LONG, int);
using CloseFn = void(WINAPI*)(void*);
using DecodeFn = int(WINAPI*)(void*, int, int, int, HGLOBAL, RowCallback);
using ErrorFn = int(WINAPI*)();
using LoadJpegFn = HGLOBAL(WINAPI*)(const BYTE*, DWORD);

// Round-trips images through CCreatePDF's encoders and the codec DLLs' decoders. A 1-bit DIB goes
// through CCITT encoding and back out of Tagops.dll, row by row, through a callback. A 24-bit DIB
// goes through DCT JPEG encoding and back into a DIB through Jfifops.dll. Find turns a
// GetProcAddress result into a typed function pointer, cast through void*. A missing export comes
// back null, so each test checks every entry point before calling it.
template <class F>
F Find(HMODULE m, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Storage for decoded rows; each callback copies rowBytes bytes into rows[index].
struct Rows {
  std::vector<std::vector<BYTE>> rows;
  size_t rowBytes;
};

// The context handle holds a single Rows* value. An index past the prepared rows is refused with 1
// and nothing is copied.
int WINAPI CollectRow(BYTE* row, int index, void* context) {
  // The decoder's context is the bitmap handle; the test keeps its rows behind it.
  auto* rows = static_cast<Rows*>(GlobalLock(static_cast<HGLOBAL>(context)));
  GlobalUnlock(static_cast<HGLOBAL>(context));
  auto* r = *reinterpret_cast<Rows**>(rows);
  if (static_cast<size_t>(index) >= r->rows.size()) return 1;
  r->rows[static_cast<size_t>(index)].assign(row, row + r->rowBytes);
  return 0;
}

class Codecs : public winlayer::testing::StateRootTest {};

TEST_F(Codecs, TagopsDecodesWhatTheWriterEncoded) {
  pmtest::DibShape shape{.bits = 1, .width = 45, .height = 17,
                       .pixel = [](int x, int y) -> std::uint32_t { return (x * y + x) % 7 == 0; }};
  HGLOBAL dib = pmtest::MakeDib(shape);
  auto pdf = std::make_unique<CCreatePDF>();
  DWORD size = 0;
  HGLOBAL data = pdf->ConvertDIB2CcittPDFImageW(dib, &size, u"Tagops.dll");
  ASSERT_NE(data, INVALID_HANDLE_VALUE);

  HMODULE tagops = LoadLibraryW(u"Tagops.dll");
  ASSERT_NE(tagops, nullptr);
  auto open = Find<OpenFn>(tagops, "mOpen");
  auto seek = Find<SeekFn>(tagops, "mSeek");
  auto close = Find<CloseFn>(tagops, "mClose");
  auto decode = Find<DecodeFn>(tagops, "DecodeCcittImage");
  auto error = Find<ErrorFn>(tagops, "TiffError");
  ASSERT_TRUE(open && seek && close && decode && error);

  // 17 rows of 6 bytes each: 45 one-bit pixels round up to ceil(45/8) = 6 bytes.
  Rows collected{std::vector<std::vector<BYTE>>(17), 6};
  // A moveable block sized for one pointer, which carries the Rows address to CollectRow.
  HGLOBAL context = GlobalAlloc(GMEM_MOVEABLE, sizeof(Rows*));
  Rows* pointer = &collected;
  std::memcpy(GlobalLock(context), &pointer, sizeof pointer);
  GlobalUnlock(context);

  void* stream = open(data, size);
  ASSERT_NE(stream, reinterpret_cast<void*>(-1));
  // A return of 1 means the decode succeeded. On failure, the TiffError code is added to the
  // message.
  ASSERT_EQ(decode(stream, 45, 17, 4, context, CollectRow), 1) << error();
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 45; ++x) {
      // The stream codes black as 1 with palette entry 0 black: a 0 pixel is black.
      bool black = (collected.rows[static_cast<size_t>(y)][x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(black, shape.pixel(x, y) == 0) << x << "," << y;
    }
  }
  // Fewer rows in the data than asked for: error 5, and a retry with one row less succeeds.
  EXPECT_EQ(seek(stream, 0, 0), 0u);
  // The handle is repointed at a new Rows so the retry's callbacks fill it instead of the first
  // set.
  Rows more{std::vector<std::vector<BYTE>>(40), 6};
  pointer = &more;
  std::memcpy(GlobalLock(context), &pointer, sizeof pointer);
  GlobalUnlock(context);
  EXPECT_EQ(decode(stream, 45, 40, 4, context, CollectRow), 0);
  EXPECT_EQ(error(), 5);
  // The stream is closed before FreeLibrary because mClose lives inside the DLL.
  close(stream);
  FreeLibrary(tagops);
  GlobalFree(context);
  GlobalFree(data);
  GlobalFree(dib);
}

TEST_F(Codecs, JfifopsDecodesWhatTheWriterEncoded) {
  pmtest::DibShape shape{.bits = 24, .width = 30, .height = 12,
                       .pixel = [](int x, int y) -> std::uint32_t { return static_cast<std::uint32_t>(x * 8) << 16 | static_cast<std::uint32_t>(y * 20); }};
  HGLOBAL dib = pmtest::MakeDib(shape);
  auto pdf = std::make_unique<CCreatePDF>();
  DWORD size = 0;
  HGLOBAL data = pdf->ConvertDIB2DctJpegPDFImageW(dib, &size, u"Jfifops.dll", 95, 7);
  ASSERT_NE(data, INVALID_HANDLE_VALUE);
  HMODULE jfifops = LoadLibraryW(u"Jfifops.dll");
  ASSERT_NE(jfifops, nullptr);
  auto load = Find<LoadJpegFn>(jfifops, "LoadJPEGIntoDIBFromMemory");
  ASSERT_NE(load, nullptr);
  // The decoder reads the encoded bytes straight from the locked block, with the size the writer
  // reported.
  HGLOBAL back = load(static_cast<const BYTE*>(GlobalLock(data)), size);
  GlobalUnlock(data);
  ASSERT_NE(back, nullptr);
  auto* p = static_cast<const BYTE*>(GlobalLock(back));
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  EXPECT_EQ(h.biWidth, 30);
  EXPECT_EQ(h.biHeight, 12);
  EXPECT_EQ(h.biBitCount, 24);
  // Top-left pixel (black-ish red 0, blue 0) sits in the last row in memory.
  const BYTE* topLeft = p + 40 + ((3 * 30 + 3) & ~3) * 11;
  // JPEG is lossy, so black is checked within a total of 30 across the three channels.
  EXPECT_LE(topLeft[0] + topLeft[1] + topLeft[2], 30);
  GlobalUnlock(back);
  // Null input and bytes that are not JPEG both give back a null handle.
  EXPECT_EQ(load(nullptr, 10), nullptr);
  const BYTE junk[] = {1, 2, 3, 4};
  EXPECT_EQ(load(junk, sizeof junk), nullptr);
  FreeLibrary(jfifops);
  GlobalFree(back);
  GlobalFree(data);
  GlobalFree(dib);
}

}  // namespace
