// Declarations of the registry area of the platform layer.
#pragma once

#include <win/base.h>
