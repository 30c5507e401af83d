// Shared by the environment area's sources.
#pragma once

#include <optional>
#include <string>

#include <win/types.h>

namespace winlayer::environment {

// A variable of the process environment (names without case), falling back to the user
// model's Windows variables; nothing when it is not set.
std::optional<std::u16string> Lookup(std::u16string_view name);

// Copies text into a caller's buffer by the common Windows getter rule: when it fits with its
// terminator, the length without the terminator; otherwise the size needed with it, and the
// buffer untouched.
DWORD CopyOut(const std::u16string& text, WCHAR* buffer, DWORD size);

// Unix epoch in FILETIME units (100 ns since 1601).
inline constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

}  // namespace winlayer::environment
