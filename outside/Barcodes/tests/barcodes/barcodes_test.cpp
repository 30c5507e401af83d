// The barcode writer libraries as the driver uses them: loaded by full path from a driver
// folder, sized, drawn into a white 24-bit bitmap; what they draw is read back by real readers.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/program_output.h>
#include <winlayer/state_root_test.h>


namespace {

using GetQRSize = int (*)(const char*, int, int, int, int, int*);
using WriteQR = HGLOBAL (*)(HGLOBAL, const char*, int, int, int, int, int, int, int, int*);
#pragma pack(push, 1)
struct AppendInfo {
  std::uint8_t total, index, padding[2];
  std::int32_t chainId;
};
#pragma pack(pop)
using GetDataMatrixSize = int (*)(int, const char*, int, int, int, int, int, int, const AppendInfo*, int*);
using WriteDataMatrix = HGLOBAL (*)(HGLOBAL, const char*, int, int, int, int, int, int, const AppendInfo*, int*);
using GetPDF417Size = BOOL (*)(int, const char*, int, int, int, int, int, int, int, int, int, int, int, int*, int*,
                               int*);
using WritePDF417 = HGLOBAL (*)(HGLOBAL, const char*, int, int, int, int, int, int, int, int, int, int, int, int*);
using GetBarCodeSize = BOOL (*)(int, int, const RECT*, const char*, int, int, int, int, int, int, int, int*, int*,
                                int*);
using WriteBarCode = HGLOBAL (*)(HGLOBAL, int, const RECT*, const char*, int, int, int, int, int, int, int, int*);

constexpr int kSentinel = 0x7eadbeef;

template <typename F>
F Proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A white bottom-up 24-bit packed bitmap.
HGLOBAL White(int width, int height) {
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 40 + stride * height);
  auto* p = static_cast<BYTE*>(GlobalLock(g));
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  std::memcpy(p, &h, sizeof h);
  std::memset(p + 40, 0xFF, stride * height);
  GlobalUnlock(g);
  return g;
}

struct Pixels {
  int width = 0, height = 0, dark = 0;
  std::vector<BYTE> bytes;  // the whole block
};

Pixels Read(HGLOBAL g) {
  Pixels px;
  const auto* p = static_cast<const BYTE*>(GlobalLock(g));
  px.bytes.assign(p, p + GlobalSize(g));
  GlobalUnlock(g);
  BITMAPINFOHEADER h;
  std::memcpy(&h, px.bytes.data(), sizeof h);
  px.width = h.biWidth;
  px.height = h.biHeight;
  for (std::size_t i = 40; i < px.bytes.size(); ++i) px.dark += px.bytes[i] == 0;
  return px;
}

// The bitmap as a BMP file, as a reader program takes it.
std::string WriteBmp(HGLOBAL g, const std::string& path) {
  const Pixels px = Read(g);
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t fileSize = 14 + static_cast<std::uint32_t>(px.bytes.size());
  const std::uint32_t offset = 54, zero = 0;
  out.write("BM", 2);
  out.write(reinterpret_cast<const char*>(&fileSize), 4);
  out.write(reinterpret_cast<const char*>(&zero), 4);
  out.write(reinterpret_cast<const char*>(&offset), 4);
  out.write(reinterpret_cast<const char*>(px.bytes.data()), static_cast<std::streamsize>(px.bytes.size()));
  return path;
}

class BarcodeLibraries : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    const std::string folder = winlayer::HostPath(u"C:\\driver");
    std::filesystem::create_directories(folder);
    for (const char* name : {"Barcodeqr", "Barcodedm", "Barcodep417", "Barcode1d"}) {
      const std::string file = std::string("lib") + name + ".so";
      std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/" + file, folder + "/" + file);
    }
    qr_ = LoadLibraryW(u"C:\\driver\\Barcodeqr.dll");
    dm_ = LoadLibraryW(u"C:\\driver\\Barcodedm.dll");
    p417_ = LoadLibraryW(u"C:\\driver\\Barcodep417.dll");
    oneD_ = LoadLibraryW(u"C:\\driver\\Barcode1d.dll");
    ASSERT_TRUE(qr_ && dm_ && p417_ && oneD_);
    getQr = Proc<GetQRSize>(qr_, "pdrel_GetQRSize");
    writeQr = Proc<WriteQR>(qr_, "pdrel_WriteQR");
    getDm = Proc<GetDataMatrixSize>(dm_, "pdrel_GetDataMatrixSize");
    writeDm = Proc<WriteDataMatrix>(dm_, "pdrel_WriteDataMatrix");
    getP417 = Proc<GetPDF417Size>(p417_, "pdrel_GetPDF417Size");
    writeP417 = Proc<WritePDF417>(p417_, "pdrel_WritePDF417Barcode");
    get1D = Proc<GetBarCodeSize>(oneD_, "pdrel_GetBarCodeSize");
    write1D = Proc<WriteBarCode>(oneD_, "pdrel_WriteBarCodeToRectangle");
    ASSERT_TRUE(getQr && writeQr && getDm && writeDm && getP417 && writeP417 && get1D && write1D);
  }
  void TearDown() override {
    for (HMODULE m : {qr_, dm_, p417_, oneD_})
      if (m) FreeLibrary(m);
    StateRootTest::TearDown();
  }
  std::string File(const std::string& name) const { return Root() + "/" + name; }

  GetQRSize getQr = nullptr;
  WriteQR writeQr = nullptr;
  GetDataMatrixSize getDm = nullptr;
  WriteDataMatrix writeDm = nullptr;
  GetPDF417Size getP417 = nullptr;
  WritePDF417 writeP417 = nullptr;
  GetBarCodeSize get1D = nullptr;
  WriteBarCode write1D = nullptr;

 private:
  HMODULE qr_ = nullptr, dm_ = nullptr, p417_ = nullptr, oneD_ = nullptr;
};

TEST_F(BarcodeLibraries, QrIsReadBackInEveryOrientation) {
  const std::string value = "INV-2024-001";
  for (int orientation = 0; orientation < 4; ++orientation) {
    SCOPED_TRACE(orientation);
    int err = kSentinel;
    const int side = getQr(value.c_str(), static_cast<int>(value.size()), 4, 16, 1, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(side, 21 * 4 + 2 * 16);  // a version-1 symbol of 21 modules
    HGLOBAL white = White(side, side);
    err = kSentinel;
    HGLOBAL drawn = writeQr(white, value.c_str(), static_cast<int>(value.size()), 4, 0, 0, orientation, 16, 1, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(Read(white).dark, 0) << "the caller's bitmap stays white";
    EXPECT_EQ(Read(drawn).width, side);
    EXPECT_EQ(winlayer::testing::ReadProgramOutput({"zbarimg", "--raw", "-q", WriteBmp(drawn, File("qr.bmp"))}), value);
    GlobalFree(drawn);
    GlobalFree(white);
  }
}

TEST_F(BarcodeLibraries, DataMatrixIsReadBackWithTheTerminatorCounted) {
  const std::string value = "Lot 42/A";
  int err = kSentinel;
  // The length counts the terminator; the size is one less than the side.
  const int last = getDm(0, value.c_str(), static_cast<int>(value.size()) + 1, 6, 0, 0, 0, 24, nullptr, &err);
  ASSERT_EQ(err, 0);
  HGLOBAL white = White(last + 1, last + 1);
  HGLOBAL drawn = writeDm(white, value.c_str(), static_cast<int>(value.size()) + 1, 6, 0, 0, 1, 24, nullptr, &err);
  ASSERT_EQ(err, 0);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(winlayer::testing::ReadProgramOutput({"dmtxread", "-N1", WriteBmp(drawn, File("dm.bmp"))}), value);
  GlobalFree(drawn);
  GlobalFree(white);

  const AppendInfo append{3, 2, {}, 1000};
  EXPECT_GT(getDm(0, value.c_str(), static_cast<int>(value.size()) + 1, 6, 0, 0, 0, 24, &append, &err), 0);
  EXPECT_EQ(err, 0);
  for (const AppendInfo bad : {AppendInfo{1, 1, {}, 0}, AppendInfo{3, 4, {}, 0}, AppendInfo{17, 1, {}, 0},
                               AppendInfo{3, 1, {}, 64516}}) {
    getDm(0, value.c_str(), static_cast<int>(value.size()) + 1, 6, 0, 0, 0, 24, &bad, &err);
    EXPECT_EQ(err, -2);
  }
}

TEST_F(BarcodeLibraries, Pdf417SizeFollowsColumnsAndOrientation) {
  const std::string value = "PDF417 at 3 x 12";
  int w = kSentinel, h = kSentinel, err = kSentinel;
  ASSERT_TRUE(getP417(0, value.c_str(), static_cast<int>(value.size()), 0, 4, 0, 2, 3, 12, 0, 0, 0, 10, &w, &h, &err));
  ASSERT_EQ(err, 0);
  // Four data columns: start 17, left and right indicators, four codewords, stop 18 modules.
  EXPECT_EQ(w + 1, (17 + 17 * 6 + 18) * 3 + 20);
  EXPECT_EQ((h + 1 - 20) % 12, 0);
  int tw = 0, th = 0;
  ASSERT_TRUE(getP417(0, value.c_str(), static_cast<int>(value.size()), 1, 4, 0, 2, 3, 12, 0, 0, 1, 10, &tw, &th, &err));
  EXPECT_EQ(th + 1, (17 + 17 * 5 + 1) * 3 + 20) << "truncated, and turned a quarter";
  EXPECT_EQ(tw, h);

  HGLOBAL white = White(w + 1, h + 1);
  HGLOBAL drawn = writeP417(white, value.c_str(), static_cast<int>(value.size()), 0, 4, 0, 2, 3, 12, 0, 0, 0, 10, &err);
  ASSERT_EQ(err, 0);
  const Pixels px = Read(drawn);
  EXPECT_GT(px.dark, 0);
  GlobalFree(drawn);
  GlobalFree(white);
}

struct OneDCase {
  int subtype;
  const char* value;
  const char* read;  // what zbarimg gives back
};

TEST_F(BarcodeLibraries, OneDimensionalSymbolsAreReadBack) {
  const OneDCase cases[] = {
      {0, "CODE39 X", "CODE39 X"},
      // Lower case is written as shift pairs, which a reader of plain Code 39 gives back as such.
      {1, "Ab1", "A+B1"},
      {2, "Code-128 x1", "Code-128 x1"},
      {3, "1234567", "12345670"},
      {3, "12345670", "12345670"},
      {4, "590123412345", "5901234123457"},
      {4, "5901234123457", "5901234123457"},
      {5, "036000291452", "0036000291452"},
      {6, "0123457", "0012345000072"},
      {7, "12345678", "12345678"},
      {8, "A40156B", "A40156B"},
      {9, "CODE93 X", "CODE93 X"},
      {11, "[01]09501101530003", "0109501101530003"},
  };
  for (const OneDCase& c : cases) {
    for (int direction : {0, 2}) {
      SCOPED_TRACE(std::string(c.value) + " direction " + std::to_string(direction));
      int w = kSentinel, h = kSentinel, err = kSentinel;
      ASSERT_TRUE(get1D(0, c.subtype, nullptr, c.value, direction, 1, 3, 3, 5, 30, 0, &w, &h, &err));
      ASSERT_EQ(err, 0);
      HGLOBAL white = White(w + 1, h + 1);
      HGLOBAL drawn = write1D(white, c.subtype, nullptr, c.value, direction, 1, 3, 3, 5, 30, 0, &err);
      ASSERT_EQ(err, 0);
      ASSERT_NE(drawn, nullptr);
      EXPECT_EQ(winlayer::testing::ReadProgramOutput({"zbarimg", "--raw", "-q", WriteBmp(drawn, File("oned.bmp"))}), c.read);
      GlobalFree(drawn);
      GlobalFree(white);
    }
  }
}

TEST_F(BarcodeLibraries, OneDimensionalHeightComesFromTheRectangle) {
  int w = 0, h = 0, err = kSentinel;
  const RECT down{0, 0, 0, 99};  // 100 pixels high
  ASSERT_TRUE(get1D(0, 0, &down, "ABC", 0, 0, 2, 2, 4, 4, 0, &w, &h, &err));
  EXPECT_EQ(h, 99);
  const RECT across{0, 0, 79, 0};  // turned a quarter: the height lies across
  ASSERT_TRUE(get1D(0, 0, &across, "ABC", 2, 0, 2, 2, 4, 4, 0, &w, &h, &err));
  EXPECT_EQ(w, 79);
  // No room for bars once the quiet zones and the text line are taken.
  const RECT flat{0, 0, 0, 2 * 4 + (4 + 4 + 8) - 1};
  EXPECT_TRUE(get1D(0, 0, &flat, "ABC", 0, 0, 2, 2, 4, 4, 0, &w, &h, &err));
  EXPECT_FALSE(get1D(0, 0, &flat, "ABC", 0, 1, 2, 2, 4, 4, 0, &w, &h, &err));
  EXPECT_EQ(err, -2);
}

TEST_F(BarcodeLibraries, PostnetHasTallAndShortBars) {
  int w = 0, h = 0, err = kSentinel;
  const RECT rectangle{0, 0, 0, 99};  // 100 pixels high: 92 of bars inside two quiet zones of 4
  ASSERT_TRUE(get1D(0, 10, &rectangle, "12345", 0, 0, 2, 3, 4, 4, 0, &w, &h, &err));
  ASSERT_EQ(err, 0);
  HGLOBAL white = White(w + 1, h + 1);
  HGLOBAL drawn = write1D(white, 10, &rectangle, "12345", 0, 0, 2, 3, 4, 4, 0, &err);
  ASSERT_NE(drawn, nullptr);
  const Pixels px = Read(drawn);
  const std::size_t stride = (static_cast<std::size_t>(px.width) * 3 + 3) / 4 * 4;
  // The dark height of each bar, left to right (its columns are alike).
  std::vector<int> bars;
  int before = 0;
  for (int x = 0; x < px.width; ++x) {
    int dark = 0;
    for (int y = 0; y < px.height; ++y) dark += px.bytes[40 + y * stride + 3 * x] == 0;
    if (dark && !before) bars.push_back(dark);
    before = dark;
  }
  // Five digits and the check digit, two tall bars and three short ones each, inside two tall
  // frame bars.
  ASSERT_EQ(bars.size(), 2u + 6 * 5);
  EXPECT_EQ(std::count(bars.begin(), bars.end(), 92), 2 + 6 * 2);
  EXPECT_EQ(std::count(bars.begin(), bars.end(), 46), 6 * 3);
  GlobalFree(drawn);
  GlobalFree(white);
}

TEST_F(BarcodeLibraries, BadValuesGiveTheirNumbers) {
  const std::string tooLong2D(4000, 'z');
  int err = kSentinel;
  EXPECT_EQ(getQr("", 0, 4, 4, 0, &err), 0);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(getQr(tooLong2D.c_str(), static_cast<int>(tooLong2D.size()), 4, 4, 3, &err), 0);
  EXPECT_EQ(err, -3);
  getDm(0, "", 1, 4, 0, 0, 0, 4, nullptr, &err);
  EXPECT_EQ(err, -1) << "only the terminator";
  getDm(0, tooLong2D.c_str(), static_cast<int>(tooLong2D.size()) + 1, 4, 0, 0, 0, 4, nullptr, &err);
  EXPECT_EQ(err, -3);
  int w = 0, h = 0;
  EXPECT_FALSE(getP417(0, tooLong2D.c_str(), static_cast<int>(tooLong2D.size()), 0, 0, 0, 9, 2, 6, 0, 0, 0, 4, &w,
                       &h, &err));
  EXPECT_EQ(err, -3);
  const struct {
    int subtype;
    const char* value;
    int err;
  } oneD[] = {{4, "ABCDEFGHIJKL", -1},  {4, "12345678901234567", -4}, {3, "123456", -4},
              {4, "5901234123458", -1}, {8, "1234", -1},               {7, "12A4", -1},
              {0, "", -1}};
  for (const auto& c : oneD) {
    SCOPED_TRACE(c.value);
    err = kSentinel;
    EXPECT_FALSE(get1D(0, c.subtype, nullptr, c.value, 0, 0, 2, 2, 4, 4, 0, &w, &h, &err));
    EXPECT_EQ(err, c.err);
  }
}

TEST_F(BarcodeLibraries, UnusableArgumentsAndBitmapsAreRefused) {
  int err = kSentinel;
  EXPECT_EQ(getQr("x", 1, 0, 4, 0, &err), 0);
  EXPECT_EQ(err, -2) << "module size 0";
  EXPECT_EQ(getQr("x", 1, 4, 4, 4, &err), 0);
  EXPECT_EQ(err, -2) << "error correction 4";
  const int side = getQr("x", 1, 4, 4, 0, &err);
  HGLOBAL small = White(side - 1, side);
  EXPECT_EQ(writeQr(small, "x", 1, 4, 0, 0, 0, 4, 0, &err), nullptr);
  EXPECT_EQ(err, -2) << "a bitmap one pixel too narrow";
  EXPECT_EQ(writeQr(nullptr, "x", 1, 4, 0, 0, 0, 4, 0, &err), nullptr);
  EXPECT_EQ(err, -2);
  HGLOBAL exact = White(side, side);
  HGLOBAL drawn = writeQr(exact, "x", 1, 4, 0, 0, 0, 4, 0, &err);
  EXPECT_EQ(err, 0);
  EXPECT_NE(drawn, nullptr);
  GlobalFree(drawn);
  GlobalFree(exact);
  GlobalFree(small);
  int w = 0, h = 0;
  EXPECT_FALSE(get1D(0, 12, nullptr, "1", 0, 0, 2, 2, 4, 4, 0, &w, &h, &err));
  EXPECT_EQ(err, -2) << "subtype 12";
  EXPECT_EQ(getQr("x", 1, 4, 4, 0, nullptr), 0) << "no error number to set";
}

}  // namespace
