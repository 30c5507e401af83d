// Identity, version takeover and diagnostics of the private record.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include <settings/devmode.h>
#include <win/text.h>
#include <win/layer.h>

#include "devmode/record_access.h"

namespace devmode {

// Reads a flag word of 1, 2 or 4 bytes and widens it to a DWORD. Any width other than 1 or 2 is
// read as 4 bytes, and the Flag accessors in record_access.h rely on this.
DWORD LoadWord(const QuorvaneDEVMODE* dm, std::size_t offset, BYTE width) {
  switch (width) {
    case 1: return Load<BYTE>(dm, offset);
    case 2: return Load<WORD>(dm, offset);
    default: return Load<DWORD>(dm, offset);
  }
}

// Writes only the low 1, 2 or 4 bytes of value, so Raise and Lower never touch bytes past the flag
// word's own width.
void StoreWord(QuorvaneDEVMODE* dm, std::size_t offset, BYTE width, DWORD value) {
  switch (width) {
    case 1: Store<BYTE>(dm, offset, static_cast<BYTE>(value)); break;
    case 2: Store<WORD>(dm, offset, static_cast<WORD>(value)); break;
    default: Store<DWORD>(dm, offset, value); break;
  }
}

// Scans at most capacity characters for the first zero and returns its index. A field with no
// terminator reports exactly capacity, which TerminatedField takes as "unterminated".
std::size_t FieldLength(const QuorvaneDEVMODE* dm, TextField f) {
  for (std::size_t i = 0; i < f.capacity; ++i) {
    if (Load<WCHAR>(dm, f.offset + i * sizeof(WCHAR)) == 0) return i;
  }
  return f.capacity;
}

// May write the last character, so it needs a writable record even for reading. An unterminated
// 260-character field comes back as its first 259 characters. The pointer is into the record
// itself.
LPCWSTR TerminatedField(QuorvaneDEVMODE* dm, TextField f) {
  if (FieldLength(dm, f) == f.capacity) {
    Store<WCHAR>(dm, f.offset + (f.capacity - 1) * sizeof(WCHAR), 0);
  }
  return reinterpret_cast<LPCWSTR>(reinterpret_cast<const BYTE*>(dm) + f.offset);
}

// Reads up to limit + 1 characters, so the result tells "fits" (at most limit) from "too long"
// (limit + 1) without reading further. For limit 8 and a 12-character text it returns 9.
std::size_t BoundedLength(LPCWSTR text, std::size_t limit) {
  std::size_t n = 0;
  while (n <= limit && text[n] != 0) ++n;
  return n;
}

// Zeroing the whole field first wipes any tail of a longer earlier text and keeps the last
// character zero. Length is cut to capacity - 1: capacity 9 and length 12 copy 8 characters.
void WriteField(QuorvaneDEVMODE* dm, TextField f, LPCWSTR text, std::size_t length) {
  BYTE* base = reinterpret_cast<BYTE*>(dm) + f.offset;
  std::memset(base, 0, f.capacity * sizeof(WCHAR));
  if (length > f.capacity - 1) length = f.capacity - 1;
  std::memcpy(base, text, length * sizeof(WCHAR));
}

namespace {

// Only the first 30 characters of both device names take part in IsOwnDevMode's comparison.
constexpr std::size_t kDeviceNameCompared = 30;
// The QuorvMode bit that marked advanced text before FormattingStyle existed. UpgradeDevModeLayout
// moves it into FormattingStyle and clears it.
constexpr DWORD kModeAdvancedTextOld = 0x200;
constexpr BYTE kFormattingStyleAdvanced = 1;
constexpr BYTE kFormattingStyleDefault = 2;
// Highest FormattingStyle kept from an old record; anything above it becomes the default style on
// upgrade.
constexpr BYTE kFormattingStyleMax = 3;
// Records before version 1470: nine WORD positions from StartApplicationParameterOrder, the
// ninth where SelectedBatesFormat and the parameter text now begin.
constexpr std::size_t kOldNinthPosition = offsetof(QuorvaneDEVMODE, SelectedBatesFormat);

// A name starting with two backslashes. The available count guards the second read, so a
// one-character name is not read past its end.
bool IsNetworkName(const WCHAR* name, std::size_t available) {
  return available >= 2 && name[0] == u'\\' && name[1] == u'\\';
}

// The deliverable's trace sink: diagnostics are formatted and then dropped.
void Trace(std::string_view line) { static_cast<void>(line); }

// Decides how FormatMember reads and prints a member: U32 in hex, the other numbers in decimal,
// and the signed kinds through SHORT or LONG.
enum class Kind { U8, U16, I16, U32, I32, Text };
struct MemberInfo {
  const char* label;
  std::size_t offset;
  Kind kind;
  std::size_t capacity;  // characters, for texts
};

// Public members at the offsets DEVMODEW gives them. The literal offsets 76 to 90 lie in
// DEVMODEW's union, and the asserted ones agree with the static_assert in record_access.h.
constexpr MemberInfo kPublicMembers[] = {
    {"dmDeviceName", 0, Kind::Text, 32},
    {"dmSpecVersion", offsetof(DEVMODEW, dmSpecVersion), Kind::U16, 0},
    {"dmDriverVersion", offsetof(DEVMODEW, dmDriverVersion), Kind::U16, 0},
    {"dmSize", offsetof(DEVMODEW, dmSize), Kind::U16, 0},
    {"dmDriverExtra", offsetof(DEVMODEW, dmDriverExtra), Kind::U16, 0},
    {"dmFields", offsetof(DEVMODEW, dmFields), Kind::U32, 0},
    {"dmOrientation", 76, Kind::I16, 0},
    {"dmPaperSize", 78, Kind::I16, 0},
    {"dmPaperLength", 80, Kind::I16, 0},
    {"dmPaperWidth", 82, Kind::I16, 0},
    {"dmScale", 84, Kind::I16, 0},
    {"dmCopies", 86, Kind::I16, 0},
    {"dmDefaultSource", 88, Kind::I16, 0},
    {"dmPrintQuality", 90, Kind::I16, 0},
    {"dmColor", offsetof(DEVMODEW, dmColor), Kind::I16, 0},
    {"dmDuplex", offsetof(DEVMODEW, dmDuplex), Kind::I16, 0},
    {"dmYResolution", offsetof(DEVMODEW, dmYResolution), Kind::I16, 0},
    {"dmTTOption", offsetof(DEVMODEW, dmTTOption), Kind::I16, 0},
    {"dmCollate", offsetof(DEVMODEW, dmCollate), Kind::I16, 0},
    {"dmFormName", offsetof(DEVMODEW, dmFormName), Kind::Text, 32},
    {"dmLogPixels", offsetof(DEVMODEW, dmLogPixels), Kind::U16, 0},
    {"dmBitsPerPel", offsetof(DEVMODEW, dmBitsPerPel), Kind::U32, 0},
    {"dmPelsWidth", offsetof(DEVMODEW, dmPelsWidth), Kind::U32, 0},
    {"dmPelsHeight", offsetof(DEVMODEW, dmPelsHeight), Kind::U32, 0},
};

// Turns a private member's name into a row, using the name as the label and its offsetof as the
// position.
#define QV_MEMBER(name, kind, cap) {#name, offsetof(QuorvaneDEVMODE, name), Kind::kind, cap}
// The private members DumpDevmode prints. Text capacities here agree with the TextField constants
// in texts.cpp, so the dump reads each text no further than its field.
constexpr MemberInfo kPrivateMembers[] = {
    QV_MEMBER(QuorvMode, U32, 0),
    QV_MEMBER(FileFormat, U32, 0),
    QV_MEMBER(ColorModeFormat, U32, 0),
    QV_MEMBER(FaxHeader, U32, 0),
    QV_MEMBER(LossRatio, U32, 0),
    QV_MEMBER(Dithering, U32, 0),
    QV_MEMBER(Brightness, U32, 0),
    QV_MEMBER(PageWidthInPixels, U32, 0),
    QV_MEMBER(PageHeightInPixels, U32, 0),
    QV_MEMBER(ApplicationPath, Text, 260),
    QV_MEMBER(LaunchFlags, U32, 0),
    QV_MEMBER(FileGenerationMethod, U32, 0),
    QV_MEMBER(OutputDirectory, Text, 260),
    QV_MEMBER(ImageFileName, Text, 260),
    QV_MEMBER(FileNamePrefix, Text, 9),
    QV_MEMBER(FileExtension, Text, 5),
    QV_MEMBER(InterfaceName, Text, 260),
    QV_MEMBER(INIFileName, Text, 260),
    QV_MEMBER(TIFFDLLName, Text, 260),
    QV_MEMBER(JPEGDLLName, Text, 260),
    QV_MEMBER(ResourceDLLName, Text, 260),
    QV_MEMBER(SessionID, U32, 0),
    QV_MEMBER(UserFlags, U32, 0),
    QV_MEMBER(UserSid, Text, 128),
    QV_MEMBER(CompanySignature, Text, 29),
    QV_MEMBER(UserName, Text, 21),
    QV_MEMBER(ComputerName, Text, 16),
    QV_MEMBER(UserDomain, Text, 16),
    QV_MEMBER(IpAddress, Text, 46),
    QV_MEMBER(WatermarkFilePortrait, Text, 260),
    QV_MEMBER(WatermarkFileLandscape, Text, 260),
    QV_MEMBER(WatermarkFlags, U32, 0),
    QV_MEMBER(WatermarkBrightnessLandscape, U16, 0),
    QV_MEMBER(WatermarkBrightnessPortrait, U16, 0),
    QV_MEMBER(AnnotationText, Text, 128),
    QV_MEMBER(AnnotationSeparator, Text, 128),
    QV_MEMBER(AnnotationFlags, U32, 0),
    QV_MEMBER(AnnotationXOffset, I32, 0),
    QV_MEMBER(AnnotationYOffset, I32, 0),
    QV_MEMBER(AnnotationRotation, I32, 0),
    QV_MEMBER(AnnotationColor, U32, 0),
    QV_MEMBER(PhysicalOffsetX, I32, 0),
    QV_MEMBER(PhysicalOffsetY, I32, 0),
    QV_MEMBER(PDFFlags, U16, 0),
    QV_MEMBER(SelectedBatesFormat, U8, 0),
    QV_MEMBER(CustomStartApplicationParameter, Text, 64),
    QV_MEMBER(DriverType, U32, 0),
    QV_MEMBER(dwPrinterID, U32, 0),
    QV_MEMBER(ClientFlags, U32, 0),
    QV_MEMBER(BarcodeFlags, U32, 0),
    QV_MEMBER(BarcodeType, U8, 0),
    QV_MEMBER(Barcode1DSubtype, U8, 0),
    QV_MEMBER(BarcodeAlign, U8, 0),
    QV_MEMBER(BarcodeVerticalAlign, U8, 0),
    QV_MEMBER(BarcodeXOffset, I32, 0),
    QV_MEMBER(BarcodeYOffset, I32, 0),
    QV_MEMBER(BarcodeOrientation, U8, 0),
    QV_MEMBER(BarcodeUnit, U8, 0),
    QV_MEMBER(BarcodeValueSource, U8, 0),
    QV_MEMBER(Barcode1DMinimalBarWidth, U8, 0),
    QV_MEMBER(Barcode1DMinimalSpaceWidth, U8, 0),
    QV_MEMBER(Barcode1DRatio, U8, 0),
    QV_MEMBER(Barcode1DQuietZone, U8, 0),
    QV_MEMBER(BarcodeQrEcLevel, U8, 0),
    QV_MEMBER(BarcodeQrModuleSize, U8, 0),
    QV_MEMBER(BarcodeQrQuietZone, U8, 0),
    QV_MEMBER(BarcodeDmModuleSize, U8, 0),
    QV_MEMBER(BarcodeDmQuietZone, U8, 0),
    QV_MEMBER(BarcodeDmAppendIndex, U8, 0),
    QV_MEMBER(BarcodeDmAppendTotal, U8, 0),
    QV_MEMBER(BarcodeDmAppendChainId, U16, 0),
    QV_MEMBER(BarcodeP417EcLevel, U8, 0),
    QV_MEMBER(BarcodeP417Columns, U8, 0),
    QV_MEMBER(BarcodeP417Rows, U8, 0),
    QV_MEMBER(BarcodeP417ColumnWidth, U8, 0),
    QV_MEMBER(BarcodeP417ColumnHeight, U8, 0),
    QV_MEMBER(BarcodeP417QuietZone, U8, 0),
    QV_MEMBER(FormattingStyle, U8, 0),
    QV_MEMBER(Encoding, U8, 0),
    QV_MEMBER(DirectoryFlags, U16, 0),
    QV_MEMBER(Barcode1DHeight, U16, 0),
    QV_MEMBER(NUpPagesPerSheet, U8, 0),
    QV_MEMBER(NUpFlags, U8, 0),
};
#undef QV_MEMBER

// Bytes are copied out with memcpy because members sit at odd offsets. A text stops at its first
// zero or at capacity, so an unterminated field prints at most capacity characters and the record
// is never changed. Texts return early, so the number buffer is only used by the scalar kinds.
std::string FormatMember(const BYTE* base, const MemberInfo& m) {
  char number[32];
  auto load = [&](auto sample) {
    decltype(sample) v;
    std::memcpy(&v, base + m.offset, sizeof v);
    return v;
  };
  switch (m.kind) {
    case Kind::U8: std::snprintf(number, sizeof number, "%u", unsigned{load(BYTE{})}); break;
    case Kind::U16: std::snprintf(number, sizeof number, "%u", unsigned{load(WORD{})}); break;
    case Kind::I16: std::snprintf(number, sizeof number, "%d", int{load(SHORT{})}); break;
    case Kind::U32: std::snprintf(number, sizeof number, "0x%X", load(DWORD{})); break;
    case Kind::I32: std::snprintf(number, sizeof number, "%d", load(LONG{})); break;
    case Kind::Text: {
      std::u16string text;
      for (std::size_t i = 0; i < m.capacity; ++i) {
        WCHAR c;
        std::memcpy(&c, base + m.offset + i * sizeof c, sizeof c);
        if (c == 0) break;
        text.push_back(c);
      }
      return std::string(m.label) + " = \"" + winlayer::ToUtf8(text) + "\"";
    }
  }
  return std::string(m.label) + " = " + number;
}

// Formats every row against the same base address and hands each line to Trace, which drops it.
template <std::size_t N>
void DumpMembers(const BYTE* base, const MemberInfo (&members)[N]) {
  for (const MemberInfo& m : members) Trace(FormatMember(base, m));
}

}  // namespace
}  // namespace devmode

using namespace devmode;

// A NULL record is dumped, which only traces that it is NULL, and refused. When a device name is
// given, the first 30 characters of both names must match case-insensitively; a mismatch is
// tolerated whenever either side starts with two backslashes.
BOOL IsOwnDevMode(const QuorvaneDEVMODE* pDevMode, LPCWSTR pDeviceName) {
  if (!pDevMode) {
    DumpDevmode(pDevMode);
    return FALSE;
  }
  // Only the public part is known to be there until the sizes have been checked.
  const DEVMODEW* pub = reinterpret_cast<const DEVMODEW*>(pDevMode);
  if (pDeviceName) {
    std::array<WCHAR, CCHDEVICENAME> recordName;
    // The first 32 characters go into a local array, so the name is read without assuming the
    // record is aligned or terminated.
    std::memcpy(recordName.data(), pDevMode, sizeof(WCHAR) * recordName.size());
    // BoundedLength returns 31 for a longer name; the min below brings it back to 30.
    const std::size_t givenLength = BoundedLength(pDeviceName, kDeviceNameCompared);
    std::size_t recordLength = 0;
    while (recordLength < kDeviceNameCompared && recordName[recordLength] != 0) ++recordLength;
    // Device names compare as the spooler compares them: by the system's upper-case mapping.
    const bool same = winlayer::EqualNoCase(
        std::u16string_view(recordName.data(), recordLength),
        std::u16string_view(pDeviceName, std::min(givenLength, kDeviceNameCompared)));
    if (!same && !IsNetworkName(recordName.data(), recordName.size()) &&
        !IsNetworkName(pDeviceName, givenLength)) {
      DumpWindowsDevmode(pub);
      return FALSE;
    }
  }
  // The three sizes must equal this build's values exactly. dmDriverVersion is not compared here,
  // so a record of an older driver version passes; UpgradeDevModeLayout is what reads that
  // version.
  if (Load<WORD>(pDevMode, offsetof(DEVMODEW, dmSpecVersion)) != kDevModeSpecVersion ||
      Load<WORD>(pDevMode, offsetof(DEVMODEW, dmSize)) != kDevModePublicSize ||
      Load<WORD>(pDevMode, offsetof(DEVMODEW, dmDriverExtra)) != kDevModeDriverExtra) {
    DumpWindowsDevmode(pub);
    return FALSE;
  }
  return TRUE;
}

// Older records are converted rather than refused: they come from the spooler and from
// applications that kept a record across driver updates, and refusing them would throw the
// user's settings away. Only two members moved, and both are rebuilt here from where the old
// layout kept them, so no reader ever meets the old layout under the current version word.
BOOL UpgradeDevModeLayout(QuorvaneDEVMODE* pDevMode) {
  // Returns FALSE only for NULL; every other record ends stamped with the current driver version.
  if (!pDevMode) return FALSE;
  const WORD version = DriverVersion(pDevMode);
  if (version < kDevModeVersionSixteenParameters) {
    // Read before anything below is written, because this old ninth WORD lies where
    // SelectedBatesFormat and the parameter text now begin. It becomes position 8, the first byte
    // at StartApplicationParameterOrderHigh: 5 stays 5, 0x0103 becomes 0xFF, and positions 9 to 15
    // read 0.
    const WORD ninth = Load<WORD>(pDevMode, kOldNinthPosition);
    std::array<BYTE, 8> high{};
    // A code too large for a byte is out of range either way; the range check resets it.
    high[0] = ninth > 0xFF ? BYTE{0xFF} : static_cast<BYTE>(ninth);
    std::memcpy(reinterpret_cast<BYTE*>(pDevMode) +
                    offsetof(QuorvaneDEVMODE, StartApplicationParameterOrderHigh),
                high.data(), high.size());
    // The old layout has neither member: they start empty instead of holding the ninth code.
    pDevMode->SelectedBatesFormat = 0;
    std::memset(reinterpret_cast<BYTE*>(pDevMode) +
                    offsetof(QuorvaneDEVMODE, CustomStartApplicationParameter),
                0, sizeof pDevMode->CustomStartApplicationParameter);
  }
  // If the old QuorvMode bit is set, the style becomes 1. Otherwise a stored 1, or any value above
  // 3, becomes 2, while 0, 2 and 3 stay. The bit is then cleared either way.
  if (version < kDevModeVersionFormattingStyle) {
    const bool advanced = (pDevMode->QuorvMode & kModeAdvancedTextOld) != 0;
    if (advanced) {
      pDevMode->FormattingStyle = kFormattingStyleAdvanced;
    } else if (pDevMode->FormattingStyle == kFormattingStyleAdvanced ||
               pDevMode->FormattingStyle > kFormattingStyleMax) {
      pDevMode->FormattingStyle = kFormattingStyleDefault;
    }
    pDevMode->QuorvMode &= ~kModeAdvancedTextOld;
  }
  // Stamped even for records already current. Both blocks above are keyed on the version read
  // before this store.
  Store<WORD>(pDevMode, kOffDriverVersion, kDevModeDriverVersion);
  return TRUE;
}

// Reads the setting from wherever the record's own version keeps it, so it also answers correctly
// for a record that was never upgraded.
BOOL IsAdvancedTextEnabled(const QuorvaneDEVMODE* pDevMode) {
  if (!pDevMode) return FALSE;
  if (DriverVersion(pDevMode) >= kDevModeVersionFormattingStyle) {
    return pDevMode->FormattingStyle == kFormattingStyleAdvanced ? TRUE : FALSE;
  }
  return (pDevMode->QuorvMode & kModeAdvancedTextOld) ? TRUE : FALSE;
}

// Prints only the public members; a NULL record gives just the braces.
void DumpWindowsDevmode(const DEVMODEW* pDevMode) {
  Trace("DEVMODEW {");
  if (pDevMode) DumpMembers(reinterpret_cast<const BYTE*>(pDevMode), kPublicMembers);
  Trace("}");
}

void DumpDevmode(const QuorvaneDEVMODE* pDevMode) {
  if (!pDevMode) {
    Trace("QuorvaneDEVMODE: NULL record");
    return;
  }
  const WORD extra = Load<WORD>(pDevMode, offsetof(DEVMODEW, dmDriverExtra));
  // Private members are read only when dmDriverExtra claims at least the private part's size. A
  // smaller record logs that size and stops, so no bytes past the public part are read.
  if (extra < kDevModeDriverExtra) {
    Trace("QuorvaneDEVMODE: driver extra too small (" + std::to_string(extra) + ")");
    return;
  }
  const BYTE* base = reinterpret_cast<const BYTE*>(pDevMode);
  Trace("QuorvaneDEVMODE {");
  DumpMembers(base, kPublicMembers);
  DumpMembers(base, kPrivateMembers);
  Trace("}");
}
