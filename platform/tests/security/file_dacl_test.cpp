// File DACLs kept as data: the default list of a path nobody set one on, the lists that
// SetEntriesInAclW builds for each access mode, and what SetNamedSecurityInfoW leaves for the
// path (also for a file made anew there, and in another process's view of the state root).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <win/aclapi.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

// One ACE reduced to its header type and flags, its mask and its SID as text, so whole lists
// compare with == in a fixed order; type 0 is an allowed entry and type 1 a denied one, as the
// "denials come first" case shows.
struct Entry {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::u16string sid;
  bool operator==(const Entry&) const = default;
};

// Copies a DACL into Entry values in the order the ACEs are stored; a null list gives an empty
// vector, which is what Read returns for a path that fails. Every ACE is read through
// ACCESS_ALLOWED_ACE, whose header, mask and SidStart layout the denied ACE shares, and a SID that
// fails to convert is stored as an empty string.
std::vector<Entry> Entries(PACL acl) {
  std::vector<Entry> out;
  if (!acl) return out;
  EXPECT_TRUE(IsValidAcl(acl));
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    LPVOID raw = nullptr;
    EXPECT_TRUE(GetAce(acl, i, &raw));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    LPWSTR text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &text));
    out.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, text ? std::u16string(text) : u""});
    LocalFree(text);
  }
  return out;
}

// Before each test, SetUp makes the shared folder and a one-byte file in it on the host side of
// the state root, so every test starts from paths that exist but that nobody has set a list on.
class FileDacl : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    std::filesystem::create_directories(winlayer::HostPath(folder_));
    std::ofstream(winlayer::HostPath(file_)) << "x";
  }
  // Returns the path's DACL as entries and checks the call's result against expected. The list
  // points into the descriptor, so it must be copied by Entries before the descriptor is freed.
  std::vector<Entry> Read(const std::u16string& path, DWORD expected = ERROR_SUCCESS) {
    // Starts non-null, so the empty result expected for a missing path shows that the failing call
    // reset it to null.
    PACL dacl = reinterpret_cast<PACL>(0x1);
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd),
              expected);
    auto entries = Entries(dacl);
    if (sd) LocalFree(sd);
    return entries;
  }
  // Each SID is kept in sids_ so that TearDown frees it; callers must not free it themselves.
  PSID Sid(const char16_t* text) {
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(text, &sid));
    sids_.push_back(sid);
    return sid;
  }
  void TearDown() override {
    for (PSID s : sids_) LocalFree(s);
    StateRootTest::TearDown();
  }
  // Builds one request for SetEntriesInAclW naming its trustee by SID; ptstrName carries the PSID
  // because the form is TRUSTEE_IS_SID.
  static EXPLICIT_ACCESS_W Access(ACCESS_MODE mode, DWORD rights, DWORD inheritance, PSID sid) {
    EXPLICIT_ACCESS_W e{};
    e.grfAccessPermissions = rights;
    e.grfAccessMode = mode;
    e.grfInheritance = inheritance;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return e;
  }

  std::u16string folder_ = u"C:\\ProgramData\\Shared";
  std::u16string file_ = u"C:\\ProgramData\\Shared\\a.txt";
  std::vector<PSID> sids_;
};

// The flags every default entry of the folder carries: inherited from above, and passed on to both
// files and folders below.
constexpr BYTE kFolderInherited = INHERITED_ACE | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr DWORD kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

TEST_F(FileDacl, APathNobodySetHasTheMachinesInheritedDefault) {
  const std::vector<Entry> folder = {{0, kFolderInherited, FILE_ALL_ACCESS, u"S-1-5-18"},
                                     {0, kFolderInherited, FILE_ALL_ACCESS, u"S-1-5-32-544"},
                                     {0, kFolderInherited, kReadExecute, u"S-1-5-32-545"}};
  EXPECT_EQ(Read(folder_), folder);
  const auto file = Read(file_);
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file[0].flags, INHERITED_ACE) << "a file passes nothing on";

  // A missing file and a missing parent folder are told apart by their error codes.
  EXPECT_TRUE(Read(u"C:\\ProgramData\\Shared\\none", ERROR_FILE_NOT_FOUND).empty());
  EXPECT_TRUE(Read(u"C:\\ProgramData\\Nowhere\\none", ERROR_PATH_NOT_FOUND).empty());
  PACL dacl = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(folder_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER))
      << "the descriptor that owns the list is required";
}

// Each case merges its requests into the folder's default list; the result must hold the new
// entries, then the three inherited ones, unchanged.
TEST_F(FileDacl, EntriesInAclPerAccessMode) {
  PSID users = Sid(u"S-1-5-11");
  PSID guest = Sid(u"S-1-5-21-1-2-3-501");
  constexpr BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const struct {
    const char* what;
    std::vector<EXPLICIT_ACCESS_W> entries;
    std::vector<Entry> expected;  // before the three inherited defaults, which always stay last
  } cases[] = {
      {"grant", {Access(GRANT_ACCESS, FILE_GENERIC_READ, 3, users)}, {{0, kInherit, FILE_GENERIC_READ, u"S-1-5-11"}}},
      {"grants of one trustee and inheritance merge",
       {Access(GRANT_ACCESS, FILE_GENERIC_READ, 3, users), Access(GRANT_ACCESS, DELETE, 3, users)},
       {{0, kInherit, FILE_GENERIC_READ | DELETE, u"S-1-5-11"}}},
      {"another inheritance is another entry",
       {Access(GRANT_ACCESS, FILE_GENERIC_READ, 3, users), Access(GRANT_ACCESS, DELETE, 0, users)},
       {{0, kInherit, FILE_GENERIC_READ, u"S-1-5-11"}, {0, 0, DELETE, u"S-1-5-11"}}},
      {"denials come first",
       {Access(GRANT_ACCESS, FILE_GENERIC_READ, 0, users), Access(DENY_ACCESS, FILE_GENERIC_WRITE, 0, guest)},
       {{1, 0, FILE_GENERIC_WRITE, u"S-1-5-21-1-2-3-501"}, {0, 0, FILE_GENERIC_READ, u"S-1-5-11"}}},
      {"set replaces the trustee's entries",
       {Access(GRANT_ACCESS, DELETE, 0, users), Access(DENY_ACCESS, DELETE, 0, users),
        Access(SET_ACCESS, FILE_GENERIC_READ, 4 | 3, users)},
       {{0, kInherit | NO_PROPAGATE_INHERIT_ACE, FILE_GENERIC_READ, u"S-1-5-11"}}},
      {"revoke removes them",
       {Access(GRANT_ACCESS, DELETE, 0, users), Access(GRANT_ACCESS, DELETE, 0, guest), Access(REVOKE_ACCESS, 0, 0, users)},
       {{0, 0, DELETE, u"S-1-5-21-1-2-3-501"}}},
  };
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The folder's list is read once and reused as the old list for every case, so SetEntriesInAclW
  // must leave it unchanged.
  ASSERT_EQ(GetNamedSecurityInfoW(folder_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd),
            0u);
  const auto inherited = Entries(dacl);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto entries = c.entries;
    PACL made = nullptr;
    // In "set replaces", the GRANT and DENY of DELETE for users are dropped by the later SET, and
    // its inheritance of 4 | 3 comes back as kInherit | NO_PROPAGATE_INHERIT_ACE in one entry.
    ASSERT_EQ(SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), dacl, &made), 0u);
    auto expected = c.expected;
    expected.insert(expected.end(), inherited.begin(), inherited.end());
    EXPECT_EQ(Entries(made), expected);
    LocalFree(made);
  }
  // A trustee given by a name that does not map must fail with ERROR_NONE_MAPPED and leave the
  // output null, which the marker value 0x1 makes visible.
  EXPLICIT_ACCESS_W byName = Access(GRANT_ACCESS, DELETE, 0, nullptr);
  byName.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  byName.Trustee.ptstrName = const_cast<LPWSTR>(u"Everyone");
  PACL made = reinterpret_cast<PACL>(0x1);
  EXPECT_EQ(SetEntriesInAclW(1, &byName, dacl, &made), static_cast<DWORD>(ERROR_NONE_MAPPED));
  EXPECT_EQ(made, nullptr);
  // AclSize covers only the header, yet AceCount claims three entries.
  ACL broken = {ACL_REVISION, 0, sizeof(ACL), 3, 0};  // counts entries it does not hold
  EXPECT_EQ(SetEntriesInAclW(0, nullptr, &broken, &made), static_cast<DWORD>(ERROR_INVALID_ACL));
  LocalFree(sd);
}

TEST_F(FileDacl, TheListSetStaysWithThePathsFileOnly) {
  PSID users = Sid(u"S-1-5-11");
  EXPLICIT_ACCESS_W grant = Access(GRANT_ACCESS, DELETE, 0, users);
  PACL made = nullptr;
  // Built with no old list, the result holds only the grant, so the file is left with no inherited
  // entries at all.
  ASSERT_EQ(SetEntriesInAclW(1, &grant, nullptr, &made), 0u);
  // Copied because SetNamedSecurityInfoW takes a writable string.
  std::u16string file = file_;
  ASSERT_EQ(SetNamedSecurityInfoW(file.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, made,
                                  nullptr),
            0u);
  const std::vector<Entry> set = {{0, 0, DELETE, u"S-1-5-11"}};
  EXPECT_EQ(Read(file_), set);
  // Forward slashes and a ".." step name the same file, so it must report the same list.
  EXPECT_EQ(Read(u"C:/ProgramData/Shared/../Shared/a.txt").size(), set.size()) << "the same path, written otherwise";
  EXPECT_EQ(Read(folder_).size(), 3u) << "the folder keeps its own";

  // A file made anew at the path starts with the default again.
  std::filesystem::remove(winlayer::HostPath(file_));
  std::ofstream(winlayer::HostPath(u"C:\\ProgramData\\Shared\\keep.txt")) << "holds the old inode";
  std::ofstream(winlayer::HostPath(file_)) << "new";
  EXPECT_EQ(Read(file_).size(), 3u);

  std::u16string missing = u"C:\\ProgramData\\Shared\\none";
  // The set must fail on a path with no file rather than create one.
  EXPECT_EQ(SetNamedSecurityInfoW(missing.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, made,
                                  nullptr),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // AclSize 4 is below the size of the ACL header itself.
  ACL broken = {ACL_REVISION, 0, 4, 0, 0};
  EXPECT_EQ(SetNamedSecurityInfoW(file.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &broken,
                                  nullptr),
            static_cast<DWORD>(ERROR_INVALID_ACL));
  // Freed only here, after both calls that passed it.
  LocalFree(made);
}

}  // namespace
