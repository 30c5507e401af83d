// Stands for a program outside the system, built against the platform layer only: it prints
// a REG_SZ value of HKEY_CURRENT_USER as UTF-8 and exits 0, or exits 2 when it cannot.
//
// reg_outside_reader <key path> <value name>

#include <cstdio>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::u16string path = winlayer::FromUtf8(argv[1]);
  const std::u16string name = winlayer::FromUtf8(argv[2]);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 2;
  WCHAR text[512];
  DWORD size = sizeof text - sizeof(WCHAR), type = 0;
  const LSTATUS rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return 2;
  std::fputs(winlayer::ToUtf8(std::u16string(text, size / sizeof(WCHAR))).c_str(), stdout);
  return 0;
}
