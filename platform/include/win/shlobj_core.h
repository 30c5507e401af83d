// Declarations of the shell's user query: whether the current user belongs to the local
// Administrators group. In the user model, that is a user named in $WINLAYER_ADMINS (names
// separated by ';', compared without case); nobody else is.
#pragma once

#include <win/base.h>

inline constexpr const char* WINLAYER_ADMINS_VARIABLE = "WINLAYER_ADMINS";

extern "C" {
BOOL WINAPI IsUserAnAdmin();
}
