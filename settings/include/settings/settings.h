// Every accessor of the settings store.
#pragma once

#include <win/windows.h>
#include <settings/devmode.h>
