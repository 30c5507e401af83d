// A CCITT codec for the reader's tests whose data always end after a few rows: a decode of a
// taller image delivers those rows, then reports short data (error 5). It counts its decodes.
#include <vector>

#include <win/windows.h>

namespace {

using RowCallback = int(WINAPI*)(BYTE* row, int index, void* context);

constexpr int kRowsInData = 3;
constexpr int kShortData = 5;

int g_stream = 0;
int g_error = 0;
int g_decodes = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* WINAPI mOpen(HGLOBAL, DWORD) { return &g_stream; }
__attribute__((visibility("default"))) DWORD WINAPI mSeek(void*, LONG, int) { return 0; }
__attribute__((visibility("default"))) void WINAPI mClose(void*) {}

__attribute__((visibility("default"))) int WINAPI DecodeCcittImage(void*, int width, int height,
                                                                   int, HGLOBAL bitmap,
                                                                   RowCallback rows) {
  ++g_decodes;
  std::vector<BYTE> row((static_cast<std::size_t>(width) + 7) / 8, 0xA5);
  for (int r = 0; r < height && r < kRowsInData; ++r) rows(row.data(), r, bitmap);
  g_error = height > kRowsInData ? kShortData : 0;
  return g_error == 0 ? 1 : 0;
}

__attribute__((visibility("default"))) int WINAPI TiffError() { return g_error; }

__attribute__((visibility("default"))) int WINAPI DecodeCount() { return g_decodes; }

}  // extern "C"
