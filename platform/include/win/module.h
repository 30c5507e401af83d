// Declarations of the module area of the platform layer.
#pragma once

#include <win/base.h>
