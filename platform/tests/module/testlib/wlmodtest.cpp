// A module that reports its entry-point notifications in the environment variable
// WLMODTEST_EVENTS ("A"/"D" process attach/detach, "t"/"u" thread attach/detach), so that a test can see them after the module is
// gone, and refuses to attach when WLMODTEST_REFUSE is set.
#include <cstdlib>
#include <string>

#include <win/types.h>

namespace {
void Note(const char* event) {
  const char* old = std::getenv("WLMODTEST_EVENTS");
  std::string events = old ? old : "";
  events += event;
  setenv("WLMODTEST_EVENTS", events.c_str(), 1);
}
// Counts the runs of the module's static initialisers in WLMODTEST_INITS: a data-file load must
// leave it alone.
struct CountInit {
  CountInit() {
    const char* old = std::getenv("WLMODTEST_INITS");
    std::string runs = old ? old : "";
    runs += "I";
    setenv("WLMODTEST_INITS", runs.c_str(), 1);
  }
} countInit;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int WlModTestAdd(int a, int b) { return a + b; }

// The handle the entry point was given at attach.
__attribute__((visibility("default"))) HINSTANCE WlModTestInstance = nullptr;

__attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == 1) {
    WlModTestInstance = instance;
    if (std::getenv("WLMODTEST_REFUSE")) return FALSE;
    Note("A");
  } else if (reason == 0) {
    Note("D");
  } else if (reason == 2) {
    Note("t");
  } else if (reason == 3) {
    Note("u");
  }
  return TRUE;
}

// An address inside the module, for looking the module up by address.
__attribute__((visibility("default"))) int WlModTestMarker = 42;

}
