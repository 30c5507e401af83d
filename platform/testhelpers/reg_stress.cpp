// Child process of the registry's multi-process test: each instance writes its own value of
// one key many times, increments one shared counter under a named mutex, and churns a shared
// sub key that its siblings create and delete at the same time. Exit code 0 when every call
// gave its result or a documented one; the first unexpected result is printed.
//
// reg_stress <worker> <iterations> <mutex name>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

int Fail(const char* what, long code) {
  std::fprintf(stderr, "reg_stress: %s: %ld\n", what, code);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage", 0);
  const int worker = std::atoi(argv[1]);
  const int iterations = std::atoi(argv[2]);
  const std::u16string mutexName = winlayer::FromUtf8(argv[3]);
  const std::u16string ownValue = u"Worker" + winlayer::FromUtf8(std::to_string(worker));

  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (!mutex) return Fail("CreateMutexW", static_cast<long>(GetLastError()));
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Stress", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr);
  if (rc != ERROR_SUCCESS) return Fail("create", rc);

  for (DWORD i = 1; i <= static_cast<DWORD>(iterations); ++i) {
    // Own value: what was written reads back.
    rc = RegSetValueExW(key, ownValue.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
    if (rc != ERROR_SUCCESS) return Fail("set own value", rc);
    DWORD back = 0, size = sizeof back;
    rc = RegQueryValueExW(key, ownValue.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size);
    if (rc != ERROR_SUCCESS || back != i) return Fail("read own value", rc == ERROR_SUCCESS ? -1 : rc);

    // Shared counter: read, add one, write, all under the named mutex.
    const DWORD wait = WaitForSingleObject(mutex, INFINITE);
    if (wait != WAIT_OBJECT_0) return Fail("wait", static_cast<long>(wait));
    DWORD counter = 0;
    size = sizeof counter;
    rc = RegQueryValueExW(key, u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return Fail("read counter", rc);
    ++counter;
    rc = RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&counter), sizeof counter);
    if (rc != ERROR_SUCCESS) return Fail("write counter", rc);
    if (!ReleaseMutex(mutex)) return Fail("ReleaseMutex", static_cast<long>(GetLastError()));

    // Churn: siblings create, fill, enumerate and delete the same sub key at once.
    HKEY churn = nullptr;
    rc = RegCreateKeyExW(key, u"Churn\\Inner", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &churn, nullptr);
    if (rc == ERROR_SUCCESS) {
      rc = RegSetValueExW(churn, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
      if (rc != ERROR_SUCCESS && rc != ERROR_KEY_DELETED) return Fail("set churn value", rc);
      RegCloseKey(churn);
    } else if (rc != ERROR_KEY_DELETED) {
      return Fail("create churn", rc);
    }
    WCHAR name[64];
    DWORD chars = 64;
    rc = RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS && rc != ERROR_NO_MORE_ITEMS) return Fail("enumerate", rc);
    rc = RegDeleteTreeW(key, u"Churn");
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return Fail("delete churn", rc);
  }
  RegCloseKey(key);
  CloseHandle(mutex);
  return 0;
}
