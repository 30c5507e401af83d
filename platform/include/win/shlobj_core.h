// Declarations of the shell's user query: whether the calling thread's user belongs to the
// local Administrators group, which the machine's state decides (winlayer::SetUserAdministrator).
#pragma once

#include <win/base.h>

extern "C" {
BOOL WINAPI IsUserAnAdmin();
}
