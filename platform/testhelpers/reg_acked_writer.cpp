// Child process of the registry's killed-writer and enumeration tests: sets the REG_DWORD value
// V<n> = n of HKEY_CURRENT_USER\<key> for n = first .. first+count-1 (or, with "delete",
// deletes those values) and prints each n on its own line once its call reported success.
//
// reg_acked_writer <key> <first> <count> [delete]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const bool remove = argc == 5 && std::strcmp(argv[4], "delete") == 0;
  const std::u16string path = winlayer::FromUtf8(argv[1]);
  const long first = std::atol(argv[2]);
  const long count = std::atol(argv[3]);
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return 1;
  for (long n = first; n < first + count; ++n) {
    const std::u16string name = u"V" + winlayer::FromUtf8(std::to_string(n));
    const auto value = static_cast<DWORD>(n);
    rc = remove ? RegDeleteValueW(key, name.c_str())
                : RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (rc != ERROR_SUCCESS) {
      std::fprintf(stderr, "reg_acked_writer: %ld\n", static_cast<long>(rc));
      return 1;
    }
    const std::string line = std::to_string(n) + "\n";
    if (write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  }
  RegCloseKey(key);
  return 0;
}
