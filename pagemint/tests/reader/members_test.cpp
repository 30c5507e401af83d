// The reading members of the document class that outside programs call on byte buffers, and
// the image decoders on global-memory blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <win/windows.h>

#include "pagemint_class.h"
#include "reader/reader_state.h"

namespace {

std::string Buf(const char* s) { return std::string(s) + '\0'; }
BYTE* B(std::string& s) { return reinterpret_cast<BYTE*>(s.data()); }
DWORD L(const std::string& s) { return static_cast<DWORD>(s.size()); }

HGLOBAL Block(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

}  // namespace

TEST(Members, BufferGettersAndTheirSizes) {
  CCreatePDF pdf;
  std::string t = Buf("/Type /Page /Parent 3 0 R");
  char word[8] = {};
  DWORD size = 4;
  EXPECT_EQ(pdf.GetStringValue(B(t), L(t), "/Type", word, &size), 0);
  EXPECT_EQ(size, 5u);
  size = 8;
  ASSERT_EQ(pdf.GetStringValue(B(t), L(t), "/Type", word, &size), 1);
  EXPECT_STREQ(word, "Page");
  EXPECT_EQ(size, 4u);

  std::string kv = Buf("/Size 12 /Root 1 0 R");
  char out[16] = {};
  size = 8;
  EXPECT_EQ(pdf.GetKeyWithValue(B(kv), L(kv), "/Size", out, &size), 0);
  EXPECT_EQ(size, 9u);
  ASSERT_EQ(pdf.GetKeyWithValue(B(kv), L(kv), "/Size", out, &size), 1);
  EXPECT_STREQ(out, "/Size 12");
  size = 16;
  EXPECT_EQ(pdf.GetKeyWithValue(B(kv), L(kv), "/Nothing", out, &size), 0);
  EXPECT_EQ(size, 16u);  // an absent key leaves the size as it was

  DWORD a = 0, b = 0;
  ASSERT_EQ(pdf.GetFirstValue(B(t), L(t), &a, &b), 1);
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(pdf.IsReference(B(t), L(t), "/Parent"), 1);
  int dict = 5;
  std::string r = Buf("/Resources << /XObject << /Im5 5 0 R >> >>");
  ASSERT_EQ(pdf.IsDictionary(B(r), L(r), &dict, "Resources"), 1);
  EXPECT_EQ(dict, 1);
  EXPECT_EQ(pdf.IsFlagSet(B(r), L(r), "XObject"), 1);
  EXPECT_EQ(pdf.GetKeyBeginningByteOffset(B(r), L(r), "/XObject"), 14u);

  // Null buffers: error 2.
  EXPECT_EQ(pdf.IsFlagSet(nullptr, 5, "x"), 0);
  EXPECT_EQ(pdf.PDF_GetLastError(), 2u);
}

TEST(Members, ProcSetFlags) {
  CCreatePDF pdf;
  std::string inline_ = Buf("/ProcSet [/PDF /ImageB /ImageC]");
  ASSERT_EQ(pdf.GetProcSetData(B(inline_), L(inline_)), 1);
  EXPECT_EQ(pdf.Reader->procSetFlags, 5u);
  std::string name = Buf("/ProcSet /PDF");
  EXPECT_EQ(pdf.GetProcSetData(B(name), L(name)), 0);
  EXPECT_EQ(pdf.PDF_GetLastError(), 2u);
}

TEST(Members, Decoders) {
  CCreatePDF pdf;
  // RunLength bytes 2, 97, 98, 99, 254, 120, 128 for an 8-bit image of width 6.
  HGLOBAL rle = Block(std::string("\x02\x61\x62\x63\xFE\x78\x80", 7));
  HGLOBAL pal = Block(std::string(1024, '\x10'));
  HGLOBAL dib = pdf.CreateDIBFromRLEData(rle, 6, 1, 2, pal);
  ASSERT_NE(dib, nullptr);
  const auto* p = static_cast<const BYTE*>(GlobalLock(dib));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 40 + 1024), 6), "abcxxx");
  GlobalUnlock(dib);
  GlobalFree(dib);
  // Type 2 without a palette: no bitmap.
  EXPECT_EQ(pdf.CreateDIBFromRLEData(rle, 6, 1, 2, nullptr), nullptr);
  // A 24-bit red pixel is stored blue-green-red.
  HGLOBAL red = Block(std::string("\xFF\x00\x00", 3));
  dib = pdf.CreateDIBFromUncompressedData(red, 1, 1, 4, nullptr);
  ASSERT_NE(dib, nullptr);
  p = static_cast<const BYTE*>(GlobalLock(dib));
  EXPECT_EQ(p[40], 0);
  EXPECT_EQ(p[42], 255);
  GlobalUnlock(dib);
  GlobalFree(dib);
  // Oversized dimensions are refused before allocation.
  EXPECT_EQ(pdf.CreateDIBFromUncompressedData(red, 100000, 100000, 4, nullptr), nullptr);
  EXPECT_EQ(pdf.PDF_GetLastError(), 4u);
  GlobalFree(red);
  GlobalFree(rle);
  GlobalFree(pal);
}

TEST(Members, RunLengthIntoACallersBitmap) {
  CCreatePDF pdf;
  BYTE data[] = {2, 0x61, 0x62, 0x63, 128};
  // An 8-bit bitmap, 4 x 2: the first decoded row is the top row, the last in memory.
  std::string header(40, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&header[at], &v, 4); };
  put32(0, 40);
  put32(4, 4);
  put32(8, 2);
  header[12] = 1;
  header[14] = 8;
  HGLOBAL bottomUp = Block(header + std::string(1024, '\0') + std::string(8, '\0'));
  ASSERT_EQ(pdf.DecriptRLEData(data, sizeof data, bottomUp), 1);
  const auto* p = static_cast<const BYTE*>(GlobalLock(bottomUp));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 40 + 1024), 8), std::string("\0\0\0\0abc\0", 8));
  GlobalUnlock(bottomUp);
  GlobalFree(bottomUp);

  // A top-down header (negative height) names no row the decoder may count up from: refused,
  // and nothing outside the block is touched.
  put32(8, static_cast<std::uint32_t>(-2));
  HGLOBAL topDown = Block(header + std::string(1024, '\0') + std::string(8, '\0'));
  EXPECT_EQ(pdf.DecriptRLEData(data, sizeof data, topDown), 0);
  EXPECT_EQ(pdf.PDF_GetLastError(), 4u);
  GlobalFree(topDown);

  // A 24-bit row of 1431655768 pixels takes 2^32 + 8 bytes: a block of 8 row bytes is not
  // that bitmap, whatever its stride comes to in 32 bits.
  put32(4, 1431655768u);
  put32(8, 1);
  header[14] = 24;
  pdf.PDF_SetLastError(0);
  HGLOBAL wide = Block(header + std::string(8, '\0'));
  BYTE run[] = {0x81, 0x7A, 128};  // 128 bytes of one value
  EXPECT_EQ(pdf.DecriptRLEData(run, sizeof run, wide), 0);
  EXPECT_EQ(pdf.PDF_GetLastError(), 4u);
  GlobalFree(wide);
}
