// Security descriptors of kernel objects that the layer checks itself (named pipes): a copy
// of the DACL kept with the object, and the access check of a caller's identity against it.
#pragma once

#include <optional>
#include <vector>

#include <win/namedpipe.h>

namespace winlayer::security {

// Who asks for access: the user's SID and the token's groups with their attributes.
struct Identity {
  std::vector<BYTE> userSid;
  std::vector<std::pair<std::vector<BYTE>, DWORD>> groups;
};

// The identity of the calling thread (its impersonation token, else the process's).
Identity CallerIdentity();

// The DACL of a descriptor as bytes; nullopt for a NULL DACL (everyone gets everything).
// A descriptor without a DACL gets `fallback`. False for a descriptor that is not valid.
bool CopyDacl(const void* descriptor, const std::vector<BYTE>& fallback, std::optional<std::vector<BYTE>>& out);

// The default DACL of an object its creator made without a descriptor: the local system,
// Administrators and the creator get everything, everyone else may read.
std::vector<BYTE> DefaultObjectDacl(const std::vector<BYTE>& creatorSid);

// Whether the DACL grants every right in `desired` (generic rights mapped as for files).
bool AccessAllowed(const std::optional<std::vector<BYTE>>& dacl, const Identity& who, DWORD desired);

}  // namespace winlayer::security
