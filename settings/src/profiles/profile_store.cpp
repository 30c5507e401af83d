// Printer profiles: the registry entries, the profile files and the operations over both.
#include <settings/profiles.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/settings_writer.h>
#include <win/layer.h>
#include <win/winspool.h>

namespace {

constexpr const WCHAR* kProfileSection = u"Profile";
constexpr const WCHAR* kSelectedProfile = u"Selected Profile";
constexpr const WCHAR* kCommonImported = u"Common Profiles Imported";
constexpr DWORD kPathChars = 260;

// A profile is a few hundred kilobytes at most (its largest values are two 1 MiB blocks as hex
// text); anything larger is not one of ours.
constexpr uint64_t kMaxProfileFileBytes = 8u << 20;
constexpr size_t kMaxBlockBytes = 1u << 20;
// Email bodies of 65536 characters, every line break escaped, and quotes.
constexpr size_t kMaxValueChars = 2 * 65536 + 16;
constexpr size_t kMaxBlockValueChars = 2 * (kMaxBlockBytes + 1) + 2;
constexpr size_t kMaxNameChars = 1024;

std::u16string View(const WCHAR* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return std::u16string(text, n);
}

void CopyText(WCHAR* target, size_t capacity, std::u16string_view text) {
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, target);
  std::fill(target + n, target + capacity, u'\0');
}

std::u16string Decimal(DWORD value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

std::u16string ProfilesKey(LPCWSTR printer) {
  return std::u16string(kMakerKey) + u"\\" + printer + u"\\Profiles";
}

class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool Open(const std::u16string& path, REGSAM access) {
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_) == ERROR_SUCCESS;
  }
  bool Create(const std::u16string& path) {
    return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool ReadDword(LPCWSTR printer, LPCWSTR name, LPCWSTR value, DWORD* out) {
  if (!printer || !IsUsableProfileName(name)) return false;
  Key key;
  if (!key.Open(ProfilesKey(printer) + u"\\" + name, KEY_READ)) return false;
  DWORD type = 0, data = 0, size = sizeof(data);
  if (RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(data))
    return false;
  *out = data;
  return true;
}

bool WriteDword(LPCWSTR printer, LPCWSTR name, LPCWSTR value, DWORD data) {
  if (!printer || !IsUsableProfileName(name)) return false;
  Key key;
  return key.Create(ProfilesKey(printer) + u"\\" + name) &&
         RegSetValueExW(key.get(), value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data)) ==
             ERROR_SUCCESS;
}

// Texts are counted without their terminator, which the registry stores after them; a reader
// takes the text up to its terminator or the stored length, whichever comes first.
bool SetText(HKEY key, LPCWSTR value, std::u16string_view text) {
  return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * sizeof(WCHAR))) == ERROR_SUCCESS;
}

bool GetText(HKEY key, LPCWSTR value, size_t maxChars, std::u16string* out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
      size > (maxChars + 1) * sizeof(WCHAR))
    return false;
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1, 0);
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    return false;
  std::u16string text = View(buffer.data(), size / sizeof(WCHAR));
  if (text.size() > maxChars) return false;
  *out = std::move(text);
  return true;
}

std::vector<std::u16string> SubKeyNames(LPCWSTR printer) {
  std::vector<std::u16string> names;
  Key key;
  if (!key.Open(ProfilesKey(printer), KEY_READ)) return names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[REG_MAX_KEY_NAME_CHARS + 1] = {};
    DWORD chars = REG_MAX_KEY_NAME_CHARS + 1;
    const LSTATUS status = RegEnumKeyExW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_SUCCESS) names.emplace_back(name, chars);
  }
  return names;
}

bool FileExists(LPCWSTR path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads the whole file when it is no larger than the limit.
bool ReadSmallFile(LPCWSTR path, std::string* bytes) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
            static_cast<uint64_t>(size.QuadPart) <= kMaxProfileFileBytes;
  if (ok) {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) && read == bytes->size();
  }
  CloseHandle(file);
  return ok;
}

// As the INI reader decodes a file: by its byte-order mark, else ANSI.
bool DecodeText(const std::string& bytes, std::u16string* text) {
  auto utf16 = [&](size_t start, bool little) {
    if ((bytes.size() - start) % 2) return false;
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      text->push_back(static_cast<char16_t>(little ? (a | b << 8) : (a << 8 | b)));
    }
    return true;
  };
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return utf16(2, true);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return utf16(2, false);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *text = winlayer::FromUtf8(std::string_view(bytes).substr(3));
    return true;
  }
  for (char c : bytes) text->push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return true;
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A count or size the settings read: blank, or a decimal number within the limit.
bool CountWithin(std::u16string_view value, uint64_t limit) {
  value = Trim(value);
  if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = Trim(value.substr(1, value.size() - 2));
  if (value.empty()) return true;
  if (value.size() > 10) return false;
  uint64_t number = 0;
  for (char16_t c : value) {
    if (c < u'0' || c > u'9') return false;
    number = number * 10 + (c - u'0');
  }
  return number <= limit;
}

// The largest number a count key may hold; 0 for a key that is no count.
uint64_t CountLimit(std::u16string_view key) {
  if (EqualNoCase(key, u"Number of Formats")) return 256;
  if (EqualNoCase(key, u"Number of printers") || EqualNoCase(key, u"Count")) return 1000;
  if (EqualNoCase(key, u"Silent Upload Settings Size") || EqualNoCase(key, u"Postwell Data Size"))
    return kMaxBlockBytes;
  return 0;
}

bool IsBlockKey(std::u16string_view key) {
  return EqualNoCase(key, u"Silent Upload Settings") || EqualNoCase(key, u"Postwell Data");
}

bool CheckLine(std::u16string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == u';') return true;
  if (line.front() == u'[') {
    const size_t close = line.find(u']');
    return close != std::u16string_view::npos && close <= kMaxNameChars;
  }
  const size_t equals = line.find(u'=');
  if (equals == std::u16string_view::npos) return false;
  const std::u16string_view key = Trim(line.substr(0, equals));
  const std::u16string_view value = line.substr(equals + 1);
  if (key.empty() || key.size() > kMaxNameChars) return false;
  if (value.size() > (IsBlockKey(key) ? kMaxBlockValueChars : kMaxValueChars)) return false;
  if (const uint64_t limit = CountLimit(key)) return CountWithin(value, limit);
  return true;
}

// One table per module: the header's 32-bit field cannot hold a pointer.
std::mutex gDevModeMutex;
std::map<DWORD, QuorvaneDEVMODE*> gDevModes;
std::map<QuorvaneDEVMODE*, DWORD> gDevModeHandles;

SYSTEMTIME ZeroTime() { return SYSTEMTIME{}; }

}  // namespace

DWORD ProfileDevModeHandle(QuorvaneDEVMODE* devmode) {
  if (!devmode) return 0;
  std::lock_guard lock(gDevModeMutex);
  if (auto it = gDevModeHandles.find(devmode); it != gDevModeHandles.end()) return it->second;
  const DWORD handle = static_cast<DWORD>(gDevModes.size() + 1);
  gDevModes[handle] = devmode;
  gDevModeHandles[devmode] = handle;
  return handle;
}

QuorvaneDEVMODE* ProfileDevModeFromHandle(DWORD handle) {
  std::lock_guard lock(gDevModeMutex);
  auto it = gDevModes.find(handle);
  return it == gDevModes.end() ? nullptr : it->second;
}

BOOL IsUsableProfileName(LPCWSTR name) {
  if (!name || !*name) return FALSE;
  const std::u16string_view text(name);
  if (text.size() >= kProfileNameChars) return FALSE;
  bool dotsOnly = true;
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/') return FALSE;
    if (c != u'.') dotsOnly = false;
  }
  return !dotsOnly;
}

BOOL BuildProfileHeader(ProfileHeader* header, LPCWSTR name, LPCWSTR description, QuorvaneDEVMODE* devmode) {
  if (!header) return FALSE;
  std::memset(header, 0, sizeof(*header));
  const std::u16string_view text = description ? std::u16string_view(description) : std::u16string_view();
  if (!devmode || !IsUsableProfileName(name) || text.size() >= kProfileDescriptionChars) return FALSE;
  header->ProfileVersion = kProfileVersion;
  header->DriverMajorVersion = kProfileDriverMajorVersion;
  header->DriverMinorVersion = kProfileDriverMinorVersion;
  header->DriverRevision = kProfileDriverRevision;
  header->DriverType = devmode->DriverType;
  header->ProfileType = kProfileType;
  CopyText(header->Name, kProfileNameChars, name);
  GetSystemTime(&header->Modified);
  CopyText(header->Description, kProfileDescriptionChars, text);
  header->DevMode = ProfileDevModeHandle(devmode);
  return TRUE;
}

BOOL IsValidProfileHeader(const ProfileHeader* header) {
  return header && header->ProfileVersion && header->DriverMajorVersion && header->DriverType;
}

std::u16string EscapeProfileText(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    const char16_t* piece = c == u'\n' ? u"\\n" : c == u'\r' ? u"\\r" : c == u'\\' ? u"\\\\" : nullptr;
    const size_t length = piece ? 2 : 1;
    if (out.size() + length > kProfileEscapedDescriptionChars) break;
    if (piece) out += piece;
    else out.push_back(c);
  }
  return out;
}

std::u16string UnescapeProfileText(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size() && out.size() < kProfileDescriptionChars - 1; ++i) {
    char16_t c = text[i];
    if (c == u'\\') {
      if (i + 1 == text.size()) break;
      c = text[++i];
      if (c == u'n') c = u'\n';
      else if (c == u'r') c = u'\r';
    }
    out.push_back(c);
  }
  return out;
}

BOOL IsWellFormedProfileFile(LPCWSTR file) {
  if (!file || !*file || !FileExists(file)) return FALSE;
  std::string bytes;
  std::u16string text;
  if (!ReadSmallFile(file, &bytes) || !DecodeText(bytes, &text)) return FALSE;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char16_t c = i < text.size() ? text[i] : u'\n';
    if (c == u'\r' || c == u'\n') {
      if (!CheckLine(std::u16string_view(text).substr(start, i - start))) return FALSE;
      start = i + 1;
    } else if ((c < 0x20 && c != u'\t') || c == 0x7F || c == 0xFFFE || c == 0xFFFF) {
      return FALSE;
    }
  }
  return TRUE;
}

// ---- Registry entries ----

BOOL SetLastSelectedProfile(LPCWSTR printer, LPCWSTR name) {
  if (!printer || !name) return FALSE;
  Key key;
  const std::u16string text(name);
  return key.Create(ProfilesKey(printer)) &&
         RegSetValueExW(key.get(), kSelectedProfile, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

BOOL GetLastSelectedProfile(LPCWSTR printer, LPWSTR buffer, DWORD* size) {
  if (!printer || !buffer || !size) return FALSE;
  Key key;
  DWORD type = 0;
  return key.Open(ProfilesKey(printer), KEY_READ) &&
         RegQueryValueExW(key.get(), kSelectedProfile, nullptr, &type, reinterpret_cast<BYTE*>(buffer), size) ==
             ERROR_SUCCESS &&
         type == REG_SZ;
}

DWORD IsHiddenProfile(LPCWSTR printer, LPCWSTR name) {
  DWORD value = 0;
  return ReadDword(printer, name, u"Hidden", &value) ? value : 0;
}

DWORD IsSharedProfile(LPCWSTR printer, LPCWSTR name) {
  DWORD value = 0;
  return ReadDword(printer, name, u"Shared", &value) ? value : 0;
}

BOOL HideProfile(LPCWSTR printer, LPCWSTR name, DWORD value) { return WriteDword(printer, name, u"Hidden", value); }

BOOL GetProfileFileName(LPWSTR buffer, LPCWSTR printer, LPCWSTR name) {
  if (!buffer || !printer || !IsUsableProfileName(name)) return FALSE;
  Key key;
  std::u16string path;
  if (!key.Open(ProfilesKey(printer) + u"\\" + name, KEY_READ) ||
      !GetText(key.get(), u"Filename", kPathChars - 1, &path) || path.empty())
    return FALSE;
  CopyText(buffer, kPathChars, path);
  return TRUE;
}

BOOL GetProfileWriteTimeFromRegistry(LPCWSTR printer, LPCWSTR name, FILETIME* time) {
  if (!printer || !time || !IsUsableProfileName(name)) return FALSE;
  Key key;
  SYSTEMTIME modified{};
  DWORD type = 0, size = sizeof(modified);
  return key.Open(ProfilesKey(printer) + u"\\" + name, KEY_READ) &&
         RegQueryValueExW(key.get(), u"Modified", nullptr, &type, reinterpret_cast<BYTE*>(&modified), &size) ==
             ERROR_SUCCESS &&
         type == REG_BINARY && size == sizeof(modified) && SystemTimeToFileTime(&modified, time);
}

BOOL SetCommonProfilesImported(LPCWSTR printer, DWORD value) {
  if (!printer) return FALSE;
  Key key;
  return key.Create(ProfilesKey(printer)) &&
         RegSetValueExW(key.get(), kCommonImported, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value)) == ERROR_SUCCESS;
}

BOOL WriteProfileDataToRegistry(LPCWSTR printer, LPCWSTR name, const ProfileHeader* header, DWORD shared) {
  if (!printer || !header || !IsUsableProfileName(name)) return FALSE;
  Key key;
  return key.Create(ProfilesKey(printer) + u"\\" + name) &&
         SetText(key.get(), u"Name", View(header->Name, kProfileNameChars)) &&
         RegSetValueExW(key.get(), u"Modified", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&header->Modified),
                        sizeof(header->Modified)) == ERROR_SUCCESS &&
         SetText(key.get(), u"Description", View(header->Description, kProfileDescriptionChars)) &&
         SetText(key.get(), u"Filename", View(header->Filename, kProfileFileNameChars)) &&
         RegSetValueExW(key.get(), u"Shared", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&shared),
                        sizeof(shared)) == ERROR_SUCCESS;
}

BOOL ProfileExists(LPCWSTR printer, LPCWSTR name) {
  if (!printer || !IsUsableProfileName(name)) return FALSE;
  Key key;
  return key.Open(ProfilesKey(printer) + u"\\" + name, KEY_READ);
}

std::vector<std::u16string> ListVisibleProfiles(LPCWSTR printer) {
  std::vector<std::u16string> visible;
  if (!printer) return visible;
  for (std::u16string& name : SubKeyNames(printer))
    if (!IsHiddenProfile(printer, name.c_str())) visible.push_back(std::move(name));
  return visible;
}

// ---- Files ----

BOOL GetNewProfileFileName(LPWSTR buffer, LPCWSTR printer) {
  if (!buffer || !printer || !*printer) return FALSE;
  using Getter = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  HMODULE shell = LoadLibraryW(u"Shell32.dll");
  if (!shell) return FALSE;
  WCHAR folder[kPathChars] = {};
  auto getter = reinterpret_cast<Getter>(reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHGetFolderPathW")));
  const bool found = getter && SUCCEEDED(getter(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder));
  FreeLibrary(shell);
  if (!found) return FALSE;
  std::u16string path = View(folder, kPathChars);
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += printer;
  CreateDirectoryW(path.c_str(), nullptr);
  path += u"\\Profiles";
  CreateDirectoryW(path.c_str(), nullptr);
  for (DWORD number = 0; number < 100000; ++number) {
    const std::u16string candidate = path + u"\\Profile" + Decimal(number) + u".qpf";
    if (candidate.size() >= kPathChars) return FALSE;
    if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) {
      CopyText(buffer, kPathChars, candidate);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL WriteProfileHeaderToINI(LPCWSTR file, const ProfileHeader* header, SettingsWriter* writer) {
  (void)file;
  if (!header || !writer) return FALSE;
  writer->WriteString(kProfileSection, u"Name", View(header->Name, kProfileNameChars).c_str());
  writer->WriteString(kProfileSection, u"Description",
                      EscapeProfileText(View(header->Description, kProfileDescriptionChars)).c_str());
  writer->WriteString(kProfileSection, u"Driver major version", Decimal(header->DriverMajorVersion).c_str());
  writer->WriteString(kProfileSection, u"Driver minor version", Decimal(header->DriverMinorVersion).c_str());
  writer->WriteString(kProfileSection, u"Driver revision", Decimal(header->DriverRevision).c_str());
  writer->WriteString(kProfileSection, u"Profile version", Decimal(header->ProfileVersion).c_str());
  writer->WriteString(kProfileSection, u"Driver type", Decimal(header->DriverType).c_str());
  writer->WriteString(kProfileSection, u"Profile type", Decimal(header->ProfileType).c_str());
  return TRUE;
}

void GetFileWriteTime(LPCWSTR file, SYSTEMTIME* time) {
  *time = ZeroTime();
  HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  FILETIME written{};
  if (!GetFileTime(handle, nullptr, nullptr, &written) || !FileTimeToSystemTime(&written, time)) *time = ZeroTime();
  CloseHandle(handle);
}

BOOL ReadProfileHeader(LPCWSTR file, ProfileHeader* header) {
  if (!header) return FALSE;
  const std::u16string path = file ? View(file, kPathChars) : std::u16string();
  std::memset(header, 0, sizeof(*header));
  CopyText(header->Filename, kProfileFileNameChars, path);
  if (!IsWellFormedProfileFile(path.c_str())) return FALSE;
  // Read beyond the fields so that a name or description that does not fit is refused, not cut.
  std::vector<WCHAR> text(kProfileEscapedDescriptionChars + 2, 0);
  const auto read = [&](LPCWSTR key) {
    std::fill(text.begin(), text.end(), u'\0');
    GetPrivateProfileStringW(kProfileSection, key, u"", text.data(), static_cast<DWORD>(text.size()), path.c_str());
    return std::u16string(text.data());
  };
  const std::u16string name = read(u"Name");
  const std::u16string description = read(u"Description");
  if (!name.empty() && !IsUsableProfileName(name.c_str())) return FALSE;
  if (description.size() > kProfileEscapedDescriptionChars) return FALSE;
  const auto number = [&](LPCWSTR key) {
    return static_cast<DWORD>(GetPrivateProfileIntW(kProfileSection, key, 0, path.c_str()));
  };
  CopyText(header->Name, kProfileNameChars, name);
  CopyText(header->Description, kProfileDescriptionChars, UnescapeProfileText(description));
  header->DriverMajorVersion = number(u"Driver major version");
  header->DriverMinorVersion = number(u"Driver minor version");
  header->DriverRevision = number(u"Driver revision");
  header->ProfileVersion = number(u"Profile version");
  header->DriverType = number(u"Driver type");
  header->ProfileType = number(u"Profile type");
  GetFileWriteTime(path.c_str(), &header->Modified);
  return TRUE;
}

BOOL IsUsableProfileFile(LPCWSTR file) {
  ProfileHeader header{};
  return ReadProfileHeader(file, &header) && IsValidProfileHeader(&header) && IsUsableProfileName(header.Name) &&
         IsSettingsFile(file);
}

// ---- Operations ----

void DeleteMissingProfiles(LPCWSTR printer) {
  if (!printer) return;
  // The names first: deleting while enumerating would skip the entry after each removed one.
  for (const std::u16string& name : SubKeyNames(printer)) {
    WCHAR file[kPathChars] = {};
    if (!GetProfileFileName(file, printer, name.c_str()) || !FileExists(file)) {
      DeleteProfileEx(printer, name.c_str(), TRUE);
      continue;
    }
    if (!IsSharedProfile(printer, name.c_str())) continue;
    WCHAR inside[kProfileNameChars] = {};
    GetPrivateProfileStringW(kProfileSection, u"Name", u"", inside, kProfileNameChars, file);
    if (name != inside) {
      Key key;
      if (key.Open(ProfilesKey(printer), KEY_READ | KEY_WRITE)) RegDeleteTreeW(key.get(), name.c_str());
    }
  }
}

BOOL ReadCommonProfileDirectory(LPCWSTR printer) {
  if (!printer) return FALSE;
  DeleteMissingProfiles(printer);
  std::u16string printerName(printer);
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(printerName.data(), &handle, &defaults)) return FALSE;
  WCHAR dataFile[kSettingsPathChars] = {};
  const BOOL found = GetDataFile(handle, dataFile, nullptr);
  ClosePrinter(handle);
  if (!found) return FALSE;
  WCHAR folder[kPathChars] = {};
  GetPrivateProfileStringW(u"Default Settings", u"Common Profile Directory", u"", folder, kPathChars, dataFile);
  std::u16string directory = View(folder, kPathChars);
  if (directory.empty()) return FALSE;
  if (directory.back() != u'\\') directory += u'\\';
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((directory + u"*.qpf").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY)) continue;
      const std::u16string path = directory + View(entry.cFileName, MAX_PATH);
      if (path.size() >= kPathChars) continue;
      ProfileHeader header{};
      // A file whose name could not be a key (or that is not a profile at all) is passed over.
      if (!ReadProfileHeader(path.c_str(), &header) || !IsValidProfileHeader(&header) ||
          !IsUsableProfileName(header.Name))
        continue;
      FILETIME registered{}, written{};
      if (ProfileExists(printer, header.Name) && GetProfileWriteTimeFromRegistry(printer, header.Name, &registered) &&
          SystemTimeToFileTime(&header.Modified, &written) && CompareFileTime(&written, &registered) > 0)
        HideProfile(printer, header.Name, 0);
      WriteProfileDataToRegistry(printer, header.Name, &header, 1);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  SetCommonProfilesImported(printer, 1);
  return TRUE;
}

BOOL DeleteProfileEx(LPCWSTR printer, LPCWSTR name, BOOL force) {
  if (!printer || !name || !IsUsableProfileName(name)) return FALSE;
  WCHAR file[kPathChars] = {};
  GetProfileFileName(file, printer, name);
  if (!force && file[0] && FileExists(file) && IsSharedProfile(printer, name)) {
    HideProfile(printer, name, 1);
    return FALSE;
  }
  if (file[0]) DeleteFileW(file);
  Key key;
  return key.Open(ProfilesKey(printer), KEY_READ | KEY_WRITE) &&
         RegDeleteTreeW(key.get(), name) == ERROR_SUCCESS;
}

BOOL WriteProfileFile(LPCWSTR file, const ProfileHeader* header) {
  if (!file || !header) return FALSE;
  const QuorvaneDEVMODE* devmode = ProfileDevModeFromHandle(header->DevMode);
  if (!devmode) return FALSE;
  BufferedIniWriter writer(file);
  const BOOL headerWritten = WriteProfileHeaderToINI(file, header, &writer);
  const BOOL settingsWritten = headerWritten && ExportSettingstoINIFile(devmode, file, TRUE, &writer);
  return settingsWritten && writer.Flush() ? TRUE : FALSE;
}

BOOL WriteProfileDataEntry(LPCWSTR printer, LPCWSTR name, ProfileHeader* header, LPCWSTR source) {
  if (!printer || !header || !IsUsableProfileName(name)) return FALSE;
  // A file to copy is checked before anything is registered for it; so is the record to save.
  if (source ? !IsUsableProfileFile(source) : !ProfileDevModeFromHandle(header->DevMode)) return FALSE;
  ReadCommonProfileDirectory(printer);
  WCHAR existing[kPathChars] = {};
  const bool existed = ProfileExists(printer, name) != FALSE;
  // A shared profile's file is not the user's to change: saving under its name makes an own file.
  if (existed && !IsSharedProfile(printer, name) && GetProfileFileName(existing, printer, name))
    CopyText(header->Filename, kProfileFileNameChars, View(existing, kPathChars));
  else if (!GetNewProfileFileName(header->Filename, printer))
    return FALSE;
  if (!WriteProfileDataToRegistry(printer, name, header, 0)) return FALSE;
  const BOOL written = source ? CopyFileW(source, header->Filename, FALSE) : WriteProfileFile(header->Filename, header);
  // A new profile whose file could not be written is no profile: the list stays as it was.
  if (!written && !existed) {
    const DWORD error = GetLastError();
    Key key;
    if (key.Open(ProfilesKey(printer), KEY_READ | KEY_WRITE)) RegDeleteTreeW(key.get(), name);
    SetLastError(error);
  }
  return written;
}

BOOL ApplyProfileFileSettings(LPCWSTR printer, HANDLE printerHandle, LPCWSTR file, QuorvaneDEVMODE* devmode) {
  (void)printer;
  if (!file || !devmode) return FALSE;
  if (!IsWellFormedProfileFile(file) || !IsSettingsFile(file)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // What the start application is and how it runs stays the printer's own.
  WCHAR applicationPath[260];
  std::copy_n(devmode->ApplicationPath, 260, applicationPath);
  const DWORD launchFlags = devmode->LaunchFlags;
  WORD order[8];
  BYTE orderHigh[8];
  std::memcpy(order, devmode->StartApplicationParameterOrder, sizeof(order));
  std::memcpy(orderHigh, devmode->StartApplicationParameterOrderHigh, sizeof(orderHigh));
  DWORD size = 0;
  GetStartAppCustomParameter(devmode, nullptr, &size);
  std::vector<WCHAR> parameter(size / sizeof(WCHAR) + 2, 0);
  DWORD given = static_cast<DWORD>(parameter.size() * sizeof(WCHAR));
  if (!GetStartAppCustomParameter(devmode, parameter.data(), &given)) parameter.assign(1, 0);

  ApplyProfileFileToDevMode(printerHandle, file, devmode);

  std::copy_n(applicationPath, 260, devmode->ApplicationPath);
  devmode->LaunchFlags = launchFlags;
  std::memcpy(devmode->StartApplicationParameterOrder, order, sizeof(order));
  std::memcpy(devmode->StartApplicationParameterOrderHigh, orderHigh, sizeof(orderHigh));
  SetStartAppCustomParameter(devmode, parameter.data());
  return TRUE;
}
