// The DACL that GrantSharedFolderAccess leaves on a shared folder, and its Windows error codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <drvui/print_time.h>
#include <win/aclapi.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

// One ACE as read back: header type and flags, access mask and SID text. The defaulted == lets
// whole ordered lists be compared at once.
struct Entry {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::u16string sid;
  bool operator==(const Entry&) const = default;
};

// Read, write, execute and delete, and nothing that changes permissions or ownership.
constexpr ACCESS_MASK kModify = 0x001301BF;
// The flags of an entry inherited from the parent that applies to both files and subfolders.
constexpr BYTE kFolderInherited = INHERITED_ACE | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

class SharedFolderTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    // Creates the folder afresh for each test, so its DACL holds only the entries it inherited.
    std::filesystem::create_directories(winlayer::HostPath(folder_));
  }
  void TearDown() override {
    unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
    StateRootTest::TearDown();
  }
  // Reads the folder's DACL in order. Every ACE is read through the ACCESS_ALLOWED_ACE layout, but
  // its real type is recorded. A SID that cannot be converted gives an empty string, and a null
  // DACL gives an empty list.
  std::vector<Entry> Dacl() {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoW(folder_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd),
              0u);
    std::vector<Entry> out;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
      LPVOID raw = nullptr;
      EXPECT_TRUE(GetAce(dacl, i, &raw));
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
      LPWSTR text = nullptr;
      ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &text);
      out.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, text ? std::u16string(text) : u""});
      LocalFree(text);
    }
    LocalFree(sd);
    return out;
  }

  std::u16string folder_ = u"C:\\ProgramData\\Quorvane\\Shared";
};

TEST_F(SharedFolderTest, AuthenticatedUsersMayModifyWhatTheFolderHolds) {
  const auto before = Dacl();
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(GrantSharedFolderAccess(folder_.c_str()), 0u);
  // Expected result: one explicit allow entry for Authenticated Users, inheritable by files and
  // subfolders, but only one level deep (NO_PROPAGATE). The earlier entries follow it unchanged.
  std::vector<Entry> expected = {
      {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE, kModify,
       u"S-1-5-11"}};
  expected.insert(expected.end(), before.begin(), before.end());
  EXPECT_EQ(Dacl(), expected) << "one explicit entry before the inherited ones, which stay";
  // Confirms the earlier entries really are inherited ones, so the new entry is placed before
  // them.
  EXPECT_EQ(expected[1].flags, kFolderInherited);
  // The mask lets no one change permissions or ownership.
  EXPECT_EQ(kModify & (WRITE_DAC | WRITE_OWNER), 0u);

  // A second grant changes nothing.
  ASSERT_EQ(GrantSharedFolderAccess(folder_.c_str()), 0u);
  EXPECT_EQ(Dacl(), expected);
}

TEST_F(SharedFolderTest, FailuresAreWindowsErrorCodesAndLeaveTheListAlone) {
  const struct {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"C:\\ProgramData\\Quorvane\\Missing", ERROR_FILE_NOT_FOUND},
      {u"C:\\ProgramData\\Nowhere\\Missing", ERROR_PATH_NOT_FOUND},
      {u"", ERROR_INVALID_PARAMETER},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  // A missing leaf gives ERROR_FILE_NOT_FOUND; a missing parent gives ERROR_PATH_NOT_FOUND. An
  // empty path and a null path are both invalid parameters.
  for (const auto& c : cases) EXPECT_EQ(GrantSharedFolderAccess(c.path), c.error);

  const auto before = Dacl();
  // Hiding the module makes the grant fail with ERROR_MOD_NOT_FOUND, and the DACL must come out as
  // it was.
  setenv(WINLAYER_HIDDEN_MODULES_VARIABLE, "Advapi32.dll", 1);
  EXPECT_EQ(GrantSharedFolderAccess(folder_.c_str()), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
  EXPECT_EQ(Dacl(), before);
}

}  // namespace
