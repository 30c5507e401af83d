#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr BYTE kGuard = 0xAB;

std::vector<BYTE> Bytes(std::u16string_view text, bool terminator) {
  std::vector<BYTE> out((text.size() + (terminator ? 1 : 0)) * 2, 0);
  std::memcpy(out.data(), text.data(), text.size() * 2);
  return out;
}

// A registry test: fresh state root and a scratch key under HKEY_CURRENT_USER.
class Registry : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                              nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    StateRootTest::TearDown();
  }
  void Set(LPCWSTR name, DWORD type, const std::vector<BYTE>& data, HKEY key = nullptr) {
    ASSERT_EQ(RegSetValueExW(key ? key : key_, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
};

TEST_F(Registry, CreateReportsDispositionAndNamesKeepTheirCase) {
  HKEY a = nullptr, b = nullptr;
  DWORD disposition = kSentinel;
  ASSERT_EQ(RegCreateKeyExW(key_, u"Printer\\Section One", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  disposition = kSentinel;
  ASSERT_EQ(RegCreateKeyExW(key_, u"PRINTER\\section ONE\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &b, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  Set(u"Value", REG_DWORD, {1, 0, 0, 0}, a);
  DWORD v = 0, size = sizeof v;
  EXPECT_EQ(RegQueryValueExW(b, u"VALUE", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);

  HKEY printer = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key_, u"printer", 0, KEY_READ, &printer), ERROR_SUCCESS);
  WCHAR name[32];
  DWORD chars = 32;
  ASSERT_EQ(RegEnumKeyExW(printer, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Section One");
  EXPECT_EQ(chars, 11u);
  for (HKEY k : {a, b, printer}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);

  HKEY missing = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExW(key_, u"Nothing\\Here", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x4444)), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ValuesKeepTypeAndBytesExactly) {
  const std::vector<BYTE> noTerminator = Bytes(u"Yes", false);
  Set(u"Text", REG_SZ, noTerminator);
  Set(nullptr, REG_SZ, Bytes(u"default", true));
  Set(u"Empty", REG_BINARY, {});
  Set(u"Odd", 0x1234, {1, 2, 3});
  struct Case {
    LPCWSTR name;
    DWORD type;
    std::vector<BYTE> bytes;
  } cases[] = {
      {u"text", REG_SZ, Bytes(u"Yes", true)},  // a text counted without its terminator gets it
      {u"", REG_SZ, Bytes(u"default", true)},
      {nullptr, REG_SZ, Bytes(u"default", true)},
      {u"EMPTY", REG_BINARY, {}},
      {u"odd", 0x1234, {1, 2, 3}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    BYTE buffer[64];
    std::memset(buffer, kGuard, sizeof buffer);
    DWORD type = kSentinel, size = 60;
    ASSERT_EQ(RegQueryValueExW(key_, cases[i].name, nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, cases[i].type);
    ASSERT_EQ(size, cases[i].bytes.size());
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), cases[i].bytes);
    EXPECT_EQ(buffer[size], kGuard);  // nothing written past the value
  }
  // Setting again keeps the first spelling of the name and the value's place.
  Set(u"TEXT", REG_DWORD, {7, 0, 0, 0});
  WCHAR name[16];
  DWORD chars = 16, type = 0;
  ASSERT_EQ(RegEnumValueW(key_, 0, name, &chars, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Text");
  EXPECT_EQ(type, REG_DWORD);
}

TEST_F(Registry, QueryValueConformance) {
  Set(u"Name", REG_SZ, Bytes(u"abcd", true));  // 10 bytes
  struct Case {
    int id;
    LPCWSTR name;
    bool withData;
    bool withSize;
    DWORD size;
    LSTATUS result;
    DWORD outType;
    DWORD outSize;
    bool copied;
  } cases[] = {
      {1, u"Name", false, true, 0, ERROR_SUCCESS, REG_SZ, 10, false},        // size query, NULL buffer
      {2, u"Name", true, true, 0, ERROR_MORE_DATA, REG_SZ, 10, false},       // zero-sized buffer
      {3, u"Name", true, true, 9, ERROR_MORE_DATA, REG_SZ, 10, false},       // one less
      {4, u"Name", true, true, 10, ERROR_SUCCESS, REG_SZ, 10, true},         // exact
      {5, u"Name", true, true, 11, ERROR_SUCCESS, REG_SZ, 10, true},         // one more
      {6, u"Missing", true, true, 11, ERROR_FILE_NOT_FOUND, kSentinel, 11, false},
      {7, u"Name", true, false, 0, ERROR_INVALID_PARAMETER, kSentinel, 0, false},  // buffer without size
      {8, u"Name", false, false, 0, ERROR_SUCCESS, REG_SZ, 0, false},        // type only
  };
  const std::vector<BYTE> expected = Bytes(u"abcd", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    BYTE buffer[16];
    std::memset(buffer, kGuard, sizeof buffer);
    DWORD type = kSentinel, size = c.size;
    SetLastError(kSentinel);
    EXPECT_EQ(RegQueryValueExW(key_, c.name, nullptr, &type, c.withData ? buffer : nullptr, c.withSize ? &size : nullptr),
              c.result);
    EXPECT_EQ(GetLastError(), kSentinel);  // registry functions report through their result only
    EXPECT_EQ(type, c.outType);
    if (c.withSize) {
      EXPECT_EQ(size, c.outSize);
    }
    if (c.copied) {
      EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 10), expected);
    }
    EXPECT_EQ(buffer[c.copied ? 10 : 0], kGuard);
  }
}

TEST_F(Registry, AccessRightsAreChecked) {
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_QUERY_VALUE, &reader), ERROR_SUCCESS);
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(reader, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader, u"x"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(reader, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  WCHAR name[8];
  DWORD chars = 8;
  EXPECT_EQ(RegEnumKeyExW(reader, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(reader);

  HKEY writer = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_WRITE | KEY_WOW64_32KEY, &writer), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(writer, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(writer, u"x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(writer, u"New", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr), ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(writer);
}

TEST_F(Registry, VolatileKeysAndTheirChildren) {
  HKEY vol = nullptr, child = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key_, u"Vol", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &vol, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKeyExW(vol, u"\\VolatileCheck", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &child, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_EQ(child, nullptr);
  ASSERT_EQ(RegCreateKeyExW(vol, u"A\\B", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  Set(u"v", REG_DWORD, {1, 0, 0, 0}, child);
  RegCloseKey(child);
  // Opening an existing volatile key with the non-volatile option is fine.
  ASSERT_EQ(RegCreateKeyExW(key_, u"Vol\\A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(vol);
  HKEY stays = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key_, u"Stays", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &stays, nullptr), ERROR_SUCCESS);
  RegCloseKey(stays);

  // Same boot: a new process (here: a fresh connection) still sees the key.
  winlayer::SetStateRoot(Root());
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Vol\\A\\B", 0, KEY_READ, &child), ERROR_SUCCESS);
  RegCloseKey(child);

  // Next boot: the volatile tree is gone, the rest stays.
  setenv("WINLAYER_BOOT_ID", "another-boot", 1);
  winlayer::SetStateRoot(Root());
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Vol", 0, KEY_READ, &child), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Stays", 0, KEY_READ, &child), ERROR_SUCCESS);
  RegCloseKey(child);
  unsetenv("WINLAYER_BOOT_ID");
}

TEST_F(Registry, KeyDeletedWhileOpen) {
  HKEY a = nullptr, a2 = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key_, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(key_, u"A\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a2, nullptr), ERROR_SUCCESS);
  RegCloseKey(a2);
  EXPECT_EQ(RegDeleteKeyW(key_, u"A"), ERROR_ACCESS_DENIED);  // has a sub key
  EXPECT_EQ(RegDeleteKeyW(key_, u"A\\Sub"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(key_, u"A\\Sub"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(key_, u"a"), ERROR_SUCCESS);

  const DWORD one = 1;
  DWORD size = 4;
  WCHAR name[8];
  DWORD chars = 8;
  HKEY sub = nullptr;
  EXPECT_EQ(RegSetValueExW(a, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(a, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKeyExW(a, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumValueW(a, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExW(a, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryInfoKeyW(a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);

  // A key of the same name created again is a new key; the old handle stays dead.
  ASSERT_EQ(RegCreateKeyExW(key_, u"B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(key_, u"B"), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(key_, u"B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a2, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(a, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExW(a2, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  RegCloseKey(a);
  RegCloseKey(a2);
}

TEST_F(Registry, DeleteTreeAndValues) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key_, u"T\\1\\2\\3", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  Set(u"deep", REG_DWORD, {1, 0, 0, 0}, k);
  RegCloseKey(k);
  Set(u"top", REG_DWORD, {1, 0, 0, 0});
  EXPECT_EQ(RegDeleteValueW(key_, u"TOP"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key_, u"top"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(key_, u"T\\1"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(key_, u"T\\1\\2", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(key_, u"T", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(RegDeleteTreeW(key_, u"Missing"), ERROR_FILE_NOT_FOUND);

  Set(u"v", REG_DWORD, {1, 0, 0, 0});
  EXPECT_EQ(RegDeleteTreeW(key_, nullptr), ERROR_SUCCESS);  // empties the key, keeps it
  DWORD subKeys = kSentinel, values = kSentinel;
  EXPECT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 0u);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);  // the hive's root stays
  EXPECT_EQ(RegDeleteKeyW(key_, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, EnumerationOrderAndBufferSizes) {
  for (LPCWSTR name : {u"beta", u"Alpha", u"gamma", u"ALPHA2"}) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  for (LPCWSTR name : {u"zeta", u"Eta", u"theta"}) Set(name, REG_DWORD, {1, 0, 0, 0});

  std::vector<std::u16string> keys, values;
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    DWORD chars = 32;
    LSTATUS rc = RegEnumKeyExW(key_, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    keys.emplace_back(name, chars);
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    DWORD chars = 32;
    LSTATUS rc = RegEnumValueW(key_, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    values.emplace_back(name, chars);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}));  // folded-name order
  EXPECT_EQ(values, (std::vector<std::u16string>{u"zeta", u"Eta", u"theta"}));              // order of creation

  // Name buffers in characters: "gamma" needs 6 with the terminator.
  struct Case {
    int id;
    DWORD chars;
    LSTATUS result;
    DWORD outChars;
  } cases[] = {{1, 0, ERROR_MORE_DATA, 0}, {2, 5, ERROR_MORE_DATA, 5}, {3, 6, ERROR_SUCCESS, 5}, {4, 7, ERROR_SUCCESS, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR name[8];
    std::fill(std::begin(name), std::end(name), u'#');
    DWORD chars = c.chars;
    EXPECT_EQ(RegEnumKeyExW(key_, 3, name, &chars, nullptr, nullptr, nullptr, nullptr), c.result);
    EXPECT_EQ(chars, c.outChars);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(std::u16string(name), u"gamma");
    }
    EXPECT_EQ(name[6], u'#');
  }
  // Value data too small: the needed size comes back.
  BYTE data[2];
  WCHAR name[8];
  DWORD chars = 8, size = 2;
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &chars, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  chars = 4;  // "zeta" needs 5
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  DWORD subKeys = 0, maxSub = 0, valueCount = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &valueCount, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 4u);
  EXPECT_EQ(maxSub, 6u);  // "ALPHA2", without terminator
  EXPECT_EQ(valueCount, 3u);
  EXPECT_EQ(maxName, 5u);  // "theta"
  EXPECT_EQ(maxData, 4u);
}

TEST_F(Registry, EnumValueConformance) {
  Set(u"abc", REG_BINARY, {1, 2, 3, 4, 5});
  struct Case {
    int id;
    DWORD nameChars;  // "abc" needs 4 with its terminator
    bool withData;
    DWORD dataBytes;  // the data is 5 bytes
    LSTATUS result;
    DWORD outChars;
    DWORD outType;
    DWORD outBytes;
  } cases[] = {
      {1, 4, false, 0, ERROR_SUCCESS, 3, REG_BINARY, 5},     // size query
      {2, 4, true, 5, ERROR_SUCCESS, 3, REG_BINARY, 5},      // exact
      {3, 5, true, 6, ERROR_SUCCESS, 3, REG_BINARY, 5},      // one more
      {4, 4, true, 4, ERROR_MORE_DATA, 3, REG_BINARY, 5},    // data one less: needed size back
      {5, 4, true, 0, ERROR_MORE_DATA, 3, REG_BINARY, 5},
      {6, 3, true, 5, ERROR_MORE_DATA, 3, kSentinel, 5},     // name one less
      {7, 0, true, 5, ERROR_MORE_DATA, 0, kSentinel, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR name[8];
    std::fill(std::begin(name), std::end(name), u'#');
    BYTE data[8];
    std::memset(data, kGuard, sizeof data);
    DWORD chars = c.nameChars, type = kSentinel, bytes = c.dataBytes;
    EXPECT_EQ(RegEnumValueW(key_, 0, name, &chars, nullptr, &type, c.withData ? data : nullptr, &bytes), c.result);
    EXPECT_EQ(chars, c.outChars);
    EXPECT_EQ(type, c.outType);
    EXPECT_EQ(bytes, c.outBytes);
    EXPECT_EQ(name[c.nameChars], u'#');
    EXPECT_EQ(data[c.result == ERROR_SUCCESS && c.withData ? 5 : 0], kGuard);
  }
  WCHAR name[8];
  DWORD chars = 8;
  EXPECT_EQ(RegEnumValueW(key_, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValueW(key_, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ClassesRootIsTheMachineClassesKey) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u".pdf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.PDF", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST_F(Registry, CurrentUserIsTheUsersHiveUnderHkeyUsers) {
  Set(u"mark", REG_DWORD, {9, 0, 0, 0});
  const std::u16string path = winlayer::CurrentUserSid() + u"\\Software\\Test";
  HKEY viaUsers = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, path.c_str(), 0, KEY_READ, &viaUsers), ERROR_SUCCESS);
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(viaUsers, u"mark", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 9u);
  RegCloseKey(viaUsers);

  // The profile list names the user's profile folder, which holds the hive file.
  const std::u16string profileKey =
      u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + winlayer::CurrentUserSid();
  HKEY profile = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, profileKey.c_str(), 0, KEY_READ, &profile), ERROR_SUCCESS);
  WCHAR folder[260];
  size = sizeof folder;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(profile, u"ProfileImagePath", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size),
            ERROR_SUCCESS);
  RegCloseKey(profile);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_TRUE(std::filesystem::exists(winlayer::HostPath(std::u16string(folder) + u"\\NTUSER.DAT")));

  // HKEY_USERS lists the built-in accounts and the user's hive; nothing new may be made there.
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[128];
    DWORD chars = 128;
    if (RegEnumKeyExW(HKEY_USERS, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  for (std::u16string expected : {std::u16string(u".DEFAULT"), std::u16string(u"S-1-5-18"), winlayer::CurrentUserSid()})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end());
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_USERS, u"Invented", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u".DEFAULT\\SOFTWARE\\Maker", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, u".DEFAULT\\SOFTWARE\\Maker"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, u"S-1-5-20"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_USERS, winlayer::CurrentUserSid().c_str()), ERROR_ACCESS_DENIED);
}

// A user whose first registry use is a volatile key (a packaged program's settings copy) must
// still be able to keep lasting settings below SOFTWARE afterwards.
TEST_F(Registry, AUsersHiveComesWithALastingSoftwareKey) {
  setenv("WINLAYER_USER", "firstvolatile", 1);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\Copy", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  const LSTATUS lasting = RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Other", 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (lasting == ERROR_SUCCESS) RegCloseKey(k);
  // Below the volatile key itself only volatile keys can be made, as on Windows.
  const LSTATUS below = RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\Lasting", 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (below == ERROR_SUCCESS) RegCloseKey(k);
  unsetenv("WINLAYER_USER");
  EXPECT_EQ(lasting, ERROR_SUCCESS);
  EXPECT_EQ(below, ERROR_CHILD_MUST_BE_VOLATILE);
}

TEST_F(Registry, HivesLoadAndUnload) {
  // Another user acts once, then logs off (its hive is unloaded).
  setenv("WINLAYER_USER", "second", 1);
  const std::u16string sid = winlayer::UserSid(u"second");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  Set(u"owner", REG_SZ, Bytes(u"second", false), k);
  EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, sid.c_str()), ERROR_ACCESS_DENIED);  // a key of it is open
  RegCloseKey(k);
  unsetenv("WINLAYER_USER");
  ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, sid.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, sid.c_str(), 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

  // The profile list names both users of the machine, each with a profile folder.
  HKEY list = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                          KEY_READ, &list),
            ERROR_SUCCESS);
  DWORD profiles = 0;
  ASSERT_EQ(RegQueryInfoKeyW(list, nullptr, nullptr, nullptr, &profiles, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(profiles, 2u);
  WCHAR folder[64] = {};
  DWORD size = sizeof folder;
  HKEY entry = nullptr;
  ASSERT_EQ(RegOpenKeyExW(list, sid.c_str(), 0, KEY_READ, &entry), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(entry, u"ProfileImagePath", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(folder), u"C:\\Users\\second");
  RegCloseKey(entry);
  RegCloseKey(list);

  const std::u16string hive = u"C:\\Users\\second\\NTUSER.DAT";
  struct Case {
    int id;
    HKEY root;
    LPCWSTR name;
    LPCWSTR file;
    LSTATUS result;
  } cases[] = {
      {1, HKEY_USERS, u"TEMP_PROFILE", u"C:\\Nowhere\\NTUSER.DAT", ERROR_PATH_NOT_FOUND},
      {2, HKEY_USERS, u"TEMP_PROFILE", u"C:\\Users\\NTUSER.DAT", ERROR_FILE_NOT_FOUND},
      {3, HKEY_LOCAL_MACHINE, u"TEMP_PROFILE", hive.c_str(), ERROR_INVALID_PARAMETER},
      {4, HKEY_USERS, u".default", hive.c_str(), ERROR_ALREADY_EXISTS},
      {5, HKEY_USERS, u"TEMP_PROFILE", hive.c_str(), ERROR_SUCCESS},
      {6, HKEY_USERS, u"TEMP_AGAIN", hive.c_str(), ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(RegLoadKeyW(c.root, c.name, c.file), c.result);
  }
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u"temp_profile\\Software\\Other", 0, KEY_READ, &k), ERROR_SUCCESS);
  WCHAR text[16] = {};
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(k, u"owner", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text, size / 2), std::u16string(u"second\0", 7));  // stored with its terminator
  RegCloseKey(k);
  EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, u"TEMP_PROFILE"), ERROR_SUCCESS);
  EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, u"TEMP_PROFILE"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, u".DEFAULT"), ERROR_ACCESS_DENIED);

  // A file that is not a hive is refused.
  const std::string junk = winlayer::HostPath(u"C:\\Users\\junk.dat");
  FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("this is not a registry hive, just some text of some length to fill a page", f);
  std::fclose(f);
  EXPECT_EQ(RegLoadKeyW(HKEY_USERS, u"JUNK", u"C:\\Users\\junk.dat"), ERROR_BADDB);
}

TEST_F(Registry, BadHandlesAndArguments) {
  HKEY k = nullptr;
  const DWORD one = 1;
  DWORD size = 4;
  EXPECT_EQ(RegOpenKeyExW(nullptr, u"x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_DYN_DATA, u"x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(reinterpret_cast<HKEY>(0x5000), u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExW(key_, u"x", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegQueryValueExW(key_, u"x", &size, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  const std::u16string longName(256, u'k');
  EXPECT_EQ(RegCreateKeyExW(key_, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(key_, u"x", 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegFlushKey(key_), ERROR_SUCCESS);
}

TEST_F(Registry, ThreadsShareKeysSafely) {
  constexpr int kThreads = 4;
  constexpr DWORD kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::u16string own = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      for (DWORD i = 1; i <= kRounds; ++i) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(key_, own.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS ||
            RegSetValueExW(key_, own.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != ERROR_SUCCESS)
          ++failures;
        DWORD back = 0, size = 4;
        if (RegQueryValueExW(key_, own.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size) !=
                ERROR_SUCCESS ||
            back != i)
          ++failures;
        RegCloseKey(k);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  DWORD subKeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, static_cast<DWORD>(kThreads));
  EXPECT_EQ(values, static_cast<DWORD>(kThreads));
}

}  // namespace

namespace {

using DamagedRegistry = winlayer::testing::StateRootTest;

TEST_F(DamagedRegistry, ADatabaseThatIsNotARegistryGivesAClearError) {
  {
    std::ofstream out(Root() + "/registry.db", std::ios::binary);
    out << std::string(8192, '\x5A');
  }
  HKEY k = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_BADDB);
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &k), ERROR_BADDB);
}

}  // namespace

namespace {

using Hives = winlayer::testing::StateRootTest;

// An unloaded hive's file is let go: a new file in its place loads as what it holds, not as
// the old one, and what is written lands in the new file.
TEST_F(Hives, AFileThatReplacesAnUnloadedHiveIsReadAfresh) {
  const std::string host = winlayer::HostPath(u"C:\\Hives\\user.dat");
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  auto freshFile = [&] {
    for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(host + tail);
    std::ofstream(host, std::ios::binary).flush();
  };
  freshFile();
  ASSERT_EQ(RegLoadKeyW(HKEY_USERS, u"TEMP_HIVE", u"C:\\Hives\\user.dat"), ERROR_SUCCESS);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"TEMP_HIVE\\Software\\Old", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, u"TEMP_HIVE"), ERROR_SUCCESS);

  freshFile();
  ASSERT_EQ(RegLoadKeyW(HKEY_USERS, u"TEMP_HIVE", u"C:\\Hives\\user.dat"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"TEMP_HIVE\\Software\\Old", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"TEMP_HIVE\\Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, u"TEMP_HIVE"), ERROR_SUCCESS);
  EXPECT_GT(std::filesystem::file_size(host), 0u);  // the new file holds the new key
  ASSERT_EQ(RegLoadKeyW(HKEY_USERS, u"TEMP_HIVE", u"C:\\Hives\\user.dat"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"TEMP_HIVE\\Software\\New", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, u"TEMP_HIVE"), ERROR_SUCCESS);
}

// Writes a settings key as the named user (empty: the login user).
void WriteAs(const char* user, LPCWSTR path) {
  if (*user)
    setenv("WINLAYER_USER", user, 1);
  else
    unsetenv("WINLAYER_USER");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  unsetenv("WINLAYER_USER");
}

// The walk that removing a printer makes: every profile's hive that loads, every hive under
// HKEY_USERS, then the built-in accounts.
int DeleteFromAllUsers(LPCWSTR path) {
  int deleted = 0;
  auto remove = [&](HKEY root, const std::u16string& prefix) {
    if (RegDeleteTreeW(root, (prefix + path).c_str()) == ERROR_SUCCESS) ++deleted;
  };
  HKEY list = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0, KEY_READ,
                    &list) != ERROR_SUCCESS)
    return -1;
  for (DWORD i = 0;; ++i) {
    WCHAR sid[260];
    DWORD chars = 260;
    if (RegEnumKeyExW(list, i, sid, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY profile = nullptr;
    WCHAR folder[260] = {};
    DWORD size = sizeof folder - sizeof(WCHAR);
    if (RegOpenKeyExW(list, sid, 0, KEY_READ, &profile) != ERROR_SUCCESS) continue;
    RegQueryValueExW(profile, u"ProfileImagePath", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size);
    RegCloseKey(profile);
    const std::u16string hive = std::u16string(folder) + u"\\NTUSER.DAT";
    const LSTATUS loaded = RegLoadKeyW(HKEY_USERS, u"TEMPORARY_PROFILE", hive.c_str());
    if (loaded == ERROR_SHARING_VIOLATION) continue;  // a user who is logged on: reached below
    EXPECT_EQ(loaded, ERROR_SUCCESS);
    HKEY temp = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, u"TEMPORARY_PROFILE", 0, KEY_ALL_ACCESS, &temp) == ERROR_SUCCESS) {
      remove(temp, u"");
      RegCloseKey(temp);
    }
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, u"TEMPORARY_PROFILE"), ERROR_SUCCESS);
  }
  RegCloseKey(list);
  for (DWORD i = 0;; ++i) {
    WCHAR name[260];
    DWORD chars = 260;
    if (RegEnumKeyExW(HKEY_USERS, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY user = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, name, 0, KEY_ALL_ACCESS, &user) == ERROR_SUCCESS) {
      remove(user, u"");
      RegCloseKey(user);
    }
  }
  return deleted;
}

TEST_F(Hives, RemovalReachesEveryUserOfTheMachine) {
  constexpr const WCHAR* kPrinter = u"SOFTWARE\\Maker\\Office Printer";
  WriteAs("", kPrinter);
  WriteAs("loggedoff", kPrinter);
  WriteAs("loggedon", kPrinter);
  WriteAs("nosettings", u"SOFTWARE\\Other");
  ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, winlayer::UserSid(u"loggedoff").c_str()), ERROR_SUCCESS);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, (std::u16string(u".DEFAULT\\") + kPrinter).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);

  EXPECT_EQ(DeleteFromAllUsers(kPrinter), 4);  // the logged-off hive, two logged-on users, .DEFAULT
  EXPECT_EQ(DeleteFromAllUsers(kPrinter), 0);

  // The logged-off user's hive lost the key too.
  setenv("WINLAYER_USER", "loggedoff", 1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kPrinter, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Maker", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  unsetenv("WINLAYER_USER");
}

}  // namespace

namespace {

// A thread of a program may still open keys while the program ends (a pipe server answering
// one more client as the post-print program exits); what making a store reads must outlive
// the program's static objects.
std::string g_rootAtExit;

void OpenKeysOnceStaticsAreGone() {
  winlayer::SetStateRoot(g_rootAtExit);  // drops the open stores: the next open makes one anew
  HKEY key = nullptr;
  const LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  std::_Exit(rc == ERROR_SUCCESS ? 0 : 7);
}

TEST(RegistryDeathTest, KeysOpenAfterTheProgramsStaticsAreGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered before the first registry call, so it runs after that call's statics die.
        std::atexit(OpenKeysOnceStaticsAreGone);
        const char* root = std::getenv(winlayer::kStateRootVariable);
        if (!root) std::_Exit(3);
        g_rootAtExit = std::string(root) + "/after";
        std::filesystem::create_directories(g_rootAtExit);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_READ, &key) != ERROR_SUCCESS) std::_Exit(5);
        RegCloseKey(key);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
