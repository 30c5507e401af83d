// The device object: what it tells the engine about a page, the page bitmap's limits, and the
// record stream it writes to the printer, seen through a port that records every write.
#include <gtest/gtest.h>

#include <win/windows.h>
#include <win/winddi.h>

#include <winlayer/state_root_test.h>

#include <cstring>
#include <vector>

#include "device.h"
#include "port_stream.h"
#include "stretch_dib.h"

extern "C" {
// The driver's entry points, declared with C linkage so the tests call them as the engine does.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*,
                              HDEV, LPWSTR, HANDLE);
VOID APIENTRY DrvDisablePDEV(DHPDEV);
BOOL APIENTRY DrvStartDoc(SURFOBJ*, LPWSTR, DWORD);
BOOL APIENTRY DrvEndDoc(SURFOBJ*, FLONG);
BOOL APIENTRY DrvStartPage(SURFOBJ*);
BOOL APIENTRY DrvSendPage(SURFOBJ*);
}

namespace {

// Put in the last error before a call, so a test can tell the call itself set the code it reads
// after.
constexpr DWORD kSentinel = 0xDEADBEEF;
// Handles the tests only pass along and compare; RecordingWrite checks that every write names
// kPrinter.
const HDEV kEngineDevice = reinterpret_cast<HDEV>(0x1000);
const HANDLE kPrinter = reinterpret_cast<HANDLE>(0x2000);
WCHAR kDeviceName[] = u"Quorvane PDF";

// The port: every write's size, the bytes, and from which write on it fails.
struct Port {
  std::vector<BYTE> bytes;
  std::vector<DWORD> writes;
  // Writes are counted from 0 in `writes`; the one at index failFrom and every later one fail, and
  // SIZE_MAX lets all succeed.
  size_t failFrom = SIZE_MAX;
  // When set, a failing write returns TRUE with zero bytes written; otherwise FALSE with
  // ERROR_DISK_FULL.
  bool failWithZero = false;
};
// The port write hook is a plain function pointer without context, so it reaches the fixture's
// port through this global, set in SetUp and cleared in TearDown.
Port* g_port = nullptr;

BOOL RecordingWrite(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written) {
  EXPECT_EQ(printer, kPrinter);
  // A failed write is still listed in `writes`, so tests see it was tried, but none of its bytes
  // reach `bytes`.
  if (g_port->writes.size() >= g_port->failFrom) {
    g_port->writes.push_back(size);
    *written = 0;
    if (g_port->failWithZero) return TRUE;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  g_port->writes.push_back(size);
  const auto* p = static_cast<const BYTE*>(buffer);
  g_port->bytes.insert(g_port->bytes.end(), p, p + size);
  *written = size;
  return TRUE;
}

// Builds a devmode for a page of width x height pixels at dpi, sized and coloured alike in its
// public and driver parts.
QuorvaneDEVMODE ReadyDevMode(DWORD width, DWORD height, bool colour, SHORT orientation = 1,
                             SHORT dpi = 300) {
  QuorvaneDEVMODE dm{};
  DEVMODEW& p = dm.dmPublic;
  std::memcpy(p.dmDeviceName, kDeviceName, sizeof(kDeviceName));
  p.dmSpecVersion = kDevModeSpecVersion;
  p.dmDriverVersion = kDevModeDriverVersion;
  p.dmSize = kDevModePublicSize;
  p.dmDriverExtra = kDevModeDriverExtra;
  p.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
               DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR;
  p.dmOrientation = orientation;
  // 256 is the user-defined paper size, so the width and length below set the paper.
  p.dmPaperSize = 256;
  // Paper sides are in tenths of a millimetre: 2550 pixels at 300 dpi give 2550 x 254 / 300 =
  // 2159.
  p.dmPaperWidth = static_cast<SHORT>(width * 254 / dpi);
  p.dmPaperLength = static_cast<SHORT>(height * 254 / dpi);
  p.dmScale = 100;
  p.dmCopies = 1;
  p.dmPrintQuality = dpi;
  p.dmYResolution = dpi;
  // 2 asks for colour and 1 for monochrome, with 24 or 1 bits per pixel to match.
  p.dmColor = colour ? 2 : 1;
  p.dmBitsPerPel = colour ? 24 : 1;
  p.dmPelsWidth = width;
  p.dmPelsHeight = height;
  dm.FileFormat = 40;
  dm.ColorModeFormat = colour ? 3 : 0;
  dm.Dithering = colour ? 8 : 0;
  dm.Brightness = 100;
  dm.LossRatio = 100;
  dm.PageWidthInPixels = width;
  dm.PageHeightInPixels = height;
  dm.PDFFlags = 0x200;
  return dm;
}

// Each test gets a recording port and at most one device from Enable; the base is set up first and
// torn down last.
class DeviceTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    g_port = &port_;
    // The port hook is swapped for RecordingWrite and put back in TearDown, so every test writes
    // only into port_.
    previous_ = g_portWrite;
    g_portWrite = &RecordingWrite;
  }
  void TearDown() override {
    // A device still enabled is disabled while the recording hook is in place.
    if (device_) DrvDisablePDEV(device_);
    g_portWrite = previous_;
    g_port = nullptr;
    StateRootTest::TearDown();
  }

  // Enables a device on `dm`; the engine's records land in gdi_ and devinfo_.
  DHPDEV Enable(QuorvaneDEVMODE dm, ULONG capsSize = sizeof(GDIINFO)) {
    devmode_ = dm;
    HSURF patterns[6];
    // The six pattern handles start as 0xCC bytes, so after a successful enable each being null
    // shows the driver cleared all of them.
    std::memset(patterns, 0xCC, sizeof(patterns));
    device_ = DrvEnablePDEV(&devmode_.dmPublic, nullptr, 6, patterns, capsSize,
                            reinterpret_cast<ULONG*>(&gdi_), sizeof(devinfo_), &devinfo_,
                            kEngineDevice, kDeviceName, kPrinter);
    if (device_) {
      for (HSURF p : patterns) EXPECT_EQ(p, nullptr);
    }
    return device_;
  }

  // A surface of the page's size as the engine would hand it over, its bits dirty.
  SURFOBJ* Surface() {
    const auto* device = reinterpret_cast<TCDevice*>(device_);
    PageGeometry g;
    EXPECT_TRUE(ComputePageGeometry(&device->WorkingDevMode(), device->IsColour(), &g));
    // 0x5A fills the bits so a test can see DrvStartPage whiten them; size and format come from
    // ComputePageGeometry on the device's own working devmode.
    bits_.assign(g.imageBytes, 0x5A);
    surface_ = SURFOBJ{};
    surface_.dhpdev = device_;
    surface_.sizlBitmap = SIZEL{g.width, g.height};
    surface_.pvBits = bits_.data();
    surface_.cjBits = g.imageBytes;
    surface_.iBitmapFormat = g.bitsPerPixel == 1 ? BMF_1BPP : BMF_24BPP;
    return &surface_;
  }

  // The records in the port's bytes: command and payload offset of each.
  struct Record {
    DWORD command;
    DWORD length;
    size_t payload;
  };
  std::vector<Record> Records() const {
    std::vector<Record> records;
    size_t at = 0;
    // Each record is a 16-byte header with signature, header size, command and payload length,
    // then its payload; the walk steps over each payload, and ending anywhere but the last byte
    // means a record was cut short.
    while (at + 16 <= port_.bytes.size()) {
      PortRecordHeader h;
      std::memcpy(&h, port_.bytes.data() + at, 16);
      EXPECT_EQ(h.signature, PORT_RECORD_SIGNATURE);
      EXPECT_EQ(h.headerSize, 16u);
      records.push_back({h.command, h.payloadLength, at + 16});
      at += 16 + static_cast<size_t>(h.payloadLength);
    }
    EXPECT_EQ(at, port_.bytes.size()) << "the stream ends on a record boundary";
    return records;
  }

  Port port_;
  PortWriteFunction previous_ = nullptr;
  // The devmode the device was enabled from, read later by the tests' DEVMODE_ queries.
  QuorvaneDEVMODE devmode_{};
  GDIINFO gdi_{};
  DEVINFO devinfo_{};
  DHPDEV device_ = nullptr;
  std::vector<BYTE> bits_;
  SURFOBJ surface_{};
};

TEST_F(DeviceTest, ALetterPageAt300DpiAsTheEngineSeesIt) {
  ASSERT_NE(Enable(ReadyDevMode(2550, 3300, false)), nullptr);
  EXPECT_EQ(gdi_.ulVersion, 0x500u);
  EXPECT_EQ(gdi_.ulTechnology, static_cast<ULONG>(DT_RASPRINTER));
  EXPECT_EQ(gdi_.ulHorzRes, 2550u);
  EXPECT_EQ(gdi_.ulVertRes, 3300u);
  EXPECT_EQ(gdi_.ulLogPixelsX, 300u);
  EXPECT_EQ(gdi_.ulLogPixelsY, 300u);
  EXPECT_EQ(gdi_.ulAspectX, 300u);
  EXPECT_EQ(gdi_.ulAspectY, 300u);
  // 424 is the diagonal of a 300 by 300 aspect: the square root of 300² + 300² is 424.26, cut to a
  // whole number.
  EXPECT_EQ(gdi_.ulAspectXY, 424u);
  EXPECT_EQ(gdi_.denStyleStep, 12u);
  EXPECT_EQ(gdi_.cBitsPixel, 1u);
  EXPECT_EQ(gdi_.ulNumColors, 2u);
  EXPECT_EQ(gdi_.szlPhysSize.cx, 2550);
  EXPECT_EQ(gdi_.szlPhysSize.cy, 3300);
  EXPECT_EQ(gdi_.ulHTOutputFormat, HT_FORMAT_1BPP);
  EXPECT_EQ(gdi_.ciDevice.AlignmentWhite.Y, 10000);
  // A negative ulHorzSize gives the width in micrometres: the paper width in tenths of a
  // millimetre times 100.
  EXPECT_EQ(static_cast<LONG>(gdi_.ulHorzSize),
            -100 * DEVMODE_GetScaledPaperWidth(&devmode_));
  EXPECT_EQ(devinfo_.flGraphicsCaps, 0x67Du);
  EXPECT_EQ(devinfo_.lfDefaultFont.lfHeight, -42);
  EXPECT_EQ(devinfo_.lfDefaultFont.lfWidth, 27);
  EXPECT_EQ(devinfo_.lfAnsiVarFont.lfPitchAndFamily, 0x22);
  EXPECT_EQ(std::u16string(devinfo_.lfAnsiFixFont.lfFaceName), u"Courier");
  EXPECT_EQ(devinfo_.iDitherFormat, BMF_1BPP);
  EXPECT_NE(devinfo_.hpalDefault, nullptr);
}

TEST_F(DeviceTest, LandscapeTurnsThePageAndAColourDeviceHas24Bits) {
  ASSERT_NE(Enable(ReadyDevMode(2550, 3300, true, DMORIENT_LANDSCAPE)), nullptr);
  // Landscape swaps the page's sides, and the horizontal size then comes from the paper length.
  EXPECT_EQ(gdi_.szlPhysSize.cx, 3300);
  EXPECT_EQ(gdi_.szlPhysSize.cy, 2550);
  EXPECT_EQ(gdi_.ulHorzRes, 3300u);
  EXPECT_EQ(static_cast<LONG>(gdi_.ulHorzSize),
            -100 * DEVMODE_GetScaledPaperLength(&devmode_));
  EXPECT_EQ(gdi_.cBitsPixel, 24u);
  // At 24 bits the colour count is all ones.
  EXPECT_EQ(gdi_.ulNumColors, 0xFFFFFFFFu);
  EXPECT_EQ(devinfo_.iDitherFormat, BMF_24BPP);
}

TEST_F(DeviceTest, EnableRefusesMissingArgumentsAndShortCapsRecords) {
  QuorvaneDEVMODE dm = ReadyDevMode(2550, 3300, false);
  GDIINFO gdi{};
  DEVINFO info{};
  // Without an engine device, a printer handle or a device name, no device is enabled.
  EXPECT_EQ(DrvEnablePDEV(&dm.dmPublic, nullptr, 0, nullptr, sizeof(gdi),
                          reinterpret_cast<ULONG*>(&gdi), sizeof(info), &info, nullptr,
                          kDeviceName, kPrinter),
            nullptr);
  EXPECT_EQ(DrvEnablePDEV(&dm.dmPublic, nullptr, 0, nullptr, sizeof(gdi),
                          reinterpret_cast<ULONG*>(&gdi), sizeof(info), &info, kEngineDevice,
                          kDeviceName, nullptr),
            nullptr);
  EXPECT_EQ(DrvEnablePDEV(&dm.dmPublic, nullptr, 0, nullptr, sizeof(gdi),
                          reinterpret_cast<ULONG*>(&gdi), sizeof(info), &info, kEngineDevice,
                          nullptr, kPrinter),
            nullptr);
  // A caps record of 303 bytes is refused with ERROR_BUFFER_OVERFLOW; one of 304 bytes is enough.
  SetLastError(kSentinel);
  EXPECT_EQ(Enable(ReadyDevMode(2550, 3300, false), 303), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_NE(Enable(ReadyDevMode(2550, 3300, false), 304), nullptr);
}

TEST_F(DeviceTest, APageTooLargeForMemoryIsRefusedBeforeAnySizeIsComputed) {
  // 40000 x 40000 pixels of 24 bits (1.7 m square at 600 dpi) would be 4.8 GB; in 32 bits its
  // size wraps to 505 MB.
  SetLastError(kSentinel);
  EXPECT_EQ(Enable(ReadyDevMode(40000, 40000, true, DMORIENT_PORTRAIT, 600)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

  QuorvaneDEVMODE dm = ReadyDevMode(2550, 3300, true);
  PageGeometry g;
  // Zero width, zero height, a width of all ones and a 200000-pixel row are each refused by the
  // geometry itself.
  for (auto [w, h] : {std::pair<DWORD, DWORD>{0, 100}, {100, 0}, {0xFFFFFFFF, 2}, {200000, 1}}) {
    dm.PageWidthInPixels = w;
    dm.PageHeightInPixels = h;
    EXPECT_FALSE(ComputePageGeometry(&dm, TRUE, &g)) << w << " x " << h;
  }
  dm.PageWidthInPixels = 2550;
  dm.PageHeightInPixels = 3300;
  ASSERT_TRUE(ComputePageGeometry(&dm, TRUE, &g));
  // 2550 pixels of 3 bytes make 7650 bytes, padded to a multiple of 4: 7652 per row.
  EXPECT_EQ(g.scanBytes, 7652u);
  EXPECT_EQ(g.imageBytes, 7652u * 3300);
}

TEST_F(DeviceTest, ADocumentIsStartPagesAndEndInOrder) {
  ASSERT_NE(Enable(ReadyDevMode(2550, 3300, false)), nullptr);
  SURFOBJ* surface = Surface();
  // Job id 12, not 0, so a start-of-document record is written.
  ASSERT_TRUE(DrvStartDoc(surface, nullptr, 12));
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(DrvStartPage(surface));
    // DrvStartPage whitens the whole surface each time, the 0x5A fill and the black byte of the
    // page before alike.
    EXPECT_EQ(bits_.front(), 0xFF);
    EXPECT_EQ(bits_.back(), 0xFF) << "the page starts white";
    bits_[0] = 0x00;  // one black byte at the start of the bottom line
    ASSERT_TRUE(DrvSendPage(surface));
  }
  ASSERT_TRUE(DrvEndDoc(surface, 0));

  const auto records = Records();
  ASSERT_EQ(records.size(), 6u);
  const DWORD expected[] = {PORT_CMD_START_DOC, PORT_CMD_START_PAGE, PORT_CMD_SEND_PAGE,
                            PORT_CMD_START_PAGE, PORT_CMD_SEND_PAGE, PORT_CMD_END_DOC};
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].command, expected[i]) << i;
  // The start record carries the driver's whole devmode.
  EXPECT_EQ(records[0].length, kDevModeTotalSize);
  QuorvaneDEVMODE sent;
  std::memcpy(&sent, port_.bytes.data() + records[0].payload, sizeof(sent));
  EXPECT_EQ(sent.DriverType & 0x4000, 0u);
  EXPECT_EQ(sent.dmPublic.dmDriverVersion, kDevModeDriverVersion);

  const Record& page = records[2];
  // A 1-bit row of 2550 pixels pads to 2560 bits, 320 bytes, and 3300 rows make 1056000; the
  // 40-byte header and a two-entry palette of 8 bytes come first.
  EXPECT_EQ(page.length, 40u + 8 + 1056000);
  BITMAPINFOHEADER info;
  std::memcpy(&info, port_.bytes.data() + page.payload, 40);
  EXPECT_EQ(info.biWidth, 2550);
  EXPECT_EQ(info.biHeight, 3300);
  EXPECT_EQ(info.biBitCount, 1);
  EXPECT_EQ(info.biSizeImage, 1056000u);
  // 11811 pixels per metre is 300 dpi divided by 0.0254 metres per inch.
  EXPECT_EQ(info.biXPelsPerMeter, 11811);
  EXPECT_EQ(info.biYPelsPerMeter, 11811);
  EXPECT_EQ(info.biClrUsed, 2u);
  DWORD palette[2];
  std::memcpy(palette, port_.bytes.data() + page.payload + 40, 8);
  EXPECT_EQ(palette[0], 0u);
  EXPECT_EQ(palette[1], 0x00FFFFFFu);
  // Payload byte 48 is the first byte of the bits, the one set black; the next is still white.
  EXPECT_EQ(port_.bytes[page.payload + 48], 0x00) << "bits in memory order, bottom line first";
  EXPECT_EQ(port_.bytes[page.payload + 49], 0xFF);
}

TEST_F(DeviceTest, PageRecordsFollowTheDevicesShape) {
  struct Case {
    DWORD width, height;
    bool colour;
    SHORT orientation;
    LONG biWidth, biHeight;
    DWORD payload;
  };
  const Case cases[] = {
      {2550, 3300, false, DMORIENT_LANDSCAPE, 3300, 2550, 40 + 8 + 416 * 2550},
      {1700, 2200, true, DMORIENT_PORTRAIT, 1700, 2200, 40 + 5100 * 2200},
  };
  for (const Case& c : cases) {
    port_ = Port{};
    if (device_) DrvDisablePDEV(device_);
    ASSERT_NE(Enable(ReadyDevMode(c.width, c.height, c.colour, c.orientation)), nullptr);
    SURFOBJ* surface = Surface();
    ASSERT_TRUE(DrvStartDoc(surface, nullptr, 0));
    ASSERT_TRUE(DrvStartPage(surface));
    ASSERT_TRUE(DrvSendPage(surface));
    ASSERT_TRUE(DrvEndDoc(surface, ED_ABORTDOC));
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u) << "job id 0 writes no start of document";
    EXPECT_EQ(records[0].command, PORT_CMD_START_PAGE);
    EXPECT_EQ(records[2].command, PORT_CMD_END_DOC) << "an aborted document still ends";
    EXPECT_EQ(records[1].length, c.payload);
    BITMAPINFOHEADER info;
    std::memcpy(&info, port_.bytes.data() + records[1].payload, 40);
    EXPECT_EQ(info.biWidth, c.biWidth);
    EXPECT_EQ(info.biHeight, c.biHeight);
    EXPECT_EQ(info.biClrUsed, c.colour ? 0u : 2u);
    // The header is a write of its own and no write is larger than 4 MiB.
    for (DWORD size : port_.writes) EXPECT_LE(size, kPortWritePiece);
  }
  // The 11 MB colour page went out in three pieces after its header and bitmap header.
  const std::vector<DWORD> tail(port_.writes.end() - 6, port_.writes.end() - 1);
  EXPECT_EQ(tail, (std::vector<DWORD>{16, 40, kPortWritePiece, kPortWritePiece,
                                      5100 * 2200 - 2 * kPortWritePiece}));
}

// A write that fails must not leave a short record with more records after it: the reader
// would take page bits for headers. The stream stops, and the engine hears of it.
TEST_F(DeviceTest, AFailedWriteStopsTheStreamAndIsReported) {
  for (bool zeroBytes : {false, true}) {
    port_ = Port{};
    if (device_) DrvDisablePDEV(device_);
    ASSERT_NE(Enable(ReadyDevMode(1700, 2200, true)), nullptr);
    SURFOBJ* surface = Surface();
    ASSERT_TRUE(DrvStartDoc(surface, nullptr, 3));
    ASSERT_TRUE(DrvStartPage(surface));
    // Fail inside the page's bits: header, bitmap header and one piece got through.
    port_.failFrom = port_.writes.size() + 3;
    port_.failWithZero = zeroBytes;
    SetLastError(kSentinel);
    EXPECT_FALSE(DrvSendPage(surface));
    // A write that reports zero bytes without an error becomes ERROR_WRITE_FAULT; a failing one
    // keeps its own code.
    EXPECT_EQ(GetLastError(), zeroBytes ? static_cast<DWORD>(ERROR_WRITE_FAULT)
                                        : static_cast<DWORD>(ERROR_DISK_FULL));
    const size_t writes = port_.writes.size();
    EXPECT_FALSE(DrvStartPage(surface));
    EXPECT_FALSE(DrvSendPage(surface));
    EXPECT_FALSE(DrvEndDoc(surface, 0));
    EXPECT_EQ(port_.writes.size(), writes) << "nothing more is written once the stream broke";
    EXPECT_TRUE(reinterpret_cast<TCDevice*>(device_)->StreamFailed());

    // The next document is a new stream.
    port_.failFrom = SIZE_MAX;
    // The broken document's bytes are cleared so Records parses only the new one: its start and
    // end.
    port_.bytes.clear();
    EXPECT_TRUE(DrvStartDoc(surface, nullptr, 4));
    EXPECT_TRUE(DrvEndDoc(surface, 0));
    EXPECT_EQ(Records().size(), 2u);
  }
}

TEST_F(DeviceTest, ASurfaceSmallerThanThePageIsNotSent) {
  ASSERT_NE(Enable(ReadyDevMode(2550, 3300, false)), nullptr);
  SURFOBJ* surface = Surface();
  ASSERT_TRUE(DrvStartPage(surface));
  const size_t before = port_.bytes.size();
  // One byte short of the page's image size, so the page is refused with ERROR_INVALID_PARAMETER
  // and nothing is written.
  surface->cjBits -= 1;
  SetLastError(kSentinel);
  EXPECT_FALSE(DrvSendPage(surface));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(port_.bytes.size(), before);
}

// Halftoned pictures reach the page only inside the clip region and the page, however far the
// rectangles the caller passes reach beyond them.
TEST_F(DeviceTest, HalftonedWritesStayInsideTheClipAndThePage) {
  // Each of three dithering settings runs on a fresh device.
  for (DWORD dithering : {0u, 1u, 3u}) {
    SCOPED_TRACE(dithering);
    QuorvaneDEVMODE dm = ReadyDevMode(2480, 3508, false);
    dm.Dithering = dithering;
    ASSERT_NE(Enable(dm), nullptr);
    auto* device = reinterpret_cast<TCDevice*>(device_);
    InitDitherPatterns();

    // EngCreateBitmap's second argument is the row width in bytes: 8 for 64 one-bit pixels, 600
    // for 200 pixels of 3 bytes.
    HBITMAP pageBitmap = EngCreateBitmap(SIZEL{64, 64}, 8, BMF_1BPP, 0, nullptr);
    SURFOBJ* page = EngLockSurface(reinterpret_cast<HSURF>(pageBitmap));
    HBITMAP sourceBitmap = EngCreateBitmap(SIZEL{200, 200}, 600, BMF_24BPP, 0, nullptr);
    SURFOBJ* source = EngLockSurface(reinterpret_cast<HSURF>(sourceBitmap));
    ASSERT_TRUE(page && source);
    // All-zero 24-bit pixels are black, so each page pixel inside the clip turns 0 and each
    // outside stays 1.
    std::memset(source->pvBits, 0, source->cjBits);  // black
    XLATEOBJ xlate{};
    xlate.iSrcType = PAL_BGR;
    CLIPOBJ clip{};
    clip.iDComplexity = DC_RECT;
    clip.rclBounds = RECTL{10, 12, 30, 40};
    auto inside = [](LONG x, LONG y) { return x >= 10 && x < 30 && y >= 12 && y < 40; };
    auto check = [&](const char* what) {
      for (LONG y = 0; y < 64; ++y) {
        const BYTE* row = static_cast<const BYTE*>(page->pvScan0) + y * page->lDelta;
        for (LONG x = 0; x < 64; ++x) {
          // Pixel x sits in byte x / 8, most significant bit first.
          const int white = (row[x / 8] >> (7 - x % 8)) & 1;
          ASSERT_EQ(white, inside(x, y) ? 0 : 1) << what << " at " << x << "," << y;
        }
      }
    };

    // The target reaches 50 pixels past every side of the 64 x 64 page.
    RECTL target{-50, -50, 150, 150};
    POINTL origin{0, 0};
    std::memset(page->pvBits, 0xFF, page->cjBits);
    EXPECT_TRUE(device->CopyBits(page, source, &clip, &xlate, &target, &origin));
    check("CopyBits");

    std::memset(page->pvBits, 0xFF, page->cjBits);
    // 0x8888 ANDs the source into the page, so black still lands only inside the clip.
    EXPECT_TRUE(device->BitBlt(page, source, nullptr, &clip, &xlate, &target, &origin, nullptr,
                               nullptr, nullptr, 0x8888));
    check("BitBlt");

    RECTL from{0, 0, 200, 200};
    // The 200 x 200 source is stretched to 400 x 400, reaching 100 pixels past each side.
    RECTL stretched{-100, -100, 300, 300};
    std::memset(page->pvBits, 0xFF, page->cjBits);
    const LONG blocks = DrvHeapLiveBlocks();
    EXPECT_TRUE(device->StretchBlt(page, source, nullptr, &clip, &xlate, nullptr, nullptr,
                                   &stretched, &from, nullptr, COLORONCOLOR));
    check("StretchBlt");
    EXPECT_EQ(DrvHeapLiveBlocks(), blocks) << "the scaled copy is let go";

    EngUnlockSurface(source);
    EngUnlockSurface(page);
    EngDeleteSurface(reinterpret_cast<HSURF>(sourceBitmap));
    EngDeleteSurface(reinterpret_cast<HSURF>(pageBitmap));
    DrvDisablePDEV(device_);
    device_ = nullptr;
  }
}

// A plain copy of an ordered halftone is drawn straight onto the page. Whatever the rectangles,
// the clip and the page's bits around it, the page must come out as the engine would leave it
// from the whole source halftoned into a bitmap of its own and copied through the same clip;
// and a copy of bits, read in place, as from its rectangle copied out first.
TEST_F(DeviceTest, OrderedCopyOntoThePageMatchesTheResultBitmapPath) {
  QuorvaneDEVMODE dm = ReadyDevMode(2480, 3508, false);
  dm.Dithering = 0;
  ASSERT_NE(Enable(dm), nullptr);
  auto* device = reinterpret_cast<TCDevice*>(device_);
  InitDitherPatterns();

  struct Case {
    ULONG format;
    bool topDown;
    RECTL target;
    POINTL origin;
    BYTE clipKind;  // DC_TRIVIAL or DC_RECT
    RECTL clip;
    // Whether DrawOrderedOnPage draws the case itself; when false it leaves the page untouched for
    // the engine.
    bool direct;  // drawn straight onto the page
  } cases[] = {
      {BMF_24BPP, false, {0, 0, 61, 45}, {0, 0}, DC_TRIVIAL, {}, true},
      {BMF_24BPP, true, {0, 0, 61, 45}, {0, 0}, DC_TRIVIAL, {}, true},
      {BMF_24BPP, false, {8, 3, 69, 48}, {5, 2}, DC_TRIVIAL, {}, true},          // pattern moved
      {BMF_24BPP, true, {16, -4, 90, 60}, {3, 7}, DC_TRIVIAL, {}, true},         // past page, source
      {BMF_24BPP, false, {0, 0, 77, 50}, {1, 1}, DC_RECT, {24, 5, 51, 30}, true}, // clipped
      {BMF_24BPP, false, {0, 0, 77, 50}, {1, 1}, DC_RECT, {13, 5, 51, 30}, false},
      {BMF_24BPP, true, {3, 2, 40, 30}, {0, 0}, DC_TRIVIAL, {}, false},          // inside a byte
      {BMF_24BPP, false, {61, 45, 0, 0}, {2, 0}, DC_TRIVIAL, {}, true},          // given reversed
      {BMF_24BPP, false, {8, 8, 70, 40}, {-8, -2}, DC_TRIVIAL, {}, true},        // source before 0
      {BMF_24BPP, false, {80, 0, 120, 20}, {0, 0}, DC_TRIVIAL, {}, true},        // off the page
      {BMF_32BPP, false, {8, 1, 77, 50}, {6, 3}, DC_TRIVIAL, {}, true},
      {BMF_32BPP, true, {0, 0, 77, 50}, {0, 0}, DC_RECT, {32, 0, 37, 49}, true},
  };
  constexpr SIZEL kPage{77, 50}, kSource{61, 45};
  // A linear congruential generator whose seed runs on through all cases, so each case gets
  // different but repeatable noise.
  uint32_t seed = 5;
  auto noise = [&seed](SURFOBJ* so) {
    BYTE* bits = static_cast<BYTE*>(so->pvBits);
    for (ULONG i = 0; i < so->cjBits; ++i) {
      seed = seed * 1103515245u + 12345u;
      bits[i] = static_cast<BYTE>(seed >> 16);
    }
  };
  // Creates and locks an engine bitmap, and unlocks and deletes it on leaving scope; a row width
  // of 0 lets the engine choose it.
  struct Bitmap {
    HBITMAP handle;
    SURFOBJ* so;
    Bitmap(SIZEL size, ULONG format, FLONG flags)
        : handle(EngCreateBitmap(size, 0, format, flags, nullptr)),
          so(EngLockSurface(reinterpret_cast<HSURF>(handle))) {}
    ~Bitmap() {
      EngUnlockSurface(so);
      EngDeleteSurface(reinterpret_cast<HSURF>(handle));
    }
    std::vector<BYTE> Bytes() const {
      const BYTE* b = static_cast<const BYTE*>(so->pvBits);
      return {b, b + so->cjBits};
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.format == BMF_32BPP ? 32 : 24) << " bits to " << c.target.left << ","
                 << c.target.top << "-" << c.target.right << "," << c.target.bottom << " from "
                 << c.origin.x << "," << c.origin.y);
    Bitmap source(kSource, c.format, c.topDown ? BMF_TOPDOWN : 0);
    Bitmap page(kPage, BMF_1BPP, 0), expected(kPage, BMF_1BPP, 0);
    ASSERT_TRUE(source.so && page.so && expected.so);
    noise(source.so);
    noise(page.so);
    // expected starts as the same noisy page, so bits outside the clip must come through both
    // paths unchanged.
    std::memcpy(expected.so->pvBits, page.so->pvBits, page.so->cjBits);
    const std::vector<BYTE> before = page.Bytes();

    // The engine's way: the whole source halftoned on its own, then copied through the clip.
    Bitmap result(kSource, BMF_1BPP, BMF_TOPDOWN);
    HalftoneSource whole;
    whole.scan0 = static_cast<const BYTE*>(source.so->pvScan0);
    whole.delta = source.so->lDelta;
    whole.width = kSource.cx;
    whole.height = kSource.cy;
    whole.format = c.format;
    whole.bgr = true;
    // The region covers the whole source at its own size.
    const HalftoneRegion all{0, 0, kSource.cx, kSource.cy, kSource.cx, kSource.cy};
    ASSERT_TRUE(HalftoneImage(HalftoneMethod::Ordered, whole, all, 100, nullptr,
                              {static_cast<BYTE*>(result.so->pvScan0), result.so->lDelta},
                              HalftonePath::General));
    CLIPOBJ clip{};
    clip.iDComplexity = c.clipKind;
    clip.rclBounds = c.clip;
    RECTL target = c.target;
    POINTL origin = c.origin;
    // 0xCCCC copies the source, so only the clipped target on the page takes the halftoned bits.
    ASSERT_TRUE(EngBitBlt(expected.so, result.so, nullptr, &clip, nullptr, &target, &origin,
                          nullptr, nullptr, nullptr, 0xCCCC));

    XLATEOBJ xlate{};
    xlate.iSrcType = PAL_BGR;
    EXPECT_EQ(DrawOrderedOnPage(page.so, source.so, &clip, &xlate, &target, &origin), c.direct);
    if (c.direct) {
      EXPECT_EQ(page.Bytes(), expected.Bytes());
    } else {
      EXPECT_EQ(page.Bytes(), before) << "a call left to the engine leaves the page alone";
    }
    // The page goes back to its noise, so the device's BitBlt must reach the same bytes whether or
    // not it draws directly.
    std::memcpy(page.so->pvBits, before.data(), before.size());
    EXPECT_TRUE(device->BitBlt(page.so, source.so, nullptr, &clip, &xlate, &target, &origin,
                               nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_EQ(page.Bytes(), expected.Bytes()) << "through the device";

    // A copy of bits at the same size halftones the rectangle read in place, as its scaled copy
    // was halftoned before: the pattern starts at the rectangle, and the result is ANDed in.
    if (c.target.right < c.target.left || c.origin.x < 0 || c.origin.y < 0) continue;
    const LONG w = c.target.right - c.target.left, h = c.target.bottom - c.target.top;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = kSource.cx;
    // A bottom-up source has a negative lDelta, which a header states as a positive height; a
    // top-down one as a negative height.
    header.biHeight = source.so->lDelta < 0 ? kSource.cy : -kSource.cy;
    header.biPlanes = 1;
    header.biBitCount = c.format == BMF_32BPP ? 32 : 24;
    // The header's bits begin at the lowest address: for a bottom-up source that is its last row,
    // (cy - 1) x lDelta bytes from pvScan0.
    const BYTE* first = static_cast<const BYTE*>(source.so->pvScan0) +
                        (source.so->lDelta < 0 ? (kSource.cy - 1) * source.so->lDelta : 0);
    // Target size equals rectangle size, so the copy is unscaled.
    DibCopy copy(c.format == BMF_32BPP
                     ? StretchDibFrom32Bpp(&header, first, c.origin.x, c.origin.y, w, h, w, h)
                     : StretchDibFrom24Bpp(&header, first, c.origin.x, c.origin.y, w, h, w, h));
    ASSERT_TRUE(copy);
    Bitmap copied(SIZEL{w, h}, BMF_1BPP, BMF_TOPDOWN);
    HalftoneSource read = whole;
    read.width = w;
    read.height = h;
    // The copy is bottom-up with rows padded to 4 bytes, so reading from its top row walks down
    // memory; a 61-pixel 24-bit row is (61 x 24 + 31) / 32 x 4 = 184 bytes.
    read.delta = -static_cast<LONG>(DibRowBytes(w, header.biBitCount));
    read.scan0 = StretchedDibBits(copy.get()) + static_cast<std::ptrdiff_t>(h - 1) * -read.delta;
    ASSERT_TRUE(HalftoneImage(HalftoneMethod::Ordered, read, {0, 0, w, h, w, h}, 100, nullptr,
                              {static_cast<BYTE*>(copied.so->pvScan0), copied.so->lDelta},
                              HalftonePath::General));
    std::memcpy(expected.so->pvBits, before.data(), before.size());
    // The copied bitmap starts at the rectangle itself, so it is read from its corner.
    POINTL corner{0, 0};
    ASSERT_TRUE(EngBitBlt(expected.so, copied.so, nullptr, &clip, nullptr, &target, &corner,
                          nullptr, nullptr, nullptr, 0x8888));
    std::memcpy(page.so->pvBits, before.data(), before.size());
    EXPECT_TRUE(device->CopyBits(page.so, source.so, &clip, &xlate, &target, &origin));
    EXPECT_EQ(page.Bytes(), expected.Bytes()) << "CopyBits";
  }
  DrvDisablePDEV(device_);
  device_ = nullptr;
}

}  // namespace
