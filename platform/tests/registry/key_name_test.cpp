// ZwQueryKey of the layer's "ntdll.dll": the key-name information of open keys, with the size
// probe and the partial answers of a short buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

using QueryKeyFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, ULONG*);
constexpr LONG kBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr LONG kBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kInvalidHandle = static_cast<LONG>(0xC0000008);
constexpr LONG kInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr ULONG kSentinel = 0xdeadbeef;

class KeyName : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ntdll_ = LoadLibraryW(u"ntdll.dll");
    ASSERT_NE(ntdll_, nullptr);
    query_ = reinterpret_cast<QueryKeyFn>(reinterpret_cast<void*>(GetProcAddress(ntdll_, "ZwQueryKey")));
    ASSERT_NE(query_, nullptr);
  }
  void TearDown() override {
    if (ntdll_) FreeLibrary(ntdll_);
    StateRootTest::TearDown();
  }
  // The whole name through a probe and a second call of exactly the size asked for.
  std::u16string Name(HKEY key) {
    ULONG needed = kSentinel;
    EXPECT_EQ(query_(key, 3, nullptr, 0, &needed), kBufferTooSmall);
    EXPECT_GE(needed, sizeof(ULONG));
    std::vector<BYTE> buffer(needed + 2, 0xCC);
    ULONG again = kSentinel;
    EXPECT_EQ(query_(key, 3, buffer.data(), needed, &again), 0);
    EXPECT_EQ(again, needed);
    EXPECT_EQ(buffer[needed], 0xCC);  // nothing written past the size asked for
    ULONG bytes = 0;
    std::memcpy(&bytes, buffer.data(), sizeof bytes);
    EXPECT_EQ(bytes + sizeof(ULONG), needed);
    std::u16string name(bytes / 2, u'\0');
    std::memcpy(name.data(), buffer.data() + sizeof(ULONG), bytes);
    return name;
  }
  HMODULE ntdll_ = nullptr;
  QueryKeyFn query_ = nullptr;
};

TEST_F(KeyName, NamesOfOpenKeys) {
  HKEY machine = nullptr, user = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Key Name\\Inner", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &machine, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Test Keys\\Mixed Case", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(Name(machine), u"\\REGISTRY\\MACHINE\\SOFTWARE\\Key Name\\Inner");
  const std::u16string userName = Name(user);
  const std::u16string prefix = u"\\REGISTRY\\USER\\";
  ASSERT_EQ(userName.rfind(prefix, 0), 0u) << winlayer::ToUtf8(userName);
  const std::u16string sid = userName.substr(prefix.size(), userName.find(u'\\', prefix.size()) - prefix.size());
  EXPECT_EQ(sid.rfind(u"S-1-", 0), 0u);
  EXPECT_EQ(userName.substr(prefix.size() + sid.size()), u"\\Test Keys\\Mixed Case");
  EXPECT_EQ(Name(HKEY_CURRENT_USER), prefix + sid);
  // The user's hive is the one HKEY_USERS shows under that SID.
  HKEY viaUsers = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, (sid + u"\\Test Keys\\Mixed Case").c_str(), 0, KEY_READ, &viaUsers),
            ERROR_SUCCESS);
  RegCloseKey(viaUsers);
  RegCloseKey(machine);
  RegCloseKey(user);
}

TEST_F(KeyName, ShortBuffersAndBadArguments) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Short", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::u16string full = u"\\REGISTRY\\MACHINE\\SOFTWARE\\Short";
  const ULONG needed = sizeof(ULONG) + static_cast<ULONG>(full.size() * 2);
  struct Case {
    int n;
    ULONG length;
    LONG status;
    ULONG charsWritten;
  } cases[] = {
      {1, 0, kBufferTooSmall, 0},
      {2, sizeof(ULONG) - 1, kBufferTooSmall, 0},
      {3, sizeof(ULONG), kBufferOverflow, 0},
      {4, sizeof(ULONG) + 7, kBufferOverflow, 3},  // an odd byte count takes whole characters only
      {5, needed - 2, kBufferOverflow, static_cast<ULONG>(full.size() - 1)},
      {6, needed, 0, static_cast<ULONG>(full.size())},
      {7, needed + 10, 0, static_cast<ULONG>(full.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<BYTE> buffer(needed + 16, 0xCC);
    ULONG result = kSentinel;
    EXPECT_EQ(query_(key, 3, c.length ? buffer.data() : nullptr, c.length, &result), c.status);
    EXPECT_EQ(result, needed);
    if (c.status == kBufferTooSmall) {
      EXPECT_EQ(buffer[0], 0xCC);
      continue;
    }
    ULONG bytes = 0;
    std::memcpy(&bytes, buffer.data(), sizeof bytes);
    EXPECT_EQ(bytes, full.size() * 2);  // the whole name's length, even when cut
    EXPECT_EQ(std::memcmp(buffer.data() + 4, full.data(), c.charsWritten * 2), 0);
    EXPECT_EQ(buffer[4 + c.charsWritten * 2], 0xCC);
    EXPECT_EQ(buffer[c.length], 0xCC);
  }
  ULONG result = kSentinel;
  EXPECT_EQ(query_(key, 0, nullptr, 0, &result), kInvalidInfoClass);
  EXPECT_EQ(query_(reinterpret_cast<HANDLE>(0x1234), 3, nullptr, 0, &result), kInvalidHandle);
  RegCloseKey(key);
  EXPECT_EQ(query_(key, 3, nullptr, 0, &result), kInvalidHandle);
}

}  // namespace
