// Security descriptors in absolute form, access lists built entry by entry, and the access
// check of the objects whose lists the layer enforces.
#include "security/descriptor.h"

#include <algorithm>
#include <cstring>

#include <win/windows.h>

#include "security/security_internal.h"

namespace {

// Room must hold the 8-byte SID header and then 4 bytes per sub-authority; for example, a SID with
// 2 sub-authorities needs 16 bytes. The revision byte and the count byte are checked before the
// count is used.
bool ValidSid(const BYTE* sid, std::size_t room) {
  return room >= 8 && sid[0] == SID_REVISION && sid[1] <= SID_MAX_SUB_AUTHORITIES && room >= 8u + 4u * sid[1];
}

// Each generic right becomes its file-specific rights, and MAXIMUM_ALLOWED is dropped with nothing
// put in its place; for example, GENERIC_READ | DELETE becomes FILE_GENERIC_READ | DELETE. The
// access check and the ACE masks both pass through this mapping, so they compare like with like.
DWORD MapGeneric(DWORD mask) {
  DWORD out = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (mask & GENERIC_READ) out |= FILE_GENERIC_READ;
  if (mask & GENERIC_WRITE) out |= FILE_GENERIC_WRITE;
  if (mask & GENERIC_EXECUTE) out |= FILE_GENERIC_EXECUTE;
  if (mask & GENERIC_ALL) out |= FILE_ALL_ACCESS;
  return out;
}

// The end of the entries of a valid list.
std::size_t UsedBytes(const ACL* acl) {
  const auto* bytes = reinterpret_cast<const BYTE*>(acl);
  // Each entry's AceSize is trusted as it stands, so callers run IsValidAcl first, as CopyDacl and
  // AddAccessAllowedAce do.
  std::size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    ACE_HEADER h;
    std::memcpy(&h, bytes + at, sizeof h);
    at += h.AceSize;
  }
  return at;
}

}  // namespace

namespace winlayer::security {

// Layout: a revision byte, a sub-authority count byte, the 6-byte authority, then each RID as 4
// bytes in host byte order. Two RIDs give a 16-byte SID.
std::vector<BYTE> MakeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> rids) {
  std::vector<BYTE> sid(8 + 4 * rids.size());
  sid[0] = SID_REVISION;
  sid[1] = static_cast<BYTE>(rids.size());
  std::memcpy(&sid[2], authority.Value, 6);
  std::size_t i = 8;
  for (DWORD rid : rids) {
    std::memcpy(&sid[i], &rid, 4);
    i += 4;
  }
  return sid;
}

// With no token, the result is an empty identity, which matches no entry. The copy is taken under
// the token's lock, so the user and the groups come from one state of the token.
Identity CallerIdentity() {
  Identity who;
  auto token = EffectiveToken();
  if (!token) return who;
  std::lock_guard guard(token->lock);
  who.userSid = token->userSid;
  for (const auto& g : token->groups) who.groups.emplace_back(g.sid, g.attributes);
  return who;
}

// Only absolute descriptors are accepted. A null descriptor, or one without SE_DACL_PRESENT, gets
// the fallback. A DACL that is present but null becomes nullopt. Otherwise only the bytes up to
// the last entry are copied.
bool CopyDacl(const void* descriptor, const std::vector<BYTE>& fallback, std::optional<std::vector<BYTE>>& out) {
  if (!descriptor) {
    out = fallback;
    return true;
  }
  SECURITY_DESCRIPTOR sd;
  std::memcpy(&sd, descriptor, sizeof sd);
  if (sd.Revision != SECURITY_DESCRIPTOR_REVISION || (sd.Control & SE_SELF_RELATIVE)) return false;
  if (!(sd.Control & SE_DACL_PRESENT)) {
    out = fallback;
    return true;
  }
  if (!sd.Dacl) {
    out.reset();
    return true;
  }
  if (!IsValidAcl(sd.Dacl)) return false;
  const auto* bytes = reinterpret_cast<const BYTE*>(sd.Dacl);
  out = std::vector<BYTE>(bytes, bytes + UsedBytes(sd.Dacl));
  // The copy's size is what it holds, so that a later reader never runs past it.
  const WORD size = static_cast<WORD>(out->size());
  // Offset 2 is AclSize, after the revision byte and the padding byte. For example, a list
  // declared as 1024 bytes that holds two 20-byte entries is stored as 48 bytes with AclSize 48.
  std::memcpy(out->data() + 2, &size, sizeof size);
  return true;
}

// Each entry needs 8 bytes (header and mask) plus its SID. Every SID is 8+4n bytes long, so the
// total stays a multiple of 4 and InitializeAcl's rounding down loses nothing.
std::vector<BYTE> DefaultObjectDacl(const std::vector<BYTE>& creatorSid) {
  struct Entry {
    DWORD mask;
    std::vector<BYTE> sid;
  };
  const std::vector<Entry> entries = {
      {FILE_ALL_ACCESS, MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID})},
      {FILE_ALL_ACCESS, MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS})},
      {FILE_ALL_ACCESS, creatorSid},
      {FILE_GENERIC_READ, MakeSid(SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID})},
  };
  std::size_t size = sizeof(ACL);
  for (const auto& e : entries) size += 8 + e.sid.size();
  std::vector<BYTE> acl(size);
  InitializeAcl(reinterpret_cast<PACL>(acl.data()), static_cast<DWORD>(size), ACL_REVISION);
  for (const auto& e : entries)
    AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, e.mask,
                        const_cast<BYTE*>(e.sid.data()));
  return acl;
}

// Entries are read in order, and rights accumulate from allow entries. A matching deny entry
// refuses the request only if it covers a wanted right that no earlier entry has granted yet. For
// example, with "allow user read" followed by "deny Everyone write", a request for read and write
// fails at the second entry. Put the deny entry after an allow entry that grants both, and the
// request succeeds.
bool AccessAllowed(const std::optional<std::vector<BYTE>>& dacl, const Identity& who, DWORD desired) {
  if (!dacl) return true;
  if (dacl->size() < sizeof(ACL)) return false;
  const DWORD wanted = MapGeneric(desired);
  auto matches = [&](const BYTE* sid, std::size_t room, bool forDeny) {
    auto same = [&](const std::vector<BYTE>& s) { return s.size() <= room && std::memcmp(s.data(), sid, s.size()) == 0 && ValidSid(sid, room) && s.size() == 8u + 4u * sid[1]; };
    if (same(who.userSid)) return true;
    for (const auto& [g, attributes] : who.groups) {
      // A group counts only if it is enabled or deny-only. A deny-only group can match deny
      // entries but never allow entries.
      if (!(attributes & SE_GROUP_ENABLED) && !(attributes & SE_GROUP_USE_FOR_DENY_ONLY)) continue;
      if ((attributes & SE_GROUP_USE_FOR_DENY_ONLY) && !forDeny) continue;
      if (same(g)) return true;
    }
    return false;
  };
  ACL header;
  std::memcpy(&header, dacl->data(), sizeof header);
  const BYTE* bytes = dacl->data();
  // The walk stops at whichever comes first, the stated AclSize or the bytes actually held, so a
  // size larger than the copy is never followed.
  const std::size_t end = std::min<std::size_t>(header.AclSize, dacl->size());
  DWORD granted = 0;
  std::size_t at = sizeof(ACL);
  for (WORD i = 0; i < header.AceCount && at + 8 <= end; ++i) {
    ACE_HEADER h;
    std::memcpy(&h, bytes + at, sizeof h);
    if (h.AceSize < 8 || at + h.AceSize > end) return false;
    DWORD mask;
    std::memcpy(&mask, bytes + at + 4, 4);
    mask = MapGeneric(mask);
    const BYTE* sid = bytes + at + 8;
    const std::size_t room = h.AceSize - 8u;
    // Inherit-only entries apply to children, not to this object, so they neither grant nor deny
    // here.
    if (!(h.AceFlags & INHERIT_ONLY_ACE)) {
      if (h.AceType == ACCESS_DENIED_ACE_TYPE && matches(sid, room, true) && (mask & wanted & ~granted)) return false;
      if (h.AceType == ACCESS_ALLOWED_ACE_TYPE && matches(sid, room, false)) granted |= mask;
    }
    if ((wanted & ~granted) == 0) return true;
    at += h.AceSize;
  }
  return (wanted & ~granted) == 0;
}

}  // namespace winlayer::security

extern "C" {

// The result is an absolute descriptor with no control bits, so it has no DACL, owner or group.
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (!pSecurityDescriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  SECURITY_DESCRIPTOR sd{};
  sd.Revision = SECURITY_DESCRIPTOR_REVISION;
  std::memcpy(pSecurityDescriptor, &sd, sizeof sd);
  return TRUE;
}

// Only the pointer is stored, so the caller's ACL must outlive the descriptor. Passing "present"
// with a null pDacl gives a NULL DACL, which CopyDacl turns into nullopt.
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                                      BOOL bDaclDefaulted) {
  if (!pSecurityDescriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SECURITY_DESCRIPTOR sd;
  std::memcpy(&sd, pSecurityDescriptor, sizeof sd);
  if (sd.Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  if (sd.Control & SE_SELF_RELATIVE) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  sd.Control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (bDaclPresent) {
    sd.Control |= SE_DACL_PRESENT;
    if (bDaclDefaulted) sd.Control |= SE_DACL_DEFAULTED;
    sd.Dacl = pDacl;
  } else {
    sd.Dacl = nullptr;
  }
  std::memcpy(pSecurityDescriptor, &sd, sizeof sd);
  return TRUE;
}

BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
  // Revisions ACL_REVISION and 4 are accepted. The size must fit the WORD AclSize.
  if (!pAcl || (dwAclRevision != ACL_REVISION && dwAclRevision != 4) || nAclLength > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (nAclLength < sizeof(ACL)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The size is rounded down to a multiple of 4; for example, 30 becomes 28. The list starts with
  // no entries.
  ACL header{static_cast<BYTE>(dwAclRevision), 0, static_cast<WORD>(nAclLength & ~3u), 0, 0};
  std::memcpy(pAcl, &header, sizeof header);
  return TRUE;
}

// The new allow entry, with no flags, is appended right after the entries already present. If it
// does not fit within AclSize, the list is left unchanged and ERROR_ALLOTTED_SPACE_EXCEEDED is
// returned.
BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  if (!pAcl || !IsValidAcl(pAcl)) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  if (dwAceRevision < ACL_REVISION || dwAceRevision > 4) {
    SetLastError(ERROR_REVISION_MISMATCH);
    return FALSE;
  }
  if (!pSid || !IsValidSid(pSid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const DWORD sidBytes = GetLengthSid(pSid);
  const std::size_t used = UsedBytes(pAcl);
  const std::size_t aceBytes = 8 + sidBytes;
  if (used + aceBytes > pAcl->AclSize) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  auto* bytes = reinterpret_cast<BYTE*>(pAcl);
  ACE_HEADER h{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(aceBytes)};
  std::memcpy(bytes + used, &h, sizeof h);
  std::memcpy(bytes + used + 4, &AccessMask, 4);
  std::memcpy(bytes + used + 8, pSid, sidBytes);
  ++pAcl->AceCount;
  return TRUE;
}

}  // extern "C"
