// The sizes the registry functions store and report, case by case, as Windows documents them
// and as its callers see them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr BYTE kGuard = 0xAB;

std::vector<BYTE> Utf16Bytes(std::u16string_view text) {
  std::vector<BYTE> out(text.size() * 2);
  if (!text.empty()) std::memcpy(out.data(), text.data(), out.size());
  return out;
}

class RegistryConformance : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Conformance", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    StateRootTest::TearDown();
  }
  // The value as RegQueryValueExW gives it, asked for its size first.
  std::vector<BYTE> Stored(LPCWSTR name, DWORD* type = nullptr) {
    DWORD size = kSentinel;
    EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> bytes(size + 1, kGuard);
    DWORD got = size;
    EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, nullptr, bytes.data(), &got), ERROR_SUCCESS);
    EXPECT_EQ(got, size);
    EXPECT_EQ(bytes[size], kGuard);
    bytes.resize(size);
    return bytes;
  }
  HKEY key_ = nullptr;
};

// A text counted without its terminator is stored with it; whatever else is given is kept as
// given. Each case's bytes lie in a heap block of exactly `count` bytes (unless `followedByNul`),
// so that a read past the count shows under the address sanitizer.
TEST_F(RegistryConformance, TextsGetTheirTerminator) {
  struct Case {
    int id;
    DWORD type;
    std::u16string memory;  // what the caller's buffer holds
    DWORD count;            // the bytes the caller counts
    bool followedByNul;     // the buffer goes on with a NUL after the counted bytes
    std::u16string stored;
  } cases[] = {
      {1, REG_SZ, u"abcd", 8, true, std::u16string(u"abcd\0", 5)},  // the common caller: size of the characters
      {2, REG_SZ, std::u16string(u"abcd\0", 5), 10, false, std::u16string(u"abcd\0", 5)},  // counted terminator
      {3, REG_EXPAND_SZ, u"%TEMP%", 12, true, std::u16string(u"%TEMP%\0", 7)},
      {4, REG_MULTI_SZ, std::u16string(u"a\0b", 3), 6, true, std::u16string(u"a\0b\0", 4)},
      {5, REG_MULTI_SZ, std::u16string(u"a\0b\0", 4), 8, true, std::u16string(u"a\0b\0", 4)},  // ends in NUL
      {6, REG_MULTI_SZ, std::u16string(u"a\0b\0\0", 5), 10, false, std::u16string(u"a\0b\0\0", 5)},
      {7, REG_SZ, u"abcd", 8, false, std::u16string(u"abcd\0", 5)},  // nothing after it: read no further
      {8, REG_SZ, std::u16string(u"ab\0d", 4), 8, false, std::u16string(u"ab\0d\0", 5)},  // inner NUL stays
      {9, REG_SZ, u"", 0, true, u""},                                 // empty stays empty
      {10, REG_BINARY, u"abcd", 8, true, u"abcd"},                     // not a text
      {11, REG_DWORD, u"ab", 4, true, u"ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::vector<BYTE> given = Utf16Bytes(c.memory);
    const std::size_t room = c.count + (c.followedByNul ? 2 : 0);
    auto buffer = std::make_unique<BYTE[]>(room ? room : 1);
    if (c.count) std::memcpy(buffer.get(), given.data(), std::min<std::size_t>(given.size(), c.count));
    if (c.followedByNul) buffer[c.count] = buffer[c.count + 1] = 0;
    const std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'A' + c.id));
    SetLastError(kSentinel);
    ASSERT_EQ(RegSetValueExW(key_, name.c_str(), 0, c.type, buffer.get(), c.count), ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), kSentinel);
    DWORD type = kSentinel;
    EXPECT_EQ(Stored(name.c_str(), &type), Utf16Bytes(c.stored));
    EXPECT_EQ(type, c.type);
  }
}

TEST_F(RegistryConformance, AnOddByteCountIsKeptAsGiven) {
  const BYTE bytes[] = {'a', 0, 'b', 0, 'c', 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(key_, u"odd", 0, REG_SZ, bytes, 5), ERROR_SUCCESS);
  EXPECT_EQ(Stored(u"odd"), std::vector<BYTE>(bytes, bytes + 5));
  EXPECT_EQ(RegSetValueExW(key_, u"null", 0, REG_SZ, nullptr, 2), ERROR_NOACCESS);
  ASSERT_EQ(RegSetValueExW(key_, u"null", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
  EXPECT_TRUE(Stored(u"null").empty());
}

// "abcd" stored from 8 bytes is 10 bytes to every reader: the query, the enumeration and the
// key's maxima.
TEST_F(RegistryConformance, EveryReaderSeesTheSizeWithTheTerminator) {
  ASSERT_EQ(RegSetValueExW(key_, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abcd"), 8), ERROR_SUCCESS);
  struct Case {
    int id;
    bool withData;
    DWORD size;
    LSTATUS result;
    DWORD outSize;
  } cases[] = {
      {1, false, kSentinel, ERROR_SUCCESS, 10},  // size only
      {2, true, 0, ERROR_MORE_DATA, 10},
      {3, true, 8, ERROR_MORE_DATA, 10},  // the count it was set with
      {4, true, 9, ERROR_MORE_DATA, 10},  // one less
      {5, true, 10, ERROR_SUCCESS, 10},   // exact
      {6, true, 11, ERROR_SUCCESS, 10},   // one more
  };
  const std::vector<BYTE> expected = Utf16Bytes(std::u16string(u"abcd\0", 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    BYTE data[16];
    std::memset(data, kGuard, sizeof data);
    WCHAR name[8];
    std::fill(std::begin(name), std::end(name), u'#');
    DWORD size = c.size, type = kSentinel, chars = 5;
    SetLastError(kSentinel);
    EXPECT_EQ(RegQueryValueExW(key_, u"Name", nullptr, &type, c.withData ? data : nullptr, &size), c.result);
    EXPECT_EQ(size, c.outSize);
    EXPECT_EQ(type, REG_SZ);
    if (c.result == ERROR_SUCCESS && c.withData) {
      EXPECT_EQ(std::vector<BYTE>(data, data + 10), expected);
      EXPECT_EQ(data[10], kGuard);
    }
    size = c.size;
    type = kSentinel;
    EXPECT_EQ(RegEnumValueW(key_, 0, name, &chars, nullptr, &type, c.withData ? data : nullptr, &size), c.result);
    EXPECT_EQ(size, c.outSize);
    EXPECT_EQ(chars, 4u);
    EXPECT_EQ(std::u16string(name), u"Name");
    EXPECT_EQ(name[5], u'#');
    EXPECT_EQ(GetLastError(), kSentinel);
  }
  DWORD maxData = kSentinel;
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(maxData, 10u);
}

// The maxima are in characters without the terminator (names, classes) or in bytes (data), and
// follow the longest of each, not the last written. The class comes back as the enumeration
// of sub keys gives it.
TEST_F(RegistryConformance, KeyInformationAndClassBuffers) {
  HKEY child = nullptr;
  WCHAR longClass[] = u"LongerClass";  // 11 characters
  WCHAR shortClass[] = u"Cls";
  ASSERT_EQ(RegCreateKeyExW(key_, u"A", 0, longClass, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS);
  RegCloseKey(child);
  ASSERT_EQ(RegCreateKeyExW(key_, u"LongestName", 0, shortClass, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(child, u"x", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"inner"), 10), ERROR_SUCCESS);
  RegCloseKey(child);
  const DWORD number = 7;
  ASSERT_EQ(RegSetValueExW(key_, u"Value name", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"0123456789"), 20),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key_, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);

  DWORD subKeys = kSentinel, maxSub = kSentinel, maxClass = kSentinel, values = kSentinel, maxName = kSentinel,
        maxData = kSentinel, security = kSentinel;
  FILETIME written{kSentinel, kSentinel};
  SetLastError(kSentinel);
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxClass, &values, &maxName,
                             &maxData, &security, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), kSentinel);
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(maxSub, 11u);    // "LongestName"
  EXPECT_EQ(maxClass, 11u);  // "LongerClass", of the other sub key
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 10u);  // "Value name"
  EXPECT_EQ(maxData, 22u);  // ten characters and the terminator added to them
  EXPECT_NE(written.dwLowDateTime | static_cast<std::uint64_t>(written.dwHighDateTime) << 32,
            kSentinel | static_cast<std::uint64_t>(kSentinel) << 32);

  // The class of sub key 0 ("A") through RegEnumKeyExW, buffers counted in characters with the
  // terminator; too small leaves the count alone.
  struct Case {
    int id;
    DWORD chars;
    LSTATUS result;
    DWORD outChars;
  } cases[] = {
      {1, 0, ERROR_MORE_DATA, 0},
      {2, 11, ERROR_MORE_DATA, 11},  // one less
      {3, 12, ERROR_SUCCESS, 11},    // exact
      {4, 13, ERROR_SUCCESS, 11},    // one more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR name[8], cls[16];
    std::fill(std::begin(cls), std::end(cls), u'#');
    DWORD nameChars = 8, classChars = c.chars;
    EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &nameChars, nullptr, cls, &classChars, nullptr), c.result);
    EXPECT_EQ(classChars, c.outChars);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(std::u16string(cls), u"LongerClass");
      EXPECT_EQ(cls[12], u'#');
    }
  }

  // The key's own class through RegQueryInfoKeyW: too small reports the length it needs.
  HKEY withClass = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key_, u"A", 0, KEY_READ, &withClass), ERROR_SUCCESS);
  struct InfoCase {
    int id;
    bool withBuffer;
    DWORD chars;
    LSTATUS result;
    DWORD outChars;
  } infos[] = {
      {1, false, kSentinel, ERROR_SUCCESS, 11}, {2, true, 11, ERROR_MORE_DATA, 11},
      {3, true, 12, ERROR_SUCCESS, 11},         {4, true, 13, ERROR_SUCCESS, 11},
  };
  for (const auto& c : infos) {
    SCOPED_TRACE(c.id);
    WCHAR cls[16];
    std::fill(std::begin(cls), std::end(cls), u'#');
    DWORD chars = c.chars;
    EXPECT_EQ(RegQueryInfoKeyW(withClass, c.withBuffer ? cls : nullptr, &chars, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              c.result);
    EXPECT_EQ(chars, c.outChars);
    if (c.result == ERROR_SUCCESS && c.withBuffer) {
      EXPECT_EQ(std::u16string(cls), u"LongerClass");
      EXPECT_EQ(cls[12], u'#');
    }
  }
  RegCloseKey(withClass);
}

// RegDeleteKeyW takes only a key without sub keys; RegDeleteTreeW takes the key with everything
// below it, or with no sub key named everything below the handle's key; a handle into a
// deleted tree reports the key deleted.
TEST_F(RegistryConformance, DeletingKeysAndTrees) {
  HKEY deep = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key_, u"T\\1\\2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deep, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(deep, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 2), ERROR_SUCCESS);
  struct Case {
    int id;
    enum { Key, Tree } how;
    LPCWSTR sub;
    LSTATUS result;
  } cases[] = {
      {1, Case::Key, u"T", ERROR_ACCESS_DENIED},        // has sub keys
      {2, Case::Key, u"T\\1\\2\\3", ERROR_FILE_NOT_FOUND},
      {3, Case::Tree, u"Missing", ERROR_FILE_NOT_FOUND},
      {4, Case::Tree, u"t\\1", ERROR_SUCCESS},          // names without case
      {5, Case::Tree, u"T\\1", ERROR_FILE_NOT_FOUND},   // gone already
      {6, Case::Key, u"T", ERROR_SUCCESS},              // now without sub keys
      {7, Case::Key, u"T", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    EXPECT_EQ(c.how == Case::Key ? RegDeleteKeyW(key_, c.sub) : RegDeleteTreeW(key_, c.sub), c.result);
    EXPECT_EQ(GetLastError(), kSentinel);
  }
  DWORD size = kSentinel;
  EXPECT_EQ(RegQueryValueExW(deep, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(size, kSentinel);
  EXPECT_EQ(RegSetValueExW(deep, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 2), ERROR_KEY_DELETED);
  RegCloseKey(deep);
}

}  // namespace
