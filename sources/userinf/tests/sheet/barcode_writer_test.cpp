// The barcode writer over the libraries in the driver folder: the real ones (read back by
// zbarimg) and recording ones that show the arguments each entry point gets.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/program_output.h>
#include <winlayer/state_root_test.h>

#include "sheet/barcode_writer.h"


namespace {

// The base names of the four writer libraries; PlaceLibraries copies each as lib<name>.so.
constexpr const char* kWriters[] = {"Barcodeqr", "Barcodedm", "Barcodep417", "Barcode1d"};

// The detour through void* turns the symbol's address into the requested function-pointer type; it
// is used for the recorders' extra entry points.
template <typename F>
F Proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// "(none)" stands in for a null error text, so that expectations can compare a writer that has no
// text.
std::u16string ErrorText(const CBarcodeWriter& w) { return w.ErrorText ? std::u16string(w.ErrorText.get()) : u"(none)"; }

// The record is a 2540 by 2540 page, ten inches square, at 300 dpi, so the page is 3000 pixels
// each way. QR modules are 4 pixels with a 16-pixel quiet zone, and later tests derive sizes from
// these numbers.
class BarcodeWriterTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    dm_ = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = u"Barcode PDF";
    std::copy(name.begin(), name.end(), dm_->dmPublic.dmDeviceName);
    dm_->dmPublic.dmScale = 100;
    DEVMODE_SetPaperWidth(dm_.get(), 2540);  // ten inches square
    DEVMODE_SetPaperLength(dm_.get(), 2540);
    DEVMODE_SetXDPI(dm_.get(), 300);
    DEVMODE_SetYDPI(dm_.get(), 300);
    DEVMODE_SetOrientation(dm_.get(), 1);
    DEVMODE_SetBarcodeQrModuleSize(dm_.get(), 4);
    DEVMODE_SetBarcodeQrQuietZone(dm_.get(), 16);
    WCHAR folder[MAX_PATH] = {};
    DWORD needed = 0;
    // The libraries go into subfolder 3 of the printer driver folder, created on the host side so
    // that PlaceLibraries and the tests' copies have somewhere to land.
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed));
    driverFolder_ = winlayer::HostPath(std::u16string(folder) + u"\\3");
    std::filesystem::create_directories(driverFolder_);
  }
  void TearDown() override {
    // The hidden-modules variable is cleared here too, so a test that stops before clearing it
    // does not hide libraries from the next test.
    unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
    StateRootTest::TearDown();
  }
  // The writers from `from` (the real ones unless the recorders are asked for), and the
  // regular-expression library.
  void PlaceLibraries(const std::string& from = QV_LIBRARY_DIR, bool regexp = true) {
    for (const char* name : kWriters)
      std::filesystem::copy_file(from + "/lib" + name + ".so", driverFolder_ + "/lib" + name + ".so",
                                 std::filesystem::copy_options::overwrite_existing);
    if (regexp)
      std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/libQxRegExp.so", driverFolder_ + "/libQxRegExp.so",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // A file under the state root, by its Windows path.
  std::u16string Place(const std::u16string& path, const std::string& bytes) {
    const std::string host = winlayer::HostPath(path);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
    return path;
  }
  // An FF FE mark followed by the code units in host byte order, which matches the mark on a
  // little-endian host.
  static std::string Utf16File(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return bytes;
  }
  std::unique_ptr<QuorvaneDEVMODE> dm_;
  std::string driverFolder_;
};

// The first SetError fixes both code and text, and later calls change neither. A null text on a
// fresh writer leaves ErrorText null.
TEST_F(BarcodeWriterTest, SetErrorKeepsTheFirst) {
  CBarcodeWriter w;
  w.SetError(3, u"C:\\first.txt");
  w.SetError(1, u"second");
  w.SetError(2, nullptr);
  EXPECT_EQ(w.ErrorCode, 3u);
  EXPECT_EQ(ErrorText(w), u"C:\\first.txt");
  CBarcodeWriter none;
  none.SetError(2, nullptr);
  EXPECT_EQ(none.ErrorText, nullptr);
}

// A failed load is not remembered: once the libraries are placed, the same writer that failed
// twice now loads them. Init without a record reports the regular-expression library, while the
// second writer's Init with a record names the barcode library.
TEST_F(BarcodeWriterTest, MissingLibrariesAreRecordedAndRetried) {
  {
    // The layer would find the build's own copies beside the program: hide them.
    setenv(WINLAYER_HIDDEN_MODULES_VARIABLE, "QxRegExp.dll;Barcodeqr.dll", 1);
    CBarcodeWriter w;
    EXPECT_FALSE(w.Init());
    EXPECT_EQ(w.ErrorCode, 1u);
    EXPECT_EQ(ErrorText(w), u"Could not load Regular Expression dll");
    EXPECT_FALSE(w.Init(dm_.get()));
    EXPECT_EQ(ErrorText(w), u"Could not load Regular Expression dll") << "the first error stays";
    CBarcodeWriter second;
    EXPECT_FALSE(second.Init(dm_.get()));
    EXPECT_EQ(ErrorText(second), u"Could not load barcode dll");
    // Present now: the same writer loads it on the next try.
    unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
    PlaceLibraries();
    EXPECT_TRUE(w.Init());
    EXPECT_TRUE(w.Init(dm_.get()));
  }
  // A library of the right name without the type's entry points.
  std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/libBarcodeqr.so", driverFolder_ + "/libBarcodedm.so",
                             std::filesystem::copy_options::overwrite_existing);
  // The copied QR library is now named for type 1 but lacks type 1's entry points; Init fails with
  // the DataMatrix text and keeps no module.
  DEVMODE_SetBarcodeType(dm_.get(), 1);
  CBarcodeWriter w;
  EXPECT_FALSE(w.Init(dm_.get()));
  EXPECT_EQ(ErrorText(w), u"Could not load DataMatrix dll");
  EXPECT_EQ(w.DataMatrixModule, nullptr);
}

// Rows are 3 bytes per pixel, rounded up to a multiple of 4: width 5 needs 15 bytes and takes 16.
// The size is the 40-byte header plus stride times height. 300 dpi is stored as 11811 pixels per
// metre and 200 dpi as 7874.
TEST_F(BarcodeWriterTest, CreateWhiteDibRowsArePaddedToFourBytes) {
  const int strides[] = {4, 8, 12, 12, 16, 20, 24, 24};
  for (int width = 1; width <= 8; ++width) {
    SCOPED_TRACE(width);
    HGLOBAL dib = CreateWhiteDib(width, 3, 300, 200);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(GlobalSize(dib), 40u + strides[width - 1] * 3u);
    const auto* p = static_cast<const BYTE*>(GlobalLock(dib));
    BITMAPINFOHEADER h;
    std::memcpy(&h, p, sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, width);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biXPelsPerMeter, 11811);
    EXPECT_EQ(h.biYPelsPerMeter, 7874);
    // Every pixel byte, padding included, is 0xFF.
    for (std::size_t i = 40; i < GlobalSize(dib); ++i) ASSERT_EQ(p[i], 0xFF) << i;
    GlobalUnlock(dib);
    GlobalFree(dib);
  }
  // A zero width or a negative height gives no DIB.
  EXPECT_EQ(CreateWhiteDib(0, 3, 300, 300), nullptr);
  EXPECT_EQ(CreateWhiteDib(3, -1, 300, 300), nullptr);
}

// The source selects where the value comes from: 0 is the stored Value, 3 is the page text. The
// fields after pageText are the expected outcome.
struct ValueCase {
  const char* name;
  int type;
  int source;
  std::u16string stored;     // "Value" (source 0); missing when null-marked by `missing`
  bool missing;
  const char16_t* pageText;  // null: none
  bool ok;
  std::string value;
  DWORD code;
  std::u16string text;
};

// A missing stored value gives code 2 with "Empty string". An empty stored value gives code 2 with
// "Unicode ANSI conversion failed". The same stored text is UTF-8 for QR but single-byte for
// DataMatrix and 1-D, for example ü is C3 BC or FC.
TEST_F(BarcodeWriterTest, ValueFromEachSource) {
  PlaceLibraries();
  // The fixture files: raw.bin holds a NUL, CR LF and a high byte. big.bin is one byte over
  // kMaxBarcodeValueFileBytes and limit.bin is exactly at it. The UTF-16 files carry the FF FE
  // mark, and odd.txt has a stray final byte.
  Place(u"C:\\values\\raw.bin", std::string("A\0B\r\n\xFC", 6));
  Place(u"C:\\values\\big.bin", std::string(kMaxBarcodeValueFileBytes + 1, '7'));
  Place(u"C:\\values\\limit.bin", std::string(kMaxBarcodeValueFileBytes, '7'));
  Place(u"C:\\rx\\invoice.txt", Utf16File(u"INV-(\\d{4})-(\\d+)"));
  Place(u"C:\\rx\\format.txt", Utf16File(u"$2/$1"));
  Place(u"C:\\rx\\empty.txt", "");
  Place(u"C:\\rx\\odd.txt", Utf16File(u"INV") + "X");
  const std::u16string grusse = u"Gr\u00fc\u00dfe";
  const ValueCase cases[] = {
      {"QR text is UTF-8", 0, 0, grusse, false, nullptr, true, "Gr\xC3\xBC\xC3\x9F" "e", 0, u""},
      {"DataMatrix text is ANSI", 1, 0, grusse, false, nullptr, true, "Gr\xFC\xDF" "e", 0, u""},
      {"1-D text is ANSI", 3, 0, grusse, false, nullptr, true, "Gr\xFC\xDF" "e", 0, u""},
      {"no stored value", 0, 0, u"", true, nullptr, false, "", 2, u"Empty string"},
      {"empty stored value", 0, 0, u"", false, nullptr, false, "", 2, u"Unicode ANSI conversion failed"},
      {"page text", 2, 3, u"", true, u"Seite 1", true, "Seite 1", 0, u""},
      {"no page text", 2, 3, u"", true, nullptr, false, "", 2, u"Value not set"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    DEVMODE_SetBarcodeType(dm_.get(), static_cast<BYTE>(c.type));
    DEVMODE_SetBarcodeValueSource(dm_.get(), static_cast<BYTE>(c.source));
    // Any stored Value is deleted first, so rows marked missing see none even after a row that
    // stored one.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Barcode PDF\\Barcode Settings", 0,
                      KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, u"Value");
      RegCloseKey(key);
    }
    if (!c.missing) {
      ASSERT_TRUE(REG_SetBarcodeValue(dm_.get(), c.stored.c_str()));
    }
    CBarcodeWriter w;
    if (c.pageText) {
      const std::u16string t(c.pageText);
      w.PageText.reset(new WCHAR[t.size() + 1]);
      std::memcpy(w.PageText.get(), t.c_str(), (t.size() + 1) * 2);
    }
    std::vector<BYTE> value;
    // Preset to 99 so that a successful call has to write the length itself.
    DWORD length = 99;
    EXPECT_EQ(w.GetBarcodeValue(&value, &length, dm_.get()), c.ok ? TRUE : FALSE);
    EXPECT_EQ(w.ErrorCode, c.code);
    if (c.ok) {
      EXPECT_EQ(std::string(value.begin(), value.begin() + length), c.value);
      // The buffer holds a zero byte just after the value's length.
      EXPECT_EQ(value.at(length), 0) << "terminated";
    } else {
      EXPECT_EQ(ErrorText(w), c.text);
    }
  }

  // Files, byte for byte whatever the type; their paths in the errors.
  const struct {
    const char16_t* file;
    bool ok;
    std::string value;
    DWORD code;
    std::u16string text;
  } files[] = {
      {u"C:\\values\\raw.bin", true, std::string("A\0B\r\n\xFC", 6), 0, u""},
      {u"C:\\values\\limit.bin", true, std::string(kMaxBarcodeValueFileBytes, '7'), 0, u""},
      {u"C:\\values\\big.bin", false, "", 2, u"(none)"},
      {u"C:\\values\\gone.bin", false, "", 5, u"C:\\values\\gone.bin"},
  };
  DEVMODE_SetBarcodeValueSource(dm_.get(), 1);
  for (int type : {0, 3}) {
    DEVMODE_SetBarcodeType(dm_.get(), static_cast<BYTE>(type));
    for (const auto& f : files) {
      SCOPED_TRACE(winlayer::ToUtf8(f.file));
      ASSERT_TRUE(REG_SetBarcodeValueFile(dm_.get(), f.file));
      CBarcodeWriter w;
      std::vector<BYTE> value;
      DWORD length = 0;
      EXPECT_EQ(w.GetBarcodeValue(&value, &length, dm_.get()), f.ok ? TRUE : FALSE);
      EXPECT_EQ(w.ErrorCode, f.code);
      if (f.ok) {
        EXPECT_TRUE(length == f.value.size() && std::memcmp(value.data(), f.value.data(), length) == 0);
      } else {
        EXPECT_EQ(ErrorText(w), f.text);
      }
    }
  }

  // Regular expressions over the page text.
  const struct {
    const char16_t* expression;
    const char16_t* format;
    const char16_t* page;
    bool ok;
    std::string value;
    DWORD code;
    std::u16string text;
  } patterns[] = {
      {u"C:\\rx\\invoice.txt", u"C:\\rx\\format.txt", u"Invoice INV-2024-001", true, "001/2024", 0, u""},
      {u"C:\\rx\\invoice.txt", u"C:\\rx\\empty.txt", u"Invoice INV-2024-001", false, "", 2,
       u"Regular expression does not match"},
      {u"C:\\rx\\invoice.txt", u"C:\\rx\\format.txt", u"no number", false, "", 2, u"Regular expression does not match"},
      {u"C:\\rx\\odd.txt", u"C:\\rx\\format.txt", u"INV", false, "", 2, u"Regular expression does not match"},
      {u"C:\\rx\\gone.txt", u"C:\\rx\\format.txt", nullptr, false, "", 3, u"C:\\rx\\gone.txt"},
      {u"C:\\rx\\gone.txt", u"C:\\rx\\format.txt", u"page", true, "page", 3, u"C:\\rx\\gone.txt"},
      {u"C:\\rx\\invoice.txt", u"C:\\rx\\gone.txt", u"page", true, "page", 4, u"C:\\rx\\gone.txt"},
      {u"", u"", nullptr, false, "", 2, u"Page empty"},
  };
  DEVMODE_SetBarcodeValueSource(dm_.get(), 2);
  for (const auto& p : patterns) {
    SCOPED_TRACE(winlayer::ToUtf8(p.expression) + " " + winlayer::ToUtf8(p.format));
    ASSERT_TRUE(REG_SetBarcodeRegExpFile(dm_.get(), p.expression));
    ASSERT_TRUE(REG_SetBarcodeRegExpFormatFile(dm_.get(), p.format));
    CBarcodeWriter w;
    // Init without a record loads the regular-expression library, which the test above shows is
    // the first library Init reports.
    ASSERT_TRUE(w.Init());
    if (p.page) {
      const std::u16string t(p.page);
      w.PageText.reset(new WCHAR[t.size() + 1]);
      std::memcpy(w.PageText.get(), t.c_str(), (t.size() + 1) * 2);
    }
    std::vector<BYTE> value;
    DWORD length = 0;
    EXPECT_EQ(w.GetBarcodeValue(&value, &length, dm_.get()), p.ok ? TRUE : FALSE);
    EXPECT_EQ(w.ErrorCode, p.code);
    if (p.ok) {
      EXPECT_EQ(std::string(value.begin(), value.begin() + length), p.value);
    }
    // The text is checked whenever a code is set, including the fallback rows that return TRUE.
    if (p.code) {
      EXPECT_EQ(ErrorText(w), p.text);
    }
  }
}

// ---- Against the recording libraries ----

class RecordedWriterTest : public BarcodeWriterTest {
 protected:
  // The recorders take the real writers' file names, and the stored value "12345" gives each call
  // a five-byte value.
  void SetUp() override {
    BarcodeWriterTest::SetUp();
    PlaceLibraries(QV_RECORDER_DIR);
    REG_SetBarcodeValue(dm_.get(), u"12345");
  }
  // The recorder under the type's library name, as the writer loaded it.
  HMODULE Recorder(const CBarcodeWriter& w) const {
    return w.QrModule ? w.QrModule : w.DataMatrixModule ? w.DataMatrixModule : w.Pdf417Module ? w.Pdf417Module : w.OneDModule;
  }
  // The numeric arguments of the recorder's last call, in order, read back through its count and
  // index entry points.
  static std::vector<long long> Numbers(HMODULE r) {
    std::vector<long long> out;
    const int n = Proc<int (*)()>(r, "LastNumberCount")();
    for (int i = 0; i < n; ++i) out.push_back(Proc<long long (*)(int)>(r, "LastNumber")(i));
    return out;
  }
  static std::string Entry(HMODULE r) { return Proc<const char* (*)()>(r, "LastEntry")(); }
  // The recorded length is used, so a trailing or embedded zero byte stays part of the value.
  static std::string Value(HMODULE r) {
    int n = 0;
    const char* v = Proc<const char* (*)(int*)>(r, "LastValue")(&n);
    return std::string(v, static_cast<std::size_t>(n));
  }
  // Sets the width, height and error number that the recorder's next size call answers with.
  static void Answer(HMODULE r, int w, int h, int err) { Proc<void (*)(int, int, int)>(r, "SetAnswer")(w, h, err); }
};

// Each option gets a distinct number, so every argument position shows which setting fed it. In
// each list the 5, or 6 for DataMatrix, is the value's length, and each size call but QR's starts
// with an extra 0 that the draw call lacks.
TEST_F(RecordedWriterTest, SizeAndDrawArgumentsInTheirOrder) {
  DEVMODE_SetBarcodeOrientation(dm_.get(), 1);
  DEVMODE_SetBarcodeQrEcLevel(dm_.get(), 2);
  DEVMODE_SetBarcodeDmModuleSize(dm_.get(), 5);
  DEVMODE_SetBarcodeDmQuietZone(dm_.get(), 6);
  DEVMODE_SetBarcodeDmAppendEnabled(dm_.get());
  DEVMODE_SetBarcodeDmAppendTotal(dm_.get(), 4);
  DEVMODE_SetBarcodeDmAppendIndex(dm_.get(), 2);
  DEVMODE_SetBarcodeDmAppendChainId(dm_.get(), 0x1234);
  DEVMODE_SetBarcodeP417TruncatedEnabled(dm_.get());
  DEVMODE_SetBarcodeP417Columns(dm_.get(), 7);
  DEVMODE_SetBarcodeP417Rows(dm_.get(), 8);
  DEVMODE_SetBarcodeP417EcLevel(dm_.get(), 9);
  DEVMODE_SetBarcodeP417ColumnWidth(dm_.get(), 3);
  DEVMODE_SetBarcodeP417ColumnHeight(dm_.get(), 11);
  dm_->BarcodeP417QuietZone = 12;  // no setter: the sheet never changes it
  DEVMODE_SetBarcode1DSubtype(dm_.get(), 5);
  DEVMODE_SetBarcode1DWriteTextEnabled(dm_.get());
  DEVMODE_SetBarcode1DMinimalBarWidth(dm_.get(), 13);
  DEVMODE_SetBarcode1DMinimalSpaceWidth(dm_.get(), 14);
  DEVMODE_SetBarcode1DRatio(dm_.get(), 15);
  DEVMODE_SetBarcode1DQuietZone(dm_.get(), 16);
  DEVMODE_SetBarcode1DHeightEnabled(dm_.get());
  DEVMODE_SetBarcode1DHeight(dm_.get(), 200);
  const struct {
    int type;
    std::string sizeEntry;
    std::vector<long long> sizeArgs;
    std::string drawEntry;
    std::vector<long long> drawArgs;
    int width, height;  // what the writer makes of the answer 100 x 100
  } cases[] = {
      {0, "pdrel_GetQRSize", {5, 4, 16, 2}, "pdrel_WriteQR", {5, 4, 0, 0, 1, 16, 2}, 100, 100},
      {1, "pdrel_GetDataMatrixSize", {0, 6, 5, 0, 0, 1, 6}, "pdrel_WriteDataMatrix", {6, 5, 0, 0, 1, 6}, 100, 100},
      {2, "pdrel_GetPDF417Size", {0, 5, 1, 7, 8, 9, 3, 11, 0, 0, 1, 12}, "pdrel_WritePDF417Barcode",
       {5, 1, 7, 8, 9, 3, 11, 0, 0, 1, 12}, 100, 100},
      // Orientation 1: direction 2, the height less one across (right).
      {3, "pdrel_GetBarCodeSize", {0, 5, 0, 0, 199, 0, 2, 1, 13, 14, 15, 16, 0}, "pdrel_WriteBarCodeToRectangle",
       {5, 0, 0, 199, 0, 2, 1, 13, 14, 15, 16, 0}, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizeEntry);
    DEVMODE_SetBarcodeType(dm_.get(), static_cast<BYTE>(c.type));
    CBarcodeWriter w;
    ASSERT_TRUE(w.Init(dm_.get()));
    HMODULE r = Recorder(w);
    std::vector<BYTE> value;
    DWORD length = 0;
    ASSERT_TRUE(w.GetBarcodeValue(&value, &length, dm_.get()));
    int width = 0, height = 0;
    EXPECT_TRUE(w.GetBarcodeSize(value.data(), length, &width, &height, dm_.get()));
    EXPECT_EQ(Entry(r), c.sizeEntry);
    EXPECT_EQ(Numbers(r), c.sizeArgs);
    // DataMatrix receives six bytes: "12345" with its terminating zero.
    EXPECT_EQ(Value(r), c.type == 1 ? std::string("12345", 6) : "12345") << "DataMatrix counts the terminator";
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    if (c.type == 1) {
      // The append block holds total 4 and index 2 in its first two bytes, and the chain id as a
      // 32-bit number at byte 4.
      const unsigned char* append = Proc<const unsigned char* (*)()>(r, "LastAppend")();
      ASSERT_NE(append, nullptr);
      EXPECT_EQ(append[0], 4);
      EXPECT_EQ(append[1], 2);
      std::int32_t chain = 0;
      std::memcpy(&chain, append + 4, 4);
      EXPECT_EQ(chain, 0x1234);
    }
    // The white DIB is sized from the size answer. DrawBarcode returns a separate handle, so both
    // handles are freed.
    HGLOBAL white = CreateWhiteDib(width, height, 300, 300);
    HGLOBAL drawn = w.DrawBarcode(white, value.data(), length, dm_.get());
    EXPECT_NE(drawn, nullptr);
    EXPECT_EQ(Entry(r), c.drawEntry);
    EXPECT_EQ(Numbers(r), c.drawArgs);
    GlobalFree(drawn);
    GlobalFree(white);
    EXPECT_EQ(w.ErrorCode, 0u);
  }
}

// The argument at index 1 is the value's length, indexes 2 to 5 the rectangle, and index 6 the
// direction. Orientations 0 and 2 put height 120 less one into the bottom and 1 and 3 into the
// right. Height disabled, a stored 0, or an unknown orientation leaves both at zero, and
// orientation 7 gives direction 0.
TEST_F(RecordedWriterTest, OneDRectangleAndDirectionFollowTheOrientation) {
  DEVMODE_SetBarcodeType(dm_.get(), 3);
  const struct {
    int orientation;
    bool ownHeight;
    int stored;
    long long right, bottom, direction;
  } cases[] = {{0, true, 120, 0, 119, 0}, {1, true, 120, 119, 0, 2}, {2, true, 120, 0, 119, 1},
               {3, true, 120, 119, 0, 3}, {0, false, 120, 0, 0, 0},  {2, true, 0, 0, 0, 1},
               {7, true, 120, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    DEVMODE_SetBarcodeOrientation(dm_.get(), static_cast<BYTE>(c.orientation));
    if (c.ownHeight) {
      DEVMODE_SetBarcode1DHeightEnabled(dm_.get());
    } else {
      DEVMODE_ClearBarcode1DHeightEnabled(dm_.get());
    }
    DEVMODE_SetBarcode1DHeight(dm_.get(), static_cast<WORD>(c.stored));
    CBarcodeWriter w;
    ASSERT_TRUE(w.Init(dm_.get()));
    int width = 0, height = 0;
    w.GetBarcodeSize(reinterpret_cast<const BYTE*>("1"), 1, &width, &height, dm_.get());
    const auto n = Numbers(Recorder(w));
    EXPECT_EQ(n[2], 0);
    EXPECT_EQ(n[3], 0);
    EXPECT_EQ(n[4], c.right);
    EXPECT_EQ(n[5], c.bottom);
    EXPECT_EQ(n[6], c.direction);
  }
  // 50 bytes reach the library, 51 never do.
  CBarcodeWriter w;
  ASSERT_TRUE(w.Init(dm_.get()));
  const std::string fifty(50, '1'), more(51, '1');
  int width = 7, height = 7;
  EXPECT_TRUE(w.GetBarcodeSize(reinterpret_cast<const BYTE*>(fifty.c_str()), 50, &width, &height, dm_.get()));
  EXPECT_EQ(Value(Recorder(w)), fifty);
  EXPECT_FALSE(w.GetBarcodeSize(reinterpret_cast<const BYTE*>(more.c_str()), 51, &width, &height, dm_.get()));
  EXPECT_EQ(Value(Recorder(w)), fifty);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(w.ErrorCode, 2u);
}

// The same error number means different things by type: QR treats -1 and -3 as code 2 with no text
// but -4 as code 1 with the number as text. 1-D turns that around for -4 and -3. PDF417 treats -3
// as code 2, and DataMatrix reports 7 as code 1.
TEST_F(RecordedWriterTest, WriterErrorNumbersAreJudgedByType) {
  const struct {
    int type;
    int err;
    DWORD code;
    std::u16string text;
  } cases[] = {{0, -1, 2, u"(none)"}, {0, -3, 2, u"(none)"}, {0, -4, 1, u"-4"}, {3, -4, 2, u"(none)"},
               {3, -3, 1, u"-3"},     {2, -3, 2, u"(none)"}, {1, 7, 1, u"7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.err));
    DEVMODE_SetBarcodeType(dm_.get(), static_cast<BYTE>(c.type));
    CBarcodeWriter w;
    ASSERT_TRUE(w.Init(dm_.get()));
    Answer(Recorder(w), 100, 100, c.err);
    int width = 0, height = 0;
    EXPECT_FALSE(w.GetBarcodeSize(reinterpret_cast<const BYTE*>("1"), 1, &width, &height, dm_.get()));
    EXPECT_EQ(w.ErrorCode, c.code);
    EXPECT_EQ(ErrorText(w), c.text);
    // The answer is reset to no error, so the next row starts from an answer with error 0.
    Answer(Recorder(w), 100, 100, 0);
  }
}

// Align and valign 0, 1 and 2 are start, centre and end; 3 puts the barcode at 0 and drops the
// offset. In unit 1, 254 becomes 300 pixels at 300 dpi, and in unit 2, 100 becomes 300 pixels. The
// answer fields are the recorder's size, and drawn and the fields after it are the expected
// result.
struct Placement {
  const char* name;
  int xDpi, yDpi;
  int orientation;  // 1 portrait, 2 landscape
  bool fax;
  int align, valign, unit;
  int xOffset, yOffset;
  int answerWidth, answerHeight;
  bool drawn;
  int width, height, x, y;
};

// Right and bottom subtract the size and the offset from 3000: 3000 - 100 - 50 = 2850. Centring
// takes half of 3000 - 101, which is 1449.5, rounds it to 1450, then adds the offset. With 200 by
// 100 dpi the height is halved (100 by 50). A landscape fax halves the width instead and gives a
// page 1000 pixels across, so x = 1000 - 50 = 950.
TEST_F(RecordedWriterTest, CreateBarcodeImagePlacesTheBarcode) {
  // The page is ten inches square: 3000 pixels at 300 dpi.
  const Placement cases[] = {
      {"left top pixels", 300, 300, 1, false, 0, 0, 0, 50, 60, 100, 100, true, 100, 100, 50, 60},
      {"right bottom pixels", 300, 300, 1, false, 2, 2, 0, 50, 60, 100, 100, true, 100, 100, 2850, 2840},
      {"right edge on the page edge", 300, 300, 1, false, 2, 2, 0, 0, 0, 100, 100, true, 100, 100, 2900, 2900},
      {"centred rounds half up", 300, 300, 1, false, 1, 1, 0, 0, 5, 101, 101, true, 101, 101, 1450, 1455},
      {"millimetres", 300, 300, 1, false, 0, 0, 1, 254, 127, 100, 100, true, 100, 100, 300, 150},
      {"inches", 300, 300, 1, false, 0, 2, 2, 100, 50, 100, 100, true, 100, 100, 300, 2750},
      // The fraction is cut off after adding a half, towards zero: -299.5 gives -299.
      {"negative offset", 300, 300, 1, false, 0, 0, 1, -254, 0, 100, 100, true, 100, 100, -299, 0},
      {"centred alignment stored", 300, 300, 1, false, 3, 3, 0, 9, 9, 100, 100, true, 100, 100, 0, 0},
      {"unequal dpi portrait", 200, 100, 1, false, 0, 0, 0, 0, 0, 100, 100, true, 100, 50, 0, 0},
      {"unequal dpi landscape fax", 200, 100, 2, true, 2, 0, 0, 0, 0, 100, 100, true, 50, 100, 950, 0},
      {"unequal dpi landscape", 200, 100, 2, false, 2, 2, 1, 254, 254, 100, 100, true, 100, 50, 1700, 850},
      {"exactly the page width", 300, 300, 1, false, 0, 0, 0, 0, 0, 3000, 10, true, 3000, 10, 0, 0},
      {"one pixel too wide", 300, 300, 1, false, 0, 0, 0, 0, 0, 3001, 10, false, 3001, 10, -1, -1},
  };
  // In the unequal-dpi rows without fax, the page is 2000 by 1000 pixels. In the landscape one,
  // 254 in unit 1 becomes 200 pixels across and 100 down, so x = 2000 - 100 - 200 = 1700 and y =
  // 1000 - 50 - 100 = 850.
  DEVMODE_SetBarcodeType(dm_.get(), 2);  // PDF417's recorder answers width and height apart
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.name);
    DEVMODE_SetXDPI(dm_.get(), c.xDpi);
    DEVMODE_SetYDPI(dm_.get(), c.yDpi);
    DEVMODE_SetOrientation(dm_.get(), static_cast<SHORT>(c.orientation));
    if (c.fax) {
      DEVMODE_SetFaxOutputEnabled(dm_.get());
    } else {
      DEVMODE_ClearFaxOutputEnabled(dm_.get());
    }
    DEVMODE_SetBarcodeAlign(dm_.get(), static_cast<BYTE>(c.align));
    DEVMODE_SetBarcodeVerticalAlign(dm_.get(), static_cast<BYTE>(c.valign));
    DEVMODE_SetBarcodeUnit(dm_.get(), static_cast<BYTE>(c.unit));
    DEVMODE_SetBarcodeXOffset(dm_.get(), c.xOffset);
    DEVMODE_SetBarcodeYOffset(dm_.get(), c.yOffset);
    CBarcodeWriter w;
    ASSERT_TRUE(w.Init(dm_.get()));
    Answer(Recorder(w), c.answerWidth, c.answerHeight, 0);
    int bw = -1, bh = -1, width = -1, height = -1, x = -1, y = -1;
    HGLOBAL image = w.CreateBarcodeImage(&bw, &bh, &width, &height, &x, &y, dm_.get());
    // A barcode one pixel wider than the page is not drawn, and x and y are left untouched at -1,
    // yet its size is still reported.
    EXPECT_EQ(image != nullptr, c.drawn);
    EXPECT_EQ(bw, c.answerWidth);
    EXPECT_EQ(bh, c.answerHeight);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    if (image) GlobalFree(image);
  }
  // A record whose paper has no size: a page of no pixels, on which nothing fits.
  dm_->dmPublic.dmScale = 0;
  // There is no Init here: CreateBarcodeImage loads what it needs, as do the writers in the tests
  // of the real libraries below.
  CBarcodeWriter w;
  int bw = -1, bh = -1, width = -1, height = -1, x = -1, y = -1;
  EXPECT_EQ(w.CreateBarcodeImage(&bw, &bh, &width, &height, &x, &y, dm_.get()), nullptr);
  EXPECT_EQ(width, 100) << "the recorder's first answer";
}

// ---- The real libraries ----

// The writer's image as a BMP file, as a reader program takes it.
std::string WriteBmp(HGLOBAL image, const std::string& path) {
  const auto* p = static_cast<const char*>(GlobalLock(image));
  const std::uint32_t size = static_cast<std::uint32_t>(GlobalSize(image)) + 14, zero = 0, offset = 54;
  std::ofstream out(path, std::ios::binary);
  out.write("BM", 2);
  out.write(reinterpret_cast<const char*>(&size), 4);
  out.write(reinterpret_cast<const char*>(&zero), 4);
  out.write(reinterpret_cast<const char*>(&offset), 4);
  out.write(p, static_cast<std::streamsize>(GlobalSize(image)));
  GlobalUnlock(image);
  return path;
}

// 21 modules of 4 pixels plus a 16-pixel quiet zone on each side make 116 pixels. With offsets of
// 50 at the bottom right, the barcode sits at 3000 - 116 - 50 = 2834 both ways.
TEST_F(BarcodeWriterTest, QrImageIsReadBackAtTheBottomRight) {
  PlaceLibraries();
  ASSERT_TRUE(REG_SetBarcodeValue(dm_.get(), u"INV-2024-001"));
  DEVMODE_SetBarcodeAlign(dm_.get(), 2);
  DEVMODE_SetBarcodeVerticalAlign(dm_.get(), 2);
  DEVMODE_SetBarcodeXOffset(dm_.get(), 50);
  DEVMODE_SetBarcodeYOffset(dm_.get(), 50);
  CBarcodeWriter w;
  EXPECT_TRUE(w.VerifyValue(dm_.get()));
  int bw = 0, bh = 0, width = 0, height = 0, x = 0, y = 0;
  HGLOBAL image = w.CreateBarcodeImage(&bw, &bh, &width, &height, &x, &y, dm_.get());
  ASSERT_NE(image, nullptr) << w.ErrorCode;
  EXPECT_EQ(bw, 21 * 4 + 2 * 16);
  EXPECT_EQ(x, 3000 - bw - 50);
  EXPECT_EQ(y, 3000 - bh - 50);
  EXPECT_EQ(winlayer::testing::ReadProgramOutput({"zbarimg", "--raw", "-q", WriteBmp(image, Root() + "/qr.bmp")}),
            "INV-2024-001");
  GlobalFree(image);
}

// Every symbology that a reader program knows, made by the writer from the stored value and
// read back; values a symbology refuses are error 2, for the check and for the image.
TEST_F(BarcodeWriterTest, ImagesOfEveryTypeAreReadBackAndRefusedValuesAreError2) {
  PlaceLibraries();
  DEVMODE_SetBarcodeDmModuleSize(dm_.get(), 6);
  DEVMODE_SetBarcodeDmQuietZone(dm_.get(), 24);
  DEVMODE_SetBarcodeP417ColumnWidth(dm_.get(), 2);
  DEVMODE_SetBarcodeP417ColumnHeight(dm_.get(), 6);
  DEVMODE_SetBarcodeP417EcLevel(dm_.get(), 9);
  DEVMODE_SetBarcode1DMinimalBarWidth(dm_.get(), 3);
  DEVMODE_SetBarcode1DMinimalSpaceWidth(dm_.get(), 3);
  DEVMODE_SetBarcode1DRatio(dm_.get(), 5);
  DEVMODE_SetBarcode1DQuietZone(dm_.get(), 30);
  const std::u16string tooLong(4000, u'z');
  struct Case {
    BYTE type, subtype;
    std::u16string value;
    const char* reader;  // null: refused
    const char* read;
  };
  const Case cases[] = {
      {0, 0, u"Größe 42, INV-2024-001", "zbarimg", "Größe 42, INV-2024-001"},
      {1, 0, u"Lot 42/A", "dmtxread", "Lot 42/A"},
      {3, 0, u"CODE39 X", "zbarimg", "CODE39 X"},
      {3, 2, u"INV-2024-001", "zbarimg", "INV-2024-001"},
      {3, 3, u"1234567", "zbarimg", "12345670"},
      {3, 4, u"590123412345", "zbarimg", "5901234123457"},
      {3, 7, u"12345678", "zbarimg", "12345678"},
      {3, 8, u"A40156B", "zbarimg", "A40156B"},
      {3, 9, u"CODE93 X", "zbarimg", "CODE93 X"},
      {0, 0, tooLong, nullptr, nullptr},
      {1, 0, tooLong, nullptr, nullptr},
      {2, 0, tooLong, nullptr, nullptr},
      {3, 4, u"INV-2024-001", nullptr, nullptr},
      {3, 3, u"123456", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.subtype) + " " +
                 std::string(c.value.begin(), c.value.begin() + std::min<std::size_t>(c.value.size(), 20)));
    DEVMODE_SetBarcodeType(dm_.get(), c.type);
    DEVMODE_SetBarcode1DSubtype(dm_.get(), c.subtype);
    ASSERT_TRUE(REG_SetBarcodeValue(dm_.get(), c.value.c_str()));
    // The check and the image use separate writers, because a writer keeps only its first error
    // and each must report its own code.
    CBarcodeWriter check;
    EXPECT_EQ(check.VerifyValue(dm_.get()), c.reader != nullptr);
    EXPECT_EQ(check.ErrorCode, c.reader ? 0u : 2u);
    CBarcodeWriter w;
    int bw = 0, bh = 0, width = 0, height = 0, x = 0, y = 0;
    HGLOBAL image = w.CreateBarcodeImage(&bw, &bh, &width, &height, &x, &y, dm_.get());
    if (!c.reader) {
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(w.ErrorCode, 2u);
      // A refused value has no image, so there is nothing to read back.
      continue;
    }
    ASSERT_NE(image, nullptr) << w.ErrorCode;
    const std::string path = WriteBmp(image, Root() + "/symbol.bmp");
    const std::string read = std::string(c.reader) == "dmtxread"
                                 ? winlayer::testing::ReadProgramOutput({"dmtxread", "-N1", path})
                                 // The bytes as the symbol holds them, not as zbar guesses their charset.
                                 : winlayer::testing::ReadProgramOutput({"zbarimg", "--raw", "-q", "-Sbinary", path});
    EXPECT_EQ(read, c.read);
    GlobalFree(image);
  }
}

}  // namespace
