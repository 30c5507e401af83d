// The identity members of a record, with the machine's address from the layer's Windows
// Sockets (its hosts file gives the test a fixed address).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <win/layer.h>
#include <win/module.h>
#include <winlayer/state_root_test.h>

namespace {

// A text member of the packed record, read through a copy.
template <std::size_t N>
std::u16string Member(const void* field) {
  WCHAR text[N + 1] = {};
  std::memcpy(text, field, N * sizeof(WCHAR));
  return text;
}

class IdentityTest : public winlayer::testing::StateRootTest {
 protected:
  std::optional<std::string> user_;
  void SetUp() override {
    StateRootTest::SetUp();
    if (const char* user = std::getenv("USERNAME")) user_ = user;
    const std::string hosts = winlayer::HostPath(winlayer::UserFolder(winlayer::UserFolderId::System) + u"\\drivers\\etc\\hosts");
    std::filesystem::create_directories(std::filesystem::path(hosts).parent_path());
    std::ofstream(hosts) << "10.9.8.7 " << winlayer::ToUtf8(winlayer::ComputerName()) << "\n"
                         << "192.0.2.44 printserver.example\n";
  }
  void TearDown() override {
    if (user_) setenv("USERNAME", user_->c_str(), 1);
    else unsetenv("USERNAME");
    unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
    StateRootTest::TearDown();
  }
};

TEST_F(IdentityTest, HostAddressComesFromWindowsSockets) {
  const struct {
    const char16_t* host;
    BOOL found;
    const char16_t* address;
  } cases[] = {
      {nullptr, TRUE, u"10.9.8.7"},
      {u"PrintServer.example", TRUE, u"192.0.2.44"},
      {u"198.51.100.3", TRUE, u"198.51.100.3"},
  };
  for (const auto& c : cases) {
    WCHAR address[46];
    std::fill(std::begin(address), std::end(address), u'#');
    EXPECT_EQ(GetHostIpAddress(c.host, address), c.found) << (c.host ? winlayer::ToUtf8(c.host) : "own");
    EXPECT_EQ(std::u16string(address), c.address);
  }
  EXPECT_FALSE(GetHostIpAddress(nullptr, nullptr));
}

TEST_F(IdentityTest, IdentityFieldsCarryTheAddressUnlessTheLibraryIsMissing) {
  setenv("USERNAME", "identity-user", 1);
  auto record = std::make_unique<QuorvaneDEVMODE>();
  ASSERT_TRUE(FillIdentityFields(record.get()));
  EXPECT_EQ(Member<21>(record->UserName), u"identity-user");
  EXPECT_EQ(Member<46>(record->IpAddress), u"10.9.8.7");

  setenv(WINLAYER_HIDDEN_MODULES_VARIABLE, "wsock32.dll", 1);
  WCHAR address[46] = {};
  EXPECT_FALSE(GetHostIpAddress(nullptr, address));
  record = std::make_unique<QuorvaneDEVMODE>();
  ASSERT_TRUE(FillIdentityFields(record.get()));
  EXPECT_EQ(Member<46>(record->IpAddress), u"") << "no address is stored";
}

}  // namespace
