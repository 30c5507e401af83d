// The driver's entry points and the device check of every DDI function.
#include <gtest/gtest.h>

#include <win/windows.h>
#include <win/winddi.h>

#include <cstring>
#include <vector>

#include "device.h"

extern "C" {
// Declared with C linkage so the names match the driver's unmangled exports and the tests can call
// them directly.
BOOL APIENTRY DrvEnableDriver(ULONG, ULONG, DRVENABLEDATA*);
BOOL APIENTRY DrvQueryDriverInfo(DWORD, PVOID, DWORD, PDWORD);
}

namespace {

// The tests put this in the thread's last error before a call; finding it unchanged afterwards
// shows that the call set no error.
constexpr DWORD kSentinel = 0xDEADBEEF;

// Searches the enabled table for the entry with the given DDI index and returns null when the
// index is absent, so a caller must only invoke indexes that the table holds. The cast goes
// through a plain function pointer to reach Fn from pfn's stored type.
template <typename Fn>
Fn Entry(const DRVENABLEDATA& data, ULONG index) {
  for (ULONG i = 0; i < data.c; ++i) {
    if (data.pdrvfn[i].iFunc == index) return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
  }
  return nullptr;
}

// Enables the driver with engine version 0x20000 and a full-size record. A failure is recorded,
// but the zeroed record is still returned, so later lookups find no entries.
DRVENABLEDATA Enabled() {
  DRVENABLEDATA data{};
  EXPECT_TRUE(DrvEnableDriver(0x20000, sizeof(data), &data));
  return data;
}

TEST(DriverEntry, EnableDriverChecksTheEngineVersionFirstThenTheRecordSize) {
  struct Case {
    ULONG version;
    ULONG size;
    BOOL result;
    DWORD error;
  };
  // Version 0x1FFFF fails with ERROR_BAD_DRIVER_LEVEL even with a 12-byte record, which shows that
  // the version is checked before the size. At 0x20000, 11 bytes are refused and 12 are enough.
  const Case cases[] = {
      {0x1FFFF, 8, FALSE, ERROR_BAD_DRIVER_LEVEL},
      {0x1FFFF, 12, FALSE, ERROR_BAD_DRIVER_LEVEL},
      {0x20000, 11, FALSE, ERROR_INVALID_PARAMETER},
      {0x20000, 12, TRUE, kSentinel},
      {0x30000, sizeof(DRVENABLEDATA), TRUE, kSentinel},
  };
  for (const Case& c : cases) {
    DRVENABLEDATA data{};
    SetLastError(kSentinel);
    EXPECT_EQ(DrvEnableDriver(c.version, c.size, &data), c.result) << std::hex << c.version;
    EXPECT_EQ(GetLastError(), c.error) << std::hex << c.version << " " << c.size;
    // On success the driver reports 0x30000 whatever engine version was passed, and a count of 15.
    // A failed call leaves the count at zero.
    if (c.result) {
      EXPECT_EQ(data.iDriverVersion, 0x30000u);
      EXPECT_EQ(data.c, 15u);
    } else {
      EXPECT_EQ(data.c, 0u);
    }
  }
}

TEST(DriverEntry, TheTableHoldsTheFifteenFunctionsInOrder) {
  const DRVENABLEDATA data = Enabled();
  // The table keeps this listing order, which is not sorted by index.
  const std::vector<ULONG> expected = {0, 1, 2, 3, 4, 7, 35, 34, 33, 32, 23, 18, 20, 19, 13};
  ASSERT_EQ(data.c, expected.size());
  for (ULONG i = 0; i < data.c; ++i) {
    EXPECT_EQ(data.pdrvfn[i].iFunc, expected[i]) << i;
    EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << i;
  }
  using DitherFn = ULONG(APIENTRY*)(DHPDEV, ULONG, ULONG, ULONG*);
  auto dither = Entry<DitherFn>(data, INDEX_DrvDitherColor);
  // Black, white and a mid colour all give DCR_HALFTONE, even with null device and output
  // pointers.
  for (ULONG rgb : {0x000000u, 0xFFFFFFu, 0x123456u}) {
    EXPECT_EQ(dither(nullptr, 0, rgb, nullptr), DCR_HALFTONE);
  }
}

TEST(DriverEntry, QueryDriverInfoAnswersOnlyTheUserModeQuestion) {
  DWORD needed = kSentinel;
  SetLastError(kSentinel);
  // A null buffer of size 0 fails with ERROR_INSUFFICIENT_BUFFER and reports 4 bytes needed.
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 4u);

  // Three bytes are still too few. The first byte keeps its 0xAA, so nothing was written on
  // failure.
  BYTE small[3] = {0xAA, 0xAA, 0xAA};
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, small, sizeof(small), &needed));
  EXPECT_EQ(small[0], 0xAA);

  DWORD answer[2] = {kSentinel, kSentinel};
  SetLastError(kSentinel);
  // A buffer of exactly 4 bytes is enough, and the answer written is 1.
  EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, answer, 4, &needed));
  EXPECT_EQ(answer[0], 1u);
  EXPECT_EQ(answer[1], kSentinel) << "nothing past the four bytes";

  needed = kSentinel;
  // Query code 2 is not answered and fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(DrvQueryDriverInfo(2, answer, sizeof(answer), &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DriverEntry, CallsWithoutAValidDeviceFailOrDoNothing) {
  const DRVENABLEDATA data = Enabled();
  using SurfaceFn = BOOL(APIENTRY*)(SURFOBJ*);
  using EnableSurfaceFn = HSURF(APIENTRY*)(DHPDEV);
  using DisableFn = VOID(APIENTRY*)(DHPDEV);
  using ResetFn = BOOL(APIENTRY*)(DHPDEV, DHPDEV);

  // This buffer was never made by the driver. Its first DWORD is checked after DrvDisablePDEV to
  // show that the call left it untouched.
  DWORD notADevice[8] = {0x76643211};
  SURFOBJ foreign{};
  foreign.dhpdev = reinterpret_cast<DHPDEV>(notADevice);
  // StartPage and SendPage both fail on a null surface and on a surface whose dhpdev points at the
  // foreign buffer.
  for (ULONG index : {INDEX_DrvStartPage, INDEX_DrvSendPage}) {
    auto fn = Entry<SurfaceFn>(data, index);
    SetLastError(kSentinel);
    EXPECT_FALSE(fn(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(fn(&foreign));
  }
  // With a null device, EnableSurface returns null and ResetPDEV fails.
  EXPECT_EQ(Entry<EnableSurfaceFn>(data, INDEX_DrvEnableSurface)(nullptr), nullptr);
  EXPECT_FALSE(Entry<ResetFn>(data, INDEX_DrvResetPDEV)(nullptr, nullptr));
  // A device whose tag was cleared is left alone: nothing is freed twice.
  Entry<DisableFn>(data, INDEX_DrvDisablePDEV)(reinterpret_cast<DHPDEV>(notADevice));
  EXPECT_EQ(notADevice[0], 0x76643211u);
}

// Drawing on a surface that is not this driver's goes to the engine's own routines.
TEST(DriverEntry, DrawingOnAForeignSurfaceIsTheEnginesOwn) {
  const DRVENABLEDATA data = Enabled();
  using BitBltFn = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*,
                                   POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4);
  using CopyBitsFn = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
  using StretchFn = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                    COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
  // These are two 64 x 8 one-bit bitmaps with 8-byte rows, so cjBits is 64. They are locked so the
  // test can fill their bits directly.
  HBITMAP target = EngCreateBitmap(SIZEL{64, 8}, 8, BMF_1BPP, 0, nullptr);
  HBITMAP source = EngCreateBitmap(SIZEL{64, 8}, 8, BMF_1BPP, 0, nullptr);
  ASSERT_TRUE(target && source);
  SURFOBJ* dst = EngLockSurface(reinterpret_cast<HSURF>(target));
  SURFOBJ* src = EngLockSurface(reinterpret_cast<HSURF>(source));
  ASSERT_TRUE(dst && src);
  DWORD notADevice[4] = {0x12345678};
  // The loop runs once with no owner and once with a foreign buffer as owner, and both must give
  // the same drawn bytes.
  for (DHPDEV owner : {DHPDEV{nullptr}, reinterpret_cast<DHPDEV>(notADevice)}) {
    dst->dhpdev = owner;
    // The destination starts as all zeros and the source as all ones, so a checked byte reads 0xFF
    // only if the call drew there.
    std::memset(dst->pvBits, 0x00, dst->cjBits);
    std::memset(src->pvBits, 0xFF, src->cjBits);
    RECTL all{0, 0, 64, 8};
    POINTL origin{0, 0};
    // WHITENESS sets every bit of a 1-bit surface.
    EXPECT_TRUE(Entry<BitBltFn>(data, INDEX_DrvBitBlt)(dst, nullptr, nullptr, nullptr, nullptr,
                                                       &all, nullptr, nullptr, nullptr, nullptr,
                                                       0xFFFF));
    EXPECT_EQ(static_cast<BYTE*>(dst->pvBits)[0], 0xFF);
    std::memset(dst->pvBits, 0x00, dst->cjBits);
    EXPECT_TRUE(Entry<CopyBitsFn>(data, INDEX_DrvCopyBits)(dst, src, nullptr, nullptr, &all,
                                                           &origin));
    // Checking the last byte shows that the copy covered the whole 64-byte surface and not just
    // its start.
    EXPECT_EQ(static_cast<BYTE*>(dst->pvBits)[dst->cjBits - 1], 0xFF);
    std::memset(dst->pvBits, 0x00, dst->cjBits);
    // The source and target rectangles are both 64 x 8, so the stretch is 1:1; byte 3 lies inside
    // the first row.
    RECTL from{0, 0, 64, 8};
    EXPECT_TRUE(Entry<StretchFn>(data, INDEX_DrvStretchBlt)(dst, src, nullptr, nullptr, nullptr,
                                                            nullptr, nullptr, &all, &from,
                                                            nullptr, COLORONCOLOR));
    EXPECT_EQ(static_cast<BYTE*>(dst->pvBits)[3], 0xFF);
  }
  // Both surfaces are unlocked before their bitmaps are deleted.
  EngUnlockSurface(dst);
  EngUnlockSurface(src);
  EngDeleteSurface(reinterpret_cast<HSURF>(target));
  EngDeleteSurface(reinterpret_cast<HSURF>(source));
}

}  // namespace
