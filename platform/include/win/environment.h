// Declarations of the environment area of the platform layer.
#pragma once

#include <win/base.h>
