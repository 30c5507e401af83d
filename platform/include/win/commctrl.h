// Declarations of the common controls of the window area: progress bars, track bars, up-down
// controls, tabs, list views, tooltips and image lists, as data with Windows' notifications.
#pragma once

#include <win/user.h>
