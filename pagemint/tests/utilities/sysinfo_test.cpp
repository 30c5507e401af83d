// The system probe answers from the layer's version and processor data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "pagemint_utilities.h"

namespace {

using pagemint::SystemEdition;
using pagemint::SystemInfo;

// Tests SystemInfo and the helpers that turn product numbers, or version, product type and suite,
// into a SystemEdition. By default the layer reports version 6.2, build 9200, on a 32-bit x86
// processor. Setting WINLAYER_WINDOWS_VERSION_VARIABLE before constructing SystemInfo overrides
// the version, and TearDown unsets it so later tests see the default again. The registry test
// writes under the layer's per-test root, so its keys do not outlive the test.
class SystemInfoTest : public winlayer::testing::StateRootTest {
 protected:
  void TearDown() override {
    unsetenv(WINLAYER_WINDOWS_VERSION_VARIABLE);
    StateRootTest::TearDown();
  }
};

TEST(SystemEditionTest, ProductNumbersMapToTheirEditions) {
  struct Case {
    DWORD product;
    SystemEdition edition;
  } cases[] = {{0x00, SystemEdition::Undefined},      {0x01, SystemEdition::Ultimate},
               {0x06, SystemEdition::Business},       {0x07, SystemEdition::StandardServer},
               {0x11, SystemEdition::WebServer},      {0x2A, SystemEdition::HyperV},
               {0x30, SystemEdition::Professional},   {0x31, SystemEdition::ProfessionalN},
               {0x41, SystemEdition::Embedded},       {0x47, SystemEdition::UltimateE},
               {0x48, SystemEdition::Unknown},        {0xFFFF, SystemEdition::Unknown},
               {PRODUCT_UNLICENSED, SystemEdition::Unlicensed}};
  // The product number is printed in hex so a failure names the number being tested.
  for (const Case& c : cases) EXPECT_EQ(pagemint::EditionOfProduct(c.product), c.edition) << std::hex << c.product;
  // Every number of 0 to 71 has its own edition.
  for (DWORD p = 0; p < 72; ++p) EXPECT_EQ(static_cast<int>(pagemint::EditionOfProduct(p)), static_cast<int>(p));
}

// Without a product number, the edition depends on major and minor version, product type and suite
// mask together. The same enterprise suite gives EnterpriseServerOld on 4.0 and 5.2 but
// AdvancedServer on 5.0, and 3.51 matches nothing.
TEST(SystemEditionTest, OlderSystemsByProductTypeAndSuite) {
  struct Case {
    DWORD major, minor;
    BYTE type;
    WORD suite;
    SystemEdition edition;
  } cases[] = {
      {4, 0, VER_NT_WORKSTATION, 0, SystemEdition::Workstation},
      {4, 0, VER_NT_SERVER, 0, SystemEdition::Server},
      {4, 0, VER_NT_SERVER, VER_SUITE_ENTERPRISE, SystemEdition::EnterpriseServerOld},
      {5, 1, VER_NT_WORKSTATION, 0, SystemEdition::ProfessionalWorkstation},
      {5, 1, VER_NT_WORKSTATION, VER_SUITE_PERSONAL, SystemEdition::Home},
      {5, 0, VER_NT_SERVER, VER_SUITE_ENTERPRISE, SystemEdition::AdvancedServer},
      {5, 2, VER_NT_SERVER, VER_SUITE_ENTERPRISE, SystemEdition::EnterpriseServerOld},
      {5, 2, VER_NT_DOMAIN_CONTROLLER, VER_SUITE_DATACENTER, SystemEdition::DatacenterServerOld},
      {5, 2, VER_NT_SERVER, VER_SUITE_BLADE, SystemEdition::WebEdition},
      {5, 2, VER_NT_SERVER, VER_SUITE_STORAGE_SERVER, SystemEdition::StorageServer},
      {5, 2, VER_NT_SERVER, VER_SUITE_COMPUTE_SERVER, SystemEdition::ComputeCluster},
      {5, 0, VER_NT_SERVER, VER_SUITE_SMALLBUSINESS, SystemEdition::SmallBusinessServerOld},
      {5, 0, VER_NT_SERVER, 0, SystemEdition::Server},
      {3, 51, VER_NT_WORKSTATION, 0, SystemEdition::Unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pagemint::EditionOfSuite(c.major, c.minor, c.type, c.suite), c.edition)
        << c.major << "." << c.minor << " type " << int{c.type} << " suite " << c.suite;
}

TEST_F(SystemInfoTest, AnswersFromTheLayer) {
  const SystemInfo info;
  ASSERT_TRUE(info.HasVersion());
  EXPECT_EQ(info.MajorVersion(), 6u);
  EXPECT_EQ(info.MinorVersion(), 2u);
  // Build 9200 also appears in VersionText below, which is built from the build number alone.
  EXPECT_EQ(info.BuildNumber(), 9200u);
  EXPECT_EQ(info.PlatformId(), VER_PLATFORM_WIN32_NT);
  EXPECT_TRUE(info.IsWindowsNT());
  EXPECT_FALSE(info.IsWindows9x());
  EXPECT_FALSE(info.IsWin32s());
  EXPECT_EQ(info.ProductType(), VER_NT_WORKSTATION);
  EXPECT_EQ(info.Edition(), SystemEdition::Professional);  // GetProductInfo, found in kernel32
  EXPECT_EQ(info.VersionText(), u" (Build 9200)\n");
  // A 32-bit system on whatever host: an x86 processor, the host's count.
  EXPECT_FALSE(info.Is64BitProcessor());
  EXPECT_EQ(info.Processor().wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  const long host = sysconf(_SC_NPROCESSORS_ONLN);
  // The processor count is the host's online count, capped at 32.
  EXPECT_EQ(info.Processor().dwNumberOfProcessors, static_cast<DWORD>(host > 32 ? 32 : host));
  // The text shortened to the buffer, always terminated.
  WCHAR small[6];
  std::fill(std::begin(small), std::end(small), u'#');
  // The return value is the full text length, 14 for " (Build 9200)\n", not the number copied. Six
  // slots take five characters plus the terminator.
  EXPECT_EQ(info.VersionText(small, 6), info.VersionText().size());
  EXPECT_EQ(std::u16string(small), u" (Bui");
}

TEST_F(SystemInfoTest, OlderVersionsTakeTheEditionFromTheSuite) {
  struct Case {
    const char* version;
    SystemEdition edition;
    const char16_t* text;
  } cases[] = {{"5.1.2600", SystemEdition::ProfessionalWorkstation, u" (Build 2600)\n"},
               {"4.0.1381", SystemEdition::Workstation, u" (Build 1381)\n"},
               {"10.0.19045", SystemEdition::Professional, u" (Build 19045)\n"}};
  for (const Case& c : cases) {
    setenv(WINLAYER_WINDOWS_VERSION_VARIABLE, c.version, 1);
    const SystemInfo info;
    EXPECT_EQ(info.Edition(), c.edition) << c.version;
    EXPECT_EQ(info.VersionText(), c.text) << c.version;
  }
}

TEST_F(SystemInfoTest, ProductTypeFromTheRegistry) {
  // Returns 0 while the ProductOptions key or its ProductType value is absent.
  EXPECT_EQ(pagemint::ProductTypeFromRegistry(), 0);  // no such value
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  struct Case {
    std::u16string text;
    BYTE type;
  } cases[] = {{u"WINNT", VER_NT_WORKSTATION}, {u"LanmanNT", VER_NT_DOMAIN_CONTROLLER},
               {u"ServerNT", VER_NT_SERVER},   {u"Other", 0}, {u"", 0}};
  for (const Case& c : cases) {
    // REG_SZ sizes are in bytes and include the terminator: (size + 1) * 2 for UTF-16.
    ASSERT_EQ(RegSetValueExW(key, u"ProductType", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.text.c_str()),
                             static_cast<DWORD>((c.text.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(pagemint::ProductTypeFromRegistry(), c.type);
  }
  // A DWORD under the same name also yields 0, so only a string value is read as a product type.
  const DWORD number = 1;
  RegSetValueExW(key, u"ProductType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  EXPECT_EQ(pagemint::ProductTypeFromRegistry(), 0);
  RegCloseKey(key);
}

}  // namespace
