// What the rest of the window area asks of the system menus.
#pragma once

#include <win/windows.h>

namespace winlayer::user {

// Whether the window's Close entry lets the close box close it.
bool SystemCloseEnabled(HWND hwnd);

}  // namespace winlayer::user
