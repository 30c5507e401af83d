// Declarations of the memory area of the platform layer.
#pragma once

#include <win/base.h>
