// Utilities the library carries beside its PDF work: a probe of the system's version and
// processor, a class over packed device-independent bitmaps with free bitmap and palette
// helpers, a UTF-16 to UTF-8 conversion and a password prompt. The library's own PDF work
// uses none of them.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include <win/windows.h>

namespace pagemint {

// ---- System probe ------------------------------------------------------------------------

// The class's own edition codes: one for each product number of GetProductInfo (0 to 71),
// and the editions of versions 4 and 5, told by product type and suite flags.
enum class SystemEdition : int {
  Unknown = -1,
  // Product numbers 0 to 71, in their order.
  Undefined = 0, Ultimate, HomeBasic, HomePremium, Enterprise, HomeBasicN, Business, StandardServer,
  DatacenterServer, SmallBusinessServer, EnterpriseServer, Starter, DatacenterServerCore,
  StandardServerCore, EnterpriseServerCore, EnterpriseServerIa64, BusinessN, WebServer, ClusterServer,
  HomeServer, StorageExpressServer, StorageStandardServer, StorageWorkgroupServer,
  StorageEnterpriseServer, ServerForSmallBusiness, SmallBusinessServerPremium, HomePremiumN,
  EnterpriseN, UltimateN, WebServerCore, MediumBusinessServerManagement,
  MediumBusinessServerSecurity, MediumBusinessServerMessaging, ServerFoundation,
  HomePremiumServer, ServerForSmallBusinessV, StandardServerV, DatacenterServerV,
  EnterpriseServerV, DatacenterServerCoreV, StandardServerCoreV, EnterpriseServerCoreV, HyperV,
  StorageExpressServerCore, StorageStandardServerCore, StorageWorkgroupServerCore,
  StorageEnterpriseServerCore, StarterN, Professional, ProfessionalN, SbSolutionServer,
  ServerForSbSolutions, StandardServerSolutions, StandardServerSolutionsCore, SbSolutionServerEm,
  ServerForSbSolutionsEm, SolutionEmbeddedServer, SolutionEmbeddedServerCore,
  ProfessionalEmbedded, EssentialBusinessServerMgmt, EssentialBusinessServerAddl,
  EssentialBusinessServerMgmtSvc, EssentialBusinessServerAddlSvc, SmallBusinessServerPremiumCore,
  ClusterServerV, Embedded, StarterE, HomeBasicE, HomePremiumE, ProfessionalE, EnterpriseE,
  UltimateE,
  // Versions 4 and 5.
  Workstation = 100, Home, ProfessionalWorkstation, Server, AdvancedServer, DatacenterServerOld,
  EnterpriseServerOld, WebEdition, StorageServer, ComputeCluster, SmallBusinessServerOld,
  Unlicensed,
};

// The edition of a GetProductInfo product number; Unknown outside 0 to 71 (Unlicensed for
// PRODUCT_UNLICENSED).
SystemEdition EditionOfProduct(DWORD product);
// The edition of a version 4 or 5 system from its product type and suite flags.
SystemEdition EditionOfSuite(DWORD major, DWORD minor, BYTE productType, WORD suiteMask);
// The product type that "ProductType" under SYSTEM\CurrentControlSet\Control\ProductOptions
// names ("WINNT" workstation, "LANMANNT" domain controller, "SERVERNT" server); 0 when it is
// absent or another text.
BYTE ProductTypeFromRegistry();

class SystemInfo {
 public:
  SystemInfo();
  virtual ~SystemInfo();
  SystemInfo(const SystemInfo&) = delete;
  SystemInfo& operator=(const SystemInfo&) = delete;

  DWORD MajorVersion() const { return version_.dwMajorVersion; }
  DWORD MinorVersion() const { return version_.dwMinorVersion; }
  DWORD BuildNumber() const { return version_.dwBuildNumber; }
  DWORD PlatformId() const { return version_.dwPlatformId; }
  BYTE ProductType() const { return productType_; }
  SystemEdition Edition() const { return edition_; }
  const SYSTEM_INFO& Processor() const { return processor_; }
  // False when no version record could be had.
  bool HasVersion() const { return haveVersion_; }
  // Copies the version text ("<service pack> (Build <n>)\n") with its terminator, shortened to
  // fit; the characters the whole text needs without the terminator.
  std::size_t VersionText(LPWSTR buffer, std::size_t size) const;
  const std::u16string& VersionText() const { return text_; }
  bool IsWin32s() const { return haveVersion_ && version_.dwPlatformId == VER_PLATFORM_WIN32s; }
  bool IsWindows9x() const { return haveVersion_ && version_.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; }
  bool IsWindowsNT() const { return haveVersion_ && version_.dwPlatformId == VER_PLATFORM_WIN32_NT; }
  // An IA-64, Alpha 64 or x64 processor.
  bool Is64BitProcessor() const;

 private:
  OSVERSIONINFOEXW version_{};
  bool haveVersion_ = false;
  bool extended_ = false;
  SYSTEM_INFO processor_{};
  BYTE productType_ = 0;
  SystemEdition edition_ = SystemEdition::Unknown;
  std::u16string text_;
};

// ---- Bitmaps -----------------------------------------------------------------------------

// A failure of GlobalDib: the system error code (ERROR_INVALID_DATA for a bitmap whose header
// does not hold together) and what went wrong.
class DibError : public std::runtime_error {
 public:
  DibError(DWORD code, const std::string& what) : std::runtime_error(what), code_(code) {}
  ~DibError() override;
  DWORD code() const { return code_; }

 private:
  DWORD code_;
};

// The most a bitmap file may hold for GlobalDib to read it, and the widest and tallest
// bitmap it takes: far beyond any page image, far below what would exhaust memory.
inline constexpr std::size_t kMaxDibFileBytes = std::size_t{256} << 20;
inline constexpr LONG kMaxDibSide = 65535;

// A packed device-independent bitmap (a 40-byte or larger information header, or the old
// 12-byte core header, its colour table and its rows) in a movable global-memory block.
// Every bitmap it takes from outside is checked first: header size, depth, colour count,
// masks and rows must lie inside the block, or it takes no bitmap.
class GlobalDib {
 public:
  // A new bitmap: width and height > 0, each resolution 50 to 9999 dpi, 1, 8 or 24 bits;
  // anything else gives no bitmap. 1-bit bitmaps get black and white, 8-bit ones the default
  // colour table; `white` fills the pixels with 0xFF bytes (white for 1 and 24 bits, the last
  // entry of the default table for 8 bits), else they are 0.
  GlobalDib(LONG width, LONG height, LONG xDpi, LONG yDpi, WORD bitsPerPixel, bool white = false);
  // Takes over `handle` when it holds a sound bitmap; a damaged one stays the caller's, and
  // the object holds no bitmap (Error() tells why).
  explicit GlobalDib(HGLOBAL handle);
  // Copies a packed bitmap of `size` bytes; throws DibError (allocation failure, or a damaged
  // bitmap).
  GlobalDib(const void* data, std::size_t size);
  // Reads a bitmap file ("BM" file header, then the packed bitmap) of at most
  // kMaxDibFileBytes; throws DibError (open, read and allocation failures with the system's
  // code, a longer file or a damaged bitmap with ERROR_INVALID_DATA).
  explicit GlobalDib(LPCWSTR path);
  GlobalDib(const GlobalDib& other);
  GlobalDib& operator=(const GlobalDib&) = delete;
  ~GlobalDib();

  bool IsValid() const { return block_ != nullptr; }
  HGLOBAL Handle() const { return block_; }
  // Ends drawing and hands the block to the caller; the object holds no bitmap afterwards.
  HGLOBAL Release();
  // Why the object holds no bitmap ("" when it holds one).
  const std::string& Error() const { return error_; }

  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  LONG XDpi() const { return xDpi_; }
  LONG YDpi() const { return yDpi_; }
  WORD BitsPerPixel() const { return bits_; }
  // Header and colour table (and colour masks) in bytes: where the rows begin.
  std::size_t HeaderSize() const { return pixelOffset_; }
  // The header's colours-used value when set, else 2, 16 or 256 for 1, 4 and 8 bits, else 0.
  DWORD ColorCount() const;
  // ColorCount() x 4, or x 3 for the old 12-byte header.
  DWORD PaletteSize() const;
  // The first byte of the rows (the bottom row first for a bottom-up bitmap); null without a
  // bitmap.
  BYTE* Bits() const;
  std::size_t Stride() const { return stride_; }

  // A new block with the rows in reverse order; null without a bitmap or memory.
  HGLOBAL Flip() const;
  // A new block turned by 90 degrees clockwise (width and height, and the two resolutions,
  // exchanged); null without a bitmap or memory.
  HGLOBAL Rotate() const;

  // 24-bit bitmaps only: a memory DC over a white DIB section of the bitmap's size; drawing
  // there reaches the bitmap at EndDrawing. Null for other depths or on failure.
  HDC BeginDrawing();
  void EndDrawing();

  // The first and last column (left, right) and row (top, bottom; counted from the top) that
  // hold a pixel darker than `threshold` (its mean of red, green and blue below it), or with
  // `lighter` one lighter (above it); 24-bit bitmaps only. False when no pixel qualifies.
  bool ContentBounds(BYTE threshold, bool lighter, RECT& bounds) const;

  // Copies the pixel at (fromX, fromY) of `from` to (toX, toY) of this bitmap, both of one
  // depth (1, 4, 8, 16, 24 or 32 bits); rows counted from the top. False outside either
  // bitmap or between depths.
  bool CopyPixel(const GlobalDib& from, LONG fromX, LONG fromY, LONG toX, LONG toY);

 private:
  bool Adopt(HGLOBAL block);  // checks and reads the layout; false with error_ set
  void Clear();
  BYTE* Row(LONG top) const;  // row `top` counted from the top

  HGLOBAL block_ = nullptr;
  BYTE* locked_ = nullptr;
  std::size_t blockSize_ = 0;
  std::size_t headerBytes_ = 0;  // 12, or the information header's size
  std::size_t pixelOffset_ = 0;
  std::size_t stride_ = 0;
  LONG width_ = 0, height_ = 0, xDpi_ = 0, yDpi_ = 0;
  bool topDown_ = false;
  WORD bits_ = 0;
  DWORD colors_ = 0;
  std::string error_;
  // While drawing.
  HDC drawDc_ = nullptr;
  HBITMAP drawBitmap_ = nullptr;
  HGDIOBJ drawOld_ = nullptr;
  void* drawBits_ = nullptr;
};

// Checks a packed bitmap of `size` bytes as GlobalDib does: "" when it holds together, else
// what is wrong.
std::string CheckPackedDib(const BYTE* block, std::size_t size);

// A packed bitmap (in movable global memory) of a bitmap object: its depth rounded up to 1, 4,
// 8 or 24 bits, with the screen's system palette, or the default colour table where the
// screen has none. Null on failure (a bitmap selected into a DC cannot be read).
HGLOBAL BitmapToDib(HBITMAP bitmap);
// A DIB section with the packed bitmap's rows and colour table; null on failure.
HBITMAP DibToBitmap(HGLOBAL dib);
// Fills the colour table of a packed bitmap of at most 8 bits with the palette indices 0, 1,
// 2, ... (16-bit entries, for DIB_PAL_COLORS); false for other depths or a damaged bitmap.
bool MakeIdentityColorTable(HGLOBAL dib);
// A copy of any global-memory block, as movable memory; null on failure.
HGLOBAL DuplicateGlobalBlock(HGLOBAL block);
// A logical palette with the packed bitmap's colour table, or the generated 256 colours of
// the default 8-bit table for a bitmap without one (16, 24 and 32 bits).
HPALETTE CreateDibPalette(HGLOBAL dib);
// A logical palette of white (entry 0) and black (entry 1).
HPALETTE CreateTwoColorPalette();
// A logical palette with the system palette of `hdc` (null: the screen); null with
// ERROR_NOT_SUPPORTED where the device has no palette, as every true-colour one.
HPALETTE CreateSystemPalette(HDC hdc);
// A 40-byte header of a bitmap of that size, its depth rounded up to 1, 4, 8 or 24 bits, with
// its image size and no colours-used count.
void InitBitmapInfoHeader(BITMAPINFOHEADER& header, LONG width, LONG height, WORD bitsPerPixel);
// The default colour table of 1 (black, white), 4 (the 16 standard colours) or 8 bits
// (red (i / 32) x 36, green ((i / 4) mod 8) x 36, blue (i mod 4) x 85); the number of entries
// written, 0 for another depth.
UINT DefaultColorTable(WORD bitsPerPixel, RGBQUAD* table);
// Copies up to `count` entries of a logical palette into a colour table; the number copied.
UINT PaletteToColorTable(HPALETTE palette, RGBQUAD* table, UINT count);

// ---- Text --------------------------------------------------------------------------------

// The UTF-16 text as UTF-8 in a new zero-filled buffer with its terminator; null for a null
// text or when memory runs out.
std::unique_ptr<char[]> Utf16ToUtf8(LPCWSTR text);

// ---- Password prompt ---------------------------------------------------------------------

// Asks for a document's password with dialog 103 of `instance` (null: this library). A null
// buffer or size 0 gives 0; otherwise the buffer is emptied, and OK copies the typed text
// into it (shortened to size - 1 characters, always terminated) and gives 1, Cancel gives 2.
INT_PTR PasswordDialog(HINSTANCE instance, HWND parent, LPWSTR buffer, UINT size);

}  // namespace pagemint
