// The image encoders and the codec libraries behind them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include <winlayer/state_root_test.h>
#include <win/layer.h>

#include "pagemint.h"
#include "pagemint_class.h"
#include "support.h"
#include "virtual_file.h"

namespace {

std::vector<BYTE> Bytes(HGLOBAL block, DWORD size) {
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  std::vector<BYTE> out(p, p + size);
  GlobalUnlock(block);
  return out;
}

class Encoders : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    pdf = std::make_unique<CCreatePDF>();
  }
  void TearDown() override {
    for (HGLOBAL h : blocks) GlobalFree(h);
    pdf.reset();
    StateRootTest::TearDown();
  }
  HGLOBAL Keep(HGLOBAL h) {
    if (h && h != INVALID_HANDLE_VALUE) blocks.push_back(h);
    return h;
  }
  HGLOBAL Dib(const pmtest::DibShape& shape) { return Keep(pmtest::MakeDib(shape)); }
  std::vector<std::string> TempFiles() {
    WCHAR folder[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, folder);
    std::vector<std::string> names;
    std::string host = winlayer::HostPath(std::u16string(folder, n));
    if (!std::filesystem::exists(host)) return names;
    for (const auto& e : std::filesystem::directory_iterator(host)) names.push_back(e.path().filename());
    return names;
  }

  std::unique_ptr<CCreatePDF> pdf;
  std::vector<HGLOBAL> blocks;
};

TEST_F(Encoders, RunLengthLines) {
  struct Case {
    std::vector<BYTE> row;
    std::vector<BYTE> encoded;
  } cases[] = {
      {{7, 7, 7, 7, 7}, {252, 7}},
      {{1, 2, 1, 2}, {0, 1, 0, 2, 0, 1, 0, 2}},
      {{9}, {0, 9}},
      {std::vector<BYTE>(128, 3), {129, 3}},
      {std::vector<BYTE>(130, 4), {129, 4, 255, 4}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> out(2 * c.row.size() + 1);
    DWORD length = 0;
    ASSERT_TRUE(pdf->RLEEncriptLine(c.row.data(), static_cast<DWORD>(c.row.size()), out.data(), &length));
    out.resize(length);
    EXPECT_EQ(out, c.encoded);
  }
}

TEST_F(Encoders, RunLengthImageEndsWithTheEndOfDataByte) {
  HGLOBAL dib = Dib({.bits = 8, .width = 3, .height = 2, .pixel = [](int x, int y) -> std::uint32_t { return y ? 5 : static_cast<std::uint32_t>(x); }});
  DWORD size = 0;
  HGLOBAL out = Keep(pdf->ConvertDIB2RLEPDFImage(dib, &size, 5));
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Bytes(out, size), (std::vector<BYTE>{0, 0, 0, 1, 0, 2, 254, 5, 128}));
}

TEST_F(Encoders, UncompressedRowsTopFirstInRedGreenBlue) {
  HGLOBAL dib = Dib({.bits = 24, .width = 2, .height = 2,
                     .pixel = [](int x, int y) -> std::uint32_t { return y == 0 && x == 0 ? 0x030201 : 0x0A0B0C; }});
  DWORD size = 0;
  HGLOBAL out = Keep(pdf->ConvertDIB2UncompressedPDFImage(dib, &size));
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Bytes(out, size), (std::vector<BYTE>{3, 2, 1, 10, 11, 12, 10, 11, 12, 10, 11, 12}));
}

TEST_F(Encoders, FlateLevelsFromQuality) {
  HGLOBAL dib = Dib({.bits = 8, .width = 64, .height = 64, .pixel = [](int x, int y) -> std::uint32_t { return static_cast<std::uint32_t>((x * y) & 0xFF); }});
  std::vector<BYTE> raw(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) raw[static_cast<size_t>(y) * 64 + x] = static_cast<BYTE>((x * y) & 0xFF);
  for (DWORD quality : {0u, 9u, 12u}) {
    DWORD size = 0;
    HGLOBAL out = Keep(pdf->ConvertDIB2PDFImageW(dib, &size, 4, nullptr, quality));
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    std::vector<BYTE> z = Bytes(out, size);
    // Exactly what zlib's compress2 gives for the rows at that level.
    int level = quality <= 9 ? static_cast<int>(quality) : -1;
    uLongf expectedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<BYTE> expected(expectedSize);
    ASSERT_EQ(compress2(expected.data(), &expectedSize, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
    expected.resize(expectedSize);
    EXPECT_EQ(z, expected) << quality;
  }
}

TEST_F(Encoders, UnknownCompressionCodes) {
  HGLOBAL dib = Dib({.bits = 24});
  for (DWORD code : {1u, 2u, 3u, 16u, 8u, 512u | 2048u}) {
    DWORD size = 0;
    pdf->LastError = 0;
    EXPECT_EQ(pdf->ConvertDIB2PDFImageW(dib, &size, code, u"", 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 15u) << code;
  }
}

TEST_F(Encoders, DepthsEachEncoderRefuses) {
  DWORD size = 0;
  EXPECT_EQ(pdf->ConvertDIB2CcittPDFImageW(Dib({.bits = 8}), &size, u"Tagops.dll"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 5u);
  EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageW(Dib({.bits = 1}), &size, u"Jfifops.dll", 80, 7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 5u);
  EXPECT_EQ(pdf->ConvertDIB2RLEPDFImage(Dib({.bits = 1}), &size, 5), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 5u);
  pdf->LastError = 0;
  EXPECT_EQ(pdf->ConvertDIB2UncompressedPDFImage(nullptr, &size), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 0u);  // a null bitmap stores no code
}

TEST_F(Encoders, MissingCodecLibraries) {
  DWORD size = 0;
  HGLOBAL mono = Dib({.bits = 1});
  HGLOBAL color = Dib({.bits = 24});
  struct Case {
    const char16_t* library;
    bool ccitt;
    DWORD error;
  } cases[] = {
      {u"NoSuchCodec.dll", true, 19},  {nullptr, true, 19},        {u"", true, 19},
      {u"Jfifops.dll", true, 19},      {u"NoSuchCodec.dll", false, 21},
      {nullptr, false, 21},            {u"Tagops.dll", false, 21}, {u"JfifopsNone.dll", false, 21},
  };
  for (const Case& c : cases) {
    pdf->LastError = 0;
    HGLOBAL out = c.ccitt ? pdf->ConvertDIB2CcittPDFImageW(mono, &size, c.library)
                          : pdf->ConvertDIB2DctJpegPDFImageW(color, &size, c.library, 75, 7);
    EXPECT_EQ(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, c.error) << (c.library ? winlayer::ToUtf8(c.library) : "null");
  }
}

TEST_F(Encoders, CodecsWithoutTheirMemoryFormGoThroughATemporaryFile) {
  HGLOBAL mono = Dib({.bits = 1, .width = 40, .height = 9, .pixel = [](int x, int y) -> std::uint32_t { return (x ^ y) & 1; }});
  HGLOBAL color = Dib({.bits = 24, .width = 20, .height = 9, .pixel = [](int x, int) -> std::uint32_t { return x * 0x0A0B0C; }});
  DWORD memorySize = 0, fileSize = 0;
  HGLOBAL inMemory = Keep(pdf->ConvertDIB2CcittPDFImageW(mono, &memorySize, u"Tagops.dll"));
  HGLOBAL viaFile = Keep(pdf->ConvertDIB2CcittPDFImageW(mono, &fileSize, u"TagopsNoOpen.dll"));
  ASSERT_NE(inMemory, INVALID_HANDLE_VALUE);
  ASSERT_NE(viaFile, INVALID_HANDLE_VALUE) << pdf->LastError;
  EXPECT_EQ(Bytes(inMemory, memorySize), Bytes(viaFile, fileSize));

  HGLOBAL jpegMemory = Keep(pdf->ConvertDIB2DctJpegPDFImageW(color, &memorySize, u"Jfifops.dll", 80, 7));
  HGLOBAL jpegFile = Keep(pdf->ConvertDIB2DctJpegPDFImageW(color, &fileSize, u"JfifopsFileOnly.dll", 80, 7));
  ASSERT_NE(jpegMemory, INVALID_HANDLE_VALUE);
  ASSERT_NE(jpegFile, INVALID_HANDLE_VALUE) << pdf->LastError;
  EXPECT_EQ(Bytes(jpegMemory, memorySize), Bytes(jpegFile, fileSize));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Encoders, TemporaryFileFormsNeedTheirFunction) {
  DWORD size = 0;
  EXPECT_EQ(pdf->ConvertDIB2CcittPDFImageFileW(Dib({.bits = 1}), &size, u"Jfifops.dll"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 19u);
  EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageFileW(Dib({.bits = 8}), &size, u"Tagops.dll", 75, 7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 21u);
}

TEST_F(Encoders, PagesWithAMissingCodecAddNothing) {
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  DWORD position = pdf->BytePosition;
  EXPECT_FALSE(pdf->SaveDIBAsPDFPageW(Dib({.bits = 1}), u"NoSuchCodec.dll"));
  EXPECT_EQ(pdf->LastError, 19u);
  EXPECT_FALSE(pdf->SaveDIBAsColorPDFPage(Dib({.bits = 24}), nullptr, 7, 75));
  EXPECT_EQ(pdf->LastError, 21u);
  EXPECT_EQ(pdf->BytePosition, position);
  EXPECT_EQ(pdf->GetNumberOfPages(), 0u);
  pdf->ClosePDFFile();
}

TEST_F(Encoders, PaletteExtraction) {
  DWORD size = 0;
  HGLOBAL dib = Dib({.bits = 8, .palette = {{1, 2, 3, 0}, {4, 5, 6, 0}}, .colorsUsed = 2});
  HGLOBAL rgb = Keep(pdf->ExtractPaletteFromDIB(dib, &size));
  ASSERT_NE(rgb, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Bytes(rgb, size), (std::vector<BYTE>{3, 2, 1, 6, 5, 4}));
  DWORD black = 7;
  EXPECT_TRUE(pdf->CheckDIBPaletteOrder(Dib({.bits = 1}), &black));
  EXPECT_EQ(black, 1u);
  EXPECT_TRUE(pdf->CheckDIBPaletteOrder(Dib({.bits = 1, .palette = {{255, 255, 255, 0}, {0, 0, 0, 0}}}), &black));
  EXPECT_EQ(black, 0u);
  EXPECT_FALSE(pdf->CheckDIBPaletteOrder(nullptr, &black));
  EXPECT_EQ(pdf->LastError, 2u);
}

TEST(VirtualFileMemory, ReadWriteSeekAndOwnership) {
  VirtualFile* f = VirtualFile::CreateInMemory(2);
  ASSERT_NE(f, kNoFile);
  DWORD n = 0;
  EXPECT_TRUE(VirtualFile::Write(f, "hello", 5, &n));
  EXPECT_EQ(VirtualFile::Seek(f, 0, nullptr, 2), 5u);
  EXPECT_EQ(VirtualFile::Seek(f, 1, nullptr, 0), 1u);
  char buffer[8] = {};
  EXPECT_TRUE(VirtualFile::Read(f, buffer, 8, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(buffer, "ello");
  EXPECT_FALSE(VirtualFile::Read(f, buffer, 8, &n));  // at the end: nothing to read
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(VirtualFile::Seek(f, 3, nullptr, 1), 8u);
  SetLastError(0);
  EXPECT_FALSE(VirtualFile::Read(f, buffer, 8, &n));
  EXPECT_EQ(GetLastError(), 38u);
  // Writing past the end leaves zeros in the gap.
  EXPECT_TRUE(VirtualFile::Write(f, "!", 1, &n));
  EXPECT_EQ(VirtualFile::GetSize(f, nullptr), 9u);
  BYTE* data = nullptr;
  DWORD size = 0;
  VirtualFile::CloseAndDetach(f, &data, &size);
  ASSERT_EQ(size, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("hello\0\0\0!", 9));

  BYTE* owned = data;
  VirtualFile* borrowed = VirtualFile::OpenInMemory(owned, size, TRUE);
  SetLastError(0);
  EXPECT_FALSE(VirtualFile::Write(borrowed, "x", 1, &n));
  EXPECT_EQ(GetLastError(), 6009u);
  VirtualFile::CloseAndDetach(borrowed, &data, &size);  // never hands out a borrowed block
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  pdf_FreePDFInMemory(owned);

  SetLastError(0);
  EXPECT_EQ(VirtualFile::OpenInMemory(nullptr, 1, FALSE), kNoFile);
  EXPECT_EQ(GetLastError(), 1168u);
  SetLastError(0);
  EXPECT_FALSE(VirtualFile::Write(nullptr, "x", 1, &n));
  EXPECT_EQ(GetLastError(), 6u);
  SetLastError(0);
  EXPECT_EQ(VirtualFile::GetSize(kNoFile, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), 6u);
}

}  // namespace

namespace {

// Points the temporary folder of this process elsewhere for one test. The layer keeps its
// environment in the host's, so the host's variable is put back as it was.
class TempFolder {
 public:
  explicit TempFolder(const std::u16string& value) {
    const char* old = std::getenv("TMP");
    had_ = old != nullptr;
    if (had_) old_ = old;
    SetEnvironmentVariableW(u"TMP", value.c_str());
  }
  ~TempFolder() {
    if (had_) {
      setenv("TMP", old_.c_str(), 1);
    } else {
      unsetenv("TMP");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(Encoders, TemporaryFolderAndFileFailures) {
  HGLOBAL mono = Dib({.bits = 1});
  HGLOBAL color = Dib({.bits = 24});
  DWORD size = 0;
  {
    TempFolder tooLong(winlayer::FromUtf8(Root() + "/" + std::string(300, 'd')));
    EXPECT_EQ(pdf->ConvertDIB2CcittPDFImageW(mono, &size, u"TagopsNoOpen.dll"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 17u);
    EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageFileW(color, &size, u"Jfifops.dll", 75, 7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 17u);
  }
  {
    // A file where the folder should be: no temporary file can be made in it.
    pmtest::WriteHostFile(Root() + "/plainfile", {'x'});
    TempFolder notAFolder(winlayer::FromUtf8(Root() + "/plainfile"));
    EXPECT_EQ(pdf->ConvertDIB2CcittPDFImageFileW(mono, &size, u"Tagops.dll"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 18u);
    EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageW(color, &size, u"JfifopsFileOnly.dll", 75, 7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 18u);
  }
}

TEST_F(Encoders, CodecFailureIsAnEncodingError) {
  // The JPEG codec takes uncompressed bitmaps only.
  HGLOBAL dib = Dib({.bits = 24});
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  header->biCompression = BI_BITFIELDS;
  GlobalUnlock(dib);
  DWORD size = 0;
  EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageW(dib, &size, u"Jfifops.dll", 75, 7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 20u);
}

}  // namespace
