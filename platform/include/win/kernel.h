// Declarations of the kernel area of the platform layer.
#pragma once

#include <win/base.h>
