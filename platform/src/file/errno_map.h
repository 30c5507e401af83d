// Windows error codes for host errno values: the one mapping every area of the layer uses.
#pragma once

#include <string_view>

#include <win/types.h>

namespace winlayer {

// The Windows code for a failed host call. For ENOENT (and ENOTDIR) with the host path that
// failed, Windows tells a missing file (ERROR_FILE_NOT_FOUND, its folder exists) from a
// missing folder on the way (ERROR_PATH_NOT_FOUND); without a path ENOENT is a missing file.
DWORD ErrorFromErrno(int error, std::string_view hostPath = {});

// Sets the last error from errno (see ErrorFromErrno).
void SetLastErrorFromErrno(int error, std::string_view hostPath = {});

}  // namespace winlayer
