// DrvConvertDevMode per mode with guard bytes behind the caller's buffer, the version query and
// the upgrade entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <drvui/drvui.h>
#include <win/commctrl.h>
#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <win/layer.h>
#include <winlayer/state_root_test.h>

namespace {

// Set as the last error before each call, so a call that sets no error shows this value instead of
// the expected one.
constexpr DWORD kSentinel = 0xdeadbeef;
// Written into the kGuardBytes bytes after each output buffer; any change there means a call wrote
// past the size it was given.
constexpr BYTE kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 64;

class ConvertTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    input_ = std::make_unique<QuorvaneDEVMODE>();
    // Zeroed so bytes DefaultEnvironment leaves unset are the same on every run, as the byte-wise
    // comparisons need.
    std::memset(input_.get(), 0, sizeof(QuorvaneDEVMODE));
    ASSERT_TRUE(DefaultEnvironment(nullptr, input_.get()));
    // sizeof the literal counts its terminator, so the name is copied with it.
    std::memcpy(input_->dmPublic.dmDeviceName, u"Converted", sizeof(u"Converted"));
    input_->FileFormat = 38;
  }
  PDEVMODEW Input() { return reinterpret_cast<PDEVMODEW>(input_.get()); }
  const BYTE* InputBytes() const { return reinterpret_cast<const BYTE*>(input_.get()); }

  // An output buffer of `size` bytes filled with 0x11 and guarded behind.
  std::vector<BYTE> Buffer(std::size_t size) {
    // The first size bytes hold 0x11, so bytes a refused call leaves untouched can be recognised.
    std::vector<BYTE> b(size + kGuardBytes, 0x11);
    std::memset(b.data() + size, kGuard, kGuardBytes);
    return b;
  }
  static bool GuardIntact(const std::vector<BYTE>& b, std::size_t size) {
    for (std::size_t i = size; i < b.size(); ++i)
      if (b[i] != kGuard) return false;
    return true;
  }

  std::unique_ptr<QuorvaneDEVMODE> input_;
};

TEST_F(ConvertTest, SizesAndErrorsByMode) {
  struct Case {
    DWORD mode;
    LONG given;
    bool withOutput;
    BOOL result;
    LONG needed;
    DWORD error;
  };
  // CDM_CONVERT and CDM_DRIVER_DEFAULT need 6879 bytes, CDM_CONVERT351 6847; a smaller size gives
  // ERROR_INSUFFICIENT_BUFFER with the needed size written back, while a missing output or an
  // unknown mode gives ERROR_INVALID_PARAMETER.
  const Case cases[] = {
      {CDM_CONVERT, 6878, true, FALSE, 6879, ERROR_INSUFFICIENT_BUFFER},
      {CDM_CONVERT, 0, true, FALSE, 6879, ERROR_INSUFFICIENT_BUFFER},
      {CDM_CONVERT, 6879, false, FALSE, 6879, ERROR_INVALID_PARAMETER},
      {CDM_CONVERT351, 6846, true, FALSE, 6847, ERROR_INSUFFICIENT_BUFFER},
      {CDM_CONVERT351, 6847, false, FALSE, 6847, ERROR_INVALID_PARAMETER},
      {CDM_DRIVER_DEFAULT, 6878, true, FALSE, 6879, ERROR_INSUFFICIENT_BUFFER},
      {CDM_DRIVER_DEFAULT, 6879, false, FALSE, 6879, ERROR_INVALID_PARAMETER},
      {3, 6879, true, FALSE, 6879, ERROR_INVALID_PARAMETER},
      {8, 6879, true, FALSE, 6879, ERROR_INVALID_PARAMETER},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // Always 6879 bytes, enough for every case's check of untouched bytes.
    auto out = Buffer(6879);
    LONG needed = c.given;
    SetLastError(kSentinel);
    std::u16string name = u"Converted";
    // The name goes as mutable text because the printer name parameter is not const.
    EXPECT_EQ(DrvConvertDevMode(name.data(), Input(), c.withOutput ? reinterpret_cast<PDEVMODEW>(out.data()) : nullptr,
                                &needed, c.mode),
              c.result);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(GetLastError(), c.error);
    // A refused call writes nothing.
    for (std::size_t b = 0; b < 6879; ++b) ASSERT_EQ(out[b], 0x11) << b;
  }
  SetLastError(kSentinel);
  // A null size pointer is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(DrvConvertDevMode(nullptr, Input(), Input(), nullptr, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ConvertTest, ConvertCopiesTheRecordAndKeepsTheOutputsDriverVersion) {
  auto out = Buffer(6879);
  reinterpret_cast<DEVMODEW*>(out.data())->dmDriverVersion = 0x1234;
  LONG needed = 6879;
  std::u16string name = u"Converted";
  ASSERT_TRUE(DrvConvertDevMode(name.data(), Input(), reinterpret_cast<PDEVMODEW>(out.data()), &needed, CDM_CONVERT));
  EXPECT_EQ(needed, 6879);
  std::vector<BYTE> expected(InputBytes(), InputBytes() + 6879);
  // The input's bytes with the output's driver version 0x1234 kept in place, stored little-endian
  // as 0x34 then 0x12.
  expected[offsetof(DEVMODEW, dmDriverVersion)] = 0x34;
  expected[offsetof(DEVMODEW, dmDriverVersion) + 1] = 0x12;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
  EXPECT_TRUE(GuardIntact(out, 6879));
}

TEST_F(ConvertTest, ConvertRefusesAnInputLargerThanARecord) {
  // An input that claims more private bytes than a record has would be read past its end.
  std::vector<BYTE> big(8000, 0);
  std::memcpy(big.data(), InputBytes(), 6879);
  // Claims 7000 private bytes behind the public part, more than the record holds.
  reinterpret_cast<DEVMODEW*>(big.data())->dmDriverExtra = 7000;
  auto out = Buffer(6879);
  LONG needed = 6879;
  SetLastError(kSentinel);
  EXPECT_FALSE(DrvConvertDevMode(nullptr, reinterpret_cast<PDEVMODEW>(big.data()),
                                 reinterpret_cast<PDEVMODEW>(out.data()), &needed, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(GuardIntact(out, 6879));
  // Neither the guard nor the first byte changes: the call refuses before writing.
  EXPECT_EQ(out[0], 0x11);
}

TEST_F(ConvertTest, Convert351WritesTheOldFormAndNothingBehindIt) {
  auto out = Buffer(6847);
  LONG needed = 6847;
  // Longer than the old form's name field, which keeps 31 characters and a terminator.
  std::u16string name = u"A printer name that is much longer than thirty-one characters";
  ASSERT_TRUE(DrvConvertDevMode(name.data(), Input(), reinterpret_cast<PDEVMODEW>(out.data()), &needed, CDM_CONVERT351));
  EXPECT_EQ(needed, 6847);
  EXPECT_TRUE(GuardIntact(out, 6847));
  const auto* dm = reinterpret_cast<const DEVMODEW*>(out.data());
  EXPECT_EQ(std::u16string(dm->dmDeviceName), name.substr(0, 31));
  EXPECT_EQ(dm->dmSpecVersion, 0x320);
  EXPECT_EQ(dm->dmSize, 188);
  EXPECT_EQ(dm->dmDriverVersion, 1763);
  EXPECT_EQ(dm->dmDriverExtra, 6659);
  // The public members after the name are the input's; the private part follows at 188.
  EXPECT_EQ(0, std::memcmp(out.data() + 72, InputBytes() + 72, 188 - 72));
  // The private part moves from offset 220 of the input to 188 of the output: 188 + 6659 = 6847
  // bytes written, 220 + 6659 = 6879 read, so the input's 32 bytes from 188 to 220 are left out.
  EXPECT_EQ(0, std::memcmp(out.data() + 188, InputBytes() + 220, 6659));
}

TEST_F(ConvertTest, Convert351RefusesAForeignRecord) {
  DEVMODEW foreign{};
  foreign.dmSize = sizeof(DEVMODEW);
  foreign.dmSpecVersion = 0x401;
  auto out = Buffer(6847);
  LONG needed = 6847;
  SetLastError(kSentinel);
  EXPECT_FALSE(DrvConvertDevMode(nullptr, &foreign, reinterpret_cast<PDEVMODEW>(out.data()), &needed, CDM_CONVERT351));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(out[0], 0x11);
  EXPECT_TRUE(GuardIntact(out, 6847));
}

TEST_F(ConvertTest, DriverDefaultOfAMissingPrinterFails) {
  auto out = Buffer(6879);
  LONG needed = 6879;
  std::u16string name = u"No Such Printer";
  SetLastError(kSentinel);
  // No input record is given for CDM_DRIVER_DEFAULT, only the printer name; a missing printer
  // fails and needed keeps 6879.
  EXPECT_FALSE(DrvConvertDevMode(name.data(), nullptr, reinterpret_cast<PDEVMODEW>(out.data()), &needed,
                                 CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(needed, 6879);
}

TEST(EntryPoints, VersionNumberAndUpgrade) {
  struct Case {
    bool buffer;
    DWORD size;
    BOOL result;
  };
  // The version text 17.63 takes 6 characters with its terminator: 6 or more succeeds, while 5, 0
  // or a null buffer fails, and size is set to 6 each time.
  for (const Case& c : {Case{false, 6, FALSE}, Case{true, 0, FALSE}, Case{true, 5, FALSE}, Case{true, 6, TRUE},
                        Case{true, 7, TRUE}}) {
    WCHAR text[8];
    std::fill(std::begin(text), std::end(text), u'#');
    DWORD size = c.size;
    EXPECT_EQ(GetVersionNumber(c.buffer ? text : nullptr, &size), c.result);
    EXPECT_EQ(size, 6u);
    if (c.result) {
      EXPECT_EQ(std::u16string(text), u"17.63");
      // The character after the terminator keeps its fill, so at most 6 are written.
      EXPECT_EQ(text[6], u'#');
    } else {
      EXPECT_EQ(text[0], u'#');
    }
  }
  // Only level 1 is accepted.
  EXPECT_TRUE(DrvUpgradePrinter(1, nullptr));
  EXPECT_FALSE(DrvUpgradePrinter(2, nullptr));
}

TEST(EntryPoints, ThreadStateIsZeroedAndPerThread) {
  auto* mine = static_cast<BYTE*>(GetThreadState());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetThreadState(), mine);
  for (DWORD i = 0; i < kThreadStateSize; ++i) ASSERT_EQ(mine[i], 0);
  void* other = nullptr;
  // join() before other is read, since the thread writes it.
  std::thread([&] { other = GetThreadState(); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);
}

// A thread's end takes its block and the image list the pages kept in its last member.
TEST(EntryPoints, ThreadDetachDestroysTheBlocksImageList) {
  auto* block = static_cast<BYTE*>(GetThreadState());
  ASSERT_NE(block, nullptr);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  ASSERT_NE(images, nullptr);
  // Stores the image list's handle at the offset where the block keeps it.
  std::memcpy(block + kThreadStateImageListOffset, &images, sizeof images);
  EXPECT_TRUE(DllMain(nullptr, DLL_THREAD_DETACH, nullptr));
  // Fails because the detach has already destroyed the list.
  EXPECT_FALSE(ImageList_Destroy(images));  // already gone
  // The thread's next use gets a fresh zero-filled block.
  auto* fresh = static_cast<BYTE*>(GetThreadState());
  ASSERT_NE(fresh, nullptr);
  for (DWORD i = 0; i < kThreadStateSize; ++i) ASSERT_EQ(fresh[i], 0);
}

}  // namespace
