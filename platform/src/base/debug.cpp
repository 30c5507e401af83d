// The debugger's output channel.
#include <win/base.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void WINAPI OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  const char* on = std::getenv("WINLAYER_DEBUG_OUTPUT");
  // Output goes to stderr only when WINLAYER_DEBUG_OUTPUT is set to something other than empty or
  // "0".
  if (!on || !*on || std::strcmp(on, "0") == 0) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}
