// The tests of the machine that gate the starts: the session the process runs in (session 0 is
// the services' from version 6 on) and the .NET Framework 4 key of the machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "launch.h"
#include "scoped_variable.h"

namespace {

using jobstarter::testing::ScopedVariable;

TEST(SessionTest, TheSessionIsTheSystemsAndSessionZeroIsAServiceFromVersionSixOn) {
  struct Case {
    int line;
    const char* session;
    const char* version;
    DWORD id;
    BOOL service;
  } cases[] = {
      {__LINE__, "0", nullptr, 0, TRUE},
      {__LINE__, "3", nullptr, 3, FALSE},
      {__LINE__, "1", "10.0.19045", 1, FALSE},
      {__LINE__, "0", "6.0.6000", 0, TRUE},
      // Before version 6 services shared the first user's session.
      {__LINE__, "0", "5.1.2600", 0, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedVariable session("WINLAYER_SESSION_ID", c.session);
    ScopedVariable version(WINLAYER_WINDOWS_VERSION_VARIABLE, c.version);
    DWORD direct = 0xdeadbeef;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &direct));
    EXPECT_EQ(direct, c.id);
    EXPECT_EQ(jobstarter::GetProcessSessionId(), c.id);
    EXPECT_EQ(jobstarter::IsServiceSession(), c.service);
  }
}

class DotNetTest : public winlayer::testing::StateRootTest {
 protected:
  static constexpr const char16_t* kSetup = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";
  // The machine's framework keys are exactly these, whatever the machine started with.
  static void Installed(HKEY root, const std::vector<const char16_t*>& versions) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSetup);
    RegDeleteTreeW(HKEY_CURRENT_USER, kSetup);
    for (const char16_t* v : versions) {
      HKEY key = nullptr;
      const std::u16string path = std::u16string(kSetup) + u"\\" + v;
      ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
  }
};

TEST_F(DotNetTest, VersionFourIsItsKeyOnTheMachine) {
  struct Case {
    int line;
    HKEY root;
    std::vector<const char16_t*> keys;
    BOOL v4, v40, installed;
  } cases[] = {
      {__LINE__, HKEY_LOCAL_MACHINE, {}, FALSE, FALSE, FALSE},
      {__LINE__, HKEY_LOCAL_MACHINE, {u"v4"}, TRUE, FALSE, TRUE},
      {__LINE__, HKEY_LOCAL_MACHINE, {u"v4.0"}, FALSE, TRUE, TRUE},
      {__LINE__, HKEY_LOCAL_MACHINE, {u"v4\\Full", u"v4\\Client"}, TRUE, FALSE, TRUE},
      {__LINE__, HKEY_LOCAL_MACHINE, {u"v2.0.50727", u"v3.5"}, FALSE, FALSE, FALSE},
      // The user's own registry does not install anything on the machine.
      {__LINE__, HKEY_CURRENT_USER, {u"v4", u"v4.0"}, FALSE, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Installed(c.root, c.keys);
    EXPECT_EQ(jobstarter::IsDotNetKeyPresent(u"v4"), c.v4);
    EXPECT_EQ(jobstarter::IsDotNetKeyPresent(u"v4.0"), c.v40);
    EXPECT_EQ(jobstarter::IsDotNet4Installed(), c.installed);
  }
  EXPECT_FALSE(jobstarter::IsDotNetKeyPresent(nullptr));
}

}  // namespace
