// The management service's objects, created by the COM area.
#pragma once

#include <win/com.h>

namespace winlayer::com {

bool ApartmentEntered();
// A new locator with one reference.
IUnknown* NewWbemLocator();

}  // namespace winlayer::com
