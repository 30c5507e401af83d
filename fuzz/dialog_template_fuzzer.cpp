// Fuzz target: the bytes as a dialog template of a resource library, and as the compiled
// resource image that holds such templates. A template the reader accepts is also made into a
// dialog and its controls, then destroyed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <win/windows.h>

#include "module/resources.h"
#include "user/template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<BYTE> bytes(data, data + size);
  std::string error;
  auto parsed = winlayer::user::ParseDialogTemplate(bytes, error);
  if (parsed) {
    // The accepted template reads no byte beyond `size`, so the creation reads no further.
    HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), nullptr,
                                          nullptr, 0);
    if (dlg) DestroyWindow(dlg);
  }
  auto table = winlayer::resources::ParseRes(bytes, error);
  if (table) {
    for (const auto& e : table->entries) {
      if (e.typeId == 5) {
        std::vector<BYTE> inner(e.data, e.data + e.size);
        winlayer::user::ParseDialogTemplate(inner, error);
      }
    }
  }
  return 0;
}
