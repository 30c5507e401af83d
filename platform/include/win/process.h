// Declarations of the process area of the platform layer.
#pragma once

#include <win/base.h>
