// Tokens, privileges, impersonation, SIDs, environment blocks, job objects and the version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

// Written into outputs and the last error before a call, so a value the call never set shows up as
// this number.
constexpr DWORD kSentinel = 0xdeadbeef;

class TokenTest : public winlayer::testing::StateRootTest {
 protected:
  // Clears WINLAYER_USER before each test, so every test starts without it set.
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv("WINLAYER_USER");
  }
  // Opens the process token with query and privilege-adjust rights by default; a failure is
  // recorded by the test and yields nullptr.
  static HANDLE ProcessToken(DWORD access = TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
    return token;
  }
  // Returns the privilege's attributes with 0x100 added when the token holds it, and 0 when it
  // does not, so a held but disabled privilege reads 0x100 and an enabled one 0x100 |
  // SE_PRIVILEGE_ENABLED. Only the LUID's LowPart is compared.
  static DWORD PrivilegeState(HANDLE token, const WCHAR* name) {
    LUID luid{};
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &luid));
    DWORD size = 0;
    // Asked with no buffer only to learn the size; its expected failure is not checked.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size));
    const auto* p = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < p->PrivilegeCount; ++i)
      if (p->Privileges[i].Luid.LowPart == luid.LowPart) return p->Privileges[i].Attributes | 0x100;
    return 0;  // not held
  }
};

// For each class: a size query, a buffer one byte short that fails and still names the full size,
// then the exact size, which must succeed and write nothing into the extra 0xCC byte.
TEST_F(TokenTest, InformationSizesAndErrorsFollowTheGetterRules) {
  HANDLE token = ProcessToken();
  for (TOKEN_INFORMATION_CLASS type : {TokenUser, TokenGroups, TokenPrivileges, TokenSessionId, TokenType,
                                       TokenElevation}) {
    SCOPED_TRACE(static_cast<int>(type));
    DWORD needed = kSentinel;
    SetLastError(kSentinel);
    EXPECT_FALSE(GetTokenInformation(token, type, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_NE(needed, kSentinel);
    std::vector<BYTE> buffer(needed + 1, 0xCC);
    DWORD got = kSentinel;
    SetLastError(kSentinel);
    EXPECT_FALSE(GetTokenInformation(token, type, buffer.data(), needed - 1, &got));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(got, needed);
    EXPECT_TRUE(GetTokenInformation(token, type, buffer.data(), needed, &got));
    EXPECT_EQ(got, needed);
    EXPECT_EQ(buffer[needed], 0xCC);  // nothing past the size it reported
  }
  // The user is the user model's, in the console session.
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text));
  EXPECT_EQ(std::u16string(text), winlayer::CurrentUserSid());
  LocalFree(text);
  DWORD session = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenSessionId, &session, sizeof session, &size));
  EXPECT_EQ(session, 1u);
  // A handle without query rights is refused.
  HANDLE adjustOnly = ProcessToken(TOKEN_ADJUST_PRIVILEGES);
  SetLastError(kSentinel);
  EXPECT_FALSE(GetTokenInformation(adjustOnly, TokenSessionId, &session, sizeof session, &size));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(adjustOnly);
  CloseHandle(token);
}

TEST_F(TokenTest, PrivilegesFollowAdministratorsMembershipAndAdjustAsDocumented) {
  const std::u16string me = winlayer::CurrentUserName();
  HANDLE plain = ProcessToken();
  EXPECT_EQ(PrivilegeState(plain, SE_BACKUP_NAME), 0u);
  TOKEN_PRIVILEGES enable{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &enable.Privileges[0].Luid));
  SetLastError(kSentinel);
  // Enabling a privilege the token does not hold still returns TRUE; only the last error,
  // ERROR_NOT_ALL_ASSIGNED, tells that nothing was assigned.
  EXPECT_TRUE(AdjustTokenPrivileges(plain, FALSE, &enable, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
  CloseHandle(plain);

  ASSERT_TRUE(winlayer::SetUserAdministrator(me, true));
  // Opened after the user became an administrator, so this token carries the extra privileges.
  HANDLE admin = ProcessToken();
  EXPECT_EQ(PrivilegeState(admin, SE_BACKUP_NAME), 0x100u);  // held, off
  EXPECT_NE(PrivilegeState(admin, SE_IMPERSONATE_NAME) & SE_PRIVILEGE_ENABLED, 0u);
  // A short buffer for the previous state changes nothing and names the size.
  TOKEN_PRIVILEGES previous{};
  DWORD needed = 0;
  SetLastError(kSentinel);
  // A previous-state buffer of 2 bytes is too short; the call changes nothing and asks for one
  // TOKEN_PRIVILEGES record.
  EXPECT_FALSE(AdjustTokenPrivileges(admin, FALSE, &enable, 2, &previous, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, sizeof(TOKEN_PRIVILEGES));
  EXPECT_EQ(PrivilegeState(admin, SE_BACKUP_NAME), 0x100u);
  // Enabled, with its old state handed back; putting that back restores it.
  EXPECT_TRUE(AdjustTokenPrivileges(admin, FALSE, &enable, sizeof previous, &previous, &needed));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(PrivilegeState(admin, SE_BACKUP_NAME), 0x100u | SE_PRIVILEGE_ENABLED);
  ASSERT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED, 0u);
  // Enabling it again changes nothing, so nothing is handed back.
  TOKEN_PRIVILEGES again{};
  EXPECT_TRUE(AdjustTokenPrivileges(admin, FALSE, &enable, sizeof again, &again, &needed));
  EXPECT_EQ(again.PrivilegeCount, 0u);
  // Passing the returned previous state back disables the privilege again.
  EXPECT_TRUE(AdjustTokenPrivileges(admin, FALSE, &previous, 0, nullptr, nullptr));
  EXPECT_EQ(PrivilegeState(admin, SE_BACKUP_NAME), 0x100u);
  LUID luid{};
  SetLastError(kSentinel);
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
  CloseHandle(admin);
}

TEST_F(TokenTest, ImpersonationGivesTheThreadAnotherUserUntilItReverts) {
  HANDLE logon = winlayer::LogOnUser(u"bob");
  ASSERT_NE(logon, nullptr);
  // The test runs on its own thread, so the impersonation never touches the test's main thread; an
  // ASSERT inside the lambda only leaves the lambda, and join still runs.
  std::thread([&] {
    HANDLE token = nullptr;
    SetLastError(kSentinel);
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);

    ASSERT_TRUE(ImpersonateLoggedOnUser(logon));
    WCHAR name[64];
    DWORD size = 64;
    ASSERT_TRUE(GetUserNameW(name, &size));
    EXPECT_EQ(std::u16string(name), u"bob");
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token));
    DWORD type = 0, level = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenType, &type, sizeof type, &size));
    ASSERT_TRUE(GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size));
    EXPECT_EQ(type, static_cast<DWORD>(TokenImpersonation));
    EXPECT_EQ(level, static_cast<DWORD>(SecurityImpersonation));
    // An identification-level copy can neither act nor become a primary token.
    HANDLE identify = nullptr, primary = nullptr;
    // An identification-level copy is refused as the source of a primary token, while the
    // impersonation-level token itself may become one.
    ASSERT_TRUE(DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityIdentification, TokenImpersonation, &identify));
    SetLastError(kSentinel);
    EXPECT_FALSE(DuplicateTokenEx(identify, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &primary));
    EXPECT_EQ(GetLastError(), ERROR_BAD_IMPERSONATION_LEVEL);
    ASSERT_TRUE(DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &primary));
    WCHAR folder[MAX_PATH];
    // With bob's primary token, the roaming folder resolves under bob's profile.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, primary, SHGFP_TYPE_CURRENT, folder), S_OK);
    EXPECT_EQ(std::u16string(folder), u"C:\\Users\\bob\\AppData\\Roaming");
    for (HANDLE h : {token, identify, primary}) CloseHandle(h);

    ASSERT_TRUE(RevertToSelf());
    size = 64;
    ASSERT_TRUE(GetUserNameW(name, &size));
    EXPECT_EQ(std::u16string(name), winlayer::CurrentUserName());
    // After RevertToSelf, the thread impersonates its own user at identification level; the final
    // revert leaves the thread without a token when it ends.
    ASSERT_TRUE(ImpersonateSelf(SecurityIdentification));
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    ASSERT_TRUE(GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size));
    EXPECT_EQ(level, static_cast<DWORD>(SecurityIdentification));
    CloseHandle(token);
    RevertToSelf();
  }).join();
  CloseHandle(logon);
}

TEST_F(TokenTest, SidTextsConvertBothWaysAndBadOnesAreRefused) {
  for (const char16_t* text : {u"S-1-5-32-544", u"S-1-1-0", u"S-1-5-21-1-2-3-1001"}) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(text, &sid)) << winlayer::ToUtf8(text);
    LPWSTR back = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &back));
    EXPECT_EQ(std::u16string(back), text);
    LocalFree(back);
    LocalFree(sid);
  }
  // Refused: an empty text, too few parts, revision 2, a non-digit, a wrong prefix, an empty part,
  // 16 sub-authorities, and 4294967296, one past the largest 32-bit value.
  for (const char16_t* bad : {u"", u"S-1", u"S-2-5-32", u"S-1-5-x", u"X-1-5-32", u"S-1-5--1",
                              u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", u"S-1-5-4294967296"}) {
    PSID sid = nullptr;
    SetLastError(kSentinel);
    EXPECT_FALSE(ConvertStringSidToSidW(bad, &sid)) << winlayer::ToUtf8(bad);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  }
}

TEST_F(TokenTest, EnvironmentBlockHoldsTheUsersVariablesAndTheCallersOnlyWhenInherited) {
  HANDLE logon = winlayer::LogOnUser(u"carol");
  ASSERT_NE(logon, nullptr);
  HKEY key = nullptr;
  const std::u16string path = winlayer::UserSid(u"carol") + u"\\Environment";
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string expand = u"%USERPROFILE%\\Work";
  // The size in bytes counts the terminator: (18 + 1) * 2 = 38 for this 18-character text.
  RegSetValueExW(key, u"WORKDIR", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                 static_cast<DWORD>((expand.size() + 1) * 2));
  RegCloseKey(key);
  // Set only in this process, so it may appear only in a block built with inherit TRUE.
  setenv("QV_CALLER_ONLY", "yes", 1);
  auto read = [&](BOOL inherit) {
    std::map<std::u16string, std::u16string> vars;
    LPVOID block = nullptr;
    EXPECT_TRUE(CreateEnvironmentBlock(&block, logon, inherit));
    // The block is a run of NUL-terminated "name=value" strings ending with an empty one; each
    // step skips a string and its NUL.
    for (auto* p = static_cast<const WCHAR*>(block); *p; p += winlayer::Length(p) + 1) {
      const std::u16string entry(p);
      vars[entry.substr(0, entry.find(u'='))] = entry.substr(entry.find(u'=') + 1);
    }
    DestroyEnvironmentBlock(block);
    return vars;
  };
  auto own = read(FALSE);
  EXPECT_EQ(own[u"USERNAME"], u"carol");
  EXPECT_EQ(own[u"USERPROFILE"], u"C:\\Users\\carol");
  // The REG_EXPAND_SZ value comes back with %USERPROFILE% expanded to carol's profile.
  EXPECT_EQ(own[u"WORKDIR"], u"C:\\Users\\carol\\Work");
  EXPECT_FALSE(own.contains(u"QV_CALLER_ONLY"));
  auto inherited = read(TRUE);
  EXPECT_EQ(inherited[u"QV_CALLER_ONLY"], u"yes");
  EXPECT_EQ(inherited[u"USERNAME"], u"carol");
  unsetenv("QV_CALLER_ONLY");
  CloseHandle(logon);
}

TEST_F(TokenTest, AProcessIsInTheJobItWasAssignedToOnly) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  SetLastError(kSentinel);
  // Only unnamed job objects are made; a named one fails with ERROR_NOT_SUPPORTED.
  EXPECT_EQ(CreateJobObjectW(nullptr, u"Named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // The test's own process stays out of jobs: a child joins, and its child inherits it.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"Local\\qv_job_test_release");
  ASSERT_NE(release, nullptr);
  std::u16string line = u"\"" + winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/kn_child") +
                        u"\" wait-event Local\\qv_job_test_release 30000";
  // CreateProcessW may write into its command line, so the text is copied into a writable,
  // NUL-terminated buffer.
  std::vector<WCHAR> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
  BOOL in = TRUE;
  ASSERT_TRUE(IsProcessInJob(child.hProcess, nullptr, &in));
  EXPECT_FALSE(in);
  ASSERT_TRUE(AssignProcessToJobObject(job, child.hProcess));
  ASSERT_TRUE(IsProcessInJob(child.hProcess, job, &in));
  EXPECT_TRUE(in);
  HANDLE other = CreateJobObjectW(nullptr, nullptr);
  ASSERT_TRUE(IsProcessInJob(child.hProcess, other, &in));
  EXPECT_FALSE(in);
  SetLastError(kSentinel);
  // A process already in a job cannot be assigned to another one; that fails with
  // ERROR_ACCESS_DENIED.
  EXPECT_FALSE(AssignProcessToJobObject(other, child.hProcess));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(IsProcessInJob(GetCurrentProcess(), nullptr, &in));
  EXPECT_FALSE(in);
  // Lets the child's wait end so it exits within the 30000 ms the test waits.
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  for (HANDLE h : {child.hProcess, child.hThread, job, other, release}) CloseHandle(h);
}

TEST_F(TokenTest, VersionRecordsOfBothSizes) {
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 2u);
  EXPECT_EQ(ex.dwBuildNumber, 9200u);
  EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  // The variable makes GetVersionExW report 5.1.2600 in place of the default 6.2.9200.
  setenv(WINLAYER_WINDOWS_VERSION_VARIABLE, "5.1.2600", 1);
  OSVERSIONINFOW plain{};
  plain.dwOSVersionInfoSize = sizeof plain;
  ASSERT_TRUE(GetVersionExW(&plain));
  EXPECT_EQ(plain.dwMajorVersion, 5u);
  EXPECT_EQ(plain.dwBuildNumber, 2600u);
  unsetenv(WINLAYER_WINDOWS_VERSION_VARIABLE);
  // One byte below the plain record's size is refused.
  plain.dwOSVersionInfoSize = sizeof plain - 1;
  SetLastError(kSentinel);
  EXPECT_FALSE(GetVersionExW(&plain));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace

namespace {

TEST_F(TokenTest, ForegroundRightGoesOnlyToRunningProcessesOutsideTheServiceSession) {
  struct Case {
    const char* session;
    DWORD process;
    BOOL result;
    DWORD error;
  };
  // A success leaves the last error at kSentinel. Id 0 and a large id, which the case expects no
  // running process to have, are refused, and session "0" denies even ASFW_ANY.
  const Case cases[] = {
      {nullptr, ASFW_ANY, TRUE, kSentinel},
      {nullptr, GetCurrentProcessId(), TRUE, kSentinel},
      {nullptr, 0, FALSE, ERROR_INVALID_PARAMETER},
      {nullptr, 0x7FFFFFF0, FALSE, ERROR_INVALID_PARAMETER},
      {"0", ASFW_ANY, FALSE, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process);
    // With no variable set, the call runs in the session it gets by default.
    if (c.session) setenv("WINLAYER_SESSION_ID", c.session, 1); else unsetenv("WINLAYER_SESSION_ID");
    SetLastError(kSentinel);
    EXPECT_EQ(AllowSetForegroundWindow(c.process), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Cleared so later tests do not run in session 0.
  unsetenv("WINLAYER_SESSION_ID");
}

}  // namespace
