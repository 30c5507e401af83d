// File and folder DACLs as data: one record per path under <root>/security/dacl, named by a
// hash of the path and holding the path itself (a hash collision is then no match) and the
// identity of the file it was set on (device, inode and, where the file system keeps it, birth
// time), so a file made anew at that path does not inherit an old list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <win/aclapi.h>
#include <win/layer.h>
#include <win/windows.h>

#include "security/security_internal.h"

namespace {

// Every record starts with this fixed 8-byte tag, and Load ignores any file that does not.
constexpr char kMagic[8] = {'Q', 'V', 'D', 'A', 'C', 'L', '1', 0};
constexpr std::size_t kMaxAclBytes = 0xFFFF;  // AclSize is a WORD
// This caps the path length read from a record, so a damaged length field cannot make Load
// allocate a huge string.
constexpr std::size_t kMaxStoredPath = 32768;

// The file a list belongs to.
struct Identity {
  // Birth stays 0 where the file system reports no birth time. In that case only the device and
  // inode tell a file made anew apart.
  uint64_t device = 0, inode = 0, birth = 0;
  bool folder = false;
  // Folder is left out because it follows from the same file and only picks the default list.
  bool operator==(const Identity& o) const { return device == o.device && inode == o.inode && birth == o.birth; }
};

// When nullDacl is set, the object has a NULL DACL (everyone may do everything) and acl is empty.
// isProtected becomes SE_DACL_PROTECTED when the list is read back.
struct Stored {
  bool nullDacl = false;
  bool isProtected = false;
  std::vector<BYTE> acl;
};

std::string StoreFolder() { return winlayer::StateRoot() + "/security/dacl"; }

// The name is the 64-bit hash printed as 16 hex digits. Two paths can share a name, and Load tells
// them apart by the path stored inside.
std::string RecordPath(const std::string& hostPath) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : hostPath) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return StoreFolder() + "/" + name;
}

// The object's host path, with its file's identity; the Windows error when it does not exist.
DWORD Locate(LPCWSTR windowsPath, std::string& hostPath, Identity& id) {
  if (!windowsPath || !*windowsPath) return ERROR_INVALID_PARAMETER;
  std::error_code ec;
  // Relative Windows paths resolve against the host's current directory.
  std::filesystem::path p = std::filesystem::absolute(winlayer::HostPath(windowsPath), ec);
  if (ec) return ERROR_INVALID_NAME;
  hostPath = p.lexically_normal().string();
  while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
  struct statx sx {};
  // Flags 0 makes statx follow a final symbolic link, so the identity is the target's. The device
  // combines major and minor, with major in the high 32 bits.
  if (statx(AT_FDCWD, hostPath.c_str(), 0, STATX_INO | STATX_TYPE | STATX_BTIME, &sx) == 0) {
    id.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    id.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME)
      id.birth = static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec;
    id.folder = S_ISDIR(sx.stx_mode);
    return ERROR_SUCCESS;
  }
  // When the object is missing, an existing parent gives ERROR_FILE_NOT_FOUND and a missing parent
  // gives ERROR_PATH_NOT_FOUND, as Windows distinguishes them.
  struct stat parent;
  const std::string folder = std::filesystem::path(hostPath).parent_path().string();
  return stat(folder.c_str(), &parent) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// This reads the raw bytes in host byte order, which is the order Save writes them in.
template <class T>
bool ReadValue(std::istream& in, T& value) {
  return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

// Fields are read in Save's order: the tag, the device, inode and birth, the path length and path,
// the flags, and the ACL length and bytes. Any short read, a different path (a hash collision), a
// different file identity or an invalid list returns nullopt, and callers then fall back to the
// default list.
std::optional<Stored> Load(const std::string& hostPath, const Identity& id) {
  std::ifstream in(RecordPath(hostPath), std::ios::binary);
  if (!in) return std::nullopt;
  char magic[8];
  Identity stored;
  uint32_t pathBytes = 0, flags = 0, aclBytes = 0;
  if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return std::nullopt;
  if (!ReadValue(in, stored.device) || !ReadValue(in, stored.inode) || !ReadValue(in, stored.birth) ||
      !ReadValue(in, pathBytes) || pathBytes > kMaxStoredPath)
    return std::nullopt;
  std::string path(pathBytes, '\0');
  // A path mismatch means another path hashed to the same record name.
  if (!in.read(path.data(), pathBytes) || path != hostPath) return std::nullopt;
  // A mismatch here means the file at this path was replaced after its list was set, so the old
  // list no longer applies.
  if (!(stored == id)) return std::nullopt;
  if (!ReadValue(in, flags) || !ReadValue(in, aclBytes) || aclBytes > kMaxAclBytes) return std::nullopt;
  Stored s;
  s.nullDacl = flags & 1;
  s.isProtected = flags & 2;
  s.acl.resize(aclBytes);
  if (aclBytes && !in.read(reinterpret_cast<char*>(s.acl.data()), aclBytes)) return std::nullopt;
  // A NULL DACL has no list to check. Any other stored list must pass IsValidAcl before it is
  // handed out.
  if (!s.nullDacl && !IsValidAcl(reinterpret_cast<PACL>(s.acl.data()))) return std::nullopt;
  return s;
}

// The record is written to a temporary file named with the process id, so two processes never
// write to the same temporary file. The rename then replaces the record in one step. If the folder
// cannot be created, the write fails at flush and false is returned.
bool Save(const std::string& hostPath, const Identity& id, const Stored& s) {
  std::error_code ec;
  std::filesystem::create_directories(StoreFolder(), ec);
  const std::string target = RecordPath(hostPath);
  const std::string temporary = target + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const uint32_t pathBytes = static_cast<uint32_t>(hostPath.size());
    const uint32_t flags = (s.nullDacl ? 1u : 0u) | (s.isProtected ? 2u : 0u);
    const uint32_t aclBytes = static_cast<uint32_t>(s.acl.size());
    out.write(kMagic, sizeof kMagic);
    out.write(reinterpret_cast<const char*>(&id.device), sizeof id.device);
    out.write(reinterpret_cast<const char*>(&id.inode), sizeof id.inode);
    out.write(reinterpret_cast<const char*>(&id.birth), sizeof id.birth);
    out.write(reinterpret_cast<const char*>(&pathBytes), sizeof pathBytes);
    out.write(hostPath.data(), pathBytes);
    out.write(reinterpret_cast<const char*>(&flags), sizeof flags);
    out.write(reinterpret_cast<const char*>(&aclBytes), sizeof aclBytes);
    out.write(reinterpret_cast<const char*>(s.acl.data()), aclBytes);
    if (!out.flush()) {
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  // Readers in other processes see the old record or the new one, never half of one.
  std::filesystem::rename(temporary, target, ec);
  if (ec) std::filesystem::remove(temporary, ec);
  return !ec;
}

// This is an entry held as separate fields while lists are edited. The SID's length follows from
// the vector.
struct Ace {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::vector<BYTE> sid;
};

// The list is laid out with revision ACL_REVISION and each entry sized exactly. For example, three
// entries with 12-, 16- and 16-byte SIDs give 8 + 20 + 24 + 24 = 76 bytes. A list over the WORD
// limit comes back empty, and callers treat that as a failure.
std::vector<BYTE> BuildAcl(const std::vector<Ace>& aces) {
  std::size_t size = sizeof(ACL);
  for (const Ace& a : aces) size += 8 + a.sid.size();
  if (size > kMaxAclBytes) return {};
  std::vector<BYTE> bytes(size, 0);
  ACL header{ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(aces.size()), 0};
  std::memcpy(bytes.data(), &header, sizeof header);
  std::size_t at = sizeof(ACL);
  for (const Ace& a : aces) {
    ACE_HEADER h{a.type, a.flags, static_cast<WORD>(8 + a.sid.size())};
    std::memcpy(&bytes[at], &h, sizeof h);
    std::memcpy(&bytes[at + 4], &a.mask, 4);
    std::memcpy(&bytes[at + 8], a.sid.data(), a.sid.size());
    at += h.AceSize;
  }
  return bytes;
}

// The machine's default for a path nobody set a list on.
std::vector<BYTE> DefaultAcl(bool folder) {
  // Each entry is marked inherited, so SetEntriesInAclW keeps it after the explicit entries. On
  // folders the entries also pass to files and subfolders. The system and Administrators get
  // everything, and Users get read and execute.
  const BYTE flags = INHERITED_ACE | (folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0);
  return BuildAcl({
      {ACCESS_ALLOWED_ACE_TYPE, flags, FILE_ALL_ACCESS, winlayer::security::MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID})},
      {ACCESS_ALLOWED_ACE_TYPE, flags, FILE_ALL_ACCESS,
       winlayer::security::MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS})},
      {ACCESS_ALLOWED_ACE_TYPE, flags, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
       winlayer::security::MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS})},
  });
}

// The list must already have passed IsValidAcl, because GetAce's result is used without a check.
// Each entry's SID is everything after its 8-byte header and mask.
std::vector<Ace> ParseAcl(PACL acl) {
  std::vector<Ace> aces;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    LPVOID raw = nullptr;
    GetAce(acl, i, &raw);
    const auto* bytes = static_cast<const BYTE*>(raw);
    ACE_HEADER h;
    std::memcpy(&h, bytes, sizeof h);
    Ace a{h.AceType, h.AceFlags, 0, std::vector<BYTE>(bytes + 8, bytes + h.AceSize)};
    std::memcpy(&a.mask, bytes + 4, 4);
    aces.push_back(std::move(a));
  }
  return aces;
}

// This applies the same rule as ValidSid in descriptor.cpp: a header, a bounded sub-authority
// count, and room for every sub-authority.
bool ValidSidBytes(const BYTE* sid, std::size_t room) {
  return room >= 8 && sid[0] == SID_REVISION && sid[1] <= SID_MAX_SUB_AUTHORITIES &&
         room >= 8u + 4u * sid[1];
}

}  // namespace

extern "C" {

BOOL WINAPI IsValidAcl(PACL pAcl) {
  if (!pAcl) return FALSE;
  ACL header;
  std::memcpy(&header, pAcl, sizeof header);
  // Revisions 2 through 4 are accepted. The stated size must at least cover the header.
  if (header.AclRevision < 2 || header.AclRevision > 4 || header.AclSize < sizeof(ACL)) return FALSE;
  const auto* bytes = reinterpret_cast<const BYTE*>(pAcl);
  std::size_t at = sizeof(ACL);
  for (WORD i = 0; i < header.AceCount; ++i) {
    if (at + sizeof(ACE_HEADER) > header.AclSize) return FALSE;
    ACE_HEADER h;
    std::memcpy(&h, bytes + at, sizeof h);
    if (h.AceSize < sizeof(ACE_HEADER) || at + h.AceSize > header.AclSize) return FALSE;
    // For allow and deny entries, the SID must fit in the entry. Other entry types are checked for
    // size only.
    if ((h.AceType == ACCESS_ALLOWED_ACE_TYPE || h.AceType == ACCESS_DENIED_ACE_TYPE) &&
        (h.AceSize < 8 || !ValidSidBytes(bytes + at + 8, h.AceSize - 8u)))
      return FALSE;
    at += h.AceSize;
  }
  return TRUE;
}

// The walk skips the earlier entries by their AceSize. This is safe to do once IsValidAcl has
// bounded each of them.
BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
  if (!pAcl || !pAce || !IsValidAcl(pAcl) || dwAceIndex >= pAcl->AceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* bytes = reinterpret_cast<BYTE*>(pAcl);
  std::size_t at = sizeof(ACL);
  for (DWORD i = 0; i < dwAceIndex; ++i) {
    ACE_HEADER h;
    std::memcpy(&h, bytes + at, sizeof h);
    at += h.AceSize;
  }
  *pAce = bytes + at;
  return TRUE;
}

DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   PSID* ppsidOwner, PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                   PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  // All outputs are cleared first, so on any error the caller holds no stale pointers.
  if (ppsidOwner) *ppsidOwner = nullptr;
  if (ppsidGroup) *ppsidGroup = nullptr;
  if (ppDacl) *ppDacl = nullptr;
  if (ppSacl) *ppSacl = nullptr;
  if (ppSecurityDescriptor) *ppSecurityDescriptor = nullptr;
  if (!pObjectName || !ppSecurityDescriptor) return ERROR_INVALID_PARAMETER;
  if (ObjectType != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
  // Only the DACL is kept. Owner, group and SACL requests get ERROR_NOT_SUPPORTED.
  if (SecurityInfo & ~(DACL_SECURITY_INFORMATION)) return ERROR_NOT_SUPPORTED;
  try {
    std::string host;
    Identity id;
    if (DWORD error = Locate(pObjectName, host, id); error != ERROR_SUCCESS) return error;
    Stored s;
    // With no matching record, the default list for a file or folder is used.
    if (auto stored = Load(host, id)) s = *stored;
    else s.acl = DefaultAcl(id.folder);
    // The descriptor is one self-relative block: the header, then the list at offset sizeof
    // header. Callers free it with LocalFree. Requesting nothing gives a block with no DACL
    // present.
    const std::size_t size = sizeof(SECURITY_DESCRIPTOR_RELATIVE) + s.acl.size();
    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size));
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    SECURITY_DESCRIPTOR_RELATIVE sd{};
    sd.Revision = 1;
    sd.Control = SE_SELF_RELATIVE;
    if (SecurityInfo & DACL_SECURITY_INFORMATION) {
      sd.Control |= SE_DACL_PRESENT | (s.isProtected ? SE_DACL_PROTECTED : 0);
      // A NULL DACL is reported as present with offset 0, and *ppDacl stays null.
      if (!s.nullDacl) {
        sd.Dacl = sizeof sd;
        std::memcpy(block + sizeof sd, s.acl.data(), s.acl.size());
        if (ppDacl) *ppDacl = reinterpret_cast<PACL>(block + sizeof sd);
      }
    }
    std::memcpy(block, &sd, sizeof sd);
    *ppSecurityDescriptor = block;
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl) {
  if (!pObjectName || ObjectType != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
  constexpr SECURITY_INFORMATION kKept =
      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
  if (SecurityInfo & ~kKept) return ERROR_NOT_SUPPORTED;
  // Without DACL_SECURITY_INFORMATION there is nothing to store, so the call succeeds and changes
  // nothing. UNPROTECTED_DACL_SECURITY_INFORMATION leaves isProtected false.
  if (!(SecurityInfo & DACL_SECURITY_INFORMATION)) return ERROR_SUCCESS;
  if (pDacl && !IsValidAcl(pDacl)) return ERROR_INVALID_ACL;
  try {
    std::string host;
    Identity id;
    if (DWORD error = Locate(pObjectName, host, id); error != ERROR_SUCCESS) return error;
    Stored s;
    s.nullDacl = pDacl == nullptr;
    s.isProtected = (SecurityInfo & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
    if (pDacl) {
      const auto* bytes = reinterpret_cast<const BYTE*>(pDacl);
      // All AclSize bytes are stored, including any free space after the last entry, so the list
      // reads back exactly as it was given.
      s.acl.assign(bytes, bytes + pDacl->AclSize);
    }
    // The record is tied to the file's current identity, so it lapses if the file is later
    // replaced.
    return Save(host, id, s) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries,
                              PACL OldAcl, PACL* NewAcl) {
  // On error, *NewAcl stays null. A count of 0 with a valid OldAcl gives a copy of that list in
  // canonical order.
  if (!NewAcl || (cCountOfExplicitEntries && !pListOfExplicitEntries)) return ERROR_INVALID_PARAMETER;
  *NewAcl = nullptr;
  if (OldAcl && !IsValidAcl(OldAcl)) return ERROR_INVALID_ACL;
  try {
    std::vector<Ace> explicitAces, inherited;
    if (OldAcl)
      for (Ace& a : ParseAcl(OldAcl)) (a.flags & INHERITED_ACE ? inherited : explicitAces).push_back(std::move(a));
    for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
      const EXPLICIT_ACCESS_W& e = pListOfExplicitEntries[i];
      if (e.Trustee.TrusteeForm == TRUSTEE_IS_NAME) return ERROR_NONE_MAPPED;
      if (e.Trustee.TrusteeForm != TRUSTEE_IS_SID || !e.Trustee.ptstrName) return ERROR_INVALID_PARAMETER;
      if (!IsValidSid(e.Trustee.ptstrName)) return ERROR_INVALID_SID;
      const auto* sidBytes = reinterpret_cast<const BYTE*>(e.Trustee.ptstrName);
      const std::vector<BYTE> sid(sidBytes, sidBytes + GetLengthSid(e.Trustee.ptstrName));
      // Only the low four bits of grfInheritance become the entry's flags.
      const BYTE flags = static_cast<BYTE>(e.grfInheritance & 0x0F);
      auto ofTrustee = [&](const Ace& a) { return a.sid == sid; };
      switch (e.grfAccessMode) {
        case NOT_USED_ACCESS:
          break;
        case REVOKE_ACCESS:
          std::erase_if(explicitAces, ofTrustee);
          break;
        case SET_ACCESS:
          // SET_ACCESS removes every explicit entry of the trustee, allow and deny alike, and then
          // adds a single allow entry.
          std::erase_if(explicitAces, ofTrustee);
          explicitAces.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, e.grfAccessPermissions, sid});
          break;
        case GRANT_ACCESS:
        case DENY_ACCESS: {
          const BYTE type = e.grfAccessMode == GRANT_ACCESS ? ACCESS_ALLOWED_ACE_TYPE : ACCESS_DENIED_ACE_TYPE;
          auto same = std::find_if(explicitAces.begin(), explicitAces.end(), [&](const Ace& a) {
            return a.type == type && a.flags == flags && a.sid == sid;
          });
          // A grant or denial with the same type, flags and trustee is merged into the existing
          // entry's mask instead of being added a second time.
          if (same != explicitAces.end())
            same->mask |= e.grfAccessPermissions;
          else
            explicitAces.push_back({type, flags, e.grfAccessPermissions, sid});
          break;
        }
        default:
          return ERROR_INVALID_PARAMETER;  // auditing belongs to the SACL
      }
    }
    // Canonical order: explicit denials, explicit grants, then what was inherited.
    std::stable_partition(explicitAces.begin(), explicitAces.end(),
                          [](const Ace& a) { return a.type == ACCESS_DENIED_ACE_TYPE; });
    std::vector<Ace> all = std::move(explicitAces);
    all.insert(all.end(), inherited.begin(), inherited.end());
    const std::vector<BYTE> bytes = BuildAcl(all);
    // An empty result means the list would exceed 65535 bytes.
    if (bytes.empty()) return ERROR_INVALID_ACL;
    // The caller frees the new list with LocalFree.
    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes.size()));
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(block, bytes.data(), bytes.size());
    *NewAcl = reinterpret_cast<PACL>(block);
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // extern "C"
