// Environment variables: getter sizes, names without case, the user model's variables and
// expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include "env_fixture.h"

namespace {

using envtest::kGuard;

class Variables : public envtest::EnvironmentTest {};

TEST_F(Variables, GetterSizes) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"WINLAYER_TEST_VAR", u"value"));
  struct Row {
    int number;
    bool buffer;
    DWORD size;
    DWORD result;
    bool written;
  };
  const Row rows[] = {
      {1, false, 0, 6, false},  // NULL, 0: the size with the terminator
      {2, true, 5, 6, false},   // one less
      {3, true, 6, 5, true},    // exact: the length without it
      {4, true, 7, 5, true},    // one more
  };
  for (const auto& r : rows) {
    WCHAR buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetEnvironmentVariableW(u"WINLAYER_TEST_VAR", r.buffer ? buffer : nullptr, r.size), r.result)
        << "row " << r.number;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
    if (r.written) {
      EXPECT_EQ(std::u16string(buffer), u"value") << "row " << r.number;
      EXPECT_EQ(buffer[r.size], kGuard) << "row " << r.number;
    } else {
      EXPECT_EQ(buffer[0], kGuard) << "row " << r.number;
    }
  }
  SetLastError(0xdeadbeef);
  WCHAR buffer[4] = {kGuard, kGuard, kGuard, kGuard};
  EXPECT_EQ(GetEnvironmentVariableW(u"WINLAYER_NO_SUCH_VAR", buffer, 4), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(buffer[0], kGuard);
}

TEST_F(Variables, NamesWithoutCaseAndHostInheritance) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"WinLayer_Mixed", u"\u00e9t\u00e9 \u4e2d"));
  WCHAR buffer[32];
  EXPECT_EQ(GetEnvironmentVariableW(u"WINLAYER_MIXED", buffer, 32), 5u);
  EXPECT_EQ(std::u16string(buffer), u"\u00e9t\u00e9 \u4e2d");
  // The host environment holds it, so child processes inherit it.
  ASSERT_NE(std::getenv("WinLayer_Mixed"), nullptr);
  EXPECT_STREQ(std::getenv("WinLayer_Mixed"), "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD");
  // Setting it under another case replaces it: one entry.
  ASSERT_TRUE(SetEnvironmentVariableW(u"WINLAYER_MIXED", u"2"));
  EXPECT_EQ(std::getenv("WinLayer_Mixed"), nullptr);
  EXPECT_EQ(GetEnvironmentVariableW(u"winlayer_mixed", buffer, 32), 1u);
  EXPECT_EQ(std::u16string(buffer), u"2");
  // NULL deletes.
  ASSERT_TRUE(SetEnvironmentVariableW(u"winlayer_MIXED", nullptr));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetEnvironmentVariableW(u"WINLAYER_MIXED", buffer, 32), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

  for (const WCHAR* bad : {u"", u"A=B"}) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetEnvironmentVariableW(bad, u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // An empty value is a value.
  ASSERT_TRUE(SetEnvironmentVariableW(u"WINLAYER_TEST_VAR", u""));
  EXPECT_EQ(GetEnvironmentVariableW(u"WINLAYER_TEST_VAR", nullptr, 0), 1u);
}

TEST_F(Variables, UserModelAnswersWhatTheHostLacks) {
  const std::u16string computer = winlayer::ComputerName();
  struct Row {
    const WCHAR* name;
    std::u16string value;
  };
  const Row rows[] = {
      {u"USERNAME", u"alice"},
      {u"USERDOMAIN", computer},
      {u"COMPUTERNAME", computer},
      {u"USERPROFILE", u"C:\\Users\\alice"},
      {u"APPDATA", u"C:\\Users\\alice\\AppData\\Roaming"},
      {u"LOCALAPPDATA", u"C:\\Users\\alice\\AppData\\Local"},
      {u"TEMP", u"C:\\Users\\alice\\AppData\\Local\\Temp"},
      {u"tmp", u"C:\\Users\\alice\\AppData\\Local\\Temp"},
      {u"PROGRAMDATA", u"C:\\ProgramData"},
      {u"ALLUSERSPROFILE", u"C:\\ProgramData"},
      {u"PUBLIC", u"C:\\Users\\Public"},
      {u"SystemRoot", u"C:\\Windows"},
      {u"WINDIR", u"C:\\Windows"},
      {u"ProgramFiles", u"C:\\Program Files"},
      {u"SystemDrive", u"C:"},
  };
  for (const auto& r : rows) {
    WCHAR buffer[MAX_PATH];
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetEnvironmentVariableW(r.name, buffer, MAX_PATH), r.value.size()) << winlayer::ToUtf8(r.name);
    EXPECT_EQ(std::u16string(buffer), r.value) << winlayer::ToUtf8(r.name);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  }
  // The host's own value wins; deleting a model variable removes it; setting brings it back.
  setenv("TEMP", "D:\\scratch", 1);
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetEnvironmentVariableW(u"TEMP", buffer, MAX_PATH), 10u);
  EXPECT_EQ(std::u16string(buffer), u"D:\\scratch");
  ASSERT_TRUE(SetEnvironmentVariableW(u"temp", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"TEMP", buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  ASSERT_TRUE(SetEnvironmentVariableW(u"TEMP", u"E:\\t"));
  EXPECT_EQ(GetEnvironmentVariableW(u"TEMP", buffer, MAX_PATH), 4u);
}

TEST_F(Variables, ExpandTable) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"WINLAYER_TEST_VAR", u"value"));
  struct Row {
    int number;
    const WCHAR* in;
    std::u16string out;
  };
  const Row rows[] = {
      {1, u"%SystemRoot%\\system32", u"C:\\Windows\\system32"},
      {2, u"%TEMP%\\<<USERNAME>>\\x", u"C:\\Users\\alice\\AppData\\Local\\Temp\\<<USERNAME>>\\x"},
      {3, u"C:\\Out\\%NOSUCHVAR%", u"C:\\Out\\%NOSUCHVAR%"},
      {4, u"100%", u"100%"},
      {5, u"%%", u"%%"},
      {6, u"a%winlayer_test_var%b%", u"avalueb%"},
      {7, u"", u""},
  };
  for (const auto& r : rows) {
    const DWORD needed = static_cast<DWORD>(r.out.size() + 1);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(ExpandEnvironmentStringsW(r.in, nullptr, 0), needed) << "row " << r.number;
    WCHAR buffer[128];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(ExpandEnvironmentStringsW(r.in, buffer, needed), needed) << "row " << r.number;
    EXPECT_EQ(std::u16string(buffer), r.out) << "row " << r.number;
    EXPECT_EQ(buffer[needed], kGuard) << "row " << r.number;
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(ExpandEnvironmentStringsW(r.in, buffer, needed - 1), needed) << "row " << r.number;
    EXPECT_EQ(buffer[needed - 1], kGuard) << "row " << r.number;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
  }
}

TEST_F(Variables, ExpandForUser) {
  const std::u16string expected = u"C:\\Users\\alice\\Documents";
  WCHAR buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  SetLastError(0xdeadbeef);
  const auto size = static_cast<DWORD>(expected.size() + 1);
  EXPECT_FALSE(ExpandEnvironmentStringsForUserW(nullptr, u"%USERPROFILE%\\Documents", buffer, size - 1));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(ExpandEnvironmentStringsForUserW(nullptr, u"%USERPROFILE%\\Documents", buffer, size));
  EXPECT_EQ(std::u16string(buffer), expected);
  EXPECT_EQ(buffer[size], kGuard);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST_F(Variables, EnvironmentBlock) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"WINLAYER_TEST_VAR", u"value"));
  ASSERT_TRUE(SetEnvironmentVariableW(u"USERPROFILE", nullptr));
  LPWSTR block = GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  std::vector<std::u16string> entries;
  for (const WCHAR* p = block; *p; p += winlayer::Length(p) + 1) entries.emplace_back(p);
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  EXPECT_NE(std::find(entries.begin(), entries.end(), u"WINLAYER_TEST_VAR=value"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), u"SystemRoot=C:\\Windows"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), u"USERNAME=alice"), entries.end());
  EXPECT_EQ(std::find_if(entries.begin(), entries.end(),
                         [](const std::u16string& e) { return e.starts_with(u"USERPROFILE="); }),
            entries.end());
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return winlayer::CompareNoCase(a.substr(0, a.find(u'=')), b.substr(0, b.find(u'='))) < 0;
  }));
}

}  // namespace
