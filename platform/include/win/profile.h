// Declarations of the profile area of the platform layer.
#pragma once

#include <win/base.h>
