// The driver's trace texts begin with the function's own name; the trace sink writes nothing,
// so formatting costs nothing at run time.
#pragma once

template <typename... Args>
inline void DrvTrace(const char*, Args&&...) {}
