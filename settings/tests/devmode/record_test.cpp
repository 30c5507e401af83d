// The record as other programs see it: size, identity test, and the takeover of records written
// by older driver versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devmode_test_util.h"

namespace {

using namespace devmode_test;

// Pins the packed layout. The 6879 bytes are the 220-byte public DEVMODEW part plus 6659 bytes of
// driver extra, which is the dmDriverExtra value IsOwnDevMode insists on below, so the size and
// that check must move together.
TEST(DevModeRecord, SizeAndBuilderMembersAtTheirOffsets) {
  EXPECT_EQ(sizeof(QuorvaneDEVMODE), 6879u);
  // Members only the builders write have no accessor test of their own.
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t expected;
  } const cases[] = {
      {"QuorvMode", offsetof(QuorvaneDEVMODE, QuorvMode), 220},
      {"InterfaceName", offsetof(QuorvaneDEVMODE, InterfaceName), 1852},
      {"SessionID", offsetof(QuorvaneDEVMODE, SessionID), 4452},
      {"UserFlags", offsetof(QuorvaneDEVMODE, UserFlags), 4456},
      {"UserSid", offsetof(QuorvaneDEVMODE, UserSid), 4460},
      {"CompanySignature", offsetof(QuorvaneDEVMODE, CompanySignature), 4716},
      {"UserName", offsetof(QuorvaneDEVMODE, UserName), 4774},
      {"ComputerName", offsetof(QuorvaneDEVMODE, ComputerName), 4816},
      {"UserDomain", offsetof(QuorvaneDEVMODE, UserDomain), 4848},
      {"IpAddress", offsetof(QuorvaneDEVMODE, IpAddress), 4880},
      {"DriverType", offsetof(QuorvaneDEVMODE, DriverType), 6799},
      {"dwPrinterID", offsetof(QuorvaneDEVMODE, dwPrinterID), 6803},
      {"ClientFlags", offsetof(QuorvaneDEVMODE, ClientFlags), 6807},
      {"Reserved", offsetof(QuorvaneDEVMODE, Reserved), 6865},
  };
  // Streaming the case name tags a failing offset with the member it belongs to, since the loop
  // alone would only report two numbers.
  for (const Case& c : cases) EXPECT_EQ(c.offset, c.expected) << c.name;
  // CompanySignature runs from 4716 to UserName at 4774, which is 58 bytes or 29 char16_t units;
  // the signature with its terminator takes 23 of them.
  EXPECT_EQ(std::u16string_view(kCompanySignature).size() + 1, 23u);  // fits its 29 characters
}

// Writes dmDeviceName, the first 64 bytes or 32 UTF-16 units of the record. Zeroing all 64 bytes
// first gives short names their terminator, while a name of exactly 32 units is stored with none,
// which the "unterminated 32" case relies on; longer names are cut to 32.
void SetName(QuorvaneDEVMODE* dm, const std::u16string& name) {
  std::memset(dm, 0, 64);
  std::memcpy(dm, name.data(), std::min<std::size_t>(name.size(), 32) * sizeof(char16_t));
}

// Traced by the cases below: names compare without letter case, Latin-1 letters included, and only
// over the first 30 units. A name beginning with two backslashes on either side, or a null device
// name, skips the name test. dmSpecVersion 0x401, dmSize 220 and dmDriverExtra 6659 must then all
// match, while dmDriverVersion is never looked at.
TEST(DevModeRecord, IsOwnDevModeComparesNameThenSizes) {
  const std::u16string thirty(30, u'p');
  const std::u16string thirtyThenCD = thirty + u"CD";
  const std::u16string thirtyQ(30, u'q');
  struct Case {
    const char* name;
    std::u16string recordName;
    const char16_t* deviceName;  // null: no name given
    // The first three are written raw at offsets 64, 68 and 70, the DEVMODEW dmSpecVersion, dmSize
    // and dmDriverExtra; version goes to NewRecord.
    WORD specVersion, size, extra, version;
    BOOL own;
  } const cases[] = {
      {"same name", u"Quorvane PDF", u"Quorvane PDF", 0x401, 220, 6659, 1763, TRUE},
      {"letter case", u"QUORVANE pdf", u"Quorvane PDF", 0x401, 220, 6659, 1763, TRUE},
      {"latin-1 letter case", u"Caf\u00C9", u"caf\u00E9", 0x401, 220, 6659, 1763, TRUE},
      {"other name", u"Other Printer", u"Quorvane PDF", 0x401, 220, 6659, 1763, FALSE},
      {"prefix only", u"Quorvane", u"Quorvane PDF", 0x401, 220, 6659, 1763, FALSE},
      {"network record name", u"\\\\server\\Quorvane", u"Quorvane PDF", 0x401, 220, 6659, 1763, TRUE},
      {"network device name", u"Quorvane PDF", u"\\\\server\\other", 0x401, 220, 6659, 1763, TRUE},
      {"no name given", u"Anything", nullptr, 0x401, 220, 6659, 1763, TRUE},
      {"differs after 30", thirty + u"AB", thirtyThenCD.c_str(), 0x401, 220, 6659, 1763, TRUE},
      {"unterminated 32", std::u16string(32, u'q'), thirtyQ.c_str(), 0x401, 220, 6659, 1763, TRUE},
      {"differs at 30th", std::u16string(29, u'p') + u"x", thirty.c_str(), 0x401, 220, 6659, 1763, FALSE},
      {"dmSpecVersion", u"Quorvane PDF", u"Quorvane PDF", 0x400, 220, 6659, 1763, FALSE},
      {"size", u"Quorvane PDF", u"Quorvane PDF", 0x401, 156, 6659, 1763, FALSE},
      {"driver extra", u"Quorvane PDF", u"Quorvane PDF", 0x401, 220, 6658, 1763, FALSE},
      {"driver version not tested", u"Quorvane PDF", u"Quorvane PDF", 0x401, 220, 6659, 7, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NewRecord stores the given version at offset 66, dmDriverVersion, which is why the last case
    // can vary it independently of the three header values.
    auto dm = NewRecord(c.version);
    SetName(dm.get(), c.recordName);
    PutRaw(dm.get(), 64, 2, c.specVersion);
    PutRaw(dm.get(), 68, 2, c.size);
    PutRaw(dm.get(), 70, 2, c.extra);
    EXPECT_EQ(IsOwnDevMode(dm.get(), c.deviceName), c.own);
  }
  // A null record is never judged own, even when no device name is given.
  EXPECT_EQ(IsOwnDevMode(nullptr, u"Quorvane PDF"), FALSE);
  EXPECT_EQ(IsOwnDevMode(nullptr, nullptr), FALSE);
}

// An application's public record is only 220 bytes: judging it must not read past them.
TEST(DevModeRecord, IsOwnDevModeReadsOnlyThePublicPartOfAForeignRecord) {
  // Exactly sizeof(DEVMODEW) bytes, so any read of the private part would fall outside the
  // allocation.
  auto buffer = std::make_unique<BYTE[]>(sizeof(DEVMODEW));
  DEVMODEW pub{};
  std::memcpy(pub.dmDeviceName, u"Quorvane PDF", sizeof(u"Quorvane PDF"));
  pub.dmSpecVersion = 0x401;
  pub.dmSize = 220;
  // With no driver extra the header claims no private part, so the record is refused whatever its
  // name.
  pub.dmDriverExtra = 0;
  std::memcpy(buffer.get(), &pub, sizeof pub);
  // The pointer has the 6879-byte type but points at a 220-byte block: every call below must stop
  // at the public header.
  const auto* record = reinterpret_cast<const QuorvaneDEVMODE*>(buffer.get());
  EXPECT_EQ(IsOwnDevMode(record, u"Quorvane PDF"), FALSE);
  EXPECT_EQ(IsOwnDevMode(record, u"Other"), FALSE);
  DumpWindowsDevmode(&pub);
  DumpDevmode(record);  // reports the short driver extra instead of reading on
  // Both dump functions must also accept null.
  DumpDevmode(nullptr);
  DumpWindowsDevmode(nullptr);
}

// Offsets into the private part: two-byte order entries start at 6654, and older records keep a
// ninth two-byte entry at 6670, covering the Bates byte and the first byte of the parameter at
// 6671. Current records keep positions 8 to 15 as single bytes from 6851. The formatting style
// byte sits at 6849 and the mode flags at 220.
constexpr std::size_t kOrderLow = 6654, kBates = 6670, kParameter = 6671, kOrderHigh = 6851,
                      kStyle = 6849, kMode = 220;

// Reads all 16 positions; for records older than 1470, positions above 8 answer 0, as the
// parameter-order test in the values file shows.
std::vector<DWORD> Order(const QuorvaneDEVMODE* dm) {
  std::vector<DWORD> order;
  for (DWORD i = 0; i < 16; ++i) order.push_back(DEVMODE_GetStartApplicationParameterOrder(dm, i));
  return order;
}

// A version 1469 record is upgraded: the ninth order entry must leave 6670 for the one-byte slot
// at 6851 while every position keeps its answer.
TEST(DevModeRecord, OlderParameterOrderIsMovedToTheCurrentPlaces) {
  auto dm = NewRecord(1469);
  // Positions 0 to 8 get 8 down to 0, then the next line overwrites the ninth with 6, so byte 6670
  // holds 6 and byte 6671 holds 0.
  for (DWORD i = 0; i < 9; ++i) PutRaw(dm.get(), kOrderLow + 2 * i, 2, 8 - i);  // 8 ... 0
  PutRaw(dm.get(), kOrderLow + 2 * 8, 2, 6);                                     // ninth: 6
  // Filling the eight current high slots with 0xEE shows that the upgrade writes them rather than
  // keeping leftovers.
  std::memset(Bytes(dm.get()) + kOrderHigh, 0xEE, 8);  // whatever the old driver left there
  PutRaw(dm.get(), kParameter + 2, 2, u'x');           // rest of the old ninth's neighbourhood
  const std::vector<DWORD> before = Order(dm.get());
  // The old layout still reads the ninth entry from 6670.
  ASSERT_EQ(before[8], 6u);

  ASSERT_EQ(UpgradeDevModeLayout(dm.get()), TRUE);
  // Offset 66, dmDriverVersion, is rewritten to 1763.
  EXPECT_EQ(Raw(dm.get(), 66, 2), 1763u);
  EXPECT_EQ(Order(dm.get()), before);  // every position reads as it did
  EXPECT_EQ(Raw(dm.get(), kOrderHigh, 1), 6u);
  // Only the moved ninth entry survives: the seven remaining 0xEE bytes come out as zero.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(Raw(dm.get(), kOrderHigh + i, 1), 0u);
  // The Bates byte at 6670, which held the ninth entry's low byte 6, must read 0 afterwards.
  EXPECT_EQ(DEVMODE_GetSelectedBatesFormat(dm.get()), 0);
  // 70 units hold the whole 64-unit parameter field.
  WCHAR parameter[70];
  EXPECT_EQ(DEVMODE_GetCustomStartApplicationParameter(dm.get(), parameter, 70), TRUE);
  EXPECT_EQ(parameter[0], u'\0');
}

// Records below 1456 keep advanced text as bit 0x200 of the mode flags at 220; from 1456 it is
// style byte value 1 at 6849. On upgrade a set bit becomes style 1. With the bit clear, style 1 or
// 200 becomes 2 and style 3 is kept. Bit 0x200 is cleared while other mode bits such as 0x40
// survive. For 1456 the upgrade changes neither byte.
TEST(DevModeRecord, OlderAdvancedTextBitBecomesTheFormattingStyle) {
  struct Case {
    const char* name;
    WORD version;
    DWORD mode;
    BYTE style;
    BOOL advanced;     // before and after
    BYTE styleAfter;
    DWORD modeAfter;
  } const cases[] = {
      {"old, bit set", 1455, 0x200 | 0x40, 0, TRUE, 1, 0x40},
      {"old, bit set, style 1 too", 1455, 0x200, 1, TRUE, 1, 0},
      {"old, bit clear, style byte 1", 1455, 0x40, 1, FALSE, 2, 0x40},
      {"old, bit clear, style byte 200", 1455, 0, 200, FALSE, 2, 0},
      {"old, bit clear, style 3 kept", 1455, 0, 3, FALSE, 3, 0},
      {"1456 reads the style", 1456, 0x200, 1, TRUE, 1, 0x200},
      {"1456 ignores the bit", 1456, 0x200, 0, FALSE, 0, 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dm = NewRecord(c.version);
    PutRaw(dm.get(), kMode, 4, c.mode);
    PutRaw(dm.get(), kStyle, 1, c.style);
    EXPECT_EQ(IsAdvancedTextEnabled(dm.get()), c.advanced);
    ASSERT_EQ(UpgradeDevModeLayout(dm.get()), TRUE);
    // Asked before and after the upgrade, the answer must be the same, so the move of the setting
    // is invisible to callers.
    EXPECT_EQ(IsAdvancedTextEnabled(dm.get()), c.advanced);
    EXPECT_EQ(Raw(dm.get(), kStyle, 1), c.styleAfter);
    EXPECT_EQ(Raw(dm.get(), kMode, 4), c.modeAfter);
  }
  // A null record has advanced text off.
  EXPECT_EQ(IsAdvancedTextEnabled(nullptr), FALSE);
}

// Versions 1470 and up are already in the current layout: the upgrade only rewrites the version to
// 1763, lowering 2000 as well.
TEST(DevModeRecord, CurrentLayoutRecordsKeepEveryByteButTheVersion) {
  for (WORD version : {WORD{1470}, WORD{1763}, WORD{2000}}) {
    SCOPED_TRACE(version);
    auto dm = NewRecord(version);
    // BYTE(i * 7) wraps modulo 256 and gives neighbouring bytes different values, so a shifted or
    // cleared byte shows.
    for (std::size_t i = 220; i < sizeof(QuorvaneDEVMODE); ++i) Bytes(dm.get())[i] = BYTE(i * 7);
    const QuorvaneDEVMODE before = *dm;
    ASSERT_EQ(UpgradeDevModeLayout(dm.get()), TRUE);
    EXPECT_EQ(Raw(dm.get(), 66, 2), 1763u);
    // Putting the old version back lets one whole-record compare prove that nothing else changed.
    PutRaw(dm.get(), 66, 2, version);
    EXPECT_EQ(std::memcmp(dm.get(), &before, sizeof before), 0);
  }
  // Upgrading a null record fails.
  EXPECT_EQ(UpgradeDevModeLayout(nullptr), FALSE);
}

TEST(DevModeRecord, DumpReadsAWholeRecord) {
  auto dm = NewRecord();
  // With 0x41 in every private byte no text field is terminated, so the dump must stop each text
  // at its field's capacity.
  std::memset(Bytes(dm.get()) + 220, 0x41, sizeof(QuorvaneDEVMODE) - 220);  // no terminators
  DumpDevmode(dm.get());
}

}  // namespace
