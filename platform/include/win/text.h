// Declarations of the text area of the platform layer.
#pragma once

#include <win/base.h>
