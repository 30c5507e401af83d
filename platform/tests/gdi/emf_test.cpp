// Enhanced metafiles: what a metafile DC records, in the records' documented binary forms, plays
// back as the same drawing; metafiles from outside are checked whole before they are used.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

constexpr LONG kWidth = 192;  // two inches of the screen: a whole number of hundredths of a mm
constexpr LONG kHeight = 96;
// Tests set this as the last error before a call, so they can check whether that call changed the
// last error.
constexpr DWORD kSentinel = 0xdeadbeef;

// A top-down 32-bit DIB section in a memory DC.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  DWORD* bits = nullptr;
  LONG width, height;
  // White fill, so any pixel that is not 0xFFFFFF was drawn on.
  Canvas(LONG w = kWidth, LONG h = kHeight) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<DWORD*>(p);
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // The old object is reselected first so that the DIB section is no longer in the DC when it is
  // deleted.
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  DWORD At(LONG x, LONG y) const { return bits[y * width + x] & 0xFFFFFF; }
  // Copies all width * height pixels with the top byte cleared, so a played canvas can be compared
  // whole against a directly drawn one.
  std::vector<DWORD> Pixels() const {
    std::vector<DWORD> v(bits, bits + width * height);
    for (DWORD& p : v) p &= 0xFFFFFF;
    return v;
  }
};

// A small 24-bit picture: red left half, blue right half, a green top row.
struct Picture {
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  // The rows are stored bottom-up, so row h - 1 in memory is the top row on screen, and it is the
  // one painted green.
  Picture(LONG w = 8, LONG h = 4) {
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    // Each row is padded to a multiple of 4 bytes: w = 8 gives 24 bytes, and w = 5 gives 15
    // rounded up to 16.
    const LONG stride = (w * 3 + 3) / 4 * 4;
    bits.assign(static_cast<std::size_t>(stride * h), 0);
    for (LONG row = 0; row < h; ++row)
      for (LONG x = 0; x < w; ++x) {
        BYTE* p = &bits[static_cast<std::size_t>(row * stride + x * 3)];
        const bool top = row == h - 1;
        p[0] = top ? 0 : x < w / 2 ? 0 : 255;     // blue
        p[1] = top ? 255 : 0;                      // green
        p[2] = top ? 0 : x < w / 2 ? 255 : 0;      // red
      }
  }
};

// One drawing of everything the layer records: used on a plain DC and on a metafile DC.
void Draw(HDC dc) {
  // Drawing the same things onto a plain DC and onto a metafile DC gives the pixels that playback
  // must reproduce, and the records that the header test looks for.
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 128, 0));
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfWeight = FW_BOLD;
  // sizeof copies the terminating zero too, so the face name ends properly inside the zeroed
  // LOGFONTW.
  std::memcpy(lf.lfFaceName, u"Arial", sizeof(u"Arial"));
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldFont = SelectObject(dc, font);
  Rectangle(dc, 4, 4, 60, 40);
  MoveToEx(dc, 70, 10, nullptr);
  LineTo(dc, 180, 10);
  RECT bar{70, 80, 180, 90};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &bar, blue);
  SetTextColor(dc, RGB(200, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 70, 20, u"Metafile", 8);
  Picture picture;
  // Stretches the 8x4 picture by a factor of 4 to fill (4,50)-(36,66): the green top row covers y
  // 50..53, and the red left half covers x 4..19 for y 54..65.
  StretchDIBits(dc, 4, 50, 32, 16, 0, 0, 8, 4, picture.bits.data(), &picture.info, DIB_RGB_COLORS, SRCCOPY);
  // A black square over (40,50)-(50,60), drawn after the picture.
  PatBlt(dc, 40, 50, 10, 10, BLACKNESS);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldFont);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(blue);
  DeleteObject(font);
}

// The frame of the whole canvas in hundredths of a millimetre at 96 dpi.
RECT Frame(LONG w = kWidth, LONG h = kHeight) { return {0, 0, w * 2540 / 96, h * 2540 / 96}; }

// Records draw into a new metafile, either in memory or, when file is given, in that file. It
// returns nullptr when the metafile DC cannot be created, for example when the file's folder is
// missing. A null frame means the whole default canvas.
HENHMETAFILE Record(const std::function<void(HDC)>& draw, LPCWSTR file = nullptr, const RECT* frame = nullptr) {
  const RECT whole = Frame();
  // Frame() is 0,0,5080,2540: 192 * 2540 / 96 = 5080 and 96 * 2540 / 96 = 2540. The description is
  // two zero-terminated strings.
  HDC dc = CreateEnhMetaFileW(nullptr, file, frame ? frame : &whole, u"Test\0Picture\0");
  if (!dc) return nullptr;
  draw(dc);
  return CloseEnhMetaFile(dc);
}

// The first call, with no buffer, asks for the size; the second copies exactly that many bytes.
std::vector<BYTE> Bytes(HENHMETAFILE emf) {
  std::vector<BYTE> out(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, static_cast<UINT>(out.size()), out.data());
  return out;
}

// A null DC and a null rectangle are enough here, since the callback plays nothing. It returns 1
// on every record so that all of them are collected in order.
std::vector<DWORD> RecordTypes(HENHMETAFILE emf) {
  std::vector<DWORD> types;
  EnumEnhMetaFile(
      nullptr, emf,
      [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
        reinterpret_cast<std::vector<DWORD>*>(p)->push_back(r->iType);
        return 1;
      },
      &types, nullptr);
  return types;
}

class EmfTest : public winlayer::testing::StateRootTest {};

// A direct drawing and its playback into the same 192x96 rectangle must match pixel for pixel. The
// spot checks below are traced from Draw: (30,20) lies inside the yellow rectangle, (6,63) in the
// picture's red half, (6,51) in its green top row, and (45,55) in the black square.
TEST_F(EmfTest, RecordedDrawingPlaysBackAsDrawnDirectly) {
  Canvas direct, played;
  Draw(direct.dc);
  HENHMETAFILE emf = Record(Draw);
  ASSERT_NE(emf, nullptr);
  const RECT target{0, 0, kWidth, kHeight};
  ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &target));
  EXPECT_EQ(played.Pixels(), direct.Pixels());
  // The drawing really is there (yellow inside the rectangle, the picture's red and green).
  EXPECT_EQ(played.At(30, 20), 0xFFFF00u);
  EXPECT_EQ(played.At(6, 63), 0xFF0000u);
  EXPECT_EQ(played.At(6, 51), 0x00FF00u);
  EXPECT_EQ(played.At(45, 55), 0u);
  // The target's own state is back after playing.
  EXPECT_EQ(GetTextColor(played.dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkMode(played.dc), OPAQUE);
  EXPECT_TRUE(DeleteEnhMetaFile(emf));
}

// The frame is 192x96 canvas pixels, so a picture drawn at 96x48 fills its top-left quarter. Each
// target rectangle rescales the whole frame. For {0,0,96,48} the picture covers 48x24, one source
// pixel becoming 6x6, so (10,20) is red and (60,20) is outside it. Mirroring with {192,0,0,96}
// keeps the scale at 1 but puts red at x 144..191 and blue at 96..143. Flipping puts the green row
// at y 84..95.
TEST_F(EmfTest, PlayingMapsTheFrameOntoTheRectangle) {
  // A picture drawn in the top-left quarter, played twice as large and mirrored.
  HENHMETAFILE emf = Record([](HDC dc) {
    Picture picture;
    StretchDIBits(dc, 0, 0, 96, 48, 0, 0, 8, 4, picture.bits.data(), &picture.info, DIB_RGB_COLORS, SRCCOPY);
  });
  ASSERT_NE(emf, nullptr);
  struct Case {
    const char* name;
    RECT target;
    LONG x, y;
    DWORD color;
  } cases[] = {
      {"half size, left is red", {0, 0, 96, 48}, 10, 20, 0xFF0000},
      {"half size, right of the quarter is blank", {0, 0, 96, 48}, 60, 20, 0xFFFFFF},
      {"offset", {100, 50, 196, 98}, 101, 70, 0xFF0000},
      {"mirrored: left becomes right", {kWidth, 0, 0, kHeight}, kWidth - 10, 30, 0xFF0000},
      {"mirrored: the left edge now blue", {kWidth, 0, 0, kHeight}, 100, 30, 0x0000FF},
      {"flipped: the top row now at the bottom of the quarter", {0, kHeight, kWidth, 0}, 10, kHeight - 2, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The canvas is 200x100 so that the offset case, reaching x 196, still fits.
    Canvas canvas(200, 100);
    ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &c.target));
    EXPECT_EQ(canvas.At(c.x, c.y), c.color);
  }
  DeleteEnhMetaFile(emf);
}

TEST_F(EmfTest, HeaderAndBitsAreTheDocumentedOnes) {
  HENHMETAFILE emf = Record(Draw);
  ASSERT_NE(emf, nullptr);
  const std::vector<BYTE> bytes = Bytes(emf);
  ENHMETAHEADER h;
  // Filling the header with 0xAB first means that any field the call leaves unwritten shows up as
  // a mismatch.
  std::memset(&h, 0xAB, sizeof h);
  // A successful header query must leave the last error as it was.
  SetLastError(kSentinel);
  EXPECT_EQ(GetEnhMetaFileHeader(emf, 0, nullptr), sizeof(ENHMETAHEADER));
  ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof h, &h), sizeof(ENHMETAHEADER));
  EXPECT_EQ(GetLastError(), kSentinel);
  EXPECT_EQ(h.iType, EMR_HEADER);
  EXPECT_EQ(h.dSignature, ENHMETA_SIGNATURE);
  EXPECT_EQ(h.nVersion, 0x10000u);
  EXPECT_EQ(h.nBytes, bytes.size());
  const std::vector<DWORD> types = RecordTypes(emf);
  EXPECT_EQ(h.nRecords, types.size());
  EXPECT_EQ(types.front(), EMR_HEADER);
  EXPECT_EQ(types.back(), EMR_EOF);
  EXPECT_EQ(h.nHandles, 5u);  // the metafile's own, then pen, brush, font and the fill's brush
  EXPECT_EQ(h.rclFrame.right, Frame().right);
  EXPECT_EQ(h.rclBounds.left, 4);
  EXPECT_EQ(h.rclBounds.top, 4);
  EXPECT_GE(h.rclBounds.right, 179);
  // At 96 dpi one pixel is 25400 / 96 micrometres, so the size in micrometres times 96 must equal
  // the size in pixels times 25400.
  EXPECT_EQ(h.szlMicrometers.cx * 96, h.szlDevice.cx * 25400);
  EXPECT_EQ(h.nDescription, 14u);  // "Test\0Picture\0\0"
  // 26 bytes are 13 UTF-16 units, the description without its final extra zero.
  EXPECT_EQ(std::memcmp(bytes.data() + h.offDescription, u"Test\0Picture\0", 26), 0);
  for (DWORD t : {EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT, EMR_EXTCREATEFONTINDIRECTW, EMR_SELECTOBJECT,
                  EMR_RECTANGLE, EMR_MOVETOEX, EMR_LINETO, EMR_BITBLT, EMR_SETTEXTCOLOR, EMR_SETBKMODE,
                  EMR_EXTTEXTOUTW, EMR_STRETCHDIBITS})
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << "record " << t;

  // Buffer sizes: none asks for the size, the exact size copies, one less copies nothing.
  std::vector<BYTE> buffer(bytes.size() + 1, 0xCD);
  SetLastError(kSentinel);
  // One byte short fails with ERROR_INSUFFICIENT_BUFFER and copies nothing; the exact size copies
  // and leaves the spare last byte untouched.
  EXPECT_EQ(GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size() - 1), buffer.data()), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer[0], 0xCD);
  EXPECT_EQ(GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), buffer.data()), bytes.size());
  EXPECT_EQ(buffer.back(), 0xCD);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));

  // The same bytes make the same metafile.
  HENHMETAFILE copy = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(copy), bytes);
  EXPECT_TRUE(DeleteEnhMetaFile(copy));
  SetLastError(kSentinel);
  // Deleting a second time fails with ERROR_INVALID_HANDLE, and the dead handle reports size 0.
  EXPECT_FALSE(DeleteEnhMetaFile(copy));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetEnhMetaFileBits(copy, 0, nullptr), 0u);
  DeleteEnhMetaFile(emf);
}

TEST_F(EmfTest, AFileNamedOnCreationHoldsTheMetafile) {
  HENHMETAFILE emf = Record(Draw, u"C:\\pages\\one.emf");
  // Record returns nullptr because CreateEnhMetaFileW fails while C:\pages is absent.
  ASSERT_EQ(emf, nullptr) << "the folder does not exist yet";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\pages", nullptr));
  emf = Record(Draw, u"C:\\pages\\one.emf");
  ASSERT_NE(emf, nullptr);
  HENHMETAFILE read = GetEnhMetaFileW(u"C:\\pages\\one.emf");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Bytes(read), Bytes(emf));
  DeleteEnhMetaFile(read);
  DeleteEnhMetaFile(emf);
}

TEST_F(EmfTest, CommentsAreKeptByteForByte) {
  // 11 bytes of comment data, so the record must pad them to 12.
  const BYTE data[] = {0, 0, 0, 0, 'F', 'N', 'O', 'T', 1, 2, 3};
  HENHMETAFILE emf = Record([&](HDC dc) { EXPECT_TRUE(GdiComment(dc, sizeof data, data)); });
  ASSERT_NE(emf, nullptr);
  struct Found {
    std::vector<BYTE> data;
  } found;
  EnumEnhMetaFile(
      nullptr, emf,
      [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
        if (r->iType == EMR_GDICOMMENT) {
          const BYTE* b = reinterpret_cast<const BYTE*>(r);
          DWORD n;
          // A GDI comment record has its type at offset 0, its size at 4 and the data length at 8,
          // with the data starting at 12. So 12 + 11 bytes pad to nSize 24.
          std::memcpy(&n, b + 8, 4);
          reinterpret_cast<Found*>(p)->data.assign(b + 12, b + 12 + n);
          EXPECT_EQ(r->nSize, 12u + 12u);  // padded to a whole number of words
        }
        return 1;
      },
      &found, nullptr);
  EXPECT_EQ(found.data, std::vector<BYTE>(std::begin(data), std::end(data)));
  DeleteEnhMetaFile(emf);
  // Only a metafile keeps comments.
  Canvas canvas;
  SetLastError(kSentinel);
  // On a plain memory DC the call fails with ERROR_NOT_SUPPORTED.
  EXPECT_FALSE(GdiComment(canvas.dc, sizeof data, data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(EmfTest, EnumerationPlaysRecordsThroughTheCallbackAndCanStop) {
  HENHMETAFILE emf = Record(Draw);
  ASSERT_NE(emf, nullptr);
  const RECT target{0, 0, kWidth, kHeight};
  Canvas played, enumerated;
  ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &target));
  // Each record is handed to PlayEnhMetaFileRecord, and a failure returns 0, which stops the walk.
  // If every record plays, the result matches PlayEnhMetaFile.
  EXPECT_TRUE(EnumEnhMetaFile(
      enumerated.dc, emf,
      [](HDC dc, HANDLETABLE* table, const ENHMETARECORD* r, int n, LPARAM) {
        return PlayEnhMetaFileRecord(dc, table, r, static_cast<UINT>(n)) ? 1 : 0;
      },
      nullptr, &target));
  EXPECT_EQ(enumerated.Pixels(), played.Pixels());

  int seen = 0;
  // The callback counts records and returns 0 on the third. The walk ends there, EnumEnhMetaFile
  // reports false, and no fourth call happens.
  EXPECT_FALSE(EnumEnhMetaFile(
      nullptr, emf, [](HDC, HANDLETABLE*, const ENHMETARECORD*, int, LPARAM p) { return ++*reinterpret_cast<int*>(p) < 3 ? 1 : 0; },
      &seen, nullptr));
  EXPECT_EQ(seen, 3);
  // A DC needs the rectangle to play into.
  SetLastError(kSentinel);
  // With a real DC but no rectangle, the call is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(EnumEnhMetaFile(played.dc, emf, [](HDC, HANDLETABLE*, const ENHMETARECORD*, int, LPARAM) { return 1; },
                               nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DeleteEnhMetaFile(emf);
}

// ---- Damage --------------------------------------------------------------------------------

std::vector<BYTE> Sample() {
  // Three records side by side: a black square at x 0..9, the picture at x 20..27, and another
  // black square at x 40..49. The damage tests probe one point in each: (5,5), (22,2) and (45,5).
  HENHMETAFILE emf = Record([](HDC dc) {
    PatBlt(dc, 0, 0, 10, 10, BLACKNESS);
    Picture picture;
    StretchDIBits(dc, 20, 0, 8, 4, 0, 0, 8, 4, picture.bits.data(), &picture.info, DIB_RGB_COLORS, SRCCOPY);
    PatBlt(dc, 40, 0, 10, 10, BLACKNESS);
  });
  std::vector<BYTE> bytes = Bytes(emf);
  DeleteEnhMetaFile(emf);
  return bytes;
}

// memcpy reads and writes a little-endian DWORD at any byte offset without alignment concerns.
void PutDword(std::vector<BYTE>& b, std::size_t at, DWORD v) { std::memcpy(b.data() + at, &v, 4); }
DWORD GetDword(const std::vector<BYTE>& b, std::size_t at) {
  DWORD v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Offset of the first record of a type.
std::size_t Find(const std::vector<BYTE>& b, DWORD type) {
  // Walks the chain by each record's size at offset 4. It returns 0 when the type is absent, and
  // callers treat 0 as not found, since the header always sits at offset 0.
  for (std::size_t at = 0; at + 8 <= b.size(); at += GetDword(b, at + 4))
    if (GetDword(b, at) == type) return at;
  return 0;
}

TEST_F(EmfTest, DamagedChainsAreRefusedWhole) {
  const std::vector<BYTE> good = Sample();
  // The header's own nSize is the offset of the record that follows it.
  const std::size_t first = GetDword(good, 4);  // the record after the header
  struct Damage {
    const char* what;
    std::function<void(std::vector<BYTE>&)> apply;
  } damages[] = {
      {"cut inside the header", [](auto& b) { b.resize(40); }},
      {"not a header first", [](auto& b) { PutDword(b, 0, EMR_EOF); }},
      {"header shorter than its base form", [](auto& b) { PutDword(b, 4, 80); }},
      {"wrong signature", [](auto& b) { PutDword(b, 40, 0x12345678); }},
      {"nBytes past the bytes given", [](auto& b) { PutDword(b, 48, static_cast<DWORD>(b.size() + 4)); }},
      {"nBytes not whole words", [](auto& b) { PutDword(b, 48, static_cast<DWORD>(b.size() - 2)); }},
      {"nBytes cuts off the end-of-file record", [](auto& b) { PutDword(b, 48, static_cast<DWORD>(b.size() - 20)); }},
      {"no handle entry for the metafile itself", [](auto& b) { b[56] = 0; b[57] = 0; }},
      {"description outside the header", [](auto& b) { PutDword(b, 64, static_cast<DWORD>(b.size())); }},
      {"a record of size 0", [first](auto& b) { PutDword(b, first + 4, 0); }},
      {"a record of size 4", [first](auto& b) { PutDword(b, first + 4, 4); }},
      {"a record size not whole words", [first](auto& b) { PutDword(b, first + 4, GetDword(b, first + 4) + 2); }},
      {"a record reaching past nBytes", [first](auto& b) { PutDword(b, first + 4, static_cast<DWORD>(b.size())); }},
      {"a second header", [first](auto& b) { PutDword(b, first, EMR_HEADER); }},
      {"no end-of-file record", [](auto& b) { PutDword(b, b.size() - 20, EMR_GDICOMMENT); }},
  };
  // Each damage is applied to a fresh copy of the good bytes. Every one must make
  // SetEnhMetaFileBits refuse the whole metafile with ERROR_INVALID_DATA.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<BYTE> bytes = good;
    d.apply(bytes);
    SetLastError(kSentinel);
    EXPECT_EQ(SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  // Bytes after the metafile are not part of it.
  std::vector<BYTE> longer = good;
  // Extra trailing bytes are accepted, but the metafile's size stays the size that the header
  // names.
  longer.resize(good.size() + 64, 0xEE);
  HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(longer.size()), longer.data());
  ASSERT_NE(emf, nullptr);
  EXPECT_EQ(GetEnhMetaFileBits(emf, 0, nullptr), good.size());
  DeleteEnhMetaFile(emf);
  SetLastError(kSentinel);
  // A size of 0 is refused as a bad parameter, not as bad data.
  EXPECT_EQ(SetEnhMetaFileBits(0, good.data()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(EmfTest, ADamagedRecordIsSkippedAndTheRestPlays) {
  const std::vector<BYTE> good = Sample();
  // Every damage here leaves the record chain intact, so loading succeeds and the fault only
  // appears when this one record is played.
  const std::size_t blit = Find(good, EMR_STRETCHDIBITS);
  ASSERT_NE(blit, 0u);
  struct Damage {
    const char* what;
    std::function<void(std::vector<BYTE>&)> apply;
  } damages[] = {
      {"bits beyond the record", [blit](auto& b) { PutDword(b, blit + 56, GetDword(b, blit + 4)); }},
      {"fewer bits than the rows need", [blit](auto& b) { PutDword(b, blit + 60, 8); }},
      {"header larger than its space", [blit](auto& b) { PutDword(b, blit + 52, 20); }},
      {"header size field past its space", [blit](auto& b) { PutDword(b, blit + 80, 4000); }},
      {"source rectangle outside the picture", [blit](auto& b) { PutDword(b, blit + 40, 9); }},
      {"negative picture width", [blit](auto& b) { PutDword(b, blit + 84, static_cast<DWORD>(-8)); }},
      {"record too short for its fields", [blit](auto& b) {
         // Keep the chain whole: the record becomes 16 bytes and a comment takes the rest.
         const DWORD size = GetDword(b, blit + 4);
         // The record shrinks to 16 bytes. A comment record then fills the remaining size - 16
         // bytes, with a data length of size - 28, which is 12 bytes less. If size were 100, that
         // gives a comment of 84 bytes holding 72 bytes of data.
         PutDword(b, blit + 4, 16);
         PutDword(b, blit + 16, EMR_GDICOMMENT);
         PutDword(b, blit + 20, size - 16);
         PutDword(b, blit + 24, size - 28);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<BYTE> bytes = good;
    d.apply(bytes);
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    ASSERT_NE(emf, nullptr);
    Canvas canvas;
    const RECT target{0, 0, kWidth, kHeight};
    SetLastError(kSentinel);
    // Playback reports the bad record with ERROR_INVALID_DATA, but still draws the records before
    // and after it and none of the damaged picture.
    EXPECT_FALSE(PlayEnhMetaFile(canvas.dc, emf, &target));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(canvas.At(5, 5), 0u) << "the record before";
    EXPECT_EQ(canvas.At(45, 5), 0u) << "the record after";
    EXPECT_EQ(canvas.At(22, 2), 0xFFFFFFu) << "nothing of the damaged picture";
    DeleteEnhMetaFile(emf);
  }
}

TEST_F(EmfTest, DamagedObjectAndStateRecordsAreRefused) {
  // Hand-made records after a valid header: each one is refused on its own.
  struct Case {
    const char* what;
    std::vector<DWORD> record;
  } cases[] = {
      {"select an index past the table", {EMR_SELECTOBJECT, 12, 40}},
      {"select the metafile's own entry", {EMR_SELECTOBJECT, 12, 0}},
      {"select an empty entry", {EMR_SELECTOBJECT, 12, 1}},
      {"select a stock object that does not exist", {EMR_SELECTOBJECT, 12, ENHMETA_STOCK_OBJECT | 99}},
      {"create a pen past the table", {EMR_CREATEPEN, 28, 7, PS_SOLID, 1, 0, 0}},
      {"delete an empty entry", {EMR_DELETEOBJECT, 12, 1}},
      {"restore a level never saved", {EMR_RESTOREDC, 12, static_cast<DWORD>(-1)}},
      {"text with more characters than its record", {EMR_EXTTEXTOUTW, 76, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1000, 76, 0, 0, 0, 0, 0, 0}},
      {"a transform of no number", {EMR_SETWORLDTRANSFORM, 32, 0x7FC00000, 0, 0, 0x3F800000, 0, 0}},
  };
  const std::vector<BYTE> good = Sample();
  // The header's nSize, so that only the header is kept from Sample.
  const DWORD headerSize = GetDword(good, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a metafile from the good header, the one hand-made record, and a fixed
    // end-of-file record. nBytes at offset 48 is then corrected so that the chain itself is valid.
    std::vector<BYTE> bytes(good.begin(), good.begin() + headerSize);
    const auto* r = reinterpret_cast<const BYTE*>(c.record.data());
    bytes.insert(bytes.end(), r, r + c.record.size() * 4);
    const BYTE eof[] = {14, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
    bytes.insert(bytes.end(), std::begin(eof), std::end(eof));
    PutDword(bytes, 48, static_cast<DWORD>(bytes.size()));
    bytes[56] = 2;  // two handle entries
    bytes[57] = 0;
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    ASSERT_NE(emf, nullptr);
    Canvas canvas;
    const RECT target{0, 0, kWidth, kHeight};
    SetLastError(kSentinel);
    // The metafile loads, but playing its bad record fails with ERROR_INVALID_DATA.
    EXPECT_FALSE(PlayEnhMetaFile(canvas.dc, emf, &target));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    DeleteEnhMetaFile(emf);
  }
}

// ---- Other readers ---------------------------------------------------------------------------

TEST_F(EmfTest, Emf2svgReadsTheRecordedTextAndPictures) {
  // Skipped, not failed, when the converter cannot be found on the path.
  if (std::system("command -v emf2svg-conv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "emf2svg-conv is not installed (scripts/setup installs it)";
  HENHMETAFILE emf = Record(Draw);
  ASSERT_NE(emf, nullptr);
  const std::vector<BYTE> bytes = Bytes(emf);
  DeleteEnhMetaFile(emf);
  const std::string in = Root() + "/drawing.emf", out = Root() + "/drawing.svg";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The drawing is written to a file in the test's root folder and converted. The SVG must then
  // contain the drawn text, an image element and the font name.
  ASSERT_EQ(std::system(("emf2svg-conv -i '" + in + "' -o '" + out + "' >/dev/null 2>&1").c_str()), 0);
  std::ifstream svg(out);
  const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Metafile"), std::string::npos) << "the text";
  EXPECT_NE(text.find("<image"), std::string::npos) << "the picture";
  EXPECT_NE(text.find("Arial"), std::string::npos) << "the font";
}

}  // namespace
