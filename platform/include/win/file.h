// Declarations of the file area of the platform layer.
#pragma once

#include <win/base.h>
