// A module linked against libpng, which the layer itself opens only when a call first needs it.
#include <png.h>

extern "C" __attribute__((visibility("default"))) unsigned WlModPngVersion() {
  return static_cast<unsigned>(png_access_version_number());
}
